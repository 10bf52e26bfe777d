import { useState } from 'react';
import { useParams } from 'react-router-dom';
import { Play } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { useQueryExec } from '@/backend/proxies';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { useProject } from '@/features/projects/hooks';
import { ResultGrid } from './ResultGrid';
import { resultSets } from './resultSets';
import { SqlEditor } from './SqlEditor';

const INITIAL_SQL = 'select now();';

function errorOf(answer: unknown): string | null {
  const error = (answer as { error?: unknown } | null)?.error;
  return typeof error === 'string' && error ? error : null;
}

/** Runs one SQL text through the backend and shows the whole answer. */
export function SqlConsolePage() {
  const { id = '' } = useParams();
  const { data: project } = useProject(id);
  usePageMeta('Query Console', 'Run SQL against your database.', null, null, project?.name);
  const [text, setText] = useState(INITIAL_SQL);
  const [answer, setAnswer] = useState<unknown>({});
  const [failure, setFailure] = useState<string | null>(null);
  const exec = useQueryExec(id);

  async function run() {
    if (exec.isPending) return;
    setAnswer({});
    setFailure(null);
    try {
      setAnswer(await exec.mutateAsync(text));
    } catch (error) {
      // A failed call is shown as such, not as an empty answer.
      setFailure(error instanceof Error ? error.message : String(error));
    }
  }

  const sets = exec.isPending ? [] : resultSets(answer);
  const statementError = exec.isPending ? null : errorOf(answer);
  return (
    <div className="grid gap-4 p-6">
      <h1 className="text-2xl font-semibold">Unified Query Console</h1>
      <Card>
        <CardHeader>
          <CardTitle>SQL Editor</CardTitle>
        </CardHeader>
        <CardContent className="grid gap-3">
          <SqlEditor value={INITIAL_SQL} onChange={setText} onRun={() => void run()} />
          <Button className="w-fit" disabled={exec.isPending} onClick={() => void run()}>
            <Play /> Run Query
          </Button>
        </CardContent>
      </Card>
      <Card>
        <CardHeader>
          <CardTitle>Result</CardTitle>
        </CardHeader>
        <CardContent className="grid gap-3">
          {(failure || statementError) && (
            <p
              role="alert"
              className="rounded-md border border-destructive/40 bg-destructive/10 p-3 text-sm text-destructive"
            >
              {failure ?? statementError}
            </p>
          )}
          {sets.map((set, i) => (
            <ResultGrid key={i} set={set} />
          ))}
          <pre
            className="max-h-96 overflow-auto rounded-md bg-muted p-3 text-xs"
            data-testid="result-json"
          >
            {JSON.stringify(exec.isPending ? {} : answer, null, 2)}
          </pre>
        </CardContent>
      </Card>
    </div>
  );
}
