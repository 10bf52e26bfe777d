import type { ReactNode } from 'react';
import { RefreshCw } from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { Spinner } from '@/components/ui/spinner';
import { cn } from '@/lib/utils';

/** A picker of names (tables, collections), each with an optional detail beside it. */
export function NamePicker({
  label,
  value,
  entries,
  className = 'w-64',
  onChange,
}: {
  label: string;
  value: string;
  entries: { name: string; detail?: ReactNode }[];
  className?: string;
  onChange: (name: string) => void;
}) {
  return (
    <Select value={value} onValueChange={onChange}>
      <SelectTrigger className={className} aria-label={label}>
        <SelectValue placeholder={label} />
      </SelectTrigger>
      <SelectContent>
        {entries.map((e) => (
          <SelectItem key={e.name} value={e.name}>
            {e.name} {e.detail}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
}

export function RefreshButton({
  spinning = false,
  label = 'Refresh',
  onClick,
}: {
  spinning?: boolean;
  label?: string;
  onClick: () => void;
}) {
  return (
    <Button variant="outline" size="icon" aria-label={label} title={label} onClick={onClick}>
      <RefreshCw className={cn(spinning && 'animate-spin')} />
    </Button>
  );
}

export function Connecting({ text }: { text?: string }) {
  return (
    <div className="grid justify-items-center gap-2 p-10">
      <Spinner />
      {text && <p className="text-sm text-muted-foreground">{text}</p>}
    </div>
  );
}

export function ConnectFailed({
  title,
  error,
  fallback,
  onRetry,
}: {
  title: string;
  error: unknown;
  fallback: string;
  onRetry: () => void;
}) {
  return (
    <div className="grid justify-items-center gap-2 p-10 text-center">
      <p className="font-medium">{title}</p>
      <p className="text-sm text-muted-foreground">
        {error instanceof Error && error.message ? error.message : fallback}
      </p>
      <Button variant="outline" onClick={onRetry}>
        Retry
      </Button>
    </div>
  );
}
