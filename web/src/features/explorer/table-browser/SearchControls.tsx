import type { RefObject } from 'react';
import { Filter, KeyRound, Mail, Search, User, X } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import {
  Select,
  SelectContent,
  SelectGroup,
  SelectItem,
  SelectLabel,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Spinner } from '@/components/ui/spinner';
import { cn } from '@/lib/utils';
import {
  columnChips,
  quickSearchChips,
  sortOptions,
  type ChipIcon,
  type SortOption,
} from './tableRules';

const ICONS: Record<ChipIcon, typeof Mail> = {
  mail: Mail,
  person: User,
  key: KeyRound,
  filter: Filter,
};

export function SearchBox({
  inputRef,
  table,
  value,
  searchColumn,
  busy,
  onChange,
  onClear,
}: {
  inputRef: RefObject<HTMLInputElement | null>;
  table: string;
  value: string;
  searchColumn: string | null;
  busy: boolean;
  onChange: (text: string) => void;
  onClear: () => void;
}) {
  return (
    <div className="relative">
      <span className="absolute top-1/2 left-3 -translate-y-1/2 text-muted-foreground">
        {busy ? <Spinner className="size-4" label="Searching" /> : <Search className="size-4" />}
      </span>
      <Input
        ref={inputRef}
        className="h-11 pr-10 pl-10 text-base"
        value={value}
        aria-label="Search rows"
        placeholder={
          searchColumn
            ? `Search in "${searchColumn}"...`
            : `Search by name, email, or ID in ${table}...`
        }
        onChange={(e) => onChange(e.target.value)}
      />
      {value && (
        <Button
          variant="ghost"
          size="icon-sm"
          className="absolute top-1/2 right-2 -translate-y-1/2"
          aria-label="Clear search"
          onClick={onClear}
        >
          <X />
        </Button>
      )}
    </div>
  );
}

export function QuickSearch({
  rowColumns,
  onPick,
}: {
  rowColumns: string[];
  onPick: (column: string) => void;
}) {
  const chips = quickSearchChips(rowColumns);
  if (chips.length === 0) return null;
  return (
    <div className="flex flex-wrap items-center gap-2 text-sm">
      <span className="text-muted-foreground">Quick search:</span>
      {chips.map((chip) => (
        <Button key={chip.label} variant="outline" size="sm" onClick={() => onPick(chip.column)}>
          {chip.label} <span className="text-muted-foreground">({chip.column})</span>
        </Button>
      ))}
    </div>
  );
}

export function ColumnAndSortBar({
  rowColumns,
  searchColumn,
  sort,
  showClear,
  onToggleColumn,
  onSort,
  onClearAll,
}: {
  rowColumns: string[];
  searchColumn: string | null;
  sort: SortOption;
  showClear: boolean;
  onToggleColumn: (column: string) => void;
  onSort: (sort: SortOption) => void;
  onClearAll: () => void;
}) {
  const chips = columnChips(rowColumns);
  const sorts = sortOptions(rowColumns);
  return (
    <div className="flex flex-wrap items-center gap-2">
      {chips.map(({ column, icon }) => {
        const Icon = ICONS[icon];
        const active = column === searchColumn;
        return (
          <Button
            key={column}
            variant={active ? 'default' : 'outline'}
            size="sm"
            aria-pressed={active}
            onClick={() => onToggleColumn(column)}
          >
            <Icon /> {column}
          </Button>
        );
      })}
      {rowColumns.length > chips.length && (
        <Select value={searchColumn ?? ''} onValueChange={onToggleColumn}>
          <SelectTrigger size="sm" className="w-40" aria-label="More columns">
            <SelectValue placeholder="More columns" />
          </SelectTrigger>
          <SelectContent>
            <SelectGroup>
              <SelectLabel>All Columns</SelectLabel>
              {rowColumns.map((column) => (
                <SelectItem key={column} value={column}>
                  {column}
                </SelectItem>
              ))}
            </SelectGroup>
          </SelectContent>
        </Select>
      )}
      <div className="ml-auto flex items-center gap-2">
        <span className="text-sm text-muted-foreground">Sort By</span>
        <Select
          value={sort.label}
          onValueChange={(label) => onSort(sorts.find((s) => s.label === label) ?? sorts[0])}
        >
          <SelectTrigger size="sm" className="w-56" aria-label="Sort By">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {sorts.map((s) => (
              <SelectItem key={s.label} value={s.label}>
                {s.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
        {showClear && (
          <Button variant="ghost" size="sm" onClick={onClearAll}>
            Clear All
          </Button>
        )}
      </div>
    </div>
  );
}

export function ResultStrip({
  count,
  term,
  searchColumn,
  page,
  pages,
}: {
  count: string;
  term: string;
  searchColumn: string | null;
  page: number;
  pages: number;
}) {
  return (
    <div className="flex flex-wrap items-center gap-1 text-sm" data-testid="result-strip">
      <Badge variant="secondary">
        {count} {count === '1' ? 'result' : 'results'}
      </Badge>
      <span>for</span>
      <span className="font-medium">"{term}"</span>
      {searchColumn && <span>in {searchColumn}</span>}
      <span className={cn('ml-auto text-muted-foreground')}>
        Page {page} of {Math.max(1, pages)}
      </span>
    </div>
  );
}
