import { useEffect, useState, type FormEvent } from 'react';
import { Navigate, useNavigate } from 'react-router-dom';
import { MailCheck } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { describeEdgeError } from '@/backend/useEdgeErrorHandler';
import { Button } from '@/components/ui/button';
import { sendAuthOtp, verifyAuthOtp } from '../data/auth-otp';
import { AuthFrame } from '../frame/AuthFrame';
import { CodeInput } from './CodeInput';
import { CODE_LENGTH } from './codeInput';
import { ErrorPanel, errorPanelState, type ErrorPanelState } from './ErrorPanel';
import { dropSignUp, peekSignUp } from './signUpHandover';

const PAGE = '/onboarding/verify-otp';

/** Confirms a sign-up with the six-digit code, then creates the account. */
export function VerifyOtpPage() {
  // Read once: the hand-over is dropped when the page is left, and a reload finds none.
  const [handover] = useState(peekSignUp);
  const navigate = useNavigate();
  const { signUp } = useAuth();
  const [code, setCode] = useState('');
  const [verifying, setVerifying] = useState(false);
  const [resending, setResending] = useState(false);
  const [panel, setPanel] = useState<ErrorPanelState | null>(null);

  usePageMeta('Verify Email', 'Enter the verification code sent to your email.');

  useEffect(() => () => dropSignUp(), []);

  if (!handover?.email || !handover.password) return <Navigate to="/signup" replace />;

  // One toast per failure: the panel carries the reference and the report.
  const fail = (error: unknown, action: string, fallback: string) => {
    const { message } = describeEdgeError(error);
    setPanel(errorPanelState(error, message, action));
    toast.error((error instanceof Error && error.message) || fallback);
  };

  const verify = async (event?: FormEvent) => {
    event?.preventDefault();
    if (code.length < CODE_LENGTH) {
      toast.error('Please enter the complete 6-digit code.');
      return;
    }
    setVerifying(true);
    try {
      await verifyAuthOtp(handover.email, code);
      const { email, password, firstName, lastName, country } = handover;
      const signedIn = await signUp(email, password, firstName, lastName, country);
      if (signedIn) {
        toast.success('Email verified! Account created successfully.');
        setPanel(null);
        navigate('/onboarding/terms', { state: { displayName: `${firstName} ${lastName}` } });
      } else {
        toast.success('Email verified. Please check your email for the final confirmation link.');
        navigate('/login');
      }
    } catch (error) {
      console.error('Verification failed:', error);
      fail(error, 'Verifying one-time email code', 'Failed to verify code.');
    } finally {
      setVerifying(false);
    }
  };

  const resend = async () => {
    setResending(true);
    try {
      await sendAuthOtp(handover.email);
      setPanel(null);
      toast.success('Verification code resent! Please check your email.');
    } catch (error) {
      fail(error, 'Resending one-time email code', 'Failed to resend code.');
    } finally {
      setResending(false);
    }
  };

  return (
    <AuthFrame>
      <form onSubmit={verify} className="w-full max-w-md text-center">
        <span className="mx-auto mb-4 flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">
          <MailCheck className="size-6" aria-hidden="true" />
        </span>
        <h1 className="text-2xl font-bold tracking-tight">Check your email</h1>
        <p className="mt-2 text-sm text-muted-foreground">
          We've sent a 6-digit verification code to
        </p>
        <p className="mt-1 text-sm font-semibold break-all">{handover.email}</p>

        <div className="my-8">
          <CodeInput value={code} onChange={setCode} disabled={verifying} autoFocus />
        </div>

        <Button type="submit" className="w-full" disabled={verifying || code.length < CODE_LENGTH}>
          {verifying ? 'Verifying...' : 'Verify Code'}
        </Button>

        <p className="mt-6 text-sm text-muted-foreground">
          Didn't receive the code?{' '}
          <Button variant="link" className="h-auto p-0" onClick={resend} disabled={resending}>
            {resending ? 'Sending...' : 'Click to resend'}
          </Button>
        </p>

        <div className="text-left">
          <ErrorPanel
            state={panel}
            functionName="verify-auth-otp"
            section="Onboarding"
            page={PAGE}
          />
        </div>
      </form>
    </AuthFrame>
  );
}
