import { TextField } from './WizardField';
import type { ConnectionForm, UpdateForm } from './form';

const ACCESS_TOKEN_URL =
  import.meta.env.VITE_SUPABASE_TOKENS_URL ?? 'https://supabase.com/dashboard/account/tokens';

const KEY_PLACEHOLDER = 'eyJhbGciOiJIUzI1NiIs...';

export function SupabaseFields({ form, update }: { form: ConnectionForm; update: UpdateForm }) {
  return (
    <>
      <TextField
        label="Supabase Project URL"
        id="supabase-url"
        required
        value={form.supabaseUrl}
        onChange={(supabaseUrl) => update({ supabaseUrl })}
        placeholder="https://abcdefghijklmnop.supabase.co"
      />
      <TextField
        label="Anon (Public) Key"
        id="anon-key"
        required
        value={form.anonKey}
        onChange={(anonKey) => update({ anonKey })}
        placeholder={KEY_PLACEHOLDER}
      />
      <TextField
        label="Service Role Key"
        id="service-role-key"
        secret
        required
        value={form.serviceRoleKey}
        onChange={(serviceRoleKey) => update({ serviceRoleKey })}
        placeholder={KEY_PLACEHOLDER}
        hint="Stored securely and never exposed to the browser after submission."
      />
      <TextField
        label={
          <>
            Management API Token <span className="text-muted-foreground">(optional)</span>
          </>
        }
        id="management-key"
        secret
        value={form.managementKey}
        onChange={(managementKey) => update({ managementKey })}
        placeholder="sbp_..."
        hint={
          <>
            Required for Edge Functions and logs.{' '}
            <a href={ACCESS_TOKEN_URL} target="_blank" rel="noreferrer" className="underline">
              Generate token
            </a>
          </>
        }
      />
    </>
  );
}
