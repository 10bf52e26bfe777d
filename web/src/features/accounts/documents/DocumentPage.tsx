import type { ReactNode } from 'react';
import { Link } from 'react-router-dom';
import type { LucideIcon } from 'lucide-react';
import { ArrowLeft } from 'lucide-react';
import { AuthFrame } from '../frame/AuthFrame';
import { DocumentHeading } from '../onboarding/LegalDocument';

/** A public document in the sign-in frame: read only, nothing to accept. */
export function DocumentPage({
  title,
  subline,
  icon,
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
        <header className="mb-4">
          <DocumentHeading title={title} subline={subline} icon={icon} iconTone={iconTone} />
        </header>
        <div className="space-y-5 rounded-xl border bg-card p-6 text-sm leading-relaxed text-muted-foreground shadow-sm">
          {children}
        </div>
      </article>
    </AuthFrame>
  );
}
