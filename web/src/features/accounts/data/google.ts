import type { Session } from '@supabase/auth-js';
import { backend } from '@/backend/client';
import { callService } from '@/backend/callService';

export interface GoogleExchange {
  success?: boolean;
  token?: string;
  is_new_user?: boolean;
}

export async function exchangeGoogleCode(code: string, redirectUri: string) {
  return callService<GoogleExchange | null>(
    'google-auth-exchange',
    { code, redirect_uri: redirectUri },
    { requireAuth: false },
  );
}

/** Signs in with the one-time token hash the exchange answered. */
export async function signInWithTokenHash(tokenHash: string): Promise<Session> {
  const { data, error } = await backend.auth.verifyOtp({
    token_hash: tokenHash,
    type: 'magiclink',
  });
  if (error) {
    console.error('verifyOtp failed:', error);
    throw new Error(error.message || 'Failed to establish session');
  }
  if (!data.session) throw new Error('No session returned');
  return data.session;
}

/** The user's onboarding flag; null when the user has no profile row yet. */
export async function fetchOnboardingCompleted(userId: string): Promise<boolean | null> {
  const { data, error } = await backend
    .from('profiles')
    .select('onboarding_completed')
    .eq('user_id', userId)
    .maybeSingle();
  if (error) throw error;
  if (!data) return null;
  return Boolean((data as { onboarding_completed: unknown }).onboarding_completed);
}
