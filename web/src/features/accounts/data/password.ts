import type { AuthChangeEvent, Session } from '@supabase/auth-js';
import { backend } from '@/backend/client';

/** Asks the backend to e-mail a reset link (and code) that returns to `redirectTo`. */
export async function requestPasswordReset(email: string, redirectTo: string): Promise<void> {
  const { error } = await backend.auth.resetPasswordForEmail(email, { redirectTo });
  if (error) throw error;
}

/**
 * Sets a new password for a user who has none yet or who just came from a recovery link or code;
 * the server asks for nothing else in those cases.
 */
export async function updatePassword(password: string): Promise<void> {
  const { error } = await backend.auth.updateUser({ password });
  if (error) throw error;
}

/** Replaces the signed-in user's password; the server checks the current one. */
export async function changePassword(currentPassword: string, password: string): Promise<void> {
  const { error } = await backend.auth.updateUser({ password, current_password: currentPassword });
  if (error) throw error;
}

export async function currentSession(): Promise<Session | null> {
  const { data } = await backend.auth.getSession();
  return data.session;
}

/** Calls `listener` on every session notification until the returned function is called. */
export function watchSession(
  listener: (event: AuthChangeEvent, session: Session | null) => void,
): () => void {
  const { data } = backend.auth.onAuthStateChange(listener);
  return () => data.subscription.unsubscribe();
}

/** Adopts the session a recovery link carried in its address fragment. */
export async function adoptSession(accessToken: string, refreshToken: string): Promise<Session> {
  const { data, error } = await backend.auth.setSession({
    access_token: accessToken,
    refresh_token: refreshToken,
  });
  if (error) throw error;
  if (!data.session) throw new Error('No session returned');
  return data.session;
}

/** Signs in with the six-digit code of a password-reset e-mail. */
export async function verifyRecoveryCode(email: string, code: string): Promise<Session> {
  const { data, error } = await backend.auth.verifyOtp({ email, token: code, type: 'recovery' });
  if (error) throw error;
  if (!data.session) throw new Error('No session returned');
  return data.session;
}
