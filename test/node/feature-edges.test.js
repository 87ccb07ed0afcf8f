import { test } from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { featureEdges } from '../../www/feature-edges.js';

// Segments as a sorted list of texts, ends rounded to 1e-4, either direction.
function segments(array) {
  const r = (v) => Math.round(v * 1e4) / 1e4;
  const out = [];
  for (let i = 0; i < array.length; i += 6) {
    const a = [r(array[i]), r(array[i + 1]), r(array[i + 2])].join(',');
    const b = [r(array[i + 3]), r(array[i + 4]), r(array[i + 5])].join(',');
    out.push(a < b ? `${a}|${b}` : `${b}|${a}`);
  }
  return out.sort();
}

test('feature edges agree with three.js EdgesGeometry, indexed or not', { timeout: 30_000 }, () => {
  const shapes = [
    ['box', new THREE.BoxGeometry(10, 20, 30, 2, 3, 1)],
    ['cylinder', new THREE.CylinderGeometry(5, 5, 10, 24)],
    ['open plane', new THREE.PlaneGeometry(4, 4, 2, 2)],
    ['sphere', new THREE.SphereGeometry(5, 16, 12)],
    ['faceted knot', new THREE.TorusKnotGeometry(10, 3, 200, 6)],
  ];
  for (const [name, geometry] of shapes) {
    for (const g of [geometry, geometry.toNonIndexed()]) {
      for (const angle of [1, 25, 80]) {
        const ours = featureEdges(g, angle);
        assert.ok(ours instanceof Float32Array);
        assert.deepEqual(segments(ours), segments(new THREE.EdgesGeometry(g, angle).getAttribute('position').array), `${name} at ${angle}°`);
      }
    }
  }
  // A subdivided box still has exactly its 12 edges' pieces: 2+3+1 per direction, four times.
  assert.equal(featureEdges(new THREE.BoxGeometry(10, 20, 30, 2, 3, 1)).length / 6, 4 * (2 + 3 + 1));
});

test('corners within 1e-4 are welded; slivers and an empty geometry give nothing', () => {
  // Two triangles of a flat square whose shared corners differ by 2e-5: one
  // piece, so only the four outer sides are edges.
  const e = 2e-5;
  const square = { attributes: { position: { array: new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0, 1 + e, 1, 0, 0, 1, 0, e, 0, 0]), count: 6 } } };
  assert.equal(featureEdges(square).length / 6, 4);
  const sliver = { attributes: { position: { array: new Float32Array([0, 0, 0, 1, 0, 0, 1.00001, 0, 0]), count: 3 } } };
  assert.equal(featureEdges(sliver).length, 0);
  assert.equal(featureEdges({ attributes: {} }).length, 0);
});
