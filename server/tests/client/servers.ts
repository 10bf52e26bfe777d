// What the tests know about a running server, and helpers to get a signed-in stock client.
import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { readFileSync } from 'node:fs';

export interface ServerInfo {
  dialect: 'sqlite' | 'postgres';
  url: string;
  key: string;
  logPath: string;
}

// Node 20 has no WebSocket, and the client builds its realtime part eagerly. Varnel never opens a
// realtime connection, so a transport that refuses to be used is enough.
class NoRealtime {
  constructor() {
    throw new Error('realtime is not used');
  }
}

export function newClient(server: ServerInfo): SupabaseClient {
  return createClient(server.url, server.key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: NoRealtime as never },
  });
}

let counter = 0;
export function uniqueEmail(tag: string): string {
  counter += 1;
  return `${tag}-${process.pid}-${Date.now()}-${counter}@example.com`;
}

// The newest link the server logged for this address (mail goes to the log without SMTP).
export async function mailLink(server: ServerInfo, email: string): Promise<string> {
  const escaped = email.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const pattern = new RegExp(`\\[mail\\] to=${escaped} .*link=(\\S+)`, 'g');
  for (let i = 0; i < 100; i += 1) {
    const matches = [...readFileSync(server.logPath, 'utf8').matchAll(pattern)];
    if (matches.length > 0) return matches[matches.length - 1][1];
    await new Promise((r) => setTimeout(r, 20));
  }
  throw new Error(`no mail with a link for ${email} in ${server.logPath}`);
}

// A confirmed account, signed in on a fresh client.
export async function signedInClient(
  server: ServerInfo,
  email = uniqueEmail('user'),
  password = 'correct-horse-9',
): Promise<{ client: SupabaseClient; userId: string; email: string; password: string }> {
  const client = newClient(server);
  const signUp = await client.auth.signUp({ email, password });
  if (signUp.error) throw signUp.error;
  if (!signUp.data.session) {
    const confirm = await fetch(await mailLink(server, email), { redirect: 'manual' });
    if (confirm.status >= 400) throw new Error(`confirmation link answered ${confirm.status}`);
    const signIn = await client.auth.signInWithPassword({ email, password });
    if (signIn.error) throw signIn.error;
  }
  const { data } = await client.auth.getUser();
  if (!data.user) throw new Error('no user after sign-in');
  return { client, userId: data.user.id, email, password };
}
