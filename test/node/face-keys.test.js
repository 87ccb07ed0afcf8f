// Face keys: the names under which painted face colours are stored.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { meshRegionKeys, cadFaceKeys, hasPaintedCadFaces, triangleColors } from '../../www/face-keys.js';

const positions = (geometry) => geometry.toNonIndexed().getAttribute('position').array;

test('flat regions of a mesh are numbered by their lowest triangle', () => {
  // a box: six sides of two triangles each
  const box = meshRegionKeys(positions(new THREE.BoxGeometry(1, 2, 3)));
  assert.deepEqual(box, ['m:0', 'm:0', 'm:2', 'm:2', 'm:4', 'm:4', 'm:6', 'm:6', 'm:8', 'm:8', 'm:10', 'm:10']);
  // the sides of a cylinder are all different; each cap is one region
  const cylinder = meshRegionKeys(positions(new THREE.CylinderGeometry(0.5, 0.5, 1, 8)));
  assert.equal(new Set(cylinder).size, 8 + 2);
  // a strip of coplanar triangles meeting only along shared edges joins in
  // one region even when the later triangle is seen first on no edge
  const strip = new Float32Array([
    0, 0, 0, 1, 0, 0, 0, 1, 0, // 0
    5, 5, 0, 6, 5, 0, 5, 6, 0, // 1: elsewhere, alone for now
    1, 0, 0, 1, 1, 0, 0, 1, 0, // 2: joins 0
    1, 0, 0, 2, 0, 0, 1, 1, 0, // 3: joins 2, so 0
    0, 0, 0, 0, 1, 0, 0, 0, 1, // 4: shares an edge with 0, at a right angle
  ]);
  assert.deepEqual(meshRegionKeys(strip), ['m:0', 'm:1', 'm:0', 'm:0', 'm:4']);
  // points equal on the 10^-6 grid count as one
  const near = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0, 1.0000001, 0, 0, 1, 1, 0, 0, 1.0000001, 0]);
  assert.deepEqual(meshRegionKeys(near), ['m:0', 'm:0']);
});

test('kernel face keys follow the face groups and the face list', () => {
  const mesh = {
    triangles: [0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9],
    faceGroups: [{ start: 0, count: 6, faceId: 77 }, { start: 6, count: 3, faceId: 12 }, { start: 9, count: 3, faceId: 5 }],
  };
  const faces = [{ index: 0, id: 12 }, { index: 1, id: 5 }, { index: 2, id: 77 }];
  assert.deepEqual(cadFaceKeys(mesh, faces), ['c:2', 'c:2', 'c:0', 'c:1']);
  // without a face list the group's position names the face
  assert.deepEqual(cadFaceKeys(mesh), ['c:0', 'c:0', 'c:1', 'c:2']);

  assert.deepEqual(triangleColors(['c:2', 'c:0', null], { 'c:0': '#ff0000', toString: '#00ff00' }, '#112233'),
    ['#112233', '#ff0000', '#112233']);
  assert.equal(hasPaintedCadFaces({ faceColors: { 'm:3': '#ffffff' } }), false);
  assert.equal(hasPaintedCadFaces({ faceColors: { 'm:3': '#ffffff', 'c:1': '#000000' } }), true);
  assert.equal(hasPaintedCadFaces({}), false);
});
