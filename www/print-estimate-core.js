// The estimator's parts that need no 2D library: the print profile, the
// motion planner, mesh welding with plane cuts, and infill scan lines.
// print-estimate.js builds the estimate from them and re-exports the public ones.

function deepFreeze(o) {
  for (const v of Object.values(o)) if (v && typeof v === 'object') deepFreeze(v);
  return Object.freeze(o);
}

const isGroup = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const deepCopy = (v) => (isGroup(v) ? Object.fromEntries(Object.entries(v).map(([k, x]) => [k, deepCopy(x)])) : Array.isArray(v) ? v.map(deepCopy) : v);

// Anycubic Kobra 3 V2, 0.4 mm nozzle, 0.20 mm "Standard", PLA.
export const KOBRA3V2_PROFILE = deepFreeze({
  name: 'Anycubic Kobra 3 V2 · 0,20 mm Standard',
  layerHeight: 0.2,
  firstLayerHeight: 0.2,
  walls: 2,
  topLayers: 5,
  bottomLayers: 3,
  infill: 0.15,
  lw: { outer: 0.42, inner: 0.45, sparse: 0.45, solid: 0.42, top: 0.42, first: 0.5 },
  nozzle: 0.4,
  speed: {
    outer: 130, inner: 200, sparse: 300, solid: 130, top: 130, bridge: 30, internalBridge: 45,
    travel: 350, first: 45, firstInfill: 45, gap: 250,
  },
  accel: { outer: 5000, inner: 6000, sparse: 5000, solid: 10000, top: 2000, bridge: 5000, travel: 10000, first: 500, default: 10000 },
  accelToDecel: 0.5,
  scv: 9,
  maxVolumetric: 12,
  slowLayerTime: 8,
  minSpeed: 20,
  retractLen: 1,
  retractSpeed: 60,
  retractMinTravel: 1,
  zHop: 0.4,
  zSpeed: 15,
  flowRatio: 1,
  density: 1.24,
  filamentDiameter: 1.75,
  bridgeFlow: 0.9,
  startSeconds: 2,
  layerChangeSeconds: 0.25,
  travelOverhead: 0,
  travelDist: 8,
  bridgeAnchor: 2,
  sparsePathFactor: 1.18,
  sparseNarrowFactor: 0.98,
  narrowBelow: 0.5,
  zigJunction: 20,
  solidOpen: 0.6,
  ibridgeOpen: 1.5,
  fillRule: 'NonZero',
  timeScale: 1.02,
  sparseTravelEvery: 100,
  // solid shells reach this far past the surfaces they carry, and sparse
  // infill is anchored along its outline (this share of the outline's length)
  solidMargin: 1.5,
  sparseAnchor: 0.3,
  resolution: 0.0125,
  firstSliceAt: 0.75,
});

export const FEATURES = Object.freeze([
  'Outer wall', 'Inner wall', 'Bottom surface', 'Top surface', 'Bridge', 'Internal Bridge',
  'Internal solid infill', 'Sparse infill', 'Travel',
]);

const MATERIALS = {
  PLA: { density: 1.24, maxVolumetric: 12 },
  PETG: { density: 1.27, maxVolumetric: 10 },
  ABS: { density: 1.04, maxVolumetric: 12 },
  ASA: { density: 1.07, maxVolumetric: 12 },
  TPU: { density: 1.21, maxVolumetric: 3.5 },
};

const positive = (v) => typeof v === 'number' && Number.isFinite(v) && v > 0;

// The built-in profile adapted to a printer record ({speed, accel, name}) and a
// material, with the caller's overrides laid over it last. Always a fresh copy:
// the built-in profile is never changed.
export function profileForPrinter(printer, material = 'PLA', overrides) {
  const p = deepCopy(KOBRA3V2_PROFILE);
  const speed = positive(printer?.speed) ? printer.speed : null;
  const accel = positive(printer?.accel) ? printer.accel : null;
  const reference = speed === null || /kobra 3/i.test(String(printer?.name ?? ''));
  if (!reference) {
    const k = Math.min(3, Math.max(0.2, speed / 200));
    const a = accel !== null ? accel / KOBRA3V2_PROFILE.accel.default : speed < 200 ? 0.3 : 1;
    for (const key of Object.keys(p.speed)) p.speed[key] *= k;
    p.speed.first = p.speed.firstInfill = Math.min(45, 50);
    p.speed.bridge = KOBRA3V2_PROFILE.speed.bridge;
    p.speed.internalBridge = KOBRA3V2_PROFILE.speed.internalBridge;
    for (const key of Object.keys(p.accel)) p.accel[key] *= a;
    const name = typeof printer?.name === 'string' ? printer.name.trim() : '';
    if (name) p.name = `${name} · 0,20 mm Standard`;
  }
  const key = String(material ?? '').toUpperCase();
  const m = MATERIALS[key] ?? MATERIALS.PLA;
  p.density = m.density;
  p.maxVolumetric = m.maxVolumetric;
  p.slowLayerTime = key === 'TPU' ? 10 : 8;
  for (const [field, value] of Object.entries(overrides ?? {})) {
    if (field === '__proto__') continue;
    // A group ({speed: {outer: 100}}) changes only the fields it names.
    if (isGroup(value) && isGroup(p[field])) Object.assign(p[field], deepCopy(value));
    else p[field] = deepCopy(value);
  }
  return p;
}

// The profile as both print dialogs name it: its name and the material.
export const profileLabel = (profile, material = 'PLA') => `Profil: ${profile.name} · ${material}`;

// ---- motion planner ------------------------------------------------------

const STRAIGHT = 1e12;

// Squared junction speed between unit directions (ax, ay) and (bx, by) of
// segments la and lb mm long: the junction deviation limit, and the
// centripetal limit of the arc that the two segments approximate (touching
// neither beyond its middle), as the firmware plans finely divided curves.
function junction2(ax, ay, bx, by, A, V, la, lb) {
  const c = Math.max(-0.999999, Math.min(0.999999, -(ax * bx + ay * by)));
  const s = Math.sqrt(0.5 * (1 - c));
  if (s >= 0.999999) return STRAIGHT;
  const delta = (V * V * (Math.SQRT2 - 1)) / A;
  const deviation = (A * delta * s) / (1 - s);
  if (!(la > 0 && lb > 0)) return deviation;
  const quarterTan = (0.25 * s) / Math.sqrt(0.5 * (1 + c));
  return Math.min(deviation, 2 * A * Math.min(la, lb) * quarterTan);
}

// Time of one segment of length d entered at squared speed s0 and left at s1.
function trapezoid(d, v, A, D, s0, s1) {
  if (!(d > 0)) return 0;
  const v2 = v * v;
  const dA = (v2 - s0) / (2 * A);
  const dD = (v2 - s1) / (2 * D);
  if (dA + dD <= d) return (v - Math.sqrt(s0)) / A + (v - Math.sqrt(s1)) / D + (d - dA - dD) / v;
  const vp = Math.sqrt(Math.max((2 * A * D * d + D * s0 + A * s1) / (A + D), Math.max(s0, s1)));
  return (vp - Math.sqrt(s0)) / A + (vp - Math.sqrt(s1)) / D;
}

// Seconds to run the polyline (flat x0, y0, x1, y1, …) from standstill to standstill.
export function polylineTime(points, v, A, D, V) {
  const n = points.length / 2 - 1;
  if (!(n >= 1)) return 0;
  const len = new Float64Array(n);
  const dx = new Float64Array(n);
  const dy = new Float64Array(n);
  for (let k = 0; k < n; k++) {
    const x = points[2 * k + 2] - points[2 * k];
    const y = points[2 * k + 3] - points[2 * k + 1];
    const l = Math.hypot(x, y);
    len[k] = l;
    if (l > 0) { dx[k] = x / l; dy[k] = y / l; }
  }
  const s = new Float64Array(n + 1);
  for (let k = 1; k < n; k++) s[k] = Math.min(v * v, junction2(dx[k - 1], dy[k - 1], dx[k], dy[k], A, V, len[k - 1], len[k]));
  for (let k = n - 1; k >= 0; k--) s[k] = Math.min(s[k], s[k + 1] + 2 * D * len[k]);
  for (let k = 0; k < n; k++) s[k + 1] = Math.min(s[k + 1], s[k] + 2 * A * len[k]);
  let t = 0;
  for (let k = 0; k < n; k++) t += trapezoid(len[k], v, A, D, s[k], s[k + 1]);
  return t;
}

// One segment with given entry and exit speeds, both capped at v.
export function segmentTime(d, v, A, D, entry, exit) {
  const e0 = Math.min(entry, v);
  const e1 = Math.min(exit, v);
  return trapezoid(d, v, A, D, e0 * e0, e1 * e1);
}

// One travel: a straight move of `travelDist`, retraction and Z lift, both ways.
export function travelTime(p) {
  const A = p.accel.travel;
  const move = polylineTime([0, 0, p.travelDist, 0], p.speed.travel, A, A * p.accelToDecel, p.scv);
  return move + (2 * p.retractLen) / p.retractSpeed + (2 * p.zHop) / p.zSpeed + p.travelOverhead;
}

// Cross-section of an extruded line: a rectangle with round ends.
export const lineArea = (w, h) => (w - h) * h + Math.PI * (h / 2) ** 2;
export const cappedSpeed = (v, maxVolumetric, area) => Math.min(v, maxVolumetric / area);

// Extrusion times of one layer stretched so that it takes at least
// `slowLayerTime` (but never below `minSpeed`); returns the factor.
export function slowDownFactor(extrusionSeconds, pathMm, p) {
  const te = extrusionSeconds;
  if (!(te > 0 && te < p.slowLayerTime)) return 1;
  const target = Math.min(p.slowLayerTime, pathMm / p.minSpeed);
  return target > te ? target / te : 1;
}

// ---- mesh welding and plane cuts ------------------------------------------

// Edge keys are smaller id × 4194304 + larger id.
export const MAX_WELDED_VERTICES = 4194304;
const TOO_MANY_VERTICES = 'Model má pro odhad příliš mnoho vrcholů (nejvýš 4 194 304).';

const bits = new Float64Array(1);
const bitWords = new Uint32Array(bits.buffer);
const mix = (h, v) => Math.imul(h ^ v, 0x9e3779b1) ^ (Math.imul(h ^ v, 0x9e3779b1) >>> 15);
const mixNumber = (h, v) => {
  bits[0] = v;
  return mix(mix(h, bitWords[0]), bitWords[1]);
};
// Equal as the numbers' text forms are equal: 0 and −0 alike, NaN with NaN.
const same = (a, b) => a === b || (a !== a && b !== b);
const tableFor = (n) => new Int32Array(2 ** Math.ceil(Math.log2(Math.max(16, 2 * n))));

// Welds exactly equal vertices (the same three numbers), numbers the edges
// (one id per unordered vertex pair, in the order they first appear), drops
// faces with two equal corners and sorts the faces by their lowest Y.
// tris: nine numbers per triangle, world mm, Y up.
export function buildMesh(tris) {
  const corners = Math.floor(tris.length / 3);
  const xs = new Float64Array(corners);
  const ys = new Float64Array(corners);
  const zs = new Float64Array(corners);
  const corner = new Int32Array(corners);
  let vertices = 0;
  let table = tableFor(corners);
  let mask = table.length - 1;
  for (let i = 0; i < corners; i++) {
    const x = tris[3 * i] + 0;
    const y = tris[3 * i + 1] + 0;
    const z = tris[3 * i + 2] + 0;
    let slot = mixNumber(mixNumber(mixNumber(0, x !== x ? NaN : x), y !== y ? NaN : y), z !== z ? NaN : z) & mask;
    let id = -1;
    for (;;) {
      const held = table[slot] - 1;
      if (held < 0) break;
      if (same(xs[held], x) && same(ys[held], y) && same(zs[held], z)) { id = held; break; }
      slot = (slot + 1) & mask;
    }
    if (id < 0) {
      id = vertices++;
      if (id >= MAX_WELDED_VERTICES) throw new Error(TOO_MANY_VERTICES);
      xs[id] = x; ys[id] = y; zs[id] = z;
      table[slot] = id + 1;
    }
    corner[i] = id;
  }
  const faceCount = Math.floor(corners / 3);
  table = tableFor(faceCount * 3);
  mask = table.length - 1;
  const edgeA = new Int32Array(faceCount * 3);
  const edgeB = new Int32Array(faceCount * 3);
  let edges = 0;
  // the edge of key smaller id × 4194304 + larger id
  const edgeOf = (a, b) => {
    const lo = Math.min(a, b);
    const hi = Math.max(a, b);
    let slot = mix(mix(0, lo), hi) & mask;
    for (;;) {
      const e = table[slot] - 1;
      if (e < 0) break;
      if (edgeA[e] === lo && edgeB[e] === hi) return e;
      slot = (slot + 1) & mask;
    }
    edgeA[edges] = lo;
    edgeB[edges] = hi;
    table[slot] = ++edges;
    return edges - 1;
  };
  const kept = [];
  const faceEdges = new Int32Array(faceCount * 3);
  const minY = new Float64Array(faceCount);
  const maxY = new Float64Array(faceCount);
  const dirX = new Float64Array(faceCount);
  const dirZ = new Float64Array(faceCount);
  for (let f = 0; f < faceCount; f++) {
    const a = corner[3 * f];
    const b = corner[3 * f + 1];
    const c = corner[3 * f + 2];
    if (a === b || b === c || a === c) continue;
    const ux = xs[b] - xs[a], uy = ys[b] - ys[a], uz = zs[b] - zs[a];
    const vx = xs[c] - xs[a], vy = ys[c] - ys[a], vz = zs[c] - zs[a];
    faceEdges[3 * f] = edgeOf(a, b);
    faceEdges[3 * f + 1] = edgeOf(b, c);
    faceEdges[3 * f + 2] = edgeOf(c, a);
    minY[f] = Math.min(ys[a], ys[b], ys[c]);
    maxY[f] = Math.max(ys[a], ys[b], ys[c]);
    dirX[f] = -(ux * vy - uy * vx);
    dirZ[f] = uy * vz - uz * vy;
    kept.push(f);
  }
  kept.sort((p, q) => minY[p] - minY[q]);
  const n = kept.length;
  const faces = {
    count: n, e: new Int32Array(3 * n), minY: new Float64Array(n), maxY: new Float64Array(n),
    dx: new Float64Array(n), dz: new Float64Array(n),
    // highest Y of all faces up to each one: a cut skips the prefix below it at once
    reach: new Float64Array(n),
  };
  kept.forEach((f, i) => {
    faces.e.set(faceEdges.subarray(3 * f, 3 * f + 3), 3 * i);
    faces.minY[i] = minY[f];
    faces.maxY[i] = maxY[f];
    faces.dx[i] = dirX[f];
    faces.dz[i] = dirZ[f];
    faces.reach[i] = Math.max(maxY[f], i > 0 ? faces.reach[i - 1] : -Infinity);
  });
  return {
    x: xs.slice(0, vertices), y: ys.slice(0, vertices), z: zs.slice(0, vertices),
    edgeA: edgeA.slice(0, edges), edgeB: edgeB.slice(0, edges), faces,
    // per-cut scratch, reused by every cut of this mesh
    stamp: new Int32Array(edges), cut: 0,
    cx: new Float64Array(edges), cz: new Float64Array(edges),
    link0: new Int32Array(edges), link1: new Int32Array(edges), seen: new Int32Array(edges),
  };
}

// Outlines of the plane Y = y as lists of [x, z]: outer outlines
// counter-clockwise, holes clockwise. Open chains are closed by the polygon.
export function sliceMesh(mesh, y) {
  const { x, y: ys, z, edgeA, edgeB, faces, stamp, cx, cz, link0, link1, seen } = mesh;
  const cut = ++mesh.cut;
  const crossing = [];
  const steps = new Set();
  const edgeCount = edgeA.length;
  // Crossing point of edge e, or false when it does not cross; cached per edge.
  const cross = (e) => {
    if (stamp[e] === cut) return true;
    if (stamp[e] === -cut) return false;
    const a = edgeA[e];
    const b = edgeB[e];
    if ((ys[a] >= y) === (ys[b] >= y)) { stamp[e] = -cut; return false; }
    const t = (y - ys[a]) / (ys[b] - ys[a]);
    cx[e] = x[a] + (x[b] - x[a]) * t;
    cz[e] = z[a] + (z[b] - z[a]) * t;
    stamp[e] = cut;
    link0[e] = link1[e] = -1;
    seen[e] = 0;
    crossing.push(e);
    return true;
  };
  const link = (e, f) => {
    if (link0[e] < 0) link0[e] = f;
    else if (link1[e] < 0) link1[e] = f;
  };
  const { count, e: fe, minY, maxY, dx, dz, reach } = faces;
  // Faces in order of lowest Y, from the first whose prefix reaches the plane.
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (reach[mid] < y) lo = mid + 1;
    else hi = mid;
  }
  for (let f = lo; f < count; f++) {
    if (minY[f] > y) break;
    if (maxY[f] < y) continue;
    const e0 = fe[3 * f], e1 = fe[3 * f + 1], e2 = fe[3 * f + 2];
    const c0 = cross(e0), c1 = cross(e1), c2 = cross(e2);
    if (c0 + c1 + c2 !== 2) continue;
    const p = c0 ? e0 : e1;
    const q = c2 ? e2 : e1;
    link(p, q);
    link(q, p);
    const forward = (cx[q] - cx[p]) * dx[f] + (cz[q] - cz[p]) * dz[f] >= 0;
    steps.add(forward ? p * edgeCount + q : q * edgeCount + p);
  }
  const walk = (from, to, chain) => {
    let prev = from;
    let cur = to;
    while (cur >= 0 && !seen[cur]) {
      seen[cur] = 1;
      chain.push(cur);
      const next = link0[cur] !== prev ? link0[cur] : link1[cur];
      prev = cur;
      cur = next;
    }
  };
  const outlines = [];
  for (const start of crossing) {
    if (seen[start]) continue;
    seen[start] = 1;
    const ahead = [];
    const back = [];
    walk(start, link0[start], ahead);
    walk(start, link1[start], back);
    const chain = back.reverse().concat([start], ahead);
    if (chain.length < 3) continue;
    let vote = 0;
    for (let i = 0; i < chain.length; i++) {
      const a = chain[i];
      const b = chain[(i + 1) % chain.length];
      if (steps.has(a * edgeCount + b)) vote++;
      else if (steps.has(b * edgeCount + a)) vote--;
    }
    if (vote < 0) chain.reverse();
    outlines.push(chain.map((e) => [cx[e], cz[e]]));
  }
  return outlines;
}

// ---- infill lines ------------------------------------------------------------

// Crossings of the scan lines y = first + k·spacing (k < count) with edges
// given as four numbers each (x0, y0, x1, y1): one list of x per line, in
// edge order. An edge crosses a line when exactly one of its ends lies above
// it (ymin ≤ line < ymax), so a vertex on a line counts once.
export function scanRows(edges, first, spacing, count) {
  const rows = Array.from({ length: count }, () => []);
  for (let i = 0; i < edges.length; i += 4) {
    const ax = edges[i], ay = edges[i + 1], bx = edges[i + 2], by = edges[i + 3];
    if (ay === by) continue;
    const ymin = Math.min(ay, by);
    const ymax = Math.max(ay, by);
    let k = Math.max(0, Math.ceil((ymin - first) / spacing) - 1);
    for (; k < count; k++) {
      const line = first + k * spacing;
      if (line >= ymax) break;
      if ((ay > line) !== (by > line)) rows[k].push(ax + ((line - ay) / (by - ay)) * (bx - ax));
    }
  }
  return rows;
}

// Lengths of the scan lines through polygons (lists of [x, y]) at the given
// spacing, rotated by `angle` degrees; lines of 0.05 mm or less are dropped.
export function scanLengths(polygons, spacing, angle) {
  const r = (angle * Math.PI) / 180;
  const cos = Math.cos(r);
  const sin = Math.sin(r);
  const edges = [];
  let lo = Infinity;
  let hi = -Infinity;
  for (const poly of polygons) {
    const n = poly.length;
    for (let i = 0; i < n; i++) {
      const [x0, y0] = poly[i];
      const [x1, y1] = poly[(i + 1) % n];
      const a = [x0 * cos - y0 * sin, x0 * sin + y0 * cos];
      const b = [x1 * cos - y1 * sin, x1 * sin + y1 * cos];
      edges.push(a[0], a[1], b[0], b[1]);
      lo = Math.min(lo, a[1]);
      hi = Math.max(hi, a[1]);
    }
  }
  if (!(hi > lo)) return [];
  const first = lo + spacing / 2;
  const rows = scanRows(edges, first, spacing, Math.max(0, Math.ceil((hi - first) / spacing)));
  const lengths = [];
  for (const row of rows) {
    row.sort((a, b) => a - b);
    for (let j = 0; j + 1 < row.length; j += 2) {
      const l = row[j + 1] - row[j];
      if (l > 0.05) lengths.push(l);
    }
  }
  return lengths;
}

export function perimeter(polygons) {
  let sum = 0;
  for (const poly of polygons) {
    for (let i = 0; i < poly.length; i++) {
      const a = poly[i];
      const b = poly[(i + 1) % poly.length];
      sum += Math.hypot(b[0] - a[0], b[1] - a[1]);
    }
  }
  return sum;
}
