import test from 'node:test';
import assert from 'node:assert/strict';
import { transformedBody, alignedBody, stepError, wrapAngle, FIXTURES, TRANSFORM_MESSAGES as M } from '../../www/transform-tools.js';
import { simpleBody, quickPresetBody } from '../../www/editor-bodies.js';

import { encodePositions } from '../../www/mesh-data.js';

const box = (over = {}) => ({ ...simpleBody('box', []), ...over });
const HOLE_RULE = 'Díra musí zůstat uvnitř tělesa s okrajem alespoň 0,1 mm.';

function meshBody(size) {
  const positions = encodePositions(new Float32Array([-0.5, -0.5, -0.5, 0.5, -0.5, -0.5, -0.5, 0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5, 0.5, 0.5, -0.5, 0.5]));
  return {
    ...box({ type: 'mesh', size }), holes: undefined, mesh: { encoding: 'float32-le', triangles: 2, positions },
  };
}

test('transformedBody: the first failing rule gives its message, and a refusal changes nothing', () => {
  const painted = box({ faceColors: { 'm:0': '#ff0000' } });
  const cylinder = { ...simpleBody('cylinder', []), size: [20, 20, 20], holes: [{ x: 0, z: 0, diameter: 16 }] };
  const cad = { ...box(), type: 'cad', holes: [] };
  const cases = [
    [box(), { mode: 'pos', axis: 3, value: 1 }, M.invalid],
    [box(), { mode: 'move', axis: 0, value: 1 }, M.invalid],
    [box(), { mode: 'pos', axis: 0, value: Number.NaN }, M.invalid],
    [box(), { mode: 'pos', axis: 0, value: '5' }, M.invalid],
    [quickPresetBody('star', []), { mode: 'size', axis: 0, value: 20 }, M.presetSize],
    [cad, { mode: 'size', axis: 0, value: 20 }, M.cadSize],
    [box(), { mode: 'pos', axis: 1, value: 5000.01 }, 'Pozice musí být od −5 000 do 5 000 mm.'],
    [box(), { mode: 'rot', axis: 2, value: -360.5 }, 'Úhel musí být od −360 do 360°.'],
    [box(), { mode: 'size', axis: 0, value: 0.5 }, 'Rozměry musí být od 1 do 1 000 mm.'],
    [meshBody([10, 10, 10]), { mode: 'size', axis: 0, value: 0.0005 }, 'Rozměry musí být od 0,001 do 1 000 mm.'],
    [meshBody([10, 10, 10]), { mode: 'size', axis: 0, value: 1001 }, 'Rozměry musí být od 0,001 do 1 000 mm.'],
    // proportional: X 2 → 200 takes Y 10 → 1000.5 mm... out of range
    [meshBody([2, 10.005, 5]), { mode: 'size', axis: 0, value: 400, proportional: true }, 'Rozměry musí být od 0,001 do 1 000 mm.'],
    // the hole rules come before the record rules (the hole no longer fits)
    [cylinder, { mode: 'size', axis: 0, value: 15 }, HOLE_RULE],
    [painted, { mode: 'size', axis: 2, value: 1000.0001 }, 'Rozměry musí být od 1 do 1 000 mm.'],
  ];
  for (const [body, change, message] of cases) {
    const before = JSON.stringify(body);
    assert.throws(() => transformedBody(body, change), { message }, JSON.stringify(change));
    assert.equal(JSON.stringify(body), before);
  }
});

test('transformedBody: values to 6 decimals, limits inclusive, proportional meshes, painted faces only on size changes', () => {
  const painted = { 'm:0': '#ff0000' };
  const b = box({ faceColors: painted, holes: [{ x: 5, z: 0, diameter: 4 }] });
  const pos = transformedBody(b, { mode: 'pos', axis: 0, value: 12.3456789 });
  assert.deepEqual(pos.pos, [12.345679, 20, 0]);
  assert.deepEqual(pos.faceColors, painted);
  assert.notEqual(pos.pos, b.pos);
  assert.deepEqual(b.pos, [0, 20, 0]);
  assert.deepEqual(transformedBody(b, { mode: 'pos', axis: 2, value: -5000 }).pos, [0, 20, -5000]);
  const rot = transformedBody(b, { mode: 'rot', axis: 1, value: 359.9999999 });
  assert.deepEqual(rot.rot, [0, 360, 0]);
  assert.deepEqual(rot.faceColors, painted);
  const size = transformedBody(b, { mode: 'size', axis: 0, value: 25 });
  assert.deepEqual(size.size, [25, 40, 40]);
  assert.equal(size.faceColors, undefined);
  // the same size keeps the paint
  assert.deepEqual(transformedBody(b, { mode: 'size', axis: 0, value: 40 }).faceColors, painted);
  assert.deepEqual(transformedBody(b, { mode: 'size', axis: 1, value: 1 }).size, [40, 1, 40]);
  // a hole that still fits
  assert.deepEqual(transformedBody(b, { mode: 'size', axis: 0, value: 14.5 }).holes, b.holes);

  const mesh = meshBody([10, 4, 3]);
  assert.deepEqual(transformedBody(mesh, { mode: 'size', axis: 1, value: 6, proportional: true }).size, [15, 6, 4.5]);
  assert.deepEqual(transformedBody(mesh, { mode: 'size', axis: 1, value: 6 }).size, [10, 6, 3]);
  assert.deepEqual(transformedBody(mesh, { mode: 'size', axis: 0, value: 1 / 3, proportional: true }).size, [0.333333, 0.133333, 0.1]);
  assert.deepEqual(transformedBody(mesh, { mode: 'size', axis: 2, value: 0.001 }).size, [10, 4, 0.001]);
  // presets and exact bodies move and turn
  assert.deepEqual(transformedBody(quickPresetBody('star', []), { mode: 'rot', axis: 0, value: 45 }).rot, [45, 0, 0]);
});

test('steps: above 0, at most 1000 mm or 360°', () => {
  assert.equal(stepError(0.1, 'pos'), '');
  assert.equal(stepError(1000, 'size'), '');
  assert.equal(stepError(360, 'rot'), '');
  assert.equal(stepError(0, 'pos'), M.stepMm);
  assert.equal(stepError(1000.5, 'size'), M.stepMm);
  assert.equal(stepError(Number.NaN, 'pos'), M.stepMm);
  assert.equal(stepError(361, 'rot'), M.stepDeg);
  assert.equal(stepError(-15, 'rot'), M.stepDeg);
});

test('alignedBody: every anchor on an asymmetric pair, on the chosen axes only', () => {
  // own box: x 10…30, y 0…4, z −6…−2 (pos at its centre); reference: x −50…−20, y 5…25, z 1…9
  const body = box({ size: [20, 4, 4], pos: [20, 2, -4] });
  const own = { min: [10, 0, -6], max: [30, 4, -2] };
  const ref = { min: [-50, 5, 1], max: [-20, 25, 9] };
  const cases = [
    ['center', [0], [-35, 2, -4]],
    ['min', [0], [-40, 2, -4]],
    ['max', [0], [-30, 2, -4]],
    // own minimum against the reference's maximum: the left face on its right face
    ['after', [0], [-10, 2, -4]],
    ['before', [0], [-60, 2, -4]],
    ['center', [1], [20, 15, -4]],
    ['after', [1], [20, 27, -4]],
    ['before', [2], [20, 2, -1]],
    ['min', [0, 1, 2], [-40, 7, 3]],
    ['max', [2, 2], [20, 2, 7]],
  ];
  for (const [anchor, axes, pos] of cases) {
    assert.deepEqual(alignedBody(body, own, ref, anchor, axes).pos, pos, `${anchor} ${axes}`);
  }
  assert.deepEqual(body.pos, [20, 2, -4]);
  assert.deepEqual(alignedBody(body, own, { min: [0.1, 0, 0], max: [0.3, 1, 1] }, 'after', [0]).pos, [10.3, 2, -4]);
  assert.throws(() => alignedBody(body, own, ref, 'center', []), { message: M.noAxis });
  assert.throws(() => alignedBody(body, own, ref, 'center', [3]), { message: M.noAxis });
  assert.throws(() => alignedBody(body, null, ref, 'center', [0]), { message: M.noBoxes });
  assert.throws(() => alignedBody(body, own, undefined, 'center', [0]), { message: M.noBoxes });
  assert.throws(() => alignedBody(body, own, { min: [4990, 0, 0], max: [5000, 1, 1] }, 'after', [0]), { message: M.alignRange });
});

test('fixtures: bed, X axis, centre, +90° with the wrap, zero angles', () => {
  const body = box({ pos: [7, 12, -3], rot: [0, 300, 10], size: [10, 20, 30] });
  const bx = { min: [1, 3, -20], max: [13, 21, 14] };
  assert.deepEqual(FIXTURES.bed(body, bx).pos, [7, 9, -3]);
  assert.equal(FIXTURES.bed(body, { min: [1, 0.0001, 0], max: [2, 3, 4] }), null);
  assert.deepEqual(FIXTURES.bed(body, { min: [0, -2.5, 0], max: [1, 1, 1] }).pos, [7, 14.5, -3]);
  assert.deepEqual(FIXTURES.axisX(body, bx).pos, [0, 12, -3]);
  assert.deepEqual(FIXTURES.centre(body, bx).pos, [0, 12, 0]);
  assert.equal(FIXTURES.centre(body, { min: [-1, 0, -1], max: [1, 1, 1] }), null);
  assert.deepEqual(FIXTURES.turn(body, bx, 1).rot, [0, 30, 10]);
  assert.deepEqual(FIXTURES.turn(body, bx, 0).rot, [90, 300, 10]);
  assert.deepEqual(FIXTURES.turn({ ...body, rot: [0, 0, 270] }, bx, 2).rot, [0, 0, 0]);
  assert.deepEqual(FIXTURES.zero(body).rot, [0, 0, 0]);
  assert.equal(FIXTURES.zero(box()), null);
  assert.deepEqual(body.pos, [7, 12, -3]);
});

test('angles reduce into −360…360 by remainder, to 0.1', () => {
  for (const [deg, out] of [[395, 35], [-395, -35], [360, 0], [-720.04, 0], [359.96, 360], [12.34, 12.3], [4999, 319]]) {
    assert.equal(wrapAngle(deg), out, String(deg));
  }
});
