import { useState, type FormEvent } from 'react';
import { Link } from 'react-router-dom';
import { KeyRound } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { describeEdgeError } from '@/backend/useEdgeErrorHandler';
import { Button } from '@/components/ui/button';
import { requestPasswordReset } from '../data/password';
import { AuthFrame } from '../frame/AuthFrame';
import { BackToSignIn, WorkEmailField } from './authFields';

/** Asks for a password-reset e-mail. */
export function ResetPasswordPage() {
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [sentTo, setSentTo] = useState<string | null>(null);

  usePageMeta('Reset Password', 'Request a password reset link for your Varnel account');

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const address = email.trim();
    if (!address) {
      toast.error('Please enter your email address');
      return;
    }
    setBusy(true);
    try {
      await requestPasswordReset(address, `${window.location.origin}/create-new-password`);
      toast.success('Password reset email sent! Check your inbox.');
      setEmail('');
      setSentTo(address);
    } catch (error) {
      // One toast; a backend reference rides along so the toast offers "Report".
      const { errorRef } = describeEdgeError(error);
      toast.error(
        (error instanceof Error && error.message) || 'An error occurred',
        errorRef ? { description: `Ref: ${errorRef}` } : undefined,
      );
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthFrame>
      <div className="w-full max-w-md">
        <div className="mb-6 text-center">
          <span className="mx-auto mb-4 flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">
            <KeyRound className="size-6" aria-hidden="true" />
          </span>
          <h1 className="text-2xl font-bold tracking-tight">Reset Password</h1>
          <p className="mt-1 text-sm text-muted-foreground">
            Enter your email to receive a password reset link
          </p>
        </div>
        <form onSubmit={submit} className="space-y-4">
          <WorkEmailField id="reset-email" value={email} onChange={setEmail} />
          <Button type="submit" className="w-full" disabled={busy}>
            {busy ? 'Processing...' : 'Send Reset Link'}
          </Button>
        </form>
        {sentTo && (
          // The e-mail also carries a six-digit code, for when its link cannot open the app.
          <p className="mt-4 rounded-lg border bg-muted/50 p-3 text-center text-sm text-muted-foreground">
            Got a six-digit code in the e-mail?{' '}
            <Link
              to="/create-new-password"
              state={{ recoveryEmail: sentTo }}
              className="font-medium text-primary hover:underline"
            >
              Enter the code
            </Link>
          </p>
        )}
        <BackToSignIn />
      </div>
    </AuthFrame>
  );
}
