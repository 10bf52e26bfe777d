import type { CSSProperties } from 'react';
import type { Edge, Node } from '@xyflow/react';
import type { SchemaGraph, SchemaTable } from './graphTypes';
import type { Appearance, BoxLook, LineLook } from './highlightRules';
import { lineLabel } from './joinQuery';
import { NODE_WIDTH, type Positions } from './layoutRules';

export type TableNode = Node<{ label: string; table: SchemaTable }>;
export type RelationshipEdge = Edge<{ fromTable: string; toTable: string }>;

const THEME = 'hsl(var(--primary))';
const BORDER = 'hsl(var(--border))';

export function boxStyle(look: BoxLook | undefined): CSSProperties {
  const selected = look?.selected ?? false;
  return {
    width: NODE_WIDTH,
    opacity: look?.opacity ?? 1,
    border: selected ? `2px solid ${THEME}` : `1px solid ${BORDER}`,
    borderRadius: 10,
    padding: 6,
  };
}

export function lineStyle(look: LineLook | undefined): CSSProperties {
  return {
    strokeWidth: 2,
    opacity: look?.opacity ?? 1,
    ...(look?.highlighted ? { stroke: THEME } : {}),
  };
}

export function tableNodes(graph: SchemaGraph, positions: Positions): TableNode[] {
  return graph.tables.map((table) => ({
    id: table.name,
    position: positions[table.name] ?? { x: 0, y: 0 },
    data: { label: table.name, table },
    width: NODE_WIDTH,
    style: boxStyle(undefined),
  }));
}

/** One line per relationship, with an id that stays unique when a pair of columns repeats. */
export function relationshipEdges(graph: SchemaGraph, appearance: Appearance): RelationshipEdge[] {
  return graph.relationships.map((r, i) => ({
    id: `${r.from.table}.${r.from.column}->${r.to.table}.${r.to.column}:${i}`,
    source: r.from.table,
    target: r.to.table,
    label: lineLabel(r.from.column, r.to.column),
    animated: false,
    style: lineStyle(appearance.lines[i]),
    data: { fromTable: r.from.table, toTable: r.to.table },
  }));
}

/** The nodes with the given look; a node whose look did not change keeps its object. */
export function withBoxLooks(nodes: TableNode[], appearance: Appearance): TableNode[] {
  return nodes.map((node) => {
    const style = boxStyle(appearance.boxes.get(node.id));
    const old = node.style ?? {};
    const same =
      old.opacity === style.opacity && old.border === style.border && old.width === style.width;
    return same ? node : { ...node, style };
  });
}
