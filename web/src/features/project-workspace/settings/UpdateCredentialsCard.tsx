import { useState, type FormEvent } from 'react';
import { KeyRound } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Label } from '@/components/ui/label';
import { Textarea } from '@/components/ui/textarea';
import { toast } from '@/components/ui/use-toast';
import { TextField } from '@/features/projects/wizard/WizardField';
import type { Project } from '@/features/projects/hooks';
import type { ProjectConnection } from '../data';
import { credentialsUpdate, initialCredentialsForm, type CredentialsForm } from './credentialsForm';
import { useUpdateCredentials } from './data/hooks';

type Field = keyof CredentialsForm;

interface FieldSpec {
  field: Field;
  label: string;
  secret?: boolean;
  placeholder?: string;
  type?: 'number';
}

const KEEP = 'Leave empty to keep the stored value';

// The fields each kind can change; secrets start empty and an empty one keeps what is stored.
const FIELDS: Record<string, FieldSpec[]> = {
  supabase: [
    {
      field: 'supabaseUrl',
      label: 'Supabase Project URL',
      placeholder: 'https://<ref>.supabase.co',
    },
    { field: 'anonKey', label: 'Anon (Public) Key', secret: true, placeholder: KEEP },
    { field: 'serviceRoleKey', label: 'Service Role Key', secret: true, placeholder: KEEP },
    { field: 'managementKey', label: 'Management API Token', secret: true, placeholder: KEEP },
    {
      field: 'connectionString',
      label: 'Database Connection String (optional)',
      secret: true,
      placeholder: KEEP,
    },
  ],
  neon: [
    { field: 'connectionString', label: 'Connection String', secret: true, placeholder: KEEP },
    { field: 'neonApiKey', label: 'Neon API Key', secret: true, placeholder: KEEP },
    { field: 'neonProjectId', label: 'Neon Project ID', placeholder: 'ep-xxxxxx' },
  ],
  custom_postgres: [
    { field: 'connectionString', label: 'Connection String', secret: true, placeholder: KEEP },
  ],
  mongodb: [
    { field: 'mongoUri', label: 'Connection URI', secret: true, placeholder: KEEP },
    { field: 'mongoDatabase', label: 'Database Name' },
    { field: 'mongoApiKey', label: 'API Key', secret: true, placeholder: KEEP },
  ],
  mysql: [
    { field: 'mysqlHost', label: 'Host' },
    { field: 'mysqlPortText', label: 'Port', type: 'number' },
    { field: 'mysqlUser', label: 'Username' },
    { field: 'mysqlPassword', label: 'Password', secret: true, placeholder: KEEP },
    { field: 'mysqlDatabase', label: 'Database' },
  ],
};

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** "Update credentials": re-enter the project's connection details; the backend tests them first. */
export function UpdateCredentialsCard({
  project,
  connection,
}: {
  project: Project;
  connection: ProjectConnection | null | undefined;
}) {
  const kind = project.db_provider || 'supabase';
  const [open, setOpen] = useState(false);
  const [form, setForm] = useState<CredentialsForm>(() => initialCredentialsForm(connection));
  const update = useUpdateCredentials(project.id);

  const start = () => {
    setForm(initialCredentialsForm(connection));
    setOpen(true);
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const change = credentialsUpdate(kind, form, connection);
    if (change.error !== undefined) {
      toast({ variant: 'destructive', title: 'Error', description: change.error });
      return;
    }
    update.mutate(change.credentials, {
      onSuccess: (answer) => {
        setOpen(false);
        setForm(initialCredentialsForm(connection));
        toast({
          title: 'Credentials updated',
          description: answer.tested
            ? 'The connection was tested and works.'
            : 'The new details are used from the next request.',
        });
      },
      onError: (error) =>
        toast({ variant: 'destructive', title: 'Error', description: errorText(error) }),
    });
  };

  const set = (field: Field) => (value: string) => setForm((f) => ({ ...f, [field]: value }));

  return (
    <Card id="credentials">
      <CardHeader className="flex flex-row items-start justify-between gap-4">
        <div className="space-y-1.5">
          <CardTitle>Update credentials</CardTitle>
          <CardDescription>
            Enter new connection details when a password or key has changed. They are tested before
            they are saved, and never shown again.
          </CardDescription>
        </div>
        {!open && (
          <Button variant="outline" size="sm" onClick={start}>
            <KeyRound /> Update credentials
          </Button>
        )}
      </CardHeader>
      {open && (
        <CardContent>
          <form onSubmit={submit} className="grid gap-4" aria-label="Update credentials">
            {kind === 'firebase' ? (
              <div className="space-y-2">
                <Label htmlFor="cred-accountText">Service Account JSON</Label>
                <Textarea
                  id="cred-accountText"
                  rows={6}
                  value={form.accountText}
                  placeholder={'{\n  "type": "service_account",\n  "project_id": "your-project"\n}'}
                  onChange={(e) => set('accountText')(e.target.value)}
                />
              </div>
            ) : (
              (FIELDS[kind] ?? []).map((spec) => (
                <TextField
                  key={spec.field}
                  id={`cred-${spec.field}`}
                  label={spec.label}
                  secret={spec.secret}
                  type={spec.type}
                  placeholder={spec.placeholder}
                  value={form[spec.field]}
                  onChange={set(spec.field)}
                />
              ))
            )}
            <div className="flex gap-2">
              <Button type="submit" disabled={update.isPending}>
                {update.isPending ? 'Testing and saving...' : 'Save credentials'}
              </Button>
              <Button type="button" variant="outline" onClick={() => setOpen(false)}>
                Cancel
              </Button>
            </div>
          </form>
        </CardContent>
      )}
    </Card>
  );
}
