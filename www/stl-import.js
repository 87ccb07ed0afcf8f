// STL and STEP import: reading an STL file into a parsed record (run in
// stl-worker.js), turning a STEP conversion into mesh bodies, and the import
// dialog. The pure functions touch no page, so Node tests and the worker
// import this module; only setupSTLImport reaches the DOM.

import { STLLoader } from './vendor/addons/STLLoader.js';
import { MAX_MESH_TRIANGLES, MAX_STL_BYTES, encodePositions, prepareSTLBody } from './mesh-data.js';
import { newId } from './ids.js';
import { cutText } from './cad-schema.js';
import { UNITS as UNIT_FACTORS, countText, formatNumber, parseNumber } from './format.js';
import { createWorkerClient } from './worker-rpc.js';

export { prepareSTLBody };

export const STL_MESSAGES = Object.freeze({
  size: 'Vyber platné STL do 25 MB.',
  binaryCount: 'STL může mít nejvýše 200 000 trojúhelníků.',
  utf8: 'STL je poškozené nebo má neplatnou délku.',
  notSTL: 'Soubor není platné binární ani textové STL.',
  tooDetailed: 'STL je příliš podrobné. Zjednoduš síť před importem.',
  incomplete: 'STL má neúplné trojúhelníky nebo překračuje limit 200 000 trojúhelníků.',
  loader: 'Geometrii STL nelze přečíst.',
  coords: 'STL obsahuje neplatné souřadnice nebo neúplné trojúhelníky.',
  empty: 'STL neobsahuje žádný platný trojúhelník.',
  flat: 'STL je rovinná síť bez prostorové výšky. Vlož prostorový díl.',
});

export const STEP_MESSAGES = Object.freeze({
  tooLarge: 'Rozměry dílu přesahují 1 000 mm. Uprav jednotky nebo měřítko.',
  scale: 'Zkontroluj jednotky a měřítko importu.',
  noSolid: 'STEP neobsahuje žádný prostorový díl: všechny díly jsou ploché.',
  partTriangles: 'Díl ze STEP má přes 200 000 trojúhelníků. Zvol kvalitu Rychlá nebo menší sestavu.',
});

export const STEP_COLORS = Object.freeze(['#63b5a0', '#deb979', '#8fa9c2', '#c78e80', '#38bdf8', '#a78bfa']);
export const STEP_QUALITY = Object.freeze({
  fast: Object.freeze({ label: 'Rychlá (hrubší síť)', tolerance: 0.25, angularTolerance: 0.45 }),
  standard: Object.freeze({ label: 'Standard (vyvážená)', tolerance: 0.08, angularTolerance: 0.25 }),
  fine: Object.freeze({ label: 'Jemná (hladké křivky)', tolerance: 0.025, angularTolerance: 0.14 }),
});

const COORD_LIMIT = 1e12;
const MIN_EXTENT = 1e-12;
// Each keyword count of a text file stops at three times the triangle limit.
const KEYWORD_FACTOR = 3;

const fail = (message) => {
  throw new Error(message);
};

// Occurrences of a global pattern, stopping with tooDetailed past `limit`.
function countWords(text, pattern, limit) {
  pattern.lastIndex = 0;
  let n = 0;
  while (pattern.exec(text) !== null) {
    if (++n > limit) fail(STL_MESSAGES.tooDetailed);
  }
  return n;
}

// The text of a text STL after its checks, and its facet count.
function checkText(bytes, maxTriangles) {
  let text;
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    fail(STL_MESSAGES.utf8);
  }
  text = text.trimStart();
  if (!text.startsWith('solid') || !text.includes('endsolid') || text.includes('\0')) fail(STL_MESSAGES.notSTL);
  const limit = maxTriangles * KEYWORD_FACTOR;
  const facets = countWords(text, /facet\s+normal/g, limit);
  const ends = countWords(text, /endfacet/g, limit);
  const vertices = countWords(text, /vertex/g, limit);
  if (facets < 1 || facets > maxTriangles || ends !== facets || vertices !== 3 * facets) fail(STL_MESSAGES.incomplete);
  // The loader tells binary from text by the length formula and by "solid"
  // in the first bytes of its own byte copy (one byte per character). A
  // text must not pass that formula by chance, nor be too short for it.
  while (text.length < 84 || 84 + new DataView(latin1(text, 84)).getUint32(80, true) * 50 === text.length) text += ' ';
  return { text, count: facets };
}

function latin1(text, n) {
  const b = new Uint8Array(n);
  for (let i = 0; i < n; i++) b[i] = text.charCodeAt(i) & 0xff;
  return b.buffer;
}

/*
 * parseSTL(arrayBuffer, limits?) → { mesh, rawSize, format, discarded }, or
 * throws with a Czech message. `limits` ({ bytes, triangles }) only lets the
 * benchmark read files beyond the import limits.
 */
export function parseSTL(input, limits = {}) {
  const maxBytes = limits.bytes ?? MAX_STL_BYTES;
  const maxTriangles = limits.triangles ?? MAX_MESH_TRIANGLES;
  const buffer = input instanceof ArrayBuffer ? input
    : ArrayBuffer.isView(input) ? input.buffer.slice(input.byteOffset, input.byteOffset + input.byteLength) : null;
  if (!buffer || buffer.byteLength < 84 || buffer.byteLength > maxBytes) fail(STL_MESSAGES.size);
  const declared = new DataView(buffer).getUint32(80, true);
  const binary = 84 + declared * 50 === buffer.byteLength;
  let source = buffer;
  let count = declared;
  if (binary) {
    if (declared < 1 || declared > maxTriangles) fail(STL_MESSAGES.binaryCount);
  } else {
    ({ text: source, count } = checkText(new Uint8Array(buffer), maxTriangles));
  }
  if (binary) return normalise(binaryCorners(buffer, count), count, 'binary');
  let geometry;
  try {
    geometry = new STLLoader().parse(source);
  } catch {
    fail(STL_MESSAGES.loader);
  }
  try {
    const p = geometry.getAttribute('position')?.array;
    if (!p || p.length !== count * 9) fail(STL_MESSAGES.coords);
    return normalise(p instanceof Float32Array ? p : Float32Array.from(p), count, 'ascii');
  } finally {
    geometry.dispose();
  }
}

// The corners of a binary STL as the loader reads them (its normals,
// attribute bytes and colours are not needed): records of 50 bytes after
// the 84-byte header, a normal and then three corners of three
// little-endian floats each.
function binaryCorners(buffer, count) {
  const view = new DataView(buffer);
  const p = new Float32Array(count * 9);
  for (let t = 0, o = 96, i = 0; t < count; t++, o += 50, i += 9) {
    p[i] = view.getFloat32(o, true);
    p[i + 1] = view.getFloat32(o + 4, true);
    p[i + 2] = view.getFloat32(o + 8, true);
    p[i + 3] = view.getFloat32(o + 12, true);
    p[i + 4] = view.getFloat32(o + 16, true);
    p[i + 5] = view.getFloat32(o + 20, true);
    p[i + 6] = view.getFloat32(o + 24, true);
    p[i + 7] = view.getFloat32(o + 28, true);
    p[i + 8] = view.getFloat32(o + 32, true);
  }
  return p;
}

// The two passes over the triangles live in small functions of their own,
// with the rare paths outside the loops: the engine then compiles each loop
// once and keeps it, instead of dropping the compiled code on every file at
// the first line after the loop that has not run yet.

// Drops degenerate triangles (compacting in place) and gathers the sum of
// all coordinates and the kept triangles' extremes into stats: [sum, min x,
// y, z, max x, y, z]. → the number kept, or −1 for a degenerate triangle
// with a coordinate beyond the limit. NaN and infinities carry into the
// sum; the caller checks the limits on the sum and the extremes.
function compact(p, count, stats) {
  let minX = Infinity, minY = Infinity, minZ = Infinity;
  let maxX = -Infinity, maxY = -Infinity, maxZ = -Infinity;
  let kept = 0;
  let sum = 0;
  for (let t = 0; t < count; t++) {
    const i = t * 9;
    const ax = p[i], ay = p[i + 1], az = p[i + 2];
    const bx = p[i + 3], by = p[i + 4], bz = p[i + 5];
    const cx = p[i + 6], cy = p[i + 7], cz = p[i + 8];
    sum += ax + ay + az + bx + by + bz + cx + cy + cz;
    const ux = bx - ax, uy = by - ay, uz = bz - az;
    const vx = cx - ax, vy = cy - ay, vz = cz - az;
    if (uy * vz - uz * vy === 0 && uz * vx - ux * vz === 0 && ux * vy - uy * vx === 0) {
      if (!(Math.max(Math.abs(ax), Math.abs(ay), Math.abs(az), Math.abs(bx), Math.abs(by), Math.abs(bz), Math.abs(cx), Math.abs(cy), Math.abs(cz)) <= COORD_LIMIT)) {
        return -1;
      }
      continue;
    }
    const o = kept * 9;
    if (o !== i) p.copyWithin(o, i, i + 9);
    kept++;
    if (ax < minX) minX = ax; if (ax > maxX) maxX = ax;
    if (bx < minX) minX = bx; if (bx > maxX) maxX = bx;
    if (cx < minX) minX = cx; if (cx > maxX) maxX = cx;
    if (ay < minY) minY = ay; if (ay > maxY) maxY = ay;
    if (by < minY) minY = by; if (by > maxY) maxY = by;
    if (cy < minY) minY = cy; if (cy > maxY) maxY = cy;
    if (az < minZ) minZ = az; if (az > maxZ) maxZ = az;
    if (bz < minZ) minZ = bz; if (bz > maxZ) maxZ = bz;
    if (cz < minZ) minZ = cz; if (cz > maxZ) maxZ = cz;
  }
  stats[0] = sum;
  stats[1] = minX;
  stats[2] = minY;
  stats[3] = minZ;
  stats[4] = maxX;
  stats[5] = maxY;
  stats[6] = maxZ;
  return kept;
}

// Every coordinate to (value − centre) / extent of its axis, in place.
function scale(p, mx, my, mz, ex, ey, ez) {
  for (let i = 0; i < p.length; i += 3) {
    p[i] = (p[i] - mx) / ex;
    p[i + 1] = (p[i + 1] - my) / ey;
    p[i + 2] = (p[i + 2] - mz) / ez;
  }
}

// Drops degenerate triangles, then scales the rest into the unit box
// centred on the origin.
function normalise(p, count, format) {
  const stats = new Float64Array(7);
  const kept = compact(p, count, stats);
  if (kept < 0) fail(STL_MESSAGES.coords);
  const [sum, minX, minY, minZ, maxX, maxY, maxZ] = stats;
  if (!Number.isFinite(sum) || Math.min(minX, minY, minZ) < -COORD_LIMIT || Math.max(maxX, maxY, maxZ) > COORD_LIMIT) fail(STL_MESSAGES.coords);
  if (kept === 0) fail(STL_MESSAGES.empty);
  const ex = maxX - minX, ey = maxY - minY, ez = maxZ - minZ;
  if (!(ex > MIN_EXTENT && ey > MIN_EXTENT && ez > MIN_EXTENT && Number.isFinite(ex + ey + ez))) fail(STL_MESSAGES.flat);
  const out = p.subarray(0, kept * 9);
  scale(out, (minX + maxX) / 2, (minY + maxY) / 2, (minZ + maxZ) / 2, ex, ey, ez);
  return {
    mesh: { encoding: 'float32-le', triangles: kept, positions: encodePositions(out) },
    rawSize: [ex, ey, ez],
    format,
    discarded: count - kept,
  };
}

// ---------------------------------------------------------------------------
// STEP

// Whether a STEP part has a positive extent on every axis.
const solidPart = (part) => [0, 1, 2].every((k) => part.max[k] - part.min[k] > MIN_EXTENT);

// How many parts of a STEP result are flat (skipped on import).
export const flatStepParts = (result) => (result?.parts ?? []).filter((p) => !solidPart(p)).length;

// The first refusal of a STEP result's parts, or an empty text: a part the
// mesh record cannot hold would pass the preview and fail on insert.
export function stepPartsError(result) {
  const parts = (result?.parts ?? []).filter(solidPart);
  if (!parts.length) return STEP_MESSAGES.noSolid;
  if (parts.some((p) => p.triangles > MAX_MESH_TRIANGLES)) return STEP_MESSAGES.partTriangles;
  return '';
}

const round3 = (v) => Math.round(v * 1000) / 1000;

/*
 * prepareSTEPBodies(result, name, unit, up, scale) or
 * prepareSTEPBodies(result, { name, unit, up, scale }) → mesh bodies, one per
 * solid part, centred horizontally, standing on the work plane, in the
 * file's layout. Flat parts are skipped; without any left it refuses.
 */
export function prepareSTEPBodies(result, nameOrOptions, unitArg, upArg, scaleArg) {
  const o = nameOrOptions !== null && typeof nameOrOptions === 'object'
    ? nameOrOptions
    : { name: nameOrOptions, unit: unitArg, up: upArg, scale: scaleArg };
  const up = o.up === 'Y' ? 'Y' : 'Z';
  const scale = o.scale ?? 1;
  if (typeof scale !== 'number' || !(scale > 0 && scale <= 1000)) fail(STEP_MESSAGES.scale);
  const f = (Object.hasOwn(UNIT_FACTORS, o.unit) ? UNIT_FACTORS[o.unit] : 1) * scale;
  const problem = stepPartsError(result);
  if (problem) fail(problem);
  const { rawMin, rawMax } = result;
  const cx = (rawMin[0] + rawMax[0]) / 2, cy = (rawMin[1] + rawMax[1]) / 2, cz = (rawMin[2] + rawMax[2]) / 2;
  const bottom = up === 'Z' ? rawMin[2] : rawMin[1];
  // file (x, y, z) → editor (x, y, z); Z up is a proper rotation, never a mirror
  const map = up === 'Z'
    ? (x, y, z, out) => { out[0] = (x - cx) * f; out[1] = (z - bottom) * f; out[2] = -(y - cy) * f; }
    : (x, y, z, out) => { out[0] = (x - cx) * f; out[1] = (y - bottom) * f; out[2] = (z - cz) * f; };
  const parts = result.parts.filter(solidPart);
  const base = typeof o.name === 'string' ? o.name.trim() : '';
  const v = [0, 0, 0];
  return parts.map((part, index) => {
    const src = part.positions;
    const world = new Float64Array(src.length);
    const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < src.length; i += 3) {
      map(src[i], src[i + 1], src[i + 2], v);
      for (let k = 0; k < 3; k++) {
        world[i + k] = v[k];
        if (v[k] < min[k]) min[k] = v[k];
        if (v[k] > max[k]) max[k] = v[k];
      }
    }
    const extent = [0, 1, 2].map((k) => max[k] - min[k]);
    const size = extent.map((e) => round3(Math.max(0.001, e)));
    if (size.some((s) => !(s <= 1000))) fail(STEP_MESSAGES.tooLarge);
    const centre = [0, 1, 2].map((k) => (min[k] + max[k]) / 2);
    const unit = new Float32Array(world.length);
    for (let i = 0; i < world.length; i += 3) {
      for (let k = 0; k < 3; k++) unit[i + k] = (world[i + k] - centre[k]) / extent[k];
    }
    const name = parts.length > 1
      ? `${cutText(base, 90) || 'STEP'} ${index + 1}`
      : cutText(base, 100) || 'Import STEP';
    return {
      id: newId(),
      type: 'mesh',
      name,
      color: STEP_COLORS[index % STEP_COLORS.length],
      size,
      pos: centre.map(round3),
      rot: [0, 0, 0],
      mesh: { encoding: 'float32-le', triangles: part.triangles, positions: encodePositions(unit) },
    };
  });
}

// ---------------------------------------------------------------------------
// The import dialog

export const IMPORT_TEXT = Object.freeze({
  titleSTEP: 'Import STEP → 3D / STL',
  titleSTL: 'Import STL',
  readingSTEP: 'Načítám STEP soubor…',
  readingSTL: 'Čtu a kontroluji STL…',
  kernel: 'Načítám STEP v přesném CAD jádru…',
  newProject: 'Vytvořit nový projekt',
  intoProject: 'Vložit do projektu: ',
  tooBigSTEP: 'Vyber soubor .step / .stp do 25 MB.',
  tooBigSTL: 'Vyber soubor .stl do 25 MB.',
  stlTimeout: 'Čtení trvalo příliš dlouho. Zkus menší STL.',
  stlCrash: 'STL nelze načíst. Zkus soubor otevřít znovu.',
  stlFallback: 'STL se nepodařilo přečíst.',
  stepTimeout: 'Převod STEP trval příliš dlouho. Zkus kvalitu Rychlá nebo menší sestavu.',
  stepCrash: 'STEP soubor se nepodařilo načíst.',
  size: 'Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.',
  discarded: 'Vynecháno degenerovaných trojúhelníků: ',
  flatParts: 'Vynecháno plochých dílů bez objemu: ',
  inserting: 'Vkládám model do projektu…',
  insertedSTL: 'STL vloženo. Model můžeš kopírovat a měnit jeho rozměry.',
  insertedSTEP: (n) => `STEP převeden (${countText(n, 'díl', 'díly', 'dílů')}). Můžeš exportovat STL, 3MF i GLB.`,
});

const T = IMPORT_TEXT;
const STEP_NAME = /\.(step|stp)$/i;
const STL_TIMEOUT = 30_000;
const STEP_TIMEOUT = 90_000;

const newWorker = (path) => () => new Worker(new URL(path, import.meta.url), { type: 'module' });

/*
 * setupSTLImport({ getProject, toast, insert, limits, createSTLWorker,
 * createCADWorker }) binds `stl-dialog`, the `data-import-stl` buttons with
 * the picker `stl-file`, and the event "plaxitor:import-file". insert(bodies,
 * destination) is the shell's: "new" or a project id. Returns { open }.
 */
export function setupSTLImport({
  getProject, toast, insert,
  limits = { stl: STL_TIMEOUT, step: STEP_TIMEOUT },
  createSTLWorker = newWorker('./stl-worker.js'),
  createCADWorker = newWorker('./cad-worker.js'),
}) {
  const byId = (id) => document.getElementById(id);
  const dialog = byId('stl-dialog');
  if (!dialog) return null;
  const f = {
    title: byId('stl-title'), name: byId('stl-name'), quality: byId('step-quality'), qualityField: byId('step-quality-field'),
    unit: byId('stl-unit'), axis: byId('stl-axis'), scale: byId('stl-scale'), destination: byId('stl-destination'),
    dimensions: byId('stl-dimensions'), triangles: byId('stl-triangles'), note: byId('stl-note'),
    status: byId('stl-status'), error: byId('stl-error'), submit: byId('stl-submit'), cancel: byId('stl-cancel'), file: byId('stl-file'),
  };
  let generation = 0;
  let job = null; // { client }: the running request
  let kind = 'stl';
  let stepBytes = null;
  let parsed = null;
  let step = null;
  let inserting = false;
  let preferNewPick = true;

  function stop() {
    if (!job) return;
    const { client } = job;
    job = null;
    client.terminate();
  }

  function showError(text) {
    f.error.textContent = text;
    f.status.textContent = '';
  }

  // One request to a fresh worker, bound to this generation; `reply` gets
  // its result, a failure shows its message.
  function start(create, timeLimit, messages, message, transfer, reply) {
    stop();
    const gen = generation;
    const mine = { client: createWorkerClient({ create, timeLimit, messages }) };
    job = mine;
    const current = () => job === mine && gen === generation;
    mine.client.request(message, { transfer }).then((result) => {
      if (!current()) return;
      stop();
      reply(result);
    }, (e) => {
      if (!current()) return;
      stop();
      showError(e.message);
    });
  }

  function convertSTEP() {
    generation++;
    step = null;
    preview();
    f.error.textContent = '';
    f.status.textContent = T.kernel;
    const preset = STEP_QUALITY[f.quality.value] ?? STEP_QUALITY.standard;
    const copy = stepBytes.slice();
    start(createCADWorker, limits.step, { timeout: T.stepTimeout, crashed: T.stepCrash }, {
      type: 'import-step', root: copy,
      options: { tolerance: preset.tolerance, angularTolerance: preset.angularTolerance },
      wasmURL: new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href,
    }, [copy.buffer], (result) => {
      if (result) {
        step = result;
        f.status.textContent = '';
        preview();
      } else showError(T.stepCrash);
    });
  }

  function readSTL(buffer) {
    start(createSTLWorker, limits.stl, { timeout: T.stlTimeout, crashed: T.stlCrash, failed: T.stlFallback }, { bytes: buffer }, [buffer], (result) => {
      if (result) {
        parsed = result;
        f.status.textContent = '';
        preview();
      } else showError(T.stlFallback);
    });
  }

  const choices = () => ({ name: f.name.value, unit: f.unit.value, up: f.axis.value, scale: parseNumber(f.scale.value) });

  // Dimensions, triangle count and notes of the current result and choices.
  function preview() {
    const raw = parsed?.rawSize ?? step?.rawSize ?? null;
    f.submit.disabled = true;
    f.note.textContent = '';
    if (!raw) {
      f.dimensions.textContent = '';
      f.triangles.textContent = '';
      return;
    }
    const { unit, up, scale } = choices();
    const factor = (UNIT_FACTORS[unit] ?? NaN) * scale;
    const dims = (up === 'Z' ? [raw[0], raw[2], raw[1]] : raw).map((v) => v * factor);
    f.dimensions.textContent = `${dims.map((v) => (Number.isFinite(v) ? formatNumber(v, 3) : '—')).join(' × ')} mm`;
    if (parsed) {
      f.triangles.textContent = formatNumber(parsed.mesh.triangles, 0);
      if (parsed.discarded > 0) f.note.textContent = `${T.discarded}${parsed.discarded}.`;
    } else {
      const parts = step.parts.length;
      f.triangles.textContent = formatNumber(step.totalTriangles, 0) + (parts > 1 ? ` (${countText(parts, 'díl', 'díly', 'dílů')})` : '');
      const flat = flatStepParts(step);
      if (flat > 0) f.note.textContent = `${T.flatParts}${flat}.`;
    }
    const fits = factor > 0 && scale <= 1000 && dims.every((v) => v >= 0.001 && v <= 1000);
    const problem = !fits ? T.size : step ? stepPartsError(step) : '';
    f.error.textContent = problem;
    f.submit.disabled = Boolean(problem);
  }

  function fillDestinations(preferNew) {
    const project = getProject();
    const options = [new Option(T.newProject, 'new')];
    if (project) options.push(new Option(`${T.intoProject}${project.name}`, project.id));
    f.destination.replaceChildren(...options);
    f.destination.value = project && !preferNew ? project.id : 'new';
  }

  function clear() {
    stop();
    generation++;
    parsed = null;
    step = null;
    stepBytes = null;
  }

  async function open(file, preferNew = true) {
    if (inserting || !file) return;
    clear();
    const gen = generation;
    const isStep = STEP_NAME.test(file.name ?? '');
    kind = isStep ? 'step' : 'stl';
    dialog.querySelector('form')?.reset();
    f.title.textContent = isStep ? T.titleSTEP : T.titleSTL;
    f.qualityField.hidden = !isStep;
    f.status.textContent = isStep ? T.readingSTEP : T.readingSTL;
    f.error.textContent = '';
    f.name.value = cutText(String(file.name ?? '').replace(/\.(stl|step|stp)$/i, ''), 100) || (isStep ? 'Import STEP' : 'Import STL');
    fillDestinations(preferNew !== false);
    f.submit.disabled = true;
    f.cancel.disabled = false;
    preview();
    if (!dialog.open) dialog.showModal();
    if (!(file.size <= MAX_STL_BYTES)) {
      showError(isStep ? T.tooBigSTEP : T.tooBigSTL);
      return;
    }
    let buffer;
    try {
      buffer = await file.arrayBuffer();
    } catch {
      if (gen === generation) showError(isStep ? T.stepCrash : T.stlCrash);
      return;
    }
    if (gen !== generation) return;
    if (isStep) {
      stepBytes = new Uint8Array(buffer);
      convertSTEP();
    } else readSTL(buffer);
  }

  function close() {
    if (inserting) return;
    clear();
    if (dialog.open) dialog.close();
  }

  async function submit() {
    if (inserting || f.submit.disabled) return;
    const destination = f.destination.value;
    let bodies;
    try {
      bodies = kind === 'step' ? prepareSTEPBodies(step, choices()) : prepareSTLBody(parsed, choices());
    } catch (e) {
      showError(e.message);
      return;
    }
    inserting = true;
    f.submit.disabled = true;
    f.cancel.disabled = true;
    f.error.textContent = '';
    f.status.textContent = T.inserting;
    try {
      await insert(bodies, destination);
      inserting = false;
      close();
      toast(kind === 'step' ? T.insertedSTEP(bodies.length) : T.insertedSTL);
    } catch (e) {
      inserting = false;
      showError(e?.message || T.stlFallback);
      f.submit.disabled = false;
      f.cancel.disabled = false;
    }
  }

  f.quality.addEventListener('change', () => {
    if (kind === 'step' && stepBytes && !inserting) convertSTEP();
  });
  for (const field of [f.unit, f.axis, f.scale]) field.addEventListener('input', preview);
  for (const field of [f.unit, f.axis]) field.addEventListener('change', preview);
  f.cancel.addEventListener('click', close);
  dialog.addEventListener('cancel', (event) => {
    event.preventDefault();
    close();
  });
  dialog.querySelector('form')?.addEventListener('submit', (event) => {
    event.preventDefault();
    submit();
  });
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest('[data-import-stl]') : null;
    if (!button || button.disabled) return;
    preferNewPick = button.dataset.importStl === 'new';
    f.file?.click();
  });
  f.file?.addEventListener('change', () => {
    const file = f.file.files?.[0];
    f.file.value = '';
    if (file) open(file, preferNewPick);
  });
  document.addEventListener('plaxitor:import-file', (event) => {
    const file = event.detail?.file;
    if (!file) return;
    event.preventDefault();
    open(file, event.detail.preferNew ?? true);
  });
  return { open, close };
}
