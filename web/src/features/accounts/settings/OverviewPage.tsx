import { useAuth, useWorkspaceProfile } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { SettingsSection } from './SettingsSection';

/** The account summary. */
export function SettingsOverviewPage() {
  const { user } = useAuth();
  const { data: profile } = useWorkspaceProfile();

  usePageMeta(
    'Settings Overview',
    'Settings dashboard overview for workspace profile and compliance resources.',
    'settings dashboard, overview, workspace',
  );

  const lines = [
    { label: 'Email:', value: user?.email || '-' },
    { label: 'Display Name:', value: profile?.display_name || '-' },
    { label: 'Workspace:', value: profile?.workspace_name || '-' },
    { label: 'Base Currency:', value: profile?.base_currency || 'USD' },
  ];

  return (
    <SettingsSection title="Account Snapshot" description="Current workspace and account summary.">
      <dl className="divide-y rounded-lg border">
        {lines.map((line) => (
          <div
            key={line.label}
            className="flex items-center justify-between gap-4 px-4 py-3 text-sm"
          >
            <dt className="text-muted-foreground">{line.label}</dt>
            <dd className="min-w-0 truncate font-medium">{line.value}</dd>
          </div>
        ))}
      </dl>
    </SettingsSection>
  );
}
