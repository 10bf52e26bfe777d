// Size of the JavaScript and CSS that the interface's first route downloads before any lazy
// page: the entry chunk and its static imports, measured from a production build. Also lists
// which libraries that closure contains, and fails when a heavy library that belongs to a later
// page (charts, PDF, page capture, editor, diagrams, markdown) has slipped into it.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gzipSync } from 'node:zlib';

const web = resolve(import.meta.dirname, '../../web');
const out = mkdtempSync(join(tmpdir(), 'varnel-bundle-'));
const heavy = [
  'recharts',
  'jspdf',
  'jspdf-autotable',
  'html2canvas',
  'codemirror',
  '@codemirror/',
  '@xyflow/',
  'react-markdown',
  'canvas-confetti',
];

try {
  const build = spawnSync(
    process.execPath,
    [join(web, 'node_modules/vite/bin/vite.js'), 'build', '--outDir', out, '--emptyOutDir',
      '--manifest', '--sourcemap', '--logLevel', 'warn', '--bypass-lock'],
    {
      cwd: web,
      stdio: 'inherit',
      env: {
        ...process.env,
        VITE_BACKEND_URL: process.env.VITE_BACKEND_URL || 'http://127.0.0.1:54321',
        VITE_PUBLISHABLE_KEY: process.env.VITE_PUBLISHABLE_KEY || 'bench-publishable-key',
      },
    },
  );
  if (build.status !== 0) process.exit(build.status ?? 1);

  const manifest = JSON.parse(readFileSync(join(out, '.vite/manifest.json'), 'utf8'));
  const entryKey = Object.keys(manifest).find((k) => manifest[k].isEntry);
  const chunks = new Set();
  const css = new Set();
  const visit = (key) => {
    if (chunks.has(key)) return;
    chunks.add(key);
    for (const file of manifest[key].css ?? []) css.add(file);
    for (const next of manifest[key].imports ?? []) visit(next);
  };
  visit(entryKey);

  const size = (file) => {
    const bytes = readFileSync(join(out, file));
    return { raw: bytes.length, gzip: gzipSync(bytes).length };
  };
  const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
  const packages = new Map();
  let js = { raw: 0, gzip: 0 };
  for (const key of chunks) {
    const file = manifest[key].file;
    const s = size(file);
    js = { raw: js.raw + s.raw, gzip: js.gzip + s.gzip };
    const map = join(out, `${file}.map`);
    if (!existsSync(map)) continue;
    const { sources, sourcesContent } = JSON.parse(readFileSync(map, 'utf8'));
    sources.forEach((source, i) => {
      const name = source.match(/node_modules\/((?:@[^/]+\/)?[^/]+)/)?.[1] ?? '(interface code)';
      packages.set(name, (packages.get(name) ?? 0) + (sourcesContent?.[i]?.length ?? 0));
    });
  }
  let styles = { raw: 0, gzip: 0 };
  for (const file of css) {
    const s = size(file);
    styles = { raw: styles.raw + s.raw, gzip: styles.gzip + s.gzip };
  }
  const lazy = Object.values(manifest).filter((c) => c.isDynamicEntry).length;

  console.log(`initial JavaScript: ${chunks.size} chunk(s), ${kb(js.raw)} (gzip ${kb(js.gzip)})`);
  console.log(`initial CSS: ${kb(styles.raw)} (gzip ${kb(styles.gzip)})`);
  console.log(`lazily loaded chunks: ${lazy}`);
  console.log('largest sources in the initial JavaScript (unminified):');
  for (const [name, bytes] of [...packages].sort((a, b) => b[1] - a[1]).slice(0, 12)) {
    console.log(`  ${kb(bytes).padStart(10)}  ${name}`);
  }
  const leaked = [...packages.keys()].filter((p) =>
    heavy.some((h) => (h.endsWith('/') ? p.startsWith(h) : p === h)),
  );
  if (leaked.length) {
    console.error(`heavy libraries in the initial download: ${leaked.join(', ')}`);
    process.exitCode = 1;
  } else {
    console.log(`none of ${heavy.join(', ')} in the initial download`);
  }
} finally {
  rmSync(out, { recursive: true, force: true });
}
