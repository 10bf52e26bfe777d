import { Button } from '@/components/ui/button';
import { useNeonValidateConnection } from '@/backend/proxies';
import { isPostgresConnectionString } from '../rules';
import { TextField } from './WizardField';
import { TestVerdict, verdictBorder } from './useConnectionChecks';
import type { SectionProps } from './sectionProps';

/** Neon and custom Postgres: a connection string, plus Neon's optional console keys. */
export function PostgresFields({
  provider,
  form,
  update,
  checks,
}: SectionProps & { provider: 'neon' | 'custom_postgres' }) {
  const validate = useNeonValidateConnection();
  const testPostgres = () =>
    checks.test(
      () =>
        isPostgresConnectionString(form.connectionString)
          ? null
          : 'Connection string must start with postgres:// or postgresql://',
      () => validate.mutateAsync({ connectionString: form.connectionString }),
      'Connection successful!',
      'Connection failed',
    );

  return (
    <>
      {provider === 'neon' && (
        <div className="space-y-3 rounded-lg border p-4">
          <p className="font-medium">Neon Console Integration (optional)</p>
          <p className="text-sm text-muted-foreground">
            These let Varnel show branch info. They are not required for table access.
          </p>
          <TextField
            label="Neon API Key"
            id="neon-api-key"
            secret
            value={form.neonApiKey}
            onChange={(neonApiKey) => update({ neonApiKey })}
            placeholder="napi_..."
          />
          <TextField
            label="Neon Project ID"
            id="neon-project-id"
            value={form.neonProjectId}
            onChange={(neonProjectId) => update({ neonProjectId })}
            placeholder="ep-xxxxxx"
          />
        </div>
      )}
      <TextField
        label={
          <>
            Connection String <span className="text-destructive">*required</span>
          </>
        }
        id="connection-string"
        secret
        required
        value={form.connectionString}
        onChange={(connectionString) => {
          update({ connectionString });
          checks.reset();
        }}
        placeholder="postgresql://user:password@host/database?sslmode=require"
        className={verdictBorder(checks.outcome)}
        hint="Format: postgres://user:password@host/database"
      >
        <div className="flex items-center gap-3">
          <Button
            type="button"
            variant="outline"
            disabled={!form.connectionString || checks.testing}
            onClick={() => void testPostgres()}
          >
            {checks.testing ? 'Testing…' : 'Test Connection'}
          </Button>
          <TestVerdict
            outcome={checks.outcome}
            ok="Connection verified"
            failed="Connection failed"
          />
        </div>
      </TextField>
    </>
  );
}
