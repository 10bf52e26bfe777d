import type { Relationship, SchemaGraph, SchemaTable } from './graphTypes';
import { NODE_WIDTH, type Point } from './layoutRules';

export interface ViewState {
  search: string;
  selected: string | null;
  dataFlow: boolean;
}

function needle(search: string): string {
  return search.trim().toLowerCase();
}

function tableContains(table: SchemaTable, text: string): boolean {
  return (
    table.name.toLowerCase().includes(text) ||
    table.columns.some((c) => c.name.toLowerCase().includes(text))
  );
}

/** Names of the tables whose name or a column name contains the search; empty search → all. */
export function matchingTables(tables: readonly SchemaTable[], search: string): Set<string> {
  const text = needle(search);
  return new Set(tables.filter((t) => text === '' || tableContains(t, text)).map((t) => t.name));
}

/** The selected table and its neighbours in either direction, or null when nothing is highlighted. */
export function highlightSet(
  relationships: readonly Relationship[],
  selected: string | null,
  dataFlow: boolean,
): Set<string> | null {
  if (!dataFlow || selected === null) return null;
  const set = new Set([selected]);
  for (const r of relationships) {
    if (r.from.table === selected) set.add(r.to.table);
    if (r.to.table === selected) set.add(r.from.table);
  }
  return set;
}

export interface BoxLook {
  opacity: number;
  selected: boolean;
}

export interface LineLook {
  opacity: number;
  highlighted: boolean;
}

export interface Appearance {
  boxes: Map<string, BoxLook>;
  /** In relationship order. */
  lines: LineLook[];
}

/** How every box and line looks for one combination of graph, search, selection and data flow. */
export function appearanceOf(graph: SchemaGraph, view: ViewState): Appearance {
  const matching = matchingTables(graph.tables, view.search);
  const highlight = highlightSet(graph.relationships, view.selected, view.dataFlow);

  const boxes = new Map<string, BoxLook>();
  for (const { name } of graph.tables) {
    let opacity = 1;
    if (!matching.has(name)) opacity = 0.1;
    else if (highlight) opacity = highlight.has(name) ? 1 : 0.15;
    boxes.set(name, { opacity, selected: name === view.selected });
  }

  const lines = graph.relationships.map((r): LineLook => {
    const bothHighlighted =
      highlight !== null && highlight.has(r.from.table) && highlight.has(r.to.table);
    let opacity = 1;
    if (!matching.has(r.from.table) || !matching.has(r.to.table)) opacity = 0.1;
    else if (highlight) opacity = bothHighlighted ? 1 : 0.1;
    return { opacity, highlighted: bothHighlighted };
  });

  return { boxes, lines };
}

export interface FocusTarget {
  table: string;
  x: number;
  y: number;
  zoom: number;
  duration: number;
}

/** The first table (graph order) matching the search and the point to centre on; none for an empty search. */
export function focusTarget(
  tables: readonly SchemaTable[],
  search: string,
  positionOf: (table: string) => Point | undefined,
): FocusTarget | null {
  const text = needle(search);
  if (text === '') return null;
  const table = tables.find((t) => tableContains(t, text));
  if (!table) return null;
  const at = positionOf(table.name) ?? { x: 0, y: 0 };
  return { table: table.name, x: at.x + NODE_WIDTH / 2, y: at.y + 40, zoom: 1.2, duration: 600 };
}
