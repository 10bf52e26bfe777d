import { useNavigate } from 'react-router-dom';
import { Lightbulb } from 'lucide-react';
import { useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { AuthFrame } from '../frame/AuthFrame';
import { PasswordFields, usePasswordForm } from './PasswordFields';
import { fullName, greetingName, setPasswordProblem } from './rules';

/** Lets a user who came in through Google add a password. */
export function SetPasswordPage() {
  const { user } = useAuth();
  const navigate = useNavigate();

  usePageMeta(
    'Set Your Password',
    'Create a password for your new Varnel account.',
    'password, setup, google, onboarding',
  );

  const toOnboarding = (displayName: string) =>
    navigate('/onboarding/terms', { replace: true, state: { displayName } });

  const { busy, submit, fields } = usePasswordForm({
    problem: setPasswordProblem,
    success: "Password set! Let's complete your setup.",
    failure: () => 'Failed to set password',
    onDone: () => toOnboarding(fullName(user)),
  });

  return (
    <AuthFrame>
      <form onSubmit={submit} className="w-full max-w-md space-y-4">
        <div className="mb-6 text-center">
          <h1 className="text-2xl font-bold tracking-tight">Welcome, {greetingName(user)}!</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            You signed in with Google. Set a password so you can also log in with your email in the
            future.
          </p>
        </div>
        <PasswordFields
          id="set-password"
          confirmId="set-password-confirm"
          label="Password"
          fields={fields}
        />
        <div className="flex gap-2.5 rounded-lg border border-amber-200 bg-amber-50 p-3 text-sm text-amber-900">
          <Lightbulb className="mt-0.5 size-4 shrink-0" aria-hidden="true" />
          <p>
            <span className="font-semibold">Tip:</span> Choose a strong password with at least 6
            characters. Mix letters, numbers, and symbols for best security.
          </p>
        </div>
        <Button type="submit" className="w-full" disabled={busy}>
          {busy ? 'Setting password...' : 'Set Password & Continue'}
        </Button>
        <Button
          variant="link"
          className="w-full text-muted-foreground"
          onClick={() => toOnboarding(fullName(user) || user?.email || '')}
        >
          Skip for now — I'll set a password later
        </Button>
      </form>
    </AuthFrame>
  );
}
