import type {
  Entity,
  EntityDraft,
  FkSuggestion,
  RelationshipDraft,
  ResourceDraft,
} from './data/types';

export const DEFAULT_DRAFT: EntityDraft = {
  table_name: 'users',
  primary_key_column: 'id',
  display_column: 'email',
  avatar_column: 'avatar_url',
  tracking_mode: 'auto',
};

/** The form as a saved entity fills it; values it lacks keep the defaults. */
export function draftFromEntity(entity: Entity | null | undefined): EntityDraft {
  if (!entity) return DEFAULT_DRAFT;
  return {
    table_name: entity.table_name || DEFAULT_DRAFT.table_name,
    primary_key_column: entity.primary_key_column || DEFAULT_DRAFT.primary_key_column,
    display_column: entity.display_column ?? DEFAULT_DRAFT.display_column,
    avatar_column: entity.avatar_column ?? DEFAULT_DRAFT.avatar_column,
    tracking_mode: entity.tracking_mode === 'manual' ? 'manual' : 'auto',
  };
}

export type SetupStep = 1 | 2 | 3;

/**
 * Where the wizard opens: at the links for a saved manual set-up, at the start otherwise (an
 * automatic set-up has no links to edit).
 */
export function openingStep(entity: Entity | null | undefined): SetupStep {
  return entity?.tracking_mode === 'manual' ? 3 : 1;
}

/** The scan's suggestions that point at the user table, as relationships to save. */
export function scannedRelationships(
  suggestions: FkSuggestion[],
  entityTable: string,
): RelationshipDraft[] {
  return suggestions
    .filter((s) => s.referenced_table === entityTable)
    .map((s) => ({
      table_name: s.table_name,
      foreign_key_column: s.column_name,
      label: s.table_name,
    }));
}

const filled = (s: string) => s.trim() !== '';

export function canAddRelationship(draft: RelationshipDraft): boolean {
  return filled(draft.table_name) && filled(draft.foreign_key_column);
}

export function canAddResource(draft: ResourceDraft): boolean {
  return (
    filled(draft.table_name) && filled(draft.file_url_column) && filled(draft.user_reference_column)
  );
}
