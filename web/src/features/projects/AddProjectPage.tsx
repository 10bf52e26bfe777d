import { useState, type FormEvent, type KeyboardEvent, type ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import confetti from 'canvas-confetti';
import { ArrowLeft, CheckCircle2, Eye, EyeOff, Loader2 } from 'lucide-react';
import { callService } from '@/backend/callService';
import { useAuth } from '@/app/auth/authContext';
import { usePageMeta } from '@/app/layout/usePageMeta';
import { Button } from '@/components/ui/button';
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from '@/components/ui/card';
import { Input } from '@/components/ui/input';
import { Label } from '@/components/ui/label';
import { Textarea } from '@/components/ui/textarea';
import { toast } from '@/components/ui/use-toast';
import { cn } from '@/lib/utils';
import { useCreateProject, type CreateProjectValues } from './hooks';
import { ProviderLogo } from './ProviderLogo';
import { providerKind } from './providerKinds';
import {
  createdProjectId,
  dbTypeFor,
  isPostgresConnectionString,
  mongoDatabaseFromUri,
  mysqlPort,
  parseServiceAccount,
  submitError,
  type ServiceAccount,
} from './rules';

const GUIDES_URL = import.meta.env.VITE_GUIDES_URL ?? 'https://docs.varnel.app';
const ACCESS_TOKEN_URL =
  import.meta.env.VITE_SUPABASE_TOKENS_URL ?? 'https://supabase.com/dashboard/account/tokens';

const CATALOGUE = [
  {
    value: 'supabase',
    label: 'Supabase',
    description: 'Full Supabase project with Auth, Storage and Edge Functions',
    badge: null,
    accent: 'from-amber-500/15 border-amber-500',
  },
  {
    value: 'neon',
    label: 'Neon Database',
    description: 'Serverless Postgres by Neon — connect via connection string',
    badge: 'New',
    accent: 'from-purple-500/15 border-purple-500',
  },
  {
    value: 'firebase',
    label: 'Firebase',
    description: 'Firestore document database — connect via service account',
    badge: 'New',
    accent: 'from-orange-500/15 border-orange-500',
  },
  {
    value: 'mongodb',
    label: 'MongoDB',
    description: 'MongoDB Atlas or self-hosted — connect via connection string',
    badge: 'New',
    accent: 'from-green-500/15 border-green-500',
  },
  {
    value: 'mysql',
    label: 'MySQL',
    description: 'MySQL or MariaDB — connect via host, port, and credentials',
    badge: 'New',
    accent: 'from-blue-500/15 border-blue-500',
  },
  {
    value: 'custom_postgres',
    label: 'Custom Postgres',
    description: 'Any PostgreSQL database with a connection string',
    badge: null,
    accent: 'from-slate-500/15 border-slate-500',
  },
] as const;

interface TestAnswer {
  valid?: boolean;
  error?: string;
}
interface ListAnswer {
  databases?: string[];
  error?: string;
}

function fail(text: string) {
  toast({ title: text, variant: 'destructive' });
}

function errorText(error: unknown, fallback: string) {
  return error instanceof Error && error.message ? error.message : fallback;
}

function SecretInput(props: {
  id: string;
  value: string;
  onChange: (v: string) => void;
  placeholder?: string;
  required?: boolean;
  className?: string;
}) {
  const [shown, setShown] = useState(false);
  return (
    <div className="relative">
      <Input
        id={props.id}
        type={shown ? 'text' : 'password'}
        value={props.value}
        onChange={(e) => props.onChange(e.target.value)}
        placeholder={props.placeholder}
        required={props.required}
        autoComplete="off"
        className={cn('pr-10', props.className)}
      />
      <button
        type="button"
        aria-label={shown ? 'Hide' : 'Show'}
        onClick={() => setShown((s) => !s)}
        className="absolute inset-y-0 right-0 flex w-10 items-center justify-center text-muted-foreground"
      >
        {shown ? <EyeOff className="h-4 w-4" /> : <Eye className="h-4 w-4" />}
      </button>
    </div>
  );
}

function Field({
  label,
  htmlFor,
  children,
}: {
  label: ReactNode;
  htmlFor: string;
  children: ReactNode;
}) {
  return (
    <div className="space-y-2">
      <Label htmlFor={htmlFor}>{label}</Label>
      {children}
    </div>
  );
}

export function AddProjectPage() {
  usePageMeta(
    'Add Project',
    'Connect your database to Varnel. Supports Supabase, Neon, Firebase, MongoDB, MySQL, and custom PostgreSQL databases.',
  );
  const navigate = useNavigate();
  const { user } = useAuth();
  const create = useCreateProject();

  const [step, setStep] = useState<'provider' | 'config'>('provider');
  const [provider, setProvider] = useState('supabase');
  const [name, setName] = useState('');
  const [supabaseUrl, setSupabaseUrl] = useState('');
  const [anonKey, setAnonKey] = useState('');
  const [serviceRoleKey, setServiceRoleKey] = useState('');
  const [managementKey, setManagementKey] = useState('');
  const [neonApiKey, setNeonApiKey] = useState('');
  const [neonProjectId, setNeonProjectId] = useState('');
  const [connectionString, setConnectionString] = useState('');
  const [accountText, setAccountText] = useState('');
  const [account, setAccount] = useState<ServiceAccount | null>(null);
  const [accountError, setAccountError] = useState<string | null>(null);
  const [mongoUri, setMongoUri] = useState('');
  const [mongoDatabase, setMongoDatabase] = useState('');
  const [mongoDetected, setMongoDetected] = useState(false);
  const [mongoDatabases, setMongoDatabases] = useState<string[]>([]);
  const [mysqlHost, setMysqlHost] = useState('');
  const [mysqlPortText, setMysqlPortText] = useState('3306');
  const [mysqlUser, setMysqlUser] = useState('');
  const [mysqlPassword, setMysqlPassword] = useState('');
  const [mysqlDatabase, setMysqlDatabase] = useState('');
  const [mysqlDatabases, setMysqlDatabases] = useState<string[]>([]);
  const [testDone, setTestDone] = useState(false);
  const [testResult, setTestResult] = useState<boolean | null>(null);
  const [testError, setTestError] = useState('');
  const [testing, setTesting] = useState(false);
  const [fetching, setFetching] = useState(false);
  const [creating, setCreating] = useState(false);
  const [created, setCreated] = useState(false);

  const label = providerKind(provider).label || 'database';
  const resetTest = () => {
    setTestDone(false);
    setTestResult(null);
    setTestError('');
  };

  const choose = (value: string) => {
    setProvider(value);
    resetTest();
    setStep('config');
  };

  async function runTest(
    check: () => string | null,
    call: () => Promise<TestAnswer>,
    success: string,
    fallback: string,
  ): Promise<boolean> {
    const problem = check();
    if (problem) {
      fail(problem);
      return false;
    }
    resetTest();
    setTesting(true);
    try {
      const answer = await call();
      const valid = Boolean(answer.valid);
      setTestDone(true);
      setTestResult(valid);
      setTestError(answer.error ?? '');
      if (valid) toast({ title: success });
      else fail(answer.error || fallback);
      return valid;
    } catch (error) {
      const text = errorText(error, 'Test failed');
      setTestDone(true);
      setTestResult(false);
      setTestError(text);
      fail(text);
      return false;
    } finally {
      setTesting(false);
    }
  }

  const testPostgres = () =>
    runTest(
      () =>
        isPostgresConnectionString(connectionString)
          ? null
          : 'Connection string must start with postgres:// or postgresql://',
      () =>
        callService<TestAnswer>('fetch-neon-schema', {
          action: 'validate-connection',
          connection_string: connectionString,
        }),
      'Connection successful!',
      'Connection failed',
    );

  const testFirebase = () =>
    runTest(
      () => (account ? null : 'Please paste valid service account JSON first'),
      () =>
        callService<TestAnswer>('firebase-proxy', {
          action: 'validate-connection',
          service_account: account,
        }),
      'Firebase connection successful!',
      'Firebase connection failed',
    );

  const testMongo = async () => {
    const fromUri = mongoDatabaseFromUri(mongoUri);
    const valid = await runTest(
      () => (mongoUri.trim() ? null : 'MongoDB URI is required'),
      () =>
        callService<TestAnswer>('mongodb-proxy', {
          action: 'test_connection',
          uri: mongoUri,
          database: mongoDatabase || fromUri || 'admin',
        }),
      'MongoDB connection successful!',
      'MongoDB connection failed',
    );
    if (valid && !mongoDatabase && !fromUri) await fetchMongoDatabases();
  };

  const mysqlDetails = (database: string) => ({
    host: mysqlHost,
    port: mysqlPort(mysqlPortText),
    user: mysqlUser,
    password: mysqlPassword,
    database,
  });

  const testMysql = () =>
    runTest(
      () => (mysqlHost.trim() && mysqlUser.trim() ? null : 'Host and user are required'),
      () =>
        callService<TestAnswer>('mysql-proxy', {
          action: 'test_connection',
          ...mysqlDetails(mysqlDatabase),
        }),
      'MySQL connection successful!',
      'MySQL connection failed',
    );

  async function fetchMongoDatabases() {
    if (!mongoUri.trim()) return fail('MongoDB URI is required');
    setFetching(true);
    try {
      const answer = await callService<ListAnswer>('mongodb-proxy', {
        action: 'get_databases',
        uri: mongoUri,
        database: 'admin',
      });
      if (answer.error) {
        fail(answer.error);
        setMongoDatabases([]);
      } else {
        const list = answer.databases ?? [];
        setMongoDatabases(list);
        toast({ title: `Found ${list.length} database(s)` });
      }
    } catch (error) {
      fail(errorText(error, 'Failed to fetch databases'));
    } finally {
      setFetching(false);
    }
  }

  async function fetchMysqlDatabases() {
    if (!mysqlHost.trim() || !mysqlUser.trim()) return fail('Host and User are required');
    setFetching(true);
    try {
      const answer = await callService<ListAnswer>('mysql-proxy', {
        action: 'get_databases',
        ...mysqlDetails(''),
      });
      if (answer.error) throw new Error(answer.error);
      const list = answer.databases ?? [];
      if (list.length > 0) {
        setMysqlDatabases(list);
        toast({ title: `Found ${list.length} databases` });
      } else {
        toast({ title: 'No databases found' });
      }
    } catch (error) {
      fail(errorText(error, 'Failed to fetch databases'));
    } finally {
      setFetching(false);
    }
  }

  const onAccountText = (text: string) => {
    setAccountText(text);
    resetTest();
    const parsed = parseServiceAccount(text);
    setAccount(parsed.account);
    setAccountError(parsed.error);
  };

  const onMongoUri = (uri: string) => {
    setMongoUri(uri);
    resetTest();
    const detected = mongoDatabaseFromUri(uri);
    if (detected) {
      setMongoDatabase(detected);
      setMongoDetected(true);
    } else if (mongoDetected) {
      setMongoDatabase('');
      setMongoDetected(false);
    }
  };

  function celebrate() {
    const end = Date.now() + 2500;
    const timer = window.setInterval(() => {
      const left = end - Date.now();
      if (left <= 0) return window.clearInterval(timer);
      const particleCount = 50 * (left / 2500);
      const shot = (min: number, max: number) =>
        confetti({
          particleCount,
          startVelocity: 30,
          spread: 360,
          ticks: 60,
          zIndex: 1000,
          origin: { x: min + Math.random() * (max - min), y: Math.random() - 0.2 },
        });
      shot(0.1, 0.3);
      shot(0.7, 0.9);
    }, 250);
  }

  async function onSubmit(event: FormEvent) {
    event.preventDefault();
    const problem = submitError({
      provider,
      connectionString,
      mongoUri,
      mongoDatabase,
      mysqlHost,
      mysqlUser,
      mysqlDatabase,
      serviceAccount: account,
    });
    if (problem) return fail(problem);

    const values: CreateProjectValues = {
      name,
      db_provider: provider,
      db_type: dbTypeFor(provider),
    };
    if (provider === 'supabase') {
      Object.assign(values, {
        supabase_url: supabaseUrl,
        anon_key: anonKey,
        service_role_key: serviceRoleKey,
      });
    }
    if (managementKey) values.management_api_key = managementKey;
    if (neonApiKey) values.neon_api_key = neonApiKey;
    if (neonProjectId) values.neon_project_id = neonProjectId;
    if (provider === 'neon' || provider === 'custom_postgres')
      values.connection_string = connectionString;
    if (provider === 'firebase' && account) {
      values.firebase_service_account = account;
      values.firebase_project_id = account.project_id;
    }
    if (provider === 'mongodb') {
      values.mongodb_uri = mongoUri;
      values.mongodb_database = mongoDatabase || mongoDatabaseFromUri(mongoUri) || '';
    }
    if (provider === 'mysql') {
      Object.assign(values, {
        mysql_host: mysqlHost,
        mysql_port: mysqlPort(mysqlPortText),
        mysql_user: mysqlUser,
        mysql_password: mysqlPassword,
        mysql_database: mysqlDatabase,
      });
    }

    setCreating(true);
    try {
      const project = await create.mutateAsync(values);
      setCreated(true);
      toast({ title: 'Project created successfully! Redirecting...' });
      if (user?.email) {
        const meta = (user.user_metadata ?? {}) as Record<string, unknown>;
        const who = (meta.full_name as string) || (meta.name as string) || user.email;
        callService('project-added-notification', {
          email: user.email,
          name: who,
          projectName: name,
          dbProvider: provider,
        }).catch((error: unknown) =>
          console.error('Failed to send project connection notification:', error),
        );
      }
      celebrate();
      const id = createdProjectId(project);
      window.setTimeout(() => navigate(id ? `/project/${id}` : '/'), 2500);
    } catch (error) {
      setCreating(false);
      fail(errorText(error, 'Failed to add project'));
    }
  }

  const testLine = (ok: string, failed: string) =>
    testDone ? (
      <span className={cn('text-sm', testResult ? 'text-green-600' : 'text-destructive')}>
        {testResult ? ok : testError || failed}
      </span>
    ) : null;
  const borderFor = () =>
    testDone ? (testResult ? 'border-green-500' : 'border-destructive') : undefined;

  return (
    <div className="mx-auto max-w-3xl space-y-6 p-6">
      <h1 className="sr-only">Add Project</h1>
      <div className="flex items-center justify-between">
        <Button variant="ghost" onClick={() => navigate('/')}>
          <ArrowLeft className="mr-2 h-4 w-4" /> Back to Dashboard
        </Button>
        <div className="text-sm text-muted-foreground">
          <span className={cn(step === 'provider' && 'font-semibold text-foreground')}>
            1. Select Provider
          </span>{' '}
          ›{' '}
          <span className={cn(step === 'config' && 'font-semibold text-foreground')}>
            2. Configure
          </span>
        </div>
      </div>

      {step === 'provider' ? (
        <Card>
          <CardHeader>
            <CardTitle>Select Database Provider</CardTitle>
            <CardDescription>
              Choose the database provider you want to connect to Varnel.
            </CardDescription>
          </CardHeader>
          <CardContent className="space-y-3">
            {CATALOGUE.map((entry) => (
              <div
                key={entry.value}
                role="button"
                tabIndex={0}
                onClick={() => choose(entry.value)}
                onKeyDown={(e: KeyboardEvent) => {
                  if (e.key === 'Enter' || e.key === ' ') {
                    e.preventDefault();
                    choose(entry.value);
                  }
                }}
                className={cn(
                  'cursor-pointer rounded-lg border p-4 transition-colors hover:bg-muted/50',
                  provider === entry.value && `bg-gradient-to-r to-transparent ${entry.accent}`,
                )}
              >
                <div className="flex items-center gap-2">
                  <ProviderLogo provider={entry.value} size={18} />
                  <span className="font-medium">{entry.label}</span>
                  {entry.badge && (
                    <span className="rounded bg-primary/15 px-1.5 text-xs text-primary">
                      {entry.badge}
                    </span>
                  )}
                  <Button
                    type="button"
                    variant="ghost"
                    size="sm"
                    className="ml-auto"
                    onClick={(e) => {
                      e.stopPropagation();
                      const guide = entry.value === 'custom_postgres' ? 'neon' : entry.value;
                      window.open(`${GUIDES_URL}/guides/${guide}.html`, '_blank', 'noopener');
                    }}
                  >
                    View Guide
                  </Button>
                </div>
                <p className="mt-1 text-sm text-muted-foreground">{entry.description}</p>
              </div>
            ))}
          </CardContent>
        </Card>
      ) : (
        <Card>
          <CardHeader>
            <CardTitle>Configure Connection</CardTitle>
            <CardDescription>
              Enter the credentials required to connect your {label} to Varnel.
            </CardDescription>
          </CardHeader>
          <CardContent>
            <form className="space-y-5" onSubmit={onSubmit}>
              <Button type="button" variant="outline" size="sm" onClick={() => setStep('provider')}>
                <ArrowLeft className="mr-2 h-4 w-4" /> Back
              </Button>
              <Field label="Project Name" htmlFor="project-name">
                <Input
                  id="project-name"
                  required
                  value={name}
                  onChange={(e) => setName(e.target.value)}
                  placeholder={provider === 'neon' ? 'My Neon Database' : 'My Project'}
                />
              </Field>

              {provider === 'supabase' && (
                <>
                  <Field label="Supabase Project URL" htmlFor="supabase-url">
                    <Input
                      id="supabase-url"
                      required
                      value={supabaseUrl}
                      onChange={(e) => setSupabaseUrl(e.target.value)}
                      placeholder="https://abcdefghijklmnop.supabase.co"
                    />
                  </Field>
                  <Field label="Anon (Public) Key" htmlFor="anon-key">
                    <Input
                      id="anon-key"
                      required
                      value={anonKey}
                      onChange={(e) => setAnonKey(e.target.value)}
                      placeholder="eyJhbGciOiJIUzI1NiIs..."
                    />
                  </Field>
                  <Field label="Service Role Key" htmlFor="service-role-key">
                    <SecretInput
                      id="service-role-key"
                      required
                      value={serviceRoleKey}
                      onChange={setServiceRoleKey}
                      placeholder="eyJhbGciOiJIUzI1NiIs..."
                    />
                    <p className="text-xs text-muted-foreground">
                      Stored securely and never exposed to the browser after submission.
                    </p>
                  </Field>
                  <Field
                    label={
                      <>
                        Management API Token{' '}
                        <span className="text-muted-foreground">(optional)</span>
                      </>
                    }
                    htmlFor="management-key"
                  >
                    <SecretInput
                      id="management-key"
                      value={managementKey}
                      onChange={setManagementKey}
                      placeholder="sbp_..."
                    />
                    <p className="text-xs text-muted-foreground">
                      Required for Edge Functions and logs.{' '}
                      <a
                        href={ACCESS_TOKEN_URL}
                        target="_blank"
                        rel="noreferrer"
                        className="underline"
                      >
                        Generate token
                      </a>
                    </p>
                  </Field>
                </>
              )}

              {provider === 'neon' && (
                <div className="space-y-3 rounded-lg border p-4">
                  <p className="font-medium">Neon Console Integration (optional)</p>
                  <p className="text-sm text-muted-foreground">
                    These let Varnel show branch info. They are not required for table access.
                  </p>
                  <Field label="Neon API Key" htmlFor="neon-api-key">
                    <SecretInput
                      id="neon-api-key"
                      value={neonApiKey}
                      onChange={setNeonApiKey}
                      placeholder="napi_..."
                    />
                  </Field>
                  <Field label="Neon Project ID" htmlFor="neon-project-id">
                    <Input
                      id="neon-project-id"
                      value={neonProjectId}
                      onChange={(e) => setNeonProjectId(e.target.value)}
                      placeholder="ep-xxxxxx"
                    />
                  </Field>
                </div>
              )}

              {(provider === 'neon' || provider === 'custom_postgres') && (
                <div className="space-y-2">
                  <Label htmlFor="connection-string">
                    Connection String <span className="text-destructive">*required</span>
                  </Label>
                  <SecretInput
                    id="connection-string"
                    required
                    value={connectionString}
                    onChange={(v) => {
                      setConnectionString(v);
                      resetTest();
                    }}
                    placeholder="postgresql://user:password@host/database?sslmode=require"
                    className={borderFor()}
                  />
                  <p className="text-xs text-muted-foreground">
                    Format: postgres://user:password@host/database
                  </p>
                  <div className="flex items-center gap-3">
                    <Button
                      type="button"
                      variant="outline"
                      disabled={!connectionString || testing}
                      onClick={() => void testPostgres()}
                    >
                      {testing ? 'Testing…' : 'Test Connection'}
                    </Button>
                    {testLine('Connection verified', 'Connection failed')}
                  </div>
                </div>
              )}

              {provider === 'firebase' && (
                <div className="space-y-2 rounded-lg border p-4">
                  <Label htmlFor="service-account">Firebase Service Account</Label>
                  <Textarea
                    id="service-account"
                    rows={8}
                    value={accountText}
                    onChange={(e) => onAccountText(e.target.value)}
                    placeholder={'{\n  "type": "service_account",\n  "project_id": "your-project"'}
                    className={cn(
                      'font-mono text-xs',
                      accountError
                        ? 'border-destructive'
                        : account
                          ? 'border-green-500'
                          : undefined,
                    )}
                  />
                  {accountError && <p className="text-sm text-destructive">{accountError}</p>}
                  <div className="flex items-center gap-3">
                    <Button
                      type="button"
                      variant="outline"
                      disabled={!account || testing}
                      onClick={() => void testFirebase()}
                    >
                      Test
                    </Button>
                    {testLine('✓ Connected', '✗ Failed')}
                  </div>
                </div>
              )}

              {provider === 'mongodb' && (
                <div className="space-y-3 rounded-lg border p-4">
                  <p className="font-medium">MongoDB Connection</p>
                  <Field label="Connection String" htmlFor="mongodb-uri">
                    <SecretInput
                      id="mongodb-uri"
                      required
                      value={mongoUri}
                      onChange={onMongoUri}
                      placeholder="mongodb+srv://user:password@cluster0.xxxxx.mongodb.net/myDatabase"
                    />
                    <p className="text-xs text-muted-foreground">
                      Include the database name in your URI path, e.g.
                      mongodb+srv://user:password@cluster0.xxxxx.mongodb.net/myDatabase
                    </p>
                  </Field>
                  {mongoDatabase ? (
                    <div className="rounded bg-green-500/10 px-3 py-2 text-sm text-green-700">
                      Database: <span className="font-medium">{mongoDatabase}</span>
                    </div>
                  ) : mongoDatabases.length > 0 ? (
                    <Field label="Select Database" htmlFor="mongodb-database">
                      <select
                        id="mongodb-database"
                        className="h-9 w-full rounded-md border bg-background px-2 text-sm"
                        value=""
                        onChange={(e) => {
                          setMongoDatabase(e.target.value);
                          setMongoDetected(false);
                        }}
                      >
                        <option value="" disabled>
                          Select a database
                        </option>
                        {mongoDatabases.map((d) => (
                          <option key={d} value={d}>
                            {d}
                          </option>
                        ))}
                      </select>
                    </Field>
                  ) : null}
                  <div className="flex flex-wrap items-center gap-3">
                    <Button
                      type="button"
                      variant="outline"
                      disabled={!mongoUri || testing}
                      onClick={() => void testMongo()}
                    >
                      Test Connection
                    </Button>
                    {!mongoDatabase && (
                      <Button
                        type="button"
                        variant="outline"
                        disabled={!mongoUri || fetching}
                        onClick={() => void fetchMongoDatabases()}
                      >
                        {fetching && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}Fetch
                        Databases
                      </Button>
                    )}
                    {testLine(' Connected', 'Failed')}
                  </div>
                </div>
              )}

              {provider === 'mysql' && (
                <div className="space-y-3 rounded-lg border p-4">
                  <p className="font-medium">MySQL Connection</p>
                  <div className="grid grid-cols-3 gap-3">
                    <div className="col-span-2">
                      <Field label="Host" htmlFor="mysql-host">
                        <Input
                          id="mysql-host"
                          required
                          value={mysqlHost}
                          onChange={(e) => setMysqlHost(e.target.value)}
                        />
                      </Field>
                    </div>
                    <Field label="Port" htmlFor="mysql-port">
                      <Input
                        id="mysql-port"
                        type="number"
                        value={mysqlPortText}
                        onChange={(e) => setMysqlPortText(e.target.value)}
                      />
                    </Field>
                  </div>
                  <Field label="Username" htmlFor="mysql-user">
                    <Input
                      id="mysql-user"
                      required
                      value={mysqlUser}
                      onChange={(e) => setMysqlUser(e.target.value)}
                    />
                  </Field>
                  <Field label="Password" htmlFor="mysql-password">
                    <SecretInput
                      id="mysql-password"
                      value={mysqlPassword}
                      onChange={setMysqlPassword}
                    />
                  </Field>
                  {!mysqlDatabase && mysqlDatabases.length > 0 ? (
                    <Field label="Select Database" htmlFor="mysql-database">
                      <select
                        id="mysql-database"
                        className="h-9 w-full rounded-md border bg-background px-2 text-sm"
                        value=""
                        onChange={(e) => setMysqlDatabase(e.target.value)}
                      >
                        <option value="" disabled>
                          Select a database
                        </option>
                        {mysqlDatabases.map((d) => (
                          <option key={d} value={d}>
                            {d}
                          </option>
                        ))}
                      </select>
                    </Field>
                  ) : (
                    <Field label="Database" htmlFor="mysql-database">
                      <Input
                        id="mysql-database"
                        required
                        value={mysqlDatabase}
                        onChange={(e) => setMysqlDatabase(e.target.value)}
                      />
                    </Field>
                  )}
                  <div className="flex flex-wrap items-center gap-3">
                    <Button
                      type="button"
                      variant="outline"
                      disabled={!mysqlHost || testing}
                      onClick={() => void testMysql()}
                    >
                      Test Connection
                    </Button>
                    {!mysqlDatabase && (
                      <Button
                        type="button"
                        variant="outline"
                        disabled={!mysqlHost || !mysqlUser || fetching}
                        onClick={() => void fetchMysqlDatabases()}
                      >
                        {fetching && <Loader2 className="mr-2 h-4 w-4 animate-spin" />}Fetch
                        Databases
                      </Button>
                    )}
                    {testLine(' Connected', 'Failed')}
                  </div>
                </div>
              )}

              <Button type="submit" className="w-full" disabled={create.isPending || creating}>
                {creating ? (
                  'Creating Project…'
                ) : create.isPending ? (
                  <>
                    <Loader2 className="mr-2 h-4 w-4 animate-spin" /> Connecting…
                  </>
                ) : (
                  'Connect Project'
                )}
              </Button>
            </form>
          </CardContent>
        </Card>
      )}

      {creating && (
        <div className="fixed inset-0 z-50 flex flex-col items-center justify-center gap-3 bg-background/90">
          {created ? (
            <>
              <CheckCircle2 className="h-12 w-12 text-green-500" />
              <p className="text-lg font-semibold">Connection Successful!</p>
              <p className="text-muted-foreground">Redirecting to dashboard...</p>
            </>
          ) : (
            <>
              <Loader2 className="h-10 w-10 animate-spin text-primary" />
              <p className="text-lg font-semibold">Connecting to {label}</p>
              <p className="text-muted-foreground">Establishing a secure connection...</p>
            </>
          )}
        </div>
      )}
    </div>
  );
}
