import { useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router-dom';
import { XCircle } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { exchangeGoogleCode, fetchOnboardingCompleted, signInWithTokenHash } from '../data/google';
import { fetchNewestProjectIds, landingPath } from '../data/projects-landing';
import { AuthFrame } from '../frame/AuthFrame';
import { callbackDestination, checkCallback } from './googleCallback';

export const GOOGLE_STATE_KEY = 'google_oauth_state';
const HAND_OVER_DELAY_MS = 800;

/** Reads and forgets the state stored when the Google sign-in started. */
function takeStoredState(): string | null {
  try {
    const stored = sessionStorage.getItem(GOOGLE_STATE_KEY);
    sessionStorage.removeItem(GOOGLE_STATE_KEY);
    return stored;
  } catch {
    return null;
  }
}

/** Finishes a Google sign-in: checks the return, exchanges the code and signs in. */
export function AuthCallbackPage() {
  const [params] = useSearchParams();
  const navigate = useNavigate();
  const [status, setStatus] = useState('Completing sign-in...');
  const [failure, setFailure] = useState<string | null>(null);
  const started = useRef(false);
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  useEffect(() => {
    if (started.current) return;
    started.current = true;

    const later = (to: string) =>
      setTimeout(() => {
        if (alive.current) navigate(to, { replace: true });
      }, HAND_OVER_DELAY_MS);

    const run = async () => {
      try {
        const check = checkCallback(
          { code: params.get('code'), state: params.get('state'), error: params.get('error') },
          takeStoredState(),
        );
        if (!check.ok) throw new Error(check.message);

        setStatus('Verifying with Google...');
        const answer = await exchangeGoogleCode(
          check.code,
          `${window.location.origin}/auth/callback`,
        );
        if (!answer?.success || !answer.token)
          throw new Error('Failed to verify Google credentials');

        setStatus('Establishing session...');
        const session = await signInWithTokenHash(answer.token);

        const isNewUser = Boolean(answer.is_new_user);
        const completed = isNewUser ? null : await fetchOnboardingCompleted(session.user.id);
        const next = callbackDestination(isNewUser, completed);
        setStatus(next.status);
        if (next.to === 'landing') {
          later(landingPath(await fetchNewestProjectIds(session.user.id)));
        } else {
          later(next.to);
        }
      } catch (error) {
        console.error('Google auth callback error:', error);
        const message = error instanceof Error ? error.message : '';
        if (alive.current) setFailure(message || 'Something went wrong during sign-in.');
        toast.error(message || 'Google sign-in failed');
      }
    };
    void run();
  }, [params, navigate]);

  return (
    <AuthFrame>
      <div className="w-full max-w-md text-center">
        {failure === null ? (
          <div className="flex flex-col items-center gap-4 py-10">
            <Spinner className="size-8" label="Signing in" />
            <p className="text-sm text-muted-foreground" aria-live="polite">
              {status}
            </p>
          </div>
        ) : (
          <div className="flex flex-col items-center gap-3 py-10">
            <XCircle className="size-10 text-destructive" aria-hidden="true" />
            <h1 className="text-xl font-bold tracking-tight">Sign-in failed</h1>
            <p className="text-sm text-muted-foreground">{failure}</p>
            <Button className="mt-3" onClick={() => navigate('/login', { replace: true })}>
              Back to Sign In
            </Button>
          </div>
        )}
      </div>
    </AuthFrame>
  );
}
