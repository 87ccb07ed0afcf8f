// Mesh data benchmark: decoding with validation against Node's own Base64
// decoder, creased normals against three.js's toCreasedNormals, and one
// Catmull–Clark level on a 20 000-triangle mesh. Run: node bench/mesh-data/run.js
import { performance } from 'node:perf_hooks';
import { BufferGeometry, BufferAttribute } from 'three';
import { toCreasedNormals } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import * as THREE from '../../www/vendor/three.module.js';
import { encodePositions, decodePositions, decodeCacheInfo, BASE64_DECODERS } from '../../www/mesh-data.js';
import { creasedNormals, SMOOTH_ANGLE } from '../../www/normals.js';
import { polygonMesh, catmullClark, triangulate } from '../../www/modifiers.js';
import { median, ms, report, missed, header } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 9);
// A decode takes a few milliseconds, and how long depends on whether the
// memory it writes was touched before: many samples steady the medians.
const DECODE_RUNS = 4 * RUNS;

// A torus as non-indexed corners, stretched to span the unit cube on each axis.
function torusCorners(radial, tubular, shrink = 1) {
  const geo = new THREE.TorusGeometry(0.35, 0.15, radial, tubular).toNonIndexed();
  geo.computeBoundingBox();
  const { min, max } = geo.boundingBox;
  const p = geo.getAttribute('position').array;
  for (let i = 0; i < p.length; i++) {
    const k = i % 3;
    const lo = min.getComponent(k), hi = max.getComponent(k);
    p[i] = ((p[i] - (lo + hi) / 2) / (hi - lo)) * shrink;
  }
  return new Float32Array(p);
}

const time = (fn) => {
  const t = performance.now();
  fn();
  return performance.now() - t;
};

header('mesh-data benchmark', RUNS);

// 250 × 400 torus: 200 000 triangles. Three texts that differ throughout, so
// the decode cache (16 MB, at most two of these) never answers.
const big = [0, 1, 2].map((k) => torusCorners(250, 400, 1 - k * 1e-6));
const triangles = big[0].length / 9;
const records = big.map((f) => ({ encoding: 'float32-le', triangles, positions: encodePositions(f) }));

{
  // the same floats on both sides
  const bytes = Buffer.from(records[0].positions, 'base64');
  const theirs = new Float32Array(bytes.buffer, bytes.byteOffset, bytes.byteLength / 4);
  const mine = decodePositions(records[0]);
  if (mine.length !== theirs.length || mine.some((v, i) => v !== theirs[i])) throw new Error('decoded floats differ');
}
// Where the time of a decode goes: the alphabet checks, the platform's
// decoder, the caller's copy (what a cache hit costs: the lookup and the
// copy), and the rest (the corner checks, and the fresh memory of the floats
// the cache keeps, where Buffer.from's result is dropped at once and its
// memory taken again by the next one).
const ours = [];
const native = [];
const kept = [];
const checks = [];
const hits = [];
const keep = [null, null];
const alphabet = (t) => t.indexOf('-') + t.indexOf('_') + Number(/[\u0100-\uffff]/.test(t));
for (let i = 0; i < DECODE_RUNS + 2; i++) {
  const r = records[i % 3];
  const a = time(() => decodePositions(r));
  const h = time(() => decodePositions(r));
  const b = time(() => Buffer.from(r.positions, 'base64'));
  const c = time(() => alphabet(r.positions));
  const k = time(() => { keep[i % 2] = Buffer.from(r.positions, 'base64'); });
  if (i > 1) { // the first rounds warm up all five
    ours.push(a);
    hits.push(h);
    native.push(b);
    checks.push(c);
    kept.push(k);
  }
}
const info = decodeCacheInfo();
if (info.entries > 2) throw new Error('the decode cache answered; the timing would be meaningless');
if (BASE64_DECODERS.buffer === undefined) throw new Error('no Node decoder');
report(`decodePositions with validation, ${triangles} triangles (${DECODE_RUNS} samples)`, median(ours), 'Buffer.from(text, "base64")', median(native), 2);
console.log(`  samples: ours ${Math.min(...ours).toFixed(1)}–${Math.max(...ours).toFixed(1)} ms, Buffer.from ${Math.min(...native).toFixed(1)}–${Math.max(...native).toFixed(1)} ms`);
const rest = Math.max(0, median(ours) - median(native) - median(checks) - median(hits));
console.log(`  stages: alphabet checks ${ms(median(checks))}, Buffer.from ${ms(median(native))}, the caller's copy ${ms(median(hits))} (a cache hit), corner checks and the cached floats' fresh memory ${ms(rest)}`);
console.log(`  the cost of fresh memory: Buffer.from keeping its last two results, as the cache keeps ours, ${ms(median(kept))}`);

// Creased normals at 40° over 200 000 triangles. three.js groups corners on
// a 0.01 grid (truncated), so the torus is scaled to 100 units: its nearest
// distinct vertices lie far apart on that grid, and both sides group exactly
// the corners that coincide. The outputs are compared before timing (three.js
// averages unit face normals, ours area-weighted ones: they agree closely on
// this even mesh, and would not if either side merged neighbouring vertices).
const SCALE = 100;
const scaled = big[0].map((v) => v * SCALE);
const geo = new BufferGeometry();
geo.setAttribute('position', new BufferAttribute(scaled, 3));
{
  const ourGroups = new Set(), threeGroups = new Set();
  for (let i = 0; i < scaled.length; i += 3) {
    ourGroups.add(`${Math.round(scaled[i] * 1e5)},${Math.round(scaled[i + 1] * 1e5)},${Math.round(scaled[i + 2] * 1e5)}`);
    const h = (v) => ~~(v * (1 + 1e-10) * 1e2);
    threeGroups.add(`${h(scaled[i])},${h(scaled[i + 1])},${h(scaled[i + 2])}`);
  }
  if (ourGroups.size !== threeGroups.size) throw new Error(`vertex groups differ: ours ${ourGroups.size}, three.js ${threeGroups.size}`);
  const a = creasedNormals(scaled, SMOOTH_ANGLE);
  const b = toCreasedNormals(geo, (SMOOTH_ANGLE * Math.PI) / 180).getAttribute('normal').array;
  let worst = 1;
  for (let i = 0; i < a.length; i += 3) worst = Math.min(worst, a[i] * b[i] + a[i + 1] * b[i + 1] + a[i + 2] * b[i + 2]);
  const degrees = (Math.acos(Math.min(1, worst)) * 180) / Math.PI;
  if (!(degrees < 0.5)) throw new Error(`normals differ by up to ${degrees.toFixed(3)}°`);
  console.log(`creased normals checked: ${ourGroups.size} vertex groups on both sides, normals within ${degrees.toFixed(3)}°`);
}
const mine = [];
const theirs = [];
for (let i = 0; i < RUNS + 1; i++) {
  const a = time(() => creasedNormals(scaled, SMOOTH_ANGLE));
  const b = time(() => toCreasedNormals(geo, (SMOOTH_ANGLE * Math.PI) / 180));
  if (i > 0) { // the first round warms up both
    mine.push(a);
    theirs.push(b);
  }
}
report(`creasedNormals, ${triangles} triangles`, median(mine), 'three.js toCreasedNormals', median(theirs), 1);
const spread = (xs) => `${ms(Math.min(...xs))}–${ms(Math.max(...xs))}`;
console.log(`  samples: ours ${spread(mine)}, three.js ${spread(theirs)}`);

// One Catmull–Clark level on 20 000 triangles (100 × 100 torus). The editor's
// own limits (24 000 face corners, the triangle budget) would refuse a mesh
// this large, so the step runs here without them.
const small = torusCorners(100, 100);
let out = null;
const sub = [];
for (let i = 0; i < RUNS + 1; i++) {
  const took = time(() => {
    out = triangulate(catmullClark(polygonMesh(small), Infinity));
  });
  if (i > 0) sub.push(took); // the first round warms up
}
console.log(`Catmull–Clark one level, ${small.length / 9} → ${out.length / 9} triangles: ${ms(median(sub))}`);

if (missed()) process.exitCode = 1;
