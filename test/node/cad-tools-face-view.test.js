// The face view of the feature dialog: face millimetres to view pixels,
// the pointer in whole millimetres, what a drag makes of each profile, and
// the face's outline in the face frame, checked against where the real
// kernel puts a feature.
import test from 'node:test';
import assert from 'node:assert/strict';
import { FACE_VIEW, toView, fromView, pointerOnFace, dragProfile, faceOutline, profileLoops } from '../../www/cad-tools-face-view.js';
import { loadKernel, analyze } from '../../www/cad-kernel.js';

const near = (a, b, eps = 1e-6) => a.every((x, i) => Math.abs(x - b[i]) <= eps);

test('face millimetres map onto the 600 × 360 view at 3 px per mm, U right and V up', { timeout: 5000 }, () => {
  assert.deepEqual([FACE_VIEW.width, FACE_VIEW.height, FACE_VIEW.scale, FACE_VIEW.grid], [600, 360, 3, 10]);
  for (const [mm, px] of [[[0, 0], [300, 180]], [[10, -5], [330, 195]], [[-100, 60], [0, 0]], [[100, -60], [600, 360]]]) {
    assert.deepEqual(toView(mm), px);
    assert.deepEqual(fromView(px), mm);
  }
  // a view drawn at half size 50 px from the left: the pointer scales back
  const rect = { left: 50, top: 20, width: 300, height: 180 };
  const cases = [
    [[200, 110], [0, 0]], // the middle
    [[200 + 0.7, 110], [0, 0]], // 1.4 px = 0.47 mm rounds to 0
    [[200 + 1.1, 110 - 1.6], [1, 1]], // 2.2 px, 3.2 px: whole millimetres
    [[215, 95], [10, 10]],
    [[0, 500], [-100, -60]], // outside: the view's edge
    [[999, -40], [100, 60]],
  ];
  for (const [[x, y], mm] of cases) assert.deepEqual(pointerOnFace(x, y, rect), mm, `${x}, ${y}`);
});

test('a drag moves text, spans a circle from its centre and a rectangle between corners', { timeout: 5000 }, () => {
  const cases = [
    ['text', [5, 5], [-12, 7], { u: -12, v: 7 }],
    ['circle', [2, -1], [5, 3], { u: 2, v: -1, width: 10 }],
    ['circle', [0, 0], [1, 1], { u: 0, v: 0, width: 3 }], // 2 × 1.414 to whole mm
    ['circle', [4, 4], [4, 4], { u: 4, v: 4, width: 1 }], // at least 1 mm
    ['circle', [-100, 60], [100, -60], { u: -100, v: 60, width: 466 }],
    ['rectangle', [-5, 2], [7, -4], { u: 1, v: -1, width: 12, depth: 6 }],
    ['rectangle', [3, 0], [0, 5], { u: 1.5, v: 2.5, width: 3, depth: 5 }],
    ['rectangle', [0, 0], [0, 5], { u: 0, v: 2.5, width: 1, depth: 5 }],
    // the quick sketch's snap step: circles to its multiples, at least 1 mm
    ['circle', [0, 0], [3, 4], { u: 0, v: 0, width: 10 }, 5],
    ['circle', [0, 0], [1, 1], { u: 0, v: 0, width: 2.8 }, 0.1],
    ['circle', [0, 0], [0.2, 0], { u: 0, v: 0, width: 1 }, 0.5],
    ['rectangle', [0, 0], [2.5, 0.5], { u: 1.25, v: 0.25, width: 2.5, depth: 1 }, 0.5],
    ['rectangle', [0, 0], [1500, 10], { u: 750, v: 5, width: 1000, depth: 10 }, 10],
    ['circle', [0, 0], [3, 4], { u: 0, v: 0, width: 10 }, NaN], // no step: whole millimetres
  ];
  for (const [profile, press, point, expected, snap] of cases) assert.deepEqual(dragProfile(profile, press, point, snap), expected, `${profile} ${press} → ${point} (${snap})`);
  // the drawn profile follows the fields
  assert.deepEqual(profileLoops({ profile: 'rectangle', width: 4, depth: 2, u: 1, v: -1 }), [[[-1, -2], [3, -2], [3, 0], [-1, 0]]]);
  const circle = profileLoops({ profile: 'circle', width: 10, u: 2, v: 3 })[0];
  assert.ok(circle.every(([a, b]) => Math.abs(Math.hypot(a - 2, b - 3) - 5) < 1e-9));
  assert.deepEqual(profileLoops({ profile: 'text', u: 1, v: 2, loops: [[[0, 0], [1, 0], [0, 1]]] }), [[[1, 2], [2, 2], [1, 3]]]);
  assert.deepEqual(profileLoops({ profile: 'rectangle', width: NaN, depth: 2, u: 0, v: 0 }), []);
});

test('the face outline is the selected face in its own frame', { timeout: 5000 }, () => {
  // an L-shaped top face (normal +Y at y = 5) of four triangles, and one triangle of another face
  const pts = [[-10, -15], [10, -15], [10, -5], [0, -5], [0, 15], [-10, 15]];
  const vertices = [...pts.flatMap(([x, z]) => [x, 5, z]), 0, 0, 0, 1, 0, 0, 0, 1, 0];
  const triangles = [0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 6, 7, 8];
  const result = {
    faces: [
      { index: 0, id: 7, type: 'PLANE', center: [-1, 5, -2], normal: [0, 1, 0] },
      { index: 1, id: 9, type: 'PLANE', center: [0, 0, 0], normal: [0, 0, 1] },
      { index: 2, id: 11, type: 'CYLINDRE', center: [0, 0, 0] },
    ],
    mesh: { vertices, triangles, faceGroups: [{ start: 0, count: 12, faceId: 7 }, { start: 12, count: 3, faceId: 9 }] },
  };
  const { triangles: tris, boundary } = faceOutline(result, 0);
  assert.equal(tris.length, 4);
  // the six sides of the L; the three inner diagonals are shared
  assert.equal(boundary.length, 6);
  // u along +X, v along −Z (n × u), both from the face's centre
  const corners = new Set(boundary.flat().map(([u, v]) => `${u},${v}`));
  assert.deepEqual([...corners].sort(), ['-9,13', '11,13', '11,3', '1,3', '1,-17', '-9,-17'].sort());
  assert.deepEqual(faceOutline(result, 2), { triangles: [], boundary: [] });
  assert.deepEqual(faceOutline(result, 5), { triangles: [], boundary: [] });
  assert.deepEqual(faceOutline(undefined, 0), { triangles: [], boundary: [] });
});

test('a feature lands where the view draws it (real kernel)', { timeout: 120000 }, async () => {
  const kernel = await loadKernel();
  const root = { kind: 'primitive', type: 'box', size: [20, 10, 30] };
  const before = analyze(kernel, root);
  // the top, a side and the back: each in its own frame
  for (const normal of [[0, 1, 0], [1, 0, 0], [0, 0, -1]]) {
    const index = before.faces.findIndex((f) => f.type === 'PLANE' && near(f.normal, normal));
    const face = before.faces[index];
    const { boundary } = faceOutline(before, index);
    const us = boundary.flat().map((p) => p[0]), vs = boundary.flat().map((p) => p[1]);
    const extent = [Math.max(...us) - Math.min(...us), Math.max(...vs) - Math.min(...vs)];
    const sizes = [0, 1, 2].filter((k) => Math.abs(normal[k]) < 0.5).map((k) => root.size[k]);
    assert.deepEqual(extent.slice().sort((a, b) => a - b), sizes.slice().sort((a, b) => a - b), `${normal}`);
    // a hole at (4, −3) of the view: the axis of its wall projects to (4, −3)
    const hole = { kind: 'feature', mode: 'cut', profile: 'circle', face: { center: face.center, normal: face.normal }, width: 2, depth: 2, height: 3, u: 4, v: -3, source: root };
    const after = analyze(kernel, hole);
    const wall = after.faces.find((f) => f.type === 'CYLINDRE');
    const d = wall.center.map((c, k) => c - face.center[k]);
    const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    assert.ok(near([dot(d, face.u), dot(d, face.v)], [4, -3], 1e-6), `${normal}: ${wall.center}`);
  }
});
