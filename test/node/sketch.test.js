// The quick sketch's pure rules: the visible span and pointer snapping.
import test from 'node:test';
import assert from 'node:assert/strict';
import { quickSpan, snapPoint } from '../../www/sketch.js';

test('quickSpan: at least 200 mm, wide enough for the shape in both directions', { timeout: 5000 }, () => {
  const cases = [
    [{ x: 0, z: 0, width: 40, depth: 30 }, 200],
    [{ x: 0, z: 0, width: 200, depth: 10 }, 240], // 2.4 × 100
    [{ x: -50, z: 0, width: 100, depth: 10 }, 240], // 2.4 × (50 + 50)
    [{ x: 0, z: 40, width: 10, depth: 60 }, 280], // 2.4 × 70 / 0.6
    [{ x: 0, z: 0, width: 1000, depth: 1000 }, 2000],
    [{}, 200],
    [{ x: NaN, width: 10 }, 200],
  ];
  for (const [state, span] of cases) assert.ok(Math.abs(quickSpan(state) - span) < 1e-9, JSON.stringify(state));
});

test('snapPoint: multiples of the snap, 0.001, within ±5000', { timeout: 5000 }, () => {
  const cases = [
    [[12.4, -7.6], 1, [12, -8]],
    [[12.4, -7.6], 5, [10, -10]],
    [[0.26, 0.74], 0.5, [0.5, 0.5]],
    [[1.23456, 0], 0.001, [1.235, 0]],
    [[0.1 + 0.2, 0], 0.1, [0.3, 0]],
    [[9000, -9000], 1, [5000, -5000]],
    [[-0.2, 0.2], 1, [0, 0]], // never −0
    [[3.3, 3.3], 0, [3, 3]], // no usable snap: 1 mm
  ];
  for (const [point, snap, expected] of cases) {
    const got = snapPoint(point, snap);
    assert.deepEqual(got, expected, `${point} @ ${snap}`);
    assert.ok(got.every((v) => !Object.is(v, -0)));
  }
});
