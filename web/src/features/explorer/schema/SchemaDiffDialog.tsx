import { useMemo, useState } from 'react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { useProjects, type Project } from '@/features/projects/hooks';
import { useCompareGraph } from './data/schemaGraph';
import { GeneratedDdl } from './GeneratedDdl';
import type { SchemaGraph } from './graphTypes';
import { schemaDiff } from './schemaDiff';

interface Props {
  project: Pick<Project, 'id' | 'name'>;
  graph: SchemaGraph;
  onClose: () => void;
}

function Section({ title, items }: { title: string; items: unknown[] }) {
  return (
    <section className="grid gap-1">
      <h3 className="text-sm font-semibold">{title}</h3>
      <pre className="max-h-48 overflow-auto rounded bg-muted p-2 font-mono text-xs">
        {JSON.stringify(items, null, 2)}
      </pre>
    </section>
  );
}

/** This project's schema against another project's: counts, lists and the DDL that aligns them. */
export function SchemaDiffDialog({ project, graph, onClose }: Props) {
  const [otherId, setOtherId] = useState<string | null>(null);
  const projects = useProjects();
  const others = (projects.data ?? []).filter((p) => p.id !== project.id);
  const other = others.find((p) => p.id === otherId) ?? null;
  const compare = useCompareGraph(otherId);
  const diff = useMemo(
    () => (compare.data ? schemaDiff(graph, compare.data) : null),
    [graph, compare.data],
  );

  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : onClose())}>
      <DialogContent className="max-h-[90vh] overflow-auto sm:max-w-3xl">
        <DialogHeader>
          <DialogTitle>Schema Diff (Compare Projects)</DialogTitle>
        </DialogHeader>
        <Select value={otherId ?? ''} onValueChange={(value) => setOtherId(value || null)}>
          <SelectTrigger aria-label="Compare project">
            <SelectValue placeholder="Select project to compare (dev vs prod)" />
          </SelectTrigger>
          <SelectContent>
            {others.map((p) => (
              <SelectItem key={p.id} value={p.id}>
                {p.name}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        {otherId === null ? (
          <p className="text-sm text-muted-foreground">
            Pick another project to compare against this one.
          </p>
        ) : compare.isLoading ? (
          <p className="text-sm text-muted-foreground">Loading compare schema...</p>
        ) : diff ? (
          <div className="grid gap-3">
            <div className="flex flex-wrap gap-2" data-testid="diff-badges">
              <Badge variant="outline">Missing in compare: {diff.missingInCompare.length}</Badge>
              <Badge variant="outline">Missing in current: {diff.missingInCurrent.length}</Badge>
              <Badge variant="outline">Changed tables: {diff.changedTables.length}</Badge>
              <Badge variant="outline">
                Rel missing in compare: {diff.relationshipsMissingInCompare.length}
              </Badge>
              <Badge variant="outline">
                Rel missing in current: {diff.relationshipsMissingInCurrent.length}
              </Badge>
            </div>
            <Section title="Missing in compare" items={diff.missingInCompare} />
            <Section title="Missing in current" items={diff.missingInCurrent} />
            <Section title="Changed columns" items={diff.changedTables} />
            <Section
              title="Relationships missing in compare"
              items={diff.relationshipsMissingInCompare}
            />
            <Section
              title="Relationships missing in current"
              items={diff.relationshipsMissingInCurrent}
            />
            {other && <GeneratedDdl current={project} compare={other} />}
          </div>
        ) : (
          <p className="text-sm text-destructive">Failed to load the compare schema.</p>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={() => setOtherId(null)}>
            Clear
          </Button>
          <Button onClick={onClose}>Close</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
