export type GateDecision = 'wait' | 'login' | 'onboarding' | 'render';

export interface GateInput {
  loading: boolean;
  signedIn: boolean;
  /** The profile read is still on its first load. */
  profileLoading: boolean;
  /** `onboarding_completed` of the loaded profile; undefined when there is no profile (absent or failed). */
  onboardingCompleted: boolean | undefined;
  pathname: string;
}

/** Pages a user who has not finished onboarding may still open. */
export function isOnboardingExempt(pathname: string): boolean {
  return pathname.startsWith('/onboarding/') || pathname === '/auth/set-password';
}

export function gateDecision(input: GateInput): GateDecision {
  if (input.loading || (input.signedIn && input.profileLoading)) return 'wait';
  if (!input.signedIn) return 'login';
  if (input.onboardingCompleted === false && !isOnboardingExempt(input.pathname))
    return 'onboarding';
  return 'render';
}
