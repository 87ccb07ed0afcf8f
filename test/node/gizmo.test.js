import test from 'node:test';
import assert from 'node:assert/strict';
import {
  axisParameter, rayPlane, ringFrame, ringAngle, unwrapAngle, turnAmount, moveAmount, movedPosition, turnedRotation,
  scaledSize, readout, changedEnough, snapLabel, snapMessage, snapIndex, scaleRefusal, gizmoSize, placedBodies, POS_SNAPS, ROT_SNAPS,
} from '../../www/gizmo-math.js';

const AXES = [[1, 0, 0], [0, 1, 0], [0, 0, 1]];
const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} ≠ ${b}`);
const closeAll = (a, b, eps = 1e-9) => a.forEach((v, i) => close(v, b[i], eps));

test('the axis parameter is where the pointer ray passes closest to the axis line, on each axis', () => {
  const origin = [10, 5, -3];
  for (const [i, axis] of AXES.entries()) {
    // a ray through the axis point at t = 7.25 from a camera off the axis
    const target = origin.map((v, k) => v + axis[k] * 7.25);
    const camera = [60, 80, 90];
    const dir = target.map((v, k) => v - camera[k]);
    close(axisParameter(camera, dir, origin, axis), 7.25, 1e-9);
    // a ray that misses the line: the closest point still gives the parameter
    const beside = target.map((v, k) => v + (k === (i + 1) % 3 ? 4 : 0));
    const skew = [...AXES[(i + 2) % 3]];
    close(axisParameter(beside, skew, origin, axis), 7.25, 1e-9);
    // looking straight along the axis: no parameter
    assert.equal(axisParameter(camera, axis, origin, axis), null);
  }
});

test('translate: snapped along the axis, 0.01 resolution without snapping, within ±5000', () => {
  assert.equal(moveAmount(7.4, 5), 5);
  assert.equal(moveAmount(7.6, 5), 10);
  assert.equal(moveAmount(-2.4, 1), -2);
  assert.deepEqual(movedPosition([0, 20, 0], [1, 0, 0], moveAmount(3.14159, 0)), [3.14, 20, 0]);
  assert.deepEqual(movedPosition([1, 2, 3], [0, 0, 1], moveAmount(12, 10)), [1, 2, 13]);
  assert.deepEqual(movedPosition([4990, 0, -4995], [0.6, 0, -0.8], 20), [5000, 0, -5000]);
  assert.equal(readout('translate', 0, 5), 'Posun X: +5,0 mm');
  assert.equal(readout('translate', 2, -12.34), 'Posun Z: −12,3 mm');
  assert.equal(readout('translate', 1, -0.01), 'Posun Y: +0,0 mm');
});

test('rotate: the reference direction switches for a vertical axis, angles run from u to v', () => {
  // X and Z axes take u = (0, 1, 0) × axis; the Y axis takes (1, 0, 0) × Y
  closeAll(ringFrame([1, 0, 0]).u, [0, 0, -1]);
  closeAll(ringFrame([0, 0, 1]).u, [1, 0, 0]);
  closeAll(ringFrame([0, 1, 0]).u, [0, 0, 1]);
  closeAll(ringFrame([0, 0.95, 0.312]).u, (() => {
    const l = Math.hypot(0.312, 0.95);
    return [0, -0.312 / l, 0.95 / l];
  })());
  for (const axis of AXES) {
    const { u, v } = ringFrame(axis);
    close(ringAngle(u, [0, 0, 0], axis), 0);
    close(ringAngle(v.map((c) => c * 3), [0, 0, 0], axis), 90);
    // v = axis × u: a right-handed turn about the axis
    const o = [5, 5, 5];
    close(ringAngle(o.map((c, k) => c - u[k]), o, axis), 180);
  }
  // a ray down onto the ring plane of Y
  const hit = rayPlane([3, 50, 4], [0, -1, 0], [0, 10, 0], [0, 1, 0]);
  closeAll(hit, [3, 10, 4]);
  assert.equal(rayPlane([0, 50, 0], [1, 0, 0], [0, 10, 0], [0, 1, 0]), null);
  assert.equal(rayPlane([0, 50, 0], [0, 1, 0], [0, 10, 0], [0, 1, 0]), null);
});

test('rotate: snapped, rounded to 0.1, added to that axis and wrapped by remainder', () => {
  assert.equal(turnAmount(37.4, 15), 30);
  assert.equal(turnAmount(37.46, 0), 37.5);
  assert.equal(turnAmount(-22.6, 45), -45);
  // a body standing at 350° turned by +45° is stored at 35°
  assert.deepEqual(turnedRotation([0, 350, 0], 1, 45), [0, 35, 0]);
  assert.deepEqual(turnedRotation([-350, 0, 10], 0, -45), [-35, 0, 10]);
  assert.deepEqual(turnedRotation([0, 0, 4990], 2, 15), [0, 0, 325]);
  assert.equal(unwrapAngle(170, -170), 190);
  assert.equal(unwrapAngle(-175, 178), -182);
  assert.equal(unwrapAngle(10, 20), 20);
  assert.equal(readout('rotate', 1, -44.6), 'Otočení Y: −45°');
});

test('scale: twice the axis change, snapped, limited and rounded', () => {
  // a cylinder 40 wide dragged 5 mm outwards on X is 50 wide
  assert.deepEqual(scaledSize([40, 30, 40], 0, 5, 1), [50, 30, 40]);
  assert.deepEqual(scaledSize([40, 30, 40], 1, 1.2, 5), [40, 30, 40]);
  assert.deepEqual(scaledSize([40, 30, 40], 1, 1.3, 5), [40, 35, 40]);
  assert.deepEqual(scaledSize([40, 30, 40], 2, 0.123, 0), [40, 30, 40.25]);
  assert.deepEqual(scaledSize([4, 30, 40], 0, -10, 0), [1, 30, 40]);
  assert.deepEqual(scaledSize([4, 30, 40], 0, -10, 0, { mesh: true }), [0.1, 30, 40]);
  assert.deepEqual(scaledSize([990, 30, 40], 0, 10, 0), [1000, 30, 40]);
  assert.equal(readout('scale', 0, 50), 'Rozměr X: 50 mm');
  assert.equal(scaleRefusal([{ type: 'cylinder' }]), '');
  assert.equal(scaleRefusal([{ type: 'mesh' }]), '');
  assert.equal(scaleRefusal([{ type: 'box' }, { type: 'box' }]), 'Změna rozměru po osách funguje pro 1 vybraný díl.');
  assert.equal(scaleRefusal([{ type: 'preset' }]), 'Rozměr tohoto dílu změň v jeho parametrech.');
  assert.equal(scaleRefusal([{ type: 'cad' }]), 'Rozměr tohoto dílu změň v jeho parametrech.');
});

test('a release stores only past 0.001 mm or 0.05°', () => {
  const start = { pos: [0, 20, 0], rot: [0, 0, 0], size: [40, 40, 40] };
  const cases = [
    [{ pos: [0.001, 20, 0] }, false],
    [{ pos: [0.0011, 20, 0] }, true],
    [{ size: [40, 40.0011, 40] }, true],
    [{ rot: [0.05, 0, 0] }, false],
    [{ rot: [0, 0, -0.051] }, true],
  ];
  for (const [change, stored] of cases) assert.equal(changedEnough(start, { ...start, ...change }), stored, JSON.stringify(change));
});

test('the bar: snap steps, labels and messages, the size on screen', () => {
  assert.equal(snapLabel('translate', 5), '🧲 5');
  assert.equal(snapLabel('rotate', 15), '🧲 15°');
  assert.equal(snapLabel('scale', 0), '🧲 Vyp');
  assert.equal(snapMessage('translate', 10), 'Přichytávání: 10 mm');
  assert.equal(snapMessage('rotate', 45), 'Přichytávání: 45°');
  assert.equal(snapMessage('rotate', 0), 'Přichytávání vypnuto');
  assert.equal(snapIndex(POS_SNAPS, 5, 1), 2);
  assert.equal(snapIndex(POS_SNAPS, 7, 1), 1);
  assert.equal(snapIndex(ROT_SNAPS, '45', 15), 2);
  assert.equal(gizmoSize({ distance: 200 }), 33);
  assert.equal(gizmoSize({ distance: 10 }), 6);
  close(gizmoSize({ ortho: true, height: 100, zoom: 2 }), 7);
  assert.equal(gizmoSize({ ortho: true, height: 40, zoom: 1 }), 6);
});

test('a drag is stored without locked bodies, with the hole rules and without paint after a size change', () => {
  const body = (id, over = {}) => ({
    id, type: 'box', name: id, color: '#63b5a0', size: [40, 40, 40], pos: [0, 20, 0], rot: [0, 0, 0], holes: [], faceColors: { 'm:0': '#ff0000' }, ...over,
  });
  const a = body('a');
  const locked = body('b', { locked: true });
  const moved = placedBodies([a, locked], [
    { body: a, pos: [5, 20, 0], rot: [0, 0, 0], size: [40, 40, 40] },
    { body: locked, pos: [9, 9, 9], rot: [0, 0, 0], size: [40, 40, 40] },
  ]);
  assert.deepEqual(moved[0].pos, [5, 20, 0]);
  assert.deepEqual(moved[0].faceColors, a.faceColors);
  assert.equal(moved[1], locked);
  const sized = placedBodies([a], [{ body: a, pos: a.pos, rot: a.rot, size: [50, 40, 40] }]);
  assert.deepEqual(sized[0].size, [50, 40, 40]);
  assert.equal(sized[0].faceColors, undefined);
  assert.equal(placedBodies([locked], [{ body: locked, pos: [1, 1, 1], rot: [0, 0, 0], size: [40, 40, 40] }]), null);
  const holed = body('c', { holes: [{ x: 0, z: 0, diameter: 30 }] });
  assert.throws(() => placedBodies([holed], [{ body: holed, pos: holed.pos, rot: holed.rot, size: [30, 40, 40] }]),
    { message: 'Díra musí zůstat uvnitř tělesa s okrajem alespoň 0,1 mm.' });
  assert.deepEqual(a.pos, [0, 20, 0]);
});
