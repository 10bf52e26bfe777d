import { useEffect } from 'react';
import { Link, useLocation } from 'react-router-dom';
import { usePageMeta } from '@/shared/layout/usePageMeta';

export function NotFoundPage() {
  const { pathname } = useLocation();
  usePageMeta(
    '404 - Page Not Found',
    'The page you are looking for does not exist. Return to the Varnel dashboard to manage your databases.',
  );

  useEffect(() => {
    console.error('404 Error: User attempted to access non-existent route:', pathname);
  }, [pathname]);

  return (
    <div className="bg-muted flex min-h-screen items-center justify-center">
      <div className="text-center">
        <h1 className="mb-4 text-4xl font-bold">404</h1>
        <p className="text-muted-foreground mb-4 text-xl">Oops! Page not found</p>
        <Link to="/" className="text-primary underline hover:opacity-80">
          Return to Home
        </Link>
      </div>
    </div>
  );
}
