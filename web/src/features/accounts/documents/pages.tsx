import { AlertTriangle, BookOpen, FileText, ShieldCheck } from 'lucide-react';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { LegalSections, TermsBody, WarningBody } from '../onboarding/LegalDocument';
import {
  GUIDE_INTRO,
  GUIDE_SECTIONS,
  GUIDE_SUBLINE,
  PRIVACY_INTRO,
  PRIVACY_SECTIONS,
  PRIVACY_SUBLINE,
  TERMS_VERSION_LINE,
  WARNING_SUBLINE,
} from '../onboarding/legalText';
import { DocumentPage } from './DocumentPage';

// The public documents of the sign-in pages, in the same words as the onboarding steps.

export function TermsPage() {
  usePageMeta(
    'Terms of Service',
    'The terms that govern your use of Varnel and its hosted service.',
    'terms of service, legal, varnel',
  );
  return (
    <DocumentPage
      title="Terms of Service"
      subline={TERMS_VERSION_LINE}
      icon={FileText}
      iconTone="bg-primary/10 text-primary"
    >
      <TermsBody />
    </DocumentPage>
  );
}

export function PrivacyPage() {
  usePageMeta(
    'Privacy Notice',
    'What Varnel stores about you, where it is kept, and how your connection secrets are protected.',
    'privacy, data protection, encryption, varnel',
  );
  return (
    <DocumentPage
      title="Privacy Notice"
      subline={PRIVACY_SUBLINE}
      icon={ShieldCheck}
      iconTone="bg-emerald-100 text-emerald-700"
    >
      <p>{PRIVACY_INTRO}</p>
      <LegalSections sections={PRIVACY_SECTIONS} />
    </DocumentPage>
  );
}

export function WarningPage() {
  usePageMeta(
    'Beta Warning',
    'Varnel is in public beta: read the risks before connecting any database.',
    'beta, warning, risk, varnel',
  );
  return (
    <DocumentPage
      title="Beta Warning"
      subline={WARNING_SUBLINE}
      icon={AlertTriangle}
      iconTone="bg-amber-100 text-amber-600"
    >
      <WarningBody />
    </DocumentPage>
  );
}

export function ArticlePage() {
  usePageMeta(
    'Getting Started',
    'Sign up, add a project, browse your tables and run SQL: the first steps with Varnel.',
    'guide, getting started, tutorial, varnel',
  );
  return (
    <DocumentPage
      title="Getting Started with Varnel"
      subline={GUIDE_SUBLINE}
      icon={BookOpen}
      iconTone="bg-sky-100 text-sky-700"
    >
      <p>{GUIDE_INTRO}</p>
      <LegalSections sections={GUIDE_SECTIONS} numbered />
    </DocumentPage>
  );
}
