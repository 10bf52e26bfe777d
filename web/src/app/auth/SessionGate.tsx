import { useEffect, type ReactNode } from 'react';
import { Navigate, useLocation } from 'react-router-dom';
import { useAuth } from '@/shared/session/authContext';
import { gateDecision } from './gateDecision';
import { useWorkspaceProfile } from '@/shared/session/profile';
import { FullPageSpinner } from '@/shared/layout/FullPageSpinner';

function OnboardingRedirect() {
  useEffect(() => {
    console.log('Onboarding not completed, redirecting...');
  }, []);
  return <Navigate to="/onboarding/terms" replace />;
}

/** Lets signed-in users with finished onboarding through; sends everyone else where they belong. */
export function SessionGate({ children }: { children: ReactNode }) {
  const { user, loading } = useAuth();
  const profile = useWorkspaceProfile();
  const { pathname } = useLocation();

  // A failed read counts as no profile: the user gets through without the onboarding check.
  // Only the very first load waits: a failed read is read again whenever another observer of
  // the profile mounts (e.g. the sidebar), and waiting for those re-reads would unmount the
  // page, remount it, read again, and never settle.
  const decision = gateDecision({
    loading,
    signedIn: user !== null,
    profileLoading: profile.isLoading && profile.errorUpdatedAt === 0,
    onboardingCompleted: profile.data?.onboarding_completed,
    pathname,
  });

  switch (decision) {
    case 'wait':
      return <FullPageSpinner />;
    case 'login':
      return <Navigate to="/login" replace />;
    case 'onboarding':
      return <OnboardingRedirect />;
    default:
      return <>{children}</>;
  }
}
