import { useState } from 'react';
import { ExternalLink, FileText, Hash, KeyRound, Mail, User } from 'lucide-react';
import { useNavigate } from 'react-router-dom';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { columnIconKind, type ColumnIconKind } from './columnIcon';
import { Highlighted } from './Highlighted';
import { MATCH_VALUE_LIMIT, ROW_VALUE_LIMIT, rowValueText } from './highlight';
import { matchTableHref } from './summary';
import type { SearchMatch } from './types';

const ROW_DATA_COLUMNS = 20;

const ICONS: Record<ColumnIconKind, typeof Mail> = {
  email: Mail,
  person: User,
  key: KeyRound,
  field: Hash,
};

export function MatchRow({
  match,
  term,
  projectId,
}: {
  match: SearchMatch;
  term: string;
  projectId: string;
}) {
  const [open, setOpen] = useState(false);
  const navigate = useNavigate();
  const Icon = ICONS[columnIconKind(match.column)];
  const columns = Object.entries(match.row ?? {}).slice(0, ROW_DATA_COLUMNS);
  return (
    <li className="group rounded-md border bg-card">
      <div
        role="button"
        tabIndex={0}
        aria-expanded={open}
        className="flex cursor-pointer items-center gap-2 px-3 py-2 text-sm hover:bg-muted/50"
        onClick={() => setOpen((v) => !v)}
        onKeyDown={(event) => {
          if (event.key === 'Enter' || event.key === ' ') {
            event.preventDefault();
            setOpen((v) => !v);
          }
        }}
      >
        <Icon className="size-4 shrink-0 text-muted-foreground" aria-hidden="true" />
        <Badge variant="outline" className="shrink-0 font-mono">
          {match.table}
        </Badge>
        <span className="text-muted-foreground">•</span>
        <span className="shrink-0 font-mono text-xs text-muted-foreground">{match.column}</span>
        <span className="min-w-0 flex-1 truncate">
          <Highlighted text={match.value} term={term} limit={MATCH_VALUE_LIMIT} />
        </span>
        <Button
          variant="ghost"
          size="sm"
          className="shrink-0 sm:opacity-0 sm:group-hover:opacity-100 sm:focus-visible:opacity-100"
          onClick={(event) => {
            event.stopPropagation();
            navigate(matchTableHref(projectId, match.table));
          }}
        >
          <ExternalLink aria-hidden="true" /> View
        </Button>
      </div>
      {open && columns.length > 0 && (
        <div className="border-t bg-muted/30 px-3 py-2">
          <p className="mb-2 flex items-center gap-1 text-xs font-semibold text-muted-foreground">
            <FileText className="size-3" aria-hidden="true" />
            Row Data
          </p>
          <dl className="grid grid-cols-[minmax(6rem,auto)_1fr] gap-x-4 gap-y-1 text-xs">
            {columns.map(([name, value]) => (
              <div key={name} className="contents">
                <dt className="font-mono text-muted-foreground">{name}</dt>
                <dd className="min-w-0">
                  <Highlighted text={rowValueText(value)} term={term} limit={ROW_VALUE_LIMIT} />
                </dd>
              </div>
            ))}
          </dl>
        </div>
      )}
    </li>
  );
}
