// Patterns: linear and circular copies, rotated copies compared as
// matrices, refusals, and planPattern's project limits and fresh ids.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { patternCopies, planPattern, MAX_PATTERN_COUNT, PATTERN_MESSAGES as P } from '../../www/patterns.js';
import { encodePositions } from '../../www/mesh-data.js';

const box = (extra = {}) => ({ id: 'src', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [10, 10, 10], pos: [20, 5, 0], rot: [0, 0, 0], ...extra });
const close = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);
const DEG = Math.PI / 180;
const matrix = (rot) => new THREE.Matrix4().makeRotationFromEuler(new THREE.Euler(...rot.map((r) => r * DEG), 'XYZ'));
const angleOf = (p) => Math.atan2(-p[2], p[0]) / DEG; // about +Y, right-handed: X turns towards −Z

test('linear: a negative step goes the other way; names and fresh ids', () => {
  const copies = patternCopies(box(), { mode: 'linear', count: 4, axis: 0, step: -10 });
  assert.deepEqual(copies.map((c) => c.pos), [[10, 5, 0], [0, 5, 0], [-10, 5, 0]]);
  assert.deepEqual(copies.map((c) => c.name), ['Kvádr · pole 2', 'Kvádr · pole 3', 'Kvádr · pole 4']);
  assert.equal(new Set([...copies.map((c) => c.id), 'src']).size, 4);
  const long = patternCopies(box({ name: 'x'.repeat(100) }), { mode: 'linear', count: 2, axis: 1, step: 1 });
  assert.equal(long[0].name, `${'x'.repeat(83)} · pole 2`);
});

test('circular: a full circle of 4 against an arc of 4 over 180°', () => {
  const full = patternCopies(box(), { mode: 'circular', count: 4, axis: 1, center: [0, 5, 0], angle: 360 });
  assert.deepEqual(full.map((c) => Math.round(angleOf(c.pos))), [90, 180, -90]);
  const arc = patternCopies(box(), { mode: 'circular', count: 4, axis: 1, center: [0, 5, 0], angle: 180 });
  assert.deepEqual(arc.map((c) => Math.round(angleOf(c.pos))), [60, 120, 180]);
  for (const c of arc) close(Math.hypot(c.pos[0], c.pos[2]), 20, 1e-6, 'radius');
  assert.deepEqual(arc.map((c) => c.rot), [[0, 0, 0], [0, 0, 0], [0, 0, 0]]);
});

test('rotated copies: turn composed with the own rotation, compared as matrices', () => {
  const rot = [30, -50, 70];
  for (const axis of [0, 1, 2]) {
    const source = box({ rot, pos: [20, 15, -12] });
    const copies = patternCopies(source, { mode: 'circular', count: 5, axis, center: [1, 2, 3], angle: 250, rotate: true });
    copies.forEach((c, i) => {
      const v = [0, 0, 0];
      v[axis] = 1;
      const turn = new THREE.Matrix4().makeRotationAxis(new THREE.Vector3(...v), ((250 * (i + 1)) / 4) * DEG);
      const expected = turn.clone().multiply(matrix(rot)).elements;
      matrix(c.rot).elements.forEach((e, k) => close(e, expected[k], 1e-6, `axis ${axis} copy ${i} [${k}]`));
      const p = new THREE.Vector3(19, 13, -15).applyMatrix4(turn).add(new THREE.Vector3(1, 2, 3));
      p.toArray().forEach((x, k) => close(c.pos[k], x, 1e-6, 'position'));
    });
  }
});

test('refusals', () => {
  const rows = [
    [null, { mode: 'linear', count: 3, axis: 0, step: 1 }, P.source],
    [box(), { mode: 'spiral', count: 3, axis: 0, step: 1 }, P.source],
    [box(), { mode: 'linear', count: 1, axis: 0, step: 1 }, P.count],
    [box(), { mode: 'linear', count: MAX_PATTERN_COUNT + 1, axis: 0, step: 1 }, P.count],
    [box(), { mode: 'linear', count: 3, axis: 3, step: 1 }, P.axis],
    [box(), { mode: 'linear', count: 3, axis: 0, step: 0.0001 }, P.step],
    [box(), { mode: 'linear', count: 3, axis: 0, step: 1001 }, P.step],
    [box(), { mode: 'circular', count: 3, axis: 1, center: [0, 0, 5001], angle: 90 }, P.center],
    [box(), { mode: 'circular', count: 3, axis: 1, center: [0, 0, 0], angle: 0.05 }, P.angle],
    [box(), { mode: 'circular', count: 3, axis: 0, center: [0, 5, 0], angle: 90 }, P.onAxis],
    // the last copy would land at X = 5001
    [box({ pos: [4001, 5, 0] }), { mode: 'linear', count: 2, axis: 0, step: 1000 }, P.range],
  ];
  for (const [source, options, message] of rows) assert.throws(() => patternCopies(source, options), { message });
  assert.equal(patternCopies(box({ pos: [4000, 5, 0] }), { mode: 'linear', count: 2, axis: 0, step: 1000 })[0].pos[0], 5000);
});

test('planPattern: the source must exist, project limits, the new list', () => {
  const bodies = [box(), box({ id: 'other', pos: [-40, 5, 0] })];
  const { copies, next } = planPattern(bodies, 'src', { mode: 'linear', count: 3, axis: 2, step: 15 });
  assert.equal(copies.length, 2);
  assert.deepEqual(next.slice(0, 2), bodies);
  assert.deepEqual(next.slice(2), copies);
  assert.throws(() => planPattern(bodies, 'gone', { mode: 'linear', count: 3, axis: 2, step: 15 }), { message: P.gone });
  const many = Array.from({ length: 150 }, (_, i) => box({ id: `b${i}`, pos: [0, 5, i * 20 - 1500] }));
  assert.throws(() => planPattern(many, 'b0', { mode: 'linear', count: 52, axis: 0, step: 15 }), { message: P.bodies });
  // a mesh of 6 000 triangles: 50 copies go over 300 000
  const tris = 6000;
  const unit = new Float32Array(tris * 9);
  for (let t = 0; t < tris; t++) unit.set([-0.5, -0.5, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5, 0.5], t * 9);
  const mesh = { id: 'm', type: 'mesh', name: 'Síť', color: '#63b5a0', size: [10, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0], mesh: { encoding: 'float32-le', triangles: tris, positions: encodePositions(unit) } };
  assert.throws(() => planPattern([mesh], 'm', { mode: 'linear', count: 51, axis: 0, step: 11 }), { message: P.triangles });
  assert.equal(planPattern([mesh], 'm', { mode: 'linear', count: 50, axis: 0, step: 11 }).copies.length, 49);
  const bad = box({ color: 'red' });
  assert.throws(() => planPattern([bad], 'src', { mode: 'linear', count: 2, axis: 0, step: 11 }), { message: P.invalid });
});
