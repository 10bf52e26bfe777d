// Sources of the server-function templates. Each is a complete Deno handler that runs as
// deployed; settings it needs come from environment variables named in its first lines.

const json = `const json = (body: unknown, status = 200) =>
  new Response(JSON.stringify(body), {
    status,
    headers: { 'Content-Type': 'application/json' },
  });
`;

export const DEFAULT_FUNCTION_SOURCE = `Deno.serve(() =>
  new Response(JSON.stringify({ ok: true, message: 'Hello from generated function' }), {
    headers: { 'Content-Type': 'application/json' },
  }),
);
`;

const helloWorld = `${json}
Deno.serve(async (req) => {
  const url = new URL(req.url);
  let name = url.searchParams.get('name') ?? 'world';
  if (req.method === 'POST') {
    const body = await req.json().catch(() => ({}));
    if (typeof body.name === 'string' && body.name.trim()) name = body.name.trim();
  }
  return json({ message: 'Hello ' + name + '!', time: new Date().toISOString() });
});
`;

const sendEmail = `// Sends one e-mail through the Resend API. Settings: RESEND_API_KEY, MAIL_FROM.
${json}
Deno.serve(async (req) => {
  if (req.method !== 'POST') return json({ error: 'Use POST' }, 405);
  const { to, subject, text } = await req.json().catch(() => ({}));
  if (!to || !subject || !text) return json({ error: 'to, subject and text are required' }, 400);
  const apiKey = Deno.env.get('RESEND_API_KEY');
  if (!apiKey) return json({ error: 'RESEND_API_KEY is not set' }, 500);
  const res = await fetch('https://api.resend.com/emails', {
    method: 'POST',
    headers: { Authorization: 'Bearer ' + apiKey, 'Content-Type': 'application/json' },
    body: JSON.stringify({ from: Deno.env.get('MAIL_FROM'), to, subject, text }),
  });
  const answer = await res.json().catch(() => ({}));
  return res.ok ? json({ sent: true, id: answer.id }) : json({ error: answer }, 502);
});
`;

const hmac = `async function hmacHex(secret: string, payload: string): Promise<string> {
  const key = await crypto.subtle.importKey(
    'raw',
    new TextEncoder().encode(secret),
    { name: 'HMAC', hash: 'SHA-256' },
    false,
    ['sign'],
  );
  const mac = await crypto.subtle.sign('HMAC', key, new TextEncoder().encode(payload));
  return Array.from(new Uint8Array(mac), (b) => b.toString(16).padStart(2, '0')).join('');
}

function sameText(a: string, b: string): boolean {
  if (a.length !== b.length) return false;
  let diff = 0;
  for (let i = 0; i < a.length; i++) diff |= a.charCodeAt(i) ^ b.charCodeAt(i);
  return diff === 0;
}
`;

const webhookReceiver = `// Accepts webhooks signed with HMAC-SHA256 of the raw body (header x-signature, hex).
// Settings: WEBHOOK_SECRET.
${json}
${hmac}
Deno.serve(async (req) => {
  if (req.method !== 'POST') return json({ error: 'Use POST' }, 405);
  const raw = await req.text();
  const secret = Deno.env.get('WEBHOOK_SECRET') ?? '';
  const signature = req.headers.get('x-signature') ?? '';
  if (!secret || !sameText(await hmacHex(secret, raw), signature.toLowerCase())) {
    return json({ error: 'Invalid signature' }, 401);
  }
  let event: { type?: string };
  try {
    event = JSON.parse(raw);
  } catch {
    return json({ error: 'Body is not JSON' }, 400);
  }
  console.log('webhook received', event.type ?? 'unknown');
  return json({ received: true, type: event.type ?? null });
});
`;

const jwtGuard = `// Lets through only requests with a valid HS256 bearer token. Settings: JWT_SECRET.
${json}
const decode = (part: string) =>
  Uint8Array.from(atob(part.replace(/-/g, '+').replace(/_/g, '/')), (c) => c.charCodeAt(0));

async function verify(token: string, secret: string): Promise<Record<string, unknown> | null> {
  const [header, payload, signature] = token.split('.');
  if (!header || !payload || !signature) return null;
  const key = await crypto.subtle.importKey(
    'raw',
    new TextEncoder().encode(secret),
    { name: 'HMAC', hash: 'SHA-256' },
    false,
    ['verify'],
  );
  const signed = new TextEncoder().encode(header + '.' + payload);
  if (!(await crypto.subtle.verify('HMAC', key, decode(signature), signed))) return null;
  const claims = JSON.parse(new TextDecoder().decode(decode(payload)));
  if (typeof claims.exp === 'number' && claims.exp * 1000 < Date.now()) return null;
  return claims;
}

Deno.serve(async (req) => {
  const token = (req.headers.get('Authorization') ?? '').replace(/^Bearer\\s+/i, '');
  const claims = token ? await verify(token, Deno.env.get('JWT_SECRET') ?? '') : null;
  if (!claims) return json({ error: 'Unauthorized' }, 401);
  return json({ user: claims.sub, role: claims.role ?? null });
});
`;

const dbQuery = `// Reads rows of one table through the project's REST API.
// Settings: SUPABASE_URL, SUPABASE_SERVICE_ROLE_KEY, QUERY_TABLE (default "todos").
${json}
Deno.serve(async (req) => {
  const url = new URL(req.url);
  const limit = Math.min(Number(url.searchParams.get('limit') ?? 20) || 20, 100);
  const table = encodeURIComponent(Deno.env.get('QUERY_TABLE') ?? 'todos');
  const key = Deno.env.get('SUPABASE_SERVICE_ROLE_KEY') ?? '';
  const res = await fetch(
    Deno.env.get('SUPABASE_URL') + '/rest/v1/' + table + '?select=*&limit=' + limit,
    { headers: { apikey: key, Authorization: 'Bearer ' + key } },
  );
  if (!res.ok) return json({ error: await res.text() }, res.status);
  return json({ rows: await res.json() });
});
`;

const imageResize = `// Returns a resized copy of a stored image through the storage render endpoint.
// GET ?bucket=images&path=cat.png&width=300. Settings: SUPABASE_URL, SUPABASE_SERVICE_ROLE_KEY.
Deno.serve(async (req) => {
  const q = new URL(req.url).searchParams;
  const bucket = q.get('bucket');
  const path = q.get('path');
  const width = Math.min(Math.max(Number(q.get('width') ?? 300) || 300, 16), 2500);
  if (!bucket || !path) return new Response('bucket and path are required', { status: 400 });
  const key = Deno.env.get('SUPABASE_SERVICE_ROLE_KEY') ?? '';
  const target =
    Deno.env.get('SUPABASE_URL') + '/storage/v1/render/image/authenticated/' +
    encodeURIComponent(bucket) + '/' + path.split('/').map(encodeURIComponent).join('/') +
    '?width=' + width + '&resize=contain';
  const res = await fetch(target, { headers: { apikey: key, Authorization: 'Bearer ' + key } });
  return new Response(res.body, {
    status: res.status,
    headers: { 'Content-Type': res.headers.get('Content-Type') ?? 'image/jpeg' },
  });
});
`;

const taskScheduler = `// Runs due tasks; call it from a cron schedule. Tasks are named in the request body
// ({"tasks": ["cleanup", "digest"]}) or default to all known ones.
${json}
const tasks: Record<string, () => Promise<string>> = {
  cleanup: async () => 'removed expired sessions',
  digest: async () => 'queued daily digest',
  heartbeat: async () => 'alive at ' + new Date().toISOString(),
};

Deno.serve(async (req) => {
  const body = req.method === 'POST' ? await req.json().catch(() => ({})) : {};
  const names: string[] = Array.isArray(body.tasks) ? body.tasks : Object.keys(tasks);
  const results = [];
  for (const name of names) {
    const task = tasks[name];
    if (!task) {
      results.push({ name, ok: false, error: 'unknown task' });
      continue;
    }
    const started = Date.now();
    try {
      results.push({ name, ok: true, result: await task(), ms: Date.now() - started });
    } catch (e) {
      results.push({ name, ok: false, error: String(e) });
    }
  }
  return json({ ran: results.length, results });
});
`;

const errorLogger = `// Stores client errors in the error_logs table (message, stack, url, level).
// Settings: SUPABASE_URL, SUPABASE_SERVICE_ROLE_KEY.
${json}
Deno.serve(async (req) => {
  if (req.method !== 'POST') return json({ error: 'Use POST' }, 405);
  const { message, stack, url, level = 'error' } = await req.json().catch(() => ({}));
  if (typeof message !== 'string' || !message) return json({ error: 'message is required' }, 400);
  const key = Deno.env.get('SUPABASE_SERVICE_ROLE_KEY') ?? '';
  const res = await fetch(Deno.env.get('SUPABASE_URL') + '/rest/v1/error_logs', {
    method: 'POST',
    headers: { apikey: key, Authorization: 'Bearer ' + key, 'Content-Type': 'application/json' },
    body: JSON.stringify({
      message: message.slice(0, 2000),
      stack: typeof stack === 'string' ? stack.slice(0, 8000) : null,
      url: url ?? null,
      level,
      user_agent: req.headers.get('user-agent'),
    }),
  });
  return res.ok ? json({ logged: true }, 201) : json({ error: await res.text() }, 502);
});
`;

const apiProxy = `// Forwards GET requests to one upstream API and adds its key, so the key never reaches
// the browser. GET ?path=/v1/items. Settings: UPSTREAM_URL, UPSTREAM_API_KEY.
Deno.serve(async (req) => {
  const path = new URL(req.url).searchParams.get('path') ?? '/';
  if (!path.startsWith('/') || path.includes('..')) {
    return new Response('path must be absolute', { status: 400 });
  }
  const upstream = new URL(path, Deno.env.get('UPSTREAM_URL'));
  const res = await fetch(upstream, {
    headers: { Authorization: 'Bearer ' + (Deno.env.get('UPSTREAM_API_KEY') ?? '') },
  });
  return new Response(res.body, {
    status: res.status,
    headers: { 'Content-Type': res.headers.get('Content-Type') ?? 'application/json' },
  });
});
`;

const smsSender = `// Sends an SMS through Twilio. Settings: TWILIO_ACCOUNT_SID, TWILIO_AUTH_TOKEN, TWILIO_FROM.
${json}
Deno.serve(async (req) => {
  if (req.method !== 'POST') return json({ error: 'Use POST' }, 405);
  const { to, message } = await req.json().catch(() => ({}));
  if (!/^\\+[1-9][0-9]{6,14}$/.test(to ?? '')) return json({ error: 'to must be E.164' }, 400);
  if (!message) return json({ error: 'message is required' }, 400);
  const sid = Deno.env.get('TWILIO_ACCOUNT_SID') ?? '';
  const res = await fetch(
    'https://api.twilio.com/2010-04-01/Accounts/' + sid + '/Messages.json',
    {
      method: 'POST',
      headers: {
        Authorization: 'Basic ' + btoa(sid + ':' + (Deno.env.get('TWILIO_AUTH_TOKEN') ?? '')),
        'Content-Type': 'application/x-www-form-urlencoded',
      },
      body: new URLSearchParams({ To: to, From: Deno.env.get('TWILIO_FROM') ?? '', Body: message }),
    },
  );
  const answer = await res.json().catch(() => ({}));
  return res.ok ? json({ sent: true, sid: answer.sid }) : json({ error: answer.message }, 502);
});
`;

const pdfGenerator = `// Builds a one-page PDF from POSTed {"title", "lines": [...]} without any library.
const escape = (s: string) => s.replace(/[\\\\()]/g, (c) => '\\\\' + c);

function pdf(title: string, lines: string[]): Uint8Array {
  const text = [title, '', ...lines]
    .slice(0, 45)
    .map((line, i) => 'BT /F1 ' + (i === 0 ? 18 : 11) + ' Tf 50 ' + (790 - i * 16) +
      ' Td (' + escape(line) + ') Tj ET')
    .join('\\n');
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] ' +
      '/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>',
    '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>',
    '<< /Length ' + text.length + ' >>\\nstream\\n' + text + '\\nendstream',
  ];
  let out = '%PDF-1.4\\n';
  const offsets = objects.map((body, i) => {
    const at = out.length;
    out += (i + 1) + ' 0 obj\\n' + body + '\\nendobj\\n';
    return at;
  });
  const xref = out.length;
  out += 'xref\\n0 ' + (objects.length + 1) + '\\n0000000000 65535 f \\n';
  for (const at of offsets) out += String(at).padStart(10, '0') + ' 00000 n \\n';
  out += 'trailer << /Size ' + (objects.length + 1) + ' /Root 1 0 R >>\\nstartxref\\n' +
    xref + '\\n%%EOF';
  return new TextEncoder().encode(out);
}

Deno.serve(async (req) => {
  const { title = 'Document', lines = [] } = await req.json().catch(() => ({}));
  // Helvetica in a plain PDF only covers Latin-1; anything else becomes "?".
  const latin = (s: unknown) => String(s).replace(/[^\\x20-\\xff]/g, '?');
  return new Response(pdf(latin(title), (lines as unknown[]).map(latin)), {
    headers: { 'Content-Type': 'application/pdf' },
  });
});
`;

const paymentWebhook = `// Verifies Stripe webhooks (Stripe-Signature: t=…,v1=…) and handles payment events.
// Settings: STRIPE_WEBHOOK_SECRET.
${json}
${hmac}
Deno.serve(async (req) => {
  const raw = await req.text();
  const parts = Object.fromEntries(
    (req.headers.get('stripe-signature') ?? '').split(',').map((p) => p.split('=', 2)),
  );
  const secret = Deno.env.get('STRIPE_WEBHOOK_SECRET') ?? '';
  const fresh = Math.abs(Date.now() / 1000 - Number(parts.t)) < 300;
  if (!secret || !fresh || !sameText(await hmacHex(secret, parts.t + '.' + raw), parts.v1 ?? '')) {
    return json({ error: 'Invalid signature' }, 400);
  }
  const event = JSON.parse(raw);
  switch (event.type) {
    case 'payment_intent.succeeded':
      console.log('paid', event.data.object.id, event.data.object.amount);
      break;
    case 'payment_intent.payment_failed':
      console.log('payment failed', event.data.object.id);
      break;
    default:
      console.log('ignored', event.type);
  }
  return json({ received: true });
});
`;

const dataTransformer = `// Normalises records: trims texts, lower-cases e-mails, snake_cases keys and turns
// numeric and boolean texts into values. POST {"records": [...]}.
${json}
const snake = (key: string) =>
  key.trim().replace(/([a-z0-9])([A-Z])/g, '$1_$2').replace(/[\\s-]+/g, '_').toLowerCase();

function normalise(value: unknown, key: string): unknown {
  if (typeof value !== 'string') return value;
  const text = value.trim();
  if (key.replace(/_/g, '').includes('email')) return text.toLowerCase();
  if (/^-?\\d+(\\.\\d+)?$/.test(text)) return Number(text);
  if (/^(true|false)$/i.test(text)) return text.toLowerCase() === 'true';
  return text === '' ? null : text;
}

Deno.serve(async (req) => {
  const { records } = await req.json().catch(() => ({}));
  if (!Array.isArray(records)) return json({ error: 'records must be an array' }, 400);
  const out = records.map((record) =>
    Object.fromEntries(
      Object.entries(record ?? {}).map(([k, v]) => [snake(k), normalise(v, snake(k))]),
    ),
  );
  return json({ count: out.length, records: out });
});
`;

const videoProcessing = `// Accepts a stored video for transcoding: checks it, then queues a job row in
// video_jobs for a worker with ffmpeg. POST {"bucket", "path", "formats": ["720p"]}.
// Settings: SUPABASE_URL, SUPABASE_SERVICE_ROLE_KEY.
${json}
const FORMATS = ['360p', '720p', '1080p'];

Deno.serve(async (req) => {
  const { bucket, path, formats = ['720p'] } = await req.json().catch(() => ({}));
  if (!bucket || !/\\.(mp4|mov|webm|mkv)$/i.test(path ?? '')) {
    return json({ error: 'bucket and a video path (.mp4, .mov, .webm, .mkv) are required' }, 400);
  }
  const wanted = (formats as string[]).filter((f) => FORMATS.includes(f));
  if (wanted.length === 0) return json({ error: 'formats must name ' + FORMATS.join(', ') }, 400);
  const key = Deno.env.get('SUPABASE_SERVICE_ROLE_KEY') ?? '';
  const res = await fetch(Deno.env.get('SUPABASE_URL') + '/rest/v1/video_jobs', {
    method: 'POST',
    headers: {
      apikey: key,
      Authorization: 'Bearer ' + key,
      'Content-Type': 'application/json',
      Prefer: 'return=representation',
    },
    body: JSON.stringify({ bucket, path, formats: wanted, status: 'queued' }),
  });
  if (!res.ok) return json({ error: await res.text() }, 502);
  const [job] = await res.json();
  return json({ queued: true, job }, 202);
});
`;

const rateLimiter = `// Sliding-window limit per client address, with the standard RateLimit headers.
// Counts live in this instance's memory; use a shared store when running many instances.
const LIMIT = 10;
const WINDOW_MS = 60_000;
const hits = new Map<string, number[]>();

Deno.serve((req, info) => {
  const client = req.headers.get('x-forwarded-for')?.split(',')[0].trim() ??
    info.remoteAddr.hostname;
  const now = Date.now();
  const recent = (hits.get(client) ?? []).filter((t) => now - t < WINDOW_MS);
  const allowed = recent.length < LIMIT;
  if (allowed) recent.push(now);
  hits.set(client, recent);
  const reset = Math.ceil((WINDOW_MS - (now - recent[0])) / 1000);
  const headers = {
    'Content-Type': 'application/json',
    'RateLimit-Limit': String(LIMIT),
    'RateLimit-Remaining': String(Math.max(LIMIT - recent.length, 0)),
    'RateLimit-Reset': String(reset),
  };
  if (!allowed) {
    return new Response(JSON.stringify({ error: 'Too many requests' }), {
      status: 429,
      headers: { ...headers, 'Retry-After': String(reset) },
    });
  }
  return new Response(JSON.stringify({ ok: true }), { headers });
});
`;

const contentModeration = `// Flags text through the OpenAI moderation API, or with a word list when no key is set.
// Settings: OPENAI_API_KEY (optional), BLOCKED_WORDS (comma-separated, optional).
${json}
Deno.serve(async (req) => {
  const { text } = await req.json().catch(() => ({}));
  if (typeof text !== 'string' || !text.trim()) return json({ error: 'text is required' }, 400);
  const apiKey = Deno.env.get('OPENAI_API_KEY');
  if (apiKey) {
    const res = await fetch('https://api.openai.com/v1/moderations', {
      method: 'POST',
      headers: { Authorization: 'Bearer ' + apiKey, 'Content-Type': 'application/json' },
      body: JSON.stringify({ input: text }),
    });
    if (!res.ok) return json({ error: 'moderation service failed' }, 502);
    const [result] = (await res.json()).results;
    const categories = Object.keys(result.categories).filter((c) => result.categories[c]);
    return json({ flagged: result.flagged, categories, engine: 'model' });
  }
  const blocked = (Deno.env.get('BLOCKED_WORDS') ?? '').split(',').map((w) => w.trim())
    .filter(Boolean);
  const words = text.toLowerCase().split(/\\W+/);
  const matches = blocked.filter((w) => words.includes(w.toLowerCase()));
  return json({ flagged: matches.length > 0, categories: matches, engine: 'word-list' });
});
`;

const notificationHub = `// Sends one message over several channels at once and reports each result.
// POST {"channels": ["email", "sms", "push"], "to": {...}, "message": "..."}.
// Settings: EMAIL_FUNCTION_URL, SMS_FUNCTION_URL, PUSH_WEBHOOK_URL.
${json}
const endpoints: Record<string, string | undefined> = {
  email: Deno.env.get('EMAIL_FUNCTION_URL'),
  sms: Deno.env.get('SMS_FUNCTION_URL'),
  push: Deno.env.get('PUSH_WEBHOOK_URL'),
};

Deno.serve(async (req) => {
  const { channels = [], to = {}, message } = await req.json().catch(() => ({}));
  if (!message) return json({ error: 'message is required' }, 400);
  const results = await Promise.all(
    (channels as string[]).map(async (channel) => {
      const url = endpoints[channel];
      if (!url) return { channel, ok: false, error: 'channel not configured' };
      const res = await fetch(url, {
        method: 'POST',
        headers: {
          'Content-Type': 'application/json',
          Authorization: req.headers.get('Authorization') ?? '',
        },
        body: JSON.stringify({ to: to[channel], subject: message, text: message, message }),
      }).catch((e) => ({ ok: false, status: 0, statusText: String(e) }));
      return { channel, ok: res.ok, status: res.status };
    }),
  );
  return json({ delivered: results.filter((r) => r.ok).length, results });
});
`;

const mlClassifier = `// A small naive Bayes text classifier: trained on the examples in the request (or the
// built-in support-ticket examples), it labels each text with its most likely class.
${json}
type Example = { text: string; label: string };
const DEFAULT_EXAMPLES: Example[] = [
  { text: 'I was charged twice for my invoice', label: 'billing' },
  { text: 'refund my payment please', label: 'billing' },
  { text: 'the app crashes when I open settings', label: 'bug' },
  { text: 'error message after login page freezes', label: 'bug' },
  { text: 'could you add dark mode', label: 'feature' },
  { text: 'please support export to csv', label: 'feature' },
];
const tokens = (s: string) => s.toLowerCase().match(/[a-z0-9]+/g) ?? [];

function train(examples: Example[]) {
  const counts = new Map<string, Map<string, number>>();
  const docs = new Map<string, number>();
  const vocab = new Set<string>();
  for (const { text, label } of examples) {
    docs.set(label, (docs.get(label) ?? 0) + 1);
    const words = counts.get(label) ?? new Map();
    for (const t of tokens(text)) {
      words.set(t, (words.get(t) ?? 0) + 1);
      vocab.add(t);
    }
    counts.set(label, words);
  }
  return (text: string) => {
    const scores = [...docs].map(([label, n]) => {
      const words = counts.get(label)!;
      const total = [...words.values()].reduce((a, b) => a + b, 0);
      let score = Math.log(n / examples.length);
      for (const t of tokens(text)) {
        score += Math.log(((words.get(t) ?? 0) + 1) / (total + vocab.size));
      }
      return { label, score };
    });
    scores.sort((a, b) => b.score - a.score);
    return scores[0]?.label ?? null;
  };
}

Deno.serve(async (req) => {
  const { texts, examples } = await req.json().catch(() => ({}));
  if (!Array.isArray(texts)) return json({ error: 'texts must be an array' }, 400);
  const classify = train(Array.isArray(examples) && examples.length ? examples : DEFAULT_EXAMPLES);
  return json({ results: texts.map((text: string) => ({ text, label: classify(String(text)) })) });
});
`;

const searchIndexer = `// Keeps a search index in step with table changes (database webhook payloads):
// INSERT/UPDATE upsert the document, DELETE removes it. Works with Meilisearch.
// Settings: SEARCH_URL, SEARCH_API_KEY, SEARCH_INDEX.
${json}
Deno.serve(async (req) => {
  const { type, record, old_record } = await req.json().catch(() => ({}));
  const index = Deno.env.get('SEARCH_URL') + '/indexes/' +
    encodeURIComponent(Deno.env.get('SEARCH_INDEX') ?? 'documents') + '/documents';
  const headers = {
    Authorization: 'Bearer ' + (Deno.env.get('SEARCH_API_KEY') ?? ''),
    'Content-Type': 'application/json',
  };
  let res: Response;
  if (type === 'DELETE' && old_record?.id) {
    res = await fetch(index + '/' + encodeURIComponent(old_record.id), {
      method: 'DELETE',
      headers,
    });
  } else if ((type === 'INSERT' || type === 'UPDATE') && record?.id) {
    res = await fetch(index, { method: 'POST', headers, body: JSON.stringify([record]) });
  } else {
    return json({ error: 'expected a database change with an id' }, 400);
  }
  return res.ok ? json({ indexed: true, type }) : json({ error: await res.text() }, 502);
});
`;

const webhookForwarder = `// Forwards each webhook to FORWARD_URL, retrying failures with exponential back-off.
// Settings: FORWARD_URL, MAX_ATTEMPTS (default 4).
${json}
const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

Deno.serve(async (req) => {
  const body = await req.text();
  const target = Deno.env.get('FORWARD_URL');
  if (!target) return json({ error: 'FORWARD_URL is not set' }, 500);
  const maxAttempts = Number(Deno.env.get('MAX_ATTEMPTS') ?? 4);
  const attempts = [];
  for (let attempt = 1; attempt <= maxAttempts; attempt++) {
    try {
      const res = await fetch(target, {
        method: 'POST',
        headers: { 'Content-Type': req.headers.get('Content-Type') ?? 'application/json' },
        body,
      });
      attempts.push({ attempt, status: res.status });
      // Client errors will not get better by retrying.
      if (res.ok || (res.status >= 400 && res.status < 500)) {
        return json({ forwarded: res.ok, attempts }, res.ok ? 200 : 502);
      }
    } catch (e) {
      attempts.push({ attempt, error: String(e) });
    }
    if (attempt < maxAttempts) await sleep(250 * 2 ** (attempt - 1));
  }
  return json({ forwarded: false, attempts }, 502);
});
`;

const dataSync = `// Copies rows changed since a time from one REST source into a table of this project.
// POST {"since": "2024-01-01T00:00:00Z"}. Settings: SOURCE_URL (a REST endpoint
// returning an array of rows with updated_at), SUPABASE_URL, SUPABASE_SERVICE_ROLE_KEY,
// TARGET_TABLE.
${json}
Deno.serve(async (req) => {
  const { since = '1970-01-01T00:00:00Z' } = await req.json().catch(() => ({}));
  const source = new URL(Deno.env.get('SOURCE_URL') ?? '');
  source.searchParams.set('updated_since', since);
  const rows = await (await fetch(source)).json();
  if (!Array.isArray(rows)) return json({ error: 'source did not answer a list' }, 502);
  if (rows.length === 0) return json({ synced: 0 });
  const key = Deno.env.get('SUPABASE_SERVICE_ROLE_KEY') ?? '';
  const res = await fetch(
    Deno.env.get('SUPABASE_URL') + '/rest/v1/' + encodeURIComponent(Deno.env.get('TARGET_TABLE') ?? ''),
    {
      method: 'POST',
      headers: {
        apikey: key,
        Authorization: 'Bearer ' + key,
        'Content-Type': 'application/json',
        Prefer: 'resolution=merge-duplicates',
      },
      body: JSON.stringify(rows),
    },
  );
  return res.ok ? json({ synced: rows.length }) : json({ error: await res.text() }, 502);
});
`;

const oauthExchange = `// Exchanges an OAuth authorization code for tokens, keeping the client secret on the server.
// POST {"code", "redirect_uri"}. Settings: OAUTH_TOKEN_URL, OAUTH_CLIENT_ID,
// OAUTH_CLIENT_SECRET, OAUTH_REDIRECT_URIS (comma-separated allowed addresses).
${json}
Deno.serve(async (req) => {
  const { code, redirect_uri } = await req.json().catch(() => ({}));
  const allowed = (Deno.env.get('OAUTH_REDIRECT_URIS') ?? '').split(',').map((u) => u.trim());
  if (!code || !allowed.includes(redirect_uri)) {
    return json({ error: 'code and an allowed redirect_uri are required' }, 400);
  }
  const res = await fetch(Deno.env.get('OAUTH_TOKEN_URL') ?? '', {
    method: 'POST',
    headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
    body: new URLSearchParams({
      grant_type: 'authorization_code',
      code,
      redirect_uri,
      client_id: Deno.env.get('OAUTH_CLIENT_ID') ?? '',
      client_secret: Deno.env.get('OAUTH_CLIENT_SECRET') ?? '',
    }),
  });
  const tokens = await res.json().catch(() => ({}));
  if (!res.ok) return json({ error: tokens.error_description ?? 'exchange failed' }, 400);
  return json({
    access_token: tokens.access_token,
    expires_in: tokens.expires_in,
    token_type: tokens.token_type,
  });
});
`;

const cacheWarmer = `// Requests a list of addresses so caches in front of them are filled before users arrive.
// POST {"urls": [...]} or Settings: WARM_URLS (comma-separated).
${json}
Deno.serve(async (req) => {
  const body = await req.json().catch(() => ({}));
  const urls: string[] = Array.isArray(body.urls)
    ? body.urls
    : (Deno.env.get('WARM_URLS') ?? '').split(',').map((u) => u.trim()).filter(Boolean);
  const results = await Promise.all(
    urls.slice(0, 50).map(async (url) => {
      const started = Date.now();
      try {
        const res = await fetch(url, { signal: AbortSignal.timeout(10_000) });
        await res.body?.cancel();
        return { url, status: res.status, ms: Date.now() - started };
      } catch (e) {
        return { url, status: 0, error: String(e) };
      }
    }),
  );
  return json({ warmed: results.filter((r) => r.status >= 200 && r.status < 400).length, results });
});
`;

const slackIntegration = `// Posts a message to Slack through an incoming webhook. POST {"text", "channel"?}.
// Settings: SLACK_WEBHOOK_URL.
${json}
Deno.serve(async (req) => {
  const { text, channel } = await req.json().catch(() => ({}));
  if (typeof text !== 'string' || !text.trim()) return json({ error: 'text is required' }, 400);
  const hook = Deno.env.get('SLACK_WEBHOOK_URL');
  if (!hook) return json({ error: 'SLACK_WEBHOOK_URL is not set' }, 500);
  const res = await fetch(hook, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(channel ? { text, channel } : { text }),
  });
  return res.ok ? json({ posted: true }) : json({ error: await res.text() }, 502);
});
`;

/** Template sources by slug. */
export const FUNCTION_SOURCES: Readonly<Record<string, string>> = Object.freeze({
  'hello-world': helloWorld,
  'send-email': sendEmail,
  'webhook-receiver': webhookReceiver,
  'jwt-guard': jwtGuard,
  'db-query': dbQuery,
  'image-resize': imageResize,
  'task-scheduler': taskScheduler,
  'error-logger': errorLogger,
  'api-proxy': apiProxy,
  'sms-sender': smsSender,
  'pdf-generator': pdfGenerator,
  'payment-webhook': paymentWebhook,
  'data-transformer': dataTransformer,
  'video-processing': videoProcessing,
  'rate-limiter': rateLimiter,
  'content-moderation': contentModeration,
  'notification-hub': notificationHub,
  'ml-classifier': mlClassifier,
  'search-indexer': searchIndexer,
  'webhook-forwarder': webhookForwarder,
  'data-sync': dataSync,
  'oauth-exchange': oauthExchange,
  'cache-warmer': cacheWarmer,
  'slack-integration': slackIntegration,
});
