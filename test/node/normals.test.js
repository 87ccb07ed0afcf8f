import test from 'node:test';
import assert from 'node:assert/strict';
import { SMOOTH_ANGLE, creasedNormals, flatNormals } from '../../www/normals.js';

const at = (n, corner) => [n[corner * 3], n[corner * 3 + 1], n[corner * 3 + 2]];
const close = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-6);
const unit = (v) => {
  const l = Math.hypot(...v);
  return v.map((x) => x / l);
};

// A flat triangle (normal +Y) and a second one folded down along the Z axis
// by atan(h); corners 0/1 and 3/4 share the fold.
const fold = (h, big = 1) => new Float32Array([
  0, 0, 0, 0, 0, 1, 1, 0, 0,
  0, 0, 1, 0, 0, 0, -big, big * h, 0,
]);

test('creases: the angle decides, in real proportions', () => {
  assert.equal(SMOOTH_ANGLE, 40);
  const h = Math.tan(Math.PI / 6); // a 30° fold
  const flatTri = [0, 1, 0];
  const tilted = unit([h, 1, 0]);
  const avg = unit([h / 2, 1, 0]); // equal areas: the mean of the two face normals, scaled by area
  const n40 = creasedNormals(fold(h));
  assert.ok(close(at(n40, 0), avg) && close(at(n40, 4), avg), 'a 30° fold is smoothed at 40°');
  assert.ok(close(at(n40, 2), flatTri) && close(at(n40, 5), tilted), 'unshared corners keep their own');
  const n20 = creasedNormals(fold(h), 20);
  assert.ok(close(at(n20, 0), flatTri) && close(at(n20, 4), tilted), 'kept sharp at 20°');
  // stretched three times in Y the fold is atan(3·tan 30°) = 60°: sharp at 40°, averaged in stored space at 180°
  const tall = creasedNormals(fold(h), 40, [1, 3, 1]);
  assert.ok(close(at(tall, 0), flatTri) && close(at(tall, 4), tilted));
  assert.ok(close(at(creasedNormals(fold(h), 180, [1, 3, 1]), 0), avg));
});

test('creases: area weighting, the own triangle, grouping and degenerate triangles', () => {
  // the same fold with a triangle four times the area weighs four times
  const n = creasedNormals(fold(Math.tan(Math.PI / 6), 4));
  const a = 0.5; // area of the flat triangle
  const b = 0.5 * 4 * Math.hypot(Math.tan(Math.PI / 6), 1); // area of the folded one (base 1, height 4·|(1, h)|)
  const want = unit([b * unit([Math.tan(Math.PI / 6), 1, 0])[0], a + b * unit([Math.tan(Math.PI / 6), 1, 0])[1], 0]);
  assert.ok(close(at(n, 0), want));
  // a 90° fold at angle 180 averages everything; a vertical wall at 40 stays sharp
  const wall = new Float32Array([0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0]);
  assert.ok(close(at(creasedNormals(wall, 180), 0), unit([1, 1, 0])));
  assert.ok(close(at(creasedNormals(wall), 0), [0, 1, 0]));
  // corners within 1e-5 after rounding are one place; 2e-5 apart are two
  const shifted = (d) => {
    const f = fold(Math.tan(Math.PI / 6));
    f[12] += d; // corner 4 = (0, 0, 0) of the second triangle
    return creasedNormals(f);
  };
  assert.ok(close(at(shifted(2e-6), 0), at(creasedNormals(fold(Math.tan(Math.PI / 6))), 0)));
  assert.ok(close(at(shifted(2e-5), 0), [0, 1, 0]));
  // a zero-area triangle alone keeps a zero normal; beside a real one its corners take the neighbour's
  const zero = new Float32Array([0, 0, 0, 1, 0, 0, 2, 0, 0]);
  assert.deepEqual(Array.from(creasedNormals(zero)), Array(9).fill(0));
  assert.deepEqual(Array.from(flatNormals(zero)), Array(9).fill(0));
  // the own triangle counts even when it has no direction in real proportions
  const upright = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]);
  assert.ok(close(at(creasedNormals(upright, 40, [1, 0, 1]), 0), [0, 0, 1]));
  const both = creasedNormals(new Float32Array([...zero, 0, 0, 0, 0, 0, 1, 1, 0, 0]), 180);
  assert.ok(close(at(both, 0), [0, 1, 0]));
});

test('flat normals', () => {
  const n = flatNormals(fold(1));
  assert.ok(close(at(n, 0), [0, 1, 0]) && close(at(n, 2), [0, 1, 0]));
  assert.ok(close(at(n, 3), unit([1, 1, 0])) && close(at(n, 5), unit([1, 1, 0])));
});
