import { useState, type FormEvent } from 'react';
import { Copy } from 'lucide-react';
import { toast } from '@/components/ui/use-toast';
import { useAuth, useUpdateProfile, useWorkspaceProfile } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { LabeledInput } from '@/components/LabeledInput';
import { Button } from '@/components/ui/button';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import {
  Select,
  SelectContent,
  SelectItem,
  SelectTrigger,
  SelectValue,
} from '@/components/ui/select';
import {
  currencyLabel,
  DEFAULT_CURRENCY,
  PROFILE_CURRENCIES,
  profileChanges,
  profileForm,
  type ProfileForm,
} from './currencies';
import { SettingsSection } from './SettingsSection';

/** Display name, workspace name and base currency. */
export function SettingsProfilePage() {
  const { user } = useAuth();
  const { data: profile } = useWorkspaceProfile();
  const update = useUpdateProfile();
  const [editing, setEditing] = useState(false);
  const [form, setForm] = useState<ProfileForm>({
    displayName: '',
    workspaceName: '',
    baseCurrency: DEFAULT_CURRENCY,
  });

  usePageMeta(
    'Settings Profile',
    'Manage your workspace profile and preferences.',
    'settings, profile, workspace',
  );

  // Refilled whenever the profile (re)loads.
  const [filledFrom, setFilledFrom] = useState<typeof profile>(undefined);
  if (profile && profile !== filledFrom) {
    setFilledFrom(profile);
    setForm(profileForm(profile));
  }

  const set = (field: keyof ProfileForm) => (value: string) =>
    setForm((f) => ({ ...f, [field]: value }));

  const save = async (event: FormEvent) => {
    event.preventDefault();
    try {
      await update.mutateAsync(profileChanges(form));
      toast.success('Profile updated');
      setEditing(false);
    } catch (error) {
      toast.error(error instanceof Error ? error.message : String(error));
    }
  };

  const copyEmail = async () => {
    if (!user?.email) return;
    try {
      await navigator.clipboard.writeText(user.email);
      toast.success('Email copied');
    } catch (error) {
      toast.error(error instanceof Error ? error.message : 'Could not copy the email');
    }
  };

  return (
    <SettingsSection
      title="Profile & Workspace"
      description="Configure your workspace identity and preferences."
      action={
        !editing && (
          <Button variant="outline" size="sm" onClick={() => setEditing(true)}>
            Edit
          </Button>
        )
      }
    >
      <form onSubmit={save} className="grid gap-5 md:grid-cols-2">
        <LabeledInput
          id="display-name"
          label="Display Name"
          disabled={!editing}
          value={form.displayName}
          onChange={(e) => set('displayName')(e.target.value)}
        />
        <LabeledInput
          id="workspace-name"
          label="Workspace Name"
          disabled={!editing}
          value={form.workspaceName}
          onChange={(e) => set('workspaceName')(e.target.value)}
        />
        <div className="space-y-1.5">
          <Label htmlFor="base-currency">Base Currency</Label>
          <Select value={form.baseCurrency} onValueChange={set('baseCurrency')} disabled={!editing}>
            <SelectTrigger id="base-currency">
              <SelectValue />
            </SelectTrigger>
            <SelectContent>
              {PROFILE_CURRENCIES.map((option) => (
                <SelectItem key={option.code} value={option.code}>
                  {currencyLabel(option)}
                </SelectItem>
              ))}
            </SelectContent>
          </Select>
        </div>
        <div className="space-y-1.5">
          <Label htmlFor="account-email">Account Email</Label>
          <div className="flex gap-2">
            <Input id="account-email" readOnly value={user?.email ?? ''} className="bg-muted/40" />
            <Button
              variant="outline"
              size="icon"
              aria-label="Copy email"
              title="Copy email"
              onClick={copyEmail}
            >
              <Copy />
            </Button>
          </div>
        </div>
        {editing && (
          <div className="flex gap-2 md:col-span-2">
            <Button type="submit" disabled={update.isPending}>
              {update.isPending ? 'Saving...' : 'Save Changes'}
            </Button>
            <Button variant="outline" onClick={() => setEditing(false)}>
              Cancel
            </Button>
          </div>
        )}
      </form>
    </SettingsSection>
  );
}
