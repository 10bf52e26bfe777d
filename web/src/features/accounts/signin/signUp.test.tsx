import { act, fireEvent, screen, waitFor } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import {
  bodiesSentTo,
  installDomShims,
  renderRoutes,
  signedIn,
  stubBackend,
  where,
} from '../testing';
import { SignInPage } from './SignInPage';
import { dropSignUp, holdSignUp, peekSignUp } from './signUpHandover';
import { VerifyOtpPage } from './VerifyOtpPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));

// The full list has its own tests; a short one keeps these fast.
vi.mock('./countries', () => ({ countryNames: () => ['Kenya', 'Peru'] }));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

installDomShims();

const PASSWORD = 'correct horse battery';

const pages = {
  '/signup': <SignInPage />,
  '/login': <SignInPage />,
  '/onboarding/verify-otp': <VerifyOtpPage />,
};

function type(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

function fillSignUp(fields: { country?: string; accept?: boolean } = {}) {
  type('First Name', 'Ada');
  type('Last Name', 'Lovelace');
  type('Work Email', 'ada@example.com');
  type('Password', PASSWORD);
  if (fields.country) {
    fireEvent.keyDown(screen.getByRole('combobox'), { key: 'Enter' });
    fireEvent.click(screen.getByRole('option', { name: fields.country }));
  }
  if (fields.accept) fireEvent.click(screen.getByRole('checkbox'));
}

async function press(name: string) {
  await act(async () => fireEvent.click(screen.getByRole('button', { name })));
}

beforeEach(() => {
  vi.clearAllMocks();
  dropSignUp();
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => vi.unstubAllGlobals());

describe('sign-up', () => {
  it.each([
    [
      'without the acceptance box',
      { country: 'Kenya', accept: false },
      'Please accept the Privacy Policy and Terms of Service',
    ],
    ['without a country', { accept: true }, 'Please fill in all fields'],
  ])('refuses to send a code %s', async (_case, fields, message) => {
    const fetchMock = stubBackend({});
    renderRoutes(pages, { at: '/signup' });
    fillSignUp(fields);
    await press('Create Account');
    expect(toast.error).toHaveBeenCalledWith(message);
    expect(fetchMock).not.toHaveBeenCalled();
    expect(where().path).toBe('/signup');
  });

  it('hands the sign-up to the verification page in memory only', async () => {
    const fetchMock = stubBackend({
      '/functions/v1/send-auth-otp': () => [200, { success: true }],
    });
    const { unmount } = renderRoutes(pages, { at: '/signup' });
    fillSignUp({ country: 'Kenya', accept: true });
    await press('Create Account');

    await waitFor(() => expect(where().path).toBe('/onboarding/verify-otp'));
    expect(bodiesSentTo(fetchMock, 'send-auth-otp')).toEqual([{ email: 'ada@example.com' }]);
    expect(toast.success).toHaveBeenCalledWith('Verification code sent to your email!');
    expect(screen.getByText('ada@example.com')).toBeInTheDocument();

    // Neither the history entry nor any storage ever saw the password.
    expect(where().state).toBeNull();
    expect(sessionStorage.length).toBe(0);
    const stored = Object.keys(localStorage).map((key) => key + localStorage.getItem(key));
    expect(stored.join('')).not.toContain(PASSWORD);

    // Leaving the verification page drops it.
    unmount();
    expect(peekSignUp()).toBeNull();
  });

  it('clears the acceptance box when switching to sign-in and back', async () => {
    renderRoutes(pages, { at: '/signup' });
    fireEvent.click(screen.getByRole('checkbox'));
    expect(screen.getByRole('checkbox')).toBeChecked();
    await press('Sign in instead');
    expect(where().path).toBe('/login');
    await press('Create one for free');
    expect(screen.getByRole('checkbox')).not.toBeChecked();
  });
});

describe('verification page', () => {
  const handover = {
    email: 'ada@example.com',
    password: PASSWORD,
    firstName: 'Ada',
    lastName: 'Lovelace',
    country: 'Kenya',
  };

  it('returns to sign-up when opened without a hand-over (e.g. after a reload)', () => {
    renderRoutes(pages, { at: '/onboarding/verify-otp' });
    expect(where().path).toBe('/signup');
  });

  it('creates the account after the code is accepted and opens onboarding', async () => {
    const fetchMock = stubBackend({
      '/functions/v1/verify-auth-otp': () => [200, { success: true }],
    });
    const signUp = vi.fn(async () => true);
    holdSignUp(handover);
    renderRoutes(pages, { at: '/onboarding/verify-otp', auth: signedIn({ signUp }, null) });
    const verify = screen.getByRole('button', { name: 'Verify Code' });

    const first = screen.getByLabelText('Digit 1');
    fireEvent.paste(first, { clipboardData: { getData: () => '12345' } });
    expect(verify).toBeDisabled();
    fireEvent.paste(screen.getByLabelText('Digit 6'), { clipboardData: { getData: () => '6' } });
    expect(verify).toBeEnabled();
    await act(async () => fireEvent.click(verify));

    await waitFor(() => expect(where().path).toBe('/onboarding/terms'));
    expect(bodiesSentTo(fetchMock, 'verify-auth-otp')).toEqual([
      { email: 'ada@example.com', otpCode: '123456' },
    ]);
    expect(signUp).toHaveBeenCalledWith('ada@example.com', PASSWORD, 'Ada', 'Lovelace', 'Kenya');
    expect(where().state).toEqual({ displayName: 'Ada Lovelace' });
  });

  it.each([
    [
      'a refused code',
      [200, { success: false, error: 'Invalid or expired verification code' }],
      'Invalid or expired verification code',
    ],
    ['a refusal without a reason', [200, { success: false }], 'Invalid OTP code'],
    [
      'a service failure',
      [500, { error: 'Mailer down', error_ref: 'ERR-ab12cd34' }],
      'Mailer down',
    ],
  ] as const)('stays on the page after %s', async (_case, answer, message) => {
    stubBackend({ '/functions/v1/verify-auth-otp': () => [answer[0], answer[1]] });
    const signUp = vi.fn();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    holdSignUp(handover);
    renderRoutes(pages, { at: '/onboarding/verify-otp', auth: signedIn({ signUp }, null) });
    fireEvent.paste(screen.getByLabelText('Digit 1'), {
      clipboardData: { getData: () => '123456' },
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Verify Code' })));

    await waitFor(() => expect(toast.error).toHaveBeenCalledWith(message));
    expect(signUp).not.toHaveBeenCalled();
    expect(where().path).toBe('/onboarding/verify-otp');
    // Only a failure with a backend reference offers a report.
    expect(screen.queryByRole('button', { name: 'Report issue' }) !== null).toBe(answer[0] === 500);
  });
});
