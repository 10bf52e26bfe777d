import { createContext, useContext } from 'react';
import type { Session, User } from '@supabase/auth-js';

export interface AuthState {
  session: Session | null;
  user: User | null;
  /** True until the first answer about the session has arrived. */
  loading: boolean;
}

export interface AuthOperations {
  signIn: (email: string, password: string) => Promise<void>;
  /** Answers true when the backend signed the user in at once (no e-mail confirmation pending). */
  signUp: (
    email: string,
    password: string,
    firstName: string,
    lastName: string,
    country: string,
  ) => Promise<boolean>;
  signInWithGoogle: () => Promise<void>;
  signOut: () => Promise<void>;
}

export type AuthValue = AuthState & AuthOperations;

export const AuthContext = createContext<AuthValue | null>(null);

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error('useAuth must be used within AuthProvider');
  return value;
}
