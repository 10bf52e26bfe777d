import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import { cn } from '@/lib/utils';
import { AuthTicker } from './AuthTicker';

const FOOTER_LINKS = [
  { label: 'View Terms', to: '/terms' },
  { label: 'View Privacy', to: '/privacy' },
  { label: 'View Guides', to: '/article' },
  { label: 'Feedback', to: '/feedback' },
] as const;

function SidePanel({ reversed }: { reversed: boolean }) {
  return (
    <aside
      data-testid="auth-side-panel"
      className={cn(
        'relative hidden w-1/4 shrink-0 flex-col border-slate-200 bg-slate-100 px-8 py-10 lg:flex',
        reversed ? 'border-l' : 'border-r',
      )}
    >
      <img src="/varnel-logo.png" alt="Varnel" className="h-10 w-fit object-contain" />
      <p className="mt-2 text-sm font-medium tracking-wide text-slate-500 uppercase">
        Unified Command
      </p>
      <div className="relative my-8 flex flex-1 items-center justify-center">
        <img
          src="/varnel-auth-bg.png"
          alt=""
          aria-hidden="true"
          className="absolute inset-0 m-auto max-h-full w-full rounded-2xl object-contain"
        />
        <div className="relative w-full px-4 text-center text-white drop-shadow">
          <AuthTicker />
        </div>
      </div>
      <div className="space-y-3 text-sm text-slate-600">
        <p>
          Take control of your databases with Varnel. Unified management, real-time insights, and
          powerful analytics all in one place.
        </p>
        <p className="text-slate-500">
          Join thousands of developers managing their data with confidence.
        </p>
      </div>
    </aside>
  );
}

/**
 * The frame of the pages before the workspace: a side panel (from 1024 pixels wide; on the
 * right when `reversed`) and the page column with its footer links.
 */
export function AuthFrame({
  children,
  reversed = false,
}: {
  children: ReactNode;
  reversed?: boolean;
}) {
  return (
    <div className={cn('flex min-h-screen w-full bg-card', reversed && 'flex-row-reverse')}>
      <SidePanel reversed={reversed} />
      <div className="flex min-h-screen min-w-0 flex-1 flex-col">
        <main className="flex flex-1 flex-col items-center justify-center px-4 py-10 sm:px-8">
          <img
            src="/varnel-logo.png"
            alt="Varnel"
            className="mb-8 h-10 w-fit object-contain lg:hidden"
          />
          {children}
        </main>
        <footer className="flex flex-wrap items-center justify-center gap-x-6 gap-y-2 border-t px-4 py-4 text-sm text-muted-foreground">
          {FOOTER_LINKS.map((link) => (
            <Link key={link.label} to={link.to} className="hover:text-foreground hover:underline">
              {link.label}
            </Link>
          ))}
        </footer>
      </div>
    </div>
  );
}
