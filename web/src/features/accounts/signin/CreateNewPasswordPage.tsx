import { useEffect, useRef, useState, type FormEvent } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { isAuthError, type Session } from '@supabase/auth-js';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import { adoptSession, currentSession, verifyRecoveryCode, watchSession } from '../data/password';
import { AuthFrame } from '../frame/AuthFrame';
import { BackToSignIn, WorkEmailField } from './authFields';
import { CodeInput } from './CodeInput';
import { PasswordFields, usePasswordForm } from './PasswordFields';
import { CODE_LENGTH } from './codeInput';
import { parseRecoveryFragment } from './recoveryFragment';
import { newPasswordProblem } from './rules';

export const RESET_LINK_WAIT_MS = 5000;
const INVALID_LINK = 'Invalid or expired reset link. Please request a new one.';

type Mode = 'checking' | 'code' | 'ready';

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : '';
}

/**
 * Sets a new password after a reset e-mail. The session comes from the link's address fragment,
 * from a session the client already holds, or from the e-mail's six-digit code.
 */
export function CreateNewPasswordPage() {
  const { hash } = useLocation();
  // The desktop app hands a link to the window that is already open, possibly on this very page
  // (waiting for a code, say): a new fragment must start the page afresh, or its session would
  // be dropped with the address.
  const [visit, setVisit] = useState({ key: 0, hash });
  if (hash && hash !== visit.hash) setVisit({ key: visit.key + 1, hash });
  return <NewPasswordFlow key={visit.key} />;
}

function NewPasswordFlow() {
  const location = useLocation();
  const navigate = useNavigate();
  const [fragment] = useState(() => parseRecoveryFragment(location.hash));
  const recoveryEmail = (location.state as { recoveryEmail?: string } | null)?.recoveryEmail;
  const [mode, setMode] = useState<Mode>(recoveryEmail ? 'code' : 'checking');
  const adoption = useRef<Promise<Session> | null>(null);

  usePageMeta('Create New Password', 'Securely update your Varnel account password');

  // The tokens must not stay in the address or the history entry.
  useEffect(() => {
    if (location.hash)
      navigate({ pathname: location.pathname, hash: '' }, { replace: true, state: location.state });
  }, [location.hash, location.pathname, location.state, navigate]);

  useEffect(() => {
    if (mode !== 'checking') return;
    let settled = false;
    const succeed = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      setMode('ready');
    };
    const reject = () => {
      if (settled) return;
      settled = true;
      clearTimeout(timer);
      toast.error(INVALID_LINK);
      navigate('/reset-password');
    };
    const timer = setTimeout(reject, RESET_LINK_WAIT_MS);

    let stopWatching = () => {};
    if (fragment.kind === 'session') {
      // Only the link's own session counts: an older session of another account must not be
      // the one whose password changes. Adopted once, even when this effect runs again.
      adoption.current ??= adoptSession(fragment.accessToken, fragment.refreshToken);
      adoption.current.then(succeed, (error) => {
        console.error('Could not adopt the reset session:', error);
        reject();
      });
    } else if (fragment.kind === 'error') {
      reject();
    } else {
      stopWatching = watchSession((event, session) => {
        if (event === 'PASSWORD_RECOVERY' || session) succeed();
      });
      currentSession()
        .then((session) => session && succeed())
        .catch(() => {});
    }
    return () => {
      settled = true;
      clearTimeout(timer);
      stopWatching();
    };
  }, [mode, fragment, navigate]);

  return (
    <AuthFrame>
      <div className="w-full max-w-md">
        {mode === 'checking' && (
          <div className="flex flex-col items-center gap-4 py-10 text-center">
            <h1 className="sr-only">Create New Password</h1>
            <Spinner className="size-8" label="Verifying your reset link" />
            <p className="text-sm text-muted-foreground">Verifying your reset link...</p>
            <Button variant="link" className="h-auto p-0 text-sm" onClick={() => setMode('code')}>
              Have a six-digit code instead?
            </Button>
          </div>
        )}
        {mode === 'code' && (
          <RecoveryCodeForm
            initialEmail={recoveryEmail ?? ''}
            onVerified={() => setMode('ready')}
          />
        )}
        {mode === 'ready' && <NewPasswordForm onDone={() => navigate('/login')} />}
      </div>
    </AuthFrame>
  );
}

function RecoveryCodeForm({
  initialEmail,
  onVerified,
}: {
  initialEmail: string;
  onVerified: () => void;
}) {
  const [email, setEmail] = useState(initialEmail);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!address) {
      toast.error('Please enter your email address');
      return;
    }
    if (code.length < CODE_LENGTH) {
      toast.error('Please enter the complete 6-digit code.');
      return;
    }
    setBusy(true);
    try {
      await verifyRecoveryCode(address, code);
      onVerified();
    } catch (error) {
      toast.error(errorText(error) || 'Invalid or expired code');
    } finally {
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit}>
      <div className="mb-6 text-center">
        <h1 className="text-2xl font-bold tracking-tight">Enter your reset code</h1>
        <p className="mt-1 text-sm text-muted-foreground">
          Type the e-mail address you used and the 6-digit code from the reset e-mail.
        </p>
      </div>
      <WorkEmailField id="recovery-email" value={email} onChange={setEmail} />
      <div className="my-6">
        <CodeInput value={code} onChange={setCode} disabled={busy} label="Reset code" />
      </div>
      <Button type="submit" className="w-full" disabled={busy || code.length < CODE_LENGTH}>
        {busy ? 'Verifying...' : 'Verify Code'}
      </Button>
      <BackToSignIn />
    </form>
  );
}

function NewPasswordForm({ onDone }: { onDone: () => void }) {
  const { busy, submit, fields } = usePasswordForm({
    problem: newPasswordProblem,
    success: 'Password updated successfully!',
    failure: (error) => (isAuthError(error) ? 'Failed to reset password' : 'An error occurred'),
    onDone,
  });

  return (
    <form onSubmit={submit} className="space-y-4">
      <div className="mb-6 text-center">
        <h1 className="text-2xl font-bold tracking-tight">Create New Password</h1>
        <p className="mt-1 text-sm text-muted-foreground">Please enter your new password below.</p>
      </div>
      <PasswordFields
        id="new-password"
        confirmId="confirm-password"
        label="New Password"
        fields={fields}
      />
      <Button type="submit" className="w-full" disabled={busy}>
        {busy ? 'Updating...' : 'Reset Password'}
      </Button>
      <BackToSignIn />
    </form>
  );
}
