// The recipe evaluator against the real CAD kernel (one instance for the file).
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { loadKernel, analyze, importStep, errorText, textRegions, faceFrame, createMemo, CAD_MESSAGES as M } from '../../www/cad-kernel.js';
import { worldRecipe } from '../../www/cad-schema.js';
import { presetBody, profileCommands } from '../../www/presets.js';
import { geometry } from '../../www/model-geometry.js';
import { extrudeXZ } from '../../www/preset-geometry.js';
import { uniqueIds, groupOwners } from '../../www/cad-kernel-result.js';
import { drawingShape, polygonOutline } from '../../www/cad-kernel-outline.js';
import { Job, HASH_MAX } from '../../www/cad-kernel-job.js';
import { Blueprint, Blueprints, BlueprintSketcher, Drawing } from '../../www/vendor/cad/replicad.js';
import { kernelHeapStaysFlat } from '../support/wasm-memory.js';

const kernel = await loadKernel();

const box = (size = [20, 10, 5]) => ({ kind: 'primitive', type: 'box', size });
const move = (source, pos = [0, 0, 0], rot = [0, 0, 0]) => ({ kind: 'transform', source, pos, rot });
const union = (left, right) => ({ kind: 'boolean', op: 'union', left, right });
const cut = (left, right) => ({ kind: 'boolean', op: 'cut', left, right });
const signature = ({ type, start, end, mid, length }) => ({ type, start, end, mid, length });
const refusal = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
const close = (actual, expected, tol, label) => assert.ok(Math.abs(actual - expected) <= tol, `${label}: ${actual} vs ${expected}`);
const closeVec = (a, b, tol, label) => a.forEach((v, i) => close(v, b[i], tol, `${label}[${i}]`));

// Volume and volume centroid of a closed triangle mesh.
function massOf(pos, index) {
  let volume = 0;
  const c = [0, 0, 0];
  const n = index ? index.length : pos.length / 3;
  const at = (i) => {
    const q = index ? index[i] : i;
    return [pos[q * 3], pos[q * 3 + 1], pos[q * 3 + 2]];
  };
  for (let i = 0; i < n; i += 3) {
    const a = at(i), b = at(i + 1), d = at(i + 2);
    const v = (a[0] * (b[1] * d[2] - b[2] * d[1]) + a[1] * (b[2] * d[0] - b[0] * d[2]) + a[2] * (b[0] * d[1] - b[1] * d[0])) / 6;
    volume += v;
    for (let k = 0; k < 3; k++) c[k] += (v * (a[k] + b[k] + d[k])) / 4;
  }
  return { volume, centroid: c.map((x) => x / volume) };
}

function boundsOf(flat) {
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < flat.length; i++) {
    min[i % 3] = Math.min(min[i % 3], flat[i]);
    max[i % 3] = Math.max(max[i % 3], flat[i]);
  }
  return { min, max };
}

const shoelace = (pts) => pts.reduce((s, p, i) => {
  const q = pts[(i + 1) % pts.length];
  return s + (p[0] * q[1] - q[0] * p[1]) / 2;
}, 0);

// First, while the heap is fresh (later tests leave data behind inside the
// kernel itself, see the STEP writer, and the holes they leave can hide a
// small leak): a fillet over a boolean as the worker analyses it (the memo
// of evaluated sub-trees kept between jobs, the result recentred). The same
// recipe analysed again and again leaves the heap where the first few left
// it. Every edge is rounded, so the corners get blend surfaces.
test('100 analyses of a fillet over a boolean leave the kernel heap where it was', () => {
  const boolean = (op) => move({ kind: 'boolean', op, left: move(box([20, 10, 20]), [1, 5, 2]), right: move(box([8, 12, 8]), [4, 8, 3], [0, 15, 0]) }, [-1, -2, -3]);
  const memo = createMemo(kernel);
  try {
    for (const op of ['cut', 'union']) {
      const source = boolean(op);
      const recipe = { kind: 'fillet', radius: 1, edges: analyze(kernel, source).edges.map(signature), source };
      const cold = analyze(kernel, recipe, { normalizeResult: true });
      for (let i = 0; i < 3; i++) analyze(kernel, recipe, { normalizeResult: true, memo });
      assert.ok(kernelHeapStaysFlat(kernel, () => {
        for (let i = 0; i < 100; i++) analyze(kernel, recipe, { normalizeResult: true, memo });
      }), `${op}: the heap grew`);
      const warm = analyze(kernel, recipe, { normalizeResult: true, memo });
      assert.deepEqual([warm.volume, warm.size, warm.origin, warm.mesh.vertices], [cold.volume, cold.size, cold.origin, cold.mesh.vertices], op);
    }
  } finally {
    memo.clear();
  }
});

// Early too, for the same reason.
test('200 analyses leave the kernel heap where it was', () => {
  const top = { center: [0, 5, 0], normal: [0, 1, 0] };
  const topLoop = analyze(kernel, box()).edges.filter((e) => e.mid[1] === 5).map(signature);
  const recipes = [
    { kind: 'fillet', radius: 1, edges: topLoop, source: { ...box(), holes: [{ x: 0, z: 0, diameter: 2 }] } },
    { kind: 'sketch', height: 5, taper: 0.2, profile: { start: [0, 0], startR: 2, segs: [{ t: 'L', p: [30, 0], r: 3 }, { t: 'A', p: [30, 20], m: [35, 10] }, { t: 'L', p: [0, 20], r: 4 }] } },
    { kind: 'feature', mode: 'cut', profile: 'text', text: 'O', loops: [[[-2, -2], [2, -2], [2, 2], [-2, 2]], [[-1, -1], [1, -1], [1, 1], [-1, 1]]], face: top, width: 1, depth: 1, height: 1, u: 0, v: 0, source: box() },
    { kind: 'shell', thickness: 1, face: top, source: { ...box(), holes: [{ x: 0, z: 0, diameter: 2 }] } },
    cut(box(), move(box(), [12, 3, 0], [0, 0, 20])),
    { kind: 'draft', angle: 3, face: { center: [0, -5, 0], normal: [0, -1, 0] }, source: box() },
    { kind: 'photo-profile', points: [[0, 0], [30, 0], [30, 20], [0, 10]], height: 5, offset: 2, holes: [{ x: 10, z: 5, diameter: 3 }] },
    { kind: 'preset', shape: 'heart', size: [40, 8, 40], params: {} },
    { kind: 'loft', height: 20, bottom: { shape: 'rect', w: 20, d: 10 }, top: { shape: 'polygon', w: 8, n: 5 } },
    union(box(), move({ kind: 'revolve', angle: 180, profile: { start: [1, 0], segs: [{ t: 'L', p: [4, 0] }, { t: 'L', p: [4, 8] }, { t: 'L', p: [1, 8] }] } }, [0, 2, 0], [10, 20, 30])),
    { kind: 'fillet', radius: 30, edges: topLoop.slice(0, 1), source: box() }, // refused inside the kernel
  ];
  const round = () => {
    for (const r of recipes) {
      try {
        analyze(kernel, r, { normalizeResult: true });
      } catch (e) {
        assert.equal(e.message, M.refused);
      }
    }
  };
  for (let i = 0; i < 3; i++) round();
  assert.ok(kernelHeapStaysFlat(kernel, () => {
    for (let i = 0; i < 20; i++) round(); // 220 analyses
  }), 'the heap grew');
});

test('node kinds evaluate to the solids of their construction', () => {
  const starArea = Math.abs(shoelace(profileCommands('star', { points: 5, inner: 0.45 }).filter((c) => c.p).map((c) => c.p))) * 1600;
  const trapezoid = 450, perimeter = 30 + 20 + 10 + Math.hypot(30, 10);
  const cases = [
    // [label, recipe, volume, size]
    ['box with two through holes', { ...box([20, 10, 20]), holes: [{ x: 3, z: -2, diameter: 4 }, { x: -5, z: 5, diameter: 2 }] },
      4000 - Math.PI * (4 + 1) * 10, [20, 10, 20]],
    ['extruded rectangle', { kind: 'primitive', type: 'extrusion', profile: 'rectangle', size: [10, 5, 4] }, 200, [10, 5, 4]],
    ['elliptic cylinder', { kind: 'primitive', type: 'cylinder', size: [20, 10, 12] }, Math.PI * 10 * 6 * 10, [20, 10, 12]],
    ['extruded circle with a hole', { kind: 'primitive', type: 'extrusion', profile: 'circle', size: [20, 4, 20], holes: [{ x: 2, z: 0, diameter: 3 }] },
      Math.PI * (100 - 2.25) * 4, [20, 4, 20]],
    ['cone', { kind: 'primitive', type: 'cone', size: [20, 12, 20] }, (Math.PI * 100 * 12) / 3, [20, 12, 20]],
    ['sphere', { kind: 'primitive', type: 'sphere', size: [20, 20, 20] }, (4 / 3) * Math.PI * 1000, [20, 20, 20]],
    ['ellipsoid', { kind: 'primitive', type: 'sphere', size: [20, 10, 6] }, (4 / 3) * Math.PI * 10 * 5 * 3, [20, 10, 6]],
    ['star', { kind: 'preset', shape: 'star', size: [40, 8, 40], params: { points: 5, inner: 0.45 } }, starArea * 8, [40, 8, 40]],
    ['hexagon', { kind: 'preset', shape: 'polygon', size: [40, 10, 40], params: { sides: 6 } }, 12000, [40, 10, 40]],
    ['prow', { kind: 'preset', shape: 'prow', size: [32, 16, 50], params: {} }, (Math.PI * 16 * 8 * 50) / 3, [32, 16, 50]],
    ['wedge', { kind: 'preset', shape: 'wedge', size: [40, 25, 30], params: {} }, 15000, [40, 25, 30]],
    ['tube', { kind: 'preset', shape: 'tube', size: [30, 40, 20], params: { wall: 3 } }, Math.PI * (15 * 10 - 12 * 7) * 40, [30, 40, 20]],
    ['torus', { kind: 'preset', shape: 'torus', size: [40, 8, 40], params: { tube: 8 } }, 2 * Math.PI ** 2 * 16 * 16, [40, 8, 40]],
    ['rounded box', { kind: 'preset', shape: 'rounded', size: [50, 20, 35], params: { radius: 3 } },
      44 * 14 * 29 + 6 * (44 * 14 + 14 * 29 + 44 * 29) + Math.PI * 9 * 87 + (4 / 3) * Math.PI * 27, [50, 20, 35]],
    ['photo outline grown by 2 with a hole', { kind: 'photo-profile', points: [[0, 0], [30, 0], [30, 20], [0, 10]], height: 5, offset: 2, holes: [{ x: 10, z: 5, diameter: 3 }] },
      (trapezoid + perimeter * 2 + Math.PI * 4) * 5 - Math.PI * 2.25 * 5, [34, 5, 24]],
    ['sketch with rounded corners', { kind: 'sketch', height: 4, profile: { start: [0, 0], startR: 3, segs: [{ t: 'L', p: [30, 0], r: 3 }, { t: 'L', p: [30, 20], r: 3 }, { t: 'L', p: [0, 20], r: 3 }] } },
      (600 - (4 - Math.PI) * 9) * 4, [30, 4, 20]],
    ['tapered sketch', { kind: 'sketch', height: 10, taper: 0.5, profile: { start: [-10, -10], segs: [{ t: 'L', p: [10, -10] }, { t: 'L', p: [10, 10] }, { t: 'L', p: [-10, 10] }] } },
      (10 / 3) * (400 + 100 + 200), [20, 10, 20]],
    ['revolved ring, 270°', { kind: 'revolve', angle: 270, profile: { start: [5, 0], segs: [{ t: 'L', p: [10, 0] }, { t: 'L', p: [10, 20] }, { t: 'L', p: [5, 20] }] } },
      Math.PI * 75 * 20 * 0.75, [20, 20, 20]],
    ['revolved half disc', { kind: 'revolve', angle: 360, profile: { start: [0, -10], segs: [{ t: 'A', p: [0, 10], m: [10, 0] }, { t: 'L', p: [0, -10] }] } },
      (4 / 3) * Math.PI * 1000, [20, 20, 20]],
    ['loft of two circles', { kind: 'loft', height: 10, bottom: { shape: 'circle', w: 10 }, top: { shape: 'circle', w: 10 } }, Math.PI * 25 * 10, [10, 10, 10]],
    ['loft of rectangles', { kind: 'loft', height: 6, bottom: { shape: 'rect', w: 20, d: 10 }, top: { shape: 'rect', w: 20, d: 10 } }, 1200, [20, 6, 10]],
  ];
  for (const [label, recipe, volume, size] of cases) {
    const r = analyze(kernel, recipe);
    close(r.volume, volume, volume * 2e-5 + 1e-6, label);
    closeVec(r.size, size, 1e-4, `${label} size`);
    assert.equal(r.solidCount, 1, label);
    assert.deepEqual(r.origin, [0, 0, 0], label);
    assert.equal(r.root, recipe, `${label}: the root is the request's own`);
  }
});

test('outlines and rotations land where the preview draws them', () => {
  // The preview: unit geometry scaled by size, rotated by Euler 'XYZ', moved to pos.
  const preview = (body) => {
    const g = geometry(body);
    const q = new THREE.Quaternion().setFromEuler(new THREE.Euler(...body.rot.map((a) => (a * Math.PI) / 180), 'XYZ'));
    g.applyMatrix4(new THREE.Matrix4().compose(new THREE.Vector3(...body.pos), q, new THREE.Vector3(...body.size)));
    const pos = g.getAttribute('position').array;
    return { ...massOf(pos, g.index?.array), ...boundsOf(pos) };
  };
  const exact = (recipe) => {
    const r = analyze(kernel, recipe);
    return { ...massOf(r.mesh.vertices, r.mesh.triangles), ...boundsOf(r.mesh.vertices) };
  };

  // The heart's point is at +Z, its lobes (and so its centroid) towards −Z.
  const heart = { ...presetBody('heart', [40, 8, 30], {}), pos: [0, 4, 0] };
  const h1 = preview(heart), h2 = exact(worldRecipe(heart));
  assert.ok(h1.centroid[2] < -2);
  closeVec(h2.centroid, h1.centroid, 0.02, 'heart centroid');

  // An asymmetric wedge turned about all three axes: Z first, then Y, then X.
  const wedge = { ...presetBody('wedge', [40, 25, 30], {}), pos: [1, 2, 3], rot: [30, 50, 70] };
  const w1 = preview(wedge), w2 = exact(worldRecipe(wedge));
  closeVec(w2.min, w1.min, 1e-3, 'wedge min');
  closeVec(w2.max, w1.max, 1e-3, 'wedge max');
  closeVec(w2.centroid, w1.centroid, 1e-3, 'wedge centroid');

  // A sketch point (a, b) lies at X = a, Z = b: an L and an arc bulging to +Z.
  const L = [[0, 0], [30, 0], [30, 10], [10, 10], [10, 20], [0, 20]];
  const sketchL = { kind: 'sketch', height: 2, profile: { start: L[0], segs: L.slice(1).map((p) => ({ t: 'L', p })) } };
  const g = extrudeXZ(L);
  g.scale(1, 2, 1);
  const l1 = massOf(g.getAttribute('position').array, g.index?.array), l2 = exact(sketchL);
  closeVec(l2.centroid, l1.centroid, 1e-4, 'L centroid');
  const arc = exact({ kind: 'sketch', height: 2, profile: { start: [-10, 0], segs: [{ t: 'A', p: [10, 0], m: [0, 10] }] } });
  close(arc.min[2], 0, 1e-3, 'arc chord at Z = 0');
  close(arc.max[2], 10, 1e-3, 'arc bulge at Z = +10');

  // Loft polygons start at −90°: a triangle's first corner points to −Z.
  const tri = exact({ kind: 'loft', height: 4, bottom: { shape: 'polygon', w: 20, d: 12, n: 3 }, top: { shape: 'polygon', w: 20, d: 12, n: 3 } });
  close(tri.min[2], -6, 1e-3, 'triangle tip');
  close(tri.max[2], 3, 1e-3, 'triangle base');

  // A photo outline is drawn the same way.
  const photo = exact({ kind: 'photo-profile', points: [[0, 0], [10, 0], [0, 30]], height: 2 });
  close(photo.max[2], 30, 1e-3, 'photo outline +Z');
});

test('booleans: touching parts join, separate ones and missing cuts are refused', () => {
  const touching = analyze(kernel, union(box(), move(box(), [20, 0, 0])));
  assert.equal(touching.solidCount, 1);
  close(touching.volume, 2000, 1e-6, 'joined volume');
  assert.equal(touching.faces.length, 6, 'coplanar faces are merged');
  refusal(() => analyze(kernel, union(box(), move(box(), [21, 0, 0]))), M.unionApart);
  refusal(() => analyze(kernel, cut(box(), move(box(), [40, 0, 0]))), M.cutMisses);
  refusal(() => analyze(kernel, cut(box(), move(box(), [20, 0, 0]))), M.cutMisses, 'only touching');
  close(analyze(kernel, cut(box(), move(box(), [10, 0, 0]))).volume, 500, 1e-6, 'half cut away');
});

test('fillets and chamfers find their edges by signature', () => {
  const edges = analyze(kernel, box()).edges;
  assert.equal(edges.length, 12);
  const filleted = analyze(kernel, { kind: 'fillet', radius: 1, edges: edges.map(signature), source: box() });
  close(filleted.volume, 971.295, 0.01, 'filleted box');
  const one = edges[0];
  const chamfered = analyze(kernel, { kind: 'chamfer', radius: 1, edges: [signature(one)], source: box() });
  close(chamfered.volume, 1000 - 0.5 * one.length, 1e-6, 'chamfered edge');
  // the same edge recorded backwards still matches
  const reversed = { ...signature(one), start: one.end, end: one.start };
  close(analyze(kernel, { kind: 'fillet', radius: 1, edges: [reversed], source: box() }).volume, 1000 - (1 - Math.PI / 4) * one.length, 1e-4, 'filleted edge');

  refusal(() => analyze(kernel, { kind: 'fillet', radius: 1, edges: [{ ...signature(one), length: one.length + 0.001 }], source: box() }), M.edgeLost);
  // Two equal boxes, the second 0.00008 mm higher: its top edge over the
  // joint lies within the tolerance of the first one's.
  const stepped = union(box(), move(box(), [20, 0.00008, 0]));
  const twins = analyze(kernel, stepped).edges.filter((e) => e.type === 'LINE' && Math.abs(e.mid[0] - 10) < 1e-6 && e.mid[1] > 4.9 && e.length === 5);
  assert.equal(twins.length, 2);
  const between = { type: 'LINE', start: [10, 5.00004, -2.5], end: [10, 5.00004, 2.5], mid: [10, 5.00004, 0], length: 5 };
  refusal(() => analyze(kernel, { kind: 'fillet', radius: 0.5, edges: [between], source: stepped }), M.edgeLost);
});

test('features sit on the face found by centre and normal', () => {
  const turned = move(box([20, 10, 20]), [5, 0, 0], [20, 30, 0]);
  const result = analyze(kernel, turned);
  const top = result.faces.find((f) => f.type === 'PLANE' && f.normal[1] > 0.9);
  assert.ok(top);
  // the frame: u ⊥ n, v = n × u
  const dotp = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
  close(dotp(top.u, top.normal), 0, 1e-12, 'u ⊥ n');
  closeVec(faceFrame(top.normal).v, top.v, 1e-12, 'v');

  const face = { center: top.center, normal: top.normal };
  const drilled = analyze(kernel, { kind: 'feature', mode: 'cut', profile: 'circle', face, width: 4, depth: 4, height: 3, u: 2, v: -3, source: turned });
  close(drilled.volume, 4000 - Math.PI * 4 * 3, 1e-4, 'blind hole');
  const wall = drilled.faces.find((f) => f.type === 'CYLINDRE');
  const expected = [0, 1, 2].map((k) => top.center[k] + 2 * top.u[k] - 3 * top.v[k] - 1.5 * top.normal[k]);
  closeVec(wall.center, expected, 1e-6, 'hole wall centre');

  const boss = analyze(kernel, { kind: 'feature', mode: 'add', profile: 'rectangle', face, width: 4, depth: 2, height: 3, u: 0, v: 0, source: turned });
  close(boss.volume, 4024, 1e-6, 'boss');
  // "O": an outline with a hole inside it
  const loops = [[[-2, -2], [2, -2], [2, 2], [-2, 2], [-2, -2]], [[-1, -1], [1, -1], [1, 1], [-1, 1]]];
  const text = { kind: 'feature', mode: 'add', profile: 'text', text: 'O', loops, face, width: 1, depth: 1, height: 2, u: 0, v: 0, source: turned };
  close(analyze(kernel, text).volume, 4000 + 12 * 2, 1e-6, 'text');

  const fail = (patch, message) => refusal(() => analyze(kernel, { ...text, ...patch }), message);
  fail({ face: { center: top.center.map((c) => c + 0.001), normal: top.normal } }, M.featureFace);
  fail({ face: { center: top.center, normal: [0, 1, 0] } }, M.featureFace); // the face is tilted by 20°
  fail({ mode: 'cut', u: 100 }, M.featureMisses);
  fail({ u: 100 }, M.featureApart);
  fail({ loops: [[[0, 0], [0, 0], [0, 0]]] }, M.noOutline);
});

test('text outlines: even nesting is an outline, odd a hole of the smallest one around it', () => {
  const sq = (r, x = 0) => [[x - r, -r], [x + r, -r], [x + r, r], [x - r, r]];
  const regions = textRegions([sq(4), sq(3), sq(1), sq(1, 20), sq(0.5, 40)]);
  assert.deepEqual(regions.map((r) => [r.outline[1][0], r.holes.length]), [[4, 1], [1, 0], [21, 0], [40.5, 0]]);
});

test('shells and drafts', () => {
  const top = { center: [0, 5, 0], normal: [0, 1, 0] };
  close(analyze(kernel, { kind: 'shell', thickness: 1, face: top, source: box() }).volume, 1000 - 18 * 9 * 3, 1e-6, 'open box');
  refusal(() => analyze(kernel, { kind: 'shell', thickness: 1, face: { center: [0, 6, 0], normal: [0, 1, 0] }, source: box() }), M.shellFace);
  const bottom = { center: [0, -5, 0], normal: [0, -1, 0] };
  const wider = analyze(kernel, { kind: 'draft', angle: 5, face: bottom, source: box() });
  const narrower = analyze(kernel, { kind: 'draft', angle: -5, face: bottom, source: box() });
  assert.ok(wider.volume > 1000 && wider.size[0] > 20, 'a positive angle widens away from the face');
  assert.ok(narrower.volume < 1000, 'a negative angle narrows away from the face');
  closeVec(narrower.size, [20, 10, 5], 1e-6, 'the chosen face keeps its size');
  refusal(() => analyze(kernel, { kind: 'draft', angle: 5, face: { center: [0, -5, 1], normal: [0, -1, 0] }, source: box() }), M.draftFace);
});

test('recentring with normalizeResult', () => {
  const off = move(box(), [3, -4, 5]);
  const r = analyze(kernel, off, { normalizeResult: true });
  assert.deepEqual(r.origin, [3, -4, 5]);
  assert.deepEqual(r.root, { kind: 'transform', source: off, pos: [-3, 4, -5], rot: [0, 0, 0] });
  closeVec(boundsOf(r.mesh.vertices).min, [-10, -5, -2.5], 1e-6, 'recentred mesh');
  closeVec(r.faces.find((f) => f.normal?.[1] > 0.99).center, [0, 5, 0], 1e-9, 'recentred face list');

  const tiny = move(box(), [4e-10, 0, 0]);
  const t = analyze(kernel, tiny, { normalizeResult: true });
  assert.equal(t.root, tiny);
  assert.deepEqual(t.origin, [0, 0, 0]);

  refusal(() => analyze(kernel, move(box([1000, 1, 1000]), [0, 0, 0], [0, 45, 0]), { normalizeResult: true }), M.tooBig);
  refusal(() => analyze(kernel, move(box(), [5001, 0, 0]), { normalizeResult: true }), M.tooBig);

  // 256 nodes (three unions of four chains of transforms): off-centre it
  // cannot take the recentring node, centred it needs none.
  const chain = (n, pos) => {
    let node = box();
    for (let i = 0; i < n; i++) node = move(node, i === 0 ? pos : [0, 0, 0]);
    return node;
  };
  const big = (pos) => union(union(chain(78, pos), chain(78, pos)), union(chain(78, pos), chain(15, pos)));
  refusal(() => analyze(kernel, big([7, 0, 0]), { normalizeResult: true }), M.tooLong);
  const centred = analyze(kernel, big([0, 0, 0]), { normalizeResult: true });
  assert.deepEqual(centred.origin, [0, 0, 0]);
  close(centred.volume, 1000, 1e-6, '256-node recipe');
});

test('the result lists faces and edges and groups every triangle and line', () => {
  const r = analyze(kernel, { kind: 'primitive', type: 'cylinder', size: [20, 10, 20], holes: [{ x: 3, z: 0, diameter: 4 }] });
  const ids = new Set(r.faces.map((f) => f.id));
  assert.equal(ids.size, r.faces.length, 'face ids are unique');
  r.faces.forEach((f, i) => assert.equal(f.index, i));
  const covered = new Uint8Array(r.mesh.triangles.length);
  for (const g of r.mesh.faceGroups) {
    assert.ok(ids.has(g.faceId));
    assert.equal(g.start % 3, 0);
    assert.equal(g.count % 3, 0);
    for (let i = g.start; i < g.start + g.count; i++) covered[i] += 1;
  }
  assert.ok(covered.every((c) => c === 1), 'each index entry in exactly one group');
  assert.equal(r.mesh.normals.length, r.mesh.vertices.length);
  assert.ok(r.mesh.triangles.every((v) => v < r.mesh.vertices.length / 3));

  const edgeIds = new Set(r.edges.map((e) => e.id));
  let points = 0;
  for (const g of r.edgeMesh.edgeGroups) {
    assert.ok(edgeIds.has(g.edgeId));
    assert.equal(g.start, points);
    points += g.count;
  }
  assert.equal(points * 3, r.edgeMesh.lines.length);
  const circles = r.edges.filter((e) => e.type === 'CIRCLE');
  assert.equal(circles.length, 4);
  const hole = circles.find((e) => Math.abs(e.length - 4 * Math.PI) < 1e-6);
  assert.ok(hole && Math.abs(Math.hypot(hole.start[0] - 3, hole.start[2]) - 2) < 1e-9);
  for (const f of r.faces.filter((x) => x.type === 'PLANE')) {
    close(Math.hypot(...f.normal), 1, 1e-12, 'unit normal');
    closeVec(f.center, [0, 5 * Math.sign(f.normal[1]), 0], 0.5, 'cap centre');
  }
});

test('refusals carry Czech messages; kernel texts become the general one', () => {
  refusal(() => analyze(kernel, { kind: 'primitive', type: 'box', size: [0.5, 1, 1] }), M.invalid);
  refusal(() => analyze(kernel, null), M.invalid);
  const edge = analyze(kernel, box()).edges[0];
  // a fillet far larger than the box fails inside the kernel with an English text
  refusal(() => analyze(kernel, { kind: 'fillet', radius: 50, edges: [signature(edge)], source: box() }), M.refused);
  // a corner radius that does not fit its segments is not silently dropped
  refusal(() => analyze(kernel, { kind: 'sketch', height: 1, profile: { start: [0, 0], segs: [{ t: 'L', p: [3, 0], r: 50 }, { t: 'L', p: [3, 2] }, { t: 'L', p: [0, 2] }] } }), M.refused);
  assert.equal(errorText(new Error('BRep_API: command not done')), M.refused);
  assert.equal(errorText('Standard_Failure'), M.refused);
  assert.equal(errorText(new Error(M.shellFailed)), M.shellFailed);
  assert.equal(errorText({}), M.refused);
});

test('STEP: export, read back, at most 32 solids', async () => {
  const recipe = { ...box([20, 10, 20]), holes: [{ x: 0, z: 0, diameter: 4 }] };
  const file = analyze(kernel, recipe, { exportStep: true });
  assert.ok(file instanceof Blob);
  const bytes = new Uint8Array(await file.arrayBuffer());
  assert.match(new TextDecoder().decode(bytes.subarray(0, 40)), /ISO-10303-21/);
  const back = importStep(kernel, bytes);
  assert.equal(back.parts.length, 1);
  const part = back.parts[0];
  assert.ok(part.positions instanceof Float32Array);
  assert.equal(part.positions.length, part.triangles * 9);
  assert.equal(back.totalTriangles, part.triangles);
  closeVec(back.rawSize, [20, 10, 20], 1e-4, 'raw size');
  closeVec(back.rawMin, part.min, 0, 'bounds');
  close(massOf(part.positions).volume, 4000 - Math.PI * 40, 5, 'meshed volume');

  // 40 separate cubes written by the kernel's own STEP writer
  const oc = kernel.oc;
  const made = [];
  const keep = (o) => (made.push(o), o);
  const builder = keep(new oc.TopoDS_Builder());
  const compound = keep(new oc.TopoDS_Compound());
  builder.MakeCompound(compound);
  for (let i = 0; i < 40; i++) {
    builder.Add(compound, keep(keep(new oc.BRepPrimAPI_MakeBox(keep(new oc.gp_Pnt(i * 3, 0, 0)), keep(new oc.gp_Pnt(i * 3 + 1, 1, 1)))).Solid()));
  }
  const writer = keep(new oc.STEPControl_Writer());
  writer.Transfer(compound, oc.STEPControl_StepModelType.STEPControl_AsIs, true, keep(new oc.Message_ProgressRange()));
  writer.Write('/forty.step');
  const forty = oc.FS.readFile('/forty.step');
  oc.FS.unlink('/forty.step');
  made.reverse().forEach((o) => o.delete());
  const parts = importStep(kernel, forty, { tolerance: 0.1, angularTolerance: 0.5 });
  assert.equal(parts.parts.length, 32);
  assert.equal(parts.totalTriangles, 32 * 12);
  closeVec(parts.rawMax, [94, 1, 1], 1e-6, 'the first 32 only');

  refusal(() => importStep(kernel, new TextEncoder().encode('not a STEP file')), M.stepEmpty);
});

test('glyphs that touch or overlap become one tool, engraved or raised', () => {
  const sq = (x0, y0, x1, y1) => [[x1, y0], [x1, y1], [x0, y1], [x0, y0]];
  const source = box([60, 10, 20]);
  const face = { center: [0, 5, 0], normal: [0, 1, 0] };
  const text = (loops, mode, patch = {}) => ({ kind: 'feature', mode, profile: 'text', text: 'AV', loops, face, width: 1, depth: 1, height: 1, u: 0, v: 0, source, ...patch });
  const cases = [
    // [label, loops, area of their union]
    ['overlapping', [sq(-2, -2, 2, 2), sq(1, -1, 5, 3)], 29],
    ['sharing part of a side', [sq(-2, -2, 2, 2), sq(2, -1, 6, 3)], 32],
    ['meeting at a corner', [sq(-2, -2, 2, 2), sq(2, 2, 6, 6)], 32],
    ['an "O" overlapping a bar', [sq(-3, -3, 3, 3), sq(-1, -1, 1, 1), sq(2, -1, 8, 1)], 36 - 4 + 10],
    ['apart', [sq(-2, -2, 2, 2), sq(3, -2, 6, 2)], 28],
  ];
  for (const [label, loops, area] of cases) {
    const raised = analyze(kernel, text(loops, 'add'));
    close(raised.volume, 12000 + area, 1e-6, `${label}, raised`);
    assert.equal(raised.solidCount, 1, label);
    const engraved = analyze(kernel, text(loops, 'cut'));
    close(engraved.volume, 12000 - area, 1e-6, `${label}, engraved`);
  }
  const overlapping = cases[0][1];
  refusal(() => analyze(kernel, text(overlapping, 'cut', { u: 100 })), M.featureMisses);
  refusal(() => analyze(kernel, text(overlapping, 'add', { u: 100 })), M.featureApart);
});

test('a corner radius on the segment that closes the sketch rounds the start corner', () => {
  const square = [{ t: 'L', p: [20, 0] }, { t: 'L', p: [20, 20] }, { t: 'L', p: [0, 20] }];
  const sketch = (segs, startR) => ({ kind: 'sketch', height: 2, profile: { start: [0, 0], startR, segs } });
  const oneCorner = (400 - (4 - Math.PI) * 9 / 4) * 2;
  const cases = [
    // [label, recipe, volume]
    ['closed by a line to the start, r 3', sketch([...square, { t: 'L', p: [0, 0], r: 3 }]), oneCorner],
    ['the same radius as startR', sketch([...square, { t: 'L', p: [0, 0], r: 3 }], 3), oneCorner],
    ['closed by the pen, startR 3', sketch(square, 3), oneCorner],
    ['closed by an arc to the start, r 3', sketch([{ t: 'L', p: [20, 0] }, { t: 'L', p: [20, 20] }, { t: 'A', p: [0, 0], m: [5.857864376269, 14.142135623731] }], 3)],
  ];
  for (const [label, recipe, volume] of cases) {
    const r = analyze(kernel, recipe);
    if (volume !== undefined) close(r.volume, volume, 1e-6, label);
    else assert.ok(r.faces.filter((f) => f.type === 'CYLINDRE').length >= 1, `${label}: the corner is rounded`);
  }
  // one corner, two different radii: refused rather than one of them dropped
  refusal(() => analyze(kernel, sketch([...square, { t: 'L', p: [0, 0], r: 3 }], 2)), M.refused);
  // the revolve profile follows the same rule
  const ring = analyze(kernel, { kind: 'revolve', angle: 360, profile: { start: [5, 0], segs: [{ t: 'L', p: [10, 0] }, { t: 'L', p: [10, 10] }, { t: 'L', p: [5, 10] }, { t: 'L', p: [5, 0], r: 2 }] } });
  assert.ok(ring.volume < Math.PI * 75 * 10 - 1, 'the inner bottom corner is rounded');
});

test('edge lines belong to listed edges only: degenerate edges leave no group', () => {
  const shapes = [
    ['sphere', { kind: 'primitive', type: 'sphere', size: [20, 20, 20] }],
    ['ellipsoid', { kind: 'primitive', type: 'sphere', size: [20, 10, 6] }],
    ['cone', { kind: 'primitive', type: 'cone', size: [20, 12, 20] }],
    ['elliptic cone', { kind: 'primitive', type: 'cone', size: [20, 10, 6] }],
  ];
  for (const [label, recipe] of shapes) {
    const r = analyze(kernel, recipe);
    const ids = new Set(r.edges.map((e) => e.id));
    let points = 0;
    for (const g of r.edgeMesh.edgeGroups) {
      assert.ok(ids.has(g.edgeId), `${label}: group of edge ${g.edgeId} has a record`);
      assert.equal(g.start, points, label);
      points += g.count;
    }
    assert.equal(points * 3, r.edgeMesh.lines.length, label);
    assert.equal(new Set(r.edgeMesh.edgeGroups.map((g) => g.edgeId)).size, r.edgeMesh.edgeGroups.length, label);
  }
});

test('face and edge ids are unique within a result and name their groups', () => {
  // equal kernel hashes (as the kernel may give two faces) still get distinct ids
  assert.deepEqual(uniqueIds([7, 7, 8, 7]), [7, 8, 9, 10]);
  assert.deepEqual(uniqueIds([HASH_MAX, HASH_MAX, 1]), [HASH_MAX, 1, 2]);
  const owner = groupOwners([{ hash: 7, id: 7 }, { hash: 7, id: 8 }, { hash: 9, id: 9 }]);
  assert.deepEqual([owner(7).id, owner(9).id, owner(7).id, owner(7)], [7, 9, 8, undefined]);

  // many bodies joined and cut: copies of one shape moved around
  const pin = { kind: 'primitive', type: 'cylinder', size: [4, 12, 4] };
  let part = { ...box([40, 10, 40]), holes: [{ x: 10, z: 10, diameter: 3 }, { x: -10, z: 10, diameter: 3 }] };
  for (let i = 0; i < 4; i++) part = union(part, move(pin, [-15 + i * 10, 6, -12]));
  part = cut(part, move(box([6, 4, 6]), [0, 5, 0], [0, 45, 0]));
  const r = analyze(kernel, part, { normalizeResult: true });
  const faceIds = r.faces.map((f) => f.id), edgeIds = r.edges.map((e) => e.id);
  assert.equal(new Set(faceIds).size, faceIds.length, 'face ids');
  assert.equal(new Set(edgeIds).size, edgeIds.length, 'edge ids');
  const groupFaces = r.mesh.faceGroups.map((g) => g.faceId);
  assert.equal(new Set(groupFaces).size, groupFaces.length, 'one group a face');
  assert.ok(groupFaces.every((id) => faceIds.includes(id)));
  assert.ok(r.edgeMesh.edgeGroups.every((g) => edgeIds.includes(g.edgeId)));
});

test('the replicad shapes and kernel bindings the layer reads are where it reads them', () => {
  // A Drawing keeps its shape private; the offset of an outline is read
  // from it in one place, which must keep finding a replicad outline there.
  const square = new BlueprintSketcher([0, 0]).lineTo([10, 0]).lineTo([10, 10]).lineTo([0, 10]).close();
  assert.ok(square instanceof Blueprint);
  const grown = drawingShape(new Drawing(square).offset(1, { lineJoinType: 'round' }));
  assert.ok(grown instanceof Blueprint || grown instanceof Blueprints, 'replicad changed what a Drawing holds');
  assert.ok(grown.curves.every((c) => typeof c.wrapped?.delete === 'function'), 'replicad curves no longer wrap kernel curves');
  assert.throws(() => drawingShape(new Drawing()), /unknown shape/);
  square.delete();
  grown.curves.forEach((c) => c.delete());
  const job = new Job(kernel);
  try {
    assert.equal(polygonOutline(job, [[0, 0], [10, 0], [0, 10]], 1).curves.length, 6);
  } finally {
    job.release();
  }
  // Bindings of the kernel build itself (not replicad's JavaScript).
  const oc = kernel.oc;
  for (const name of ['ReplicadShapeHasher', 'ReplicadMeshExtractor', 'ReplicadEdgeMeshExtractor']) assert.ok(oc[name], name);
  assert.ok(oc.wasmMemory?.buffer instanceof ArrayBuffer, 'the kernel memory is exposed');
});
