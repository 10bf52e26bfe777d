// @vitest-environment node
import { createHmac } from 'node:crypto';
import ts from 'typescript';
import { describe, expect, it } from 'vitest';
import { DEFAULT_FUNCTION_SOURCE, FUNCTION_SOURCES } from './functionSources';

type Handler = (req: Request, info?: unknown) => Response | Promise<Response>;

function compile(source: string): { js: string; errors: string[] } {
  const out = ts.transpileModule(source, {
    reportDiagnostics: true,
    compilerOptions: { target: ts.ScriptTarget.ES2022, module: ts.ModuleKind.ESNext },
  });
  const errors = (out.diagnostics ?? []).map((d) =>
    ts.flattenDiagnosticMessageText(d.messageText, '\n'),
  );
  return { js: out.outputText, errors };
}

/** Runs a template as the platform would and returns the handler it registers. */
function load(source: string, env: Record<string, string> = {}): Handler {
  let handler: Handler | null = null;
  const deno = {
    serve: (h: Handler) => {
      handler = h;
    },
    env: { get: (name: string) => env[name] },
  };
  new Function('Deno', compile(source).js)(deno);
  if (!handler) throw new Error('no handler registered');
  return handler;
}

const post = (body: unknown, headers: Record<string, string> = {}) =>
  new Request('http://fn.test/', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...headers },
    body: typeof body === 'string' ? body : JSON.stringify(body),
  });

describe('function template sources', () => {
  it.each(Object.entries({ default: DEFAULT_FUNCTION_SOURCE, ...FUNCTION_SOURCES }))(
    '%s is valid TypeScript that registers one handler',
    (_, source) => {
      expect(compile(source).errors).toEqual([]);
      expect(() => load(source)).not.toThrow();
    },
  );

  it('the default source answers ok with its greeting', async () => {
    const res = await load(DEFAULT_FUNCTION_SOURCE)(new Request('http://fn.test/'));
    expect(await res.json()).toEqual({ ok: true, message: 'Hello from generated function' });
  });

  it('hello-world greets the posted name', async () => {
    const res = await load(FUNCTION_SOURCES['hello-world'])(post({ name: 'Ada' }));
    expect((await res.json()).message).toBe('Hello Ada!');
  });

  it('webhook-receiver accepts only bodies signed with the secret', async () => {
    const handler = load(FUNCTION_SOURCES['webhook-receiver'], { WEBHOOK_SECRET: 's3cret' });
    const body = JSON.stringify({ type: 'order.paid' });
    const good = createHmac('sha256', 's3cret').update(body).digest('hex');
    const bad = createHmac('sha256', 'other').update(body).digest('hex');
    const accepted = await handler(post(body, { 'x-signature': good }));
    expect([accepted.status, await accepted.json()]).toEqual([
      200,
      { received: true, type: 'order.paid' },
    ]);
    expect((await handler(post(body, { 'x-signature': bad }))).status).toBe(401);
    expect((await handler(post(body))).status).toBe(401);
  });

  it('payment-webhook checks the timestamped signature', async () => {
    const handler = load(FUNCTION_SOURCES['payment-webhook'], { STRIPE_WEBHOOK_SECRET: 'whsec' });
    const body = JSON.stringify({ type: 'charge.refunded', data: { object: {} } });
    const t = Math.floor(Date.now() / 1000);
    const sign = (at: number) =>
      `t=${at},v1=${createHmac('sha256', 'whsec').update(`${at}.${body}`).digest('hex')}`;
    expect((await handler(post(body, { 'stripe-signature': sign(t) }))).status).toBe(200);
    // A replayed delivery from an hour ago is refused even with a valid signature.
    expect((await handler(post(body, { 'stripe-signature': sign(t - 3600) }))).status).toBe(400);
  });

  it('jwt-guard lets through a valid token and refuses a forged one', async () => {
    const handler = load(FUNCTION_SOURCES['jwt-guard'], { JWT_SECRET: 'k' });
    const b64 = (v: unknown) => Buffer.from(JSON.stringify(v)).toString('base64url');
    const head = `${b64({ alg: 'HS256' })}.${b64({ sub: 'u1', role: 'authenticated' })}`;
    const token = (key: string) =>
      `${head}.${createHmac('sha256', key).update(head).digest('base64url')}`;
    const call = (t: string) =>
      handler(new Request('http://fn.test/', { headers: { Authorization: `Bearer ${t}` } }));
    const ok = await call(token('k'));
    expect(await ok.json()).toEqual({ user: 'u1', role: 'authenticated' });
    expect((await call(token('wrong'))).status).toBe(401);
  });

  it('rate-limiter counts per client and refuses the eleventh call in a minute', async () => {
    const handler = load(FUNCTION_SOURCES['rate-limiter']);
    const info = { remoteAddr: { hostname: '10.0.0.1' } };
    const statuses: number[] = [];
    let last: Response | null = null;
    for (let i = 0; i < 11; i++) {
      last = await handler(new Request('http://fn.test/'), info);
      statuses.push(last.status);
    }
    expect(statuses.filter((s) => s === 200)).toHaveLength(10);
    expect(last!.status).toBe(429);
    expect(last!.headers.get('RateLimit-Remaining')).toBe('0');
    const other = await handler(new Request('http://fn.test/'), {
      remoteAddr: { hostname: '10.0.0.2' },
    });
    expect(other.status).toBe(200);
  });

  it('data-transformer normalises keys and values', async () => {
    const res = await load(FUNCTION_SOURCES['data-transformer'])(
      post({ records: [{ firstName: ' Ada ', 'E-mail': ' ADA@X.IO ', Age: '36', vip: 'TRUE' }] }),
    );
    expect((await res.json()).records).toEqual([
      { first_name: 'Ada', e_mail: 'ada@x.io', age: 36, vip: true },
    ]);
  });

  it('ml-classifier labels texts from the examples', async () => {
    const res = await load(FUNCTION_SOURCES['ml-classifier'])(
      post({ texts: ['please refund the double charge', 'it crashes with an error'] }),
    );
    expect((await res.json()).results.map((r: { label: string }) => r.label)).toEqual([
      'billing',
      'bug',
    ]);
  });

  it('pdf-generator answers a PDF whose cross-reference offsets point at its objects', async () => {
    const res = await load(FUNCTION_SOURCES['pdf-generator'])(
      post({ title: 'Invoice (draft)', lines: ['Total: 12 EUR'] }),
    );
    expect(res.headers.get('Content-Type')).toBe('application/pdf');
    const text = new TextDecoder('latin1').decode(await res.arrayBuffer());
    expect(text.startsWith('%PDF-1.4')).toBe(true);
    expect(text).toContain('(Invoice \\(draft\\)) Tj');
    const offsets = [...text.matchAll(/^(\d{10}) 00000 n $/gm)].map((m) => Number(m[1]));
    expect(offsets).toHaveLength(5);
    offsets.forEach((at, i) => expect(text.slice(at, at + 8)).toBe(`${i + 1} 0 obj\n`));
    const xref = Number(/startxref\n(\d+)/.exec(text)![1]);
    expect(text.slice(xref, xref + 4)).toBe('xref');
  });

  it('api-proxy refuses paths that climb out of the upstream', async () => {
    const res = await load(FUNCTION_SOURCES['api-proxy'], { UPSTREAM_URL: 'https://up.test' })(
      new Request('http://fn.test/?path=/../admin'),
    );
    expect(res.status).toBe(400);
  });
});
