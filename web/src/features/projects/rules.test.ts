import { describe, expect, it } from 'vitest';
import { createProjectBody } from './hooks';
import { providerKind } from './providerKinds';
import {
  createdProjectId,
  isPostgresConnectionString,
  mongoDatabaseFromUri,
  mysqlPort,
  parseServiceAccount,
  pickThemeColor,
  submitError,
  type WizardValues,
} from './rules';

describe('connection string recognisers', () => {
  it.each([
    ['postgres://u:p@h/db', true],
    ['  postgresql://u:p@h/db?sslmode=require  ', true],
    ['mysql://u:p@h/db', false],
    ['http://postgres://', false],
    ['', false],
  ])('isPostgresConnectionString(%j) is %s', (text, expected) => {
    expect(isPostgresConnectionString(text)).toBe(expected);
  });

  it.each([
    ['mongodb+srv://u:p@cluster0.example.net/shop?retryWrites=true', 'shop'],
    ['mongodb://u:p@h:27017/orders', 'orders'],
    // A seed list is not a web address: nothing is detected, the user picks from the list.
    ['mongodb://u:p@h1:27017,h2:27017/orders', null],
    ['mongodb://u:p@h:27017/', null],
    ['mongodb://u:p@h:27017', null],
    ['mongodb://u:p@h:27017/?authSource=admin', null],
    ['not a uri', null],
  ])('mongoDatabaseFromUri(%j) is %j', (uri, expected) => {
    expect(mongoDatabaseFromUri(uri)).toBe(expected);
  });
});

describe('service account text', () => {
  const full = { type: 'service_account', project_id: 'p', client_email: 'e@p', private_key: 'k' };
  it.each([
    ['   ', null, null],
    ['{"project_id":', null, 'Invalid JSON format'],
    [
      JSON.stringify({ ...full, private_key: undefined }),
      null,
      'Missing required fields: project_id, client_email, or private_key',
    ],
    ['[1,2]', null, 'Missing required fields: project_id, client_email, or private_key'],
    [JSON.stringify(full), 'p', null],
  ])('%j', (text, projectId, error) => {
    const r = parseServiceAccount(text);
    expect(r.error).toBe(error);
    expect(r.account?.project_id ?? null).toBe(projectId);
  });
});

describe('theme colour of a new project', () => {
  it('takes the least-used entry, earliest on ties', () => {
    expect(pickThemeColor([])).toBe('blue');
    expect(pickThemeColor(['blue'])).toBe('violet');
    expect(pickThemeColor(['blue', 'violet', 'unknown', null])).toBe('emerald');
    const every = [
      'blue',
      'violet',
      'emerald',
      'rose',
      'amber',
      'cyan',
      'pink',
      'teal',
      'indigo',
      'orange',
    ];
    expect(pickThemeColor(every)).toBe('blue');
    expect(pickThemeColor([...every, 'blue', 'violet'])).toBe('emerald');
  });

  it('differs for projects created back to back', () => {
    const used: string[] = [];
    for (let i = 0; i < 3; i += 1) used.push(pickThemeColor(used));
    expect(new Set(used).size).toBe(3);
  });
});

describe('provider kinds', () => {
  it('treats a missing kind as supabase and an unknown one as its own label without a logo', () => {
    expect(providerKind(null).logo).toBe('/supabase.png');
    expect(providerKind('custom_postgres')).toMatchObject({
      label: 'PostgreSQL',
      logo: '/neon.png',
      badge: 'postgres',
    });
    expect(providerKind('cockroach')).toMatchObject({
      label: 'cockroach',
      logo: null,
      badge: 'cockroach',
      badgeColor: 'blue',
    });
  });
});

describe('wizard submit', () => {
  const base: WizardValues = {
    provider: 'supabase',
    connectionString: '',
    mongoUri: '',
    mongoDatabase: '',
    mysqlHost: '',
    mysqlUser: '',
    mysqlDatabase: '',
    serviceAccount: null,
  };
  it.each<[Partial<WizardValues>, string | null]>([
    [{}, null],
    [
      { provider: 'neon', connectionString: '  ' },
      'Connection string is required for Neon / Custom Postgres',
    ],
    [
      { provider: 'custom_postgres', connectionString: 'mysql://x' },
      'Connection string must start with postgres:// or postgresql://',
    ],
    [{ provider: 'neon', connectionString: ' postgres://u@h/d ' }, null],
    [{ provider: 'mongodb' }, 'MongoDB URI is required'],
    [
      { provider: 'mongodb', mongoUri: 'http://h/db' },
      'MongoDB URI must start with mongodb:// or mongodb+srv://',
    ],
    [
      { provider: 'mongodb', mongoUri: 'mongodb://h:1/' },
      expect.stringMatching(/^Could not detect a database name/) as unknown as string,
    ],
    [{ provider: 'mongodb', mongoUri: 'mongodb://h:1/', mongoDatabase: 'picked' }, null],
    [{ provider: 'mongodb', mongoUri: 'mongodb://h:1/shop?x=1' }, null],
    [
      { provider: 'mysql', mysqlHost: 'h', mysqlUser: 'u' },
      'Host, user, and database are required for MySQL',
    ],
    [{ provider: 'firebase' }, 'Please paste a valid Firebase service account JSON'],
  ])('%j', (values, expected) => {
    expect(submitError({ ...base, ...values })).toEqual(expected);
  });

  it('reads the port and the created id leniently', () => {
    expect(mysqlPort('')).toBe(3306);
    expect(mysqlPort('3307')).toBe(3307);
    expect(createdProjectId([{ id: 'a' }, { id: 'b' }])).toBe('a');
    expect(createdProjectId({ id: 'c' })).toBe('c');
    expect(createdProjectId(null)).toBeNull();
  });

  it('sends only the fields the wizard set, with the engine family of the kind', () => {
    const body = createProjectBody(
      { name: 'Shop', db_provider: 'mysql', mysql_host: 'h', mysql_port: 3306 },
      'teal',
    );
    expect(body).toEqual({
      action: 'create-project',
      payload: {
        name: 'Shop',
        db_provider: 'mysql',
        db_type: 'mysql',
        workspace_id: null,
        theme_color: 'teal',
        credentials: { mysql_host: 'h', mysql_port: 3306 },
      },
    });
    expect(createProjectBody({ name: 'x' }, 'blue').payload).toMatchObject({
      db_provider: 'supabase',
      db_type: 'postgres',
    });
  });
});
