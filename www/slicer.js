// The offline slicer: the visible model turned into G-code for a single
// extruder FDM printer, with a per-layer toolpath record for the layer
// preview and a short summary. Planar layers, walls by scaling each outline
// about its vertex mean, straight ±45° infill, no supports, no retraction.
// Pure and synchronous; `sliceInWorker` runs it in a module worker so the
// page stays responsive. Nothing touches the page at import time.

import { RESIN_REFUSED } from './printer-catalog.js';
import { createWorkerClient } from './worker-rpc.js';
import { LINE_WIDTH, chainSegments } from './slicer-layer.js';
import { FILAMENT_AREA, sliceLayers, sweepOrder, cutHeight, motionPlan, straightTime, zTime } from './slicer-steps.js';

export { chainSegments, LINE_WIDTH, FILAMENT_AREA };

const row = (label, nozzle, bed, density, flow, retract) => Object.freeze({ label, nozzle, bed, density, flow, retract });
export const SLICER_MATERIALS = Object.freeze({
  PLA: row('PLA', 210, 60, 1.24, 1.0, 0.8),
  PETG: row('PETG', 240, 75, 1.27, 0.98, 1.0),
  ABS: row('ABS', 255, 100, 1.04, 0.98, 0.8),
  TPU: row('TPU', 225, 50, 1.21, 1.05, 0.4),
});

export const SLICER_MESSAGES = Object.freeze({
  empty: 'Ve scéně nejsou žádné díly ke slicování.',
  flat: 'Model neobsahuje žádné tisknutelné plochy.',
  tooTall: 'Model by měl víc než 1 800 vrstev. Zvol větší výšku vrstvy nebo model rozděl.',
  failed: 'Slicování se nepodařilo.',
  superseded: 'Slicování nahradilo novější.',
  material: (name) => `Materiál „${String(name).replace(/\p{Cc}/gu, ' ').slice(0, 40)}“ offline slicer nezná. Zvol PLA, PETG, ABS, ASA nebo TPU.`,
});

// Material names the slicer takes: its own rows, and ASA, which has no row
// of its own and prints with the ABS temperatures (never silently as PLA).
// No name at all is PLA; any other name is refused.
const MATERIAL_ALIASES = Object.freeze({ ASA: 'ABS' });
export function slicerMaterial(name) {
  if (name === undefined || name === null || name === '') return { material: 'PLA', row: SLICER_MATERIALS.PLA };
  const key = typeof name === 'string' ? name.trim().toUpperCase() : '';
  const rowKey = MATERIAL_ALIASES[key] ?? key;
  if (!Object.hasOwn(SLICER_MATERIALS, rowKey)) throw new Error(SLICER_MESSAGES.material(name));
  return { material: key, row: SLICER_MATERIALS[rowKey] };
}
export const MAX_LAYERS = 1800;
const FLAT = 1e-6;
// in layers: float32 geometry (every editor mesh) carries about 1e-7 of
// relative error, so an exact multiple may read a hair above it
const LAYER_EPSILON = 1e-3;
const DEFAULT_PRINTER = 'Anycubic Kobra 3 V2';
const DEFAULT_BED = 255;

// ---- options -------------------------------------------------------------------

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const orDefault = (v, fallback) => (isNumber(v) && v !== 0 ? v : fallback);

// Names reach G-code comment lines: a line break or any other control
// character in them would start a line of its own, so each becomes a space.
export const gcodeName = (name, fallback) => {
  const text = typeof name === 'string' && name !== '' ? name : fallback;
  return text.replace(/\p{Cc}/gu, ' ');
};

export function slicerOptions(options = {}) {
  const o = options ?? {};
  // an FDM slicer: a resin printer gets no G-code
  if (o.technology === 'resin') throw new Error(RESIN_REFUSED);
  const { material, row } = slicerMaterial(o.material);
  const layerHeight = clamp(orDefault(o.layerHeight, 0.2), 0.08, 0.4);
  const walls = clamp(Math.round(orDefault(o.walls, 2)), 1, 6);
  const infillPct = clamp(isNumber(o.infillPct) ? o.infillPct : 15, 0, 100);
  const speed = clamp(orDefault(o.speed, 120), 20, 600);
  const accel = clamp(orDefault(o.accel, speed >= 200 ? 10000 : 3000), 300, 50000);
  const bed = (v) => (isNumber(v) && v > 0 ? v : DEFAULT_BED);
  return {
    material, row, layerHeight, walls, infillPct, speed, accel,
    brim: o.brim === true, bedX: bed(o.bedX), bedZ: bed(o.bedZ),
    printerName: gcodeName(o.printerName, DEFAULT_PRINTER), modelName: gcodeName(o.modelName, 'Model'),
  };
}

// Layers of a model of the given height: a height that is an exact multiple
// of the layer height gets no extra top layer from rounding noise.
export const layerCount = (height, layerHeight) => Math.max(1, Math.ceil(height / layerHeight - LAYER_EPSILON));

// ---- preparation ---------------------------------------------------------------

// Triangles in printer coordinates (bed X = world x, bed Y = −world z,
// height = world y), nine numbers each, with their height ranges; the
// transform is three.js's Vector3.applyMatrix4 written out.
function collectTriangles(meshes) {
  const chunks = [];
  let total = 0;
  for (const mesh of meshes) {
    const position = mesh?.geometry?.attributes?.position;
    if (!position || !(position.count > 0 || position.array?.length > 0)) continue;
    const e = mesh.matrixWorld?.elements ?? [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
    const read = vertexReader(position);
    const index = mesh.geometry.index;
    const idx = index ? (index.array ?? index) : null;
    const all = idx ? idx.length : read.count;
    const corners = all - (all % 3);
    const out = new Float64Array(corners * 3);
    const v = [0, 0, 0];
    for (let c = 0; c < corners; c++) {
      read(idx ? idx[c] : c, v);
      const [x, y, z] = v;
      const w = 1 / (e[3] * x + e[7] * y + e[11] * z + e[15]);
      const wx = (e[0] * x + e[4] * y + e[8] * z + e[12]) * w;
      const wy = (e[1] * x + e[5] * y + e[9] * z + e[13]) * w;
      const wz = (e[2] * x + e[6] * y + e[10] * z + e[14]) * w;
      out[c * 3] = wx;
      out[c * 3 + 1] = -wz;
      out[c * 3 + 2] = wy;
    }
    chunks.push(out);
    total += out.length;
  }
  const all = new Float64Array(total);
  let at = 0;
  for (const chunk of chunks) {
    all.set(chunk, at);
    at += chunk.length;
  }
  return all;
}

function vertexReader(position) {
  if (typeof position.getX === 'function' && (position.isInterleavedBufferAttribute || !position.array)) {
    const read = (i, v) => {
      v[0] = position.getX(i);
      v[1] = position.getY(i);
      v[2] = position.getZ(i);
    };
    read.count = position.count;
    return read;
  }
  const a = position.array;
  const stride = position.itemSize || 3;
  const read = (i, v) => {
    v[0] = a[i * stride];
    v[1] = a[i * stride + 1];
    v[2] = a[i * stride + 2];
  };
  read.count = Math.floor(a.length / stride);
  return read;
}

// Keeps the non-horizontal triangles, places the model on the bed (lowest
// point at height 0, footprint centred) and sorts the triangle numbers by
// their lowest height for the sweep.
export function prepare(meshes, opts) {
  const raw = collectTriangles(meshes);
  const n = raw.length / 9;
  const keep = [];
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity, minH = Infinity, maxH = -Infinity;
  for (let t = 0; t < n; t++) {
    const o = t * 9;
    const lo = Math.min(raw[o + 2], raw[o + 5], raw[o + 8]);
    const hi = Math.max(raw[o + 2], raw[o + 5], raw[o + 8]);
    if (!(hi - lo >= FLAT)) continue;
    keep.push(t);
    for (let k = 0; k < 9; k += 3) {
      minX = Math.min(minX, raw[o + k]);
      maxX = Math.max(maxX, raw[o + k]);
      minY = Math.min(minY, raw[o + k + 1]);
      maxY = Math.max(maxY, raw[o + k + 1]);
    }
    minH = Math.min(minH, lo);
    maxH = Math.max(maxH, hi);
  }
  if (!keep.length) throw new Error(SLICER_MESSAGES.flat);
  const dx = opts.bedX / 2 - (minX + maxX) / 2;
  const dy = opts.bedZ / 2 - (minY + maxY) / 2;
  const count = keep.length;
  const tri = new Float64Array(count * 9);
  const lo = new Float64Array(count);
  const hi = new Float64Array(count);
  keep.forEach((t, i) => {
    for (let k = 0; k < 9; k += 3) {
      tri[i * 9 + k] = raw[t * 9 + k] + dx;
      tri[i * 9 + k + 1] = raw[t * 9 + k + 1] + dy;
      tri[i * 9 + k + 2] = raw[t * 9 + k + 2] - minH;
    }
    lo[i] = Math.min(tri[i * 9 + 2], tri[i * 9 + 5], tri[i * 9 + 8]);
    hi[i] = Math.max(tri[i * 9 + 2], tri[i * 9 + 5], tri[i * 9 + 8]);
  });
  const height = maxH - minH;
  const order = sweepOrder(lo, (li) => cutHeight(li, opts.layerHeight, height), layerCount(height, opts.layerHeight));
  return {
    tri, lo, hi, order, count,
    width: maxX - minX, depth: maxY - minY, height,
    box: { minX: minX + dx, maxX: maxX + dx, minY: minY + dy, maxY: maxY + dy },
  };
}

export const timeText = (minutes) => (minutes >= 60 ? `${Math.floor(minutes / 60)}h ${minutes % 60}m` : `${minutes}m`);

// ---- the slice ----------------------------------------------------------------------

/*
 * The whole slice. `strategy` lets a test swap the sweeps for plain scans:
 * `layerTriangles(prep)` → (z) → triangle numbers in input order, and
 * `scanRows` as in the estimator's core.
 */
export function sliceWith(meshes, options, strategy = {}) {
  const { opts, prep, count } = sliceSetup(meshes, options);
  const onProgress = typeof options?.onProgress === 'function' ? options.onProgress : null;
  const onLayer = onProgress ? (li) => { if ((li + 1) % 20 === 0) onProgress((li + 1) / count); } : null;
  const run = sliceLayers(prep, 0, count, count, opts, { ...strategy, onLayer });
  return finishSlice(prep, opts, count, [run]);
}

// Options, the prepared model and its layer count; throws the Czech
// message of an empty, flat or too tall model.
export function sliceSetup(meshes, options) {
  if (!Array.isArray(meshes) || !meshes.length) throw new Error(SLICER_MESSAGES.empty);
  const opts = slicerOptions(options);
  const prep = prepare(meshes, opts);
  const count = layerCount(prep.height, opts.layerHeight);
  if (count > MAX_LAYERS) throw new Error(SLICER_MESSAGES.tooTall);
  return { opts, prep, count };
}

// "1h 5m 12s" / "5m 12s": the stated time in the G-code header.
export const statedTime = (seconds) => {
  const s = Math.max(0, Math.round(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return `${h ? `${h}h ` : ''}${m}m ${s % 60}s`;
};

/*
 * The result from the layers' runs (each {layers, texts, lines, e, seconds,
 * first, last} for consecutive layers, in order): header and footer, the
 * filament and the time planned over every written move (the start and
 * purge, each layer's Z move and first travel, the layers, the end).
 */
export function finishSlice(prep, opts, count, runs) {
  const lh = opts.layerHeight;
  const plan = motionPlan(opts);
  const layers = [];
  const body = [];
  let bodyLines = 0;
  let e = 0;
  // after homing: the lift, the move to the purge line and the purge itself
  let seconds = zTime(2, 20) + straightTime(Math.hypot(10, 10, 1.7), 50, plan.accel.travel) + straightTime(80, 20, plan.accel.travel);
  let at = { x: 90, y: 10 };
  for (const run of runs) {
    for (let k = 0; k < run.texts.length; k++) {
      layers.push(run.layers[k]);
      body.push(run.texts[k]);
      bodyLines += run.lines[k];
      e += run.e[k];
      seconds += zTime(lh, 20) + run.seconds[k];
      const first = run.first[k];
      if (first) {
        seconds += straightTime(Math.hypot(first.x - at.x, first.y - at.y), first.v, first.a);
        at = run.last[k];
      }
    }
  }
  const park = { x: 10, y: Math.max(20, Math.round(opts.bedZ - 20)) };
  seconds += straightTime(opts.row.retract, 30, plan.accel.travel) + zTime(10, 20) + straightTime(Math.hypot(park.x - at.x, park.y - at.y), 80, plan.accel.travel);
  const volume = (e * FILAMENT_AREA) / 1000;
  const grams = Math.max(0.1, Math.round(volume * opts.row.density * 10) / 10);
  const meters = Math.round(e / 10) / 100;
  const minutes = Math.max(1, Math.round(seconds / 60));
  const time = timeText(minutes);
  const header = [
    '; generated by Morvanel Offline Slicer',
    `; model = ${opts.modelName}`,
    `; printer_model = ${opts.printerName}`,
    `; material = ${opts.row.label}`,
    `; layer_height = ${lh}`,
    `; wall_loops = ${opts.walls}`,
    `; sparse_infill_density = ${opts.infillPct}%`,
    `; filament used [mm] = ${e.toFixed(1)}`,
    `; filament used [m] = ${meters.toFixed(2)}`,
    `; filament used [g] = ${grams.toFixed(1)}`,
    `; estimated printing time (normal mode) = ${statedTime(seconds)}`,
    'G90 ; absolutni souradnice',
    'M82 ; absolutni extruze',
    `M140 S${opts.row.bed} ; nahrati podlozky`,
    `M104 S${opts.row.nozzle} ; nahrati trysky`,
    'G28 ; home vsech os',
    `M190 S${opts.row.bed} ; cekat na podlozku`,
    `M109 S${opts.row.nozzle} ; cekat na trysku`,
    'G92 E0',
    'G1 Z2.0 F1200',
    'G1 X10 Y10 Z0.3 F3000',
    'G1 X90 Y10 E12 F1200 ; cistici cara',
    'G92 E0',
  ];
  const footer = [
    '; konec tisku',
    'G91',
    `G1 E-${opts.row.retract} F1800`,
    'G1 Z10 F1200',
    'G90',
    `G0 X${park.x} Y${park.y} F4800`,
    'M106 S0',
    'M104 S0',
    'M140 S0',
    'M84',
  ];
  const round1 = (v) => Math.round(v * 10) / 10;
  return {
    gcode: [...header, ...body, ...footer].join('\n'),
    layers,
    bed: { x: opts.bedX, z: opts.bedZ },
    stats: {
      layerCount: count, grams, meters, minutes, seconds, timeText: time,
      sizeMm: [round1(prep.width), round1(prep.height), round1(prep.depth)],
      totalLines: header.length + bodyLines + footer.length,
    },
  };
}

// The slice of three.js-like meshes (`geometry.attributes.position`, an
// optional `geometry.index`, `matrixWorld`) with the options of the dialog;
// throws its Czech message on failure.
export const sliceMeshesToGcode = (meshes, options = {}) => sliceWith(meshes, options);

// ---- layer preview -------------------------------------------------------------------

export const LAYER_COLOURS = Object.freeze({
  background: '#0a121d', bed: '#19283c', brim: '#475569', infill: '#f59e0b', inner: '#38bdf8', outer: '#2dd4bf',
});
const MARGIN = 14;
const GRID = 25;

// Draws one layer of a result, the bed frame fitted into the canvas with
// bed Y growing upward.
export function drawSlicedLayer(canvas, result, layerIndex) {
  const layers = result?.layers;
  if (!canvas || !Array.isArray(layers) || !layers.length) return;
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  const i = Math.max(0, Math.min(layers.length - 1, Math.trunc(Number(layerIndex)) || 0));
  const layer = layers[i];
  const W = canvas.width;
  const H = canvas.height;
  const bx = result.bed?.x > 0 ? result.bed.x : DEFAULT_BED;
  const bz = result.bed?.z > 0 ? result.bed.z : DEFAULT_BED;
  const scale = Math.max(0, Math.min((W - 2 * MARGIN) / bx, (H - 2 * MARGIN) / bz));
  const ox = (W - bx * scale) / 2;
  const oy = (H - bz * scale) / 2;
  const sx = (x) => ox + x * scale;
  const sy = (y) => oy + (bz - y) * scale;
  ctx.fillStyle = LAYER_COLOURS.background;
  ctx.fillRect(0, 0, W, H);
  ctx.strokeStyle = LAYER_COLOURS.bed;
  ctx.lineWidth = 1;
  ctx.strokeRect(sx(0), sy(bz), bx * scale, bz * scale);
  ctx.beginPath();
  for (let x = GRID; x < bx; x += GRID) {
    ctx.moveTo(sx(x), sy(0));
    ctx.lineTo(sx(x), sy(bz));
  }
  for (let y = GRID; y < bz; y += GRID) {
    ctx.moveTo(sx(0), sy(y));
    ctx.lineTo(sx(bx), sy(y));
  }
  ctx.stroke();
  const strokeLoops = (loops, colour, width) => {
    ctx.strokeStyle = colour;
    ctx.lineWidth = width;
    ctx.beginPath();
    for (const loop of loops ?? []) {
      if (!Array.isArray(loop) || loop.length < 2) continue;
      ctx.moveTo(sx(loop[0].x), sy(loop[0].y));
      for (let k = 1; k < loop.length; k++) ctx.lineTo(sx(loop[k].x), sy(loop[k].y));
      ctx.closePath();
    }
    ctx.stroke();
  };
  strokeLoops(layer.brim, LAYER_COLOURS.brim, 1.2);
  ctx.strokeStyle = LAYER_COLOURS.infill;
  ctx.lineWidth = 1.2;
  ctx.beginPath();
  for (const [a, b] of layer.infill ?? []) {
    ctx.moveTo(sx(a.x), sy(a.y));
    ctx.lineTo(sx(b.x), sy(b.y));
  }
  ctx.stroke();
  strokeLoops(layer.inner, LAYER_COLOURS.inner, 1.5);
  strokeLoops(layer.outer, LAYER_COLOURS.outer, 2.0);
}

// ---- the worker ----------------------------------------------------------------------

const KINDS = ['outer', 'inner', 'infill', 'brim'];

// Layers as flat arrays for the trip out of the worker: thousands of point
// objects would take the page longer to receive than the typed arrays do.
export function packLayers(layers) {
  const buffers = [];
  const packed = layers.map((layer) => {
    const out = { z: layer.z };
    for (const kind of KINDS) {
      const lists = layer[kind];
      const counts = new Int32Array(lists.length);
      let total = 0;
      lists.forEach((list, i) => {
        counts[i] = list.length;
        total += list.length;
      });
      const xy = new Float64Array(total * 2);
      let at = 0;
      for (const list of lists) {
        for (const p of list) {
          xy[at++] = p.x;
          xy[at++] = p.y;
        }
      }
      out[kind] = { counts, xy };
      buffers.push(counts.buffer, xy.buffer);
    }
    return out;
  });
  return { packed, buffers };
}

// The layers back as {x, y} points, each layer's lists made on first use.
export function unpackLayers(packed) {
  return packed.map((layer) => {
    const out = { z: layer.z };
    for (const kind of KINDS) {
      let lists = null;
      Object.defineProperty(out, kind, {
        enumerable: true,
        get() {
          if (!lists) {
            const { counts, xy } = layer[kind];
            lists = [];
            let at = 0;
            for (const n of counts) {
              const list = [];
              for (let k = 0; k < n; k++, at += 2) list.push({ x: xy[at], y: xy[at + 1] });
              lists.push(list);
            }
          }
          return lists;
        },
      });
    }
    return out;
  });
}

// One slice at a time in one module worker; a lost worker rejects its slice
// and the next one starts a fresh worker.
let slicer = null;
const slicerWorker = () => (slicer ??= createWorkerClient({
  create: () => new Worker(new URL('./slicer-worker.js', import.meta.url), { type: 'module' }),
  messages: { crashed: SLICER_MESSAGES.failed },
}));

// A mesh as plain copies of its arrays: the editor's live buffers are never
// handed away, and the copies can move to the worker.
function meshCopy(mesh) {
  const position = mesh?.geometry?.attributes?.position;
  if (!position) return null;
  let array;
  let itemSize = 3;
  if (position.isInterleavedBufferAttribute || !position.array) {
    array = new Float32Array(position.count * 3);
    for (let i = 0; i < position.count; i++) {
      array[i * 3] = position.getX(i);
      array[i * 3 + 1] = position.getY(i);
      array[i * 3 + 2] = position.getZ(i);
    }
  } else {
    array = position.array.slice();
    itemSize = position.itemSize || 3;
  }
  const index = mesh.geometry.index;
  const elements = mesh.matrixWorld?.elements;
  return {
    geometry: { attributes: { position: { array, itemSize } }, index: index ? { array: (index.array ?? index).slice() } : null },
    matrixWorld: { elements: elements ? Array.from(elements) : undefined },
  };
}

const movable = (array) => (ArrayBuffer.isView(array) && array.buffer instanceof ArrayBuffer ? [array.buffer] : []);

/*
 * The slice in a module worker, so the page stays responsive. A new request
 * supersedes the running one (that one rejects with `superseded` set); a
 * failing worker rejects its request and is dropped. Without workers the
 * slice runs here.
 */
export function sliceInWorker(meshes, options = {}, onProgress) {
  const plainOptions = { ...options };
  delete plainOptions.onProgress;
  if (typeof Worker === 'undefined') {
    return new Promise((resolve) => resolve(sliceMeshesToGcode(meshes, { ...plainOptions, onProgress })));
  }
  const client = slicerWorker();
  const copies = Array.isArray(meshes) ? meshes.map(meshCopy).filter(Boolean) : [];
  if (Array.isArray(meshes) && meshes.length && !copies.length) copies.push({ geometry: null });
  if (client.pending) {
    const superseded = new Error(SLICER_MESSAGES.superseded);
    superseded.superseded = true;
    client.reset(superseded);
  }
  const transfer = copies.flatMap((m) => [...movable(m.geometry?.attributes.position.array), ...movable(m.geometry?.index?.array)]);
  return client.request({ meshes: copies, options: plainOptions }, { transfer, onProgress })
    .then((result) => ({ ...result, layers: unpackLayers(result.layers) }));
}
