import { useState, type ReactNode } from 'react';
import { Plus, Search } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { TABLE_TEMPLATES, columnSummary, searchTemplates, type TableTemplate } from './catalogue';
import { countText } from '@/lib/plural';

interface TableTemplatePickerProps {
  /** Called with the whole template the user picked. */
  onSelect: (template: TableTemplate) => void;
  /** The element that opens the dialog; a small "Browse Templates" button by default. */
  trigger?: ReactNode;
}

/** The dialog that lets the user pick one of the ready-made table designs. */
export function TableTemplatePicker({ onSelect, trigger }: TableTemplatePickerProps) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const shown = searchTemplates(search);

  const pick = (template: TableTemplate) => {
    onSelect(template);
    setOpen(false);
    setSearch('');
  };

  return (
    <Dialog
      open={open}
      onOpenChange={(next) => {
        setOpen(next);
        if (!next) setSearch('');
      }}
    >
      <DialogTrigger asChild>
        {trigger ?? (
          <Button variant="outline" size="sm">
            <Plus /> Browse Templates
          </Button>
        )}
      </DialogTrigger>
      <DialogContent className="flex max-h-[85vh] flex-col gap-4 sm:max-w-3xl">
        <DialogHeader>
          <DialogTitle>Database Templates</DialogTitle>
          <DialogDescription>
            Choose from {TABLE_TEMPLATES.length} professionally designed templates to jumpstart your
            database
          </DialogDescription>
        </DialogHeader>
        <div className="relative">
          <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search templates..."
            aria-label="Search templates"
            className="pl-9"
          />
        </div>
        <div className="min-h-0 flex-1 overflow-y-auto pr-1">
          {shown.length === 0 ? (
            <p className="py-10 text-center text-sm text-muted-foreground">
              No templates found matching your search
            </p>
          ) : (
            <ul className="grid grid-cols-1 gap-3 sm:grid-cols-2">
              {shown.map((template) => (
                <li key={template.id}>
                  <TemplateCard template={template} onPick={() => pick(template)} />
                </li>
              ))}
            </ul>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function TemplateCard({ template, onPick }: { template: TableTemplate; onPick: () => void }) {
  const { names, more } = columnSummary(template);
  const Icon = template.icon;
  return (
    <button
      type="button"
      onClick={onPick}
      data-testid={`template-${template.id}`}
      className="flex h-full w-full flex-col gap-2 rounded-lg border bg-card p-4 text-left transition-colors hover:border-primary hover:bg-muted/50 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
    >
      <div className="flex items-start gap-3">
        <span className="flex size-9 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary">
          <Icon className="size-5" />
        </span>
        <div className="min-w-0 flex-1">
          <div className="flex items-center justify-between gap-2">
            <span className="font-semibold">{template.label}</span>
            <Badge variant="secondary">{countText(template.columns.length, 'column')}</Badge>
          </div>
          <p className="text-sm text-muted-foreground">{template.description}</p>
        </div>
      </div>
      <div className="flex flex-wrap gap-1">
        {names.map((name) => (
          <code key={name} className="rounded bg-muted px-1.5 py-0.5 text-xs">
            {name}
          </code>
        ))}
        {more && <span className="px-1 text-xs text-muted-foreground">{more}</span>}
      </div>
    </button>
  );
}
