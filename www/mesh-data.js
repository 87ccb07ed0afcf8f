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
const outsideNode = (text) => text.indexOf('-') !== -1 || text.indexOf('_') !== -1 || WIDE.test(text);
function decodeBase64Buffer(text) {
  return outsideNode(text) ? null : ownBytes(globalThis.Buffer.from(text, 'base64'), text);
}
// The same into `bytes` (exactly the text's length in bytes): false when refused.
const decodeBase64BufferInto = (text, bytes) => !outsideNode(text)
  && globalThis.Buffer.from(bytes.buffer, bytes.byteOffset, bytes.byteLength).write(text, 'base64') === bytes.byteLength;

// Every decoder this platform has, the table one included (for tests), and
// the one decoding uses.
export const BASE64_DECODERS = Object.freeze({
  table: decodeBase64Table,
  ...(typeof Uint8Array.fromBase64 === 'function' ? { fromBase64: decodeBase64FromBase64 } : {}),
  ...(typeof globalThis.Buffer?.byteLength === 'function' ? { buffer: decodeBase64Buffer } : {}),
});
const decodeBase64 = BASE64_DECODERS.fromBase64 ?? BASE64_DECODERS.buffer ?? BASE64_DECODERS.table;

// Memory about to be overwritten whole: in Node not cleared first.
const unclearedBuffer = typeof globalThis.Buffer?.allocUnsafeSlow === 'function'
  ? (bytes) => globalThis.Buffer.allocUnsafeSlow(bytes).buffer
  : (bytes) => new ArrayBuffer(bytes);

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

// The same corner check four lanes at a time where WebAssembly has SIMD: a
// small module (built here, byte by byte) keeps, over 12 patterns at a time
// (four corners: lane k of vector j is coordinate 4j + k of the group, so
// axis (4j + k) mod 3), the largest pattern and the largest with the sign
// flipped, and stores the six vectors at address 0. The floats to check lie
// at CHECK_AT in its memory, which grows to the largest mesh checked and is
// kept for the next.
const CHECK_AT = 128;
const uleb = (n) => {
  const out = [];
  do {
    out.push((n & 127) | (n > 127 ? 128 : 0));
    n >>>= 7;
  } while (n);
  return out;
};
const sleb = (n) => (n < 64 ? [n] : [(n & 127) | 128, n >> 7]); // small non-negative constants
function cornerModule() {
  const SIMD = 0xfd;
  const get = (i) => [0x20, i];
  const set = (i) => [0x21, i];
  const maxS = [SIMD, 0xb8, 0x01];
  const body = [
    1, 8, 0x7b, // locals 2–4 largest patterns, 5–7 largest flipped, 8 the sign bits, 9 the loaded vector
    SIMD, 0x0c, ...[0, 1, 2, 3].flatMap(() => [0, 0, 0, 0x80]), ...set(8),
    ...[2, 3, 4, 5, 6, 7].flatMap((k) => [...get(8), ...set(k)]),
    0x02, 0x40, 0x03, 0x40, // block, loop
    ...get(0), ...get(1), 0x4f, 0x0d, 1, // from ≥ end: out
    ...[0, 1, 2].flatMap((j) => [
      ...get(0), SIMD, 0x00, 4, ...uleb(16 * j), 0x22, 9, ...get(2 + j), ...maxS, ...set(2 + j),
      ...get(9), ...get(8), SIMD, 0x51, ...get(5 + j), ...maxS, ...set(5 + j),
    ]),
    ...get(0), 0x41, ...sleb(48), 0x6a, ...set(0),
    0x0c, 0, 0x0b, 0x0b, // again; end loop, end block
    ...[0, 1, 2, 3, 4, 5].flatMap((k) => [0x41, ...sleb(16 * k), ...get(2 + k), SIMD, 0x0b, 4, 0]),
    0x0b,
  ];
  const section = (id, bytes) => [id, ...uleb(bytes.length), ...bytes];
  const name = (text) => [text.length, ...[...text].map((c) => c.charCodeAt(0))];
  return new Uint8Array([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    ...section(1, [1, 0x60, 2, 0x7f, 0x7f, 0]), // (i32 from, i32 end) → ()
    ...section(3, [1, 0]),
    ...section(5, [1, 0, 1]), // one memory, one page to start
    ...section(7, [2, ...name('check'), 0, 0, ...name('memory'), 2, 0]),
    ...section(10, [1, ...uleb(body.length), ...body]),
  ]);
}
const cornerSIMD = (() => {
  if (!LITTLE_ENDIAN || typeof WebAssembly !== 'object') return null;
  try {
    return new WebAssembly.Instance(new WebAssembly.Module(cornerModule())).exports;
  } catch {
    return null; // no SIMD here
  }
})();

// Room for `bytes` of floats at CHECK_AT; the Int32Array of those patterns.
function checkRoom(bytes) {
  const { memory } = cornerSIMD;
  const need = CHECK_AT + bytes - memory.buffer.byteLength;
  if (need > 0) memory.grow(Math.ceil(need / 65536));
  return new Int32Array(memory.buffer, CHECK_AT, bytes / 4);
}

// The corner check over patterns in the module's memory (`checkRoom`).
function cornersErrorSIMD(bits) {
  const whole = bits.length - (bits.length % 12);
  cornerSIMD.check(CHECK_AT, CHECK_AT + whole * 4);
  const lanes = new Int32Array(cornerSIMD.memory.buffer, 0, 24);
  const top = [SIGN, SIGN, SIGN];
  const flipped = [SIGN, SIGN, SIGN];
  for (let e = 0; e < 12; e++) {
    top[e % 3] = Math.max(top[e % 3], lanes[e]);
    flipped[e % 3] = Math.max(flipped[e % 3], lanes[12 + e]);
  }
  for (let i = whole; i < bits.length; i++) { // the last one to three triangles
    top[i % 3] = Math.max(top[i % 3], bits[i]);
    flipped[i % 3] = Math.max(flipped[i % 3], bits[i] ^ SIGN);
  }
  if (Math.max(...top, ...flipped) > LIMIT_BITS) return MESH_MESSAGES.coords;
  if (Math.min(...top, ...flipped) < EDGE_BITS) return MESH_MESSAGES.bounds;
  return '';
}

// Both corner checks (the SIMD one where there is one), for tests: floats → message or ''.
export const CORNER_CHECKS = Object.freeze({
  plain: cornersError,
  ...(cornerSIMD ? {
    simd(floats) {
      const bits = checkRoom(floats.byteLength);
      bits.set(new Int32Array(floats.buffer, floats.byteOffset, floats.length));
      return cornersErrorSIMD(bits);
    },
  } : {}),
});

// The cache counts the memory its floats hold (a view into a larger buffer
// holds all of it). The floats it last dropped are never handed out again
// (callers get copies): their memory takes the next decode, so a run of
// large decodes does not ask for fresh memory each time.
let spare = null;
const decodeCache = new LRUCache({
  maxEntries: 64, maxBytes: 16_000_000, sizeOf: (f) => f.buffer.byteLength, onEvict: (f) => { spare = f.buffer; },
});
function keptFloats(length) {
  const bytes = length * 4;
  const room = spare && spare.byteLength >= bytes && spare.byteLength <= 2 * bytes ? spare : new ArrayBuffer(bytes);
  if (room === spare) spare = null;
  return new Float32Array(room, 0, length);
}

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
  return decodeCache.set(text, '', cornerSIMD ? decodeCheckedSIMD(text) : decodeChecked(text, mesh.triangles));
}

function decodeChecked(text, triangles) {
  const buffer = decodeBase64(text);
  if (!buffer) fail(MESH_MESSAGES.record);
  const f = readFloats(buffer);
  if (f.length !== 9 * triangles) fail(MESH_MESSAGES.record);
  const error = cornersError(f);
  if (error) fail(error);
  return f;
}

// Node's decoder writes straight into the module's memory, checked there
// and copied once into the floats the cache keeps; another decoder's bytes
// are copied in for the check and kept as they are.
function decodeCheckedSIMD(text) {
  const bits = checkRoom((text.length / 4) * 3);
  let kept = null;
  if (decodeBase64 === BASE64_DECODERS.buffer) {
    if (!decodeBase64BufferInto(text, new Uint8Array(bits.buffer, bits.byteOffset, bits.byteLength))) fail(MESH_MESSAGES.record);
  } else {
    const buffer = decodeBase64(text);
    if (!buffer || buffer.byteLength !== bits.byteLength) fail(MESH_MESSAGES.record);
    bits.set(new Int32Array(buffer));
    kept = new Float32Array(buffer);
  }
  const error = cornersErrorSIMD(bits);
  if (error) fail(error);
  if (kept) return kept;
  kept = keptFloats(bits.length);
  kept.set(new Float32Array(bits.buffer, bits.byteOffset, bits.length));
  return kept;
}

// A fresh copy of the validated corners; throws the Czech messages.
export function decodePositions(mesh) {
  const shared = decodeShared(mesh);
  const copy = new Float32Array(unclearedBuffer(shared.length * 4));
  copy.set(shared);
  return copy;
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
