// The recipes and checks of the exact operations.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  edgeLimit, edgeRecipe, edgeFailure, holeRecipe, loftRecipe, onBed, shellRecipe, draftRecipe, featureRecipe, rangeText, OP_MESSAGES as M,
} from '../../www/cad-tools-ops.js';
import { validRecipe } from '../../www/cad-schema.js';

const box = (over = {}) => ({ id: 'a', type: 'box', name: 'K', color: '#fff', size: [20, 10, 30], pos: [1, 5, 2], rot: [0, 400, 0], ...over });
const line = (start, end) => ({ type: 'LINE', start, end, mid: start.map((v, i) => (v + end[i]) / 2), length: 1 });
const alongZ = line([10, 5, -15], [10, 5, 15]);

test('the edge limit of a plain box is exclusive; other shapes have none', { timeout: 5000 }, () => {
  assert.equal(edgeLimit(box(), [alongZ]), 10);
  assert.equal(edgeLimit(box(), [line([-10, 5, 15], [10, 5, 15])]), 10);
  assert.equal(edgeLimit(box(), [line([10, -5, 15], [10, 5, 15])]), 20);
  for (const [body, edges] of [[box({ holes: [{ x: 0, z: 0, diameter: 2 }] }), [alongZ]], [box(), [alongZ, alongZ]],
    [box({ type: 'cylinder' }), [alongZ]], [box(), [{ ...alongZ, type: 'CIRCLE' }]]]) assert.equal(edgeLimit(body, edges), Infinity);
  assert.throws(() => edgeRecipe(box(), 'fillet', 10, [alongZ]), { message: 'Na téhle hraně musí být poloměr menší než 10 mm.' });
  assert.throws(() => edgeRecipe(box(), 'chamfer', 10, [alongZ]), { message: 'Na téhle hraně musí být velikost sražení menší než 10 mm.' });
  assert.throws(() => edgeRecipe(box(), 'fillet', 0.04, [alongZ]), { message: M.edgeSize });
  assert.throws(() => edgeRecipe(box(), 'fillet', 1, []), { message: M.noEdges });
  const recipe = edgeRecipe(box(), 'fillet', 9.99, [alongZ]);
  assert.ok(validRecipe(recipe));
  assert.deepEqual(recipe.rot, [0, 40, 0]);
  assert.deepEqual([rangeText(10), rangeText(Infinity)], ['od 0,05 do méně než 10 mm', '0,05–200 mm · podle tvaru hran']);
  assert.equal(edgeFailure('chamfer', 'CAD jádro operaci odmítlo. Zmenši poloměr nebo uprav geometrii.'), M.chamferFailed);
  assert.equal(edgeFailure('fillet', 'CAD jádro operaci odmítlo. Zmenši poloměr nebo uprav geometrii.'), 'CAD jádro operaci odmítlo. Zmenši poloměr nebo uprav geometrii.');
});

test('holes: blind, through, and two cylinders past 998 mm', { timeout: 5000 }, () => {
  const blind = holeRecipe(box(), { x: 2, z: 3, diameter: 4, top: 5, depth: 3 }).source.right;
  assert.deepEqual(blind.pos, [2, 5 - 3 + 3.01 / 2, 3]);
  assert.deepEqual(blind.source.size, [4, 3.01, 4]);
  const through = holeRecipe(box(), { x: 0, z: 0, diameter: 4 }).source.right;
  assert.deepEqual([through.pos[1], through.source.size[1]], [0, 12]);
  const tall = holeRecipe(box({ size: [20, 999, 20] }), { x: 0, z: 0, diameter: 4 });
  assert.ok(validRecipe(tall));
  assert.deepEqual([tall.source.right.op, tall.source.right.left.pos[1], tall.source.right.right.pos[1]], ['union', -2, 2]);
});

test('shell, draft, features and lofts check their inputs', { timeout: 5000 }, () => {
  const flat = { type: 'PLANE', center: [0, 5, 0], normal: [0, 1, 0] };
  const curved = { type: 'CYLINDRE', center: [0, 0, 0] };
  assert.throws(() => shellRecipe(box(), null, 2), { message: M.shellFace });
  assert.throws(() => shellRecipe(box(), flat, 0.05), { message: M.shellThickness });
  assert.throws(() => draftRecipe(box(), curved, 5), { message: M.draftFace });
  assert.throws(() => draftRecipe(box(), flat, 46), { message: M.draftAngle });
  assert.ok(validRecipe(draftRecipe(box(), flat, -5)));
  assert.throws(() => featureRecipe(box(), curved, {}), { message: M.curvedFace });
  assert.throws(() => featureRecipe(box(), null, {}), { message: M.noFace });
  const hole = featureRecipe(box(), flat, { mode: 'cut', profile: 'circle', width: 8, depth: 20, height: 5, u: 0, v: 0, through: true });
  assert.equal(hole.source.height, 2 * Math.hypot(20, 10, 30) + 2);
  assert.equal(hole.source.depth, 8);
  assert.throws(() => loftRecipe({ bottom: { shape: 'polygon', w: 40, n: 2 }, top: { shape: 'rect', w: 25, d: 25 }, height: 30 }), { message: M.loftSizes });
  const loft = loftRecipe({ bottom: { shape: 'circle', w: 40, d: 40, n: 6 }, top: { shape: 'polygon', w: 25, d: 25, n: 6 }, height: 30 });
  assert.deepEqual(loft.top, { shape: 'polygon', w: 25, n: 6 });
  assert.deepEqual(onBed({ pos: [1, 0, 2], size: [4, 30, 4] }).pos, [1, 15, 2]);
});
