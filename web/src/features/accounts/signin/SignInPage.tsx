import { memo, useMemo, useState, type FormEvent } from 'react';
import { Link, useLocation, useNavigate } from 'react-router-dom';
import { toast } from '@/components/ui/use-toast';
import { useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { describeEdgeError } from '@/backend/useEdgeErrorHandler';
import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { Checkbox } from '@/components/ui/checkbox';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import { sendAuthOtp } from '../data/auth-otp';
import { currentSession } from '../data/password';
import { fetchNewestProjectIds, landingPath } from '../data/projects-landing';
import { AuthFrame } from '../frame/AuthFrame';
import { WorkEmailField } from './authFields';
import { countryNames } from './countries';
import { ErrorPanel, errorPanelState, type ErrorPanelState } from './ErrorPanel';
import { GoogleMark } from './GoogleMark';
import { isSignUpPath, signUpProblem } from './rules';
import { holdSignUp } from './signUpHandover';

const KEYWORDS = 'login, signup, sign in, database management, Varnel';

// Kept apart from the form, and its 250 options rendered only while the list is open: mounting
// them with the page (or on every keystroke) makes the page slow to appear and to type in.
const CountrySelect = memo(function CountrySelect({
  value,
  onChange,
}: {
  value: string;
  onChange: (country: string) => void;
}) {
  const [open, setOpen] = useState(false);
  const options = useMemo(() => countryNames(), []);
  return (
    <Select
      value={value}
      onValueChange={onChange}
      open={open}
      onOpenChange={setOpen}
      name="country"
    >
      <SelectTrigger id="country">
        {/* The name is also the label, so the closed select can show it without its options. */}
        <SelectValue placeholder="Select your country">{value || undefined}</SelectValue>
      </SelectTrigger>
      <SelectContent className="max-h-72">
        {(open ? options : value ? [value] : []).map((name) => (
          <SelectItem key={name} value={name}>
            {name}
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  );
});

/** Sign-in and sign-up on one page; the address decides the mode. */
export function SignInPage() {
  const { pathname } = useLocation();
  const signUp = isSignUpPath(pathname);
  const navigate = useNavigate();
  const { signIn, signInWithGoogle } = useAuth();
  const [firstName, setFirstName] = useState('');
  const [lastName, setLastName] = useState('');
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [country, setCountry] = useState('');
  const [accepted, setAccepted] = useState(false);
  const [busy, setBusy] = useState(false);
  const [googleBusy, setGoogleBusy] = useState(false);
  const [panel, setPanel] = useState<ErrorPanelState | null>(null);
  const [shownMode, setShownMode] = useState(signUp);

  // Switching between the two modes clears the acceptance box.
  if (shownMode !== signUp) {
    setShownMode(signUp);
    setAccepted(false);
  }

  usePageMeta(
    signUp ? 'Sign Up' : 'Sign In',
    signUp
      ? 'Create a new account on Varnel to manage your databases.'
      : 'Access your dashboard to manage Supabase, Neon, and Firebase projects.',
    KEYWORDS,
  );

  const continueWithGoogle = async () => {
    setGoogleBusy(true);
    try {
      await signInWithGoogle();
    } catch (error) {
      toast.error((error instanceof Error && error.message) || 'Google sign-in failed');
    } finally {
      setGoogleBusy(false);
    }
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (signUp && !accepted) {
      toast.error(signUpProblem({ accepted, firstName, lastName, country }));
      return;
    }
    setBusy(true);
    try {
      if (signUp) {
        const problem = signUpProblem({ accepted, firstName, lastName, country });
        if (problem) {
          toast.error(problem);
          return;
        }
        const address = email.trim();
        await sendAuthOtp(address);
        toast.success('Verification code sent to your email!');
        setPanel(null);
        holdSignUp({
          email: address,
          password,
          firstName: firstName.trim(),
          lastName: lastName.trim(),
          country,
        });
        navigate('/onboarding/verify-otp');
      } else {
        await signIn(email.trim(), password);
        toast.success('Logged in successfully');
        // The sign-in itself succeeded: a failed project read only costs the shortcut.
        let projectIds: string[] = [];
        try {
          const session = await currentSession();
          projectIds = await fetchNewestProjectIds(session?.user.id ?? null);
        } catch (error) {
          console.error('Could not read projects after sign-in:', error);
        }
        navigate(landingPath(projectIds));
      }
    } catch (error) {
      // One toast: the panel below carries the reference and the report.
      const { message } = describeEdgeError(error);
      setPanel(
        errorPanelState(
          error,
          message,
          signUp ? 'Sending sign-up verification code' : 'Signing in',
        ),
      );
      toast.error(message);
    } finally {
      setBusy(false);
    }
  };

  return (
    <AuthFrame reversed={signUp}>
      <div className="w-full max-w-md">
        <div className="mb-6 text-center">
          <h1 className="text-2xl font-bold tracking-tight">
            {signUp ? 'Create a New Account' : 'Welcome Back'}
          </h1>
          <p className="mt-1 text-sm text-muted-foreground">
            {signUp
              ? 'Join engineers building the future of DB management.'
              : 'Sign in to manage your connected projects.'}
          </p>
        </div>

        <Button
          variant="outline"
          className="w-full"
          onClick={continueWithGoogle}
          disabled={googleBusy || busy}
        >
          <GoogleMark className="size-4" />
          Continue with Google
        </Button>

        <div className="my-5 flex items-center gap-3 text-xs text-muted-foreground uppercase">
          <span className="h-px flex-1 bg-border" />
          or
          <span className="h-px flex-1 bg-border" />
        </div>

        <form onSubmit={submit} className="space-y-4">
          {signUp && (
            <div className="grid grid-cols-2 gap-3">
              <LabeledInput
                id="first-name"
                label="First Name"
                autoComplete="given-name"
                placeholder="John"
                value={firstName}
                onChange={(e) => setFirstName(e.target.value)}
              />
              <LabeledInput
                id="last-name"
                label="Last Name"
                autoComplete="family-name"
                placeholder="Doe"
                value={lastName}
                onChange={(e) => setLastName(e.target.value)}
              />
            </div>
          )}

          <WorkEmailField id="email" required value={email} onChange={setEmail} />

          {/* The link sits beside the label but follows the field in the page, so Tab goes
              from the e-mail straight to the password. */}
          <div className="grid grid-cols-[1fr_auto] items-center gap-x-2 gap-y-1.5">
            <Label htmlFor="password" className="col-start-1 row-start-1">
              Password
            </Label>
            <Input
              id="password"
              type="password"
              autoComplete={signUp ? 'new-password' : 'current-password'}
              minLength={6}
              required
              value={password}
              onChange={(e) => setPassword(e.target.value)}
              className="col-span-2 row-start-2"
            />
            {!signUp && (
              <Link
                to="/reset-password"
                className="col-start-2 row-start-1 text-xs font-medium text-primary hover:underline"
              >
                Forgot password?
              </Link>
            )}
          </div>

          {signUp && (
            <div className="space-y-1.5">
              <Label htmlFor="country">Country</Label>
              <CountrySelect value={country} onChange={setCountry} />
            </div>
          )}

          {signUp && (
            <div className="flex items-start gap-2.5">
              <Checkbox
                id="accept"
                aria-required="true"
                checked={accepted}
                onCheckedChange={(value) => setAccepted(value === true)}
                className="mt-0.5"
              />
              <Label
                htmlFor="accept"
                className="block text-sm leading-snug font-normal text-muted-foreground"
              >
                I acknowledge that I accept the{' '}
                <Link to="/privacy" className="font-medium text-primary hover:underline">
                  Privacy Policy
                </Link>{' '}
                and the{' '}
                <Link to="/terms" className="font-medium text-primary hover:underline">
                  Terms of Service
                </Link>
                .
              </Label>
            </div>
          )}

          <Button type="submit" className="w-full" disabled={busy}>
            {busy ? 'Establishing session...' : signUp ? 'Create Account' : 'Sign In'}
          </Button>
        </form>

        <ErrorPanel
          state={panel}
          functionName="send-auth-otp"
          section={signUp ? 'Sign Up' : 'Sign In'}
          page={pathname}
        />

        <p className="mt-6 text-center text-sm text-muted-foreground">
          {signUp ? 'Already have an account?' : 'New to Varnel?'}{' '}
          <Button
            variant="link"
            className="h-auto p-0"
            onClick={() => navigate(signUp ? '/login' : '/signup')}
          >
            {signUp ? 'Sign in instead' : 'Create one for free'}
          </Button>
        </p>
      </div>
    </AuthFrame>
  );
}
