// Plane cuts with the real Manifold: horizontal and tilted cuts, lay-flat,
// keeping one part, pins, refusals; and the pin placement on its own.
import test from 'node:test';
import { meshBodyVolume } from '../support/mesh-volume.js';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { splitBody, pinPoints, cutNormal, CUT_MESSAGES as C } from '../../www/plane-cut.js';
import { decodePositions, validMesh } from '../../www/mesh-data.js';

const cubeCorners = (size) => new THREE.BoxGeometry(...size).toNonIndexed().getAttribute('position').array;
const base = { id: 'cube-1', name: 'Kostka', color: '#112233', pos: [10, 10, -5] };
const request = (extra = {}) => ({ positions: cubeCorners([20, 20, 20]), base, normal: [0, 1, 0], offset: 0, keep: 'both', layFlat: false, pins: null, ...extra });
const close = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);
const closeVec = (a, b, tol, label) => a.forEach((v, i) => close(v, b[i], tol, `${label}[${i}]`));

const volumeOf = meshBodyVolume;

test('a horizontal cut through a 20 mm cube: A above, B below, 20 × 10 × 20 each; keep B keeps the id', async () => {
  const [a, b] = await splitBody(request());
  assert.equal(a.id, 'cube-1');
  assert.notEqual(b.id, 'cube-1');
  assert.deepEqual([a.name, b.name], ['Kostka · A', 'Kostka · B']);
  closeVec(a.size, [20, 10, 20], 1e-4, 'A size');
  closeVec(b.size, [20, 10, 20], 1e-4, 'B size');
  closeVec(a.pos, [10, 15, -5], 1e-4, 'A pos');
  closeVec(b.pos, [10, 5, -5], 1e-4, 'B pos');
  assert.ok(validMesh(a.mesh) && validMesh(b.mesh));
  close(volumeOf(a), 4000, 1e-2, 'A volume');
  assert.equal(a.sculpted, undefined);
  for (const keep of [1, '1']) {
    const only = await splitBody(request({ keep }));
    assert.equal(only.length, 1);
    assert.equal(only[0].id, 'cube-1');
    assert.equal(only[0].name, 'Kostka · B');
  }
  for (const keep of [0, '0']) assert.equal((await splitBody(request({ keep })))[0].name, 'Kostka · A');
});

test('a tilted cut laid flat: both parts stand on the bed cut face down, B 3 mm right of A', async () => {
  const normal = cutNormal(30, 40);
  close(Math.hypot(...normal), 1, 1e-12, 'unit normal');
  const [a, b] = await splitBody(request({ normal, offset: 2, layFlat: true }));
  for (const part of [a, b]) close(part.pos[1] - part.size[1] / 2, 0, 1e-4, `${part.name} on the bed`);
  close(b.pos[0] - b.size[0] / 2, a.pos[0] + a.size[0] / 2 + 3, 1e-4, 'gap');
  close(volumeOf(a) + volumeOf(b), 8000, 0.05, 'volume kept');
  // the cut face is the whole bottom: its lowest triangles face down
  const p = decodePositions(a.mesh);
  let down = 0;
  for (let i = 0; i < p.length; i += 9) {
    if ([1, 4, 7].every((k) => p[i + k] < -0.4999)) down++;
  }
  assert.ok(down >= 1);
});

test('a plane outside the body, an open mesh and a bad plane are refused', async () => {
  await assert.rejects(splitBody(request({ offset: 15 })), { message: C.twoParts });
  await assert.rejects(splitBody(request({ positions: cubeCorners([20, 20, 20]).slice(9) })), { message: C.open });
  await assert.rejects(splitBody(request({ normal: undefined })), { message: C.plane });
  await assert.rejects(splitBody(request({ normal: [0, 0, 0] })), { message: C.plane });
});

test('pins: 5 mm pins with 0.2 mm clearance in 9, 12 and 60 × 30 mm sections', async () => {
  const pins = { count: 2, diameter: 5, length: 12, clearance: 0.2 };
  const bar = (x, z) => request({ positions: cubeCorners([x, 20, z]), pins });
  await assert.rejects(splitBody(bar(9, 9)), { message: C.pinsTooSmall });
  const one = await splitBody(bar(12, 12));
  assert.equal(one.length, 3);
  assert.equal(one[2].name, 'Kostka · kolík 1');
  const two = await splitBody(bar(60, 30));
  assert.equal(two.length, 4);
  const [a, b, p1, p2] = two;
  closeVec(p1.size, [5, 12, 5], 0.01, 'pin size');
  // pins lie right of the parts on their lowest level, at A's Z
  close(p1.pos[0] - 2.5, Math.max(a.pos[0] + a.size[0] / 2, b.pos[0] + b.size[0] / 2) + 4, 1e-4, 'first pin');
  close(p2.pos[0] - p1.pos[0], 5 + 3, 1e-4, 'pin gap');
  close(p1.pos[1] - 6, Math.min(a.pos[1] - a.size[1] / 2, b.pos[1] - b.size[1] / 2), 1e-4, 'pin level');
  close(p1.pos[2], a.pos[2], 1e-9, 'pin Z');
  // each half lost two holes of radius 2.7 and 6.5 mm deep
  const hole = Math.PI * 2.7 * 2.7 * 6.5;
  close(volumeOf(a), 60 * 10 * 30 - 2 * hole, 2, 'A with holes');
});

test('pinPoints: one pin in a small square, two far apart along a long rectangle', () => {
  const rect = (w, h) => [[[-w / 2, -h / 2], [w / 2, -h / 2], [w / 2, h / 2], [-w / 2, h / 2]]];
  assert.equal(pinPoints(rect(2.6, 2.6), 2, 12.5).length, 1);
  const two = pinPoints(rect(50.6, 20.6), 2, 12.5);
  assert.equal(two.length, 2);
  assert.ok(Math.abs(two[0][0] - two[1][0]) > 40);
  assert.deepEqual(pinPoints([], 2, 1), []);
  // a square with a square hole (even-odd): no candidate in the hole
  const ring = [...rect(20, 20), ...rect(10, 10)];
  for (const [x, y] of pinPoints(ring, 4, 1)) assert.ok(Math.max(Math.abs(x), Math.abs(y)) >= 5);
});
