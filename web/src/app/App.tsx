import { Suspense } from 'react';
import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';
import { AuthProvider } from './auth';
import { ErrorBoundary } from './ErrorBoundary';
import { NotificationSync } from '@/features/operations/notifications/NotificationSync';
import { OrlaLauncher } from './OrlaLauncher';
import { createQueryClient } from './queryClient';
import { AppRoutes } from './routes/AppRoutes';
import { lazyNamed } from './routes/lazyNamed';

// One cache for the whole interface, created once at load.
const queryClient = createQueryClient();

// The toaster (with its report dialog) loads beside the first page instead of before it; toasts
// raised meanwhile wait in their store and show once it is there.
const Toaster = lazyNamed(() => import('@/shared/feedback/toaster'), 'Toaster');

export function App() {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <Suspense fallback={null}>
          <Toaster />
        </Suspense>
        <BrowserRouter>
          <AuthProvider>
            <NotificationSync />
            <AppRoutes />
            <OrlaLauncher />
          </AuthProvider>
        </BrowserRouter>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
