import { useState } from 'react';
import {
  AlertDialog,
  AlertDialogAction,
  AlertDialogCancel,
  AlertDialogContent,
  AlertDialogDescription,
  AlertDialogFooter,
  AlertDialogHeader,
  AlertDialogTitle,
} from '@/components/ui/alert-dialog';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { toast } from '@/components/ui/use-toast';
import { errorText } from '@/features/projects/wizard/feedback';
import { copyText } from './copyText';
import type { DdlTarget } from './data/keys';
import { useApplyDiffDdl, useDiffDdl } from './data/schemaDiffDdl';

interface Side {
  id: string;
  name: string;
}

interface Props {
  current: Side;
  compare: Side;
}

const DIRECTIONS: { target: DdlTarget; label: string }[] = [
  { target: 'compare', label: 'Bring compare up to current' },
  { target: 'current', label: 'Bring current up to compare' },
];

/** The statements that remove the differences, reviewed and applied to one side. */
export function GeneratedDdl({ current, compare }: Props) {
  const [target, setTarget] = useState<DdlTarget>('compare');
  const [confirming, setConfirming] = useState(false);
  const [problem, setProblem] = useState<string | null>(null);
  const ddl = useDiffDdl(current.id, compare.id, target);
  const apply = useApplyDiffDdl(current.id);
  const targetName = target === 'compare' ? compare.name : current.name;
  const statements = ddl.data?.statements ?? [];
  const script = statements.map((s) => s.sql).join('\n\n');

  const run = () => {
    setConfirming(false);
    setProblem(null);
    if (!ddl.data) return;
    apply.mutate(
      { compareProjectId: compare.id, target, hash: ddl.data.hash },
      {
        onSuccess: () => toast({ title: `Applied to ${targetName}` }),
        // A stale script (409) says so; the comparison runs again either way.
        onError: (error) => setProblem(errorText(error, 'Failed to apply the changes')),
      },
    );
  };

  return (
    <section className="grid gap-3 rounded-md border p-3" aria-label="Generated DDL">
      <h3 className="text-sm font-semibold">Generated DDL</h3>
      <div className="flex flex-wrap gap-2" role="group" aria-label="Direction">
        {DIRECTIONS.map((d) => (
          <Button
            key={d.target}
            size="sm"
            variant={target === d.target ? 'default' : 'outline'}
            aria-pressed={target === d.target}
            onClick={() => {
              setTarget(d.target);
              setProblem(null);
            }}
          >
            {d.label}
          </Button>
        ))}
      </div>
      {ddl.isLoading && <p className="text-sm text-muted-foreground">Generating statements...</p>}
      {ddl.isError && (
        <p className="text-sm text-destructive">{errorText(ddl.error, 'Failed to generate DDL')}</p>
      )}
      {ddl.data && statements.length === 0 && (
        <p className="text-sm text-muted-foreground">No statements: the schemas match.</p>
      )}
      {statements.length > 0 && (
        <ol className="grid max-h-72 gap-2 overflow-auto" data-testid="ddl-statements">
          {statements.map((s, i) => (
            <li key={i} className="grid gap-1">
              <Badge variant="outline" className="w-fit">
                {s.kind}
              </Badge>
              <pre className="whitespace-pre-wrap rounded bg-muted p-2 font-mono text-xs">
                {s.sql}
              </pre>
            </li>
          ))}
        </ol>
      )}
      {ddl.data && ddl.data.notes.length > 0 && (
        <ul className="list-disc pl-5 text-sm text-muted-foreground" data-testid="ddl-notes">
          {ddl.data.notes.map((note, i) => (
            <li key={i}>{note}</li>
          ))}
        </ul>
      )}
      {problem && (
        <p role="alert" className="text-sm text-destructive">
          {problem}
        </p>
      )}
      <div className="flex flex-wrap gap-2">
        <Button
          variant="outline"
          size="sm"
          disabled={statements.length === 0}
          onClick={() => void copyText(script)}
        >
          Copy
        </Button>
        <Button
          size="sm"
          disabled={statements.length === 0 || apply.isPending || ddl.isFetching}
          onClick={() => setConfirming(true)}
        >
          Apply to {targetName}
        </Button>
      </div>
      <AlertDialog open={confirming} onOpenChange={setConfirming}>
        <AlertDialogContent>
          <AlertDialogHeader>
            <AlertDialogTitle>Apply to {targetName}?</AlertDialogTitle>
            <AlertDialogDescription>
              {statements.length} statement{statements.length === 1 ? '' : 's'} will change the
              schema of the project {targetName}.
            </AlertDialogDescription>
          </AlertDialogHeader>
          <AlertDialogFooter>
            <AlertDialogCancel>Cancel</AlertDialogCancel>
            <AlertDialogAction variant="destructive" onClick={run}>
              Apply
            </AlertDialogAction>
          </AlertDialogFooter>
        </AlertDialogContent>
      </AlertDialog>
    </section>
  );
}
