// Polygon-mesh operations on a cube and on meshes with triangles and
// pentagons: counts, closedness, volume, refusals that leave the argument
// as it was, and the smoothing that live modifiers share.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as P from '../../www/poly-mesh.js';
import * as modifiers from '../../www/modifiers.js';
import * as THREE from '../../www/vendor/three.module.js';

const cube = () => ({
  verts: [[-1, -1, -1], [1, -1, -1], [1, 1, -1], [-1, 1, -1], [-1, -1, 1], [1, -1, 1], [1, 1, 1], [-1, 1, 1]],
  faces: [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]],
});

// A pentagonal prism (two pentagons, five quads) of radius 1 and height 2.
function prism() {
  const ring = (y) => [0, 1, 2, 3, 4].map((i) => [Math.cos((2 * Math.PI * i) / 5), y, -Math.sin((2 * Math.PI * i) / 5)]);
  const verts = [...ring(-1), ...ring(1)];
  const faces = [[4, 3, 2, 1, 0], [5, 6, 7, 8, 9]];
  for (let i = 0; i < 5; i++) faces.push([i, (i + 1) % 5, ((i + 1) % 5) + 5, i + 5]);
  return { verts, faces };
}
// A pentagonal pyramid: one pentagon and five triangles.
function pyramid() {
  const verts = [0, 1, 2, 3, 4].map((i) => [Math.cos((2 * Math.PI * i) / 5), 0, -Math.sin((2 * Math.PI * i) / 5)]);
  verts.push([0, 2, 0]);
  const faces = [[4, 3, 2, 1, 0]];
  for (let i = 0; i < 5; i++) faces.push([i, (i + 1) % 5, 5]);
  return { verts, faces };
}
const PENTAGON = (5 / 2) * Math.sin((2 * Math.PI) / 5); // area of the unit pentagon
const upFace = (m) => m.faces.findIndex((_, i) => P.faceNormal(m, i)[1] > 0.99);
const close = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);

test('the three meshes are closed and wound outwards', () => {
  for (const [m, v] of [[cube(), 8], [prism(), 2 * PENTAGON], [pyramid(), (PENTAGON * 2) / 3]]) {
    assert.ok(P.isClosed(m));
    close(P.volume(m), v, 1e-9, 'volume');
  }
  assert.equal(P.isClosed({ verts: cube().verts, faces: cube().faces.slice(1) }), false);
});

test('operations: counts, closedness and volume', () => {
  const edgeOf = (m, a, b) => P.edgeKey(a, b);
  const rows = [
    // label, mesh, op, faces, verts, closed, volume
    ['cube: extrude top by 5', cube, (m) => P.extrudeFaces(m, [upFace(m)], 5), 10, 12, true, 8 + 20],
    ['cube: extrude top by 0', cube, (m) => P.extrudeFaces(m, [upFace(m)], 0), 10, 12, true, 8],
    ['cube: inset top, amount 0 (t = 0.3)', cube, (m) => P.insetFaces(m, [upFace(m)], 0), 10, 12, true, 8],
    ['cube: delete top', cube, (m) => P.deleteFaces(m, [upFace(m)]), 5, 8, false, null],
    ['cube: loop cut', cube, (m) => P.loopCut(m, edgeOf(m, 0, 1)), 10, 12, true, 8],
    ['cube: smooth', cube, (m) => P.subdivide(m), 24, 26, true, null],
    ['cube: bevel the rim of the top', cube, (m) => P.bevelEdges(m, P.regionEdges(m, [upFace(m)]), 0.2), 10, 12, true, 8 - 4 * 2 * 0.02 + (4 * 0.2 ** 3) / 3],
    ['cube: bevel every edge', cube, (m) => P.bevelEdges(m, [...P.edgeMap(m).keys()], 0.2), 26, 24, true, null],
    ['cube: bevel one edge', cube, (m) => P.bevelEdges(m, [edgeOf(m, 0, 1)], 0.2), 9, 12, true, 8 - 2 * 0.02],
    // two selected edges meeting a third, unselected one at a cube corner: the algorithm bevels it
    ['cube: bevel two edges at a corner', cube, (m) => P.bevelEdges(m, [edgeOf(m, 2, 3), edgeOf(m, 3, 7)], 0.2), 10, 13, true, null],
    ['prism: extrude the top pentagon by 1', prism, (m) => P.extrudeFaces(m, [upFace(m)], 1), 12, 15, true, 3 * PENTAGON],
    ['prism: inset the top pentagon', prism, (m) => P.insetFaces(m, [upFace(m)], 2), 12, 15, true, 2 * PENTAGON],
    ['prism: loop cut around the sides', prism, (m) => P.loopCut(m, P.edgeKey(0, 5)), 12, 15, true, 2 * PENTAGON],
    ['prism: smooth', prism, (m) => P.subdivide(m), 30, 32, true, null],
    ['prism: bevel the top rim', prism, (m) => P.bevelEdges(m, P.regionEdges(m, [upFace(m)]), 0.1), 12, 15, true, null],
    ['pyramid: extrude the base', pyramid, (m) => P.extrudeFaces(m, [0], 1), 11, 11, true, (PENTAGON * 2) / 3 + PENTAGON],
    ['pyramid: inset a triangle', pyramid, (m) => P.insetFaces(m, [1], 3), 9, 9, true, (PENTAGON * 2) / 3],
    ['pyramid: smooth', pyramid, (m) => P.subdivide(m), 20, 22, true, null],
  ];
  for (const [label, make, op, faces, verts, closed, vol] of rows) {
    const m = make();
    const before = JSON.stringify(m);
    const r = op(m);
    assert.equal(JSON.stringify(m), before, `${label}: argument unchanged`);
    assert.equal(r.faces.length, faces, `${label}: faces`);
    assert.equal(r.verts.length, verts, `${label}: verts`);
    assert.equal(P.isClosed(r), closed, `${label}: closed`);
    if (vol !== null) close(P.volume(r), vol, 1e-9, `${label}: volume`);
    if (closed) assert.ok(P.volume(r) > 0, `${label}: outwards`);
  }
});

test('selections: extrude and inset select the moved faces, a loop cut its new edges', () => {
  const m = cube();
  const top = upFace(m);
  const e = P.extrudeFaces(m, [top], 5);
  assert.deepEqual(e.selection, [top]);
  assert.ok(e.faces[top].every((v) => e.verts[v][1] === 6));
  const lc = P.loopCut(m, P.edgeKey(0, 1));
  assert.equal(lc.selection.length, 4);
  // the new ring lies half way along X
  for (const key of lc.selection) for (const v of key.split('_')) assert.equal(lc.verts[Number(v)][0], 0);
  const inset = P.insetFaces(m, [top], 0);
  const ring = inset.faces[top].map((v) => inset.verts[v]);
  assert.deepEqual(ring.map((p) => Math.abs(p[0])), [0.7, 0.7, 0.7, 0.7]);
  assert.deepEqual(P.convertSelection(m, 'face', 'edge', [top]).length, 4);
  assert.deepEqual(P.convertSelection(m, 'face', 'vert', [top]), P.selectionVerts(m, 'face', [top]));
});

test('refusals keep the argument as it was', () => {
  const tri = pyramid();
  const open = P.deleteFaces(cube(), [0]);
  const rows = [
    [cube(), (m) => P.bevelEdges(m, [P.edgeKey(0, 6)], 1), P.POLY_MESSAGES.noEdge],
    [cube(), (m) => P.bevelEdges(m, [P.edgeKey(0, 1)], 0), P.POLY_MESSAGES.bevelWidth],
    [open, (m) => P.bevelEdges(m, [[...P.edgeMap(m)].find(([, e]) => e.faces.length === 1)[0]], 0.2), P.POLY_MESSAGES.bevelBorder],
    // a vertex of four edges, two selected and opposite: corners with no selected edge
    [prism(), (m) => P.bevelEdges(P.loopCut(m, P.edgeKey(0, 1)), [], 0.1), P.POLY_MESSAGES.noEdge],
    [tri, (m) => P.loopCut(m, P.edgeKey(0, 5)), P.POLY_MESSAGES.loopNeedsQuads],
    [cube(), (m) => P.loopCut(m, P.edgeKey(0, 6)), P.POLY_MESSAGES.noEdge],
    [cube(), (m) => P.regionEdges(m, [0, 1, 2, 3, 4, 5]), P.POLY_MESSAGES.noBorder],
  ];
  for (const [m, op, message] of rows) {
    const before = JSON.stringify(m);
    assert.throws(() => op(m), { message });
    assert.equal(JSON.stringify(m), before);
  }
  // two neighbouring selected edges at a vertex of four edges leave a face
  // corner with no selected edge: the combination refusal
  const grid = P.loopCut(cube(), P.edgeKey(0, 1));
  const ring = grid.verts.findIndex((v) => v[0] === 0 && v[1] === -1 && v[2] === -1);
  const ringEdge = grid.selection.find((k) => k.split('_').map(Number).includes(ring));
  const before = JSON.stringify(grid);
  assert.throws(() => P.bevelEdges(grid, [ringEdge, P.edgeKey(ring, 0)], 0.1), { message: P.POLY_MESSAGES.bevelCombination });
  assert.equal(JSON.stringify(grid), before);
});

test('the face limit: results above MAX_FACES are refused', () => {
  assert.equal(P.MAX_FACES, 24000);
  assert.equal(P.MAX_FACE_CORNERS, 24000);
  // 6 001 quads smooth into 24 004 faces
  const verts = [], faces = [];
  for (let i = 0; i <= 6001; i++) verts.push([i, 0, 0], [i, 0, 1]);
  for (let i = 0; i < 6001; i++) faces.push([2 * i, 2 * i + 1, 2 * i + 3, 2 * i + 2]);
  assert.throws(() => P.subdivide({ verts, faces }), { message: 'Síť by měla víc než 24 000 ploch.' });
});

test('symmetry: partners across X = 0, moves mirrored, the middle stays on X = 0', () => {
  const m = P.loopCut(cube(), P.edgeKey(0, 1));
  const partners = P.mirrorPartners(m);
  assert.equal(partners[0], 1);
  const mid = m.verts.findIndex((v) => v[0] === 0);
  assert.equal(partners[mid], mid);
  const moved = P.transformVerts(m, [0, mid], ([x, y, z]) => [x - 1, y, z], true, partners);
  assert.deepEqual(moved.verts[0], [-2, -1, -1]);
  assert.deepEqual(moved.verts[1], [2, -1, -1]);
  assert.equal(moved.verts[mid][0], 0);
  assert.deepEqual(m.verts[0], [-1, -1, -1]);
});

test('conversion from triangles, triangulation and live smoothing share one code', () => {
  const box = new THREE.BoxGeometry(2, 2, 2).toNonIndexed().getAttribute('position').array;
  const m = P.fromTriangles(box, 1e-4);
  assert.deepEqual([m.verts.length, m.faces.length, P.isClosed(m)], [8, 6, true]);
  close(P.volume(m), 8, 1e-9, 'box volume');
  const { indices, faceOfTriangle } = P.triangulate(prism());
  assert.equal(indices.length / 3, 3 + 3 + 5 * 2);
  assert.deepEqual([...faceOfTriangle.slice(0, 4)], [0, 0, 0, 1]);
  assert.equal(modifiers.polygonMesh, P.polygonMesh);
  assert.equal(modifiers.catmullClark, P.catmullClark);
  assert.equal(modifiers.triangulate, P.trianglePositions);
  // a cube smoothed twice by the live modifier: 96 quads, 192 triangles
  const smooth = modifiers.applyLiveMods(new THREE.BoxGeometry(1, 1, 1), { subdiv: 2 }, [10, 10, 10]);
  assert.equal(smooth.getAttribute('position').count, 192 * 3);
});
