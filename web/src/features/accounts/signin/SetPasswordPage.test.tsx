import { act, fireEvent, screen } from '@testing-library/react';
import type { User } from '@supabase/auth-js';
import { toast } from '@/components/ui/use-toast';
import * as password from '../data/password';
import { ADA, renderRoutes, signedIn, where } from '../testing';
import { SetPasswordPage } from './SetPasswordPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));
vi.mock('../data/password', () => ({ updatePassword: vi.fn() }));

vi.setConfig({ testTimeout: 20_000 });

const mocked = vi.mocked(password);
const ADA_LOVELACE = { ...ADA, user_metadata: { full_name: 'Ada Lovelace' } } as User;

function open() {
  renderRoutes(
    { '/set-password': <SetPasswordPage /> },
    { at: '/set-password', auth: signedIn({}, ADA_LOVELACE) },
  );
}

async function submit(first: string, second: string) {
  fireEvent.change(screen.getByLabelText('Password'), { target: { value: first } });
  fireEvent.change(screen.getByLabelText('Confirm Password'), { target: { value: second } });
  await act(async () =>
    fireEvent.click(screen.getByRole('button', { name: 'Set Password & Continue' })),
  );
}

beforeEach(() => vi.clearAllMocks());

describe('set-password page', () => {
  it.each([
    ['', '', 'Please enter a password'],
    // Length is checked before the match here, unlike on the reset page.
    ['abc', 'xyz', 'Password must be at least 6 characters'],
    ['abcdef', 'abcdeg', 'Passwords do not match'],
  ])('refuses %j / %j without calling the backend', async (first, second, message) => {
    open();
    await submit(first, second);
    expect(toast.error).toHaveBeenCalledWith(message);
    expect(mocked.updatePassword).not.toHaveBeenCalled();
    expect(where().path).toBe('/set-password');
  });

  it('sets the password and hands the full name on to onboarding', async () => {
    mocked.updatePassword.mockResolvedValue();
    open();
    await submit('abcdef', 'abcdef');
    expect(mocked.updatePassword).toHaveBeenCalledWith('abcdef');
    expect(toast.success).toHaveBeenCalledWith("Password set! Let's complete your setup.");
    expect(where()).toEqual({
      path: '/onboarding/terms',
      state: { displayName: 'Ada Lovelace' },
    });
  });

  it.each([
    [new Error('Password is too weak'), 'Password is too weak'],
    [new Error(''), 'Failed to set password'],
    ['boom', 'Failed to set password'],
  ])('stays on the page when the backend refuses (%s)', async (failure, message) => {
    mocked.updatePassword.mockRejectedValue(failure);
    open();
    await submit('abcdef', 'abcdef');
    expect(toast.error).toHaveBeenCalledWith(message);
    expect(where().path).toBe('/set-password');
    expect(screen.getByRole('button', { name: 'Set Password & Continue' })).toBeEnabled();
  });
});
