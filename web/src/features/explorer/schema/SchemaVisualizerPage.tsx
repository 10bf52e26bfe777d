import { useCallback, useMemo, useState } from 'react';
import { useParams } from 'react-router-dom';
import { ReactFlowProvider, useReactFlow } from '@xyflow/react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { toast } from '@/components/ui/use-toast';
import { useProject } from '@/features/projects/hooks';
import { errorText } from '@/features/projects/wizard/feedback';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useExplainTable } from './data/explainTable';
import { useSchemaGraph } from './data/schemaGraph';
import { relationshipEdges, type RelationshipEdge, type TableNode } from './diagramElements';
import { EMPTY_GRAPH, type SchemaTable } from './graphTypes';
import { appearanceOf, focusTarget } from './highlightRules';
import { joinQuery } from './joinQuery';
import { runAutoLayout } from './runAutoLayout';
import { SchemaDiagram } from './SchemaDiagram';
import { SchemaDiffDialog } from './SchemaDiffDialog';
import { TableDetails } from './TableDetails';
import { TextDialog } from './TextDialog';
import { useDiagramNodes } from './useDiagramNodes';

function SchemaVisualizer() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta('Schema', 'View the database schema and relationships.', null, null, project?.name);
  const graphQuery = useSchemaGraph(id);
  const graph = graphQuery.data ?? EMPTY_GRAPH;
  const flow = useReactFlow<TableNode, RelationshipEdge>();

  const [search, setSearch] = useState('');
  const [selected, setSelected] = useState<string | null>(null);
  const [dataFlow, setDataFlow] = useState(true);
  const [joinText, setJoinText] = useState<string | null>(null);
  const [explanation, setExplanation] = useState<string | null | undefined>(undefined);
  const [diffOpen, setDiffOpen] = useState(false);
  const [laying, setLaying] = useState(false);

  const appearance = useMemo(
    () => appearanceOf(graph, { search, selected, dataFlow }),
    [graph, search, selected, dataFlow],
  );
  const edges = useMemo(() => relationshipEdges(graph, appearance), [graph, appearance]);
  const { nodes, onNodesChange, saveAfterDrag, placeAll, positionOf } = useDiagramNodes(
    id,
    graph,
    appearance,
  );
  const selectedTable = graph.tables.find((t) => t.name === selected) ?? null;

  const onNodeClick = useCallback((_e: unknown, node: TableNode) => setSelected(node.id), []);
  const onEdgeClick = useCallback(
    (_e: unknown, edge: RelationshipEdge) =>
      setJoinText(joinQuery(edge.source, edge.target, String(edge.label ?? ''))),
    [],
  );
  const onNodeDragStop = useCallback(
    (_e: unknown, _node: TableNode, dragged: TableNode[]) => saveAfterDrag(dragged),
    [saveAfterDrag],
  );

  const focus = () => {
    const target = focusTarget(graph.tables, search, positionOf);
    if (!target) return;
    setSelected(target.table);
    void flow.setCenter(target.x, target.y, { zoom: target.zoom, duration: target.duration });
  };

  const autoLayout = async () => {
    setLaying(true);
    try {
      placeAll(
        await runAutoLayout({
          tables: graph.tables.map((t) => t.name),
          relationships: graph.relationships,
        }),
      );
      requestAnimationFrame(() => void flow.fitView());
    } finally {
      setLaying(false);
    }
  };

  const explain = useExplainTable(id);
  const startExplain = (table: SchemaTable) => {
    setExplanation(null);
    explain.mutate(table, {
      onSuccess: (text) => setExplanation(text),
      onError: (error) => {
        toast({ variant: 'destructive', title: errorText(error, 'Failed to explain table') });
        setExplanation('Failed to generate explanation.');
      },
    });
  };

  return (
    <div className="grid gap-4 p-6">
      <h1 className="text-2xl font-bold">Schema Visualizer</h1>
      {graph.note && (
        <Card className="border-destructive bg-destructive/10" role="note">
          <CardContent className="text-sm text-destructive">{graph.note}</CardContent>
        </Card>
      )}
      <Card>
        <CardHeader>
          <CardTitle>Search</CardTitle>
        </CardHeader>
        <CardContent className="flex flex-wrap items-center gap-2">
          <Input
            className="max-w-md"
            placeholder="Find table or column (e.g. users, user_id)"
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <Button variant="outline" onClick={() => setSearch('')}>
            Clear
          </Button>
          <Button variant="outline" onClick={focus}>
            Focus
          </Button>
          <Button
            variant="outline"
            aria-pressed={dataFlow}
            onClick={() => setDataFlow((on) => !on)}
          >
            {dataFlow ? 'Data flow: On' : 'Data flow: Off'}
          </Button>
          <Button variant="outline" onClick={() => setDiffOpen(true)}>
            Schema diff
          </Button>
          <Button
            variant="outline"
            disabled={laying || nodes.length === 0}
            onClick={() => void autoLayout()}
          >
            Auto layout
          </Button>
        </CardContent>
      </Card>
      <div className="grid gap-4 lg:grid-cols-[minmax(0,1fr)_360px]">
        {graphQuery.isLoading ? (
          <div className="h-[640px] rounded-lg border p-4 text-sm text-muted-foreground">
            Loading schema...
          </div>
        ) : (
          <SchemaDiagram
            nodes={nodes}
            edges={edges}
            onNodesChange={onNodesChange}
            onNodeClick={onNodeClick}
            onEdgeClick={onEdgeClick}
            onNodeDragStop={onNodeDragStop}
          />
        )}
        <TableDetails projectId={id} table={selectedTable} onExplain={startExplain} />
      </div>
      {joinText !== null && (
        <TextDialog
          title="Generated JOIN Query"
          text={joinText}
          monospace
          onClose={() => setJoinText(null)}
        />
      )}
      {explanation !== undefined && (
        <TextDialog
          title="Table Explanation"
          text={explanation}
          placeholder="Generating..."
          onClose={() => setExplanation(undefined)}
        />
      )}
      {diffOpen && (
        <SchemaDiffDialog
          project={{ id, name: project?.name ?? '' }}
          graph={graph}
          onClose={() => setDiffOpen(false)}
        />
      )}
    </div>
  );
}

/** The project's tables as a diagram of boxes and foreign-key lines. */
export function SchemaVisualizerPage() {
  return (
    <ReactFlowProvider>
      <SchemaVisualizer />
    </ReactFlowProvider>
  );
}
