// The edit-history tree: steps, labels, fields and the tree edits.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  historySteps, stepLabel, stepFields, withValues, withoutStep, upToStep, shiftBindings, readField, fieldText,
} from '../../www/history.js';

const box = (size = [20, 10, 30], extra = {}) => ({ kind: 'primitive', type: 'box', size, ...extra });
const move = (source, pos = [0, 0, 0], rot = [0, 0, 0]) => ({ kind: 'transform', source, pos, rot });
const face = { center: [0, 5, 0], normal: [0, 1, 0] };
const edge = { type: 'LINE', start: [0, 0, 0], end: [1, 0, 0], mid: [0.5, 0, 0], length: 1 };
const feature = (source, extra) => ({ kind: 'feature', source, mode: 'cut', profile: 'circle', face, width: 8, depth: 8, height: 5, u: 0, v: 0, ...extra });

// A part as the CAD tools leave it: every operation wraps the placed
// previous tree and is recentred.
const op = (node, pos, rot = [0, 0, 0]) => move(move(node, pos, rot), [-1, -2, -3]);
const part = op({
  kind: 'fillet', radius: 2, edges: [edge, edge],
  source: op({ kind: 'boolean', op: 'cut', left: op(feature(box()), [5, 5, 5], [0, 90, 0]), right: move(box([4, 4, 4]), [1, 2, 3]) }, [0, 0, 0]),
}, [10, 0, 0]);

test('steps run from the base; paths lead to them', { timeout: 5000 }, () => {
  const steps = historySteps(part);
  assert.deepEqual(steps.map((s) => s.node.kind), ['primitive', 'feature', 'boolean', 'fillet']);
  for (const s of steps) assert.equal(s.path.reduce((n, f) => n[f], part), s.node);
  assert.deepEqual(steps[2].path, ['source', 'source', 'source', 'source', 'source']);
  assert.deepEqual(historySteps(box()).length, 1);
});

test('labels of every step kind', { timeout: 5000 }, () => {
  const sketch = { kind: 'sketch', height: 12.345, taper: 0.25 };
  const table = [
    [box([20, 10.5, 30]), 'Kvádr 20 × 10,5 × 30 mm'],
    [box([20, 10, 30], { holes: [{}, {}] }), 'Kvádr 20 × 10 × 30 mm · 2 díry'],
    [box([20, 10, 30], { holes: [{}] }), 'Kvádr 20 × 10 × 30 mm · 1 díra'],
    [box([20, 10, 30], { holes: Array(5).fill({}) }), 'Kvádr 20 × 10 × 30 mm · 5 děr'],
    [{ kind: 'primitive', type: 'cone', size: [1, 2, 3] }, 'Kužel 1 × 2 × 3 mm'],
    [{ kind: 'primitive', type: 'extrusion', size: [1, 2, 3] }, 'Vytažená skica 1 × 2 × 3 mm'],
    [{ kind: 'preset', shape: 'star' }, 'Tvar „star“'],
    [{ kind: 'photo-profile', height: 4 }, 'Díl z fotky · výška 4 mm'],
    [sketch, 'Nakreslený tvar · výška 12,35 mm · zúžení 25 %'],
    [{ kind: 'sketch', height: 3 }, 'Nakreslený tvar · výška 3 mm'],
    [{ kind: 'revolve', angle: 270 }, 'Rotační těleso · 270°'],
    [{ kind: 'loft', height: 30, bottom: { shape: 'circle' }, top: { shape: 'polygon' } }, 'Přechod kruh → mnohoúhelník · výška 30 mm'],
    [{ kind: 'draft', angle: -5 }, 'Úkos boků · 5° dovnitř'],
    [{ kind: 'draft', angle: 2.5 }, 'Úkos boků · 2,5° ven'],
    [{ kind: 'shell', thickness: 1.2 }, 'Skořepina · stěna 1,2 mm'],
    [{ kind: 'boolean', op: 'cut', right: move(move(box([4, 5, 6]))) }, 'Odečtení: kvádr 4 × 5 × 6 mm'],
    [{ kind: 'boolean', op: 'union', right: move({ kind: 'loft' }) }, 'Přidání: jiného dílu'],
    [{ kind: 'fillet', radius: 1, edges: [edge] }, 'Zaoblení 1 mm · 1 hrana'],
    [{ kind: 'chamfer', radius: 0.5, edges: Array(3).fill(edge) }, 'Sražení 0,5 mm · 3 hrany'],
    [{ kind: 'fillet', radius: 1, edges: Array(7).fill(edge) }, 'Zaoblení 1 mm · 7 hran'],
    [feature(null, { profile: 'text', text: 'Ahoj' }), 'Vyrytý text „Ahoj“'],
    [feature(null, { profile: 'text', text: 'Ahoj', mode: 'add' }), 'Vystouplý text „Ahoj“'],
    [feature(null), 'Díra Ø 8 mm, hloubka 5 mm'],
    [feature(null, { mode: 'add' }), 'Válcový výstupek Ø 8 mm'],
    [feature(null, { profile: 'rectangle', width: 20, depth: 15 }), 'Kapsa 20 × 15 mm, hloubka 5 mm'],
    [feature(null, { profile: 'rectangle', width: 20, depth: 15, mode: 'add' }), 'Výstupek 20 × 15 mm, výška 5 mm'],
    [{ kind: 'whatever' }, 'Krok'],
  ];
  for (const [node, label] of table) assert.equal(stepLabel(node), label);
});

test('fields of every step kind', { timeout: 5000 }, () => {
  const keys = (node) => stepFields(node).map((f) => f[0]);
  assert.deepEqual(keys(box()), ['size.0', 'size.1', 'size.2']);
  assert.deepEqual(keys({ kind: 'sketch' }), ['height', 'taper']);
  assert.deepEqual(keys({ kind: 'revolve' }), ['angle']);
  assert.deepEqual(keys({ kind: 'loft' }), ['height', 'bottom.w', 'top.w']);
  assert.deepEqual(stepFields({ kind: 'draft' }), [['angle', 'Úhel (°, záporný = zužovat)', -45, 45]]);
  assert.deepEqual(keys({ kind: 'shell' }), ['thickness']);
  assert.equal(stepFields({ kind: 'chamfer' })[0][1], 'Velikost (mm)');
  assert.equal(stepFields({ kind: 'fillet' })[0][1], 'Poloměr (mm)');
  assert.deepEqual(keys(feature(null)), ['width', 'height', 'u', 'v']);
  assert.deepEqual(keys(feature(null, { profile: 'rectangle', mode: 'add' })), ['width', 'depth', 'height', 'u', 'v']);
  assert.deepEqual(keys(feature(null, { profile: 'text' })), ['height', 'u', 'v']);
  assert.equal(stepFields(feature(null, { mode: 'add' }))[1][1], 'Výška (mm)');
  assert.deepEqual(keys({ kind: 'preset' }), []);
  assert.deepEqual(keys({ kind: 'photo-profile' }), []);
  // a box tool below two transforms: its sizes, and the first transform's position
  const cutNode = { kind: 'boolean', op: 'cut', left: box(), right: move(move(box([4, 4, 4]), [9, 9, 9]), [1, 2, 3]) };
  assert.deepEqual(stepFields(cutNode), [
    ['right.source.source.size.0', 'Nástroj šířka X (mm)', 1, 1000], ['right.source.source.size.1', 'Nástroj výška Y (mm)', 1, 1000],
    ['right.source.source.size.2', 'Nástroj hloubka Z (mm)', 1, 1000], ['right.pos.0', 'Poloha X (mm)', -10000, 10000],
    ['right.pos.1', 'Poloha Y (mm)', -10000, 10000], ['right.pos.2', 'Poloha Z (mm)', -10000, 10000],
  ]);
  assert.deepEqual(keys({ kind: 'boolean', op: 'cut', right: box() }), ['right.size.0', 'right.size.1', 'right.size.2']);
  assert.deepEqual(keys({ kind: 'boolean', op: 'cut', right: move({ kind: 'loft' }) }), []);
  assert.equal(readField(cutNode, 'right.pos.2'), 3);
  assert.equal(readField(cutNode, 'right.nothing.2'), undefined);
  assert.deepEqual([12.345, 100, 0, -0.5, 1000].map(fieldText), ['12,35', '100', '0', '-0,5', '1000']);
});

test('tree edits return new roots and never change their input', { timeout: 5000 }, () => {
  const before = JSON.stringify(part);
  const steps = historySteps(part);
  const changed = withValues(part, steps[2].path, { 'right.source.size.1': 7, 'right.pos.0': -4, radius: 9, 'left.kind': 'x' });
  const cutStep = historySteps(changed)[2].node;
  assert.deepEqual(cutStep.right.source.size, [4, 7, 4]);
  assert.deepEqual(cutStep.right.pos, [-4, 2, 3]);
  assert.equal(cutStep.radius, undefined);
  assert.equal(cutStep.left.kind, 'transform');

  const without = withoutStep(part, steps[1].path);
  assert.deepEqual(historySteps(without).map((s) => s.node.kind), ['primitive', 'boolean', 'fillet']);
  assert.deepEqual(withoutStep(part, steps[3].path), move(move(part.source.source.source, [10, 0, 0]), [-1, -2, -3]));
  const root = feature(box());
  assert.deepEqual(withoutStep(root, []), box());

  assert.equal(JSON.stringify(part), before);
});

test('going back keeps every placement on the path, so a rotated part keeps its orientation', { timeout: 5000 }, () => {
  const steps = historySteps(part);
  const back = upToStep(part, steps[1].path);
  // the chain above the feature: the fillet's two transforms, the boolean's
  // two and the feature's own, rotated one
  const chain = [];
  let node = back;
  while (node.kind === 'transform') {
    chain.push([node.pos, node.rot]);
    node = node.source;
  }
  assert.equal(node.kind, 'feature');
  assert.deepEqual(chain, [[[-1, -2, -3], [0, 0, 0]], [[10, 0, 0], [0, 0, 0]], [[-1, -2, -3], [0, 0, 0]], [[0, 0, 0], [0, 0, 0]],
    [[-1, -2, -3], [0, 0, 0]], [[5, 5, 5], [0, 90, 0]]]);
  assert.deepEqual(historySteps(back).map((s) => s.node.kind), ['primitive', 'feature']);
  assert.deepEqual(upToStep(box(), []), box());
  const placed = move(feature(box()), [3, 0, 0]);
  assert.deepEqual(upToStep(placed, ['source', 'source']), move(box(), [3, 0, 0]));
});

test('bindings shift on delete and go back, and hostile keys pollute nothing', { timeout: 5000 }, () => {
  const b = { '0|size.0': 'a', '1|radius': 'b', '2|radius': 'c', '3|radius': 'd', '3|u': 'e' };
  assert.deepEqual(shiftBindings(b, 2, 'delete'), { '0|size.0': 'a', '1|radius': 'b', '2|radius': 'd', '2|u': 'e' });
  assert.deepEqual(shiftBindings(b, 1, 'upto'), { '0|size.0': 'a', '1|radius': 'b' });
  const hostile = JSON.parse('{"1|__proto__.polluted": "x", "2|constructor.prototype.polluted": "y", "__proto__": {"polluted": "z"}, "4|radius": "q"}');
  assert.deepEqual(shiftBindings(hostile, 0, 'delete'), { '3|radius': 'q' });
  const node = box();
  const out = withValues(node, [], { '__proto__.polluted': 1, 'constructor.prototype.polluted': 1, 'size.0': 5 });
  assert.deepEqual(out.size, [5, 10, 30]);
  assert.equal({}.polluted, undefined);
  assert.equal(Object.prototype.polluted, undefined);
});
