/** What the verification page needs to create the account once the e-mail code is accepted. */
export interface SignUpHandover {
  email: string;
  password: string;
  firstName: string;
  lastName: string;
  country: string;
}

// Held in memory only: the password must never reach the history entry or any storage, so a
// reload of the verification page deliberately loses it.
let pending: SignUpHandover | null = null;

export function holdSignUp(handover: SignUpHandover): void {
  pending = { ...handover };
}

export function peekSignUp(): SignUpHandover | null {
  return pending;
}

export function dropSignUp(): void {
  pending = null;
}
