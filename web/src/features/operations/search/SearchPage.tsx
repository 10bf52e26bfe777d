import { useEffect, useMemo, useRef, useState } from 'react';
import { Loader2, Search, X } from 'lucide-react';
import { SEARCH_INPUT_ID } from '@/app/layout/MainLayout';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Skeleton } from '@/components/ui/skeleton';
import { useProjects } from '@/features/projects/hooks';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { ProjectGroup } from './ProjectGroup';
import { createTypingDebounce } from './searchRunner';
import { durationText, matchWord, projectWord, shownGroups } from './summary';
import { useCrossDbSearch } from './useCrossDbSearch';

const EXAMPLE_EMAIL = 'john.doe@gmail.com';

const SUGGESTIONS = [
  { value: EXAMPLE_EMAIL, label: 'Search by email' },
  { value: 'John Doe', label: 'Search by name' },
  { value: 'abc123-def456', label: 'Search by ID' },
];

const STEPS = [
  { n: '1', title: 'You type', text: 'Enter any email, name, or ID' },
  { n: '2', title: 'We scan', text: 'All tables across every project' },
  { n: '3', title: 'Results', text: 'Grouped by project, one click to navigate' },
];

export function SearchPage() {
  usePageMeta(
    'Search Everywhere',
    'Search users, emails, and IDs across all your connected databases simultaneously.',
    'search, cross-database search, find user, email lookup',
  );
  const [text, setText] = useState('');
  const inputRef = useRef<HTMLInputElement>(null);
  const { results, isSearching, error, duration, search, clear } = useCrossDbSearch();
  // The carrier is the newest project; the backend searches all of them whatever it is.
  const carrier = useProjects().data?.[0]?.id;

  // Without any project no search is sent.
  const typing = useMemo(
    () =>
      createTypingDebounce((term) => {
        if (carrier) void search(term, carrier);
      }, clear),
    [search, clear, carrier],
  );
  useEffect(() => typing.cancel, [typing]);
  useEffect(() => inputRef.current?.focus(), []);

  const onChange = (value: string) => {
    setText(value);
    typing.change(value);
  };
  const choose = (value: string) => {
    setText(value);
    typing.now(value);
  };
  const clearBox = () => {
    setText('');
    typing.cancel();
    clear();
    inputRef.current?.focus();
  };

  const groups = results ? shownGroups(results) : [];
  const answered = results !== null && !isSearching;

  return (
    <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 p-4 sm:p-6">
      <header className="space-y-2 text-center">
        <Badge variant="secondary">Cross-Database Search</Badge>
        <h1 className="text-3xl font-bold tracking-tight">Search Everywhere</h1>
        <p className="text-muted-foreground">
          Search users, emails, and IDs across all your connected databases simultaneously.
        </p>
      </header>

      <div className="relative">
        <span className="pointer-events-none absolute top-1/2 left-3 -translate-y-1/2 text-muted-foreground">
          {isSearching ? (
            <Loader2 className="size-5 animate-spin" aria-label="Searching" />
          ) : (
            <Search className="size-5" aria-hidden="true" />
          )}
        </span>
        <Input
          id={SEARCH_INPUT_ID}
          ref={inputRef}
          value={text}
          onChange={(event) => onChange(event.target.value)}
          placeholder={`Search "${EXAMPLE_EMAIL}" across all databases...`}
          aria-label="Search across all databases"
          className="h-12 pr-24 pl-10 text-base"
          autoComplete="off"
        />
        <span className="absolute top-1/2 right-3 flex -translate-y-1/2 items-center gap-2">
          {text !== '' && (
            <Button variant="ghost" size="icon-sm" aria-label="Clear search" onClick={clearBox}>
              <X />
            </Button>
          )}
          <kbd className="rounded border bg-muted px-1.5 py-0.5 font-mono text-xs text-muted-foreground">
            ⌘K
          </kbd>
        </span>
      </div>

      {answered && (
        <p className="text-sm text-muted-foreground" data-testid="search-summary">
          {results.total_matches}
          {matchWord(results.total_matches)} across {groups.length}/{results.projects_total}
          {' projects'} · {durationText(duration)}
        </p>
      )}

      {error && (
        <div
          role="alert"
          className="rounded-md border border-destructive/40 bg-destructive/10 px-4 py-3 text-sm text-destructive"
        >
          {error}
        </div>
      )}

      {isSearching && (
        <div className="space-y-3" aria-label="Searching">
          {[0, 1, 2].map((i) => (
            <Skeleton key={i} className="h-20 w-full" />
          ))}
        </div>
      )}

      {answered &&
        groups.map((r) => <ProjectGroup key={r.project_id} result={r} term={results.term} />)}

      {answered && results.total_matches === 0 && groups.length === 0 && (
        <div className="py-10 text-center">
          <h2 className="text-lg font-semibold">No results found</h2>
          <p className="text-sm text-muted-foreground">
            No matches for "{results.term}" across {results.projects_searched}{' '}
            {projectWord(results.projects_searched)}. Try a different search term or check your
            Management API keys.
          </p>
        </div>
      )}

      {results === null && !error && !isSearching && (
        <div className="space-y-8">
          <div className="space-y-3 text-center">
            <p className="text-sm text-muted-foreground">Try searching for:</p>
            <div className="flex flex-wrap justify-center gap-2">
              {SUGGESTIONS.map((s) => (
                <Button
                  key={s.value}
                  variant="outline"
                  className="h-auto flex-col gap-0 py-2"
                  onClick={() => choose(s.value)}
                >
                  <span className="font-mono">{s.value}</span>
                  <span className="text-xs font-normal text-muted-foreground">{s.label}</span>
                </Button>
              ))}
            </div>
          </div>
          <section className="space-y-3">
            <h2 className="text-center font-semibold">How it works</h2>
            <ol className="grid gap-3 sm:grid-cols-3">
              {STEPS.map((step) => (
                <li key={step.n} className="rounded-lg border bg-card p-4 text-center">
                  <span className="mx-auto mb-2 flex size-8 items-center justify-center rounded-full bg-primary/10 font-bold text-primary">
                    {step.n}
                  </span>
                  <p className="font-medium">{step.title}</p>
                  <p className="text-sm text-muted-foreground">{step.text}</p>
                </li>
              ))}
            </ol>
          </section>
        </div>
      )}
    </div>
  );
}
