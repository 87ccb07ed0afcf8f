import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import opentype from '../../www/vendor/opentype.module.js';
import { clearanceSteps, buildToleranceTest, clearanceLabel, toleranceSTL } from '../../www/tolerance-test.js';
import { loadManifold, polygonsOf } from '../../www/manifold-loader.js';
import { watchWasmMemories } from '../support/wasm-memory.js';

// The library keeps its memory to itself; catch it as the module is instantiated.
const memories = watchWasmMemories();

const fontFile = new URL('../../www/vendor/fonts/DejaVuSans-Bold.ttf', import.meta.url);
const font = opentype.parse((await readFile(fontFile)).buffer.slice(0));

test('clearanceSteps', { timeout: 10_000 }, () => {
  const range = 'Vůle zadej od 0 do 2 mm a krok větší než 0.';
  const two = 'Vzorek potřebuje aspoň dvě různé vůle.';
  const cases = [
    [[0.1, 0.5, 0.1], [0.1, 0.2, 0.3, 0.4, 0.5]],
    [[0, 2, 0.1], [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8]],
    [[0.15, 0.3, 0.05], [0.15, 0.2, 0.25, 0.3]],
    [[0.05, 0.3, 0.07], [0.05, 0.12, 0.19, 0.26]],
    [[1.5, 2, 0.5], [1.5, 2]],
    [[0, 0.02, 0.004], [0, 0.01, 0.02]], // a step finer than the rounding repeats no value
    [[0.3, 0.3, 0.1], two],
    [[0.3, 0.35, 0.1], two],
    [[0.5, 0.1, 0.1], range],
    [[-0.1, 0.5, 0.1], range],
    [[0.1, 2.5, 0.1], range],
    [[0.1, 0.5, 0], range],
    [[0.1, 0.5, -0.1], range],
    [[Number.NaN, 0.5, 0.1], range],
    [[0.1, Infinity, 0.1], range],
    [['0.1', 0.5, 0.1], range],
  ];
  for (const [args, expected] of cases) {
    if (typeof expected === 'string') assert.throws(() => clearanceSteps(...args), { message: expected }, String(args));
    else assert.deepEqual(clearanceSteps(...args), expected, String(args));
  }
  assert.deepEqual([0, 0.1, 0.25, 1, 1.5].map(clearanceLabel), ['.00', '.10', '.25', '1.00', '1.50']);
});

// The sample as a Manifold again (corners merged by position), so its
// sections can be read.
async function asManifold(positions) {
  const wasm = await loadManifold();
  const index = new Map();
  const vertProperties = [];
  const triVerts = new Uint32Array(positions.length / 3);
  for (let i = 0; i < triVerts.length; i++) {
    const key = `${positions[i * 3]},${positions[i * 3 + 1]},${positions[i * 3 + 2]}`;
    if (!index.has(key)) {
      index.set(key, vertProperties.length / 3);
      vertProperties.push(positions[i * 3], positions[i * 3 + 1], positions[i * 3 + 2]);
    }
    triVerts[i] = index.get(key);
  }
  return new wasm.Manifold(new wasm.Mesh({ numProp: 3, triVerts, vertProperties: new Float32Array(vertProperties) }));
}

function sectionAt(manifold, z) {
  const section = manifold.slice(z);
  try {
    return polygonsOf(section);
  } finally {
    section.delete();
  }
}

const area = (poly) => poly.reduce((sum, [x, y], i) => {
  const [x2, y2] = poly[(i + 1) % poly.length];
  return sum + (x * y2 - x2 * y);
}, 0) / 2;
const centre = (poly) => poly.reduce(([sx, sy], [x, y]) => [sx + x / poly.length, sy + y / poly.length], [0, 0]);
const bounds = (poly) => ({
  minX: Math.min(...poly.map((p) => p[0])), maxX: Math.max(...poly.map((p) => p[0])),
  minY: Math.min(...poly.map((p) => p[1])), maxY: Math.max(...poly.map((p) => p[1])),
});
// The radius of a regular 48-gon of the given area.
const radiusOf = (a) => Math.sqrt(Math.abs(a) / (24 * Math.sin((2 * Math.PI) / 48)));

test('the default sample: closed, holes and pegs of the right sizes, labels engraved 0.6 mm and readable from above', { timeout: 60_000 }, async () => {
  const sample = await buildToleranceTest({}, font);
  assert.deepEqual(sample.steps, [0.1, 0.2, 0.3, 0.4, 0.5]);
  assert.equal(sample.positions.length, sample.triangles * 9);
  // plates 69 × 25 × 4 and 69 × 15 × 3 with a 6 mm gap; pegs 8 + 3 = 11 mm tall
  assert.deepEqual(sample.size.map((v) => Math.round(v * 1000) / 1000), [69, 46, 11]);

  const manifold = await asManifold(sample.positions);
  try {
    assert.equal(manifold.status(), 'NoError');
    // Hole plate at z = 2: the plate outline, five round holes and nothing else.
    const low = sectionAt(manifold, 2).filter((p) => bounds(p).minY > 0);
    const holes = low.filter((p) => area(p) < 0).sort((a, b) => centre(a)[0] - centre(b)[0]);
    assert.equal(holes.length, 5);
    holes.forEach((hole, i) => {
      const [x, y] = centre(hole);
      assert.ok(Math.abs(x - (2 + 13 * (i + 0.5))) < 1e-3, `hole ${i} x ${x}`);
      assert.ok(Math.abs(y - (25 - 2.5 - 5)) < 1e-3, `hole ${i} y ${y}`);
      assert.ok(Math.abs(radiusOf(area(hole)) - (2.5 + sample.steps[i])) < 1e-3, `hole ${i} radius`);
    });
    // Pegs at z = 5: five discs of radius 2.5 centred under the holes.
    const pegs = sectionAt(manifold, 5).sort((a, b) => centre(a)[0] - centre(b)[0]);
    assert.equal(pegs.length, 5);
    pegs.forEach((peg, i) => {
      const [x, y] = centre(peg);
      assert.ok(area(peg) > 0);
      assert.ok(Math.abs(x - (2 + 13 * (i + 0.5))) < 1e-3 && Math.abs(y - (-6 - 7.5)) < 1e-3, `peg ${i}`);
      assert.ok(Math.abs(radiusOf(area(peg)) - 2.5) < 1e-3, `peg ${i} radius`);
    });
    // The engraving: just below its floor only the holes cut the plate,
    // just above it the labels do too.
    const holeCount = (z) => sectionAt(manifold, z).filter((p) => bounds(p).minY > 0 && area(p) < 0).length;
    assert.equal(holeCount(4 - 0.6 - 0.02), 5);
    const engraved = sectionAt(manifold, 4 - 0.6 + 0.02).filter((p) => bounds(p).minY > 0 && bounds(p).maxY < 8);
    assert.ok(engraved.length >= 5 * 3, `label pieces: ${engraved.length}`);
    // Each label ".N0" is centred under its hole, 3.2 mm tall from y = 3,
    // and reads from above: the point sits left of the digits, on the baseline.
    for (let i = 0; i < 5; i++) {
      const x = 2 + 13 * (i + 0.5);
      const pieces = engraved.filter((p) => Math.abs(centre(p)[0] - x) < 6);
      const box = bounds(pieces.flat());
      assert.ok(Math.abs((box.minX + box.maxX) / 2 - x) < 0.05, `label ${i} centred`);
      // (round digits overshoot the cap height a little, evenly at both ends)
      assert.ok(Math.abs((box.minY + box.maxY) / 2 - 4.6) < 0.05, `label ${i} centred at y 4.6: ${box.minY}–${box.maxY}`);
      assert.ok(Math.abs(box.maxY - box.minY - 3.2) < 0.2, `label ${i} 3.2 mm tall: ${box.minY}–${box.maxY}`);
      const outer = pieces.filter((p) => area(p) < 0); // material removed: holes in the plate's section
      const dot = outer.reduce((a, b) => (Math.abs(area(a)) < Math.abs(area(b)) ? a : b));
      const dotBox = bounds(dot);
      assert.ok(Math.abs(dotBox.minX - box.minX) < 0.05, `label ${i}: the point comes first`);
      assert.ok(Math.abs(dotBox.minY - box.minY) < 0.15 && dotBox.maxY < box.minY + 1.2, `label ${i}: the point sits on the baseline`);
    }
  } finally {
    manifold.delete();
  }
});

test('sizes follow the settings; refused settings name the field', { timeout: 60_000 }, async () => {
  const sample = await buildToleranceTest({ diameter: 10, height: 3, from: 0, to: 1, step: 0.5 }, font);
  assert.deepEqual(sample.steps, [0, 0.5, 1]);
  const pitch = 10 + 2 * 1 + 7;
  assert.deepEqual(sample.size.map((v) => Math.round(v * 1000) / 1000), [3 * pitch + 4, 30 + 6 + 20, 6]);
  const cases = [
    [{ diameter: 1.5 }, 'Průměr kolíku musí být 2 až 20 mm.'],
    [{ diameter: 21 }, 'Průměr kolíku musí být 2 až 20 mm.'],
    [{ diameter: Number.NaN }, 'Průměr kolíku musí být 2 až 20 mm.'],
    [{ height: 2.9 }, 'Výška kolíku musí být 3 až 30 mm.'],
    [{ height: 31 }, 'Výška kolíku musí být 3 až 30 mm.'],
    [{ from: 0.3, to: 0.3 }, 'Vzorek potřebuje aspoň dvě různé vůle.'],
    [{ step: 0 }, 'Vůle zadej od 0 do 2 mm a krok větší než 0.'],
  ];
  for (const [settings, message] of cases) await assert.rejects(buildToleranceTest(settings, font), { message }, JSON.stringify(settings));
});

test('an injected textLoops lays out the labels; the STL holds every triangle', { timeout: 60_000 }, async () => {
  const asked = [];
  // a square per label, 3.2 mm tall, with a square hole (even-odd)
  const textLoops = (text, height) => {
    asked.push([text, height]);
    return { loops: [[[0, 0], [4, 0], [4, height], [0, height]], [[1, 1], [3, 1], [3, 2], [1, 2]]], width: 4, height, text };
  };
  const sample = await buildToleranceTest({ from: 0.2, to: 0.3, step: 0.1 }, undefined, { textLoops });
  assert.deepEqual(asked, [['.20', 3.2], ['.30', 3.2]]);
  const manifold = await asManifold(sample.positions);
  try {
    const engraved = sectionAt(manifold, 3.6).filter((p) => bounds(p).minY > 0 && bounds(p).maxY < 8);
    // per label a square cut out around a standing island: two loops
    assert.equal(engraved.length, 4);
    const island = engraved.filter((p) => area(p) > 0).map(bounds).sort((a, b) => a.minX - b.minX)[0];
    assert.ok(Math.abs(island.minY - 4.6 + 0.6) < 1e-3 && Math.abs(island.maxY - 4.6 - 0.4) < 1e-3, JSON.stringify(island));
  } finally {
    manifold.delete();
  }
  const stl = toleranceSTL(sample.positions);
  const view = new DataView(stl.buffer, stl.byteOffset, stl.byteLength);
  assert.equal(stl.byteLength, 84 + 50 * sample.triangles);
  assert.equal(view.getUint32(80, true), sample.triangles);
  // the first corner of the first triangle as built (Z up, not turned)
  assert.deepEqual([0, 1, 2].map((k) => view.getFloat32(84 + 12 + 4 * k, true)), [...sample.positions.slice(0, 3)]);
});

test('repeated builds, failing ones included, free every library object', { timeout: 120_000 }, async () => {
  const wasm = await loadManifold();
  assert.equal(memories.length, 1, 'the library is loaded once, here');
  const heap = () => memories[0].buffer.byteLength;
  // Every object the library hands out is remembered, to check that it was freed.
  const made = [];
  const track = (owner, names) => {
    for (const name of names) {
      const original = owner[name];
      owner[name] = function (...args) {
        const out = original.apply(this, args);
        made.push(out);
        return out;
      };
    }
  };
  const probe = wasm.Manifold.cube([1, 1, 1]);
  const section = wasm.CrossSection.square(1);
  const manifoldMethods = Object.getPrototypeOf(probe);
  const sectionMethods = Object.getPrototypeOf(section);
  probe.delete();
  section.delete();
  track(manifoldMethods, ['translate', 'add', 'subtract']);
  track(sectionMethods, ['_Translate', '_ToPolygons']); // the outline copies an extrusion is made from
  track(wasm.Manifold, ['cube', 'cylinder']);
  track(wasm, ['_Extrude']);
  const allFreed = (what) => {
    assert.ok(made.length > 0, what);
    assert.equal(made.filter((m) => !m.isDeleted()).length, 0, what);
    made.length = 0;
  };
  // the fourth label is no outline the library takes: the build fails half way
  const failing = (text, height) => ({ loops: [[[0, 0], text === '.40' ? null : [1, 0], [1, height]]], width: 1, height, text });
  for (let i = 0; i < 3; i++) {
    await buildToleranceTest({}, font);
    allFreed('a whole build');
    await assert.rejects(buildToleranceTest({}, font, { textLoops: failing }), TypeError);
    allFreed('a failed build');
  }
  const settled = heap();
  const first = await buildToleranceTest({}, font);
  for (let i = 0; i < 10; i++) {
    const again = await buildToleranceTest({}, font);
    assert.equal(again.triangles, first.triangles);
    await assert.rejects(buildToleranceTest({}, font, { textLoops: failing }), TypeError);
  }
  allFreed('builds in a row');
  assert.equal(heap(), settled);
});
