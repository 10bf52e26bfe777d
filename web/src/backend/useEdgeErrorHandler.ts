import { useCallback, useState } from 'react';
import { toast } from '@/components/ui/use-toast';
import { backend } from './client';
import { EdgeFunctionError } from './EdgeFunctionError';
import { buildReportDescription, type ReportContext } from './reportDescription';

export const FALLBACK_ERROR_MESSAGE = 'We hit a temporary issue while processing your request.';

export interface HandledError {
  message: string;
  errorRef: string | null;
}

/**
 * A failure's message and reference, without showing anything: for screens that tell the
 * failure in a toast of their own, so one failure never shows as two toasts.
 */
export function describeEdgeError(error: unknown): HandledError {
  const raw = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return {
    message: raw || FALLBACK_ERROR_MESSAGE,
    errorRef: error instanceof EdgeFunctionError ? error.errorRef : null,
  };
}

/** Shows a destructive toast for a failure and answers its message and reference. */
export function handleEdgeError(error: unknown): HandledError {
  const { message, errorRef } = describeEdgeError(error);
  if (errorRef) {
    toast({
      variant: 'destructive',
      title: 'Something went wrong',
      description: `${message} (Ref: ${errorRef})`,
    });
  } else {
    toast({ variant: 'destructive', title: 'Error', description: message });
  }
  return { message, errorRef };
}

/** Stores an error report for the signed-in user; answers whether it was stored. */
async function storeReport(
  errorRef: string,
  functionName: string | null | undefined,
  notes: string | null | undefined,
  context: ReportContext | undefined,
): Promise<boolean> {
  // The stored session's user: no extra round-trip, and the insert checks the token anyway.
  const { data } = await backend.auth.getSession();
  const user = data.session?.user;
  if (!user) {
    toast({
      variant: 'destructive',
      title: 'Not authenticated',
      description: 'Please log in to submit an error report.',
    });
    return false;
  }
  try {
    const { error } = await backend.from('error_reports').insert({
      user_id: user.id,
      error_ref: errorRef,
      function_name: functionName || null,
      description: buildReportDescription(notes, context),
    });
    if (error) throw error;
  } catch (error) {
    console.error('Failed to submit error report:', error);
    toast({
      variant: 'destructive',
      title: 'Report failed',
      description: 'Could not submit your error report. Please try again.',
    });
    return false;
  }
  toast({
    title: 'Report submitted',
    description: `Reference ${errorRef} has been reported. Our team will investigate.`,
  });
  return true;
}

/** Failure toasts and error reports for a screen: `handleEdgeError`, `submitReport`, `isSubmitting`. */
export function useEdgeErrorHandler() {
  const [isSubmitting, setSubmitting] = useState(false);

  const submitReport = useCallback(
    async (
      errorRef: string,
      functionName?: string | null,
      notes?: string | null,
      context?: ReportContext,
    ) => {
      setSubmitting(true);
      try {
        return await storeReport(errorRef, functionName, notes, context);
      } catch (error) {
        // The user lookup itself failed (network): same outcome as a failed insert.
        console.error('Failed to submit error report:', error);
        toast({
          variant: 'destructive',
          title: 'Report failed',
          description: 'Could not submit your error report. Please try again.',
        });
        return false;
      } finally {
        setSubmitting(false);
      }
    },
    [],
  );

  return { handleEdgeError, submitReport, isSubmitting };
}
