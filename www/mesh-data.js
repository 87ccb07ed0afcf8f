// Triangle meshes as stored in project documents: non-indexed corners as
// little-endian 32-bit floats in standard Base64, normalised to the unit
// cube. Also the import of parsed STL files into mesh bodies and the small
// LRU cache that the geometry caches share. No DOM, no three.js.

import { newId } from './ids.js';
import { cutText } from './cad-schema.js';

export const MAX_STL_BYTES = 25_000_000;
export const MAX_MESH_TRIANGLES = 200_000;
export const MAX_PROJECT_TRIANGLES = 300_000;
export const MAX_PROJECT_BYTES = 32_000_000;

export const MESH_MESSAGES = Object.freeze({
  record: 'Neplatná geometrie importované sítě.',
  coords: 'Síť obsahuje neplatné souřadnice.',
  bounds: 'Síť nemá platnou normalizovanou obálku.',
});

/*
 * Least-recently-used cache. Keys are a text and an optional second text
 * (kept apart so that a long positions text is never copied into a joined
 * key). A hit moves the entry to the newest place; the oldest entries are
 * dropped until there are at most maxEntries and at most maxBytes (as
 * measured by sizeOf). onEvict receives every dropped value.
 */
export class LRUCache {
  constructor({ maxEntries, maxBytes = Infinity, sizeOf = () => 0, onEvict = null }) {
    this.maxEntries = maxEntries;
    this.maxBytes = maxBytes;
    this.sizeOf = sizeOf;
    this.onEvict = onEvict;
    this.byKey = new Map(); // key -> Map(sub -> entry)
    this.order = new Set(); // entries, oldest first
    this.bytes = 0;
  }

  get size() {
    return this.order.size;
  }

  get(key, sub = '') {
    const entry = this.byKey.get(key)?.get(sub);
    if (!entry) return undefined;
    this.order.delete(entry);
    this.order.add(entry);
    return entry.value;
  }

  has(key, sub = '') {
    return Boolean(this.byKey.get(key)?.has(sub));
  }

  set(key, sub, value) {
    this.delete(key, sub);
    const entry = { key, sub, value, bytes: this.sizeOf(value) };
    let inner = this.byKey.get(key);
    if (!inner) this.byKey.set(key, (inner = new Map()));
    inner.set(sub, entry);
    this.order.add(entry);
    this.bytes += entry.bytes;
    while (this.order.size > this.maxEntries || (this.bytes > this.maxBytes && this.order.size > 0)) {
      this.#drop(this.order.values().next().value, true);
    }
    return value;
  }

  delete(key, sub = '') {
    const entry = this.byKey.get(key)?.get(sub);
    if (entry) this.#drop(entry, true);
  }

  clear() {
    for (const entry of [...this.order]) this.#drop(entry, true);
  }

  #drop(entry, evicted) {
    this.order.delete(entry);
    const inner = this.byKey.get(entry.key);
    inner.delete(entry.sub);
    if (inner.size === 0) this.byKey.delete(entry.key);
    this.bytes -= entry.bytes;
    if (evicted && this.onEvict) this.onEvict(entry.value);
  }
}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

const ALPHABET = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const ENCODE = new Uint8Array(64);
for (let i = 0; i < 64; i++) ENCODE[i] = ALPHABET.charCodeAt(i);

// Decoding tables: the 6-bit value of a character shifted into place, or
// BAD for every character outside the alphabet (padding included).
const BAD = 1 << 30;
const D0 = new Int32Array(256).fill(BAD);
const D1 = new Int32Array(256).fill(BAD);
const D2 = new Int32Array(256).fill(BAD);
const D3 = new Int32Array(256).fill(BAD);
for (let i = 0; i < 64; i++) {
  const c = ALPHABET.charCodeAt(i);
  D0[c] = i << 18;
  D1[c] = i << 12;
  D2[c] = i << 6;
  D3[c] = i;
}

const textDecoder = new TextDecoder();

function floatBytes(list) {
  const floats = list instanceof Float32Array ? list : Float32Array.from(list);
  if (LITTLE_ENDIAN) return new Uint8Array(floats.buffer, floats.byteOffset, floats.byteLength);
  const bytes = new Uint8Array(floats.length * 4);
  const view = new DataView(bytes.buffer);
  for (let i = 0; i < floats.length; i++) view.setFloat32(i * 4, floats[i], true);
  return bytes;
}

// Base64 encoders: standard alphabet, with padding when the byte count is
// not a multiple of 3. The platform's own encoder is used where there is
// one; the table encoder serves the rest.
function encodeBase64Table(b) {
  const n = b.length;
  const out = new Uint8Array(Math.ceil(n / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const w = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out[o++] = ENCODE[w >> 18];
    out[o++] = ENCODE[(w >> 12) & 63];
    out[o++] = ENCODE[(w >> 6) & 63];
    out[o++] = ENCODE[w & 63];
  }
  if (i < n) {
    const two = i + 1 < n;
    const w = (b[i] << 16) | (two ? b[i + 1] << 8 : 0);
    out[o++] = ENCODE[w >> 18];
    out[o++] = ENCODE[(w >> 12) & 63];
    out[o++] = two ? ENCODE[(w >> 6) & 63] : 61;
    out[o] = 61;
  }
  // Plain ASCII bytes: one native conversion builds the text.
  return textDecoder.decode(out);
}

export const BASE64_ENCODERS = Object.freeze({
  table: encodeBase64Table,
  ...(typeof Uint8Array.prototype.toBase64 === 'function' ? { toBase64: (b) => b.toBase64() } : {}),
  ...(typeof globalThis.Buffer?.from === 'function'
    ? { buffer: (b) => globalThis.Buffer.from(b.buffer, b.byteOffset, b.byteLength).toString('base64') }
    : {}),
});
const encodeBase64 = BASE64_ENCODERS.toBase64 ?? BASE64_ENCODERS.buffer ?? BASE64_ENCODERS.table;

// Standard Base64 of the floats in little-endian order, whatever the platform.
export function encodePositions(list) {
  return encodeBase64(floatBytes(list));
}

// Base64 decoders: each turns a text of 16·k characters into its 12·k bytes
// (an ArrayBuffer of its own), or gives null when any character is outside
// the standard alphabet, padding and white space included. The platform's
// own decoder is used where there is one; the table decoder serves the rest.

// Groups of 16 characters fill three 32-bit words. The tables cover 0..255;
// `wide` collects every code so that a code unit above 255 is refused
// instead of being masked onto an alphabet character.
function decodeBase64Table(text) {
  const n = text.length;
  const buffer = new ArrayBuffer((n / 4) * 3);
  let bad = 0;
  let wide = 0;
  let c0, c1, c2, c3;
  if (LITTLE_ENDIAN) {
    const out = new Uint32Array(buffer);
    let o = 0;
    for (let i = 0; i < n; i += 16) {
      c0 = text.charCodeAt(i); c1 = text.charCodeAt(i + 1); c2 = text.charCodeAt(i + 2); c3 = text.charCodeAt(i + 3);
      wide |= c0 | c1 | c2 | c3;
      const a = D0[c0 & 255] | D1[c1 & 255] | D2[c2 & 255] | D3[c3 & 255];
      c0 = text.charCodeAt(i + 4); c1 = text.charCodeAt(i + 5); c2 = text.charCodeAt(i + 6); c3 = text.charCodeAt(i + 7);
      wide |= c0 | c1 | c2 | c3;
      const b = D0[c0 & 255] | D1[c1 & 255] | D2[c2 & 255] | D3[c3 & 255];
      c0 = text.charCodeAt(i + 8); c1 = text.charCodeAt(i + 9); c2 = text.charCodeAt(i + 10); c3 = text.charCodeAt(i + 11);
      wide |= c0 | c1 | c2 | c3;
      const c = D0[c0 & 255] | D1[c1 & 255] | D2[c2 & 255] | D3[c3 & 255];
      c0 = text.charCodeAt(i + 12); c1 = text.charCodeAt(i + 13); c2 = text.charCodeAt(i + 14); c3 = text.charCodeAt(i + 15);
      wide |= c0 | c1 | c2 | c3;
      const d = D0[c0 & 255] | D1[c1 & 255] | D2[c2 & 255] | D3[c3 & 255];
      bad |= a | b | c | d;
      // bytes in stream order: a2 a1 a0 b2 | b1 b0 c2 c1 | c0 d2 d1 d0
      out[o++] = ((a >> 16) & 255) | (((a >> 8) & 255) << 8) | ((a & 255) << 16) | (((b >> 16) & 255) << 24);
      out[o++] = ((b >> 8) & 255) | ((b & 255) << 8) | (((c >> 16) & 255) << 16) | (((c >> 8) & 255) << 24);
      out[o++] = (c & 255) | (((d >> 16) & 255) << 8) | (((d >> 8) & 255) << 16) | ((d & 255) << 24);
    }
  } else {
    const out = new Uint8Array(buffer);
    let o = 0;
    for (let i = 0; i < n; i += 4) {
      c0 = text.charCodeAt(i); c1 = text.charCodeAt(i + 1); c2 = text.charCodeAt(i + 2); c3 = text.charCodeAt(i + 3);
      wide |= c0 | c1 | c2 | c3;
      const w = D0[c0 & 255] | D1[c1 & 255] | D2[c2 & 255] | D3[c3 & 255];
      bad |= w;
      out[o++] = (w >> 16) & 255;
      out[o++] = (w >> 8) & 255;
      out[o++] = w & 255;
    }
  }
  return bad & BAD || wide & ~255 ? null : buffer;
}

// A decoder's bytes as a buffer of their own (a small Node buffer is a view
// into a shared pool), or null when characters were skipped.
function ownBytes(bytes, text) {
  if (bytes.length !== (text.length / 4) * 3) return null;
  if (bytes.byteOffset === 0 && bytes.buffer.byteLength === bytes.length) return bytes.buffer;
  return new Uint8Array(bytes).buffer;
}

// The web platform's decoder refuses everything outside the alphabet except
// white space, which it skips (so the length tells).
function decodeBase64FromBase64(text) {
  let bytes;
  try {
    bytes = Uint8Array.fromBase64(text);
  } catch {
    return null;
  }
  return ownBytes(bytes, text);
}

// Node's decoder skips characters outside the alphabet (the length tells),
// but takes the URL-safe "-" and "_" and reads a code unit above 255 by its
// low byte: those are refused first. (The search for a wide code unit costs
// nothing on a text stored one byte per character, as Base64 texts are.)
const WIDE = /[\u0100-\uffff]/;
function decodeBase64Buffer(text) {
  if (text.indexOf('-') !== -1 || text.indexOf('_') !== -1 || WIDE.test(text)) return null;
  return ownBytes(globalThis.Buffer.from(text, 'base64'), text);
}

// Every decoder this platform has, the table one included (for tests), and
// the one decoding uses.
export const BASE64_DECODERS = Object.freeze({
  table: decodeBase64Table,
  ...(typeof Uint8Array.fromBase64 === 'function' ? { fromBase64: decodeBase64FromBase64 } : {}),
  ...(typeof globalThis.Buffer?.byteLength === 'function' ? { buffer: decodeBase64Buffer } : {}),
});
const decodeBase64 = BASE64_DECODERS.fromBase64 ?? BASE64_DECODERS.buffer ?? BASE64_DECODERS.table;

function readFloats(buffer) {
  if (LITTLE_ENDIAN) return new Float32Array(buffer);
  const view = new DataView(buffer);
  const floats = new Float32Array(buffer.byteLength / 4);
  for (let i = 0; i < floats.length; i++) floats[i] = view.getFloat32(i * 4, true);
  return floats;
}

// Bit patterns of the largest 32-bit float at most 0.50001 and of the
// smallest at least 0.4999: for floats of one sign the patterns order as the
// magnitudes do, so the corners are checked on integers.
const floatBits = (v) => new Int32Array(new Float32Array([v]).buffer)[0];
const LIMIT_BITS = floatBits(0.50001) - (Math.fround(0.50001) > 0.50001 ? 1 : 0);
const EDGE_BITS = floatBits(0.4999) + (Math.fround(0.4999) < 0.4999 ? 1 : 0);
const SIGN = -2147483648;

// Validates the corners: every coordinate finite with magnitude at most
// 0.50001, and every axis reaching 0.4999 on both sides. Per axis it keeps
// the largest pattern (the largest positive magnitude; NaN and infinity lie
// above every finite one) and the largest pattern with the sign flipped
// (the largest negative magnitude).
function cornersError(floats) {
  const bits = new Int32Array(floats.buffer, floats.byteOffset, floats.length);
  let xp = SIGN, yp = SIGN, zp = SIGN, xn = SIGN, yn = SIGN, zn = SIGN;
  for (let i = 0; i < bits.length; i += 9) { // a triangle at a time
    const x0 = bits[i], y0 = bits[i + 1], z0 = bits[i + 2];
    const x1 = bits[i + 3], y1 = bits[i + 4], z1 = bits[i + 5];
    const x2 = bits[i + 6], y2 = bits[i + 7], z2 = bits[i + 8];
    xp = Math.max(xp, x0, x1, x2); xn = Math.max(xn, x0 ^ SIGN, x1 ^ SIGN, x2 ^ SIGN);
    yp = Math.max(yp, y0, y1, y2); yn = Math.max(yn, y0 ^ SIGN, y1 ^ SIGN, y2 ^ SIGN);
    zp = Math.max(zp, z0, z1, z2); zn = Math.max(zn, z0 ^ SIGN, z1 ^ SIGN, z2 ^ SIGN);
  }
  if (Math.max(xp, yp, zp, xn, yn, zn) > LIMIT_BITS) return MESH_MESSAGES.coords;
  if (Math.min(xp, yp, zp, xn, yn, zn) < EDGE_BITS) return MESH_MESSAGES.bounds;
  return '';
}

const decodeCache = new LRUCache({ maxEntries: 64, maxBytes: 16_000_000, sizeOf: (f) => f.byteLength });

const fail = (message) => {
  throw new Error(message);
};

// Decoded, validated floats shared with the cache: callers must not change them.
function decodeShared(mesh) {
  if (mesh === null || typeof mesh !== 'object' || Array.isArray(mesh) || mesh.encoding !== 'float32-le'
    || !Number.isInteger(mesh.triangles) || mesh.triangles < 1 || mesh.triangles > MAX_MESH_TRIANGLES
    || typeof mesh.positions !== 'string' || mesh.positions.length !== 48 * mesh.triangles) {
    fail(MESH_MESSAGES.record);
  }
  const text = mesh.positions;
  const cached = decodeCache.get(text);
  if (cached) return cached;
  const buffer = decodeBase64(text);
  if (!buffer) fail(MESH_MESSAGES.record);
  const f = readFloats(buffer);
  if (f.length !== 9 * mesh.triangles) fail(MESH_MESSAGES.record);
  const error = cornersError(f);
  if (error) fail(error);
  return decodeCache.set(text, '', f);
}

// A fresh copy of the validated corners; throws the Czech messages.
export function decodePositions(mesh) {
  return decodeShared(mesh).slice();
}

export function validMesh(mesh) {
  try {
    decodeShared(mesh);
    return true;
  } catch {
    return false;
  }
}

export function decodeCacheInfo() {
  return { entries: decodeCache.size, bytes: decodeCache.bytes };
}

export function projectTriangleCount(bodies) {
  if (!Array.isArray(bodies)) return 0;
  let sum = 0;
  for (const b of bodies) {
    if (b && b.type === 'mesh' && b.mesh && typeof b.mesh.triangles === 'number') sum += b.mesh.triangles;
  }
  return sum;
}

const UNIT_FACTORS = Object.freeze({ mm: 1, cm: 10, in: 25.4 });

// A new mesh body from a parsed STL import. Called either as
// (parsed, name, unit, up, scale) or as (parsed, { name, unit, up, scale }).
export function prepareSTLBody(parsed, nameOrOptions, unitArg, upArg, scaleArg) {
  const o = nameOrOptions !== null && typeof nameOrOptions === 'object'
    ? nameOrOptions
    : { name: nameOrOptions, unit: unitArg, up: upArg, scale: scaleArg };
  const name = o.name ?? 'Import STL';
  const unit = o.unit ?? 'mm';
  const up = o.up ?? 'Z';
  const scale = o.scale ?? 1;
  const raw = parsed?.rawSize;
  if (!validMesh(parsed?.mesh) || !Array.isArray(raw) || raw.length !== 3
    || !raw.every((v) => typeof v === 'number' && Number.isFinite(v) && v > 0)) {
    throw new Error('STL nemá platné prostorové rozměry.');
  }
  if (!Object.hasOwn(UNIT_FACTORS, unit) || (up !== 'Y' && up !== 'Z')
    || typeof scale !== 'number' || !Number.isFinite(scale) || scale <= 0 || scale > 1000) {
    throw new Error('Zkontroluj jednotky a měřítko importu.');
  }
  const factor = UNIT_FACTORS[unit] * scale;
  const size = (up === 'Z' ? [raw[0], raw[2], raw[1]] : [...raw]).map((v) => v * factor);
  if (!size.every((v) => v >= 0.001 && v <= 1000)) {
    throw new Error('Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.');
  }
  let mesh = { encoding: 'float32-le', triangles: parsed.mesh.triangles, positions: parsed.mesh.positions };
  if (up === 'Z') {
    const f = decodeShared(parsed.mesh);
    const t = new Float32Array(f.length);
    for (let i = 0; i < f.length; i += 3) {
      t[i] = f[i];
      t[i + 1] = f[i + 2];
      t[i + 2] = -f[i + 1];
    }
    mesh = { encoding: 'float32-le', triangles: parsed.mesh.triangles, positions: encodePositions(t) };
  }
  const trimmed = typeof name === 'string' ? cutText(name.trim(), 100) : '';
  return {
    id: newId(),
    type: 'mesh',
    name: trimmed || 'Import STL',
    color: '#63b5a0',
    size,
    pos: [0, size[1] / 2, 0],
    rot: [0, 0, 0],
    mesh,
  };
}
