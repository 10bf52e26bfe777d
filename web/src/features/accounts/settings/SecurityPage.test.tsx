import { act, fireEvent, screen } from '@testing-library/react';
import { toast } from '@/components/ui/use-toast';
import * as password from '../data/password';
import { renderRoutes } from '../testing';
import { SettingsSecurityPage } from './SecurityPage';

vi.mock('@/components/ui/use-toast', () => ({
  toast: Object.assign(vi.fn(), { success: vi.fn(), error: vi.fn(), warning: vi.fn() }),
}));
vi.mock('../data/password', () => ({ changePassword: vi.fn(), updatePassword: vi.fn() }));

// Whole pages render in jsdom; on a machine shared with builds that can take seconds.
vi.setConfig({ testTimeout: 20_000 });

const mocked = vi.mocked(password);

function fill(values: { current: string; next: string; confirm: string }) {
  renderRoutes({ '/settings/security': <SettingsSecurityPage /> }, { at: '/settings/security' });
  fireEvent.change(screen.getByLabelText('Current Password'), {
    target: { value: values.current },
  });
  fireEvent.change(screen.getByLabelText('New Password'), { target: { value: values.next } });
  fireEvent.change(screen.getByLabelText('Confirm Password'), {
    target: { value: values.confirm },
  });
}

async function submit() {
  await act(async () => {
    fireEvent.click(screen.getByRole('button', { name: 'Update Password' }));
  });
}

beforeEach(() => vi.clearAllMocks());

describe('security page', () => {
  it('sends the current password with the new one and empties the fields', async () => {
    mocked.changePassword.mockResolvedValue();
    fill({ current: 'old-secret', next: 'new-secret', confirm: 'new-secret' });
    await submit();
    expect(mocked.changePassword).toHaveBeenCalledWith('old-secret', 'new-secret');
    expect(mocked.updatePassword).not.toHaveBeenCalled();
    expect(toast.success).toHaveBeenCalledWith('Password updated');
    for (const label of ['Current Password', 'New Password', 'Confirm Password']) {
      expect(screen.getByLabelText(label)).toHaveValue('');
    }
  });

  it('refuses a confirmation that differs without asking the server', async () => {
    fill({ current: 'old-secret', next: 'new-secret', confirm: 'new-secrex' });
    await submit();
    expect(toast.error).toHaveBeenCalledWith('Passwords do not match');
    expect(mocked.changePassword).not.toHaveBeenCalled();
  });

  it('shows the server’s reason and keeps what was typed', async () => {
    mocked.changePassword.mockRejectedValue(new Error('Current password is incorrect'));
    fill({ current: 'wrong', next: 'new-secret', confirm: 'new-secret' });
    await submit();
    expect(toast.error).toHaveBeenCalledWith('Current password is incorrect');
    expect(screen.getByLabelText('New Password')).toHaveValue('new-secret');
    expect(screen.getByRole('button', { name: 'Update Password' })).toBeEnabled();
  });
});
