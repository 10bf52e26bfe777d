import { toast } from '@/components/ui/use-toast';
import { useMysqlListDatabases, useMysqlTestConnection } from '@/backend/proxies';
import { DatabaseActions, DatabaseSelect, TextField } from './WizardField';
import { fail } from './feedback';
import { mysqlDetails } from './form';
import type { SectionProps } from './sectionProps';
import { countText } from '@/lib/plural';

export function MysqlFields({ form, update, checks }: SectionProps) {
  const { mysqlHost, mysqlUser, mysqlDatabase, mysqlDatabases } = form;
  const testConnection = useMysqlTestConnection();
  const listDatabases = useMysqlListDatabases();

  const testMysql = () =>
    checks.test(
      () => (mysqlHost.trim() && mysqlUser.trim() ? null : 'Host and user are required'),
      () => testConnection.mutateAsync(mysqlDetails(form, mysqlDatabase)),
      'MySQL connection successful!',
      'MySQL connection failed',
    );

  const fetchDatabases = () => {
    if (!mysqlHost.trim() || !mysqlUser.trim()) return fail('Host and User are required');
    return checks.fetchDatabases(async () => {
      const answer = await listDatabases.mutateAsync(mysqlDetails(form, ''));
      if (answer.error) throw new Error(answer.error);
      const list = answer.databases ?? [];
      if (list.length > 0) {
        update({ mysqlDatabases: list });
        toast({ title: `Found ${countText(list.length, 'database')}` });
      } else {
        toast({ title: 'No databases found' });
      }
    });
  };

  return (
    <div className="space-y-3 rounded-lg border p-4">
      <p className="font-medium">MySQL Connection</p>
      <div className="grid grid-cols-3 gap-3">
        <div className="col-span-2">
          <TextField
            label="Host"
            id="mysql-host"
            required
            value={mysqlHost}
            onChange={(host) => update({ mysqlHost: host })}
          />
        </div>
        <TextField
          label="Port"
          id="mysql-port"
          type="number"
          value={form.mysqlPortText}
          onChange={(port) => update({ mysqlPortText: port })}
        />
      </div>
      <TextField
        label="Username"
        id="mysql-user"
        required
        value={mysqlUser}
        onChange={(user) => update({ mysqlUser: user })}
      />
      <TextField
        label="Password"
        id="mysql-password"
        secret
        value={form.mysqlPassword}
        onChange={(password) => update({ mysqlPassword: password })}
      />
      {!mysqlDatabase && mysqlDatabases.length > 0 ? (
        <DatabaseSelect
          id="mysql-database"
          databases={mysqlDatabases}
          onChange={(database) => update({ mysqlDatabase: database })}
        />
      ) : (
        <TextField
          label="Database"
          id="mysql-database"
          required
          value={mysqlDatabase}
          onChange={(database) => update({ mysqlDatabase: database })}
        />
      )}
      <DatabaseActions
        checks={checks}
        canTest={Boolean(mysqlHost)}
        canFetch={Boolean(mysqlHost && mysqlUser)}
        chosen={Boolean(mysqlDatabase)}
        onTest={() => void testMysql()}
        onFetch={() => void fetchDatabases()}
      />
    </div>
  );
}
