'use strict';
// The seeded world's pictures, drawn in code so that no binary file is checked in: photos for
// the chats and moments, an avatar per seeded user and a group picture. Each is drawn once per
// process, on first use, and kept as PNG bytes. Shapes are blended by their edge distance, so
// outlines are smooth without drawing every pixel several times.

const zlib = require('node:zlib');

// PNG chunks carry a CRC-32 of their type and data (older Node has no zlib.crc32).
const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

// 8-bit RGB; every row uses the "Sub" filter, which keeps smooth gradients small.
function encodePng(width, height, rgb) {
  const stride = width * 3;
  const rows = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y += 1) {
    const out = y * (stride + 1);
    rows[out] = 1;
    for (let i = 0; i < stride; i += 1) {
      const left = i >= 3 ? rgb[y * stride + i - 3] : 0;
      rows[out + 1 + i] = (rgb[y * stride + i] - left) & 0xff;
    }
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8;  // bits per channel
  header[9] = 2;  // truecolour; compression, filter and interlace stay 0
  return Buffer.concat([
    PNG_SIGNATURE,
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(rows)),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const rgbOf = (hex) => [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
const mix = (a, b, t) => a.map((v, i) => v + (b[i] - v) * t);
const clamp01 = (t) => Math.min(1, Math.max(0, t));
const length = (dx, dy) => Math.sqrt(dx * dx + dy * dy);  // Math.hypot is several times slower

// A colour along stops [[position 0..1, '#rrggbb'], ...] in ascending positions, looked up in
// a table of 256 steps so that painting a gradient allocates nothing per pixel.
function gradient(stops) {
  const parsed = stops.map(([at, hex]) => [at, rgbOf(hex)]);
  const colourAt = (t) => {
    if (t <= parsed[0][0]) return parsed[0][1];
    for (let i = 1; i < parsed.length; i += 1) {
      const [at, colour] = parsed[i];
      if (t <= at) {
        const [from, previous] = parsed[i - 1];
        return mix(previous, colour, (t - from) / (at - from));
      }
    }
    return parsed[parsed.length - 1][1];
  };
  const table = Array.from({ length: 256 }, (_, i) => colourAt(i / 255));
  return (t) => table[Math.round(clamp01(t) * 255)];
}

// Coverage of a pixel from its signed distance to a shape's edge (negative inside).
const inside = (distance) => clamp01(0.5 - distance);
const circle = (cx, cy, r) => (x, y) => inside(length(x - cx, y - cy) - r);
const below = (ridge) => (x, y) => inside(ridge(x) - y);
const box = (x0, y0, x1, y1) => (x, y) => inside(Math.max(x0 - x, x - x1, y0 - y, y - y1));
const ellipse = (cx, cy, rx, ry) => (x, y) => {
  const scale = Math.min(rx, ry);
  return inside((length((x - cx) / rx, (y - cy) / ry) - 1) * scale);
};

function canvas(width, height) {
  const pixels = new Float64Array(width * height * 3);
  const area = (bounds) => {
    const [x0, y0, x1, y1] = bounds || [0, 0, width, height];
    return [Math.max(0, Math.floor(x0)), Math.max(0, Math.floor(y0)), Math.min(width, Math.ceil(x1)), Math.min(height, Math.ceil(y1))];
  };
  const self = {
    width,
    height,
    // colour: a fixed '#rrggbb' or (x, y) -> [r, g, b]; coverage: (x, y) -> 0..1 (1 when absent).
    paint(colour, coverage, bounds, opacity = 1) {
      const colourAt = typeof colour === 'string' ? (() => { const c = rgbOf(colour); return () => c; })() : colour;
      const [x0, y0, x1, y1] = area(bounds);
      for (let y = y0; y < y1; y += 1) {
        for (let x = x0; x < x1; x += 1) {
          const t = (coverage ? coverage(x + 0.5, y + 0.5) : 1) * opacity;
          if (t <= 0) continue;
          const c = colourAt(x + 0.5, y + 0.5);
          const at = (y * width + x) * 3;
          for (let k = 0; k < 3; k += 1) pixels[at + k] += (c[k] - pixels[at + k]) * t;
        }
      }
      return self;
    },
    png() {
      const bytes = new Uint8Array(pixels.length);
      for (let i = 0; i < pixels.length; i += 1) bytes[i] = Math.round(Math.min(255, Math.max(0, pixels[i])));
      return encodePng(width, height, bytes);
    },
  };
  return self;
}

// The same pseudo-random sequence on every run, so the pictures never change.
function sequence(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

function sunset() {
  const c = canvas(320, 240);
  const sky = gradient([[0, '#2e1f5e'], [0.45, '#c0506e'], [0.7, '#ff8a5c'], [0.85, '#ffc27a']]);
  c.paint((x, y) => sky(y / 240));
  c.paint('#ffd89b', (x, y) => 0.55 * clamp01(1 - length(x - 205, y - 160) / 110) ** 2, [95, 50, 315, 240]);
  c.paint('#fff4cf', circle(205, 160, 30), [170, 125, 240, 195]);
  c.paint('#7a3b69', below((x) => 172 + 13 * Math.sin(x / 37) + 7 * Math.sin(x / 13 + 2)), [0, 150, 320, 240]);
  c.paint('#3b1f3f', below((x) => 200 + 11 * Math.sin(x / 29 + 1.3) + 4 * Math.sin(x / 9)), [0, 183, 320, 240]);
  for (const [bx, by, span] of [[70, 60, 9], [92, 72, 7], [110, 55, 6]]) {
    const wing = (x) => by + Math.abs(x - bx) * 0.45 - (Math.abs(x - bx) / span) ** 2 * 3;
    c.paint('#2a1533', (x, y) => inside(Math.abs(y - wing(x)) - 0.9) * inside(Math.abs(x - bx) - span), [bx - span - 1, by - 6, bx + span + 1, by + 8]);
  }
  return c.png();
}

function lake() {
  const c = canvas(320, 240);
  const horizon = 158;
  const sky = gradient([[0, '#5fa8e0'], [0.62, '#d9effb']]);
  const water = gradient([[0, '#4f8fc4'], [1, '#1d4e79']]);
  const ridge = (x) => Math.min(...[[58, 62], [150, 38], [246, 74], [318, 52]].map(([px, py]) => py + Math.abs(x - px) * 0.95));
  const mountain = gradient([[0, '#dfe8ef'], [0.25, '#7d95ab'], [1, '#3f5d78']]);
  c.paint((x, y) => sky(y / 240));
  for (const [cx, cy, r] of [[70, 40, 13], [86, 34, 17], [104, 42, 12], [230, 28, 10], [244, 24, 13]]) {
    c.paint('#ffffff', circle(cx, cy, r), [cx - r - 1, cy - r - 1, cx + r + 1, cy + r + 1], 0.85);
  }
  c.paint((x, y) => mountain((y - ridge(x)) / (horizon - 30)), below(ridge), [0, 0, 320, horizon + 1]);
  c.paint('#2f5d50', below((x) => horizon - 7 - 4 * Math.abs(Math.sin(x / 6)) - 2 * Math.sin(x / 17)), [0, horizon - 16, 320, horizon + 1]);
  c.paint((x, y) => water((y - horizon) / (240 - horizon)), box(-1, horizon, 321, 241));
  for (let line = 0; line < 9; line += 1) {
    const ly = horizon + 8 + line * 9;
    c.paint('#cfe6f5', (x, y) => inside(Math.abs(y - ly - Math.sin(x / 11 + line) * 1.2) - 0.5) * clamp01(Math.sin(x / 23 + line * 1.7)), [0, ly - 3, 320, ly + 3], 0.5);
  }
  return c.png();
}

function beach() {
  const c = canvas(320, 240);
  const sky = gradient([[0, '#8ecdf2'], [0.5, '#e6f5fc']]);
  const sea = gradient([[0, '#1f8fb3'], [1, '#54c1cf']]);
  const sand = gradient([[0, '#f3dfae'], [1, '#e2c385']]);
  c.paint((x, y) => sky(y / 240));
  c.paint('#fff7d6', circle(70, 52, 20), [48, 30, 92, 74]);
  c.paint((x, y) => sea((y - 120) / 60), box(-1, 120, 321, 241), [0, 119, 320, 240]);
  const shore = (x) => 176 + 10 * Math.sin(x / 45 + 0.5) + 3 * Math.sin(x / 11);
  c.paint('#f4fbfd', (x, y) => inside(Math.abs(y - shore(x) + 3) - 1.5), [0, 160, 320, 196], 0.9);
  c.paint((x, y) => sand((y - 170) / 70), below(shore), [0, 160, 320, 240]);
  for (let line = 0; line < 4; line += 1) {
    const ly = 132 + line * 11;
    c.paint('#d9f3f7', (x, y) => inside(Math.abs(y - ly - Math.sin(x / 9 + line * 2) * 1.1) - 0.5) * clamp01(Math.sin(x / 31 + line)), [0, ly - 3, 320, ly + 3], 0.6);
  }
  // A parasol: its pole, then the canopy as the upper half of a flat ellipse.
  c.paint('#6b4f35', box(229, 150, 232, 214), [228, 149, 233, 215]);
  c.paint((x) => (Math.floor((x - 190) / 16) % 2 ? rgbOf('#ffffff') : rgbOf('#ef4444')), (x, y) => ellipse(230, 152, 42, 22)(x, y) * inside(y - 152), [186, 128, 274, 153]);
  return c.png();
}

function forest() {
  const c = canvas(320, 240);
  const sky = gradient([[0, '#a8d8c0'], [0.6, '#f1f8e9']]);
  c.paint((x, y) => sky(y / 240));
  c.paint('#fffbe6', circle(250, 58, 22), [226, 34, 274, 82], 0.9);
  const pine = (cx, base, height, width) => (x, y) => {
    const top = base - height;
    const half = ((y - top) / height) * (width / 2);
    return inside(Math.max(Math.abs(x - cx) - half, top - y, y - base));
  };
  const random = sequence(7);
  for (const [base, size, colour, count] of [[150, 40, '#93c2a4', 16], [185, 62, '#4f8f6a', 11], [232, 96, '#285e45', 7]]) {
    for (let i = 0; i < count; i += 1) {
      const cx = (i + 0.2 + random() * 0.6) * (340 / count) - 10;
      const height = size * (0.75 + random() * 0.4);
      const width = height * 0.55;
      c.paint(colour, pine(cx, base, height, width), [cx - width / 2 - 1, base - height - 1, cx + width / 2 + 1, base + 1]);
    }
    c.paint(colour, box(-1, base, 321, 241), [0, base - 1, 320, 240]);
  }
  return c.png();
}

function city() {
  const c = canvas(240, 320);
  const sky = gradient([[0, '#0b1026'], [1, '#34467a']]);
  c.paint((x, y) => sky(y / 320));
  const random = sequence(11);
  for (let i = 0; i < 60; i += 1) {
    const sx = random() * 240;
    const sy = random() * 150;
    c.paint('#ffffff', circle(sx, sy, 0.6 + random() * 0.7), [sx - 2, sy - 2, sx + 2, sy + 2], 0.5 + random() * 0.5);
  }
  c.paint('#f5f3ce', (x, y) => circle(178, 62, 18)(x, y) * (1 - circle(187, 56, 16)(x, y)), [158, 42, 198, 82]);
  for (const [shade, floor, tallest] of [['#1b2440', 120, 150], ['#121830', 150, 110]]) {
    let left = -8;
    while (left < 240) {
      const width = 22 + Math.floor(random() * 26);
      const top = 320 - floor - Math.floor(random() * tallest);
      c.paint(shade, box(left, top, left + width, 321), [left, top, left + width + 1, 320]);
      for (let wy = top + 8; wy < 312; wy += 10) {
        for (let wx = left + 5; wx + 5 < left + width - 3; wx += 8) {
          if (random() < 0.42) c.paint('#ffd56b', box(wx, wy, wx + 4, wy + 5), [wx - 1, wy - 1, wx + 6, wy + 7], 0.65 + random() * 0.35);
        }
      }
      left += width + 2;
    }
  }
  return c.png();
}

// A person's silhouette on a gradient, with a hair style to tell the avatars apart.
function avatar(light, dark, hair) {
  const c = canvas(128, 128);
  const background = gradient([[0, light], [1, dark]]);
  c.paint((x, y) => background((x + y) / 256));
  const figure = '#fdfdfd';
  const hairColour = '#4a3426';
  if (hair === 'long') c.paint(hairColour, ellipse(64, 60, 30, 36));
  if (hair === 'bun') c.paint(hairColour, circle(64, 22, 12));
  c.paint(figure, ellipse(64, 126, 44, 40), null, 0.92);
  c.paint(figure, circle(64, 54, 23));
  if (hair === 'short' || hair === 'long' || hair === 'bun') {
    c.paint(hairColour, (x, y) => circle(64, 50, 24)(x, y) * inside(y - 44 + Math.sin(x / 7) * 2));
  }
  if (hair === 'cap') {
    c.paint('#ef4444', (x, y) => circle(64, 50, 25)(x, y) * inside(y - 42));
    c.paint('#ef4444', ellipse(76, 42, 22, 5));
  }
  return c.png();
}

function groupPicture() {
  const c = canvas(128, 128);
  const sky = gradient([[0, '#7fd1c7'], [1, '#e7f7ef']]);
  c.paint((x, y) => sky(y / 128));
  c.paint('#fff6d5', circle(92, 38, 14));
  c.paint('#4f9a72', below((x) => 82 + 12 * Math.sin(x / 19)), [0, 68, 128, 128]);
  c.paint('#2f6e52', below((x) => 98 + 8 * Math.sin(x / 13 + 2)), [0, 88, 128, 128]);
  c.paint('#f59e0b', (x, y) => inside(Math.max(Math.abs(x - 48) - (y - 70) * 0.7, 70 - y, y - 100)));
  c.paint('#7c4a12', (x, y) => inside(Math.max(Math.abs(x - 48) - (y - 84) * 0.25, 84 - y, y - 100)));
  return c.png();
}

const PICTURES = {
  'seed-red.png': sunset,
  'seed-blue.png': lake,
  'seed-forest.png': forest,
  'seed-city.png': city,
  'seed-beach.png': beach,
  'avatar-alice.png': () => avatar('#f9b8cf', '#e0578a', 'long'),
  'avatar-bob.png': () => avatar('#8fd0ff', '#2f6fd0', 'short'),
  'avatar-carol.png': () => avatar('#ffd98a', '#ee7d1c', 'bun'),
  'avatar-dave.png': () => avatar('#c4b5fd', '#6243d1', 'cap'),
  'group-weekend.png': groupPicture,
};

let drawn;

// Name -> PNG bytes of every seeded picture.
function seedPictures() {
  drawn = drawn || new Map(Object.entries(PICTURES).map(([name, draw]) => [name, draw()]));
  return drawn;
}

module.exports = { seedPictures };
