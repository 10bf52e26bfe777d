import type { SchemaTable } from './graphTypes';

const QUESTION =
  'Explain what this table is for, how it relates to other tables, and common queries.';

/** The text sent to the assistant for "Explain this table". */
export function explainPrompt(table: SchemaTable): string {
  const described = {
    table: table.name,
    primary_keys: table.primary_keys,
    foreign_keys: table.foreign_keys,
    columns: table.columns.map((c) => ({
      name: c.name,
      type: c.type,
      nullable: c.nullable,
      is_primary_key: Boolean(c.is_primary_key),
    })),
  };
  return `${QUESTION}\n\nTable JSON:\n${JSON.stringify(described, null, 2)}`;
}

/** The explanation in an answer, or the fixed text when there is none. */
export function explanationOf(answer: unknown): string {
  if (typeof answer === 'object' && answer !== null) {
    const interaction = (answer as { interaction?: unknown }).interaction;
    if (typeof interaction === 'object' && interaction !== null) {
      const response = (interaction as { response?: unknown }).response;
      if (typeof response === 'string' && response !== '') return response;
    }
  }
  return 'No explanation returned.';
}
