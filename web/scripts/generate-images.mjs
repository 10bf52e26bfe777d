// Draws the interface's pictures (web/content): the Varnel mark, logo and sign-in background,
// the provider tiles and the placeholder. Our own shapes and letters, rendered here with
// anti-aliased distance fields and written as PNG (node:zlib) and baseline JPEG.
// Deterministic: running it again writes the same bytes.
//   node scripts/generate-images.mjs [output folder, default: content]
import { Buffer } from 'node:buffer';
import process from 'node:process';
import { deflateSync } from 'node:zlib';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = path.resolve(process.argv[2] ?? path.join(here, '..', 'content'));

// ---------------------------------------------------------------- canvas

class Canvas {
  constructor(width, height) {
    this.width = width;
    this.height = height;
    this.px = new Float64Array(width * height * 4); // premultiplied RGBA, 0..1
  }

  // Paints colour(x, y) -> [r, g, b, a] (0..255, a 0..1) over the canvas, weighted by
  // coverage(x, y) in 0..1; only inside the box [x0, x1) x [y0, y1).
  paint(coverage, colour, box = [0, 0, this.width, this.height]) {
    const [x0, y0, x1, y1] = box.map((v, i) =>
      Math.max(0, Math.min(i % 2 ? this.height : this.width, Math.floor(v))),
    );
    for (let y = y0; y < y1; y++) {
      for (let x = x0; x < x1; x++) {
        const px = x + 0.5;
        const py = y + 0.5;
        const c = coverage(px, py);
        if (c <= 0) continue;
        const [r, g, b, a] = colour(px, py);
        const alpha = Math.min(1, c) * a;
        const i = (y * this.width + x) * 4;
        const keep = 1 - alpha;
        this.px[i] = (r / 255) * alpha + this.px[i] * keep;
        this.px[i + 1] = (g / 255) * alpha + this.px[i + 1] * keep;
        this.px[i + 2] = (b / 255) * alpha + this.px[i + 2] * keep;
        this.px[i + 3] = alpha + this.px[i + 3] * keep;
      }
    }
  }

  // 8-bit straight RGBA, or RGB composed over `matte` when `alpha` is false.
  bytes({ alpha = true, matte = [255, 255, 255] } = {}) {
    const channels = alpha ? 4 : 3;
    const data = Buffer.alloc(this.width * this.height * channels);
    for (let i = 0, o = 0; i < this.px.length; i += 4, o += channels) {
      const a = this.px[i + 3];
      for (let c = 0; c < 3; c++) {
        const v = alpha
          ? a > 0
            ? this.px[i + c] / a
            : 0
          : this.px[i + c] + (matte[c] / 255) * (1 - a);
        data[o + c] = Math.round(Math.max(0, Math.min(1, v)) * 255);
      }
      if (alpha) data[o + 3] = Math.round(Math.max(0, Math.min(1, a)) * 255);
    }
    return data;
  }
}

const clamp = (v, lo = 0, hi = 1) => Math.max(lo, Math.min(hi, v));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const solid =
  (rgb, a = 1) =>
  () => [...rgb, a];
const edge = (distance) => clamp(0.5 - distance); // distance < 0 inside

function roundedRect(x, y, w, h, r) {
  return (px, py) => {
    const cx = clamp(px, x + r, x + w - r);
    const cy = clamp(py, y + r, y + h - r);
    const inside = px >= x + r && px <= x + w - r ? Math.max(y - py, py - (y + h)) : null;
    const d = Math.hypot(px - cx, py - cy) - r;
    return edge(inside !== null && inside < 0 && d < 0 ? Math.max(d, inside) : d);
  };
}

const circle = (cx, cy, r) => (px, py) => edge(Math.hypot(px - cx, py - cy) - r);

function linear(from, to, x0, y0, x1, y1) {
  const dx = x1 - x0;
  const dy = y1 - y0;
  const len2 = dx * dx + dy * dy;
  return (px, py) => [...mix(from, to, clamp(((px - x0) * dx + (py - y0) * dy) / len2)), 1];
}

// ---------------------------------------------------------------- letters

// Strokes in glyph units: cap height 1, baseline 0, y up.
function arc(cx, cy, rx, ry, fromDeg, toDeg, steps = 40) {
  const points = [];
  for (let i = 0; i <= steps; i++) {
    const t = ((fromDeg + ((toDeg - fromDeg) * i) / steps) * Math.PI) / 180;
    points.push([cx + rx * Math.cos(t), cy + ry * Math.sin(t)]);
  }
  return points;
}

const GLYPHS = {
  V: {
    advance: 0.72,
    strokes: [
      [
        [0, 1],
        [0.36, 0],
        [0.72, 1],
      ],
    ],
  },
  a: {
    advance: 0.56,
    strokes: [
      arc(0.27, 0.31, 0.27, 0.31, 0, 360, 64),
      [
        [0.56, 0.62],
        [0.56, 0],
      ],
    ],
  },
  r: {
    advance: 0.38,
    strokes: [
      [
        [0, 0],
        [0, 0.62],
      ],
      arc(0.33, 0.28, 0.33, 0.34, 180, 80),
    ],
  },
  n: {
    advance: 0.52,
    strokes: [
      [
        [0, 0],
        [0, 0.62],
      ],
      [...arc(0.26, 0.36, 0.26, 0.26, 180, 0), [0.52, 0]],
    ],
  },
  e: {
    advance: 0.56,
    strokes: [
      [
        [0.02, 0.31],
        [0.55, 0.31],
      ],
      arc(0.28, 0.31, 0.27, 0.31, 0, 320, 64),
    ],
  },
  l: {
    advance: 0,
    strokes: [
      [
        [0, 0],
        [0, 1],
      ],
    ],
  },
  S: {
    advance: 0.6,
    strokes: [[...arc(0.3, 0.74, 0.28, 0.26, 25, 270), ...arc(0.3, 0.24, 0.3, 0.24, 90, -155)]],
  },
  N: {
    advance: 0.62,
    strokes: [
      [
        [0, 0],
        [0, 1],
        [0.62, 0],
        [0.62, 1],
      ],
    ],
  },
  F: {
    advance: 0.52,
    strokes: [
      [
        [0.52, 1],
        [0, 1],
        [0, 0],
      ],
      [
        [0, 0.52],
        [0.42, 0.52],
      ],
    ],
  },
  M: {
    advance: 0.76,
    strokes: [
      [
        [0, 0],
        [0, 1],
        [0.38, 0.3],
        [0.76, 1],
        [0.76, 0],
      ],
    ],
  },
  y: {
    advance: 0.54,
    strokes: [
      [
        [0, 0.62],
        [0.27, 0.05],
      ],
      [
        [0.54, 0.62],
        [0.2, -0.32],
      ],
    ],
  },
};

// Segments in pixels for `text` with its baseline at (x, y) and cap height `size`.
function textSegments(text, x, y, size, spacing = 0.16) {
  const segments = [];
  let pen = x;
  for (const ch of text) {
    const glyph = GLYPHS[ch];
    if (!glyph) throw new Error(`no glyph for ${ch}`);
    for (const stroke of glyph.strokes) {
      for (let i = 1; i < stroke.length; i++) {
        const [ax, ay] = stroke[i - 1];
        const [bx, by] = stroke[i];
        segments.push([pen + ax * size, y - ay * size, pen + bx * size, y - by * size]);
      }
    }
    pen += (glyph.advance + spacing) * size;
  }
  return { segments, width: pen - x - spacing * size };
}

function strokes(segments, halfWidth) {
  return (px, py) => {
    let best = Infinity;
    for (const [ax, ay, bx, by] of segments) {
      const dx = bx - ax;
      const dy = by - ay;
      const len2 = dx * dx + dy * dy || 1;
      const t = clamp(((px - ax) * dx + (py - ay) * dy) / len2);
      const d = Math.hypot(px - ax - t * dx, py - ay - t * dy);
      if (d < best) best = d;
    }
    return edge(best - halfWidth);
  };
}

function bounds(segments, pad) {
  const xs = segments.flatMap(([ax, , bx]) => [ax, bx]);
  const ys = segments.flatMap(([, ay, , by]) => [ay, by]);
  return [
    Math.min(...xs) - pad,
    Math.min(...ys) - pad,
    Math.max(...xs) + pad + 1,
    Math.max(...ys) + pad + 1,
  ];
}

// Draws `text` centred on (cx, cy) by its cap height.
function drawText(canvas, text, cx, cy, size, colour, weight = 0.17, spacing = 0.16) {
  const { width } = textSegments(text, 0, 0, size, spacing);
  const { segments } = textSegments(text, cx - width / 2, cy + size / 2, size, spacing);
  const half = (weight * size) / 2;
  canvas.paint(strokes(segments, half), colour, bounds(segments, half + 2));
}

// ---------------------------------------------------------------- pictures

const INDIGO = hex('#4F46E5');
const TEAL = hex('#14B8A6');

function mark(canvas, x, y, w, h) {
  const r = Math.min(w, h) * 0.22;
  canvas.paint(roundedRect(x, y, w, h, r), linear(INDIGO, TEAL, x, y, x + w, y + h));
  // A soft highlight across the upper half.
  canvas.paint(roundedRect(x, y, w, h * 0.5, r), (px, py) => [
    255,
    255,
    255,
    0.1 * (1 - (py - y) / (h * 0.5)),
  ]);
  drawText(canvas, 'V', x + w / 2, y + h / 2, Math.min(w, h) * 0.5, solid([255, 255, 255]), 0.2);
}

function favicon() {
  const c = new Canvas(107, 104);
  mark(c, 2, 2, 103, 100);
  return c;
}

function logo() {
  const c = new Canvas(507, 169);
  mark(c, 14, 14, 141, 141);
  const size = 92;
  const { segments } = textSegments('Varnel', 186, 84.5 + size / 2, size, 0.13);
  const half = (0.15 * size) / 2;
  c.paint(
    strokes(segments, half),
    linear(hex('#3730A3'), hex('#0F766E'), 186, 0, 500, 0),
    bounds(segments, half + 2),
  );
  return c;
}

function authBackground() {
  const n = 720;
  const c = new Canvas(n, n);
  c.paint(() => 1, linear(hex('#1E1B4B'), hex('#134E4A'), 0, 0, n, n));
  const glow = (cx, cy, r, rgb, a) =>
    c.paint(
      () => 1,
      (px, py) => [...rgb, a * Math.pow(clamp(1 - Math.hypot(px - cx, py - cy) / r), 2)],
    );
  glow(170, 190, 360, hex('#6366F1'), 0.55);
  glow(580, 560, 380, hex('#14B8A6'), 0.45);
  glow(610, 130, 260, hex('#A855F7'), 0.25);
  // A quiet dot grid.
  for (let y = 24; y < n; y += 36) {
    for (let x = 24; x < n; x += 36) {
      c.paint(circle(x, y, 1.4), solid([255, 255, 255], 0.12), [x - 3, y - 3, x + 4, y + 4]);
    }
  }
  // Three rings, like stacked discs of a database seen from above.
  for (const [r, a] of [
    [150, 0.16],
    [220, 0.11],
    [290, 0.07],
  ]) {
    c.paint(
      (px, py) => edge(Math.abs(Math.hypot(px - 360, py - 360) - r) - 1),
      solid([255, 255, 255], a),
    );
  }
  return c;
}

function providerTile(size, text, rgb, letterSize = 0.44) {
  const c = new Canvas(size, size);
  const m = Math.round(size * 0.06);
  c.paint(
    roundedRect(m, m, size - 2 * m, size - 2 * m, size * 0.2),
    linear(mix(rgb, [255, 255, 255], 0.18), rgb, 0, 0, size, size),
  );
  drawText(
    c,
    text,
    size / 2,
    size / 2 + (text === 'My' ? -size * 0.03 : 0),
    size * letterSize,
    solid([255, 255, 255]),
    0.16,
    0.1,
  );
  return c;
}

const PLACEHOLDER_SVG = `<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="1200" viewBox="0 0 1200 1200" fill="none">
  <rect width="1200" height="1200" fill="#EAEAEA" rx="3"/>
  <g opacity=".5">
    <rect x="330" y="380" width="540" height="440" rx="36" stroke="#C2C2C2" stroke-width="24"/>
    <circle cx="480" cy="520" r="52" fill="#C2C2C2"/>
    <path d="M354 790 540 610l120 110 90-70 96 140" stroke="#C2C2C2" stroke-width="24" stroke-linejoin="round" stroke-linecap="round"/>
  </g>
</svg>
`;

// ---------------------------------------------------------------- PNG

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'ascii');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// Per row, the filter (none, sub, up, average, Paeth) with the smallest sum of magnitudes.
function filterRows(data, width, height, bpp) {
  const stride = width * bpp;
  const outRows = [];
  const paeth = (a, b, c) => {
    const p = a + b - c;
    const pa = Math.abs(p - a);
    const pb = Math.abs(p - b);
    const pc = Math.abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  };
  for (let y = 0; y < height; y++) {
    const row = data.subarray(y * stride, (y + 1) * stride);
    const prev = y > 0 ? data.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    let best = null;
    for (let type = 0; type < 5; type++) {
      const f = Buffer.alloc(stride + 1);
      f[0] = type;
      let score = 0;
      for (let i = 0; i < stride; i++) {
        const a = i >= bpp ? row[i - bpp] : 0;
        const b = prev[i];
        const c = i >= bpp ? prev[i - bpp] : 0;
        const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][type];
        const v = (row[i] - predictor) & 0xff;
        f[i + 1] = v;
        score += v < 128 ? v : 256 - v;
      }
      if (!best || score < best.score) best = { f, score };
    }
    outRows.push(best.f);
  }
  return Buffer.concat(outRows);
}

function png(canvas, { alpha = true } = {}) {
  const bpp = alpha ? 4 : 3;
  const header = Buffer.alloc(13);
  header.writeUInt32BE(canvas.width, 0);
  header.writeUInt32BE(canvas.height, 4);
  header[8] = 8;
  header[9] = alpha ? 6 : 2;
  const raw = filterRows(canvas.bytes({ alpha }), canvas.width, canvas.height, bpp);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

// ---------------------------------------------------------------- JPEG (baseline, 4:4:4)

const ZIGZAG = (() => {
  const order = [];
  for (let s = 0; s < 15; s++) {
    const rows = [];
    for (let r = Math.max(0, s - 7); r <= Math.min(s, 7); r++) rows.push(r);
    if (s % 2 === 0) rows.reverse();
    for (const r of rows) order.push(r * 8 + (s - r));
  }
  return order;
})();

const LUMA_Q = [
  16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55, 14, 13, 16, 24, 40, 57, 69, 56,
  14, 17, 22, 29, 51, 87, 80, 62, 18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113,
  92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
];
const CHROMA_Q = [
  17,
  18,
  24,
  47,
  99,
  99,
  99,
  99,
  18,
  21,
  26,
  66,
  99,
  99,
  99,
  99,
  24,
  26,
  56,
  99,
  99,
  99,
  99,
  99,
  47,
  66,
  99,
  99,
  99,
  99,
  99,
  99,
  ...Array(32).fill(99),
];

const HUFFMAN = {
  dcLuma: {
    bits: [0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0],
    values: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
  },
  dcChroma: {
    bits: [0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0],
    values: [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11],
  },
  acLuma: {
    bits: [0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d],
    values: [
      0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
      0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
      0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
      0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
      0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
      0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
      0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
      0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
      0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
      0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
      0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
    ],
  },
  acChroma: {
    bits: [0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77],
    values: [
      0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
      0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
      0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
      0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
      0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
      0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
      0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
      0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
      0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
      0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
      0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa,
    ],
  },
};

function codes({ bits, values }) {
  if (bits.reduce((a, b) => a + b) !== values.length) throw new Error('bad Huffman table');
  const table = new Map();
  let code = 0;
  let k = 0;
  for (let length = 1; length <= 16; length++) {
    for (let i = 0; i < bits[length - 1]; i++) table.set(values[k++], [code++, length]);
    code <<= 1;
  }
  return table;
}

class BitWriter {
  constructor() {
    this.bytes = [];
    this.acc = 0;
    this.count = 0;
  }
  write(value, length) {
    for (let i = length - 1; i >= 0; i--) {
      this.acc = (this.acc << 1) | ((value >> i) & 1);
      if (++this.count === 8) {
        this.bytes.push(this.acc);
        if (this.acc === 0xff) this.bytes.push(0); // byte stuffing
        this.acc = 0;
        this.count = 0;
      }
    }
  }
  finish() {
    if (this.count > 0) this.write(0x7f, 8 - this.count); // pad with ones
    return Buffer.from(this.bytes);
  }
}

function scaled(table, quality) {
  const scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
  return table.map((q) => clamp(Math.floor((q * scale + 50) / 100), 1, 255));
}

function jpeg(canvas, quality = 90) {
  const { width, height } = canvas;
  const rgb = canvas.bytes({ alpha: false });
  const quant = [scaled(LUMA_Q, quality), scaled(CHROMA_Q, quality)];
  const tables = {
    dc: [codes(HUFFMAN.dcLuma), codes(HUFFMAN.dcChroma)],
    ac: [codes(HUFFMAN.acLuma), codes(HUFFMAN.acChroma)],
  };
  const cos = Array.from({ length: 64 }, (_, i) =>
    Math.cos(((2 * (i >> 3) + 1) * (i & 7) * Math.PI) / 16),
  ); // cos[x * 8 + u]
  const component = (x, y, c) => {
    const i = (Math.min(y, height - 1) * width + Math.min(x, width - 1)) * 3;
    const [r, g, b] = [rgb[i], rgb[i + 1], rgb[i + 2]];
    if (c === 0) return 0.299 * r + 0.587 * g + 0.114 * b;
    if (c === 1) return -0.168736 * r - 0.331264 * g + 0.5 * b + 128;
    return 0.5 * r - 0.418688 * g - 0.081312 * b + 128;
  };
  const bits = new BitWriter();
  const previousDc = [0, 0, 0];
  const category = (v) => (v === 0 ? 0 : Math.floor(Math.log2(Math.abs(v))) + 1);
  const emitValue = (v, size) => bits.write(v < 0 ? v + (1 << size) - 1 : v, size);
  const block = new Float64Array(64);
  for (let by = 0; by < height; by += 8) {
    for (let bx = 0; bx < width; bx += 8) {
      for (let c = 0; c < 3; c++) {
        for (let y = 0; y < 8; y++) {
          for (let x = 0; x < 8; x++) block[y * 8 + x] = component(bx + x, by + y, c) - 128;
        }
        const q = quant[c === 0 ? 0 : 1];
        const coefficients = new Array(64);
        for (let v = 0; v < 8; v++) {
          for (let u = 0; u < 8; u++) {
            let sum = 0;
            for (let y = 0; y < 8; y++) {
              for (let x = 0; x < 8; x++) sum += block[y * 8 + x] * cos[x * 8 + u] * cos[y * 8 + v];
            }
            const cu = u === 0 ? Math.SQRT1_2 : 1;
            const cv = v === 0 ? Math.SQRT1_2 : 1;
            coefficients[v * 8 + u] = Math.round((0.25 * cu * cv * sum) / q[v * 8 + u]);
          }
        }
        const t = c === 0 ? 0 : 1;
        const dc = coefficients[0];
        const diff = dc - previousDc[c];
        previousDc[c] = dc;
        const dcSize = category(diff);
        bits.write(...tables.dc[t].get(dcSize));
        emitValue(diff, dcSize);
        let run = 0;
        for (let k = 1; k < 64; k++) {
          const value = coefficients[ZIGZAG[k]];
          if (value === 0) {
            run++;
            continue;
          }
          while (run > 15) {
            bits.write(...tables.ac[t].get(0xf0));
            run -= 16;
          }
          const size = category(value);
          bits.write(...tables.ac[t].get((run << 4) | size));
          emitValue(value, size);
          run = 0;
        }
        if (run > 0) bits.write(...tables.ac[t].get(0x00));
      }
    }
  }

  const segment = (marker, payload) => {
    const head = Buffer.from([0xff, marker, 0, 0]);
    head.writeUInt16BE(payload.length + 2, 2);
    return Buffer.concat([head, Buffer.from(payload)]);
  };
  const dqt = [0, 1].flatMap((id) => [id, ...ZIGZAG.map((i) => quant[id][i])]);
  const sof = [
    8,
    height >> 8,
    height & 0xff,
    width >> 8,
    width & 0xff,
    3,
    1,
    0x11,
    0,
    2,
    0x11,
    1,
    3,
    0x11,
    1,
  ];
  const dht = [
    [0x00, HUFFMAN.dcLuma],
    [0x10, HUFFMAN.acLuma],
    [0x01, HUFFMAN.dcChroma],
    [0x11, HUFFMAN.acChroma],
  ].flatMap(([id, table]) => [id, ...table.bits, ...table.values]);
  const sos = [3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0];
  return Buffer.concat([
    Buffer.from([0xff, 0xd8]),
    segment(0xe0, [0x4a, 0x46, 0x49, 0x46, 0, 1, 1, 0, 0, 1, 0, 1, 0, 0]),
    segment(0xdb, dqt),
    segment(0xc0, sof),
    segment(0xc4, dht),
    segment(0xda, sos),
    bits.finish(),
    Buffer.from([0xff, 0xd9]),
  ]);
}

// ---------------------------------------------------------------- output

function mongoTile() {
  // JPEG has no transparency: the tile sits on white.
  const c = new Canvas(219, 230);
  c.paint(() => 1, solid([255, 255, 255]));
  const s = 195;
  const x = (219 - s) / 2;
  const y = (230 - s) / 2;
  c.paint(
    roundedRect(x, y, s, s, s * 0.2),
    linear(mix(hex('#16A34A'), [255, 255, 255], 0.18), hex('#15803D'), 0, 0, 219, 230),
  );
  drawText(c, 'M', 219 / 2, 230 / 2, s * 0.44, solid([255, 255, 255]), 0.16);
  return c;
}

const files = {
  'favicon.png': () => png(favicon()),
  'varnel-logo.png': () => png(logo()),
  'varnel-auth-bg.png': () => png(authBackground()),
  'supabase.png': () => png(providerTile(225, 'S', hex('#10B981'))),
  'neon.png': () => png(providerTile(225, 'N', hex('#0891B2'))),
  'firebase.png': () => png(providerTile(180, 'F', hex('#F59E0B'))),
  'mongo.jpg': () => jpeg(mongoTile()),
  'msql.png': () => png(providerTile(225, 'My', hex('#2563EB'), 0.4)),
  'placeholder.svg': () => Buffer.from(PLACEHOLDER_SVG),
};

mkdirSync(out, { recursive: true });
for (const [name, make] of Object.entries(files)) {
  const bytes = make();
  writeFileSync(path.join(out, name), bytes);
  process.stdout.write(`${name}: ${bytes.length} bytes\n`);
}
