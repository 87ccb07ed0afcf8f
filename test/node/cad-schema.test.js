import test from 'node:test';
import assert from 'node:assert/strict';
import {
  CAD_ENGINE, validRecipe, isMeshLike, localRecipe, worldRecipe, recipeKey, cadBody, validBindings,
} from '../../www/cad-schema.js';

const box = (size = [10, 10, 10]) => ({ kind: 'primitive', type: 'box', size });
const wrap = (source, n) => {
  let node = source;
  for (let i = 0; i < n; i++) node = { kind: 'transform', source: node, pos: [0, 0, 0], rot: [0, 0, 0] };
  return node;
};
// A balanced tree of unions with `leaves` boxes: 2·leaves − 1 nodes, shallow.
const unions = (leaves) => (leaves === 1 ? box() : { kind: 'boolean', op: 'union', left: unions(Math.ceil(leaves / 2)), right: unions(Math.floor(leaves / 2)) });
const face = (normal = [0, 1, 0]) => ({ center: [0, 5, 0], normal });
const edge = { type: 'LINE', start: [0, 0, 0], end: [10, 0, 0], mid: [5, 0, 0], length: 10 };
const profile = (start = [0, 0], segs = [{ t: 'L', p: [10, 0] }, { t: 'A', p: [0, 10], m: [7, 7] }]) => ({ start, segs });

test('tree limits: depth 80 and 256 nodes', () => {
  assert.equal(validRecipe(wrap(box(), 80)), true, 'leaf at level 80');
  assert.equal(validRecipe(wrap(box(), 81)), false, 'leaf at level 81');
  const t255 = unions(128);
  assert.equal(validRecipe(wrap(t255, 1)), true, '256 nodes');
  assert.equal(validRecipe(wrap(t255, 2)), false, '257 nodes, depth only 9');
  // a node shared twice counts twice; a cycle ends at the node limit
  const shared = unions(64);
  assert.equal(validRecipe({ kind: 'boolean', op: 'union', left: shared, right: shared }), true);
  const cyclic = { kind: 'transform', pos: [0, 0, 0], rot: [0, 0, 0] };
  cyclic.source = cyclic;
  assert.equal(validRecipe(cyclic), false);
});

test('every node kind with its field limits', () => {
  const cases = [
    // [label, node, valid]
    ['box', box(), true],
    ['box sizes 1 and 1000', box([1, 1000, 1]), true],
    ['box size 0.9', box([0.9, 10, 10]), false],
    ['box size 1000.1', box([10, 1000.1, 10]), false],
    ['box with two sizes', box([10, 10]), false],
    ['box with a profile field', { ...box(), profile: 'hexagon' }, true],
    ['extrusion without profile', { kind: 'primitive', type: 'extrusion', size: [10, 10, 10] }, false],
    ['extrusion circle', { kind: 'primitive', type: 'extrusion', size: [10, 10, 10], profile: 'circle' }, true],
    ['unknown primitive type', { kind: 'primitive', type: 'torus', size: [10, 10, 10] }, false],
    ['primitive holes', { ...box(), holes: [{ x: -10000, z: 10000, diameter: 1 }] }, true],
    ['primitive hole diameter 1000.5', { ...box(), holes: [{ x: 0, z: 0, diameter: 1000.5 }] }, false],
    ['primitive hole x out of range', { ...box(), holes: [{ x: 10001, z: 0, diameter: 5 }] }, false],
    ['25 primitive holes', { ...box(), holes: Array.from({ length: 25 }, () => ({ x: 0, z: 0, diameter: 2 })) }, false],
    ['holes not a list', { ...box(), holes: {} }, false],
    ['preset star', { kind: 'preset', shape: 'star', size: [40, 8, 40], params: { points: 5, inner: 0.45 } }, true],
    ['preset star with 13 points', { kind: 'preset', shape: 'star', size: [40, 8, 40], params: { points: 13, inner: 0.45 } }, false],
    ['preset hull node', { kind: 'preset', shape: 'hull', size: [30, 14, 90], params: { sides: 6, chamfer: 0.18, nose: 0.35, tip: 0, tail: 0.7, ridge: 1.2 } }, false],
    ['preset without params', { kind: 'preset', shape: 'wedge', size: [40, 25, 30] }, false],
    ['photo-profile', { kind: 'photo-profile', points: [[0, 0], [40, 0], [0, 30]], height: 5 }, true],
    ['photo-profile with hole and offset 5', { kind: 'photo-profile', points: [[0, 0], [40, 0], [0, 30]], height: 5, holes: [{ x: 8, z: 8, diameter: 4 }], offset: 5 }, true],
    ['photo-profile offset 5.1', { kind: 'photo-profile', points: [[0, 0], [40, 0], [0, 30]], height: 5, offset: 5.1 }, false],
    ['photo-profile hole outside', { kind: 'photo-profile', points: [[0, 0], [40, 0], [0, 30]], height: 5, holes: [{ x: 30, z: 25, diameter: 4 }] }, false],
    ['photo-profile height 0.5', { kind: 'photo-profile', points: [[0, 0], [40, 0], [0, 30]], height: 0.5 }, false],
    ['sketch', { kind: 'sketch', profile: profile(), height: 0.1, taper: 0.95 }, true],
    ['sketch taper 0.96', { kind: 'sketch', profile: profile(), height: 5, taper: 0.96 }, false],
    ['sketch arc without middle', { kind: 'sketch', profile: profile([0, 0], [{ t: 'A', p: [10, 0] }]), height: 5 }, false],
    ['sketch segment kind Q', { kind: 'sketch', profile: profile([0, 0], [{ t: 'Q', p: [10, 0] }]), height: 5 }, false],
    ['sketch no segments', { kind: 'sketch', profile: profile([0, 0], []), height: 5 }, false],
    ['sketch 201 segments', { kind: 'sketch', profile: profile([0, 0], Array.from({ length: 201 }, () => ({ t: 'L', p: [1, 1] }))), height: 5 }, false],
    ['sketch corner radius 200', { kind: 'sketch', profile: { ...profile(), startR: 200 }, height: 5 }, true],
    ['sketch corner radius 201', { kind: 'sketch', profile: profile([0, 0], [{ t: 'L', p: [10, 0], r: 201 }]), height: 5 }, false],
    ['sketch point beyond 1000', { kind: 'sketch', profile: profile([1000.5, 0]), height: 5 }, false],
    ['revolve', { kind: 'revolve', profile: profile([-1e-9, 0]), angle: 360 }, true],
    ['revolve start left of axis', { kind: 'revolve', profile: profile([-1e-6, 0]), angle: 90 }, false],
    ['revolve arc middle left of axis', { kind: 'revolve', profile: profile([0, 0], [{ t: 'A', p: [0, 10], m: [-2, 5] }]), angle: 90 }, false],
    ['revolve angle 0.5', { kind: 'revolve', profile: profile(), angle: 0.5 }, false],
    ['loft', { kind: 'loft', bottom: { shape: 'circle', w: 40 }, top: { shape: 'polygon', w: 20, d: 10, n: 24 }, height: 30 }, true],
    ['loft polygon without n', { kind: 'loft', bottom: { shape: 'polygon', w: 40 }, top: { shape: 'rect', w: 20 }, height: 30 }, false],
    ['loft polygon n 3.5', { kind: 'loft', bottom: { shape: 'polygon', w: 40, n: 3.5 }, top: { shape: 'rect', w: 20 }, height: 30 }, false],
    ['loft width 0.4', { kind: 'loft', bottom: { shape: 'rect', w: 0.4 }, top: { shape: 'rect', w: 20 }, height: 30 }, false],
    ['transform rot 360', { kind: 'transform', source: box(), pos: [10000, 0, -10000], rot: [360, -360, 0] }, true],
    ['transform rot 361', { kind: 'transform', source: box(), pos: [0, 0, 0], rot: [361, 0, 0] }, false],
    ['transform without source', { kind: 'transform', pos: [0, 0, 0], rot: [0, 0, 0] }, false],
    ['boolean cut', { kind: 'boolean', op: 'cut', left: box(), right: box() }, true],
    ['boolean xor', { kind: 'boolean', op: 'xor', left: box(), right: box() }, false],
    ['boolean bad right operand', { kind: 'boolean', op: 'cut', left: box(), right: { kind: 'script' } }, false],
    ['fillet', { kind: 'fillet', source: box(), radius: 0.05, edges: [edge] }, true],
    ['chamfer radius 200.1', { kind: 'chamfer', source: box(), radius: 200.1, edges: [edge] }, false],
    ['fillet no edges', { kind: 'fillet', source: box(), radius: 1, edges: [] }, false],
    ['fillet 33 edges', { kind: 'fillet', source: box(), radius: 1, edges: Array(33).fill(edge) }, false],
    ['edge type of 30 characters', { kind: 'fillet', source: box(), radius: 1, edges: [{ ...edge, type: 'X'.repeat(30) }] }, false],
    ['edge length 0', { kind: 'fillet', source: box(), radius: 1, edges: [{ ...edge, length: 0 }] }, false],
    ['draft 45', { kind: 'draft', source: box(), angle: 45, face: face() }, true],
    ['draft -45', { kind: 'draft', source: box(), angle: -45, face: face() }, true],
    ['draft 0.1', { kind: 'draft', source: box(), angle: 0.1, face: face() }, true],
    ['draft 0.05', { kind: 'draft', source: box(), angle: 0.05, face: face() }, false],
    ['draft -0.05', { kind: 'draft', source: box(), angle: -0.05, face: face() }, false],
    ['draft 45.5', { kind: 'draft', source: box(), angle: 45.5, face: face() }, false],
    ['face normal length 1.00005', { kind: 'shell', source: box(), thickness: 1, face: face([0, 1.00005, 0]) }, true],
    ['face normal length 1.0002', { kind: 'shell', source: box(), thickness: 1, face: face([0, 1.0002, 0]) }, false],
    ['face normal length 0.9998', { kind: 'shell', source: box(), thickness: 1, face: face([0, 0.9998, 0]) }, false],
    ['shell thickness 100.5', { kind: 'shell', source: box(), thickness: 100.5, face: face() }, false],
    ['feature circle', { kind: 'feature', source: box(), mode: 'cut', profile: 'circle', face: face(), width: 8, depth: 8, height: 20000, u: -1000, v: 1000 }, true],
    ['feature without depth', { kind: 'feature', source: box(), mode: 'cut', profile: 'circle', face: face(), width: 8, height: 5, u: 0, v: 0 }, false],
    ['feature mode move', { kind: 'feature', source: box(), mode: 'move', profile: 'circle', face: face(), width: 8, depth: 8, height: 5, u: 0, v: 0 }, false],
    ['feature u 1000.5', { kind: 'feature', source: box(), mode: 'add', profile: 'rectangle', face: face(), width: 8, depth: 8, height: 5, u: 1000.5, v: 0 }, false],
    ['unknown kind', { kind: 'script', code: '1' }, false],
    ['kind from the prototype', { kind: 'constructor' }, false],
    ['not a record', [box()], false],
    ['missing', undefined, false],
  ];
  for (const [label, node, expected] of cases) assert.equal(validRecipe(node), expected, label);
});

test('text rules of a text feature count UTF-16 units', () => {
  const loop = [[0, 0], [5, 0], [0, 5]];
  const feature = (text, loops = [loop]) => ({
    kind: 'feature', source: box(), mode: 'cut', profile: 'text', face: face(), width: 20, depth: 5, height: 1, u: 0, v: 0, text, loops,
  });
  const cases = [
    ['a'.repeat(40), true],
    ['a'.repeat(41), false],
    ['ě'.repeat(40), true],
    ['😀'.repeat(20), true], // 40 units
    ['😀'.repeat(20) + 'a', false], // 41 units, 21 code points
    ['     ', false],
    ['', false],
    [42, false],
  ];
  for (const [text, expected] of cases) assert.equal(validRecipe(feature(text)), expected, JSON.stringify(text));
  const many = (n) => {
    const loops = [];
    for (let left = n; left > 0; left -= 100) loops.push(Array.from({ length: Math.min(100, left) }, (_, i) => [i, i % 2]));
    return loops;
  };
  assert.equal(validRecipe(feature('A', many(40000))), true, '40 000 points');
  assert.equal(validRecipe(feature('A', [...many(39900), Array.from({ length: 101 }, (_, i) => [i, i % 2])])), false, '40 001 points');
  assert.equal(validRecipe(feature('A', Array(401).fill(loop))), false, '401 loops');
  assert.equal(validRecipe(feature('A', [[[0, 0], [1, 1]]])), false, 'loop of two points');
  assert.equal(validRecipe(feature('A', [[[0, 0], [1, 1], [1001, 0]]])), false, 'point beyond 1000');
  assert.equal(validRecipe(feature('A', [])), false, 'no loops');
});

test('bindings must be a plain bounded record of field keys and texts', () => {
  const cases = [
    [undefined, true],
    [{}, true],
    [{ '2|radius': 'tloustka*2', '1|right.source.size.0': '40' }, true],
    [JSON.parse('{"0|__proto__.polluted":"1"}'), false],
    [JSON.parse('{"__proto__":"1"}'), false],
    [{ '0|constructor.prototype.x': '1' }, false],
    [{ '0|source.prototype': '1' }, false],
    [{ 'radius': '1' }, false],
    [{ '1|a..b': '1' }, false],
    [{ '1|a b': '1' }, false],
    [{ '1|radius': 2 }, false],
    [{ '1|radius': 'x'.repeat(1001) }, false],
    [Object.fromEntries(Array.from({ length: 1001 }, (_, i) => [`${i % 256}|f${i}`, '1'])), false],
    [[], false],
    [null, false],
    ['0|radius', false],
    [new Map(), false],
  ];
  for (const [b, expected] of cases) assert.equal(validBindings(b), expected, JSON.stringify(b));
});

test('localRecipe of every kind of body, and the mesh refusals', () => {
  const base = { id: 'a', name: 'n', color: '#112233', pos: [1, 2, 3], rot: [0, 0, 0] };
  const holes = [{ x: 1, z: 2, diameter: 3 }];
  const b1 = { ...base, type: 'extrusion', profile: 'circle', size: [10, 20, 30], holes };
  const r1 = localRecipe(b1);
  assert.deepEqual(r1, { kind: 'primitive', type: 'extrusion', size: [10, 20, 30], profile: 'circle', holes });
  assert.notEqual(r1.size, b1.size);
  assert.notEqual(r1.holes[0], holes[0]);
  assert.deepEqual(localRecipe({ ...base, type: 'box', size: [1, 2, 3], holes: [] }), { kind: 'primitive', type: 'box', size: [1, 2, 3] });
  const params = { points: 5, inner: 0.45, nested: { a: 1 } };
  const r2 = localRecipe({ ...base, type: 'preset', size: [40, 8, 40], preset: { shape: 'star', params } });
  assert.deepEqual(r2, { kind: 'preset', shape: 'star', size: [40, 8, 40], params });
  assert.notEqual(r2.params.nested, params.nested);
  const root = unions(2);
  const r3 = localRecipe({ ...base, type: 'cad', size: [1, 1, 1], cad: { version: 1, engine: CAD_ENGINE, root } });
  assert.deepEqual(r3, root);
  assert.notEqual(r3.left, root.left);

  assert.throws(() => localRecipe({ ...base, type: 'mesh' }), { message: 'STL je trojúhelníková síť. Přesné CAD operace na ní zatím nejsou dostupné.' });
  for (const shape of ['hull', 'blade', 'spike']) {
    const ship = { ...base, type: 'preset', size: [10, 10, 10], preset: { shape, params: {} } };
    assert.equal(isMeshLike(ship), true);
    assert.throws(() => localRecipe(ship), { message: 'Díly lodí (trup, čepel, hrot) jsou síťové tvary. Přesné CAD operace na nich nejsou dostupné, tvar uprav jeho parametry.' });
    assert.equal(recipeKey(ship), 'mesh:a');
  }
  assert.equal(isMeshLike({ type: 'preset', preset: { shape: 'star' } }), false);
  assert.equal(isMeshLike(null), false);
});

test('worldRecipe places the body and keeps rotations inside the transform range', () => {
  const body = { id: 'a', type: 'box', size: [10, 10, 10], pos: [-5000, 5, 5000], rot: [725, -5000, 360] };
  const w = worldRecipe(body);
  assert.deepEqual(w, { kind: 'transform', source: localRecipe(body), pos: [-5000, 5, 5000], rot: [5, -320, 0] });
  assert.notEqual(w.pos, body.pos);
  assert.equal(validRecipe(w), true);
  assert.equal(Object.is(worldRecipe({ ...body, rot: [-720, 0, 0] }).rot[0], 0), true, 'no negative zero');
});

test('recipeKey is equal for equal bodies anywhere and changes with the recipe', () => {
  const a = { id: 'a', type: 'box', size: [10, 20, 30], pos: [0, 10, 0], rot: [0, 0, 0], color: '#000000', holes: [] };
  const b = { ...a, id: 'b', pos: [100, 50, -40], rot: [90, 0, 45], color: '#ffffff' };
  assert.equal(recipeKey(a), recipeKey(b));
  assert.notEqual(recipeKey(a), recipeKey({ ...a, size: [10, 20, 31] }));
  assert.notEqual(recipeKey(a), recipeKey({ ...a, holes: [{ x: 0, z: 0, diameter: 2 }] }));
  assert.equal(recipeKey({ id: 'm1', type: 'mesh' }), 'mesh:m1');
});

test('cadBody carries exactly the named fields', () => {
  const source = {
    id: 'id-1', type: 'box', name: 'Díl', color: '#abcdef', size: [1, 2, 3], pos: [4, 5, 6], rot: [7, 8, 9],
    hidden: true, locked: true, material: { metalness: 1 }, faceColors: { 'c:1': '#000000' }, mods: { twist: 5 },
    holes: [{ x: 0, z: 0, diameter: 1 }], taper: 0.2, smooth: true, mirrorX: true, reference: true,
    bindings: { '1|radius': 'r' },
  };
  const root = box();
  const result = { root, origin: [1.5, -2, 3], size: [10.1234567, 20, 30.0000004], volume: 1 };
  const body = cadBody(source, result);
  assert.deepEqual(body, {
    id: 'id-1', type: 'cad', name: 'Díl', color: '#abcdef', size: [10.123457, 20, 30], pos: [1.5, -2, 3], rot: [0, 0, 0],
    reference: true, bindings: { '1|radius': 'r' }, cad: { version: 1, engine: 'replicad-1.2.1', root },
  });
  assert.notEqual(body.bindings, source.bindings);
  assert.notEqual(body.pos, result.origin);

  const plain = cadBody({ id: 'x', name: 'a', color: '#000000', reference: false }, result, 'N'.repeat(150));
  assert.deepEqual(Object.keys(plain).sort(), ['cad', 'color', 'id', 'name', 'pos', 'rot', 'size', 'type']);
  assert.equal(plain.name.length, 100);
  // a cut never leaves half of a surrogate pair
  const emoji = cadBody({ id: 'x', name: 'a', color: '#000000' }, result, 'a'.repeat(99) + '😀');
  assert.equal(emoji.name, 'a'.repeat(99));
});
