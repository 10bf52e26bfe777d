import { useState } from 'react';
import { useLocation, useNavigate } from 'react-router-dom';
import { AlertTriangle } from 'lucide-react';
import { useAuth } from '@/shared/session';
import { usePageMeta } from '@/shared/layout/usePageMeta';
import { AuthFrame } from '../frame/AuthFrame';
import { hasAcceptedTerms, onboardingDisplayName, readHandover, signeeName } from './handover';
import { InfoBoxes, LegalDocument, WarningBody } from './LegalDocument';
import { WARNING_SUBLINE } from './legalText';
import { useRestartWhen } from './useRestartWhen';

/** Onboarding step 2: read and acknowledge the beta warning. */
export function WarningStepPage() {
  const { user } = useAuth();
  const { state } = useLocation();
  const navigate = useNavigate();
  const [drawnAt] = useState(() => new Date());
  const missing = !hasAcceptedTerms(state);

  usePageMeta(
    'Beta Warning',
    'Review and acknowledge the beta warning to finish onboarding.',
    'onboarding, warning, beta risk acknowledgement',
  );
  useRestartWhen(missing);

  if (missing) return null;

  const accept = () => {
    const handover = readHandover(state);
    navigate('/onboarding/workspace', {
      state: {
        terms_accepted: true,
        terms_accepted_at: handover.terms_accepted_at,
        warning_accepted: true,
        warning_accepted_at: new Date().toISOString(),
        displayName: onboardingDisplayName(user),
      },
    });
  };

  return (
    <AuthFrame reversed>
      <LegalDocument
        title="Beta Warning"
        subline={WARNING_SUBLINE}
        acceptLabel="I Understand & Accept Risks"
        onAccept={accept}
        icon={AlertTriangle}
        iconTone="bg-amber-100 text-amber-600"
      >
        <WarningBody />
        <InfoBoxes
          boxes={[
            { label: 'Acknowledged by', value: signeeName(user) },
            { label: 'Email address', value: user?.email || '—' },
            { label: 'Acknowledge date', value: drawnAt.toLocaleDateString() },
          ]}
        />
      </LegalDocument>
    </AuthFrame>
  );
}
