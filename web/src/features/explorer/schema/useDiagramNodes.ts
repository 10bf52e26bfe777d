import { useCallback, useEffect, useRef, useState } from 'react';
import type { NodeChangeset } from '@xyflow/react';
import type { SchemaGraph } from './graphTypes';
import type { Appearance } from './highlightRules';
import { initialPositions, type Positions } from './layoutRules';
import { readSavedLayout, writeSavedLayout } from './layoutStore';
import { tableNodes, withBoxLooks, type TableNode } from './diagramElements';

function positionsOf(nodes: readonly TableNode[]): Positions {
  return Object.fromEntries(nodes.map((n) => [n.id, { x: n.position.x, y: n.position.y }]));
}

/**
 * The diagram's boxes. Positions come from the saved layout (else the grid) when a graph
 * arrives; looks are re-applied only when the appearance object changes.
 */
export function useDiagramNodes(projectId: string, graph: SchemaGraph, appearance: Appearance) {
  const [nodes, setNodes] = useState<TableNode[]>([]);
  const [shownGraph, setShownGraph] = useState<SchemaGraph | null>(null);
  const [shownLook, setShownLook] = useState<Appearance | null>(null);
  const latest = useRef(nodes);
  useEffect(() => {
    latest.current = nodes;
  }, [nodes]);

  // Adjusting state while rendering, so the first frame already has the right boxes.
  if (graph !== shownGraph) {
    setShownGraph(graph);
    setShownLook(appearance);
    const names = graph.tables.map((t) => t.name);
    setNodes(
      withBoxLooks(
        tableNodes(graph, initialPositions(names, readSavedLayout(projectId))),
        appearance,
      ),
    );
  } else if (appearance !== shownLook) {
    setShownLook(appearance);
    setNodes((current) => withBoxLooks(current, appearance));
  }

  const onNodesChange = useCallback((changes: NodeChangeset<TableNode>) => {
    setNodes((current) => changes.applyTo(current));
  }, []);

  /** Saves every box's position, with the dropped boxes where they were let go. */
  const saveAfterDrag = useCallback(
    (dropped: readonly TableNode[]) => {
      const positions = positionsOf(latest.current);
      for (const n of dropped) positions[n.id] = { x: n.position.x, y: n.position.y };
      writeSavedLayout(projectId, positions);
    },
    [projectId],
  );

  /** Moves boxes to new positions and saves them like a drag does. */
  const placeAll = useCallback(
    (positions: Positions) => {
      setNodes((current) =>
        current.map((n) => (positions[n.id] ? { ...n, position: positions[n.id] } : n)),
      );
      writeSavedLayout(projectId, { ...positionsOf(latest.current), ...positions });
    },
    [projectId],
  );

  const positionOf = useCallback(
    (table: string) => latest.current.find((n) => n.id === table)?.position,
    [],
  );

  return { nodes, onNodesChange, saveAfterDrag, placeAll, positionOf };
}
