import { test } from 'node:test';
import assert from 'node:assert/strict';
import { guideLines, dimensionText, placeGuide } from '../../www/model-dimensions.js';

test('guides run beside the box, moved outwards', () => {
  const [w, h, d] = guideLines([-10, -5, -2], [10, 5, 2]);
  assert.deepEqual(w, [[-10, -5 - 1.2, 2 + 0.48], [10, -5 - 1.2, 2 + 0.48]]);
  assert.deepEqual(h.map((p) => p.map((v) => Math.round(v * 1e9) / 1e9)), [[-12.8, -5, 2.4], [-12.8, 5, 2.4]]);
  assert.deepEqual(d.map((p) => p.map((v) => Math.round(v * 1e9) / 1e9)), [[12.4, -6.2, -2], [12.4, -6.2, 2]]);
});

test('label texts follow the unit and precision, small values with five decimals', () => {
  const rows = [
    [20, {}, '20,0 mm'],
    [20, { unit: 'cm', precision: 2 }, '2,00 cm'],
    [25.4, { unit: 'in', precision: 1 }, '1,0 in'],
    [0.5, { unit: 'mm', precision: 1 }, '0,50000 mm'],
    [5, { unit: 'cm', precision: 0 }, '0,50000 cm'],
  ];
  for (const [mm, s, text] of rows) assert.equal(dimensionText(mm, s), text, text);
});

test('a guide is skipped behind the camera, when short, or with its middle off the view; labels keep off the edges', () => {
  const flat = ([x, y]) => ({ x, y });
  assert.equal(placeGuide([0, 0], [10, 0], flat, 800, 600), null);
  assert.equal(placeGuide([0, 0], [100, 0], () => null, 800, 600), null);
  assert.equal(placeGuide([700, 700], [900, 700], flat, 800, 600), null);
  const near = placeGuide([0, 10], [60, 10], flat, 800, 600);
  assert.deepEqual(near.label, { x: 46, y: 24 });
  assert.deepEqual(placeGuide([100, 300], [300, 300], flat, 800, 600).label, { x: 200, y: 300 });
});
