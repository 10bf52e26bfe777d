import { useState, type FormEvent } from 'react';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { changePassword } from '../data/password';
import { SettingsSection } from './SettingsSection';

/** Changes the account password; the current one proves it is the owner at the keyboard. */
export function SettingsSecurityPage() {
  const [current, setCurrent] = useState('');
  const [password, setPassword] = useState('');
  const [confirmation, setConfirmation] = useState('');
  const [busy, setBusy] = useState(false);

  usePageMeta(
    'Settings Security',
    'Manage security settings and update account password.',
    'settings, security, password',
  );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (password !== confirmation) {
      toast.error('Passwords do not match');
      return;
    }
    setBusy(true);
    try {
      await changePassword(current, password);
      toast.success('Password updated');
      setCurrent('');
      setPassword('');
      setConfirmation('');
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };

  return (
    <SettingsSection title="Account Security" description="Update account credentials.">
      <form onSubmit={submit} className="max-w-md space-y-4">
        <LabeledInput
          id="security-current-password"
          label="Current Password"
          type="password"
          autoComplete="current-password"
          placeholder="Enter current password"
          required
          value={current}
          onChange={(e) => setCurrent(e.target.value)}
        />
        <LabeledInput
          id="security-new-password"
          label="New Password"
          type="password"
          autoComplete="new-password"
          placeholder="Enter new password"
          minLength={6}
          required
          value={password}
          onChange={(e) => setPassword(e.target.value)}
        />
        <LabeledInput
          id="security-confirm-password"
          label="Confirm Password"
          type="password"
          autoComplete="new-password"
          placeholder="Repeat new password"
          minLength={6}
          required
          value={confirmation}
          onChange={(e) => setConfirmation(e.target.value)}
        />
        <Button type="submit" disabled={busy}>
          {busy ? 'Updating...' : 'Update Password'}
        </Button>
      </form>
    </SettingsSection>
  );
}
