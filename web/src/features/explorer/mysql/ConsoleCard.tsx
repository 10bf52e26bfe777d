import { useState, type ReactNode } from 'react';
import { Play } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardAction, CardContent, CardHeader, CardTitle } from '@/components/ui/card';
import { Spinner } from '@/components/ui/spinner';
import { Textarea } from '@/components/ui/textarea';

/** The raw SQL editor with its Execute button; the template picker sits in its header. */
export function ConsoleCard({
  running,
  templates,
  onExecute,
}: {
  running: boolean;
  templates: ReactNode;
  /** Runs the text; answers whether it succeeded. */
  onExecute: (sql: string) => Promise<boolean>;
}) {
  const [text, setText] = useState('');

  async function execute() {
    const sql = text;
    if (sql.trim() === '' || running) return;
    // Cleared only when the run succeeded and the text is still the one that ran.
    if (await onExecute(sql)) setText((current) => (current === sql ? '' : current));
  }

  return (
    <Card>
      <CardHeader>
        <CardTitle>MySQL Console &amp; Templates</CardTitle>
        <CardAction>{templates}</CardAction>
      </CardHeader>
      <CardContent className="grid gap-3">
        <Textarea
          aria-label="SQL query"
          className="min-h-32 font-mono text-sm"
          placeholder="Enter raw SQL query (e.g. INSERT INTO users ... or CREATE TABLE ...)"
          value={text}
          onChange={(e) => setText(e.target.value)}
        />
        <Button
          className="w-fit"
          disabled={text.trim() === '' || running}
          onClick={() => void execute()}
        >
          {running ? <Spinner className="size-4 border-current/30 border-t-current" /> : <Play />}
          Execute Query
        </Button>
      </CardContent>
    </Card>
  );
}
