import { describe, expect, it } from 'vitest';
import { MISSING_SETTINGS_MESSAGE, readBackendSettings } from './settings';

describe('readBackendSettings', () => {
  it.each([
    { name: 'both missing', env: {} },
    { name: 'no URL', env: { VITE_PUBLISHABLE_KEY: 'pk' } },
    { name: 'no key', env: { VITE_BACKEND_URL: 'https://b.example' } },
    {
      name: 'blank key',
      env: { VITE_BACKEND_URL: 'https://b.example', VITE_PUBLISHABLE_KEY: '  ' },
    },
  ])('stops with a message naming both settings when $name', ({ env }) => {
    expect(() => readBackendSettings(env)).toThrow(MISSING_SETTINGS_MESSAGE);
    expect(MISSING_SETTINGS_MESSAGE).toContain('VITE_BACKEND_URL');
    expect(MISSING_SETTINGS_MESSAGE).toContain('VITE_PUBLISHABLE_KEY');
  });

  it('keeps the base address without a trailing slash', () => {
    expect(
      readBackendSettings({
        VITE_BACKEND_URL: 'http://127.0.0.1:54321/',
        VITE_PUBLISHABLE_KEY: 'pk',
      }),
    ).toEqual({ url: 'http://127.0.0.1:54321', publishableKey: 'pk' });
  });
});
