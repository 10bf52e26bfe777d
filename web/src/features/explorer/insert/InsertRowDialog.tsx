import { useEffect, useMemo, useRef, useState } from 'react';
import { Check, Keyboard, LayoutTemplate, Sparkles } from 'lucide-react';
import { Badge } from '@/components/ui/badge';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
} from '@/components/ui/dialog';
import { Label } from '@/components/ui/label';
import { Switch } from '@/components/ui/switch';
import { Textarea } from '@/components/ui/textarea';
import { toast } from '@/components/ui/use-toast';
import type { Row } from '../data/types';
import type { ColumnDescription } from '../table-browser/tableRules';
import { requestAiRows } from './aiRowGenerator';
import { columnModels, type ColumnModel } from './columnModel';
import { FieldInput } from './FieldInput';
import { TemplateSelector } from './TemplateSelector';
import { aiTemplates, applyTemplate, schemaTemplates, type RowTemplate } from './templates';
import { convertValues, initialValues, validateValues, type UserOption } from './values';
import { countText } from '@/lib/plural';

type Step = 'choice' | 'generating' | 'form';
type Mode = 'manual' | 'template' | null;

const WAITING = 'Waiting for table schema...';
const SUBTITLES: Record<Step, string> = {
  choice: 'Choose how you want to create this row.',
  generating: 'Please wait while we scan the table and create templates for you.',
  form: 'Fill in the required fields to add a new row. Optional fields can be left blank.',
};

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export interface InsertRowDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  projectId: string;
  table: string;
  columns: ColumnDescription[];
  sampleRows: Row[];
  users?: UserOption[];
  usersLoading: boolean;
  saving: boolean;
  /** Writes the row; a rejection keeps the dialog open with its values. */
  onSubmit: (values: Row) => Promise<void>;
}

function Section({
  title,
  note,
  children,
}: {
  title: string;
  note?: string;
  children: React.ReactNode;
}) {
  return (
    <section className="grid gap-3">
      <h3 className="text-sm font-semibold">{title}</h3>
      {note && <p className="text-xs text-muted-foreground">{note}</p>}
      {children}
    </section>
  );
}

export function InsertRowDialog(props: InsertRowDialogProps) {
  const { open, onOpenChange, projectId, table, columns, sampleRows, users } = props;
  const models = useMemo(() => columnModels(columns), [columns]);
  const [step, setStep] = useState<Step>('choice');
  const [mode, setMode] = useState<Mode>(null);
  const [values, setValues] = useState<Row>({});
  const [jsonMode, setJsonMode] = useState(false);
  const [jsonText, setJsonText] = useState('{}');
  const [templates, setTemplates] = useState<RowTemplate[]>([]);
  const [selectorOpen, setSelectorOpen] = useState(false);
  const [status, setStatus] = useState(WAITING);
  const run = useRef(0);
  const modelsRef = useRef<ColumnModel[]>(models);
  useEffect(() => {
    modelsRef.current = models;
  }, [models]);

  const context = useMemo(
    () => ({ models, table, sampleRows, users }),
    [models, table, sampleRows, users],
  );
  const columnsKey = JSON.stringify(columns);
  const usersKey = JSON.stringify(users ?? null);

  // Starting values are recomputed when the dialog opens and whenever the columns or users
  // change; opening also returns to the first step.
  const seed = `${open}|${columnsKey}|${usersKey}`;
  const [seeded, setSeeded] = useState('');
  const [wasOpen, setWasOpen] = useState(false);
  if (seed !== seeded) {
    setSeeded(seed);
    if (open && models.length) setValues(initialValues(models, users));
  }
  if (open !== wasOpen) {
    setWasOpen(open);
    if (open) {
      setStep('choice');
      setMode(null);
    }
  }

  const validation = validateValues(models, values);

  function reset() {
    run.current += 1;
    setStep('choice');
    setMode(null);
    setSelectorOpen(false);
    setJsonMode(false);
    setTemplates([]);
    setStatus(WAITING);
  }

  function close() {
    reset();
    onOpenChange(false);
  }

  async function generate() {
    const id = ++run.current;
    const live = () => run.current === id;
    setMode('template');
    setStep('generating');
    let tries = 0;
    while (modelsRef.current.length === 0 && tries < 6) {
      setStatus('Waiting for the table schema to load...');
      await sleep(500);
      if (!live()) return;
      tries += 1;
    }
    if (modelsRef.current.length === 0) {
      setStatus('Failed to load table schema. Please try adding row manually.');
      toast({
        variant: 'destructive',
        title: 'Table schema could not be loaded. Please try adding row manually.',
      });
      setStep('choice');
      return;
    }
    const ctx = { ...context, models: modelsRef.current };
    setStatus('Scanning the table columns...');
    await sleep(500);
    if (!live()) return;
    setStatus('Sending the scanned schema to the AI row agent...');
    await sleep(700);
    if (!live()) return;
    let prepared: RowTemplate[];
    try {
      prepared = aiTemplates(await requestAiRows(projectId, table, ctx.models, sampleRows), ctx);
      if (!live()) return;
      setStatus(`AI generated ${countText(prepared.length, 'template')} for all editable columns.`);
    } catch {
      if (!live()) return;
      prepared = schemaTemplates(ctx);
      setStatus(
        'AI generation was unavailable, so local schema-based templates were prepared instead.',
      );
      toast.info('AI template generation was unavailable. Using schema-based fallback templates.');
    }
    setTemplates(prepared);
    setStatus(`Prepared ${countText(prepared.length, 'template')}. Opening the selector...`);
    await sleep(350);
    if (!live()) return;
    setSelectorOpen(true);
  }

  function applyChosen(template: RowTemplate) {
    const next = applyTemplate(template, context);
    setValues(next);
    setJsonText(JSON.stringify(next, null, 2));
    setSelectorOpen(false);
    toast.success('Template loaded successfully!');
    setStep('form');
  }

  async function save() {
    if (!validation.valid) {
      toast({
        variant: 'destructive',
        title: 'Please fix validation errors:',
        description: (
          <span className="whitespace-pre-line">
            {[...validation.missing.map((m) => `${m} is required`), ...validation.errors].join(
              '\n',
            )}
          </span>
        ),
      });
      return;
    }
    // The submitter writes the row and tells the outcome, one toast per insert; a failure keeps
    // the dialog and its values.
    try {
      await props.onSubmit(convertValues(models, values));
    } catch {
      return;
    }
    setValues({});
    setJsonText('{}');
    close();
  }

  const required = models.filter((m) => m.required);
  const optional = models.filter((m) => !m.required && !m.managed);
  const managed = models.filter((m) => m.managed);
  const editable = models.filter((m) => !m.managed).length;

  function field(model: ColumnModel) {
    return (
      <FieldInput
        key={model.name}
        model={model}
        value={values[model.name]}
        missing={validation.missing.includes(model.name)}
        invalid={validation.invalid.includes(model.name)}
        users={users}
        usersLoading={props.usersLoading}
        onChange={(value) => setValues((current) => ({ ...current, [model.name]: value }))}
      />
    );
  }

  return (
    <>
      <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
        <DialogContent className="max-w-3xl">
          <DialogHeader>
            <DialogTitle>Add Row to {table}</DialogTitle>
            <DialogDescription>{SUBTITLES[step]}</DialogDescription>
          </DialogHeader>

          {step === 'choice' && (
            <div className="grid gap-3 sm:grid-cols-2">
              <button
                type="button"
                className="grid gap-2 rounded-lg border p-4 text-left hover:bg-muted"
                onClick={() => {
                  setMode('manual');
                  setStep('form');
                }}
              >
                <Keyboard className="size-5" />
                <span className="font-medium">Add Manually</span>
                <span className="text-sm text-muted-foreground">
                  Open the form and type the row values yourself, field by field.
                </span>
              </button>
              <button
                type="button"
                className="grid gap-2 rounded-lg border p-4 text-left hover:bg-muted"
                onClick={() => void generate()}
              >
                <Sparkles className="size-5 text-violet-500" />
                <span className="font-medium">Generate with AI</span>
                <span className="text-sm text-muted-foreground">
                  Scan columns and generate intelligent, ready-to-use row templates.
                </span>
              </button>
            </div>
          )}

          {step === 'generating' && (
            <div className="grid justify-items-center gap-3 py-4 text-center">
              <Sparkles className="size-8 animate-pulse text-violet-500" />
              <p className="font-medium">Creating intelligent templates...</p>
              <p className="text-sm text-muted-foreground">
                Scanning the schema for <code>`{table}`</code> to extract columns and build
                context-aware templates.
              </p>
              <div className="flex w-full justify-between text-xs">
                <span>Scanning progress</span>
                <span className="text-muted-foreground">Auto-pilot active</span>
              </div>
              <div className="h-1.5 w-full overflow-hidden rounded bg-muted" role="progressbar">
                <div className="h-full w-1/3 animate-[pulse_2s_ease-in-out_infinite] rounded bg-violet-500" />
              </div>
              <p className="text-sm" data-testid="generate-status">
                {status}
              </p>
              <div className="flex flex-wrap justify-center gap-2">
                <Badge variant="secondary">{countText(models.length, 'column')} scanned</Badge>
                <Badge variant="secondary">{countText(editable, 'editable field')}</Badge>
                {templates.length > 0 && (
                  <Badge variant="secondary">{countText(templates.length, 'template')} ready</Badge>
                )}
              </div>
            </div>
          )}

          {step === 'form' && (
            <div className="grid gap-4">
              <div className="flex flex-wrap items-center gap-2">
                <Badge variant="outline">{countText(models.length, 'column')}</Badge>
                <Badge variant={required.length > 0 ? 'destructive' : 'outline'}>
                  {required.length} required
                </Badge>
                <Badge variant="secondary">{mode === 'template' ? 'Template' : 'Manual'}</Badge>
                {validation.missing.length > 0 && (
                  <Badge variant="warning">{validation.missing.length} missing</Badge>
                )}
                {validation.valid && <Badge variant="success">Ready</Badge>}
                <div className="ml-auto flex items-center gap-2">
                  <Label htmlFor="insert-json-mode">JSON Editor</Label>
                  <Switch
                    id="insert-json-mode"
                    checked={jsonMode}
                    onCheckedChange={(checked) => {
                      setJsonMode(checked);
                      if (checked) setJsonText(JSON.stringify(values, null, 2));
                    }}
                  />
                  <span className="text-xs text-muted-foreground">
                    {jsonMode ? 'Advanced' : 'Form'}
                  </span>
                </div>
              </div>
              {models.length === 0 ? (
                <p className="text-sm text-muted-foreground">Loading table schema...</p>
              ) : jsonMode ? (
                <div className="grid gap-2">
                  <Label htmlFor="insert-json">Row Data (JSON)</Label>
                  <Textarea
                    id="insert-json"
                    className="min-h-64 font-mono text-xs"
                    placeholder="{}"
                    value={jsonText}
                    onChange={(e) => {
                      setJsonText(e.target.value);
                      try {
                        const parsed: unknown = JSON.parse(e.target.value);
                        if (parsed && typeof parsed === 'object' && !Array.isArray(parsed))
                          setValues(parsed as Row);
                      } catch {
                        // keep the last values that parsed
                      }
                    }}
                  />
                  {validation.errors.length > 0 && (
                    <ul className="text-xs text-destructive">
                      {validation.errors.map((e) => (
                        <li key={e}>{e}</li>
                      ))}
                    </ul>
                  )}
                </div>
              ) : (
                <div className="grid max-h-[55vh] gap-6 overflow-auto pr-1">
                  {required.length > 0 && (
                    <Section title="Required Fields">{required.map(field)}</Section>
                  )}
                  {optional.length > 0 && (
                    <Section title="Optional Fields">{optional.map(field)}</Section>
                  )}
                  {managed.length > 0 && (
                    <Section
                      title="Database Managed"
                      note="These fields are handled by Supabase automatically (like IDs and timestamps). You can override them if needed."
                    >
                      {managed.map(field)}
                    </Section>
                  )}
                </div>
              )}
            </div>
          )}

          {step === 'form' && (
            <DialogFooter className="sm:justify-between">
              <Button
                variant="outline"
                onClick={() => {
                  setMode('template');
                  setSelectorOpen(true);
                }}
              >
                <LayoutTemplate />
                <span className="hidden sm:inline">Load Template</span>
                <span className="sm:hidden">Template</span>
              </Button>
              <div className="flex gap-2">
                <Button variant="outline" onClick={() => setStep('choice')}>
                  Back
                </Button>
                <Button variant="outline" onClick={close}>
                  Cancel
                </Button>
                <Button disabled={!validation.valid || props.saving} onClick={() => void save()}>
                  {props.saving ? (
                    ' Saving...'
                  ) : (
                    <>
                      {validation.valid && <Check />}
                      Save Row
                    </>
                  )}
                </Button>
              </div>
            </DialogFooter>
          )}
        </DialogContent>
      </Dialog>
      <TemplateSelector
        open={selectorOpen}
        table={table}
        templates={templates}
        onClose={() => {
          setSelectorOpen(false);
          if (step === 'generating') setStep('form');
        }}
        onUse={applyChosen}
      />
    </>
  );
}
