/** A row as the proxy returns it: column name → value. */
export type Row = Record<string, unknown>;

/** One page of rows; `count_is_estimate` marks a count the backend estimated. */
export interface RowPage {
  data: Row[];
  count: number;
  count_is_estimate?: boolean;
}
