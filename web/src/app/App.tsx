import { QueryClientProvider } from '@tanstack/react-query';
import { BrowserRouter } from 'react-router-dom';
import { TooltipProvider } from '@/components/ui/tooltip';
import { Toaster } from '@/shared/feedback/toaster';
import { AuthProvider } from './auth';
import { ErrorBoundary } from './ErrorBoundary';
import { NotificationSync } from './NotificationSync';
import { OrlaLauncher } from './OrlaLauncher';
import { createQueryClient } from './queryClient';
import { AppRoutes } from './routes/AppRoutes';

// One cache for the whole interface, created once at load.
const queryClient = createQueryClient();

export function App() {
  return (
    <ErrorBoundary>
      <QueryClientProvider client={queryClient}>
        <TooltipProvider>
          <Toaster />
          <BrowserRouter>
            <AuthProvider>
              <NotificationSync />
              <AppRoutes />
              <OrlaLauncher />
            </AuthProvider>
          </BrowserRouter>
        </TooltipProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
