import { act, fireEvent, screen } from '@testing-library/react';
import { useNavigate, type NavigateFunction } from 'react-router-dom';
import { toast } from '@/components/ui/use-toast';
import * as password from '../data/password';
import { renderRoutes, where } from '../testing';
import { CreateNewPasswordPage, RESET_LINK_WAIT_MS } from './CreateNewPasswordPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));
vi.mock('../data/password', () => ({
  adoptSession: vi.fn(),
  currentSession: vi.fn(),
  updatePassword: vi.fn(),
  verifyRecoveryCode: vi.fn(),
  watchSession: vi.fn(() => () => {}),
}));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const mocked = vi.mocked(password);
const pages = { '/create-new-password': <CreateNewPasswordPage /> };

beforeEach(() => {
  vi.clearAllMocks();
  mocked.watchSession.mockImplementation(() => () => {});
  mocked.currentSession.mockResolvedValue(null);
});

describe('new-password page', () => {
  it('adopts the session from the link fragment and removes the tokens from the address', async () => {
    mocked.adoptSession.mockResolvedValue({} as never);
    await act(async () => {
      renderRoutes(pages, {
        at: '/create-new-password#access_token=at1&refresh_token=rt1&expires_in=3600&type=recovery',
      });
    });
    expect(mocked.adoptSession).toHaveBeenCalledTimes(1);
    expect(mocked.adoptSession).toHaveBeenCalledWith('at1', 'rt1');
    expect(where().path).toBe('/create-new-password');
    expect(await screen.findByLabelText('New Password')).toBeInTheDocument();
  });

  it('takes the session of a link that arrives while the page is already open', async () => {
    // The desktop app loads a second link into the open window: same page, new fragment.
    let go: NavigateFunction = () => {};
    function Page() {
      go = useNavigate();
      return <CreateNewPasswordPage />;
    }
    mocked.adoptSession.mockResolvedValue({} as never);
    renderRoutes(
      { '/create-new-password': <Page /> },
      { at: { pathname: '/create-new-password', state: { recoveryEmail: 'ada@example.com' } } },
    );
    expect(screen.getByText('Enter your reset code')).toBeInTheDocument();

    await act(async () => go('/create-new-password#access_token=at2&refresh_token=rt2'));
    expect(mocked.adoptSession).toHaveBeenCalledWith('at2', 'rt2');
    expect(await screen.findByLabelText('New Password')).toBeInTheDocument();
    expect(where().path).toBe('/create-new-password');
  });

  it('does not let an existing session stand in for the link’s own', async () => {
    mocked.currentSession.mockResolvedValue({} as never);
    mocked.adoptSession.mockRejectedValue(new Error('Invalid Refresh Token'));
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await act(async () => {
      renderRoutes(pages, { at: '/create-new-password#access_token=a&refresh_token=b' });
    });
    expect(toast.error).toHaveBeenCalledWith(
      'Invalid or expired reset link. Please request a new one.',
    );
    expect(where().path).toBe('/reset-password');
  });

  it('gives up after 5 seconds without a session', async () => {
    vi.useFakeTimers();
    try {
      renderRoutes(pages, { at: '/create-new-password' });
      expect(screen.getByText('Verifying your reset link...')).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(RESET_LINK_WAIT_MS - 1));
      expect(where().path).toBe('/create-new-password');
      await act(async () => vi.advanceTimersByTime(1));
      expect(toast.error).toHaveBeenCalledWith(
        'Invalid or expired reset link. Please request a new one.',
      );
      expect(where().path).toBe('/reset-password');
    } finally {
      vi.useRealTimers();
    }
  });

  it('accepts the six-digit code from the e-mail instead of the link', async () => {
    mocked.verifyRecoveryCode.mockResolvedValue({} as never);
    mocked.updatePassword.mockResolvedValue();
    renderRoutes(pages, {
      at: { pathname: '/create-new-password', state: { recoveryEmail: 'ada@example.com' } },
    });
    fireEvent.paste(screen.getByLabelText('Digit 1'), {
      clipboardData: { getData: () => '654321' },
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Verify Code' })));
    expect(mocked.verifyRecoveryCode).toHaveBeenCalledWith('ada@example.com', '654321');

    fireEvent.change(screen.getByLabelText('New Password'), { target: { value: 'abcdef' } });
    fireEvent.change(screen.getByLabelText('Confirm Password'), { target: { value: 'abcdef' } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Reset Password' })));
    expect(mocked.updatePassword).toHaveBeenCalledWith('abcdef');
    expect(toast.success).toHaveBeenCalledWith('Password updated successfully!');
    expect(where().path).toBe('/login');
  });
});
