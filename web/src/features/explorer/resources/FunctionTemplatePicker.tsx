import { useState } from 'react';
import { Search } from 'lucide-react';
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
import {
  FUNCTION_TEMPLATES,
  searchFunctionTemplates,
  type FunctionTemplate,
} from './functionTemplates';

/** The dialog that lets the user start a server function from a ready-made source. */
export function FunctionTemplatePicker({ onSelect }: { onSelect: (t: FunctionTemplate) => void }) {
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState('');
  const shown = searchFunctionTemplates(search);

  function close() {
    setOpen(false);
    setSearch('');
  }

  return (
    <Dialog open={open} onOpenChange={(next) => (next ? setOpen(true) : close())}>
      <DialogTrigger asChild>
        <Button variant="outline">⚡ Browse Function Templates</Button>
      </DialogTrigger>
      <DialogContent className="flex max-h-[85vh] flex-col gap-4 sm:max-w-3xl">
        <DialogHeader>
          <DialogTitle>Edge Function Templates</DialogTitle>
          <DialogDescription>
            Deploy from {FUNCTION_TEMPLATES.length}+ pre-built serverless function templates
          </DialogDescription>
        </DialogHeader>
        <div className="relative">
          <Search className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-muted-foreground" />
          <Input
            value={search}
            onChange={(e) => setSearch(e.target.value)}
            placeholder="Search templates or slugs..."
            aria-label="Search function templates"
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
                  <TemplateCard
                    template={template}
                    onPick={() => {
                      onSelect(template);
                      close();
                    }}
                  />
                </li>
              ))}
            </ul>
          )}
        </div>
      </DialogContent>
    </Dialog>
  );
}

function TemplateCard({ template, onPick }: { template: FunctionTemplate; onPick: () => void }) {
  const Icon = template.icon;
  return (
    <button
      type="button"
      onClick={onPick}
      data-testid={`function-template-${template.slug}`}
      className="flex h-full w-full items-start gap-3 rounded-lg border bg-card p-4 text-left transition-colors hover:border-primary hover:bg-muted/50 focus-visible:ring-2 focus-visible:ring-ring focus-visible:outline-none"
    >
      <span className="flex size-9 shrink-0 items-center justify-center rounded-md bg-primary/10 text-primary">
        <Icon className="size-5" />
      </span>
      <span className="grid min-w-0 flex-1 gap-1">
        <span className="font-semibold">{template.label}</span>
        <span className="text-sm text-muted-foreground">{template.description}</span>
        <span className="flex flex-wrap gap-1">
          <Badge variant="secondary">{template.slug}</Badge>
          <Badge variant="outline">Deno ready</Badge>
        </span>
      </span>
    </button>
  );
}
