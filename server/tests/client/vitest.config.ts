import { defineConfig } from 'vitest/config';

// One server per store is started for the whole run (global-setup.ts); test files share them.
export default defineConfig({
  test: {
    include: ['*.test.ts'],
    globalSetup: ['./global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
});
