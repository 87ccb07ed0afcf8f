import test from 'node:test';
import assert from 'node:assert/strict';
import { createEditorState, createStack, EditRefused } from '../../www/editor-state.js';
import {
  mirrorName, duplicateBody, mirrorCopy, splitMirror, kitBodies, SHIP_KITS, simpleBody, referenceBox, withModifier,
  multiCopies, selectionIds,
} from '../../www/editor-bodies.js';
import {
  printTriangles, stlBytes, outputMeshes, outputTriangles, printMeshes, inspect, overhangStats, drawingEdges,
} from '../../www/editor-output.js';
import { worldTriangles } from '../../www/world-triangles.js';
import { meshParts, triangleParts } from '../../www/three-mf.js';
import { setupCADTools, createResultCache } from '../../www/cad-tools.js';
import { formatFixed, formatNumber, parseNumber, fromDisplay, lengthText, rangeMessage } from '../../www/format.js';
import { valid } from '../../www/model.js';
import { presetBody } from '../../www/presets.js';
import { buildPrintAnalysisGeometry, lowestWorldY, ANALYSIS_COLORS } from '../../www/print-analysis.js';
import * as THREE from '../../www/vendor/three.module.js';

const box = (over = {}) => ({ ...simpleBody('box', []), ...over });

test('mirror names swap whole Czech side words only', () => {
  const cases = [
    ['Levé křídlo', 'Pravé křídlo'],
    ['Pravý motor', 'Levý motor'],
    ['levá tryska', 'Pravá tryska'],
    ['PRAVÁ noha', 'Levá noha'],
    ['Křídlo levé a pravé', 'Křídlo Pravé a Levé'],
    ['Kvádr 1', 'Kvádr 1 (zrcadlo)'],
    // inside another word: no swap
    ['Nelevé křídlo', 'Nelevé křídlo (zrcadlo)'],
    ['levéx', 'levéx (zrcadlo)'],
    ['levé2', 'levé2 (zrcadlo)'],
    ['(levé)', '(Pravé)'],
    ['x'.repeat(100), `${'x'.repeat(88)} (zrcadlo)`],
  ];
  for (const [name, expected] of cases) assert.equal(mirrorName(name), expected, name);
  assert.ok(mirrorName(`levé ${'a'.repeat(95)}`).length <= 100);
});

test('undo stacks trim by count and by size, a refusal changes nothing', () => {
  const stack = createStack({ entries: 50, chars: 100 });
  for (let i = 0; i < 60; i++) stack.push(String(i % 10));
  assert.equal(stack.length, 50);
  stack.clear();
  for (let i = 0; i < 5; i++) stack.push('x'.repeat(30));
  assert.deepEqual([stack.length, stack.chars], [3, 90]);
  stack.push('y'.repeat(500)); // one entry is always kept, even when it is too large
  assert.deepEqual([stack.length, stack.chars], [1, 500]);

  const state = createEditorState();
  const first = box({ name: 'A' });
  state.load([first]);
  for (let i = 1; i <= 51; i++) state.commit(state.snapshot().map((b) => ({ ...b, pos: [i, 20, 0] })));
  assert.equal(state.depth.undo, 50);
  while (state.undo()) { /* back to the oldest kept step */ }
  assert.equal(state.bodies[0].pos[0], 1, 'the first edit can no longer be undone');
  assert.equal(state.depth.redo, 50);
  state.commit(state.snapshot().map((b) => ({ ...b, name: 'B' })));
  assert.equal(state.depth.redo, 0, 'an edit after undo empties the redo stack');

  const before = { text: state.text, selected: state.selected, depth: state.depth };
  assert.throws(() => state.commit([{ ...first, size: [0.5, 40, 40] }], { message: 'Ne.' }), (e) => e instanceof EditRefused && e.message === 'Ne.');
  assert.deepEqual({ text: state.text, selected: state.selected, depth: state.depth }, before);

  // the large-size limit: 32 000 000 characters
  const big = createEditorState({ limits: { entries: 50, chars: 1000 } });
  big.load([box({ name: 'n'.repeat(90) })]);
  for (let i = 0; i < 20; i++) big.commit(big.snapshot().map((b) => ({ ...b, pos: [i, 20, 0] })));
  assert.ok(big.depth.undoChars <= 1000 && big.depth.undo < 20 && big.depth.undo > 1);
});

test('body commands', () => {
  const b = box({ name: 'Kvádr 1', pos: [4990, 20, 0], size: [40, 40, 40] });
  assert.equal(duplicateBody(b).pos[0], 5000);
  assert.equal(duplicateBody({ ...b, name: 'n'.repeat(100) }).name, `${'n'.repeat(94)} kopie`);
  const wing = kitBodies('wings')[1];
  const copy = mirrorCopy(wing);
  assert.deepEqual([copy.name, copy.pos[0], copy.rot], ['Pravé křídlo', 34, [90, -0, -180].map((v) => v + 0)]);
  const centred = mirrorCopy(box({ name: 'Kvádr 1', size: [40, 40, 40], pos: [0, 20, 0] }));
  assert.deepEqual([centred.name, centred.pos[0]], ['Kvádr 1 (zrcadlo)', 46]);

  const [original, twin] = splitMirror({ ...wing, mirrorX: true });
  assert.equal(original.mirrorX, undefined, 'the original stops mirroring in the same step');
  assert.equal(original.id, wing.id);
  assert.deepEqual([twin.name, twin.pos[0], twin.mirrorX], ['Levé křídlo (zrcadlo)', 34, undefined]);

  const all = Object.keys(SHIP_KITS).flatMap(kitBodies);
  assert.ok(valid(all));
  for (const kit of Object.values(SHIP_KITS)) {
    for (const k of kit.bodies.filter((x) => x.name.startsWith('Prav'))) assert.ok(k.pos[0] > 0, k.name);
  }
  assert.deepEqual(kitBodies('engines').map((x) => x.preset?.params.wall), [2.2, 2.2, undefined, undefined]);

  const list = [box({ name: 'A' }), box({ name: 'B', locked: true }), box({ name: 'C' })];
  assert.deepEqual(selectionIds(list, new Set([list[0].id, 'gone']), list[2].id), [list[2].id]);
  const ids = selectionIds(list, new Set(list.map((x) => x.id)), null);
  const mirrored = multiCopies(list, ids, 'mirror');
  assert.deepEqual(mirrored.added.map((x) => x.name), ['A (zrcadlo)', 'C (zrcadlo)']);
  assert.equal(multiCopies(Array.from({ length: 199 }, () => box()), ids.slice(0, 1), 'duplicate'), null);

  const ref = referenceBox(list, list[0], { min: [-20, 0, -20], max: [20, 40, 20] }, 2);
  assert.deepEqual(ref.box.size, [44, 44, 44]);
  assert.deepEqual(ref.box.pos, [20 + 5 + 22, 22, 0]);
  assert.equal(ref.list[0].reference, true);
  assert.equal(list[0].reference, undefined);
  assert.throws(() => referenceBox(list, list[0], { min: [-20, 0, -20], max: [20, 40, 20] }, 101), /Přídavek/);
  assert.throws(() => referenceBox(list, list[0], { min: [0, 0, 0], max: [999, 1, 1] }, 1), /1 do 1 000 mm/);

  assert.deepEqual(withModifier({ size: [900, 10, 10] }, 'arrayCount', 3), { array: { count: 3, dx: 1000 } });
  assert.deepEqual(withModifier({ size: [12.34, 10, 10] }, 'arrayCount', 2), { array: { count: 2, dx: 14.8 } });
  assert.equal(withModifier({ size: [1, 1, 1], mods: { array: { count: 3, dx: 2 } } }, 'arrayCount', 1), undefined);
  assert.deepEqual(withModifier({ mods: { twist: 20 } }, 'twist', 0), undefined);
});

test('number texts, units and the decimal comma', () => {
  const cases = [
    [formatFixed(40, 1), '40,0'],
    [formatFixed(0.0004, 2), '0,0004'],
    [formatFixed(-0.00001234, 1), '-0,0000123'],
    [formatFixed(0, 2), '0,00'],
    [formatFixed(-0.01, 1), '-0,01'],
    [formatFixed(1234.5, 1), '1234,5'],
    [formatNumber(1000), '1 000'],
    [formatNumber(0.001), '0,001'],
    [formatNumber(2.5), '2,5'],
    [lengthText(25.4, 'in', 2), '1,00'],
    [lengthText(15, 'cm', 1), '1,5'],
    [rangeMessage(1, 1000, 'mm'), 'Hodnota musí být v rozsahu 1 až 1 000 mm.'],
    [rangeMessage(1, 1000, 'cm'), 'Hodnota musí být v rozsahu 0,1 až 100 cm.'],
    [rangeMessage(-5000, 5000, 'in'), 'Hodnota musí být v rozsahu -196,8504 až 196,8504 in.'],
    [rangeMessage(-360, 360, '°'), 'Hodnota musí být v rozsahu -360 až 360 °.'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
  assert.deepEqual(['12,5', ' 1 000,25 ', '-3.25', '−2', ',5', '1,2345678', '', '1,2,3', 'abc', '1e3', 'Infinity'].map(parseNumber),
    [12.5, 1000.25, -3.25, -2, 0.5, 1.234568, NaN, NaN, NaN, NaN, NaN]);
  assert.equal(fromDisplay(1, 'in'), 25.4);
  assert.equal(fromDisplay(1.23456789, 'cm'), 12.345679);
});

// Rx · Ry · Rz: Z first, about world axes.
function rotateXYZ([x, y, z], [ax, ay, az]) {
  const r = (d) => (d * Math.PI) / 180;
  let c = Math.cos(r(az)), s = Math.sin(r(az));
  [x, y] = [c * x - s * y, s * x + c * y];
  c = Math.cos(r(ay)); s = Math.sin(r(ay));
  [x, z] = [c * x + s * z, -s * x + c * z];
  c = Math.cos(r(ax)); s = Math.sin(r(ax));
  [y, z] = [c * y - s * z, s * y + c * z];
  return [x, y, z];
}

function signedVolume(t) {
  let v = 0;
  for (let i = 0; i < t.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = t.slice(i, i + 9);
    v += ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx);
  }
  return v / 6;
}

const hasPoint = (t, p) => {
  for (let i = 0; i < t.length; i += 3) if (Math.hypot(t[i] - p[0], t[i + 1] - p[1], t[i + 2] - p[2]) < 1e-3) return true;
  return false;
};

test('output bodies: rotation order, kernel meshes, outward mirror twins', () => {
  const rot = [30, 45, 70];
  const body = box({ size: [10, 20, 30], pos: [100, 50, -20], rot });
  const tris = printTriangles([body]);
  const corner = rotateXYZ([5, 10, 15], rot).map((v, i) => v + body.pos[i]);
  assert.ok(hasPoint(tris, corner), 'corner placed by Rx·Ry·Rz');
  assert.ok(Math.abs(signedVolume(tris) - 6000) < 0.01);

  // a kernel mesh is in millimetres and never scaled
  const cad = { ...body, id: 'k', type: 'cad', cad: {}, holes: undefined };
  const mesh = { vertices: [-5, -10, -15, 5, -10, -15, -5, 10, -15], normals: [], triangles: [0, 1, 2] };
  const kt = printTriangles([cad], { dataFor: (b) => (b.id === 'k' ? { mesh } : null) });
  assert.equal(kt.length, 9);
  assert.ok(hasPoint(kt, rotateXYZ([5, -10, -15], rot).map((v, i) => v + body.pos[i])));
  assert.throws(() => printTriangles([cad]), { message: 'Nejdřív dokonči načtení přesné geometrie.' });

  const mirrored = { ...body, pos: [40, 50, 0], mirrorX: true };
  const entries = [...outputMeshes([mirrored])];
  assert.deepEqual(entries.map((e) => e.twin), [false, true]);
  const both = printTriangles([mirrored]);
  const half = both.length / 2;
  const twin = both.slice(half);
  assert.ok(signedVolume(twin) > 5999, 'the twin faces outwards');
  assert.ok(hasPoint(twin, [-corner[0] + 60, corner[1], corner[2] + 20].map((v, i) => (i === 0 ? -(corner[0] - 60) : v))));

  // hidden and reference bodies are no output
  assert.equal(printTriangles([{ ...body, hidden: true }, { ...body, id: 'r', reference: true }]).length, 0);
  assert.deepEqual(inspect([{ ...body, hidden: true }]).errors, ['Model zatím neobsahuje žádné těleso.']);
});

test('one hand-off: the estimator, STL, 3MF and the slicer get the same world triangles', () => {
  const bodies = [
    box({ id: 'a', size: [10, 20, 30], pos: [40, 15, -20], rot: [30, 45, 70], mirrorX: true, faceColors: { 'm:0': '#ff0000' } }),
    box({ id: 'b', size: [8, 8, 8], pos: [-30, 4, 10], rot: [0, 90, 0] }),
    box({ id: 'h', hidden: true }),
  ];
  const yUp = outputTriangles(bodies);
  const zUp = outputTriangles(bodies, { zUp: true, local: true });
  assert.deepEqual(yUp.map((e) => [e.body.id, e.twin]), [['a', false], ['a', true], ['b', false]]);
  // Z up is (x, −z, y) of Y up, exactly
  zUp.forEach((e, k) => {
    const y = yUp[k].triangles;
    for (let i = 0; i < y.length; i += 3) assert.deepEqual([e.triangles[i], e.triangles[i + 1], e.triangles[i + 2]], [y[i], -y[i + 2], y[i + 1]]);
  });
  // the estimator's list is the same numbers in 32 bits
  assert.deepEqual(printTriangles(bodies), Float32Array.from(yUp.flatMap((e) => [...e.triangles])));
  // the slicer's meshes are those triangles, already placed
  const meshes = printMeshes(bodies);
  assert.deepEqual(meshes.map((m) => worldTriangles(m).triangles), yUp.map((e) => e.triangles));
  assert.deepEqual(meshes.map((m) => m.userData), [{ id: 'a', twin: false }, { id: 'a', twin: true }, { id: 'b', twin: false }]);
  // 3MF parts from the hand-off equal the parts of the placed display meshes
  const fromEntries = triangleParts(zUp);
  const display = [...outputMeshes(bodies)].map((e) => e.mesh);
  assert.deepEqual(fromEntries, meshParts(display, bodies));
  assert.equal(fromEntries[0].colors[0], '#ff0000');
  // STL writes the Z-up triangles
  const view = new DataView(stlBytes(bodies).buffer);
  const first = [0, 1, 2].map((k) => view.getFloat32(84 + 12 + k * 4, true));
  assert.deepEqual(first, Array.from(Float32Array.from(zUp[0].triangles.slice(0, 3))));
});

test('binary STL is Z up with its winding kept', () => {
  const body = box({ size: [10, 20, 30], pos: [5, 10, 15], rot: [0, 0, 0] });
  const tris = printTriangles([body]);
  const bytes = stlBytes([body]);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  assert.equal(count, tris.length / 9);
  assert.equal(bytes.length, 84 + 50 * count);
  const written = [];
  for (let i = 0; i < count; i++) {
    const at = 84 + i * 50;
    const n = [0, 1, 2].map((k) => view.getFloat32(at + k * 4, true));
    const v = [];
    for (let k = 0; k < 9; k++) v.push(view.getFloat32(at + 12 + k * 4, true));
    // the stored normal agrees with the winding
    const e1 = [v[3] - v[0], v[4] - v[1], v[5] - v[2]];
    const e2 = [v[6] - v[0], v[7] - v[1], v[8] - v[2]];
    const c = [e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]];
    assert.ok(c[0] * n[0] + c[1] * n[1] + c[2] * n[2] > 0);
    written.push(...v);
  }
  for (let i = 0; i < tris.length; i += 3) {
    assert.ok(Math.abs(written[i] - tris[i]) < 1e-4);
    assert.ok(Math.abs(written[i + 1] + tris[i + 2]) < 1e-4);
    assert.ok(Math.abs(written[i + 2] - tris[i + 1]) < 1e-4);
  }
  assert.ok(signedVolume(Float32Array.from(written)) > 5999);
  assert.equal(stlBytes([]), null);
});

test('overhangs and drawing edges', () => {
  // a box standing on the bed has its bottom on the bed: no overhang
  const base = box({ size: [10, 10, 10], pos: [0, 5, 0] });
  assert.deepEqual(overhangStats([base]), { total: 600, over: 0, ratio: 0 });
  // a floating slab over it: its underside counts
  const slab = box({ size: [10, 2, 10], pos: [20, 20, 0] });
  const stats = overhangStats([base, slab]);
  assert.ok(Math.abs(stats.over - 100) < 1e-6);
  // the rule the analysis view draws: a box standing on an edge, turned 30°
  // about Z, has a face 60° from vertical that starts at the bed and rises
  // 8.7 mm (critical there), and one 30° from vertical (safe)
  const tilted = box({ size: [10, 10, 10], pos: [0, 20, 0], rot: [0, 0, 30] });
  const turned = overhangStats([tilted]);
  assert.ok(Math.abs(turned.over - 100) < 1e-3, `over ${turned.over}`);
  assert.ok(Math.abs(turned.ratio - 1 / 6) < 1e-6);
  // the view's classes over the same output, its bed at the lowest point
  for (const bodies of [[base, slab], [tilted], [base, tilted, slab]]) {
    const meshes = [...outputMeshes(bodies)].map((e) => e.mesh);
    const bed = Math.min(...meshes.map((m) => lowestWorldY(m.geometry, m.matrixWorld)));
    let total = 0, over = 0;
    for (const m of meshes) {
      const { geometry, stats: s } = buildPrintAnalysisGeometry(m.geometry, m.matrixWorld, bed);
      const colors = geometry.getAttribute('color').array;
      const positions = geometry.getAttribute('position').array;
      for (let t = 0; t < positions.length; t += 9) {
        const [a, b, c] = [0, 3, 6].map((k) => new THREE.Vector3().fromArray(positions, t + k).applyMatrix4(m.matrixWorld));
        const area = b.clone().sub(a).cross(c.clone().sub(a)).length() / 2;
        total += area;
        const drawn = (name) => [0, 1, 2].every((k) => colors[t + k] === Math.fround(ANALYSIS_COLORS[name][k]));
        if (drawn('critical') || drawn('warning')) over += area;
      }
      assert.ok(s.totalTris > 0);
    }
    const st = overhangStats(bodies);
    assert.ok(Math.abs(st.total - total) < 1e-3 && Math.abs(st.over - over) < 1e-3, `${bodies.length}: ${st.over} vs ${over}`);
  }
  assert.equal(drawingEdges([base]).length, 12 * 6);
  const lines = [0, 0, 0, 1, 0, 0];
  const cad = { ...base, id: 'k', type: 'cad', pos: [10, 0, 0] };
  assert.deepEqual([...drawingEdges([cad], { dataFor: () => ({ mesh: { vertices: [0, 0, 0, 1, 0, 0, 0, 1, 0], triangles: [0, 1, 2] }, edgeMesh: { lines } }) })], [10, 0, 0, 11, 0, 0]);
});

test('kernel data: hydration, size check, late results dropped after a reset', async () => {
  const calls = [];
  const client = () => ({
    analyze(root) {
      return new Promise((resolve, reject) => calls.push({ root, resolve, reject }));
    },
    cancel() {
      for (const c of calls.splice(0)) c.reject(new Error('Výpočet zrušen.'));
    },
  });
  const exact = { ...presetBody('rounded', [50, 20, 35], { radius: 3 }), id: 'a', type: 'cad', cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 10, 10] } }, size: [10, 10, 10] };
  const wrong = { ...exact, id: 'b', cad: { ...exact.cad, root: { kind: 'primitive', type: 'box', size: [10, 10, 11] } } };
  let bodies = [exact, wrong, box()];
  const errors = [];
  let renders = 0;
  const tools = setupCADTools({ getBodies: () => bodies, createCADClient: client, onError: (m) => m && errors.push(m), render: () => renders++ });
  const run = tools.hydrate();
  await new Promise((r) => setImmediate(r));
  calls[0].resolve({ size: [10, 10, 10], mesh: { vertices: [] } });
  await new Promise((r) => setImmediate(r));
  calls[1].resolve({ size: [10, 10, 11.001], mesh: { vertices: [] } });
  await run;
  assert.ok(tools.dataFor(exact));
  assert.equal(tools.dataFor(wrong), undefined);
  assert.deepEqual(errors, ['Rozměry uloženého CAD dílu neodpovídají jeho geometrii. Použij platnou zálohu.']);
  assert.equal(renders, 1);

  // a reset drops the running hydration's late result
  bodies = [wrong];
  const late = tools.hydrate();
  await new Promise((r) => setImmediate(r));
  const pending = calls[0];
  tools.reset();
  pending.resolve?.({ size: [10, 10, 11], mesh: { vertices: [] } });
  await late;
  assert.equal(tools.dataFor(wrong), undefined);

  // the cache keeps the results of bodies on screen
  const keys = new Set(['keep']);
  const cache = createResultCache({ limit: 2, currentKeys: () => keys });
  cache.set('keep', 1);
  cache.set('x', 2);
  cache.set('y', 3);
  assert.deepEqual([cache.has('keep'), cache.has('x'), cache.has('y')], [true, false, true]);
});
