/** A user of the project's auth service as `list-users` answers it. */
export interface ProjectUser {
  id: string;
  email: string | null;
  email_confirmed_at: string | null;
  provider: string | null;
  created_at: string | null;
  last_sign_in_at: string | null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

/** Reads the `users` of a `list-users` answer; entries without an id are left out. */
export function projectUsersOf(answer: unknown): ProjectUser[] {
  const list = record(answer).users;
  const out: ProjectUser[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const u = record(raw);
    const id = text(u.id);
    if (!id) continue;
    out.push({
      id,
      email: text(u.email),
      email_confirmed_at: text(u.email_confirmed_at),
      provider: text(record(u.app_metadata).provider),
      created_at: text(u.created_at),
      last_sign_in_at: text(u.last_sign_in_at),
    });
  }
  return out;
}

/** The create-user form's problem: e-mail and password must be there once trimmed. */
export function firebaseUserFormProblem(email: string, password: string): string | null {
  return email.trim() === '' || password.trim() === '' ? 'Email and password are required' : null;
}
