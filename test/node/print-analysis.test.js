// The overhang and thin-wall analysis on small hand-made geometries and on
// the editor's own box geometry.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import {
  ANALYSIS_COLORS, buildPrintAnalysisGeometry, analysisLegend, lowestWorldY, triangleClass,
} from '../../www/print-analysis.js';

const LIMIT = { timeout: 20_000 };

// One triangle of about 10 × 10 mm whose unit normal is `n`, centred at `c`.
function facing(n, c = [0, 50, 0]) {
  const normal = new THREE.Vector3(...n).normalize();
  const u = new THREE.Vector3(0, 0, 1);
  if (Math.abs(normal.dot(u)) > 0.9) u.set(1, 0, 0);
  const a = new THREE.Vector3().crossVectors(normal, u).normalize().multiplyScalar(8);
  const b = new THREE.Vector3().crossVectors(normal, a).normalize().multiplyScalar(8);
  const centre = new THREE.Vector3(...c);
  const p0 = centre.clone().add(a);
  const p1 = centre.clone().add(b);
  const p2 = centre.clone().sub(a).sub(b);
  // wound so that (p1 − p0) × (p2 − p0) points along the normal
  const cross = new THREE.Vector3().crossVectors(p1.clone().sub(p0), p2.clone().sub(p0));
  const corners = cross.dot(normal) > 0 ? [p0, p1, p2] : [p0, p2, p1];
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(corners.flatMap((p) => p.toArray()), 3));
  return geo;
}

const colourOf = (geo, t = 0) => Array.from(geo.getAttribute('color').array.slice(t * 9, t * 9 + 3)).map((v) => Math.round(v * 100) / 100);
const ny = (deg) => [Math.sin((deg * Math.PI) / 180), -Math.cos((deg * Math.PI) / 180), 0]; // deg from straight down

test('normals on either side of each threshold', LIMIT, () => {
  const cases = [
    // [normal Y, expected class]
    [-0.8185, 'warning'],
    [-0.8195, 'critical'],
    [-0.7065, 'safe'],
    [-0.7075, 'warning'],
    [-1, 'critical'],
    [0, 'safe'],
    [1, 'safe'],
  ];
  for (const [y, kind] of cases) {
    const n = [Math.sqrt(1 - y * y), y, 0];
    const { geometry, stats } = buildPrintAnalysisGeometry(facing(n), new THREE.Matrix4(), 0);
    assert.deepEqual(colourOf(geometry), [...ANALYSIS_COLORS[kind]], `normal Y ${y}`);
    assert.equal(stats.critTris, kind === 'critical' ? 1 : 0, `normal Y ${y}`);
    assert.equal(stats.warnTris, kind === 'warning' ? 1 : 0, `normal Y ${y}`);
    assert.equal(stats.totalTris, 1);
  }
  assert.equal(triangleClass(-0.819, 10, 0), 'critical');
  assert.equal(triangleClass(-0.707, 10, 0), 'warning');
});

test('a face resting on the bed is safe, the same face raised is critical', LIMIT, () => {
  for (const [y, bed, kind] of [[0, 0, 'safe'], [0.35, 0, 'safe'], [0.4, 0, 'critical'], [10, 9.8, 'safe'], [10, 0, 'critical']]) {
    const { geometry } = buildPrintAnalysisGeometry(facing([0, -1, 0], [0, y, 0]), null, bed);
    assert.deepEqual(colourOf(geometry), [...ANALYSIS_COLORS[kind]], `at ${y} over bed ${bed}`);
  }
  // a 60° overhang facing down stays red even on the bed: it is no resting face
  const { geometry } = buildPrintAnalysisGeometry(facing(ny(30), [0, 0, 0]), null, 0);
  assert.deepEqual(colourOf(geometry), [...ANALYSIS_COLORS.critical]);
});

test('degenerate triangles are safe and not counted', LIMIT, () => {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute([
    0, 5, 0, 1, 5, 0, 2, 5, 0, // collinear
    0, 5, 0, 0, 5, 0, 0, 5, 0, // a point
    ...facing([0, -1, 0]).getAttribute('position').array,
  ], 3));
  const { geometry, stats } = buildPrintAnalysisGeometry(geo, new THREE.Matrix4(), 0);
  assert.equal(stats.totalTris, 1);
  assert.equal(stats.critTris, 1);
  assert.equal(stats.critPct, 100);
  assert.deepEqual(colourOf(geometry, 0), [...ANALYSIS_COLORS.safe]);
  assert.deepEqual(colourOf(geometry, 1), [...ANALYSIS_COLORS.safe]);
  assert.ok(Array.from(geometry.getAttribute('normal').array).every(Number.isFinite));
});

test('a thin plate is purple everywhere, also when turned on its edge or tilted', LIMIT, () => {
  const plate = new THREE.BoxGeometry(40, 0.5, 30);
  const matrices = [
    new THREE.Matrix4().makeTranslation(0, 20, 0),
    new THREE.Matrix4().makeRotationZ(Math.PI / 2).setPosition(0, 20, 0),
    new THREE.Matrix4().makeRotationX(Math.PI / 4).setPosition(0, 20, 0),
  ];
  for (const m of matrices) {
    const { geometry, stats } = buildPrintAnalysisGeometry(plate, m, 0);
    assert.equal(stats.isThinBody, true);
    assert.ok(Math.abs(stats.minDim - 0.5) < 1e-6, `minDim ${stats.minDim}`);
    assert.equal(stats.critTris + stats.warnTris, 0);
    for (let t = 0; t < 12; t += 1) assert.deepEqual(colourOf(geometry, t), [...ANALYSIS_COLORS.thin]);
  }
  // 1 mm is a printable wall; a unit box scaled to 0.5 mm is thin
  assert.equal(buildPrintAnalysisGeometry(new THREE.BoxGeometry(40, 1, 30), null, 0).stats.isThinBody, false);
  assert.equal(buildPrintAnalysisGeometry(new THREE.BoxGeometry(1, 1, 1), new THREE.Matrix4().makeScale(40, 0.5, 30), 0).stats.isThinBody, true);
});

test('indexed and unindexed input give the same result, unindexed with flat normals', LIMIT, () => {
  const indexed = new THREE.BoxGeometry(20, 20, 20);
  const flat = indexed.toNonIndexed();
  const m = new THREE.Matrix4().makeTranslation(0, 30, 0);
  const a = buildPrintAnalysisGeometry(indexed, m, 0);
  const b = buildPrintAnalysisGeometry(flat, m, 0);
  assert.equal(a.geometry.index, null);
  assert.deepEqual(a.stats, b.stats);
  assert.deepEqual(Array.from(a.geometry.getAttribute('color').array), Array.from(b.geometry.getAttribute('color').array));
  assert.deepEqual(Array.from(a.geometry.getAttribute('position').array), Array.from(flat.getAttribute('position').array));
  const reference = flat.clone();
  reference.computeVertexNormals();
  const got = a.geometry.getAttribute('normal').array;
  reference.getAttribute('normal').array.forEach((v, i) => assert.ok(Math.abs(v - got[i]) < 1e-6));
  // a box floating 20 mm up: the bottom (2 of 12 triangles) is critical
  assert.equal(a.stats.critTris, 2);
  assert.equal(a.stats.critPct, 17);
});

test('a matrix that rotates and translates decides in world space', LIMIT, () => {
  // a box turned 90° about X and lifted: its local -Z face now faces down
  const box = new THREE.BoxGeometry(20, 20, 20);
  const m = new THREE.Matrix4().makeRotationX(-Math.PI / 2).setPosition(5, 40, -3);
  const { geometry, stats } = buildPrintAnalysisGeometry(box, m, 0);
  assert.equal(stats.critTris, 2);
  const positions = geometry.getAttribute('position').array;
  const colors = geometry.getAttribute('color').array;
  for (let t = 0; t < positions.length / 9; t += 1) {
    const red = colors[t * 9] === Math.fround(0.94);
    const backFace = [2, 5, 8].every((k) => Math.abs(positions[t * 9 + k] + 10) < 1e-6);
    assert.equal(red, backFace, `triangle ${t}`);
  }
  // the same box lowered onto the bed: the bed height is its lowest world Y
  const low = new THREE.Matrix4().makeRotationX(-Math.PI / 2).setPosition(5, 10, -3);
  assert.equal(lowestWorldY(box, low), 0);
  assert.equal(buildPrintAnalysisGeometry(box, low, lowestWorldY(box, low)).stats.critTris, 0);
  // a box rotated 45° about Z lying on its edge: no face resting, no face flat down
  const tilted = new THREE.Matrix4().makeRotationZ(Math.PI / 4).setPosition(0, 10 * Math.SQRT2, 0);
  const bed = lowestWorldY(box, tilted);
  assert.ok(Math.abs(bed) < 1e-5);
  assert.equal(buildPrintAnalysisGeometry(box, tilted, bed).stats.critTris, 0);
});

test('the legend counts triangles over all bodies', LIMIT, () => {
  const legend = analysisLegend([
    { totalTris: 90, critTris: 2, warnTris: 9, isThinBody: false },
    { totalTris: 10, critTris: 1, warnTris: 0, isThinBody: false },
  ]);
  assert.deepEqual(legend, { critPct: 3, warnPct: 9, thin: false, supports: true, text: '>55° 3 % · 45° 9 % · Nutné podpory' });
  assert.equal(analysisLegend([{ totalTris: 100, critTris: 2, warnTris: 0, isThinBody: true }]).text, '>55° 2 % · 45° 0 % · Tenká stěna · Bez podpor ✓');
  assert.equal(analysisLegend([]).text, '>55° 0 % · 45° 0 % · Bez podpor ✓');
});
