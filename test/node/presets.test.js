import test from 'node:test';
import assert from 'node:assert/strict';
import { PRESETS, presetDefaults, presetError, presetBody, profileCommands } from '../../www/presets.js';
import { presetGeometry, shipGeometry, sweep, polygonSection, SHIP_SHAPES } from '../../www/preset-geometry.js';

const SIZE = 'Zadej rozměry od 1 do 1 000 mm.';

test('preset list, defaults and bodies', () => {
  assert.deepEqual(PRESETS.map((p) => p.id), ['heart', 'star', 'polygon', 'prow', 'wedge', 'tube', 'torus', 'rounded', 'hull', 'blade', 'spike']);
  assert.ok(Object.isFrozen(PRESETS) && Object.isFrozen(PRESETS[0]) && Object.isFrozen(PRESETS[0].size));
  assert.deepEqual(presetDefaults('star'), { points: 5, inner: 0.45, sides: 6, wall: 3, radius: 3, tube: 8, chamfer: 0.18, nose: 0.35, tip: 0, tail: 0.7, ridge: 1.2, bend: 0.5, curl: 2 });
  assert.equal(presetDefaults('blade').chamfer, 0.25);
  assert.deepEqual([presetDefaults('spike').chamfer, presetDefaults('spike').bend], [0, 0]);
  // every preset is valid at its default size with the palette's parameters
  for (const p of PRESETS) assert.equal(presetError(p.id, [...p.size], presetDefaults(p.id)), '', p.id);
  assert.deepEqual([...SHIP_SHAPES].sort(), ['blade', 'hull', 'spike']);

  const params = presetDefaults('wedge');
  const body = presetBody('wedge', [40, 25, 30], params);
  assert.match(body.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.deepEqual({ ...body, id: 0 }, {
    id: 0, type: 'preset', name: 'Klín', color: '#63b5a0', size: [40, 25, 30], pos: [0, 12.5, 0], rot: [0, 0, 0],
    preset: { shape: 'wedge', params },
  });
  assert.notEqual(body.preset.params, params);
  assert.equal(presetBody('heart', [40, 8, 40], {}, 'Moje').name, 'Moje');
  assert.throws(() => presetBody('tube', [30, 40, 20], { wall: 9.999 }), { message: 'Stěna musí být alespoň 0,1 mm a menší než polovina průměru.' });
});

test('preset rules in their order', () => {
  const d = presetDefaults;
  const cases = [
    ['star', [40, 8, 40], { points: 3, inner: 0.8 }, ''],
    ['star', [40, 8, 40], { points: 3.5, inner: 0.5 }, 'Hvězda má 3 až 12 cípů a poměr vnitřního poloměru 0,2 až 0,8.'],
    ['star', [40, 8, 40], { points: 12, inner: 0.19 }, 'Hvězda má 3 až 12 cípů a poměr vnitřního poloměru 0,2 až 0,8.'],
    ['star', [40, 8, 40], { inner: 0.5 }, 'Hvězda má 3 až 12 cípů a poměr vnitřního poloměru 0,2 až 0,8.'],
    ['polygon', [40, 10, 40], { sides: 13 }, 'Mnohoúhelník má 3 až 12 stran.'],
    ['hull', [30, 14, 90], { ...d('hull'), sides: 2 }, 'Průřez má 3 až 12 stran.'],
    ['spike', [8, 8, 40], { ...d('spike'), chamfer: 0.46 }, 'Zkosení hran je 0 až 0,45.'],
    ['hull', [30, 14, 90], { ...d('hull'), nose: 0.91 }, 'Příď 0,05–0,9, špička 0–1, záď 0,1–1 a hřbet 0,3–2.'],
    ['hull', [30, 14, 90], { ...d('hull'), tip: 1, ridge: 2 }, ''],
    ['blade', [40, 4, 60], { ...d('blade'), bend: -1.01 }, 'Špička 0–0,8, ohyb −1 až 1 a zakřivení ke špičce 1–4.'],
    ['spike', [8, 8, 40], { ...d('spike'), curl: 4, tip: 0.8 }, ''],
    ['tube', [30, 40, 20], { wall: 9.999 }, 'Stěna musí být alespoň 0,1 mm a menší než polovina průměru.'],
    ['tube', [30, 40, 20], { wall: 9.998 }, ''],
    ['tube', [30, 40, 20], { wall: 0.09 }, 'Stěna musí být alespoň 0,1 mm a menší než polovina průměru.'],
    ['rounded', [50, 20, 35], { radius: 9.998 }, ''],
    ['rounded', [50, 20, 35], { radius: 9.999 }, 'Poloměr musí být alespoň 0,1 mm a menší než polovina nejmenšího rozměru.'],
    ['torus', [40, 8, 40], { tube: 8 }, ''],
    ['torus', [40, 8, 41], { tube: 8 }, 'Prstenec má kruhový průměr a průřez menší než polovina vnějšího průměru.'],
    ['torus', [40, 20, 40], { tube: 20 }, 'Prstenec má kruhový průměr a průřez menší než polovina vnějšího průměru.'],
    ['torus', [40, 8.0000005, 40], { tube: 8 }, ''],
    ['wedge', [1, 1000, 1], {}, ''],
    ['wedge', [0.5, 10, 10], {}, SIZE],
    ['wedge', [10, 10], {}, SIZE],
    ['wedge', [10, 10, Infinity], {}, SIZE],
    ['cube', [10, 10, 10], {}, SIZE],
    ['wedge', [10, 10, 10], null, 'Neplatné parametry tvaru.'],
    ['wedge', [10, 10, 10], [1, 2], 'Neplatné parametry tvaru.'],
    ['star', [0, 0, 0], 'x', 'Neplatné parametry tvaru.'],
    ['star', [40, 8, 40], { points: '5', inner: 0.45 }, 'Hvězda má 3 až 12 cípů a poměr vnitřního poloměru 0,2 až 0,8.'],
  ];
  for (const [id, size, params, expected] of cases) assert.equal(presetError(id, size, params), expected, `${id} ${JSON.stringify(params)}`);
  assert.equal(presetError('wedge', [10, 10, 10]), '', 'params default to an empty record');
});

test('outline commands of heart, star and polygon', () => {
  const heart = profileCommands('heart', {});
  assert.deepEqual(heart[0], { op: 'M', p: [0, 0.5] });
  assert.deepEqual(heart[1], { op: 'C', c1: [-0.15, 0.3], c2: [-0.5, 0.1], p: [-0.5, -0.15] });
  assert.deepEqual(heart.at(-2).p, [0, 0.5]);
  assert.deepEqual(heart.at(-1), { op: 'Z' });

  for (const [id, params, n] of [['star', { points: 5, inner: 0.45 }, 10], ['star', { points: 3, inner: 0.8 }, 6], ['polygon', { sides: 5 }, 5], ['polygon', { sides: 6 }, 6], ['star', {}, 10], ['polygon', {}, 6]]) {
    const cmds = profileCommands(id, params);
    assert.equal(cmds.length, n + 1, id);
    assert.deepEqual(cmds.map((c) => c.op), ['M', ...Array(n - 1).fill('L'), 'Z']);
    const pts = cmds.slice(0, -1).map((c) => c.p);
    for (const k of [0, 1]) {
      const vals = pts.map((p) => p[k]);
      assert.ok(Math.abs(Math.min(...vals) + 0.5) < 1e-12 && Math.abs(Math.max(...vals) - 0.5) < 1e-12, `${id} ${n} axis ${k}`);
    }
    // the first corner is at −90°: on the −b edge, centred in a
    assert.ok(Math.abs(pts[0][1] + 0.5) < 1e-12 && Math.abs(pts[0][0]) < 1e-12);
  }
  // the pentagon is stretched: its corners at ±0.5 in b although a circle's would not be
  const penta = profileCommands('polygon', { sides: 5 }).slice(0, -1).map((c) => c.p);
  assert.ok(penta.some((p) => Math.abs(p[1] - 0.5) < 1e-12));
  assert.deepEqual(profileCommands('wedge', {}), []);
});

const positions = (geo) => {
  const a = geo.getAttribute('position');
  return Array.from({ length: a.count }, (_, i) => [a.getX(i), a.getY(i), a.getZ(i)]);
};
// The predicate holds for a non-empty selection.
const allOf = (list, pred) => list.length > 0 && list.every(pred);
const bounds = (pts) => [0, 1, 2].map((k) => [Math.min(...pts.map((p) => p[k])), Math.max(...pts.map((p) => p[k]))]);

test('preview geometry fills the unit cube and faces the right way', () => {
  for (const p of PRESETS) {
    const geo = presetGeometry({ size: [...p.size], preset: { shape: p.id, params: presetDefaults(p.id) } });
    for (const [lo, hi] of bounds(positions(geo))) {
      assert.ok(Math.abs(lo + 0.5) < 1e-6 && Math.abs(hi - 0.5) < 1e-6, `${p.id} spans the unit cube`);
    }
  }
  // heart: point at +Z (a mirrored Z would put the lobes there)
  const heart = positions(presetGeometry({ size: [40, 8, 40], preset: { shape: 'heart', params: {} } }));
  assert.ok(allOf(heart.filter((q) => q[2] > 0.499), (q) => Math.abs(q[0]) < 1e-6), 'single point at +Z');
  assert.ok(allOf(heart.filter((q) => q[2] < -0.5 + 1e-7), (q) => Math.abs(Math.abs(q[0]) - 0.25) < 1e-6), 'lobes at −Z');
  // wedge: vertical face at −X, slope falling towards +X
  const wedge = positions(presetGeometry({ size: [40, 25, 30], preset: { shape: 'wedge', params: {} } }));
  assert.ok(allOf(wedge.filter((q) => q[1] > 0.499), (q) => Math.abs(q[0] + 0.5) < 1e-6), 'top edge at −X');
  // prow: apex at −Z
  const prow = positions(presetGeometry({ size: [32, 16, 50], preset: { shape: 'prow', params: {} } }));
  assert.ok(allOf(prow.filter((q) => q[2] < -0.499), (q) => Math.hypot(q[0], q[1]) < 1e-6));
  // tube: elliptic hole of radii (sx − 2·wall)/(2·sx) and (sz − 2·wall)/(2·sz)
  const tube = positions(presetGeometry({ size: [30, 40, 20], preset: { shape: 'tube', params: { wall: 3 } } }));
  const inner = tube.filter((q) => Math.hypot(q[0], q[2]) < 0.45);
  assert.deepEqual(bounds(inner).map(([, hi]) => +hi.toFixed(6)), [0.4, 0.5, 0.35]);
});

// Signed volume of an indexed or plain geometry.
const volume = (geo) => {
  const p = positions(geo);
  const idx = geo.index ? Array.from(geo.index.array) : p.map((_, i) => i);
  let v = 0;
  for (let i = 0; i < idx.length; i += 3) {
    const [a, b, c] = [p[idx[i]], p[idx[i + 1]], p[idx[i + 2]]];
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
};

test('swept ship parts', () => {
  const hull = (tip) => shipGeometry('hull', { ...presetDefaults('hull'), tip });
  // 12 section points (6 sides, chamfered), 34 stations: 12·34·2 strip triangles + caps
  assert.equal(hull(0).index.count / 3, 12 * 34 * 2 + 12, 'pointed bow: stern cap only');
  assert.equal(hull(0.5).index.count / 3, 12 * 34 * 2 + 24, 'blunt bow gets a cap');
  for (const geo of [hull(0), hull(0.5), shipGeometry('blade', presetDefaults('blade')), shipGeometry('spike', presetDefaults('spike'))]) {
    assert.ok(volume(geo) > 0, 'faces point outwards');
  }
  // the bow of the hull is at −Z: its narrow end
  const hp = positions(hull(0));
  assert.ok(allOf(hp.filter((q) => q[2] < -0.499), (q) => Math.abs(q[0]) < 1e-6));

  // blade: straight without bend; bent +X by 0.6 of the length at the tip with bend 1
  const straight = positions(shipGeometry('blade', { ...presetDefaults('blade'), bend: 0 }));
  const key = (q) => q.map((v) => v.toFixed(5)).join();
  const set = new Set(straight.map(key));
  assert.ok(straight.every((q) => set.has(key([-q[0] + 0, q[1], q[2]]))), 'symmetric in X');
  const bent = positions(shipGeometry('blade', { ...presetDefaults('blade'), bend: 1, tip: 0 }));
  // before normalisation the root spans x −0.25…0.25 and the tip sits at x = 0.6
  const tipPts = bent.filter((q) => q[2] < -0.499);
  assert.ok(allOf(tipPts, (q) => Math.abs(q[0] - 0.5) < 1e-4), 'tip at +X');
  const rootX = bounds(bent.filter((q) => q[2] > 0.499)).at(0);
  assert.ok(Math.abs((rootX[0] + rootX[1]) / 2 - (0 - 0.175) / 0.85) < 1e-3, 'root centre 0.6/0.85 left of the tip');

  assert.throws(() => shipGeometry('star', {}), { message: 'Neznámý díl lodi.' });
  assert.equal(shipGeometry('spike', {}).index.count, shipGeometry('spike', presetDefaults('spike')).index.count, 'missing parameters take defaults');
});

test('polygon sections and the sweep builder', () => {
  const sq = polygonSection(4, 0);
  assert.deepEqual(sq.map((p) => p.map((v) => +v.toFixed(9) + 0)), [[0, 1], [1, 0], [0, -1], [-1, 0]], 'first at the top, then clockwise');
  const ch = polygonSection(4, 0.25);
  assert.equal(ch.length, 8);
  assert.deepEqual(ch.slice(0, 2).map((p) => p.map((v) => +v.toFixed(9) + 0)), [[-0.25, 0.75], [0.25, 0.75]]);

  // a square prism along Z; both caps; outward; scaled into the unit cube
  const geo = sweep({ stations: 2, frame: (t) => ({ p: [0, 0, 10 * t], n: [1, 0, 0], b: [0, 1, 0] }), section: () => [[-1, -2], [1, -2], [1, 2], [-1, 2]] });
  assert.equal(geo.index.count / 3, 4 * 2 * 2 + 2 * 4);
  assert.ok(Math.abs(volume(geo) - 1) < 1e-6);
  const noCaps = sweep({ stations: 1, frame: (t) => ({ p: [0, 0, t], n: [1, 0, 0], b: [0, 1, 0] }), section: () => [[0, 0], [1, 0], [0, 1]], capStart: false, capEnd: false });
  assert.equal(noCaps.index.count / 3, 6);
});

test('a preset body without params: the body rules and the recipe rules agree', async () => {
  const { valid } = await import('../../www/model.js');
  const { validRecipe, localRecipe } = await import('../../www/cad-schema.js');
  const heart = presetBody('heart', [40, 8, 40], {});
  const cases = [
    // [label, preset record, accepted]
    ['params given', { shape: 'heart', params: {} }, true],
    ['params missing', { shape: 'heart' }, false],
    ['params null', { shape: 'heart', params: null }, false],
    ['params a list', { shape: 'heart', params: [] }, false],
  ];
  for (const [label, preset, accepted] of cases) {
    const body = { ...heart, preset };
    assert.equal(valid([body]), accepted, `${label}: body`);
    assert.equal(validRecipe(localRecipe(body)), accepted, `${label}: recipe`);
  }
  // presetBody itself always writes a record
  assert.deepEqual(presetBody('heart', [40, 8, 40]).preset, { shape: 'heart', params: {} });
});

test('preset body names are cut as body names are', async () => {
  const { valid } = await import('../../www/model.js');
  const long = 'Dílek '.repeat(30);
  const emoji = `${'x'.repeat(99)}😀 konec`; // the pair would straddle the 100th unit
  const cases = [
    // [given, name]
    [long, long.slice(0, 100)],
    [emoji, 'x'.repeat(99)],
    ['', 'Srdce'],
    [undefined, 'Srdce'],
  ];
  for (const [given, name] of cases) {
    const body = presetBody('heart', [40, 8, 40], {}, given);
    assert.equal(body.name, name);
    assert.ok(valid([body]));
  }
});
