import { vi } from 'vitest';

/** Answers of the table API for one test: each read of a table takes the next queued answer. */
export interface RestScript {
  /** Row lists answered in turn for `db_schema_cache`; the last one repeats. */
  schemaCache?: unknown[][];
  /** Rows answered for `projects`. */
  projects?: unknown[];
}

/**
 * Replaces `fetch` with a table API that answers from the script and records every request
 * (table reads only; service calls are mocked separately).
 */
export function stubRest(script: RestScript) {
  const requests: URL[] = [];
  let cacheReads = 0;
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL) => {
      const url = new URL(
        typeof input === 'string' ? input : ((input as Request).url ?? String(input)),
      );
      requests.push(url);
      let rows: unknown[] = [];
      if (url.pathname.endsWith('/rest/v1/db_schema_cache')) {
        const answers = script.schemaCache ?? [[]];
        rows = answers[Math.min(cacheReads, answers.length - 1)];
        cacheReads += 1;
      } else if (url.pathname.endsWith('/rest/v1/projects')) {
        rows = script.projects ?? [];
      }
      return new Response(JSON.stringify(rows), {
        status: 200,
        headers: { 'Content-Type': 'application/json' },
      });
    }),
  );
  return {
    requests,
    cacheReads: () => cacheReads,
  };
}
