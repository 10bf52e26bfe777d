import { isObject } from '@/backend/proxies';

export interface Point {
  x: number;
  y: number;
}

export type Positions = Record<string, Point>;

export const NODE_WIDTH = 240;
const COLUMNS_PER_ROW = 4;
const GRID_STEP_X = 260;
const GRID_STEP_Y = 180;

/** Local-storage key of a project's saved box positions. */
export function layoutKey(projectId: string): string {
  return `schema_layout:${projectId}`;
}

/** Where the i-th table (from 0, in graph order) sits without a saved position. */
export function gridPosition(index: number): Point {
  return {
    x: (index % COLUMNS_PER_ROW) * GRID_STEP_X,
    y: Math.floor(index / COLUMNS_PER_ROW) * GRID_STEP_Y,
  };
}

function pointOf(value: unknown): Point | null {
  if (!isObject(value)) return null;
  const { x, y } = value;
  return typeof x === 'number' && Number.isFinite(x) && typeof y === 'number' && Number.isFinite(y)
    ? { x, y }
    : null;
}

/**
 * The positions of a saved layout, or null when the text is missing or not a layout.
 * Entries that are not a finite point are skipped; their tables fall back to the grid.
 */
export function parseSavedLayout(text: string | null): Positions | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || !isObject(value.positions)) return null;
  const positions: Positions = {};
  for (const [name, entry] of Object.entries(value.positions)) {
    const point = pointOf(entry);
    if (point) positions[name] = point;
  }
  return positions;
}

/** The text stored for a layout: every box's position and when it was saved. */
export function savedLayoutText(positions: Positions, now: Date): string {
  return JSON.stringify({ positions, saved_at: now.toISOString() });
}

/** Each table's starting position: its saved one, else its grid place. */
export function initialPositions(names: readonly string[], saved: Positions | null): Positions {
  const out: Positions = {};
  names.forEach((name, index) => {
    out[name] = saved?.[name] ?? gridPosition(index);
  });
  return out;
}
