// Our estimate beside PrusaSlicer 2.5's for the same small models, sliced with
// settings matched to the built-in profile (the STL files and its statements
// are committed with the command that made them: test/fixtures/prusa-slicer).
// PrusaSlicer plans corners and cooling its own way, hence the wide margin.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { estimatePrint } from '../../www/print-estimate.js';
import { stlTriangles } from '../../bench/slicer/models.js';

const dir = new URL('../fixtures/prusa-slicer/', import.meta.url);
const fixture = JSON.parse(readFileSync(new URL('estimates.json', dir), 'utf8'));

test('time within ±25 % of PrusaSlicer, filament within ±25 %, the same layers', { timeout: 120000 }, async () => {
  assert.deepEqual(Object.keys(fixture.models), ['cube', 'tunnel', 'stepped', 'cylinder']);
  for (const [name, peer] of Object.entries(fixture.models)) {
    const ours = await estimatePrint(stlTriangles(new Uint8Array(readFileSync(new URL(`${name}.stl`, dir)))));
    const ratio = ours.seconds / peer.seconds;
    assert.ok(ratio > 0.75 && ratio < 1.25, `${name}: ${ours.seconds.toFixed(0)} s against ${peer.seconds} s`);
    const mass = ours.grams / peer.grams;
    assert.ok(mass > 0.75 && mass < 1.25, `${name}: ${ours.grams} g against ${peer.grams} g`);
    assert.equal(ours.layers, peer.layers, name);
  }
});
