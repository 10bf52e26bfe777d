import type { TableTemplate } from '@/features/explorer/templates';

export const NAME_REQUIRED = 'Collection name is required';
export const NAME_UNCHANGED = 'New name must be different from the current name';

/** Why a new collection name cannot be sent, or null when it can. */
export function createNameProblem(name: string): string | null {
  return name.trim() === '' ? NAME_REQUIRED : null;
}

/** Why a rename cannot be sent, or null when it can; the names are compared trimmed. */
export function renameProblem(current: string, next: string): string | null {
  const blank = createNameProblem(next);
  if (blank) return blank;
  return next.trim() === current.trim() ? NAME_UNCHANGED : null;
}

/** The collection a picked template creates: one named after the template's table. */
export function templateCollectionName(template: Pick<TableTemplate, 'tableName'>): string {
  return template.tableName;
}
