import { readFile } from 'node:fs/promises';
import { inject } from 'vitest';

export interface StoredSession {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  expires_at?: number;
  token_type: string;
  user: { id: string; email: string };
}

async function post(path: string, body: unknown): Promise<Response> {
  return fetch(`${inject('backendUrl')}${path}`, {
    method: 'POST',
    headers: { apikey: inject('publishableKey'), 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
}

/** The six-digit code of the newest mail to `email`, read from the server's log. */
async function mailedCode(email: string): Promise<string> {
  const deadline = Date.now() + 10_000;
  while (Date.now() < deadline) {
    const lines = (await readFile(inject('serverLog'), 'utf8'))
      .split('\n')
      .filter((l) => l.includes(`[mail] to=${email} `));
    const code = /code=(\d{6})/.exec(lines.at(-1) ?? '')?.[1];
    if (code) return code;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no mail with a code to ${email} in the server log`);
}

/** A new account with a confirmed address, signed in: created the way a person would. */
export async function createConfirmedAccount(
  email: string,
  password: string,
): Promise<StoredSession> {
  const signUp = await post('/auth/v1/signup', {
    email,
    password,
    data: { first_name: 'Ada', last_name: 'Lovelace', country: 'GB', display_name: 'Ada Lovelace' },
  });
  if (!signUp.ok) throw new Error(`sign-up failed: ${signUp.status} ${await signUp.text()}`);
  const verify = await post('/auth/v1/verify', {
    type: 'signup',
    email,
    token: await mailedCode(email),
  });
  if (!verify.ok) throw new Error(`verification failed: ${verify.status} ${await verify.text()}`);
  return (await verify.json()) as StoredSession;
}

/** The local-storage key under which the interface's backend client keeps its session. */
export function sessionStorageKey(): string {
  return `sb-${new URL(inject('backendUrl')).hostname.split('.')[0]}-auth-token`;
}
