import { readFile } from 'node:fs/promises';
import type { Page } from 'playwright-core';
import { inject } from 'vitest';

export interface StoredSession {
  access_token: string;
  refresh_token: string;
  expires_in: number;
  expires_at?: number;
  token_type: string;
  user: { id: string; email: string };
}

async function post(path: string, body: unknown, accessToken?: string): Promise<Response> {
  return fetch(`${inject('backendUrl')}${path}`, {
    method: 'POST',
    headers: {
      apikey: inject('publishableKey'),
      'Content-Type': 'application/json',
      ...(accessToken ? { Authorization: `Bearer ${accessToken}` } : {}),
    },
    body: JSON.stringify(body),
  });
}

/** Asks for a password-reset mail as the interface does, with the given return address. */
export async function requestRecovery(email: string, redirectTo: string) {
  const response = await post(`/auth/v1/recover?redirect_to=${encodeURIComponent(redirectTo)}`, {
    email,
  });
  if (!response.ok) throw new Error(`recover failed: ${response.status} ${await response.text()}`);
}

/** Calls a server function as the session's user; fails on an error answer. */
export async function callFunction(
  session: StoredSession,
  name: string,
  body: unknown,
): Promise<Record<string, unknown>> {
  const response = await post(`/functions/v1/${name}`, body, session.access_token);
  const text = await response.text();
  if (!response.ok) throw new Error(`${name} failed: ${response.status} ${text}`);
  return JSON.parse(text) as Record<string, unknown>;
}

/** Finishes onboarding the way the last onboarding step does. */
export async function completeOnboarding(session: StoredSession, workspaceName: string) {
  const now = new Date().toISOString();
  await callFunction(session, 'upload-onboarding-docs', {
    user_id: session.user.id,
    terms_doc: null,
    warning_doc: null,
    terms_accepted_at: now,
    warning_accepted_at: now,
    displayName: 'Ada Lovelace',
    workspaceName,
    baseCurrency: 'USD',
  });
}

/** A project on a real PostgreSQL server, created through the same call as the add-project wizard. */
export async function createPostgresProject(
  session: StoredSession,
  name: string,
  connectionString: string,
): Promise<string> {
  const answer = await callFunction(session, 'project-secure', {
    action: 'create-project',
    payload: {
      name,
      db_provider: 'custom_postgres',
      workspace_id: null,
      theme_color: 'blue',
      credentials: { connection_string: connectionString },
    },
  });
  const project = Array.isArray(answer.project) ? answer.project[0] : answer.project;
  const id = (project as { id?: unknown } | undefined)?.id;
  if (typeof id !== 'string') throw new Error(`no project id in ${JSON.stringify(answer)}`);
  return id;
}

export interface MailLine {
  subject: string;
  code?: string;
  link?: string;
}

async function mailLines(email: string): Promise<string[]> {
  return (await readFile(inject('serverLog'), 'utf8'))
    .split('\n')
    .filter((l) => l.includes(`[mail] to=${email} `));
}

/** How many mails to `email` the server has written so far. */
export async function mailCount(email: string): Promise<number> {
  return (await mailLines(email)).length;
}

/**
 * The first mail to `email` after the first `seen` ones, read from the server's log the way a
 * person on a machine without mail would read it.
 */
export async function nextMail(email: string, seen: number): Promise<MailLine> {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    const line = (await mailLines(email))[seen];
    if (line) {
      return {
        subject: /subject="([^"]*)"/.exec(line)?.[1] ?? '',
        code: /\bcode=(\d{6})\b/.exec(line)?.[1],
        link: /\blink=(\S+)/.exec(line)?.[1],
      };
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`no mail number ${seen + 1} to ${email} in the server log`);
}

/** The six-digit code of the newest mail to `email`. */
async function mailedCode(email: string): Promise<string> {
  const seen = await mailCount(email);
  const code = (await nextMail(email, Math.max(seen - 1, 0))).code;
  if (!code) throw new Error(`the newest mail to ${email} has no code`);
  return code;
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

/**
 * Puts the session where the interface's backend client keeps it, as a window that was signed in
 * before a restart would find it. `page` must already show a page of the interface's origin.
 */
export async function storeSession(page: Page, session: StoredSession) {
  await page.evaluate(([key, value]) => localStorage.setItem(key, value), [
    sessionStorageKey(),
    JSON.stringify(session),
  ] as const);
}
