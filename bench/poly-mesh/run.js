// Polygon-mesh benchmark: welding, one Catmull–Clark step and triangulation
// of a 50 000-face mesh (the face limit raised by argument) against a
// straightforward reference written here (string keys, plain objects).
// Run: node bench/poly-mesh/run.js   (RUNS=n for more samples)
import { performance } from 'node:perf_hooks';
import { polygonMesh, catmullClark, trianglePositions } from '../../www/poly-mesh.js';
import { header, median } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 7);
// A bumpy height field of 125 × 200 quads split into 50 000 triangles, none
// coplanar with a neighbour, so the weld keeps 50 000 faces.
function bumpyField(nx, nz) {
  const h = (i, j) => {
    const x = Math.sin(i * 12.9898 + j * 78.233) * 43758.5453;
    return 8 * (x - Math.floor(x));
  };
  const out = [];
  const p = (i, j) => [i, h(i, j), j];
  for (let i = 0; i < nx; i++) {
    for (let j = 0; j < nz; j++) out.push(...p(i, j), ...p(i, j + 1), ...p(i + 1, j + 1), ...p(i, j), ...p(i + 1, j + 1), ...p(i + 1, j));
  }
  return new Float32Array(out);
}
const corners = bumpyField(125, 200);

function referenceWeld(p) {
  const ids = new Map();
  const verts = [];
  const idOf = (i) => {
    const key = `${Math.round(p[i] * 1e5)},${Math.round(p[i + 1] * 1e5)},${Math.round(p[i + 2] * 1e5)}`;
    if (!ids.has(key)) {
      ids.set(key, verts.length / 3);
      verts.push(p[i], p[i + 1], p[i + 2]);
    }
    return ids.get(key);
  };
  const faces = [];
  for (let i = 0; i < p.length; i += 9) {
    const f = [idOf(i), idOf(i + 3), idOf(i + 6)];
    if (f[0] !== f[1] && f[1] !== f[2] && f[0] !== f[2]) faces.push(f);
  }
  return { verts: new Float64Array(verts), faces };
}

function referenceCatmullClark({ verts, faces }) {
  const V = verts.length / 3;
  const P = (v) => [verts[v * 3], verts[v * 3 + 1], verts[v * 3 + 2]];
  const add = (a, b) => a.map((x, k) => x + b[k]);
  const mul = (a, s) => a.map((x) => x * s);
  const facePts = faces.map((f) => mul(f.map(P).reduce(add, [0, 0, 0]), 1 / f.length));
  const edges = new Map();
  faces.forEach((f, fi) => f.forEach((v, i) => {
    const w = f[(i + 1) % f.length];
    const key = v < w ? `${v}_${w}` : `${w}_${v}`;
    if (!edges.has(key)) edges.set(key, { a: v, b: w, faces: [], index: edges.size });
    edges.get(key).faces.push(fi);
  }));
  const out = [];
  for (let v = 0; v < V; v++) out.push(null);
  const around = Array.from({ length: V }, () => ({ faces: [], mids: [], border: [] }));
  faces.forEach((f, fi) => f.forEach((v) => around[v].faces.push(facePts[fi])));
  const edgePts = [];
  for (const e of edges.values()) {
    const mid = mul(add(P(e.a), P(e.b)), 0.5);
    edgePts[e.index] = e.faces.length === 2 ? mul(add(add(P(e.a), P(e.b)), add(facePts[e.faces[0]], facePts[e.faces[1]])), 0.25) : mid;
    for (const v of [e.a, e.b]) {
      around[v].mids.push(mid);
      if (e.faces.length === 1) around[v].border.push(mid);
    }
  }
  for (let v = 0; v < V; v++) {
    const a = around[v], n = a.faces.length;
    if (a.border.length > 0) out[v] = a.border.length === 2 ? mul(add(add(a.border[0], a.border[1]), mul(P(v), 2)), 0.25) : P(v);
    else if (n >= 3) {
      const F = mul(a.faces.reduce(add, [0, 0, 0]), 1 / n), R = mul(a.mids.reduce(add, [0, 0, 0]), 1 / a.mids.length);
      out[v] = mul(add(add(F, mul(R, 2)), mul(P(v), n - 3)), 1 / n);
    } else out[v] = P(v);
  }
  const E = edges.size;
  const newFaces = [];
  faces.forEach((f, fi) => f.forEach((v, i) => {
    const key = (x, y) => (x < y ? `${x}_${y}` : `${y}_${x}`);
    const k = f.length;
    newFaces.push([v, V + edges.get(key(v, f[(i + 1) % k])).index, V + E + fi, V + edges.get(key(f[(i + k - 1) % k], v)).index]);
  }));
  return { verts: new Float64Array([...out, ...edgePts, ...facePts].flat()), faces: newFaces };
}

function referenceTriangulate({ verts, faces }) {
  const out = [];
  for (const f of faces) for (let i = 1; i + 1 < f.length; i++) for (const v of [f[0], f[i], f[i + 1]]) out.push(verts[v * 3], verts[v * 3 + 1], verts[v * 3 + 2]);
  return new Float32Array(out);
}

const time = (fn) => {
  const t = performance.now();
  fn();
  return performance.now() - t;
};

const poly = polygonMesh(corners);
// Both sides weld the corners, then smooth and triangulate the same welded
// mesh (ours also merges coplanar pairs while welding, which the reference
// does not, so the second stage starts from one mesh for both).
const ours = () => {
  polygonMesh(corners);
  return trianglePositions(catmullClark(poly, Infinity));
};
const theirs = () => {
  referenceWeld(corners);
  return referenceTriangulate(referenceCatmullClark(poly));
};
header(`poly-mesh benchmark, ${poly.faces.length} faces`, RUNS);
{
  // the same output first
  if (referenceWeld(corners).verts.length !== poly.verts.length) throw new Error('welds differ');
  const a = ours(), b = theirs();
  if (a.length !== b.length) throw new Error(`triangle counts differ: ${a.length / 9} vs ${b.length / 9}`);
  let worst = 0;
  for (let i = 0; i < a.length; i++) worst = Math.max(worst, Math.abs(a[i] - b[i]));
  if (worst > 1e-4) throw new Error(`positions differ by ${worst}`);
}
for (let i = 0; i < 2; i++) {
  ours();
  theirs();
}
const o = [], t = [];
for (let i = 0; i < RUNS; i++) {
  o.push(time(ours));
  t.push(time(theirs));
}
const [mo, mt] = [median(o), median(t)];
console.log(`weld + one Catmull–Clark step + triangulation: ours ${mo.toFixed(1)} ms; reference ${mt.toFixed(1)} ms; ratio ${(mo / mt).toFixed(2)}`);
