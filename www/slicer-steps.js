// The per-layer work of the offline slicer, shared by the one-thread slice
// and the worker pool: the sweep of triangles over the cutting heights, one
// layer's outlines, walls and infill, and that layer's G-code with its
// accelerations, filament and planned time. Every layer's text stands on
// its own (its extrusion starts from zero after "G92 E0" and it sets its
// own accelerations), so layers sliced anywhere join into the same file.
// Pure; nothing touches the page.

import { scanRows, polylineTime, KOBRA3V2_PROFILE } from './print-estimate-core.js';
import { LINE_WIDTH, intersect, chainSegments, holeFlags, insetLoop, clippedInfill, regionInfill, brimLoops } from './slicer-layer.js';

export const FILAMENT_AREA = Math.PI * (1.75 / 2) ** 2;
export const SOLID_LAYERS = 3;
const MOVE_EPSILON = 0.01;
// the built-in profile's accelerations per feature, as shares of its default
const SHARE = (key) => KOBRA3V2_PROFILE.accel[key] / KOBRA3V2_PROFILE.accel.default;
// the firmware brakes as hard as it accelerates
const ACCEL_TO_DECEL = 1;
const CORNER = KOBRA3V2_PROFILE.scv;
const MIN_ACCEL = 100;
// Z moves: the usual limits of a desktop printer's Z axis
const Z_SPEED = 15;
const Z_ACCEL = 500;

// Speeds (mm/s), accelerations (mm/s²) per feature and extrusion per mm of
// line for the clamped options.
export function motionPlan(opts) {
  const s = opts.speed;
  const share = (key) => Math.max(MIN_ACCEL, Math.round(opts.accel * SHARE(key)));
  return {
    speed: s,
    outer: 0.6 * s,
    first: Math.min(45, 0.45 * s),
    travel: Math.max(150, 1.4 * s),
    accel: { first: share('first'), outer: share('outer'), inner: share('inner'), sparse: share('sparse'), solid: share('solid'), travel: share('travel') },
    ePerMm: (LINE_WIDTH * opts.layerHeight * opts.row.flow) / FILAMENT_AREA,
  };
}

// Seconds of a straight move of d mm from standstill to standstill.
export const straightTime = (d, v, a) => polylineTime([0, 0, d, 0], v, a, a * ACCEL_TO_DECEL, CORNER);
// Seconds of a Z move of d mm at the feed's speed (capped at the axis limit).
export const zTime = (d, v) => straightTime(Math.abs(d), Math.min(v, Z_SPEED), Z_ACCEL);

// The sweep: triangles enter the active set in order of lowest height and
// leave once the plane is above them; each layer visits its triangles in
// input order, exactly as testing every triangle would.
export function sweepTriangles(prep) {
  let next = 0;
  let size = 0;
  let active = new Int32Array(64);
  return (z) => {
    let kept = 0;
    for (let i = 0; i < size; i++) if (prep.hi[active[i]] >= z) active[kept++] = active[i];
    size = kept;
    while (next < prep.count && prep.lo[prep.order[next]] <= z) {
      if (size === active.length) {
        const grown = new Int32Array(active.length * 2);
        grown.set(active);
        active = grown;
      }
      active[size++] = prep.order[next++];
    }
    return active.subarray(0, size).sort();
  };
}

// Cutting height of a layer: the middle of the layer, just under the top.
export const cutHeight = (li, lh, height) => Math.min(height - 0.01, (li + 0.5) * lh);

// Triangle numbers grouped by the first layer whose cutting height reaches
// their lowest point (`cut(li)` for li < count; the rest last): the order
// the sweep admits them in. A counting sort: within a group the order does
// not matter, as every layer visits its triangles by number.
export function sweepOrder(lo, cut, count) {
  const n = lo.length;
  const group = new Int32Array(n);
  const sizes = new Int32Array(count + 2);
  const lh = count > 0 ? cut(0) * 2 : 1;
  for (let t = 0; t < n; t++) {
    let li = Math.min(count, Math.max(0, Math.ceil(lo[t] / lh - 0.5)));
    while (li > 0 && lo[t] <= cut(li - 1)) li--;
    while (li < count && lo[t] > cut(li)) li++;
    group[t] = li;
    sizes[li + 1]++;
  }
  for (let g = 1; g <= count + 1; g++) sizes[g] += sizes[g - 1];
  const order = new Int32Array(n);
  for (let t = 0; t < n; t++) order[sizes[group[t]]++] = t;
  return order;
}

// ---- one layer's G-code ------------------------------------------------------

const fixed2 = (v) => v.toFixed(2);
// a coordinate as the G-code holds it: the firmware moves along these
const written = (v) => Math.round(v * 100) / 100;

// Moves of one layer: the lines, the filament (from zero), and the planned
// seconds. Consecutive moves of one kind, speed and acceleration form one
// polyline for the planner (standstill at both ends, as at the sharp turns
// and feature changes between them). The layer's first travel is left to
// the caller, who knows where the previous layer ended.
function layerWriter(plan, lines) {
  // (x, y): where the nozzle is; (px, py): the same as written, for the planner
  const w = { lines, e: 0, seconds: 0, x: NaN, y: NaN, px: NaN, py: NaN, first: null, accel: 0, run: null };
  const flush = () => {
    const r = w.run;
    if (r && r.points.length >= 4) w.seconds += polylineTime(r.points, r.v, r.a, r.a * ACCEL_TO_DECEL, CORNER);
    w.run = null;
  };
  const setAccel = (a) => {
    if (w.accel === a) return;
    flush();
    lines.push(`M204 S${a}`);
    w.accel = a;
  };
  const step = (x, y, v, kind) => {
    const px = written(x);
    const py = written(y);
    const r = w.run;
    if (r && r.kind === kind && r.v === v && r.a === w.accel) r.points.push(px, py);
    else {
      flush();
      w.run = { kind, v, a: w.accel, points: [w.px, w.py, px, py] };
    }
    w.x = x;
    w.y = y;
    w.px = px;
    w.py = py;
  };
  w.flush = flush;
  w.type = (name) => lines.push(`;TYPE:${name}`);
  w.travel = (x, y, v, a) => {
    setAccel(a);
    if (w.first === null) {
      // always written, so that the layer does not depend on where the last one ended
      lines.push(`G0 X${fixed2(x)} Y${fixed2(y)} F${Math.round(v * 60)}`);
      w.first = { x: written(x), y: written(y), v, a };
      w.x = x;
      w.y = y;
      w.px = w.first.x;
      w.py = w.first.y;
      return;
    }
    const d = Math.hypot(x - w.x, y - w.y);
    if (!(d > MOVE_EPSILON)) return;
    lines.push(`G0 X${fixed2(x)} Y${fixed2(y)} F${Math.round(v * 60)}`);
    step(x, y, v, 0);
  };
  w.extrude = (x, y, v) => {
    const d = Math.hypot(x - w.x, y - w.y);
    if (d < MOVE_EPSILON) return;
    w.e += d * plan.ePerMm;
    lines.push(`G1 X${fixed2(x)} Y${fixed2(y)} E${w.e.toFixed(4)} F${Math.round(v * 60)}`);
    step(x, y, v, 1);
  };
  return w;
}

function printLoop(w, loop, v, a, travel) {
  if (!loop.length) return;
  w.travel(loop[0].x, loop[0].y, travel, a);
  for (let i = 1; i < loop.length; i++) w.extrude(loop[i].x, loop[i].y, v);
  w.extrude(loop[0].x, loop[0].y, v);
}

function printLines(w, list, v, a, travel) {
  for (const [p, q] of list) {
    w.travel(p.x, p.y, travel, a);
    w.extrude(q.x, q.y, v);
  }
}

/*
 * One layer's G-code: {text, lines, e, seconds, first, last}. `first` is the
 * layer's first travel target with its speed and acceleration (the caller
 * times that travel from the previous layer's `last`), null for a layer
 * without moves; `seconds` holds every other move of the layer.
 */
export function writeLayer(layer, li, plan) {
  const lines = [`;LAYER:${li}`, `G0 Z${layer.z.toFixed(2)} F1200`];
  if (li === 1) lines.push('M106 S255 ; zapnout chlazeni tisku');
  lines.push('G92 E0');
  const w = layerWriter(plan, lines);
  const a = plan.accel;
  const firstLayer = li === 0;
  const wallSpeed = firstLayer ? plan.first : plan.speed;
  if (layer.brim.length) w.type('Skirt/Brim');
  for (const loop of layer.brim) printLoop(w, loop, plan.first, a.first, plan.travel);
  if (layer.outer.length) w.type('External perimeter');
  for (const loop of layer.outer) printLoop(w, loop, firstLayer ? plan.first : plan.outer, firstLayer ? a.first : a.outer, plan.travel);
  if (layer.inner.length) w.type('Perimeter');
  for (const loop of layer.inner) printLoop(w, loop, wallSpeed, firstLayer ? a.first : a.inner, plan.travel);
  const solid = layer.infill.slice(0, layer.solidLines ?? layer.infill.length);
  const sparse = layer.infill.slice(solid.length);
  if (solid.length) w.type('Solid infill');
  printLines(w, solid, wallSpeed, firstLayer ? a.first : a.solid, plan.travel);
  if (sparse.length) w.type('Internal infill');
  printLines(w, sparse, wallSpeed, firstLayer ? a.first : a.sparse, plan.travel);
  w.flush();
  const last = w.first ? { x: w.px, y: w.py } : null;
  return { text: lines.join('\n'), lines: lines.length, e: w.e, seconds: w.seconds, first: w.first, last };
}

// ---- one layer's outlines, walls and infill -------------------------------------

// The layers [from, to) of a prepared model: each layer's record (with
// `solidLines`, how many of its infill lines are solid) and its G-code.
// Solid infill goes where the layer is not covered by the model within
// three layers above and below, so every top and bottom surface gets its
// solid layers; the first and last three layers are solid throughout.
export function sliceLayers(prep, from, to, count, opts, strategy = {}) {
  const lh = opts.layerHeight;
  const layerTriangles = (strategy.layerTriangles ?? sweepTriangles)(prep);
  const rows = strategy.scanRows ?? scanRows;
  const plan = motionPlan(opts);
  const regional = opts.infillPct < 99;
  const lo = regional ? Math.max(0, from - SOLID_LAYERS) : from;
  const hi = regional ? Math.min(count, to + SOLID_LAYERS) : to;
  const segments = new Map();
  let cut = lo;
  const segsOf = (li) => {
    while (cut <= li) {
      const z = cutHeight(cut, lh, prep.height);
      segments.set(cut, intersect(prep.tri, layerTriangles(z), z));
      cut++;
    }
    return segments.get(li);
  };
  const out = { layers: [], texts: [], lines: [], e: [], seconds: [], first: [], last: [] };
  for (let li = from; li < to; li++) {
    segsOf(Math.min(hi - 1, li + SOLID_LAYERS));
    const segs = segments.get(li);
    segments.delete(li - SOLID_LAYERS - 1);
    const outer = chainSegments(segs);
    const holes = holeFlags(outer);
    const inner = [];
    for (let w = 1; w < opts.walls; w++) {
      outer.forEach((loop, i) => {
        const wall = insetLoop(loop, w * LINE_WIDTH, holes[i]);
        if (wall) inner.push(wall);
      });
    }
    const angle = ((li % 2 === 0 ? 45 : -45) * Math.PI) / 180;
    const sparseSpacing = opts.infillPct > 0 ? Math.max(LINE_WIDTH, (LINE_WIDTH * 100) / opts.infillPct) : 0;
    let infill;
    let solidLines;
    if (li < SOLID_LAYERS || li >= count - SOLID_LAYERS || !regional) {
      infill = clippedInfill(segs, LINE_WIDTH, angle, rows);
      solidLines = infill.length;
    } else {
      const neighbours = [];
      for (let j = li - SOLID_LAYERS; j <= li + SOLID_LAYERS; j++) if (j !== li) neighbours.push(segments.get(j));
      const found = regionInfill(segs, neighbours, LINE_WIDTH, sparseSpacing, angle, rows);
      infill = [...found.solid, ...found.sparse];
      solidLines = found.solid.length;
    }
    const brim = li === 0 && opts.brim ? brimLoops(prep.box) : [];
    const layer = { z: (li + 1) * lh, outer, inner, infill, brim };
    Object.defineProperty(layer, 'solidLines', { value: solidLines, enumerable: false });
    const written = writeLayer(layer, li, plan);
    out.layers.push(layer);
    out.texts.push(written.text);
    out.lines.push(written.lines);
    out.e.push(written.e);
    out.seconds.push(written.seconds);
    out.first.push(written.first);
    out.last.push(written.last);
    strategy.onLayer?.(li);
  }
  return out;
}

// The triangles each range of cutting heights needs, in their original
// order, for a worker that slices those layers: a sweep over ranges that
// come in rising order (as the pool hands out its blocks).
export function blockTriangles(prep) {
  let next = 0;
  let size = 0;
  let active = new Int32Array(prep.count);
  return (zLow, zHigh) => {
    let kept = 0;
    for (let i = 0; i < size; i++) if (prep.hi[active[i]] >= zLow) active[kept++] = active[i];
    size = kept;
    while (next < prep.count && prep.lo[prep.order[next]] <= zHigh) {
      const t = prep.order[next++];
      if (prep.hi[t] >= zLow) active[size++] = t;
    }
    const keep = active.slice(0, size).sort();
    const tri = new Float64Array(size * 9);
    const from = prep.tri;
    for (let i = 0; i < size; i++) {
      const o = keep[i] * 9;
      for (let k = 0; k < 9; k++) tri[i * 9 + k] = from[o + k];
    }
    return tri;
  };
}

// A prepared model from triangle numbers alone (heights already on the bed).
export function preparedFrom(tri, height, box, lh, layers) {
  const count = tri.length / 9;
  const lo = new Float64Array(count);
  const hi = new Float64Array(count);
  for (let i = 0; i < count; i++) {
    const o = i * 9;
    lo[i] = Math.min(tri[o + 2], tri[o + 5], tri[o + 8]);
    hi[i] = Math.max(tri[o + 2], tri[o + 5], tri[o + 8]);
  }
  return { tri, lo, hi, order: sweepOrder(lo, (li) => cutHeight(li, lh, height), layers), count, height, box };
}
