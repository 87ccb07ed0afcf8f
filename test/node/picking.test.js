// Picking rules (taps, edge ranking, drag snapping, texts) and the ray
// casting through bounding-volume trees, checked against three.js's own
// brute-force Raycaster on the same meshes.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import {
  isTap, edgeCandidates, rankEdges, edgeVisible, edgeLabel, dragOffset, dragPosition, dragReadout, measureText, markerRadius, normalAxis,
} from '../../www/picking-rules.js';
import { castRay, firstHit, boundsTree, hasBoundsTree, nearestCorner } from '../../www/picking-ray.js';

test('a tap: one pointer, the tools idle, released within 10 px (touch) or 6 px (mouse, pen)', () => {
  const cases = [
    // [pointer, moved px, pointers, busy, tap]
    ['touch', 0, 1, false, true],
    ['touch', 8, 1, false, true],
    ['touch', 10, 1, false, true],
    ['touch', 10.5, 1, false, false],
    ['mouse', 5, 1, false, true],
    ['mouse', 6, 1, false, true],
    ['mouse', 8, 1, false, false],
    ['pen', 8, 1, false, false],
    ['touch', 0, 2, false, false],
    ['mouse', 0, 1, true, false],
  ];
  for (const [pointerType, moved, pointers, busy, expected] of cases) {
    const up = [100 + moved * 0.6, 50 + moved * 0.8];
    assert.equal(isTap({ pointerType, down: [100, 50], up, pointers, busy }), expected, `${pointerType} ${moved} px ${pointers} ${busy}`);
  }
});

test('edges: closest segment per edge within the radius, visible ones within 5 px of the best, at most 4', () => {
  const edge = (id, ...segments) => ({ edge: id, segments: segments.map(([a, b]) => ({ a, b })) });
  const edges = [
    edge(0, [[0, 10], [100, 10]]), // 10 px above the tap
    edge(1, [[0, 20], [40, 20]], [[40, 3], [100, 3]]), // its second segment is 3 px away
    edge(2, [[50, -5], [50, -100]]), // 5 px
    edge(3, [[0, 40], [100, 40]]), // 40 px: out of reach
    edge(4, [[48, 0], [48, 1]]), // 2 px, hidden below
  ];
  const tap = [50, 0];
  const touch = edgeCandidates(edges, tap, 18);
  assert.deepEqual(touch.map((c) => [c.edge, c.distance, c.segment]), [[4, 2, 0], [1, 3, 1], [2, 5, 0], [0, 10, 0]]);
  assert.equal(edgeCandidates(edges, tap, 10).length, 4);
  assert.deepEqual(edgeCandidates(edges, tap, 4).map((c) => c.edge), [4, 1]);
  // edge 4 is hidden: the best visible is 1 (3 px), so 2 (5 px) is offered and 0 (10 px) is not
  assert.deepEqual(rankEdges(touch, (c) => c.edge !== 4).map((c) => c.edge), [1, 2]);
  assert.deepEqual(rankEdges(touch).map((c) => c.edge), [4, 1, 2]);
  // never more than four
  const many = Array.from({ length: 7 }, (_, i) => ({ edge: i, distance: i * 0.5 }));
  assert.deepEqual(rankEdges(many).map((c) => c.edge), [0, 1, 2, 3]);
  assert.deepEqual(rankEdges([]), []);
  // the ray test's allowance
  assert.equal(edgeVisible(100, null), true);
  assert.equal(edgeVisible(100.04, 100), true);
  assert.equal(edgeVisible(100.1, 100), false);
  assert.equal(edgeVisible(1000.4, 1000), true);
  assert.equal(edgeLabel(2, 12.34), 'Hrana 3 · 12,3 mm');
});

test('drag offset: magnet steps, alignment within 2 mm winning on X and Z, bed snap, Alt, clamp and readout', () => {
  const box = { min: [-10, 0, -10], max: [10, 20, 10] };
  const other = { min: [30, 0, -50], max: [50, 10, -30] }; // centre X 40, Z −40
  // plain steps of 5 mm; nothing near
  assert.deepEqual(dragOffset({ delta: [7.4, 0, 2.4], step: 5, box, others: [other] }), { offset: [5, 0, 0], aligned: [] });
  // 18.6 → 20 by the magnet: the box's max X 30 meets the other's min X 30
  assert.deepEqual(dragOffset({ delta: [18.6, 0, 0], step: 5, box, others: [other] }).offset, [20, 0, 0]);
  // 21.2 without a magnet: max X 31.2 is 1.2 from the other's min: alignment wins
  const near = dragOffset({ delta: [21.2, 0, -31.1], step: 0, box, others: [other] });
  assert.deepEqual(near.aligned, ['X', 'Z']);
  assert.ok(Math.abs(near.offset[0] - 20) < 1e-9 && Math.abs(near.offset[2] + 30) < 1e-9, String(near.offset));
  // with a 5 mm magnet, 37 → 35 (centre X 35): within 2 of nothing; 38.5 → 40 centre on centre
  assert.deepEqual(dragOffset({ delta: [38.5, 0, 0], step: 5, box, others: [other] }), { offset: [40, 0, 0], aligned: ['X'] });
  // alignment beats the magnet: 27 → 25 by the step, max X 35 is 5 away from 30 … min X 15; a box at 16.5 aligns
  const wall = { min: [16.5, 0, 100], max: [17, 5, 101] };
  assert.deepEqual(dragOffset({ delta: [27, 0, 0], step: 5, box, others: [wall] }), { offset: [26.5, 0, 0], aligned: ['X'] });
  // Alt: no alignment, no bed snap
  assert.deepEqual(dragOffset({ delta: [21.2, 1.5, 0], step: 0, box, others: [other], alt: true, bedSnap: true }).aligned, []);
  // a camera-facing drag: the bottom snaps to the bed within 2 mm
  const lifted = dragOffset({ delta: [0, 1.5, 0], box: { min: [0, 0.2, 0], max: [1, 1, 1] }, bedSnap: true });
  assert.ok(Math.abs(lifted.offset[1] + 0.2) < 1e-9);
  assert.deepEqual(lifted.aligned, ['Y']);
  assert.deepEqual(dragOffset({ delta: [0, 3, 0], box: { min: [0, 0, 0], max: [1, 1, 1] }, bedSnap: true }).offset, [0, 3, 0]);
  // position: clamped to ±5000, rounded to 0.001
  assert.deepEqual(dragPosition([4990, 10, -1], [20, 0.00049, -0.1234]), [5000, 10, -1.123]);
  assert.deepEqual(dragPosition([0, 0, 0], [-6000, 0, 0]), [-5000, 0, 0]);
  // readout
  assert.equal(dragReadout([5, 0, -2.5]), 'X +5,0 · Z −2,5 mm');
  assert.equal(dragReadout([0, 0, 0]), '0 mm');
  assert.equal(dragReadout([20, 0, -30], ['X', 'Z']), 'X +20,0 · Z −30,0 mm · ⟂ zarovnáno X Z');
});

test('measuring texts and markers', () => {
  assert.equal(measureText([0, 0, 0], [3, -4, 0.12345]), 'Vzdálenost 5,002 mm · Rozdíly po osách v mm: X 3 · Y 4 · Z 0,123');
  assert.equal(markerRadius(100), 0.3);
  assert.equal(markerRadius(1000), 2);
  assert.equal(normalAxis([0, -1, 0]), 1);
  assert.equal(normalAxis([0.7, 0.7, 0]), -1);
});

// ---------------------------------------------------------------- rays

const meshOf = (geometry, { pos = [0, 0, 0], rot = [0, 0, 0], scale = [1, 1, 1], side = THREE.FrontSide } = {}) => {
  const mesh = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ side }));
  mesh.position.set(...pos);
  mesh.rotation.set(...rot.map((d) => d * Math.PI / 180), 'XYZ');
  mesh.scale.set(...scale);
  mesh.updateMatrixWorld(true);
  return mesh;
};

// The editor's mirror twin: X negated, the second and third corners of
// every triangle swapped, placed at −X with Y and Z angles negated.
function mirrored(geometry) {
  const flat = geometry.index ? geometry.toNonIndexed() : geometry.clone();
  const p = flat.getAttribute('position').array;
  for (let i = 0; i < p.length; i += 9) {
    for (let k = 0; k < 9; k += 3) p[i + k] = -p[i + k];
    for (let k = 3; k < 6; k += 1) [p[i + k], p[i + k + 3]] = [p[i + k + 3], p[i + k]];
  }
  return flat;
}

// A seeded generator, so a failure can be replayed.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Rays from around the mesh's world box towards points inside it.
function rays(mesh, count, seed) {
  const rnd = random(seed);
  const box = new THREE.Box3().setFromObject(mesh);
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3()).length();
  return Array.from({ length: count }, () => {
    const dir = new THREE.Vector3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5).normalize();
    const origin = centre.clone().addScaledVector(dir, -size * 1.5);
    const target = new THREE.Vector3(box.min.x + rnd() * (box.max.x - box.min.x), box.min.y + rnd() * (box.max.y - box.min.y), box.min.z + rnd() * (box.max.z - box.min.z));
    return new THREE.Ray(origin, target.sub(origin).normalize());
  });
}

function sameAsRaycaster(mesh, count, seed) {
  const raycaster = new THREE.Raycaster();
  let hits = 0;
  for (const ray of rays(mesh, count, seed)) {
    raycaster.ray.copy(ray);
    const expected = raycaster.intersectObject(mesh, false)[0] ?? null;
    const got = firstHit(mesh, ray);
    if (!expected) {
      assert.equal(got, null);
      continue;
    }
    hits += 1;
    assert.ok(got, 'a hit expected');
    assert.equal(got.faceIndex, expected.faceIndex);
    assert.ok(got.point.distanceTo(expected.point) < 1e-6 * Math.max(1, expected.distance), `${got.point.toArray()} vs ${expected.point.toArray()}`);
    assert.ok(Math.abs(got.distance - expected.distance) < 1e-6 * Math.max(1, expected.distance));
  }
  return hits;
}

test('tree picks equal brute-force picks: point and triangle, large mesh, mirrored twin, sides, small mesh', () => {
  // an indexed knot of 2 × 300 × 48 triangles, rotated and scaled unevenly
  const knot = new THREE.TorusKnotGeometry(20, 6, 300, 48);
  const placed = meshOf(knot, { pos: [12, 30, -7], rot: [20, -35, 10], scale: [1.5, 1, 0.7] });
  assert.ok(sameAsRaycaster(placed, 400, 1) > 100);
  assert.ok(hasBoundsTree(knot));
  // the index keeps its order (face groups and keys rely on it)
  const before = Array.from(new THREE.TorusKnotGeometry(20, 6, 300, 48).index.array.slice(0, 300));
  assert.deepEqual(Array.from(knot.index.array.slice(0, 300)), before);
  // the mirror twin: unindexed, corners swapped, placed at −X
  const twin = meshOf(mirrored(knot), { pos: [-12, 30, -7], rot: [20, 35, -10], scale: [1.5, 1, 0.7] });
  assert.ok(sameAsRaycaster(twin, 400, 2) > 100);
  // double-sided, back-sided and small meshes
  assert.ok(sameAsRaycaster(meshOf(new THREE.SphereGeometry(10, 64, 32), { side: THREE.DoubleSide }), 200, 3) > 100);
  assert.ok(sameAsRaycaster(meshOf(new THREE.SphereGeometry(10, 64, 32), { side: THREE.BackSide }), 200, 5) > 100);
  assert.ok(sameAsRaycaster(meshOf(new THREE.BoxGeometry(10, 20, 30), { rot: [0, 30, 0] }), 200, 4) > 100);
  // a disposed geometry forgets its tree
  const tree = boundsTree(knot);
  knot.dispose();
  assert.equal(hasBoundsTree(knot), false);
  assert.notEqual(boundsTree(knot), tree);
});

test('castRay orders the meshes by distance; the nearest corner snaps a measuring point', () => {
  const near = meshOf(new THREE.BoxGeometry(10, 10, 10), { pos: [0, 0, 20] });
  const far = meshOf(new THREE.BoxGeometry(10, 10, 10), { pos: [0, 0, -20] });
  const ray = new THREE.Ray(new THREE.Vector3(2, 4.2, 100), new THREE.Vector3(0, 0, -1));
  const hits = castRay([far, near], ray);
  assert.deepEqual(hits.map((h) => h.object), [near, far]);
  assert.deepEqual(hits[0].point.toArray(), [2, 4.2, 25]);
  assert.deepEqual(nearestCorner(hits[0]).toArray(), [5, 5, 25]);
  assert.deepEqual(castRay([near], new THREE.Ray(new THREE.Vector3(50, 0, 100), new THREE.Vector3(0, 0, -1))), []);
});
