import { useEffect, useMemo, useState, type ReactNode } from 'react';
import type { Session } from '@supabase/auth-js';
import { backend } from '@/backend/client';
import { AuthContext, type AuthOperations, type AuthState } from '@/shared/session/authContext';
import { signUpMetadata } from './signUpMetadata';

export const GOOGLE_NOT_CONFIGURED = 'Google Client ID is not configured';

const operations: AuthOperations = {
  async signIn(email, password) {
    const { error } = await backend.auth.signInWithPassword({ email, password });
    if (error) throw error;
  },
  async signUp(email, password, firstName, lastName, country) {
    const { data, error } = await backend.auth.signUp({
      email,
      password,
      options: {
        data: signUpMetadata(firstName, lastName, country),
        emailRedirectTo: window.location.origin,
      },
    });
    if (error) throw error;
    return data.session !== null;
  },
  async signInWithGoogle() {
    throw new Error(GOOGLE_NOT_CONFIGURED);
  },
  async signOut() {
    const { error } = await backend.auth.signOut({ scope: 'local' });
    if (error) throw error;
  },
};

/** Holds the signed-in session for everything below it. */
export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthState>({ session: null, user: null, loading: true });

  useEffect(() => {
    let active = true;
    const accept = (session: Session | null) => {
      if (active) setState({ session, user: session?.user ?? null, loading: false });
    };
    const { data } = backend.auth.onAuthStateChange((_event, session) => accept(session));
    backend.auth
      .getSession()
      .then(({ data: current }) => accept(current.session))
      .catch(() => accept(null));
    return () => {
      active = false;
      data.subscription.unsubscribe();
    };
  }, []);

  const value = useMemo(() => ({ ...state, ...operations }), [state]);
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}
