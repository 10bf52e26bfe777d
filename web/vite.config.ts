import { defineConfig } from 'vitest/config';
import react from '@vitejs/plugin-react';
import tailwindcss from '@tailwindcss/vite';
import { fileURLToPath, URL } from 'node:url';

// `base` stays "/" so a reload of a deep route still finds /assets/… (the shell serves
// the entry page for every path that is not a file).
export default defineConfig({
  base: '/',
  publicDir: 'content',
  plugins: [react(), tailwindcss()],
  resolve: { alias: { '@': fileURLToPath(new URL('./src', import.meta.url)) } },
  server: { port: 8080, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true, chunkSizeWarningLimit: 800 },
  test: {
    globals: true,
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}', 'scripts/**/*.test.ts'],
    setupFiles: ['src/test-setup.ts'],
    // The backend client refuses to load without its two settings; tests never reach this address.
    env: { VITE_BACKEND_URL: 'http://127.0.0.1:9', VITE_PUBLISHABLE_KEY: 'test-publishable-key' },
  },
});
