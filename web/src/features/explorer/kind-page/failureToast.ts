import { toast } from '@/components/ui/use-toast';
import { describeEdgeError } from '@/backend/useEdgeErrorHandler';

/** The failure's own message, else `fallback`. */
export function failureMessage(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return message.trim() !== '' ? message : fallback;
}

/**
 * A failure toast with the backend's message (else `fallback`); a backend reference goes in
 * the description, where the toaster offers to report it.
 */
export function toastFailure(error: unknown, fallback: string): void {
  const { errorRef } = describeEdgeError(error);
  toast.error(failureMessage(error, fallback), errorRef ? { description: `Ref: ${errorRef}` } : {});
}
