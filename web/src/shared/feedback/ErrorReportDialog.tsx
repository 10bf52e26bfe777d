import { useEffect, useRef, useState, type FormEvent, type ReactNode } from 'react';
import { AlertTriangle, Check, CheckCircle2, Copy } from 'lucide-react';
import { Button } from '@/components/ui/button';
import {
  Dialog,
  DialogContent,
  DialogDescription,
  DialogFooter,
  DialogHeader,
  DialogTitle,
  DialogTrigger,
} from '@/components/ui/dialog';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Textarea } from '@/components/ui/textarea';
import { useEdgeErrorHandler } from '@/backend/useEdgeErrorHandler';

export interface ErrorReportDialogProps {
  errorRef?: string;
  functionName?: string;
  /** The element that opens the dialog; a small "Report Error" button by default. */
  trigger?: ReactNode;
  onSubmitted?: () => void;
  section?: string;
  page?: string;
  userAction?: string;
  errorDetails?: string;
  /** Controlled use without a trigger (the toaster's "Report" action). */
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
}

const CLOSE_AFTER_SUBMIT_MS = 1500;
const RESET_AFTER_CLOSE_MS = 300;
const COPIED_MARK_MS = 2000;

/** Lets the user file a report about a failure, keyed by its error reference. */
export function ErrorReportDialog({
  errorRef,
  functionName,
  trigger,
  onSubmitted,
  section,
  page,
  userAction,
  errorDetails,
  open: controlledOpen,
  onOpenChange,
}: ErrorReportDialogProps) {
  const { submitReport, isSubmitting } = useEdgeErrorHandler();
  const [uncontrolledOpen, setUncontrolledOpen] = useState(false);
  const open = controlledOpen ?? uncontrolledOpen;
  const [reference, setReference] = useState(errorRef ?? '');
  const [feature, setFeature] = useState(functionName ?? '');
  const [notes, setNotes] = useState('');
  const [submitted, setSubmitted] = useState(false);
  const [copied, setCopied] = useState(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);

  useEffect(() => {
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  const later = (ms: number, run: () => void) => {
    timers.current.push(setTimeout(run, ms));
  };

  const setOpen = (next: boolean) => {
    if (controlledOpen === undefined) setUncontrolledOpen(next);
    onOpenChange?.(next);
  };

  const reset = () => {
    setReference(errorRef ?? '');
    setFeature(functionName ?? '');
    setNotes('');
    setSubmitted(false);
    setCopied(false);
  };

  const copyReference = async () => {
    try {
      await navigator.clipboard.writeText(reference);
      setCopied(true);
      later(COPIED_MARK_MS, () => setCopied(false));
    } catch {
      // Clipboard refused (no permission): the reference is still visible to copy by hand.
    }
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const ref = reference.trim();
    if (!ref || isSubmitting) return;
    const stored = await submitReport(ref, feature.trim() || undefined, notes.trim() || undefined, {
      section,
      page,
      userAction,
      errorDetails,
    });
    if (!stored) return;
    setSubmitted(true);
    onSubmitted?.();
    later(CLOSE_AFTER_SUBMIT_MS, () => {
      setOpen(false);
      later(RESET_AFTER_CLOSE_MS, reset);
    });
  };

  const hasContext = Boolean(section || page || userAction);
  const readOnlyReference = Boolean(errorRef);

  return (
    <Dialog open={open} onOpenChange={setOpen}>
      {controlledOpen === undefined && (
        <DialogTrigger asChild>
          {trigger ?? (
            <Button variant="outline" size="sm">
              <AlertTriangle />
              Report Error
            </Button>
          )}
        </DialogTrigger>
      )}
      <DialogContent className="sm:max-w-md">
        {submitted ? (
          <div className="flex flex-col items-center gap-3 py-6 text-center">
            <CheckCircle2 className="text-success size-10" aria-hidden="true" />
            <DialogTitle>Report Submitted</DialogTitle>
            <DialogDescription>
              Our team will investigate reference{' '}
              <code className="bg-muted rounded px-1.5 py-0.5 font-mono text-xs">
                {reference.trim()}
              </code>
            </DialogDescription>
          </div>
        ) : (
          <form onSubmit={submit} className="grid gap-4">
            <DialogHeader>
              <DialogTitle>Report an Error</DialogTitle>
              <DialogDescription>
                Paste the error reference code shown in the error message. Our team will use it to
                investigate the issue.
              </DialogDescription>
            </DialogHeader>

            <div className="grid gap-2">
              <Label htmlFor="error-report-ref">
                Error Reference <span className="text-destructive">*</span>
              </Label>
              <div className="flex gap-2">
                <Input
                  id="error-report-ref"
                  className="font-mono"
                  placeholder="ERR-a1b2c3d4"
                  value={reference}
                  readOnly={readOnlyReference}
                  onChange={(e) => setReference(e.target.value)}
                  required
                />
                <Button
                  type="button"
                  variant="outline"
                  size="icon"
                  onClick={copyReference}
                  disabled={!reference}
                  aria-label="Copy reference"
                >
                  {copied ? <Check className="text-success" /> : <Copy />}
                </Button>
              </div>
            </div>

            <div className="grid gap-2">
              <Label htmlFor="error-report-feature">
                Feature / Action <span className="text-muted-foreground">(optional)</span>
              </Label>
              <Input
                id="error-report-feature"
                placeholder="e.g. Schema sync, AI scan, Billing..."
                value={feature}
                onChange={(e) => setFeature(e.target.value)}
              />
            </div>

            {hasContext && (
              <div className="bg-muted text-muted-foreground grid gap-1 rounded-md border p-3 text-xs">
                {section && <div>Section: {section}</div>}
                {page && <div>Page: {page}</div>}
                {userAction && <div>Action: {userAction}</div>}
              </div>
            )}

            <div className="grid gap-2">
              <Label htmlFor="error-report-notes">
                What happened? <span className="text-muted-foreground">(optional)</span>
              </Label>
              <Textarea
                id="error-report-notes"
                rows={4}
                placeholder="Describe what you were doing when the error occurred..."
                value={notes}
                onChange={(e) => setNotes(e.target.value)}
              />
            </div>

            <DialogFooter>
              <Button type="button" variant="outline" onClick={() => setOpen(false)}>
                Cancel
              </Button>
              <Button type="submit" disabled={!reference.trim() || isSubmitting}>
                {isSubmitting ? 'Submitting...' : 'Submit Report'}
              </Button>
            </DialogFooter>
          </form>
        )}
      </DialogContent>
    </Dialog>
  );
}
