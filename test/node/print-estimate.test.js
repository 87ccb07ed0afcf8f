// Mesh cuts and whole estimates with the real Manifold library.
import test from 'node:test';
import assert from 'node:assert/strict';
import { estimatePrint, buildMesh, sliceMesh, FEATURES, KOBRA3V2_PROFILE, profileForPrinter } from '../../www/print-estimate.js';
import { loadManifold } from '../../www/manifold-loader.js';
import { toBinarySTL, stlTriangles, smallModels } from '../../bench/slicer/models.js';

const { Manifold, CrossSection } = await loadManifold();
const models = await smallModels();

// A manifold (Z up) as the editor's triangles (Y up), freeing it.
function world(m) {
  try {
    return stlTriangles(toBinarySTL(m));
  } finally {
    m.delete();
  }
}

const signedArea = (poly) => {
  let a = 0;
  for (let i = 0; i < poly.length; i++) {
    const [x0, y0] = poly[i];
    const [x1, y1] = poly[(i + 1) % poly.length];
    a += x0 * y1 - x1 * y0;
  }
  return a / 2;
};

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

test('a plate with a hole cuts into one counter-clockwise outline and one clockwise hole', () => {
  const plate = Manifold.cube([30, 30, 5]);
  const hole = Manifold.cylinder(7, 5, 5, 64).translate([15, 15, -1]);
  const tris = world(plate.subtract(hole));
  plate.delete();
  hole.delete();
  const mesh = buildMesh(tris);
  const outlines = sliceMesh(mesh, 2.5);
  const areas = outlines.map(signedArea).sort((a, b) => b - a);
  const polygon64 = 0.5 * 64 * 25 * Math.sin((2 * Math.PI) / 64);
  assert.equal(areas.length, 2);
  near(areas[0], 900, 1e-3, 'outline');
  near(areas[1], -polygon64, 1e-3, 'hole');
  // the cache and the early stop leave later cuts unchanged
  assert.deepEqual(sliceMesh(mesh, 2.5), outlines);
  assert.deepEqual(sliceMesh(mesh, 6), []);
  assert.deepEqual(sliceMesh(mesh, -1), []);
});

test('an L prism keeps its hand; an open mesh still closes', () => {
  const L = [[0, 0], [30, 0], [30, 10], [10, 10], [10, 25], [0, 25]];
  const section = new CrossSection([L]);
  const tris = world(section.extrude(5));
  section.delete();
  const [outline, ...rest] = sliceMesh(buildMesh(tris), 2);
  assert.equal(rest.length, 0);
  near(signedArea(outline), 450, 1e-6, 'L area');
  // Z up (x, y) is world (x, −y) on the cut plane (x, z)
  for (const [x, y] of L) {
    assert.ok(outline.some(([u, v]) => Math.abs(u - x) < 1e-5 && Math.abs(v + y) < 1e-5), `corner ${x}, ${y}`);
  }
  // a cube with one side face missing: the chain is open but the outline is whole
  const cube = stlTriangles(models.cube);
  const open = [];
  for (let t = 0; t < cube.length / 9; t++) {
    const xs = [0, 3, 6].map((k) => cube[9 * t + k]);
    if (!xs.every((x) => x === 20)) open.push(...cube.subarray(9 * t, 9 * t + 9));
  }
  assert.equal(open.length, cube.length - 18);
  const cut = sliceMesh(buildMesh(new Float32Array(open)), 10);
  assert.equal(cut.length, 1);
  near(Math.abs(signedArea(cut[0])), 400, 1e-6, 'open cube');
});

test('welding refuses more vertices than its edge keys can tell apart', { timeout: 120000 }, () => {
  const triangles = Math.ceil(4194305 / 3);
  const tris = new Float32Array(triangles * 9);
  for (let i = 0; i < tris.length / 3; i++) {
    tris[3 * i] = i % 2048;
    tris[3 * i + 1] = Math.floor(i / 2048);
    tris[3 * i + 2] = (i % 3) * 0.5;
  }
  assert.throws(() => buildMesh(tris), { message: 'Model má pro odhad příliš mnoho vrcholů (nejvýš 4 194 304).' });
});

const featuresOn = (r) => FEATURES.filter((f) => r.features[f].seconds > 0);

test('a 20 mm cube: every feature key, the shells, internal bridges, no bridge, monotone progress', { timeout: 60000 }, async () => {
  const seen = [];
  const r = await estimatePrint(stlTriangles(models.cube), KOBRA3V2_PROFILE, { onProgress: (f) => seen.push(f) });
  assert.deepEqual(Object.keys(r.features), FEATURES);
  assert.deepEqual(Object.keys(r.features.Travel), ['seconds']);
  for (const f of FEATURES.slice(0, -1)) assert.deepEqual(Object.keys(r.features[f]), ['seconds', 'mm']);
  assert.equal(r.layers, 100);
  assert.deepEqual(featuresOn(r), FEATURES.filter((f) => f !== 'Bridge'));
  // the total is the start time plus every feature, scaled once
  const sum = FEATURES.reduce((s, f) => s + r.features[f].seconds, KOBRA3V2_PROFILE.startSeconds);
  near(r.seconds, sum * KOBRA3V2_PROFILE.timeScale, 1e-6, 'total');
  // 100 layers of two walls around 20 mm: about 2 × 4 × 20 mm × 100
  near(r.features['Outer wall'].mm, 100 * 4 * 19.58, 100, 'outer wall path');
  // grams and metres agree through the filament's cross-section and density
  near(r.grams, r.meters * Math.PI * 0.875 ** 2 * 1.24, 0.02, 'grams from metres');
  assert.ok(r.seconds > 600 && r.seconds < 1500, `${r.seconds} s`);
  assert.deepEqual(seen.slice(0, 5), [0, 0.1, 0.2, 0.3, 0.4]);
  assert.ok(seen.every((f, i) => f >= 0 && f <= 1 && (i === 0 || f > seen[i - 1])), seen.join());
  assert.equal(seen.length, 10);
});

test('which features each shape prints', { timeout: 120000 }, async () => {
  const slab = world(Manifold.cube([20, 20, 0.2]));
  const cases = [
    // [model, features that take time]
    [slab, ['Outer wall', 'Inner wall', 'Bottom surface', 'Travel']],
    [stlTriangles(models.tunnel), FEATURES],
  ];
  for (const [tris, expected] of cases) {
    const r = await estimatePrint(tris);
    assert.deepEqual(featuresOn(r), expected);
  }
  // the stepped block has twice the cube's top surface
  const cube = await estimatePrint(stlTriangles(models.cube));
  const stepped = await estimatePrint(stlTriangles(models.stepped));
  const ratio = stepped.features['Top surface'].mm / cube.features['Top surface'].mm;
  assert.ok(ratio > 1.8 && ratio < 2.2, `top surface ratio ${ratio}`);
  // without infill nothing is printed inside, but the shells over the hollow still bridge it
  const hollow = await estimatePrint(stlTriangles(models.cube), profileForPrinter(null, 'PLA', { infill: 0 }));
  assert.equal(hollow.features['Sparse infill'].seconds, 0);
  assert.ok(hollow.features['Internal Bridge'].seconds > 0);
});

test('overlapping bodies cost what their union costs', { timeout: 60000 }, async () => {
  const a = Manifold.cube([20, 20, 12]);
  const b = Manifold.cube([20, 14, 12]).translate([10, 3, 0]);
  const both = new Float32Array([...world(a.translate([0, 0, 0])), ...world(b.translate([0, 0, 0]))]);
  const union = world(a.add(b));
  a.delete();
  b.delete();
  const [r1, r2] = [await estimatePrint(both), await estimatePrint(union)];
  near(r1.seconds, r2.seconds, r2.seconds * 1e-3, 'seconds');
  near(r1.grams, r2.grams, 0.02, 'grams');
  assert.equal(r1.layers, r2.layers);
});

test('a model without height is refused; an open mesh is estimated', { timeout: 60000 }, async () => {
  for (const tris of [new Float32Array([0, 1, 0, 1, 1, 0, 0, 1, 1]), new Float32Array(0)]) {
    await assert.rejects(estimatePrint(tris), { message: 'Model nemá výšku.' });
  }
  const open = stlTriangles(models.cube).subarray(18);
  const r = await estimatePrint(open);
  assert.ok(r.seconds > 0 && r.layers === 100);
});
