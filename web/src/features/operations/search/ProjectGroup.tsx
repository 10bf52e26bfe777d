import { useState } from 'react';
import { AlertTriangle, ChevronDown, Database } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Card } from '@/components/ui/card';
import { findTheme } from '@/shared/layout/theme';
import { cn } from '@/lib/utils';
import { MatchRow } from './MatchRow';
import { matchWord } from './summary';
import type { ProjectSearchResult } from './types';

export function ProjectGroup({ result, term }: { result: ProjectSearchResult; term: string }) {
  const [open, setOpen] = useState(true);
  const colour = findTheme(result.theme_color).primary;
  const count = result.matches.length;
  return (
    <Card className="overflow-hidden" data-testid="search-group">
      <button
        type="button"
        aria-expanded={open}
        className="flex w-full items-center gap-3 px-4 py-3 text-left hover:bg-muted/40"
        onClick={() => setOpen((v) => !v)}
      >
        <span
          className="flex size-9 shrink-0 items-center justify-center rounded-md"
          style={{ color: `hsl(${colour})`, backgroundColor: `hsl(${colour} / 0.12)` }}
        >
          <Database className="size-5" aria-hidden="true" />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate font-semibold">{result.project_name}</span>
          <span className="block text-xs text-muted-foreground">
            {result.provider}
            {' ∙ '}
            {count}
            {matchWord(count)}
          </span>
        </span>
        {result.error && (
          <Badge variant="destructive">
            <AlertTriangle className="size-3" aria-hidden="true" /> Error
          </Badge>
        )}
        <Badge
          className="border-transparent"
          style={{ color: `hsl(${colour})`, backgroundColor: `hsl(${colour} / 0.12)` }}
        >
          {count}
        </Badge>
        <ChevronDown
          className={cn('size-4 shrink-0 transition-transform', !open && '-rotate-90')}
          aria-hidden="true"
        />
      </button>
      {open && (
        <div className="space-y-2 border-t px-4 py-3">
          {result.error && (
            <p className="rounded-md bg-destructive/10 px-3 py-2 text-sm text-destructive">
              {result.error}
            </p>
          )}
          <ul className="space-y-2">
            {result.matches.map((match, i) => (
              <MatchRow
                key={`${match.table}\u0000${match.column}\u0000${i}`}
                match={match}
                term={term}
                projectId={result.project_id}
              />
            ))}
          </ul>
        </div>
      )}
    </Card>
  );
}
