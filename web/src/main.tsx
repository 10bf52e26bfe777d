import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './index.css';

// Temporary start page until the application root lands.
createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <main className="flex min-h-screen items-center justify-center text-3xl font-semibold">
      Varnel
    </main>
  </StrictMode>,
);
