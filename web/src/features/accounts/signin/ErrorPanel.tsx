import { AlertCircle } from 'lucide-react';
import { ErrorReportDialog } from '@/shared/feedback/ErrorReportDialog';
import { EdgeFunctionError } from '@/backend/EdgeFunctionError';
import { Button } from '@/components/ui/button';

export interface ErrorPanelState {
  message: string;
  errorRef: string | null;
  details: string;
  /** A sentence naming what was being done. */
  action: string;
}

/** The panel's state for a failure: the reference and raw details travel into a report. */
export function errorPanelState(error: unknown, message: string, action: string): ErrorPanelState {
  const edge = error instanceof EdgeFunctionError ? error : null;
  return {
    message,
    errorRef: edge?.errorRef ?? null,
    details: edge?.rawDetails || message,
    action,
  };
}

export interface ErrorPanelProps {
  state: ErrorPanelState | null;
  functionName: string;
  section: string;
  page: string;
}

/** A failure with a backend reference, and the way to report it. Hidden without a reference. */
export function ErrorPanel({ state, functionName, section, page }: ErrorPanelProps) {
  if (!state?.errorRef) return null;
  return (
    <div
      role="alert"
      className="mt-4 flex items-start gap-3 rounded-lg border border-destructive/30 bg-destructive/5 p-3 text-sm"
    >
      <AlertCircle className="mt-0.5 size-4 shrink-0 text-destructive" aria-hidden="true" />
      <p className="min-w-0 flex-1 break-words text-destructive">{state.message}</p>
      <ErrorReportDialog
        key={state.errorRef}
        errorRef={state.errorRef}
        functionName={functionName}
        section={section}
        page={page}
        userAction={state.action}
        errorDetails={state.details}
        trigger={
          <Button variant="outline" size="sm" className="shrink-0">
            Report issue
          </Button>
        }
      />
    </div>
  );
}
