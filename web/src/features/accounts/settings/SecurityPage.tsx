import { useState, type FormEvent } from 'react';
import { toast } from 'sonner';
import { usePageMeta } from '@/app/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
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
        <div className="space-y-1.5">
          <Label htmlFor="security-new-password">New Password</Label>
          <Input
            id="security-new-password"
            type="password"
            autoComplete="new-password"
            placeholder="Enter new password"
            minLength={6}
            required
            value={password}
            onChange={(e) => setPassword(e.target.value)}
          />
        </div>
        <Button type="submit" disabled={busy}>
          {busy ? 'Updating...' : 'Update Password'}
        </Button>
      </form>
    </SettingsSection>
  );
}
