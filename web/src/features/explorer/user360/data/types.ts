export type Row = Record<string, unknown>;

export type TrackingMode = 'auto' | 'manual';

/** The table that holds the users and how their related rows are found. */
export interface Entity {
  table_name: string;
  primary_key_column: string;
  display_column: string | null;
  avatar_column: string | null;
  tracking_mode: TrackingMode;
}

export interface Relationship {
  id: string;
  label: string;
  table_name: string;
  foreign_key_column: string;
  reference_column: string;
}

export interface Resource {
  id: string;
  table_name: string;
  file_url_column: string;
  user_reference_column?: string;
}

export interface Links {
  relationships: Relationship[];
  resources: Resource[];
}

export interface ListedUser {
  pk: string;
  display: string | null;
  avatar: string | null;
  raw: Row;
}

export interface UsersPage {
  users: ListedUser[];
  count: number;
}

export interface ProfileStats {
  relationship_counts: Record<string, number>;
  total_related?: number;
}

export interface Profile {
  user: Row;
  relationships: Record<string, Row[]>;
  stats?: ProfileStats;
  entity?: Entity | null;
}

export interface FkSuggestion {
  table_name: string;
  column_name: string;
  referenced_table: string;
}

export interface EntityDraft {
  table_name: string;
  primary_key_column: string;
  display_column: string;
  avatar_column: string;
  tracking_mode: TrackingMode;
}

export interface RelationshipDraft {
  table_name: string;
  foreign_key_column: string;
  label: string;
}

export interface ResourceDraft {
  table_name: string;
  file_url_column: string;
  user_reference_column: string;
}

export type LinkType = 'relationship' | 'resource';
