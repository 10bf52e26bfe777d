import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import type { LucideIcon } from 'lucide-react';
import { ArrowLeft } from 'lucide-react';
import { cn } from '@/lib/utils';
import { AuthFrame } from '../frame/AuthFrame';

/** A public document in the sign-in frame: read only, nothing to accept. */
export function DocumentPage({
  title,
  subline,
  icon: Icon,
  iconTone,
  children,
}: {
  title: string;
  subline: string;
  icon: LucideIcon;
  /** Background and colour of the icon's badge. */
  iconTone: string;
  children: ReactNode;
}) {
  return (
    <AuthFrame>
      <article className="flex w-full max-w-3xl flex-col">
        <Link
          to="/login"
          className="mb-4 inline-flex w-fit items-center gap-1 text-sm text-muted-foreground hover:text-foreground"
        >
          <ArrowLeft className="size-4" aria-hidden="true" /> Back to sign in
        </Link>
        <header className="mb-4 flex items-start gap-3">
          <span
            className={cn('flex size-10 shrink-0 items-center justify-center rounded-lg', iconTone)}
          >
            <Icon className="size-5" aria-hidden="true" />
          </span>
          <div>
            <h1 className="text-2xl font-bold tracking-tight">{title}</h1>
            <p className="mt-0.5 text-sm text-muted-foreground">{subline}</p>
          </div>
        </header>
        <div className="space-y-5 rounded-xl border bg-card p-6 text-sm leading-relaxed text-muted-foreground shadow-sm">
          {children}
        </div>
      </article>
    </AuthFrame>
  );
}
