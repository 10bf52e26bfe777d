import {
  Background,
  BackgroundVariant,
  Controls,
  MiniMap,
  ReactFlow,
  type EdgeMouseHandler,
  type NodeMouseHandler,
  type OnNodeDrag,
  type OnNodesChange,
} from '@xyflow/react';
import '@xyflow/react/dist/style.css';
import type { RelationshipEdge, TableNode } from './diagramElements';

interface Props {
  nodes: TableNode[];
  edges: RelationshipEdge[];
  onNodesChange: OnNodesChange<TableNode>;
  onNodeClick: NodeMouseHandler<TableNode>;
  onEdgeClick: EdgeMouseHandler<RelationshipEdge>;
  onNodeDragStop: OnNodeDrag<TableNode>;
}

/** The drawing: boxes, lines, zoom and fit controls, a mini-map and a dotted background. */
export function SchemaDiagram(props: Props) {
  return (
    <div className="h-[640px] min-w-0 rounded-lg border" data-testid="schema-diagram">
      <ReactFlow<TableNode, RelationshipEdge>
        nodes={props.nodes}
        edges={props.edges}
        onNodesChange={props.onNodesChange}
        onNodeClick={props.onNodeClick}
        onEdgeClick={props.onEdgeClick}
        onNodeDragStop={props.onNodeDragStop}
        nodesConnectable={false}
        onlyRenderVisibleElements
        fitView
        minZoom={0.05}
      >
        <Controls />
        <MiniMap pannable zoomable />
        <Background variant={BackgroundVariant.Dots} />
      </ReactFlow>
    </div>
  );
}
