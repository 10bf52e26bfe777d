import { useState, type ReactNode, type UIEvent } from 'react';
import type { LucideIcon } from 'lucide-react';
import { Button } from '@/components/ui/button';
import { cn } from '@/lib/utils';
import { reachedEnd } from './handover';
import {
  TERMS_DEFINITIONS,
  TERMS_INTRO,
  TERMS_SECTIONS,
  WARNING_INTRO,
  WARNING_SECTIONS,
  type LegalSection as Section,
} from './legalText';

export function LegalSections({
  sections,
  numbered,
}: {
  sections: readonly Section[];
  numbered?: boolean;
}) {
  return (
    <>
      {sections.map((section, i) => (
        <section key={section.title} className="space-y-2">
          <h3 className="font-semibold text-foreground">
            {numbered ? `${i + 1}. ` : ''}
            {section.title}
          </h3>
          {section.paragraphs.map((text) => (
            <p key={text}>{text}</p>
          ))}
          {section.points && (
            <ul className="list-disc space-y-1 pl-5">
              {section.points.map((point) => (
                <li key={point.strong}>
                  <strong className="font-semibold text-foreground">{point.strong}</strong>
                  {point.note ? ` ${point.note}` : ''}
                </li>
              ))}
            </ul>
          )}
        </section>
      ))}
    </>
  );
}

/** The terms as written: introduction, definitions and the numbered sections. */
export function TermsBody() {
  return (
    <>
      <p>{TERMS_INTRO}</p>
      <section className="space-y-2">
        <h3 className="font-semibold text-foreground">Definitions</h3>
        <dl className="space-y-1.5">
          {TERMS_DEFINITIONS.map((item) => (
            <div key={item.term}>
              <dt className="inline font-semibold text-foreground">“{item.term}”</dt>{' '}
              <dd className="inline">{item.meaning}</dd>
            </div>
          ))}
        </dl>
      </section>
      <LegalSections sections={TERMS_SECTIONS} numbered />
    </>
  );
}

/** The beta warning as written: introduction and its sections. */
export function WarningBody() {
  return (
    <>
      <p>{WARNING_INTRO}</p>
      <LegalSections sections={WARNING_SECTIONS} />
    </>
  );
}

export function InfoBoxes({ boxes }: { boxes: readonly { label: string; value: string }[] }) {
  return (
    <div className="grid gap-3 sm:grid-cols-3">
      {boxes.map((box) => (
        <div key={box.label} className="rounded-lg border bg-muted/40 p-3">
          <p className="text-xs font-medium tracking-wide text-muted-foreground uppercase">
            {box.label}
          </p>
          <p className="mt-1 truncate text-sm font-medium text-foreground" title={box.value}>
            {box.value}
          </p>
        </div>
      ))}
    </div>
  );
}

export interface LegalDocumentProps {
  title: string;
  subline: string;
  acceptLabel: string;
  onAccept: () => void;
  /** The scrolling body: sections, final words and the boxes. */
  children: ReactNode;
  icon: LucideIcon;
  /** Background and colour of the icon's badge. */
  iconTone: string;
}

/** A document's title and subline beside its icon badge. */
export function DocumentHeading({
  title,
  subline,
  icon: Icon,
  iconTone,
}: {
  title: string;
  subline: string;
  icon: LucideIcon;
  /** Background and colour of the icon's badge. */
  iconTone: string;
}) {
  return (
    <div className="flex items-start gap-3">
      <span
        className={cn('flex size-10 shrink-0 items-center justify-center rounded-lg', iconTone)}
      >
        <Icon className="size-5" aria-hidden="true" />
      </span>
      <div>
        <h1 className="text-2xl font-bold tracking-tight">{title}</h1>
        <p className="mt-0.5 text-sm text-muted-foreground">{subline}</p>
      </div>
    </div>
  );
}

/** A document that must be scrolled to its end before it can be accepted. */
export function LegalDocument({
  title,
  subline,
  acceptLabel,
  onAccept,
  children,
  icon: Icon,
  iconTone,
}: LegalDocumentProps) {
  const [read, setRead] = useState(false);

  const onScroll = (event: UIEvent<HTMLDivElement>) => {
    if (read) return;
    const panel = event.currentTarget;
    // For good: scrolling back up does not take it away.
    if (reachedEnd(panel.scrollTop, panel.clientHeight, panel.scrollHeight)) setRead(true);
  };

  return (
    <div className="flex w-full max-w-3xl flex-col">
      <header className="mb-4 flex flex-wrap items-start justify-between gap-3">
        <DocumentHeading title={title} subline={subline} icon={Icon} iconTone={iconTone} />
        {!read && (
          <span className="animate-pulse rounded-full bg-primary/10 px-3 py-1 text-xs font-medium text-primary">
            Scroll to the bottom to acknowledge
          </span>
        )}
      </header>
      <div
        data-testid="legal-panel"
        onScroll={onScroll}
        className="h-[55vh] min-h-64 space-y-5 overflow-y-auto rounded-xl border bg-card p-6 text-sm leading-relaxed text-muted-foreground shadow-sm"
      >
        {children}
      </div>
      <Button
        size="lg"
        className={cn('mt-5 w-full sm:ml-auto sm:w-auto')}
        disabled={!read}
        onClick={onAccept}
      >
        {acceptLabel}
      </Button>
    </div>
  );
}
