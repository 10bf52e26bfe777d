import { useState, type ComponentProps } from 'react';
import { Toast as ToastPrimitive } from 'radix-ui';
import { AlertTriangle, CheckCircle2, Info, X, type LucideIcon } from 'lucide-react';
import { ErrorReportDialog } from '@/shared/feedback/ErrorReportDialog';
import { findReportTarget, type ReportTarget } from '@/shared/feedback/reportTarget';
import { cn } from '@/lib/utils';
import {
  dismissToast,
  useToast,
  type ToastRecord,
  type ToastVariant,
} from '@/components/ui/use-toast';

// The tinted variants: a coloured edge and a mark in front of the text.
const TINTS: Partial<Record<ToastVariant, { icon: LucideIcon; edge: string; mark: string }>> = {
  success: { icon: CheckCircle2, edge: 'border-l-success', mark: 'text-success' },
  warning: { icon: AlertTriangle, edge: 'border-l-warning', mark: 'text-warning' },
  info: { icon: Info, edge: 'border-l-primary', mark: 'text-primary' },
};

/** The text a "Report" action is looked for in: the description, else a lone text title. */
function reportableText(record: ToastRecord): string | null {
  if (record.action) return null;
  if (typeof record.description === 'string') return record.description;
  if (record.description === undefined && typeof record.title === 'string') return record.title;
  return null;
}

/** A button inside a titled toast. */
export function ToastAction({ className, ...props }: ComponentProps<typeof ToastPrimitive.Action>) {
  return (
    <ToastPrimitive.Action
      className={cn(
        'inline-flex h-8 shrink-0 items-center justify-center rounded-md border bg-transparent px-3 text-sm font-medium transition-colors outline-none',
        'hover:bg-muted focus-visible:ring-ring focus-visible:ring-2 disabled:pointer-events-none disabled:opacity-50',
        'group-data-[variant=destructive]:border-white/40 group-data-[variant=destructive]:hover:bg-white/10',
        className,
      )}
      {...props}
    />
  );
}

function TitledToast({
  record,
  onReport,
}: {
  record: ToastRecord;
  onReport: (target: ReportTarget) => void;
}) {
  const { id, title, description, action, variant = 'default', duration, open } = record;
  // Failures that carry a reference (or are connection problems) can be reported straight away.
  const text = reportableText(record);
  const target = text === null ? null : findReportTarget(text);
  const tint = TINTS[variant];

  return (
    <ToastPrimitive.Root
      open={open}
      duration={duration}
      onOpenChange={(next) => {
        if (!next) dismissToast(id);
      }}
      data-variant={variant}
      className={cn(
        'group pointer-events-auto relative flex w-full items-center justify-between gap-4 overflow-hidden rounded-md border p-4 pr-8 shadow-lg',
        'data-[state=open]:animate-fade-in data-[state=closed]:animate-fade-out data-[swipe=end]:animate-fade-out',
        'data-[swipe=move]:translate-x-[var(--radix-toast-swipe-move-x)] data-[swipe=cancel]:translate-x-0',
        variant === 'destructive'
          ? 'border-destructive bg-destructive text-destructive-foreground'
          : 'bg-card text-card-foreground',
        tint && cn('border-l-4', tint.edge),
      )}
    >
      {tint && <tint.icon aria-hidden="true" className={cn('size-5 shrink-0', tint.mark)} />}
      <div className="grid flex-1 gap-1">
        {title && (
          <ToastPrimitive.Title className="text-sm font-semibold whitespace-pre-line">
            {title}
          </ToastPrimitive.Title>
        )}
        {description && (
          <ToastPrimitive.Description className="text-sm opacity-90">
            {description}
          </ToastPrimitive.Description>
        )}
      </div>
      {action ??
        (target && (
          <ToastAction altText="Report this error" onClick={() => onReport(target)}>
            Report
          </ToastAction>
        ))}
      <ToastPrimitive.Close
        aria-label="Close"
        className="absolute top-2 right-2 rounded-md p-1 opacity-60 transition-opacity outline-none hover:opacity-100 focus-visible:ring-2 focus-visible:ring-ring"
      >
        <X className="size-4" />
      </ToastPrimitive.Close>
    </ToastPrimitive.Root>
  );
}

/** The surface of titled toasts: only the newest is shown. */
export function Toaster() {
  const { toasts } = useToast();
  const [report, setReport] = useState<ReportTarget | null>(null);

  return (
    <>
      <ToastPrimitive.Provider swipeDirection="right">
        {toasts.map((record) => (
          <TitledToast key={record.id} record={record} onReport={setReport} />
        ))}
        <ToastPrimitive.Viewport className="fixed top-0 z-[100] flex max-h-screen w-full flex-col-reverse p-4 sm:top-auto sm:right-0 sm:bottom-0 sm:flex-col md:max-w-[420px]" />
      </ToastPrimitive.Provider>
      {report && (
        <ErrorReportDialog
          key={`${report.errorRef}|${report.functionName ?? ''}`}
          open
          onOpenChange={(next) => {
            if (!next) setReport(null);
          }}
          errorRef={report.errorRef}
          functionName={report.functionName}
        />
      )}
    </>
  );
}
