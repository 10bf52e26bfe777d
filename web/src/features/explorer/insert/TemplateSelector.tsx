import { useState } from 'react';
import { toast } from '@/components/ui/use-toast';
import { BookOpen, Check, Copy, LayoutTemplate, ScanLine, Sparkles } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { cn } from '@/lib/utils';
import { MANAGED_MARKER } from './columnModel';
import { SAMPLE_LIBRARY } from './sampleLibrary';
import { libraryTemplates, type RowTemplate } from './templates';
import { countText } from '@/lib/plural';

function look(label: string) {
  const l = label.toLowerCase();
  if (l.includes('ai'))
    return { Icon: Sparkles, badge: 'AI', badgeClass: 'bg-violet-500/15 text-violet-600' };
  if (l.includes('scanned') || l.includes('schema'))
    return {
      Icon: ScanLine,
      badge: l.includes('scanned') ? 'Schema' : 'Library',
      badgeClass: l.includes('scanned')
        ? 'bg-sky-500/15 text-sky-600'
        : 'bg-amber-500/15 text-amber-600',
    };
  return {
    Icon: l.includes('template') || l.includes('library') ? BookOpen : LayoutTemplate,
    badge: 'Library',
    badgeClass: 'bg-amber-500/15 text-amber-600',
  };
}

function tint(label: string): string {
  const l = label.toLowerCase();
  if (l.includes('ai')) return 'border-violet-500 bg-violet-500/10';
  if (l.includes('active')) return 'border-emerald-500 bg-emerald-500/10';
  if (l.includes('sample')) return 'border-sky-500 bg-sky-500/10';
  return 'border-amber-500 bg-amber-500/10';
}

function shownValue(value: unknown): string {
  if (value === MANAGED_MARKER) return 'auto-managed';
  if (value === null || value === undefined) return 'null';
  if (typeof value === 'object') return JSON.stringify(value);
  return String(value);
}

function Entry({
  template,
  chosen,
  onChoose,
}: {
  template: RowTemplate;
  chosen: boolean;
  onChoose: () => void;
}) {
  const { Icon, badge, badgeClass } = look(template.label);
  return (
    <button
      type="button"
      onClick={onChoose}
      className={cn(
        'flex w-full items-center gap-2 rounded-md border px-2 py-1.5 text-left text-sm',
        chosen ? tint(template.label) : 'border-transparent hover:bg-muted',
      )}
    >
      <Icon className="size-4 shrink-0" />
      <span className="min-w-0 flex-1 truncate">
        <span className="font-medium">{template.label}</span>{' '}
        <span className="text-muted-foreground">{template.description}</span>
      </span>
      <Badge className={badgeClass}>{badge}</Badge>
    </button>
  );
}

/** The dialog over the insert form that previews and applies row templates. */
export function TemplateSelector({
  open,
  table,
  templates,
  onClose,
  onUse,
}: {
  open: boolean;
  table: string;
  templates: RowTemplate[];
  onClose: () => void;
  onUse: (template: RowTemplate) => void;
}) {
  const [search, setSearch] = useState('');
  const [chosen, setChosen] = useState<RowTemplate | null>(null);
  const [copied, setCopied] = useState(false);

  const listed = templates.length ? templates : libraryTemplates(table);
  const term = search.trim().toLowerCase();
  const visible = term ? listed.filter((t) => t.label.toLowerCase().includes(term)) : listed;
  const others = term
    ? Object.keys(SAMPLE_LIBRARY)
        .filter((set) => set.includes(term))
        .flatMap((set) =>
          libraryTemplates(set)
            .slice(0, 3)
            .map((t) => ({ ...t, label: `${set} · ${t.label}` })),
        )
    : [];

  function close() {
    setSearch('');
    setChosen(null);
    onClose();
  }

  async function copy() {
    if (!chosen) return;
    await navigator.clipboard?.writeText(JSON.stringify(chosen.values, null, 2));
    setCopied(true);
    toast.success('Copied to clipboard');
    setTimeout(() => setCopied(false), 2000);
  }

  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
      <DialogContent className="max-w-4xl">
        <DialogHeader>
          <DialogTitle>Select Row Template</DialogTitle>
          <DialogDescription>
            Choose a template to pre-fill the row form with realistic values
          </DialogDescription>
        </DialogHeader>
        <div className="grid gap-4 md:grid-cols-2">
          <div className="grid content-start gap-2">
            <Input
              placeholder="Search templates..."
              value={search}
              onChange={(e) => setSearch(e.target.value)}
            />
            <p className="text-sm font-medium">
              {table} · {countText(listed.length, 'template')}
            </p>
            <div className="grid max-h-80 gap-1 overflow-auto">
              {visible.map((t) => (
                <Entry
                  key={t.label}
                  template={t}
                  chosen={chosen === t}
                  onChoose={() => setChosen(t)}
                />
              ))}
              {others.length > 0 && (
                <>
                  <p className="mt-2 text-sm font-medium">Other Templates</p>
                  {others.map((t) => (
                    <Entry
                      key={t.label}
                      template={t}
                      chosen={chosen?.label === t.label}
                      onChoose={() => setChosen(t)}
                    />
                  ))}
                </>
              )}
            </div>
          </div>
          <div className="grid content-start gap-2 rounded-md border p-3">
            {chosen ? (
              <>
                <p className="font-medium">{chosen.label}</p>
                <p className="text-sm text-muted-foreground">{chosen.description}</p>
                <p className="text-xs text-muted-foreground">
                  {countText(Object.keys(chosen.values).length, 'field')}
                </p>
                <div className="grid max-h-64 gap-1 overflow-auto font-mono text-xs">
                  {Object.entries(chosen.values).map(([key, value]) => {
                    const dim =
                      ['id', 'created_at', 'updated_at'].includes(key) || value === MANAGED_MARKER;
                    return (
                      <div key={key} className={cn('flex gap-2', dim && 'opacity-50')}>
                        <span className="font-semibold">{key}</span>
                        <span className="truncate">{shownValue(value)}</span>
                      </div>
                    );
                  })}
                </div>
                <div className="flex justify-end gap-2">
                  <Button variant="outline" size="sm" onClick={() => void copy()}>
                    {copied ? <Check /> : <Copy />} {copied ? 'Copied' : 'Copy JSON'}
                  </Button>
                  <Button
                    size="sm"
                    onClick={() => {
                      // The dialog that applies it tells the user (one toast per template).
                      onUse(chosen);
                      close();
                    }}
                  >
                    <Check /> Use Template
                  </Button>
                </div>
              </>
            ) : (
              <p className="text-sm text-muted-foreground">
                Select a template to preview its values
              </p>
            )}
          </div>
        </div>
      </DialogContent>
    </Dialog>
  );
}
