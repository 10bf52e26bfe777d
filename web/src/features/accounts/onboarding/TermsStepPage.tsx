import { useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { FileText } from 'lucide-react';
import { useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { AuthFrame } from '../frame/AuthFrame';
import { signeeName } from './handover';
import { InfoBoxes, LegalDocument, TermsBody } from './LegalDocument';
import { TERMS_FINAL, TERMS_VERSION_LINE } from './legalText';

/** Onboarding step 1: read and accept the terms of service. */
export function TermsStepPage() {
  const { user } = useAuth();
  const navigate = useNavigate();
  const [drawnAt] = useState(() => new Date());

  usePageMeta(
    'Terms of Service',
    'Review and accept Terms of Service to continue.',
    'onboarding, terms of service, compliance',
  );

  const accept = () =>
    navigate('/onboarding/warning', {
      state: { terms_accepted: true, terms_accepted_at: new Date().toISOString() },
    });

  return (
    <AuthFrame reversed>
      <LegalDocument
        title="Terms of Service"
        subline={TERMS_VERSION_LINE}
        acceptLabel="I Accept & Continue"
        onAccept={accept}
        icon={FileText}
        iconTone="bg-primary/10 text-primary"
      >
        <TermsBody />
        <section className="space-y-2">
          <h3 className="font-semibold text-foreground">Final acknowledgment</h3>
          <p>{TERMS_FINAL}</p>
        </section>
        <InfoBoxes
          boxes={[
            { label: 'Signee', value: signeeName(user) },
            { label: 'Verified email', value: user?.email || '—' },
            { label: 'Timestamp', value: drawnAt.toLocaleString() },
          ]}
        />
      </LegalDocument>
    </AuthFrame>
  );
}
