// Text for text features: DejaVu Sans Bold loaded on first use, and a text
// laid out glyph by glyph into closed outline loops in millimetres, centred
// on their common bounding box. No DOM: Node tests use it as it is.

import opentype from './vendor/opentype.module.js';
import { cutText } from './text-cut.js';

export const MAX_TEXT = 40;

export const TEXT_MESSAGES = Object.freeze({
  fontFailed: 'Písmo se nepodařilo načíst.',
  fontPending: 'Počkej na načtení písma.',
  empty: 'Zadej text.',
  height: 'Výška písma musí být 1 až 500 mm.',
  nothing: 'Text neobsahuje žádné znaky, které by šlo vytvořit.',
});

const FONT_URL = new URL('./vendor/fonts/DejaVuSans-Bold.ttf', import.meta.url);

let fontLoad = null;
let loaded = null;

async function fontBytes(url) {
  if (url.protocol === 'file:') {
    const { readFile } = await import('node:fs/promises');
    const data = await readFile(url);
    return data.buffer.slice(data.byteOffset, data.byteOffset + data.byteLength);
  }
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok) throw new Error(`font ${response.status}`);
  return response.arrayBuffer();
}

// The font, loaded once; a failed load is forgotten so the next use retries.
export function loadFont(url = FONT_URL) {
  if (!fontLoad) {
    fontLoad = fontBytes(url instanceof URL ? url : new URL(url, FONT_URL))
      .then((bytes) => {
        loaded = opentype.parse(bytes);
        return loaded;
      })
      .catch((e) => {
        fontLoad = null;
        throw new Error(TEXT_MESSAGES.fontFailed, { cause: e });
      });
  }
  return fontLoad;
}

export const loadedFont = () => loaded;

const CURVE_STEPS = 4;
const MERGE = 1e-4;

function area(loop) {
  let s = 0;
  for (let i = 0; i < loop.length; i++) {
    const p = loop[i], q = loop[(i + 1) % loop.length];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s / 2;
}

// Path commands (y down) to closed loops (y up).
function commandLoops(commands) {
  const loops = [];
  let loop = null;
  let last = null;
  const push = (x, y) => {
    const p = [x, -y];
    if (last && Math.hypot(p[0] - last[0], p[1] - last[1]) < MERGE) return;
    loop.push(p);
    last = p;
  };
  const finish = () => {
    if (!loop) return;
    if (loop.length > 1) {
      const a = loop[0], b = loop[loop.length - 1];
      if (Math.hypot(a[0] - b[0], a[1] - b[1]) < MERGE) loop.pop();
    }
    if (loop.length > 2 && Math.abs(area(loop)) > 1e-4) loops.push(loop);
    loop = null;
    last = null;
  };
  let cx = 0, cy = 0;
  for (const c of commands) {
    if (c.type === 'M') {
      finish();
      loop = [];
      push(c.x, c.y);
    } else if (c.type === 'Z') {
      finish();
      continue;
    } else {
      if (!loop) {
        loop = [];
        push(cx, cy);
      }
      if (c.type === 'L') push(c.x, c.y);
      else if (c.type === 'Q') {
        for (let i = 1; i <= CURVE_STEPS; i++) {
          const t = i / CURVE_STEPS, s = 1 - t;
          push(s * s * cx + 2 * s * t * c.x1 + t * t * c.x, s * s * cy + 2 * s * t * c.y1 + t * t * c.y);
        }
      } else if (c.type === 'C') {
        for (let i = 1; i <= CURVE_STEPS; i++) {
          const t = i / CURVE_STEPS, s = 1 - t;
          const a = s * s * s, b = 3 * s * s * t, d = 3 * s * t * t, e = t * t * t;
          push(a * cx + b * c.x1 + d * c.x2 + e * c.x, a * cy + b * c.y1 + d * c.y2 + e * c.y);
        }
      }
    }
    cx = c.x;
    cy = c.y;
  }
  finish();
  return loops;
}

// The font's kerning between two glyphs, in font units. opentype.js 1.3.4
// reads class-based GPOS pairs only from the first subtable that covers the
// left glyph, which gives 0 for every pair of DejaVu Sans Bold; the font's
// "kern" table then holds the pair.
export function kerning(font, left, right) {
  return font.getKerningValue(left, right) || font.kerningPairs?.[`${left.index},${right.index}`] || 0;
}

const r3 = (v) => Math.round(v * 1000) / 1000 + 0;

/*
 * textLoops(text, height, font = the loaded font) → {loops, width, height, text}
 * Capital letters are `height` mm tall. Throws the Czech message.
 */
export function textLoops(text, height, font = loaded) {
  const clean = cutText(String(text ?? '').replace(/\s+/g, ' ').trim(), MAX_TEXT);
  if (!clean) throw new Error(TEXT_MESSAGES.empty);
  if (!(typeof height === 'number' && height >= 1 && height <= 500)) throw new Error(TEXT_MESSAGES.height);
  if (!font) throw new Error(TEXT_MESSAGES.fontPending);
  const em = font.unitsPerEm;
  const cap = font.tables?.os2?.sCapHeight > 0 ? font.tables.os2.sCapHeight : 0.73 * em;
  const size = (height * em) / cap;
  const scale = size / em;
  const loops = [];
  let x = 0;
  let previous = null;
  for (const ch of clean) {
    const glyph = font.charToGlyph(ch);
    if (previous) x += kerning(font, previous, glyph) * scale;
    loops.push(...commandLoops(glyph.getPath(x, 0, size).commands));
    x += (Number.isFinite(glyph.advanceWidth) ? glyph.advanceWidth : 0.5 * em) * scale;
    previous = glyph;
  }
  if (!loops.length) throw new Error(TEXT_MESSAGES.nothing);
  const min = [Infinity, Infinity], max = [-Infinity, -Infinity];
  for (const loop of loops) {
    for (const p of loop) {
      for (let k = 0; k < 2; k++) {
        min[k] = Math.min(min[k], p[k]);
        max[k] = Math.max(max[k], p[k]);
      }
    }
  }
  const cx = (min[0] + max[0]) / 2, cy = (min[1] + max[1]) / 2;
  return {
    loops: loops.map((loop) => loop.map((p) => [r3(p[0] - cx), r3(p[1] - cy)])),
    width: r3(max[0] - min[0]),
    height: r3(max[1] - min[1]),
    text: clean,
  };
}
