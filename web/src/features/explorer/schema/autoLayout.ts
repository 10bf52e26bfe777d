import { Graph, layout } from '@dagrejs/dagre';
import type { Relationship } from './graphTypes';
import { NODE_WIDTH, type Positions } from './layoutRules';

export interface LayoutInput {
  tables: string[];
  relationships: Pick<Relationship, 'from' | 'to'>[];
}

const NODE_HEIGHT = 60;
const COMPONENT_GAP = 120;
const ROW_WIDTH = 2400;

/** Groups of tables linked by relationships (each group in first-seen graph order). */
export function linkedGroups(input: LayoutInput): string[][] {
  const parent = new Map(input.tables.map((t) => [t, t]));
  const root = (t: string): string => {
    let r = t;
    while (parent.get(r) !== r) r = parent.get(r) as string;
    parent.set(t, r);
    return r;
  };
  for (const { from, to } of input.relationships) {
    if (parent.has(from.table) && parent.has(to.table))
      parent.set(root(from.table), root(to.table));
  }
  const groups = new Map<string, string[]>();
  for (const t of input.tables) {
    const key = root(t);
    groups.set(key, [...(groups.get(key) ?? []), t]);
  }
  // Big groups first so the main cluster sits at the top left.
  return [...groups.values()].sort((a, b) => b.length - a.length);
}

/** Layered positions of one group, with its top-left corner at 0,0. */
export function layoutGroup(
  tables: string[],
  relationships: LayoutInput['relationships'],
): Positions {
  const g = new Graph();
  g.setGraph({ rankdir: 'LR', nodesep: 40, ranksep: 90 });
  g.setDefaultEdgeLabel(() => ({}));
  const inGroup = new Set(tables);
  for (const t of tables) g.setNode(t, { width: NODE_WIDTH, height: NODE_HEIGHT });
  for (const { from, to } of relationships) {
    if (inGroup.has(from.table) && inGroup.has(to.table) && from.table !== to.table) {
      g.setEdge(from.table, to.table);
    }
  }
  layout(g);
  const out: Positions = {};
  let minX = Infinity;
  let minY = Infinity;
  for (const t of tables) {
    const n = g.node(t);
    out[t] = { x: n.x - NODE_WIDTH / 2, y: n.y - NODE_HEIGHT / 2 };
    minX = Math.min(minX, out[t].x);
    minY = Math.min(minY, out[t].y);
  }
  for (const t of tables) out[t] = { x: out[t].x - minX, y: out[t].y - minY };
  return out;
}

function extent(positions: Positions): { width: number; height: number } {
  let width = 0;
  let height = 0;
  for (const p of Object.values(positions)) {
    width = Math.max(width, p.x + NODE_WIDTH);
    height = Math.max(height, p.y + NODE_HEIGHT);
  }
  return { width, height };
}

/** Places laid-out groups left to right in rows, so no two groups overlap. */
export class GroupPacker {
  private x = 0;
  private y = 0;
  private rowHeight = 0;
  readonly positions: Positions = {};

  add(group: Positions): void {
    const { width, height } = extent(group);
    if (this.x > 0 && this.x + width > ROW_WIDTH) {
      this.x = 0;
      this.y += this.rowHeight + COMPONENT_GAP;
      this.rowHeight = 0;
    }
    for (const [name, p] of Object.entries(group)) {
      this.positions[name] = { x: p.x + this.x, y: p.y + this.y };
    }
    this.x += width + COMPONENT_GAP;
    this.rowHeight = Math.max(this.rowHeight, height);
  }
}

/** Positions for every table: linked tables in layers, separate groups packed in rows. */
export function autoLayout(input: LayoutInput): Positions {
  const packer = new GroupPacker();
  for (const group of linkedGroups(input)) packer.add(layoutGroup(group, input.relationships));
  return packer.positions;
}
