import { toast } from '@/components/ui/use-toast';
import { useMongoListDatabases, useMongoTestConnection } from '@/backend/proxies';
import { mongoDatabaseFromUri } from '../rules';
import { DatabaseActions, DatabaseSelect, TextField } from './WizardField';
import { fail } from './feedback';
import type { SectionProps } from './sectionProps';
import { countText } from '@/lib/plural';

const EXAMPLE_URI = 'mongodb+srv://user:password@cluster0.xxxxx.mongodb.net/myDatabase';

export function MongoFields({ form, update, checks }: SectionProps) {
  const { mongoUri, mongoDatabase, mongoDatabases } = form;
  const testConnection = useMongoTestConnection();
  const listDatabases = useMongoListDatabases();

  // A database named in the URI fills the field; once the URI no longer names one, a database
  // that came from it is cleared again, while one picked from the list stays.
  const onUri = (uri: string) => {
    const detected = mongoDatabaseFromUri(uri);
    if (detected) update({ mongoUri: uri, mongoDatabase: detected, mongoDetected: true });
    else if (form.mongoDetected) update({ mongoUri: uri, mongoDatabase: '', mongoDetected: false });
    else update({ mongoUri: uri });
    checks.reset();
  };

  const fetchDatabases = () => {
    if (!mongoUri.trim()) return fail('MongoDB URI is required');
    return checks.fetchDatabases(async () => {
      const answer = await listDatabases.mutateAsync({ uri: mongoUri });
      if (answer.error) {
        fail(answer.error);
        update({ mongoDatabases: [] });
      } else {
        const list = answer.databases ?? [];
        update({ mongoDatabases: list });
        toast({ title: `Found ${countText(list.length, 'database')}` });
      }
    });
  };

  const testMongo = async () => {
    const fromUri = mongoDatabaseFromUri(mongoUri);
    const valid = await checks.test(
      () => (mongoUri.trim() ? null : 'MongoDB URI is required'),
      () =>
        testConnection.mutateAsync({
          uri: mongoUri,
          database: mongoDatabase || fromUri || 'admin',
        }),
      'MongoDB connection successful!',
      'MongoDB connection failed',
    );
    if (valid && !mongoDatabase && !fromUri) await fetchDatabases();
  };

  return (
    <div className="space-y-3 rounded-lg border p-4">
      <p className="font-medium">MongoDB Connection</p>
      <TextField
        label="Connection String"
        id="mongodb-uri"
        secret
        required
        value={mongoUri}
        onChange={onUri}
        placeholder={EXAMPLE_URI}
        hint={`Include the database name in your URI path, e.g. ${EXAMPLE_URI}`}
      />
      {mongoDatabase ? (
        <div className="rounded bg-green-500/10 px-3 py-2 text-sm text-green-700">
          Database: <span className="font-medium">{mongoDatabase}</span>
        </div>
      ) : mongoDatabases.length > 0 ? (
        <DatabaseSelect
          id="mongodb-database"
          databases={mongoDatabases}
          onChange={(database) => update({ mongoDatabase: database, mongoDetected: false })}
        />
      ) : null}
      <DatabaseActions
        checks={checks}
        canTest={Boolean(mongoUri)}
        canFetch={Boolean(mongoUri)}
        chosen={Boolean(mongoDatabase)}
        onTest={() => void testMongo()}
        onFetch={() => void fetchDatabases()}
      />
    </div>
  );
}
