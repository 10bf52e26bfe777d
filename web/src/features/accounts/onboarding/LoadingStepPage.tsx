import { useEffect, useRef } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { useQueryClient } from '@tanstack/react-query';
import { CheckCircle2, Loader2 } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { profileKeys, useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { describeEdgeError } from '@/backend/useEdgeErrorHandler';
import { notifyAdmin, sendWelcomeEmail, uploadOnboardingDocs } from '../data/onboarding';
import { AuthFrame } from '../frame/AuthFrame';
import { celebrate } from './celebrate';
import {
  acceptancesOnly,
  adminNotificationBody,
  finalisingLine,
  hasBothAcceptances,
  readHandover,
  readyMessage,
  welcomeEmailBody,
} from './handover';
import { useRestartWhen } from './useRestartWhen';

const TO_PROJECT_MS = 2500;
const BACK_TO_WORKSPACE_MS = 3000;

/** Onboarding step 4: records everything with the backend, then opens the add-project wizard. */
export function LoadingStepPage() {
  const { state } = useLocation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const { user } = useAuth();
  const processing = useRef(false);
  // Unlike the guard, never cleared: a failed attempt waits for the way back to step 3.
  const attempted = useRef(false);
  const alive = useRef(true);
  const handover = readHandover(state);
  const missing = !hasBothAcceptances(state);

  usePageMeta(
    'Finalizing Setup',
    'Hang tight while we finalize your workspace and secure your credentials.',
    'onboarding, setup, compliance, varnel',
  );
  // The hand-over never changes during a visit, so a missing one means processing never began.
  useRestartWhen(missing);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    // Once per visit: a re-render (or the development double effect) must not send twice.
    if (missing || !user || processing.current || attempted.current) return;
    processing.current = true;
    attempted.current = true;
    const current = readHandover(state);
    const displayName = current.displayName ?? '';
    const workspaceName = current.workspaceName ?? '';

    const run = async () => {
      try {
        await uploadOnboardingDocs({
          user_id: user.id,
          terms_doc: null,
          warning_doc: null,
          terms_accepted_at: current.terms_accepted_at ?? '',
          warning_accepted_at: current.warning_accepted_at ?? '',
          displayName,
          workspaceName,
          baseCurrency: current.baseCurrency ?? 'USD',
        });
        await queryClient.invalidateQueries({ queryKey: profileKeys.forUser(user.id) });
      } catch (error) {
        console.error('Onboarding processing failed:', error);
        // One toast, with the reference in its text (the toaster offers "Report" for it).
        const { message, errorRef } = describeEdgeError(error);
        const raw = error instanceof Error ? error.message : '';
        toast.error(
          raw
            ? `${message}${errorRef ? ` (Ref: ${errorRef})` : ''}`
            : 'Setup failed. Please try again.',
        );
        processing.current = false;
        setTimeout(() => {
          if (alive.current)
            navigate('/onboarding/workspace', { replace: true, state: acceptancesOnly(current) });
        }, BACK_TO_WORKSPACE_MS);
        return;
      }

      // Neither message may hold up the user.
      sendWelcomeEmail(welcomeEmailBody(user.email ?? '', displayName)).catch((error) => {
        console.error('Failed to send welcome email:', error);
        toast.warning("Welcome email couldn't be sent — you can continue normally.");
      });
      notifyAdmin(adminNotificationBody(user, displayName, workspaceName)).catch((error) => {
        console.error('Failed to send admin notification:', error);
      });

      celebrate();
      toast.success(readyMessage(workspaceName));
      setTimeout(() => {
        if (alive.current) navigate('/add-project');
      }, TO_PROJECT_MS);
    };
    void run();
  }, [missing, user, state, queryClient, navigate]);

  if (missing) return null;

  return (
    <AuthFrame>
      <div className="flex w-full max-w-md flex-col items-center text-center">
        <div className="relative mb-6 flex size-24 items-center justify-center">
          <span className="absolute inset-0 animate-ping rounded-full bg-primary/10" />
          <span className="relative flex size-20 flex-col items-center justify-center gap-1 rounded-full border bg-card shadow-sm">
            <Loader2 className="size-6 animate-spin text-primary" aria-hidden="true" />
            <span className="text-[10px] font-semibold tracking-wider text-muted-foreground uppercase">
              Finalizing
            </span>
          </span>
        </div>
        <span className="mb-4 inline-flex items-center gap-1.5 rounded-full bg-success/10 px-3 py-1 text-xs font-medium text-success">
          <CheckCircle2 className="size-3.5" aria-hidden="true" />
          Verification Complete
        </span>
        <h1 className="text-3xl font-bold tracking-tight">
          Setting up your <span className="text-primary">Experience</span>
        </h1>
        <p className="mt-3 text-sm text-muted-foreground">
          {finalisingLine(handover.workspaceName)}
        </p>
      </div>
    </AuthFrame>
  );
}
