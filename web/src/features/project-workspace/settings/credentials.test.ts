import { describe, expect, it } from 'vitest';
import { EMPTY_CONNECTION } from './connectionFixture';
import { credentialView } from './credentials';

const base = EMPTY_CONNECTION;

describe('connection credential rows', () => {
  it.each([
    [
      'neon',
      { has_connection_string: true, neon_project_id: 'ep-1', has_neon_api_key: true },
      [
        { label: 'Connection String' },
        { label: 'Neon Project ID', copyValue: 'ep-1' },
        { label: 'Neon API Key' },
      ],
    ],
    ['neon', { has_connection_string: true }, [{ label: 'Connection String' }]],
    [
      'mongodb',
      { has_mongodb_uri: true, mongodb_database: 'shop', has_mongodb_api_key: true },
      [
        { label: 'Connection URI' },
        { label: 'Database Name', copyValue: 'shop' },
        { label: 'API Key' },
      ],
    ],
  ])('%s %j: secrets masked without a copy value', (kind, stored, rows) => {
    expect(credentialView(kind, { ...base, ...stored }).rows).toEqual(rows);
  });
});
