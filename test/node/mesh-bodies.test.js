// Bodies derived from geometry: sculptMeshBody's placement under an
// asymmetric rotation, the hollow shell, the tube along a curve and the
// round hole in a mesh body (real Manifold).
import test from 'node:test';
import { meshBodyVolume } from '../support/mesh-volume.js';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { sculptMeshBody, buildShellMeshBody, buildTubeMeshBody, MESH_BODY_MESSAGES as MB, TUBE_MESSAGES as TM } from '../../www/mesh-edit.js';
import { cutMeshHole, HOLE_MESSAGES as H } from '../../www/mesh-hole-worker.js';
import { validMesh, encodePositions } from '../../www/mesh-data.js';

const close = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);
const closeVec = (a, b, tol, label) => a.forEach((v, i) => close(v, b[i], tol, `${label}[${i}]`));

const volumeOf = meshBodyVolume;

const body = {
  id: 'b1', type: 'box', name: 'Díl', color: '#abcdef', size: [10, 20, 30], pos: [1, 2, 3], rot: [30, 50, 70],
  reference: true, material: { metalness: 0.5 }, mirrorX: true, locked: true, holes: [{ x: 0, z: 0, diameter: 2 }],
};

test('sculptMeshBody: the box centre is turned by the body rotation (Rx·Ry·Rz) and added to pos', () => {
  const g = new THREE.BoxGeometry(4, 6, 8);
  g.translate(1, 2, 3);
  const out = sculptMeshBody(g, body);
  // three.js Euler XYZ is the same Rx·Ry·Rz
  const expected = new THREE.Vector3(1, 2, 3).applyEuler(new THREE.Euler(...body.rot.map((d) => (d * Math.PI) / 180), 'XYZ'));
  closeVec(out.pos, [1 + expected.x, 2 + expected.y, 3 + expected.z], 1e-9, 'pos');
  closeVec(out.size, [4, 6, 8], 1e-9, 'size');
  assert.deepEqual(
    [out.id, out.type, out.name, out.color, out.rot, out.reference, out.material, out.mirrorX, out.sculpted],
    ['b1', 'mesh', 'Díl', '#abcdef', [30, 50, 70], true, { metalness: 0.5 }, true, true],
  );
  assert.equal(out.holes, undefined);
  assert.equal(out.locked, undefined);
  assert.ok(validMesh(out.mesh));
  assert.equal(sculptMeshBody(g, body, { sculpted: false }).sculpted, undefined);
  assert.throws(() => sculptMeshBody(new THREE.BoxGeometry(4, 6, 1200), body), { message: MB.size });
});

test('shell: a 40 mm cube with a 2 mm wall has a 36 × 38 × 36 cavity open at the top', () => {
  const cube = { ...body, size: [40, 40, 40], rot: [0, 0, 0], name: 'Kostka' };
  const shell = buildShellMeshBody(cube, new THREE.BoxGeometry(40, 40, 40));
  assert.notEqual(shell.id, cube.id);
  assert.equal(shell.name, 'Kostka (plášť)');
  closeVec(shell.size, [40, 40, 40], 1e-9, 'size');
  close(volumeOf(shell), 40 ** 3 - 36 * 38 * 36, 1e-2, 'volume');
  assert.equal(buildShellMeshBody(shell, new THREE.BoxGeometry(40, 40, 40)).name, 'Kostka (plášť)');
  const closed = buildShellMeshBody(cube, new THREE.BoxGeometry(40, 40, 40), { openTop: false });
  close(volumeOf(closed), 40 ** 3 - 36 ** 3, 1e-2, 'closed volume');
  assert.throws(() => buildShellMeshBody(cube, new THREE.BoxGeometry(40, 40, 40), { wall: 0.4 }), { message: MB.wallRange });
  assert.throws(() => buildShellMeshBody(cube, new THREE.BoxGeometry(40, 40, 4), { wall: 2 }), { message: MB.wallThick });
});

test('tube: solid and walled, open and looped; stands on the bed; refusals', () => {
  const pts = [[-50, 0], [0, 50], [50, 0]];
  const solid = buildTubeMeshBody(pts, { radius: 6, name: 'Trubka 1' });
  assert.equal(solid.name, 'Trubka 1');
  assert.equal(solid.color, '#63b5a0');
  close(solid.pos[1] - solid.size[1] / 2, 0, 1e-6, 'on the bed');
  assert.ok(validMesh(solid.mesh));
  // about the cross-section times the curve length
  const curve = new THREE.CatmullRomCurve3(pts.map((p) => new THREE.Vector3(p[0], p[1], 0)), false, 'catmullrom', 0.45);
  const ideal = Math.PI * 36 * curve.getLength();
  close(volumeOf(solid), ideal, 0.05 * ideal, 'solid volume');
  const walled = buildTubeMeshBody(pts, { radius: 6, wall: 2 });
  close(volumeOf(walled), (Math.PI * (36 - 16) * curve.getLength()), 0.05 * ideal, 'walled volume');
  const loop = buildTubeMeshBody([[-20, 0], [0, 20], [20, 0], [0, -20]], { radius: 3, closed: true });
  assert.ok(volumeOf(loop) > 0);
  assert.throws(() => buildTubeMeshBody([[0, 0]]), { message: TM.points });
  assert.throws(() => buildTubeMeshBody(pts, { radius: 0.5 }), { message: TM.radius });
  assert.throws(() => buildTubeMeshBody(pts, { radius: 6, wall: 5.7 }), { message: TM.wall });
});

function meshBody(geometry, extra = {}) {
  const p = geometry.toNonIndexed().getAttribute('position').array;
  const box = new THREE.Box3().setFromArray(p);
  const size = box.getSize(new THREE.Vector3()).toArray();
  const unit = new Float32Array(p.length);
  for (let i = 0; i < p.length; i++) unit[i] = p[i] / size[i % 3];
  return {
    id: 'm1', type: 'mesh', name: 'Síť', color: '#63b5a0', size, pos: [0, size[1] / 2, 0], rot: [0, 0, 0],
    mesh: { encoding: 'float32-le', triangles: p.length / 9, positions: encodePositions(unit) }, ...extra,
  };
}

test('mesh hole: through and blind holes, the sculpted flag kept, refusals', async () => {
  const block = meshBody(new THREE.BoxGeometry(30, 10, 20), { sculpted: true });
  const through = await cutMeshHole(block, { x: 5, z: 0, diameter: 6 });
  assert.equal(through.id, 'm1');
  assert.equal(through.sculpted, true);
  const area = (r, n) => (n / 2) * r * r * Math.sin((2 * Math.PI) / n);
  close(volumeOf(through), 6000 - area(3, 64) * 10, 0.01, 'through');
  const blind = await cutMeshHole(meshBody(new THREE.BoxGeometry(30, 10, 20)), { x: 0, z: 0, diameter: 6, depth: 4, top: 5 });
  assert.equal(blind.sculpted, undefined);
  close(volumeOf(blind), 6000 - area(3, 64) * 4, 0.01, 'blind');
  const refusals = [
    [block, { x: 0, z: 0, diameter: 100 }, H.all],
    [block, { x: 40, z: 0, diameter: 4 }, H.miss],
    [{ ...block, mesh: { ...block.mesh, triangles: 11, positions: block.mesh.positions.slice(48) } }, { x: 0, z: 0, diameter: 4 }, H.open],
  ];
  for (const [b, hole, message] of refusals) await assert.rejects(cutMeshHole(b, hole), { message });
});
