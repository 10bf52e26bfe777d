import { useState, type FormEvent } from 'react';
import { toast } from '@/components/ui/use-toast';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { updatePassword } from '../data/password';
import { SettingsSection } from './SettingsSection';

/** Changes the account password. */
export function SettingsSecurityPage() {
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);

  usePageMeta(
    'Settings Security',
    'Manage security settings and update account password.',
    'settings, security, password',
  );

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy(true);
    try {
      await updatePassword(password);
      toast.success('Password updated');
      setPassword('');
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
        <Button type="submit" disabled={busy}>
          {busy ? 'Updating...' : 'Update Password'}
        </Button>
      </form>
    </SettingsSection>
  );
}
