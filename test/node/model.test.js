import test from 'node:test';
import assert from 'node:assert/strict';
import { valid, holeError, profileOf, names } from '../../www/model.js';
import { geometry } from '../../www/model-geometry.js';
import { CAD_ENGINE } from '../../www/cad-schema.js';
import { encodePositions } from '../../www/mesh-data.js';
import { presetDefaults } from '../../www/presets.js';
import { creasedNormals, flatNormals } from '../../www/normals.js';

// The twelve triangles of the unit cube, wound outwards.
function cubeTriangles() {
  const out = [];
  const quads = [
    [[1, -1, -1], [1, 1, -1], [1, 1, 1], [1, -1, 1]],
    [[-1, -1, 1], [-1, 1, 1], [-1, 1, -1], [-1, -1, -1]],
    [[-1, 1, -1], [-1, 1, 1], [1, 1, 1], [1, 1, -1]],
    [[-1, -1, 1], [-1, -1, -1], [1, -1, -1], [1, -1, 1]],
    [[-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]],
    [[1, -1, -1], [-1, -1, -1], [-1, 1, -1], [1, 1, -1]],
  ];
  for (const [a, b, c, d] of quads) for (const p of [a, b, c, a, c, d]) out.push(...p.map((v) => v / 2));
  return new Float32Array(out);
}

const meshOf = (f) => ({ encoding: 'float32-le', triangles: f.length / 9, positions: encodePositions(f) });
const box = (over = {}) => ({ id: 'b1', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0], ...over });
const cube = meshOf(cubeTriangles());
const meshBody = (over = {}) => ({ ...box({ id: 'm1', type: 'mesh', name: 'Síť', size: [0.001, 5, 1000] }), mesh: cube, ...over });
const cadBody = (over = {}) => ({ ...box({ id: 'c1', type: 'cad', name: 'CAD', size: [0.001, 1, 1] }), cad: { version: 1, engine: CAD_ENGINE, root: { kind: 'primitive', type: 'box', size: [10, 10, 10] } }, ...over });
const hull = (params = presetDefaults('hull')) => box({ id: 'p1', type: 'preset', size: [30, 14, 90], preset: { shape: 'hull', params } });

test('names and profiles', () => {
  assert.deepEqual(Object.keys(names), ['box', 'cylinder', 'sphere', 'cone', 'extrusion', 'cad', 'mesh', 'preset']);
  assert.equal(names.preset, 'Předpřipravený tvar');
  assert.deepEqual(
    [box(), box({ type: 'cylinder' }), box({ type: 'extrusion', profile: 'circle' }), box({ type: 'extrusion', profile: 'hexagon' }), box({ type: 'sphere', profile: 'circle' })].map(profileOf),
    ['rectangle', 'circle', 'circle', null, null],
  );
});

test('the body rules of a document', () => {
  const cases = [
    ['empty list', [], true],
    ['not a list', { bodies: [] }, false],
    ['200 bodies', Array.from({ length: 200 }, (_, i) => box({ id: `b${i}` })), true],
    ['201 bodies', Array.from({ length: 201 }, (_, i) => box({ id: `b${i}` })), false],
    ['duplicate ids', [box(), box({ pos: [50, 5, 0] })], false],
    ['type from the prototype', [box({ type: 'constructor' })], false],
    ['unknown type', [box({ type: 'torus' })], false],
    ['id of 99 characters', [box({ id: 'x'.repeat(99) })], true],
    ['id of 100 characters', [box({ id: 'x'.repeat(100) })], false],
    ['empty id', [box({ id: '' })], false],
    ['name of 101 characters', [box({ name: 'x'.repeat(101) })], false],
    ['upper-case colour', [box({ color: '#ABCDEF' })], true],
    ['short colour', [box({ color: '#abc' })], false],
    ['box of 0.9 mm', [box({ size: [0.9, 10, 10] })], false],
    ['box of 1000.5 mm', [box({ size: [1000.5, 10, 10] })], false],
    ['mesh of 0.001 mm', [meshBody()], true],
    ['cad of 0.0009 mm', [cadBody({ size: [0.0009, 1, 1] })], false],
    ['position 5000.5', [box({ pos: [5000.5, 0, 0] })], false],
    ['rotation 5000', [box({ rot: [5000, -5000, 0] })], true],
    ['rotation NaN', [box({ rot: [NaN, 0, 0] })], false],
    ['extrusion without profile', [box({ type: 'extrusion' })], false],
    ['extrusion rectangle', [box({ type: 'extrusion', profile: 'rectangle', holes: [] })], true],
    ['taper 0.85', [box({ taper: -0.85 })], true],
    ['taper 0.95', [box({ taper: 0.95 })], false],
    ['bad modifiers', [box({ mods: { twist: 721 } })], false],
    ['smooth as text', [box({ smooth: 'yes' })], false],
    ['sculpted as text', [box({ sculpted: 'yes' })], true],
    ['locked, hidden, mirrorX, reference', [box({ locked: true, hidden: false, mirrorX: true, reference: true })], true],
    ['material', [box({ material: { metalness: 1, roughness: 0, emissive: 0.5 } })], true],
    ['metalness 1.1', [box({ material: { metalness: 1.1 } })], false],
    ['material a list', [box({ material: [] })], false],
    ['painted faces', [box({ faceColors: { 'c:0': '#000000', 'm:123456': '#FFFFFF' } })], true],
    ['face key of 7 digits', [box({ faceColors: { 'c:1234567': '#000000' } })], false],
    ['face key x:', [box({ faceColors: { 'x:1': '#000000' } })], false],
    ['face colour word', [box({ faceColors: { 'c:1': 'red' } })], false],
    ['faces a list', [box({ faceColors: ['#000000'] })], false],
    ['10 001 painted faces', [box({ faceColors: Object.fromEntries(Array.from({ length: 10001 }, (_, i) => [`m:${i}`, '#000000'])) })], false],
    ['hole in a sphere', [box({ type: 'sphere', holes: [{ x: 0, z: 0, diameter: 2 }] })], false],
    ['cad with no holes', [cadBody({ holes: [] })], true],
    ['cad with a hole', [cadBody({ holes: [{ x: 0, z: 0, diameter: 0.5 }] })], false],
    ['cad of another engine', [cadBody({ cad: { ...cadBody().cad, engine: 'replicad-1.2.2' } })], false],
    ['cad version 2', [cadBody({ cad: { ...cadBody().cad, version: 2 } })], false],
    ['cad with a broken recipe', [cadBody({ cad: { ...cadBody().cad, root: { kind: 'primitive', type: 'box', size: [0, 1, 1] } } })], false],
    ['cad with bindings', [cadBody({ bindings: { '0|size.0': 'a*2' } })], true],
    ['cad with a prototype binding', [cadBody({ bindings: JSON.parse('{"0|__proto__.x":"1"}') })], false],
    ['hull preset body', [hull()], true],
    ['hull with ridge 3', [hull({ ...presetDefaults('hull'), ridge: 3 })], false],
    ['preset without its record', [box({ type: 'preset' })], false],
    ['torus preset too deep', [box({ type: 'preset', size: [40, 8, 41], preset: { shape: 'torus', params: { tube: 8 } } })], false],
    ['mesh without a mesh', [meshBody({ mesh: undefined })], false],
    ['mesh with a damaged record', [meshBody({ mesh: { ...cube, triangles: 11 } })], false],
  ];
  for (const [label, bodies, expected] of cases) assert.equal(valid(bodies), expected, label);
});

test('the triangle limit of a project counts mesh bodies only', () => {
  const big = (n, seed) => {
    const f = new Float32Array(n * 9);
    for (let i = 0; i < f.length; i++) f[i] = (((i * 7919 + seed) % 1000) / 1000) - 0.5;
    f.set([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5]);
    return meshOf(f);
  };
  const a = meshBody({ id: 'a', mesh: big(200000, 1) });
  assert.equal(valid([a, meshBody({ id: 'b', mesh: big(100000, 2) }), box()]), true, '300 000');
  assert.equal(valid([a, meshBody({ id: 'b', mesh: big(100001, 3) })]), false, '300 001');
});

test('hole margins in rectangles and ellipses', () => {
  const INSIDE = 'Díra musí zůstat uvnitř tělesa s okrajem alespoň 0,1 mm.';
  const cyl = box({ type: 'cylinder', size: [10, 10, 10] });
  const oval = box({ type: 'extrusion', profile: 'circle', size: [40, 10, 20] });
  const cases = [
    ['rectangle, 0.1 mm margin in X', box(), [{ x: 5, z: 0, diameter: 9.79 }], ''],
    ['rectangle, short in X', box(), [{ x: 5, z: 0, diameter: 9.81 }], INSIDE],
    ['rectangle, short in Z', box(), [{ x: 0, z: -10, diameter: 9.81 }], INSIDE],
    ['rectangle, fits in Z', box(), [{ x: 0, z: -10, diameter: 9.79 }], ''],
    // the ellipse allows 2·5·(1 − (0.1 + 5·(1 − cos(π/96)))/5) ≈ 9.7946 mm in a 10 mm cylinder
    ['9.6 mm hole in a 10 mm cylinder', cyl, [{ x: 0, z: 0, diameter: 9.6 }], ''],
    ['9.79 mm hole', cyl, [{ x: 0, z: 0, diameter: 9.79 }], ''],
    ['9.795 mm hole fails by the chord sag', cyl, [{ x: 0, z: 0, diameter: 9.795 }], INSIDE],
    ['off-centre in a wide ellipse', oval, [{ x: 10, z: 0, diameter: 4 }], ''],
    ['the same hole across the narrow axis', oval, [{ x: 0, z: 10, diameter: 4 }], INSIDE],
    ['holes 0.1 mm apart', box(), [{ x: -3, z: 0, diameter: 4 }, { x: 1.1, z: 0, diameter: 4 }], ''],
    ['holes 0.05 mm apart', box(), [{ x: -3, z: 0, diameter: 4 }, { x: 1.05, z: 0, diameter: 4 }], 'Díry se nesmí dotýkat ani překrývat.'],
    ['diameter 0.9', box(), [{ x: 0, z: 0, diameter: 0.9 }], 'Průměr díry musí být alespoň 1 mm.'],
    ['missing x', box(), [{ z: 0, diameter: 2 }], 'Průměr díry musí být alespoň 1 mm.'],
    ['null hole', box(), [null], 'Průměr díry musí být alespoň 1 mm.'],
    ['25 holes', box(), Array(25).fill({ x: 0, z: 0, diameter: 1 }), 'Jedno těleso může mít nejvýše 24 děr.'],
    ['not a list', box(), 'x', 'Jedno těleso může mít nejvýše 24 děr.'],
    ['cone', box({ type: 'cone' }), [{ x: 0, z: 0, diameter: 2 }], 'Díry jsou dostupné pro kvádr, válec a vytaženou skicu.'],
    ['body without a size', box({ size: undefined }), [{ x: 0, z: 0, diameter: 2 }], INSIDE],
  ];
  for (const [label, body, holes, expected] of cases) assert.equal(holeError(body, holes), expected, label);
  assert.equal(holeError(box({ holes: [{ x: 9, z: 0, diameter: 2 }] })), INSIDE, 'defaults to the body holes');
  assert.equal(holeError(box()), '', 'no holes at all');
});

const points = (geo) => {
  const a = geo.getAttribute('position');
  return Array.from({ length: a.count }, (_, i) => [a.getX(i), a.getY(i), a.getZ(i)]);
};
const near = (a, b, eps = 1e-6) => Math.abs(a - b) < eps;

test('preview geometry: simple bodies, taper, holes, placeholder', () => {
  const top = (geo) => points(geo).filter((p) => near(p[1], 0.5));
  const widest = (pts) => Math.max(...pts.map((p) => Math.abs(p[0])));
  assert.ok(near(widest(top(geometry(box({ taper: 0.85 })))), 0.075), 'taper 0.85: 0.15 of the width at the top');
  assert.ok(near(widest(top(geometry(box({ taper: -0.85 })))), 0.925), 'taper −0.85: 1.85 times as wide');
  assert.ok(near(widest(points(geometry(box({ taper: 0.0005 })))), 0.5), 'a tiny taper does nothing');
  const bottom = points(geometry(box({ taper: 0.85 }))).filter((p) => near(p[1], -0.5));
  assert.ok(near(widest(bottom), 0.5), 'bottom unchanged');

  // a hole at body-local (4, −3) in a 20 × 10 × 30 box sits at unit (0.2, −0.1), radius 1 mm
  const holed = geometry(box({ holes: [{ x: 4, z: -3, diameter: 2 }] }));
  const ring = top(holed).filter((p) => Math.abs(p[0]) < 0.49 && Math.abs(p[2]) < 0.49);
  assert.equal(ring.length > 0, true);
  const xs = ring.map((p) => p[0]);
  const zs = ring.map((p) => p[2]);
  assert.ok(near((Math.min(...xs) + Math.max(...xs)) / 2, 0.2) && near((Math.min(...zs) + Math.max(...zs)) / 2, -0.1), 'hole not mirrored');
  assert.ok(near(Math.max(...xs) - Math.min(...xs), 2 / 20) && near(Math.max(...zs) - Math.min(...zs), 2 / 30), 'elliptic in unit space');
  assert.equal(new Set(ring.map((p) => p.map((v) => v.toFixed(6)).join())).size, 96, '96 corners');
  const bounds = [0, 1, 2].map((k) => [Math.min(...points(holed).map((p) => p[k])), Math.max(...points(holed).map((p) => p[k]))]);
  assert.deepEqual(bounds.flat().map((v) => +v.toFixed(9)), [-0.5, 0.5, -0.5, 0.5, -0.5, 0.5]);

  const disc = top(geometry(box({ type: 'extrusion', profile: 'circle', holes: [] })));
  assert.ok(disc.every((p) => Math.hypot(p[0], p[2]) < 0.5 + 1e-6) && disc.some((p) => near(Math.hypot(p[0], p[2]), 0.5)));

  const placeholder = geometry(cadBody({ taper: 0.5, mods: { twist: 90 } }));
  assert.deepEqual(points(placeholder).map((p) => p.map(Math.abs)).flat().every((v) => v === 0.5), true, 'unit box, no taper, no modifiers');
  for (const type of ['sphere', 'cone', 'cylinder']) {
    const pts = points(geometry(box({ type })));
    assert.ok(near(Math.max(...pts.map((p) => p[1])), 0.5) && near(Math.min(...pts.map((p) => p[1])), -0.5), type);
  }
  const cone = points(geometry(box({ type: 'cone' })));
  assert.ok(cone.filter((p) => near(p[1], 0.5)).every((p) => near(p[0], 0) && near(p[2], 0)), 'cone apex up');
});

test('mesh bodies: shading, copies and the modified-geometry cache', () => {
  const normalsOf = (geo) => Array.from(geo.getAttribute('normal').array);
  const flat = geometry(meshBody({ size: [10, 10, 10] }));
  assert.deepEqual(normalsOf(flat), Array.from(flatNormals(flat.getAttribute('position').array)));
  const again = geometry(meshBody({ size: [10, 10, 10] }));
  assert.notEqual(again, flat);
  flat.getAttribute('position').array.fill(7);
  assert.notEqual(again.getAttribute('position').array[0], 7, 'copies, not the cached geometry');
  assert.notEqual(geometry(meshBody()).getAttribute('position').array[0], 7);

  // sculpted: welded, smoothly shaded (a cube corner's normal is no axis)
  const sculpted = normalsOf(geometry(meshBody({ sculpted: true })));
  assert.ok(Math.abs(sculpted[0]) < 0.99 && Math.abs(sculpted[0]) > 0.1);
  // a sculpted mesh whose welding drops a sliver triangle stays flat
  const sliver = Float32Array.from([...cubeTriangles(), 0.1, 0.1, 0.5, 0.1002, 0.1, 0.5, 0.2, 0.3, 0.5]);
  const sliverBody = meshBody({ sculpted: true, mesh: meshOf(sliver) });
  assert.deepEqual(normalsOf(geometry(sliverBody)), Array.from(flatNormals(sliver)));

  // a live modifier on a smooth mesh: creased normals in real proportions after the modifier
  const size = [10, 40, 10];
  const smooth = geometry(meshBody({ size, smooth: true, mods: { twist: 90 } }));
  const pos = smooth.getAttribute('position').array;
  assert.ok(pos.length > cubeTriangles().length, 'refined before twisting');
  assert.deepEqual(normalsOf(smooth), Array.from(creasedNormals(pos, 40, size)));
  const plain = geometry(meshBody({ size, mods: { twist: 90 } }));
  assert.deepEqual(normalsOf(plain), Array.from(flatNormals(plain.getAttribute('position').array)));

  // two meshes of equal length with equal first and last 48 characters never share geometry
  const base = cubeTriangles();
  const other = base.slice();
  other[9 * 5 + 1] = 0.25; // a corner of the sixth triangle, in the middle of the text
  const recA = meshOf(base);
  const recB = meshOf(other);
  assert.equal(recA.positions.length, recB.positions.length);
  assert.equal(recA.positions.slice(0, 48), recB.positions.slice(0, 48));
  assert.equal(recA.positions.slice(-48), recB.positions.slice(-48));
  assert.notEqual(recA.positions, recB.positions);
  const mods = { array: { count: 2, dx: 20 } };
  const gA = geometry(meshBody({ mesh: recA, size: [10, 10, 10], mods }));
  const gB = geometry(meshBody({ mesh: recB, size: [10, 10, 10], mods }));
  assert.notDeepEqual(Array.from(gA.getAttribute('position').array), Array.from(gB.getAttribute('position').array));
  const gA2 = geometry(meshBody({ mesh: recA, size: [10, 10, 10], mods }));
  assert.notEqual(gA2, gA);
  assert.deepEqual(Array.from(gA2.getAttribute('position').array), Array.from(gA.getAttribute('position').array));
  assert.equal(gA.getAttribute('position').count, 2 * 36, 'two copies');
  assert.ok(near(Math.max(...points(gA).map((p) => p[0])), 2.5), 'copy shifted by 20 mm / 10 mm');
});
