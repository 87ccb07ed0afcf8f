// The 3MF package writer: coloured triangle meshes as one assembly whose
// parts already carry their filaments, for slicers of the Bambu Studio /
// OrcaSlicer family and plain 3MF readers alike. write3MF is pure (Node,
// workers and the designers call it directly); export3MF runs it in a
// fresh three-mf-worker.js. No DOM, no three.js.

import { zipSync, strToU8 } from './vendor/fflate.js';
import { cadFaceKeys, meshRegionKeys, triangleColors } from './face-keys.js';
import { createWorkerClient } from './worker-rpc.js';
import { worldTriangles } from './world-triangles.js';

export const MAX_FILAMENTS = 16;
export const EXPORT_TIMEOUT = 120_000;

export const THREE_MF_MESSAGES = Object.freeze({
  empty: 'Není co exportovat.',
  colours: 'Pro barevný 3MF sjednoť model na nejvýše 16 barev.',
  filament: 'Barevný export podporuje nejvýše 16 filamentů.',
  colour: 'Barva dílu musí mít tvar # a šest šestnáctkových číslic.',
  timeout: 'Export překročil časový limit. Zkus menší model.',
  crashed: 'Barevný export se nepodařilo dokončit.',
});

const M = THREE_MF_MESSAGES;
const COLOUR = /^#[0-9a-fA-F]{6}$/;

const CONTENT_TYPES = '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
  + '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
  + '<Default Extension="model" ContentType="application/vnd.ms-package.3dmanufacturing-3dmodel+xml"/>'
  + '<Default Extension="config" ContentType="application/octet-stream"/></Types>';
const RELS = '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
  + '<Relationship Target="/3D/3dmodel.model" Id="rel0" Type="http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel"/>'
  + '</Relationships>';
const MODEL_HEAD = '<?xml version="1.0" encoding="UTF-8"?><model unit="millimeter" xml:lang="cs-CZ" '
  + 'xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">'
  + '<metadata name="Application">Morvanel</metadata><metadata name="BambuStudio:3mfVersion">1</metadata><resources>';

const fail = (message) => {
  throw new Error(message);
};

const ESCAPES = { '<': '&lt;', '>': '&gt;', '&': '&amp;', '"': '&quot;', "'": '&apos;' };
// Text for XML attributes and content: control characters dropped, the
// five special characters escaped.
// eslint-disable-next-line no-control-regex
export const xmlText = (value) => String(value ?? '').replace(/[\u0000-\u001f\u007f-\u009f]/g, '').replace(/[<>&"']/g, (c) => ESCAPES[c]);

// The slicers' painted-filament code of filament n (1…16).
export function filamentCode(n) {
  if (!Number.isInteger(n) || n < 1 || n > MAX_FILAMENTS) fail(M.filament);
  if (n <= 2) return (n * 4).toString(16);
  return ((n - 3) * 16 + 12).toString(16).toUpperCase().padStart(2, '0');
}

// Distinct upper-cased triangle colours in order of first appearance, and
// each part's filament index (0-based) per triangle.
function filaments(parts) {
  const list = [];
  const index = new Map();
  // each colour text as given (checked once) → its filament
  const seen = new Map();
  const perPart = parts.map((part) => {
    const colors = part.colors ?? [];
    const count = Math.floor((part.positions?.length ?? 0) / 9);
    const out = new Uint8Array(count);
    for (let t = 0; t < count; t++) {
      const c = colors[t];
      let n = seen.get(c);
      if (n === undefined) {
        if (typeof c !== 'string' || !COLOUR.test(c)) fail(M.colour);
        const key = c.toUpperCase();
        n = index.get(key);
        if (n === undefined) {
          n = list.length;
          if (n >= MAX_FILAMENTS) fail(M.colours);
          index.set(key, n);
          list.push(key);
        }
        seen.set(c, n);
      }
      out[t] = n;
    }
    return out;
  });
  return { list, perPart };
}

// The loops over corners, vertices and triangles below live in small
// functions of their own with nothing after the loop, so the engine
// compiles each once and keeps it instead of dropping the compiled code at
// a line it has not seen run yet.

// Welds a part's corners on the 10⁻⁶ mm grid through an open hash table:
// → { first (the first corner of each key, whose coordinates are written),
// triangles (index triples of the kept triangles), kept (their original
// triangle numbers) }.
function weld(positions) {
  const corners = Math.floor(positions.length / 9) * 3;
  const first = new Int32Array(corners);
  const cornerIndex = new Int32Array(corners);
  const count = weldCorners(positions, corners, first, cornerIndex);
  const triangles = new Int32Array(corners);
  const kept = new Int32Array(corners / 3);
  const n = keepTriangles(cornerIndex, triangles, kept);
  return { first: first.subarray(0, count), triangles: triangles.subarray(0, n * 3), kept: kept.subarray(0, n) };
}

// Each corner's vertex index into cornerIndex, each vertex's first corner
// into first. → the number of vertices. The table starts small (a closed
// mesh has about one vertex per six corners) and doubles at half full,
// so it mostly stays in the processor's cache.
function weldCorners(positions, corners, first, cornerIndex) {
  let size = 16;
  while (size < corners / 2) size *= 2;
  let mask = size - 1;
  let slots = new Int32Array(size).fill(-1);
  let keys = new Float64Array(size * 3 / 2);
  let count = 0;
  for (let c = 0; c < corners; c++) {
    const kx = Math.round(positions[c * 3] * 1e6);
    const ky = Math.round(positions[c * 3 + 1] * 1e6);
    const kz = Math.round(positions[c * 3 + 2] * 1e6);
    let h = keyHash(kx, ky, kz) & mask;
    for (;;) {
      const s = slots[h];
      if (s === -1) {
        if (count * 2 >= size) {
          size *= 2;
          mask = size - 1;
          slots = rehash(keys, count, size);
          const grown = new Float64Array(size * 3 / 2);
          grown.set(keys);
          keys = grown;
          h = keyHash(kx, ky, kz) & mask;
          while (slots[h] !== -1) h = (h + 1) & mask;
        }
        slots[h] = count;
        keys[count * 3] = kx;
        keys[count * 3 + 1] = ky;
        keys[count * 3 + 2] = kz;
        first[count] = c;
        cornerIndex[c] = count++;
        break;
      }
      if (keys[s * 3] === kx && keys[s * 3 + 1] === ky && keys[s * 3 + 2] === kz) {
        cornerIndex[c] = s;
        break;
      }
      h = (h + 1) & mask;
    }
  }
  return count;
}

function keyHash(kx, ky, kz) {
  let h = Math.imul(kx | 0, 0x9e3779b1) + Math.imul(ky | 0, 0x85ebca77) + Math.imul(kz | 0, 0xc2b2ae3d);
  h = Math.imul(h ^ (h >>> 15), 0x27d4eb2f);
  return h ^ (h >>> 13);
}

// A table of `size` slots holding the first `count` keys (all distinct).
function rehash(keys, count, size) {
  const mask = size - 1;
  const slots = new Int32Array(size).fill(-1);
  for (let s = 0; s < count; s++) {
    let h = keyHash(keys[s * 3], keys[s * 3 + 1], keys[s * 3 + 2]) & mask;
    while (slots[h] !== -1) h = (h + 1) & mask;
    slots[h] = s;
  }
  return slots;
}

// The triangles whose three vertices differ, as index triples and their
// original numbers. → how many.
function keepTriangles(cornerIndex, triangles, kept) {
  let n = 0;
  for (let t = 0; t < kept.length; t++) {
    const a = cornerIndex[t * 3], b = cornerIndex[t * 3 + 1], c = cornerIndex[t * 3 + 2];
    if (a === b || b === c || a === c) continue;
    triangles[n * 3] = a;
    triangles[n * 3 + 1] = b;
    triangles[n * 3 + 2] = c;
    kept[n++] = t;
  }
  return n;
}

// UTF-8 bytes written straight into a growing buffer. Markup and numbers
// are ASCII and go in byte by byte; only names pass the encoder.
const encoder = new TextEncoder();
const ascii = (text) => encoder.encode(text);

class ByteWriter {
  constructor(size = 1 << 16) {
    this.bytes = new Uint8Array(size);
    this.length = 0;
  }

  // Room for n more bytes.
  reserve(n) {
    const need = this.length + n;
    if (need <= this.bytes.length) return;
    let size = this.bytes.length * 2;
    while (size < need) size *= 2;
    const grown = new Uint8Array(size);
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }

  // Any text, as UTF-8 (at most three bytes per UTF-16 unit).
  text(value) {
    this.reserve(value.length * 3);
    this.length += encoder.encodeInto(value, this.bytes.subarray(this.length)).written;
  }

  // Pre-encoded bytes; the caller has reserved room.
  put(piece) {
    const b = this.bytes;
    let o = this.length;
    for (let i = 0; i < piece.length; i++) b[o++] = piece[i];
    this.length = o;
  }

  // A copy of `length` bytes written before at `at`; the caller has
  // reserved room.
  copy(at, length) {
    const b = this.bytes;
    let o = this.length;
    for (let i = at, end = at + length; i < end; i++) b[o++] = b[i];
    this.length = o;
  }

  // ASCII text of a number; the caller has reserved room.
  chars(value) {
    const b = this.bytes;
    let o = this.length;
    for (let i = 0; i < value.length; i++) b[o++] = value.charCodeAt(i);
    this.length = o;
  }

  // Decimal digits of a whole number 0 ≤ n < 2³¹; the caller has reserved room.
  uint(n) {
    let digits = 1;
    for (let m = n; m >= 10; m = (m / 10) | 0) digits++;
    const b = this.bytes;
    let o = this.length + digits;
    this.length = o;
    do {
      const q = (n / 10) | 0;
      b[--o] = 48 + n - q * 10;
      n = q;
    } while (n > 0);
  }

  done() {
    return this.bytes.subarray(0, this.length);
  }
}

// The longest text String gives a number ("-0.0000012345678901234567").
const NUMBER_ROOM = 25;
const VERTEX_X = ascii('<vertex x="');
const VERTEX_Y = ascii('" y="');
const VERTEX_Z = ascii('" z="');
const VERTEX_END = ascii('"/>');
const TRIANGLE_V1 = ascii('<triangle v1="');
const TRIANGLE_V2 = ascii('" v2="');
const TRIANGLE_V3 = ascii('" v3="');

/*
 * The coordinates of a part's welded vertices as String gives them (the
 * shortest text that reads back as the same number). Coordinates repeat a
 * lot (rings of a revolved surface share their heights, flat faces their
 * plane), so each distinct value of a typed array is converted once: an
 * open hash on its 64 bits remembers where its text was first written.
 */
function writeVertices(out, p, first) {
  if (!(p instanceof Float64Array || p instanceof Float32Array)) {
    // anything else goes through String as it stands
    for (let v = 0; v < first.length; v++) {
      const o = first[v] * 3;
      out.text(`<vertex x="${String(p[o])}" y="${String(p[o + 1])}" z="${String(p[o + 2])}"/>`);
    }
    return;
  }
  const texts = new NumberTexts(first.length * 3);
  for (let v = 0; v < first.length; v++) {
    const o = first[v] * 3;
    out.reserve(3 * NUMBER_ROOM + 24);
    out.put(VERTEX_X);
    texts.write(out, p[o]);
    out.put(VERTEX_Y);
    texts.write(out, p[o + 1]);
    out.put(VERTEX_Z);
    texts.write(out, p[o + 2]);
    out.put(VERTEX_END);
  }
}

// Where the text of each distinct number was first written, by its bits:
// an open hash of entries (low and high word, offset, length), with room
// for a quarter of the numbers at first, that doubles at half full.
class NumberTexts {
  constructor(numbers) {
    let size = 16;
    while (size < numbers / 2) size *= 2;
    this.mask = size - 1;
    this.slots = new Int32Array(size).fill(-1);
    this.entries = new Int32Array(size * 2);
    this.count = 0;
    this.number = new Float64Array(1);
    this.bits = new Int32Array(this.number.buffer);
  }

  // The number's text into out (room reserved): copied when written before.
  write(out, value) {
    this.number[0] = value;
    const a = this.bits[0], b = this.bits[1];
    const { slots, entries, mask } = this;
    let h = numberHash(a, b) & mask;
    for (let s = slots[h]; s !== -1; s = slots[h]) {
      if (entries[s * 4] === a && entries[s * 4 + 1] === b) {
        out.copy(entries[s * 4 + 2], entries[s * 4 + 3]);
        return;
      }
      h = (h + 1) & mask;
    }
    if (this.count * 2 >= slots.length) {
      this.grow();
      this.write(out, value);
      return;
    }
    const n = this.count++;
    slots[h] = n;
    const at = out.length;
    out.chars(String(value));
    entries[n * 4] = a;
    entries[n * 4 + 1] = b;
    entries[n * 4 + 2] = at;
    entries[n * 4 + 3] = out.length - at;
  }

  grow() {
    const size = this.slots.length * 2;
    const mask = size - 1;
    const slots = new Int32Array(size).fill(-1);
    const entries = new Int32Array(size * 2);
    entries.set(this.entries);
    for (let s = 0; s < this.count; s++) {
      let h = numberHash(entries[s * 4], entries[s * 4 + 1]) & mask;
      while (slots[h] !== -1) h = (h + 1) & mask;
      slots[h] = s;
    }
    this.mask = mask;
    this.slots = slots;
    this.entries = entries;
  }
}

function numberHash(a, b) {
  const h = Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77);
  return h ^ (h >>> 16);
}

// One triangle element per kept triangle, ending in its filament's tail.
function writeTriangles(out, triangles, kept, filament, tails) {
  for (let k = 0; k < kept.length; k++) {
    // three indices below 2³¹ and the longest tail
    out.reserve(128);
    out.put(TRIANGLE_V1);
    out.uint(triangles[k * 3]);
    out.put(TRIANGLE_V2);
    out.uint(triangles[k * 3 + 1]);
    out.put(TRIANGLE_V3);
    out.uint(triangles[k * 3 + 2]);
    out.put(tails[filament[kept[k]]]);
  }
}

/*
 * write3MF(parts, name = "Morvanel") → the ZIP bytes (Uint8Array).
 * parts: [{ name, positions (nine per triangle, mm, Z up), colors (one
 * "#rrggbb" per triangle) }]. A part whose triangles all collapse in the
 * welding is left out.
 */
export function write3MF(parts, name = 'Morvanel') {
  if (!Array.isArray(parts) || parts.length === 0) fail(M.empty);
  const { list, perPart } = filaments(parts);
  // the end of a triangle element, per filament
  const tails = list.map((_, i) => ascii(`" pid="1" p1="${i}" paint_color="${filamentCode(i + 1)}"/>`));
  const welded = parts.map((part) => weld(part.positions));
  // Room for the meshes up front (numbers at their longest, indices at the
  // digits of each part's vertex count), so the buffer seldom grows.
  let room = MODEL_HEAD.length + list.length * 64 + 1024;
  parts.forEach((part, i) => {
    const { first, kept } = welded[i];
    room += first.length * (3 * NUMBER_ROOM + 24) + kept.length * (3 * String(first.length).length + 64);
  });
  const model = new ByteWriter(room);
  model.text(MODEL_HEAD);
  model.text('<basematerials id="1">');
  list.forEach((colour, i) => model.text(`<base name="Filament ${i + 1}" displaycolor="${colour}FF"/>`));
  model.text('</basematerials>');
  const settings = [];
  let id = 2;
  const ids = [];
  parts.forEach((part, i) => {
    const p = part.positions;
    const { first, triangles, kept } = welded[i];
    if (kept.length === 0) return;
    const fil = perPart[i];
    const partName = xmlText(part.name);
    model.text(`<object id="${id}" type="model" name="${partName}"><mesh><vertices>`);
    writeVertices(model, p, first);
    model.text('</vertices><triangles>');
    writeTriangles(model, triangles, kept, fil, tails);
    model.text('</triangles></mesh></object>');
    settings.push(`<part id="${id}" subtype="normal_part"><metadata key="name" value="${partName}"/><metadata key="extruder" value="${fil[kept[0]] + 1}"/></part>`);
    ids.push(id++);
  });
  if (ids.length === 0) fail(M.empty);
  const packageName = xmlText(name);
  model.text(`<object id="${id}" type="model" name="${packageName}"><components>`);
  for (const part of ids) model.text(`<component objectid="${part}"/>`);
  model.text(`</components></object></resources><build><item objectid="${id}"/></build></model>`);
  const config = `<config><object id="${id}"><metadata key="name" value="${packageName}"/><metadata key="extruder" value="1"/>${settings.join('')}</object></config>`;
  const project = JSON.stringify({ filament_colour: list, filament_type: list.map(() => 'PLA') });
  return zipSync({
    '[Content_Types].xml': strToU8(CONTENT_TYPES),
    '_rels/.rels': strToU8(RELS),
    '3D/3dmodel.model': model.done(),
    'Metadata/model_settings.config': strToU8(config),
    'Metadata/project_settings.config': strToU8(project),
  }, { level: 6 });
}

/*
 * export3MF(parts, name, { timeout, createWorker }) → promise of the ZIP
 * bytes, written in a new worker that is always terminated. Each distinct
 * position buffer moves to the worker (the caller loses it).
 */
export function export3MF(parts, name, {
  timeout = EXPORT_TIMEOUT,
  createWorker = () => new Worker(new URL('./three-mf-worker.js', import.meta.url), { type: 'module' }),
} = {}) {
  const client = createWorkerClient({ create: createWorker, timeLimit: timeout, messages: { crashed: M.crashed, timeout: M.timeout } });
  const buffers = new Set();
  for (const part of Array.isArray(parts) ? parts : []) {
    const buffer = ArrayBuffer.isView(part?.positions) ? part.positions.buffer : null;
    if (buffer instanceof ArrayBuffer) buffers.add(buffer);
  }
  const done = () => client.terminate();
  return client.request({ parts, name }, { transfer: [...buffers] }).then((bytes) => {
    done();
    if (!(bytes instanceof Uint8Array)) throw new Error(M.crashed);
    return bytes;
  }, (e) => {
    done();
    throw e;
  });
}

// ---------------------------------------------------------------------------
// Parts from the editor's output meshes

/*
 * triangleParts(entries, dataFor) → 3MF parts from the editor's output
 * triangles ({ body, triangles, local }: world millimetres already turned
 * Z up, and the corners in the body's own frame): each triangle in its
 * body's face colour for that face, else the body colour. `dataFor` gives
 * an exact body's kernel result (for its face keys).
 */
export function triangleParts(entries, dataFor = () => null) {
  const keysOf = new Map();
  return entries.map(({ body = {}, triangles: out, local, name: given }) => {
    const count = out.length / 3;
    const fallback = typeof body.color === 'string' && COLOUR.test(body.color) ? body.color : '#8fa9c2';
    const painted = body.faceColors && typeof body.faceColors === 'object' && Object.keys(body.faceColors).length > 0;
    let colors;
    if (painted) {
      // the twin of a live mirror shares its body's keys, in the same order
      if (!keysOf.has(body.id)) {
        const data = dataFor(body);
        keysOf.set(body.id, data?.mesh?.vertices?.length ? cadFaceKeys(data.mesh, data.faces ?? []) : meshRegionKeys(local));
      }
      colors = triangleColors(keysOf.get(body.id), body.faceColors, fallback)
        .map((c) => (typeof c === 'string' && COLOUR.test(c) ? c : fallback));
    } else {
      colors = new Array(count / 3).fill(fallback);
    }
    return { name: body.name ?? given ?? 'Dil', positions: out, colors };
  });
}

/*
 * meshParts(meshes, bodies, dataFor) → 3MF parts: each mesh (three.js-like,
 * world millimetres, Y up) written Z up as (x, −z, y) through the one world
 * hand-off, coloured as triangleParts does.
 */
export function meshParts(meshes, bodies, dataFor = () => null) {
  const byId = new Map((bodies ?? []).map((b) => [b.id, b]));
  return triangleParts(meshes.map((mesh) => ({
    body: byId.get(mesh.userData?.id) ?? {},
    name: mesh.name,
    ...worldTriangles(mesh, { zUp: true, local: true }),
  })), dataFor);
}
