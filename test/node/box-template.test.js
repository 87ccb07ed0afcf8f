// The box configurator's pure builders: box recipes and refusals, the set of
// sizes, the drawer grid, its plan and its package.
import test from 'node:test';
import assert from 'node:assert/strict';
import { DOMParser } from '@xmldom/xmldom';
import { unzipSync, strFromU8 } from '../../www/vendor/fflate.js';
import {
  boxRecipes, boxSetRecipes, BOX_MESSAGES, drawerTrays, drawerRecipes, mergeTrays, splitTray, drawerPlanSvg,
  drawerPackage, DRAWER_DEFAULTS, DRAWER_MESSAGES,
} from '../../www/box-template.js';
import { evaluateCSG } from '../../www/mesh-csg.js';
import { cornersVolume, cornersBounds } from '../../www/stl-write.js';

const settings = (over = {}) => ({ width: 90, depth: 60, height: 35, wall: 2, lid: 'snap', dividers: 0, bodyColor: '#3b82f6', lidColor: '#cbd5e1', clearance: 0.3, ...over });

// All boxes of a recipe tree as {size, pos}, in tree order.
function boxes(node, out = []) {
  if (node.kind === 'transform' && node.source.kind === 'primitive') out.push({ size: node.source.size, pos: node.pos });
  else if (node.kind === 'boolean') {
    boxes(node.left, out);
    boxes(node.right, out);
  }
  return out;
}
const near = (a, b, label) => a.forEach((v, i) => assert.ok(Math.abs(v - b[i]) < 1e-9, `${label}: ${a} vs ${b}`));

test('every lid type gives its parts at their places', () => {
  const table = [
    ['none', [['Krabička', 0]]],
    ['snap', [['Krabička', 0], ['Víko', 96]]],
    ['unknown', [['Krabička', 0], ['Víko', 96]]],
    ['slide', [['Krabička', 0], ['Zasouvací víko', 96]]],
    ['latch', [['Krabička', 0], ['Víko se západkou', 98]]],
    ['hinge', [['Krabička s pantem', 0], ['Výklopné víko', 98]]],
  ];
  for (const [lid, expected] of table) {
    const parts = boxRecipes(settings({ lid }));
    assert.deepEqual(parts.map((p) => [p.name, p.x]), expected, lid);
    assert.deepEqual(parts.map((p) => p.color), ['#3b82f6', '#cbd5e1'].slice(0, expected.length), lid);
  }
  // default box: plate 90 × 2 × 60 and a lip 85.4 × 3.1 × 55.4 at y 2 + 2.9/2
  const [, lid] = boxRecipes(settings());
  const [plate, lip] = boxes(lid.root);
  near(plate.size, [90, 2, 60], 'plate');
  near(plate.pos, [0, 1, 0], 'plate at');
  near(lip.size, [85.4, 3.1, 55.4], 'lip');
  near(lip.pos, [0, 2 + 2.9 / 2, 0], 'lip at');
  const [body, pocket] = boxes(boxRecipes(settings({ lid: 'none' }))[0].root);
  near(body.size, [90, 35, 60], 'body');
  near(body.pos, [0, 17.5, 0], 'body at');
  near(pocket.size, [86, 34, 56], 'pocket');
  near(pocket.pos, [0, 19, 0], 'pocket at');
});

test('the slide lid notch is at least 1 mm tall at the same centre', () => {
  for (const [wall, tall] of [[1, 1], [1.5, 1], [2, 1.2], [4, 2.4]]) {
    const lid = boxRecipes(settings({ lid: 'slide', wall }))[1].root;
    const notch = boxes(lid).at(-1);
    assert.ok(Math.abs(notch.size[1] - tall) < 1e-9, `wall ${wall}: ${notch.size[1]}`);
    assert.ok(Math.abs(notch.pos[1] - 0.85 * wall) < 1e-9);
  }
});

test('dividers, clearance and refusals', () => {
  const pockets = (over) => boxes(boxRecipes(settings({ lid: 'none', ...over }))[0].root).length - 1;
  assert.equal(pockets({ dividers: 2.6 }), 4);
  assert.equal(pockets({ dividers: 9 }), 7);
  assert.equal(pockets({ dividers: -1 }), 1);
  // an empty clearance field and 0 both give 0.3
  const lipOf = (clearance) => boxes(boxRecipes(settings({ clearance }))[1].root)[1].size;
  for (const c of ['', 0, null, undefined]) assert.deepEqual(lipOf(c), lipOf(0.3), `clearance ${c}`);
  assert.notDeepEqual(lipOf(1), lipOf(0.3));
  assert.doesNotThrow(() => boxRecipes(settings({ width: 30, depth: 30, height: 10, wall: 4 })));
  const refused = [
    [{ width: 20, dividers: 6 }, BOX_MESSAGES.dividers],
    [{ width: 10, wall: 4 }, BOX_MESSAGES.size],
    [{ width: 7.9 }, BOX_MESSAGES.size],
    [{ depth: 501 }, BOX_MESSAGES.size],
    [{ wall: 0.9 }, BOX_MESSAGES.size],
    [{ clearance: 3.1 }, BOX_MESSAGES.size],
    [{ clearance: -0.1 }, BOX_MESSAGES.size],
    [{ height: 10, wall: 8.5 }, BOX_MESSAGES.size],
    [{ width: NaN }, BOX_MESSAGES.size],
    [{ width: '' }, BOX_MESSAGES.size],
  ];
  for (const [over, message] of refused) assert.throws(() => boxRecipes(settings(over)), { message }, JSON.stringify(over));
});

test('a set of sizes skips what is too small and says which', () => {
  const set = boxSetRecipes(settings({ width: 90, depth: 10, height: 20, wall: 3 }), 3, 12);
  // 10 → 8.8 → 7.7 mm deep: the third is under the 8 mm a box needs
  assert.equal(set.built, 2);
  assert.deepEqual(set.skipped, ['#3']);
  assert.deepEqual(set.parts.map((p) => p.name), ['Krabička (1)', 'Víko (1)', 'Krabička (2)', 'Víko (2)']);
  assert.deepEqual(set.parts.map((p) => p.z), [0, 0, 20, 20]);
  const second = boxes(set.parts[2].root)[0];
  near(second.size, [79.2, 17.6, 8.8], 'second size');
  const full = boxSetRecipes(settings(), 3, 12);
  assert.equal(full.built, 3);
  assert.deepEqual(boxes(full.parts[4].root)[0].size, [69.7, 27.1, 46.5]);
});

test('drawer grid: cells, merges and splits', () => {
  const trays = drawerTrays(2, 2);
  assert.deepEqual(trays.map((t) => [t.x, t.z]), [[0, 0], [1, 0], [0, 1], [1, 1]]);
  const parts = drawerRecipes(DRAWER_DEFAULTS, trays);
  assert.deepEqual(parts.map((p) => p.name), ['Miska 01', 'Miska 02', 'Miska 03', 'Miska 04']);
  assert.deepEqual(parts.map((p) => p.color), ['#78ac9f', '#92a6bc', '#78ac9f', '#92a6bc']);
  near(boxes(parts[0].root)[0].size, [118.5, 30, 88.5], 'tray');
  near([parts[0].x, parts[0].z], [1 + 59.25 - 120, 1 + 44.25 - 90], 'tray place');
  near([parts[3].x, parts[3].z], [120.5 + 59.25 - 120, 90.5 + 44.25 - 90], 'last tray place');

  assert.equal(mergeTrays(trays, 0, 3), null, 'diagonal pair');
  assert.equal(mergeTrays(drawerTrays(3, 1), 0, 2), null, 'gap between them');
  assert.equal(mergeTrays(trays, 1, 1), null);
  const edited = trays.map((t, i) => (i === 1 ? { ...t, height: 50, across: 3 } : t));
  const merged = mergeTrays(edited, 1, 0);
  assert.deepEqual(merged[0], { x: 0, z: 0, w: 2, d: 1, height: 50, across: 3, down: 1 });
  assert.equal(merged.length, 3);
  assert.deepEqual(trays.map((t) => t.w), [1, 1, 1, 1], 'input kept');
  const column = mergeTrays(merged, 1, 2);
  assert.deepEqual(column.map((t) => [t.x, t.z, t.w, t.d]), [[0, 0, 2, 1], [0, 1, 2, 1]]);
  const square = mergeTrays(column, 0, 1);
  assert.deepEqual(square, [{ x: 0, z: 0, w: 2, d: 2, height: 50, across: 3, down: 1 }]);
  assert.equal(splitTray(trays, 0), null);
  const split = splitTray(square, 0);
  assert.deepEqual(split, drawerTrays(2, 2).map((t) => ({ ...t, height: 50 })));

  assert.throws(() => drawerRecipes(DRAWER_DEFAULTS, [{ ...trays[0], height: 2 }]), { message: 'Miska 01' + DRAWER_MESSAGES.tray });
  assert.throws(() => drawerRecipes(DRAWER_DEFAULTS, [trays[0], { ...trays[1], across: 1.5 }]), { message: 'Miska 02' + DRAWER_MESSAGES.tray });
  assert.throws(() => drawerRecipes({ ...DRAWER_DEFAULTS, width: 40, depth: 40, wall: 3 }, [{ ...trays[0], across: 5 }]), { message: DRAWER_MESSAGES.small });
  assert.throws(() => drawerRecipes({ ...DRAWER_DEFAULTS, width: NaN }, trays), { message: DRAWER_MESSAGES.fields });
});

test('the plan is strict SVG in millimetres', () => {
  const trays = mergeTrays(drawerTrays(3, 2), 0, 1);
  const errors = [];
  const doc = new DOMParser({ onError: (level, message) => errors.push(`${level}: ${message}`) })
    .parseFromString(drawerPlanSvg({ ...DRAWER_DEFAULTS, cols: 3 }, trays), 'image/svg+xml');
  assert.deepEqual(errors, []);
  const svg = doc.documentElement;
  assert.equal(svg.namespaceURI, 'http://www.w3.org/2000/svg');
  assert.equal(svg.getAttribute('width'), '240mm');
  assert.equal(svg.getAttribute('height'), '180mm');
  assert.equal(svg.getAttribute('viewBox'), '0 0 240 180');
  const rects = [...svg.getElementsByTagName('rect')].filter((r) => r.getAttribute('fill') === '#eff3ee');
  assert.equal(rects.length, 5);
  // the merged tray: two cells of (240 − 1)/3 less one gap
  assert.deepEqual(['x', 'y', 'width', 'height'].map((a) => Number(rects[0].getAttribute(a))), [1, 1, Math.round((2 * 239 / 3 - 1) * 1000) / 1000, 88.5]);
  const texts = [...svg.getElementsByTagName('text')];
  assert.deepEqual(texts.map((t) => t.textContent), ['Miska 01', 'Miska 02', 'Miska 03', 'Miska 04', 'Miska 05']);
  assert.equal(texts[0].getAttribute('text-anchor'), 'middle');
  assert.equal(Number(texts[1].getAttribute('font-size')), 5);
});

function readSTL(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  assert.equal(bytes.length, 84 + 50 * count);
  const p = new Float32Array(count * 9);
  for (let i = 0; i < count; i++) for (let k = 0; k < 9; k++) p[i * 9 + k] = view.getFloat32(84 + i * 50 + 12 + k * 4, true);
  return p;
}

test('the drawer package holds one centred Z-up STL per tray and the plan', async () => {
  const trays = mergeTrays(drawerTrays(2, 2), 0, 1).map((t, i) => (i === 0 ? { ...t, height: 45, across: 2 } : t));
  const seen = [];
  const evaluate = async (root, options) => {
    const result = await evaluateCSG(root, options);
    seen.push(result);
    return result;
  };
  const zip = unzipSync(await drawerPackage(DRAWER_DEFAULTS, trays, evaluate));
  assert.deepEqual(Object.keys(zip).sort(), ['Miska 01.stl', 'Miska 02.stl', 'Miska 03.stl', 'Planek.svg']);
  assert.match(strFromU8(zip['Planek.svg']), /^<\?xml/);
  const expected = { 'Miska 01.stl': [238, 88.5, 45], 'Miska 02.stl': [118.5, 88.5, 30] };
  for (const [name, size] of Object.entries(expected)) {
    const p = readSTL(zip[name]);
    const [min, max] = cornersBounds(p);
    near(max.map((v, k) => Math.round((v - min[k]) * 1e4) / 1e4), size, name);
    near([min[0] + max[0], min[1] + max[1], min[2]].map((v) => Math.round(v * 1e4) / 1e4 + 0), [0, 0, 0], `${name} placed`);
    // a turn, not a mirror: the volume stays positive
    assert.ok(cornersVolume(p) > 0, name);
  }
  // the evaluator's (centred) results are not moved
  for (const r of seen) {
    const ys = r.mesh.vertices.filter((_, i) => i % 3 === 1);
    assert.ok(Math.abs(Math.min(...ys) + r.size[1] / 2) < 1e-4);
  }
});
