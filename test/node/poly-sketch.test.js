// The dimensioned sketch's pure rules: the next point, the arc's middle,
// the profile and recipe, and the problems that block creation.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sketchPoint, arcMid, buildProfile, sketchRecipe, sketchError, SKETCH_MESSAGES } from '../../www/poly-sketch.js';
import { validRecipe } from '../../www/cad-schema.js';

test('sketchPoint: grid, the 45° rule, Shift and the axis rule', { timeout: 5000 }, () => {
  const cases = [
    ['first point snapped', null, [10.4, -3.6], {}, [10, -4]],
    ['first point, step 5', null, [12, 1], { step: 5 }, [10, 0]],
    ['nearly horizontal becomes horizontal', [0, 0], [10, 1], {}, [10, 0]],
    ['Shift keeps the snapped pointer', [0, 0], [10, 1], { shift: true }, [10, 1]],
    ['nearly diagonal: exactly 45°, whole steps long', [0, 0], [10, 9], {}, [9.192, 9.192]],
    ['far from 45°: as snapped', [0, 0], [10, 4], {}, [10, 4]],
    ['a short move is one step', [0, 0], [0.6, 0.1], {}, [1, 0]],
    ['the same point is ignored', [3, 4], [3.2, 3.9], {}, null],
    ['revolve: 2 left of the axis goes onto it', null, [-2, 10], { revolve: true }, [0, 10]],
    ['revolve: 4 left of the axis stays', null, [-4, 10], { revolve: true }, [-4, 10]],
    ['revolve: onto the axis after the 45° rule', [10, 10], [-2, 10.4], { revolve: true }, [0, 10]],
    ['revolve: 3 steps of 2 is the limit', null, [-5, 0], { revolve: true, step: 2 }, [0, 0]],
    ['not revolving: left is fine', null, [-2, 10], {}, [-2, 10]],
  ];
  for (const [label, last, pointer, options, expected] of cases) assert.deepEqual(sketchPoint(last, pointer, options), expected, label);
});

test('arcMid bows a positive bulge to the left of the drawing direction', { timeout: 5000 }, () => {
  assert.deepEqual(arcMid([0, 0], [10, 0], 2), [5, 2]);
  assert.deepEqual(arcMid([0, 0], [10, 0], -2), [5, -2]);
  assert.deepEqual(arcMid([0, 10], [0, 0], 2), [2, 5]);
  assert.deepEqual(arcMid([1, 1], [1, 1], 2), [1, 1]);
});

test('buildProfile: closing arc kept, closing line omitted, radii, revolve', { timeout: 5000 }, () => {
  const tri = [[0, 0], [10, 0], [0, 10]];
  const cases = [
    ['closing line omitted', tri, [], [], {}, { start: [0, 0], segs: [{ t: 'L', p: [10, 0] }, { t: 'L', p: [0, 10] }] }],
    ['closing arc kept', tri, [0, 0, 2], [], {}, { start: [0, 0], segs: [{ t: 'L', p: [10, 0] }, { t: 'L', p: [0, 10] }, { t: 'A', p: [0, 0], m: [2, 5] }] }],
    ['corner radii: startR and r on the segment ending there', tri, [], [1, 2, 0.5], {},
      { start: [0, 0], startR: 1, segs: [{ t: 'L', p: [10, 0], r: 2 }, { t: 'L', p: [0, 10], r: 0.5 }] }],
    ['revolve: [x, −z], the arc middle mapped alike', [[0, 0], [10, 0], [10, -20], [0, -20]], [0, 3], [], { revolve: true },
      { start: [0, 0], segs: [{ t: 'L', p: [10, 0] }, { t: 'A', p: [10, 20], m: [13, 10] }, { t: 'L', p: [0, 20] }] }],
  ];
  for (const [label, points, bulges, radii, options, expected] of cases) {
    const profile = buildProfile(points, bulges, radii, options);
    assert.deepEqual(profile, expected, label);
    assert.ok(validRecipe({ kind: options.revolve ? 'revolve' : 'sketch', profile, height: 5, angle: 360 }), label);
  }
});

const SQUARE = { points: [[0, 0], [20, 0], [20, 20], [0, 20]], bulges: [], radii: [], mode: 'extrude', height: 10, taper: 0, angle: 360 };

test('sketchRecipe: extrusion with taper as a fraction, revolve with its angle', { timeout: 5000 }, () => {
  const cases = [
    [SQUARE, { kind: 'sketch', height: 10 }],
    [{ ...SQUARE, taper: 25 }, { kind: 'sketch', height: 10, taper: 0.25 }],
    [{ ...SQUARE, mode: 'revolve', angle: 270 }, { kind: 'revolve', angle: 270 }],
  ];
  for (const [state, fields] of cases) {
    const recipe = sketchRecipe(state);
    assert.deepEqual({ ...recipe, profile: undefined }, { ...fields, profile: undefined });
    assert.equal(validRecipe(recipe), true);
  }
});

test('sketchError names the first problem in order', { timeout: 5000 }, () => {
  const M = SKETCH_MESSAGES;
  const cases = [
    ['a valid square', SQUARE, ''],
    ['two points', { ...SQUARE, points: [[0, 0], [5, 5]], height: 0 }, M.fewPoints],
    ['revolve: a point left of the axis', { ...SQUARE, mode: 'revolve', points: [[-4, 0], [20, 0], [20, 20]], angle: 0 }, M.leftOfAxis],
    ['revolve: an arc middle left of the axis', { ...SQUARE, mode: 'revolve', bulges: [0, 0, 0, -3] }, M.leftOfAxis],
    ['revolve: the angle', { ...SQUARE, mode: 'revolve', angle: 0.5 }, M.angle],
    ['revolve: the height does not matter', { ...SQUARE, mode: 'revolve', height: 0 }, ''],
    ['extrude: the height', { ...SQUARE, height: 1001 }, M.height],
    ['extrude: the angle does not matter', { ...SQUARE, angle: 0 }, ''],
    ['a bow tie', { ...SQUARE, points: [[0, 0], [10, 10], [10, 0], [0, 10]] }, M.crossing],
    ['an arc crossing the opposite side', { ...SQUARE, points: [[0, 0], [20, 0], [20, 5], [0, 5]], bulges: [8] }, M.crossing],
    ['an arc bowing outwards is fine', { ...SQUARE, points: [[0, 0], [20, 0], [20, 5], [0, 5]], bulges: [-8] }, ''],
    ['no area', { ...SQUARE, points: [[0, 0], [10, 0], [20, 0]] }, M.crossing],
    ['beyond 1000 mm', { ...SQUARE, points: [[0, 0], [1500, 0], [1500, 10]] }, M.range],
    ['taper over 95 %', { ...SQUARE, taper: 96 }, M.range],
  ];
  for (const [label, state, expected] of cases) assert.equal(sketchError(state), expected, label);
});
