// Mesh data benchmark: decoding with validation against Node's own Base64
// decoder, creased normals against three.js's toCreasedNormals, and one
// Catmull–Clark level on a 20 000-triangle mesh. Run: node bench/mesh-data/run.js
import { performance } from 'node:perf_hooks';
import { BufferGeometry, BufferAttribute } from 'three';
import { toCreasedNormals } from 'three/examples/jsm/utils/BufferGeometryUtils.js';
import * as THREE from '../../www/vendor/three.module.js';
import { encodePositions, decodePositions, decodeCacheInfo } from '../../www/mesh-data.js';
import { creasedNormals, SMOOTH_ANGLE } from '../../www/normals.js';
import { polygonMesh, catmullClark, triangulate } from '../../www/modifiers.js';

const RUNS = Number(process.env.RUNS) || 7;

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

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const time = (fn) => {
  const t = performance.now();
  fn();
  return performance.now() - t;
};
const ms = (v) => `${v.toFixed(1)} ms`;

let missed = false;
const report = (label, ours, peerLabel, peer, target) => {
  const ratio = ours / peer;
  const ok = ratio <= target;
  if (!ok) missed = true;
  console.log(`${label}: ${ms(ours)}; ${peerLabel}: ${ms(peer)}; ratio ${ratio.toFixed(2)} (target ≤ ${target}) ${ok ? 'ok' : 'MISSED'}`);
};

console.log(`mesh-data benchmark, Node ${process.version}, median of ${RUNS} runs`);

// 250 × 400 torus: 200 000 triangles. Three texts that differ throughout, so
// the decode cache (16 MB, at most two of these) never answers.
const big = [0, 1, 2].map((k) => torusCorners(250, 400, 1 - k * 1e-6));
const triangles = big[0].length / 9;
const records = big.map((f) => ({ encoding: 'float32-le', triangles, positions: encodePositions(f) }));

const ours = [];
const native = [];
for (let i = 0; i < RUNS + 1; i++) {
  const r = records[i % 3];
  const a = time(() => decodePositions(r));
  const b = time(() => Buffer.from(r.positions, 'base64'));
  if (i > 0) { // the first round warms up both
    ours.push(a);
    native.push(b);
  }
}
const info = decodeCacheInfo();
if (info.entries > 2) throw new Error('the decode cache answered; the timing would be meaningless');
report(`decodePositions with validation, ${triangles} triangles`, median(ours), 'Buffer.from(text, "base64")', median(native), 2);

// Creased normals at 40° over the same 200 000 triangles.
const geo = new BufferGeometry();
geo.setAttribute('position', new BufferAttribute(big[0], 3));
const mine = [];
const theirs = [];
for (let i = 0; i < Math.max(3, Math.ceil(RUNS / 2)); i++) {
  mine.push(time(() => creasedNormals(big[0], SMOOTH_ANGLE)));
  theirs.push(time(() => toCreasedNormals(geo, (SMOOTH_ANGLE * Math.PI) / 180)));
}
report(`creasedNormals, ${triangles} triangles`, median(mine), 'three.js toCreasedNormals', median(theirs), 1);

// One Catmull–Clark level on 20 000 triangles (100 × 100 torus). The editor's
// own limits (24 000 face corners, the triangle budget) would refuse a mesh
// this large, so the step runs here without them.
const small = torusCorners(100, 100);
let out = null;
const sub = [];
for (let i = 0; i < RUNS; i++) {
  sub.push(time(() => {
    out = triangulate(catmullClark(polygonMesh(small), Infinity));
  }));
}
console.log(`Catmull–Clark one level, ${small.length / 9} → ${out.length / 9} triangles: ${ms(median(sub))}`);

if (missed) process.exitCode = 1;
