// The slicer dialog starts from the print profile the print dialog's
// estimate uses, and both name it; their times for one model and printer.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { slicerStart as slicerProfile, printerGcodeProfile } from '../../www/slicer-profile.js';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { estimatePrint, profileForPrinter, profileLabel } from '../../www/print-estimate.js';

const PRINTERS = [
  // [printer, acceleration, profile name]
  [null, 10000, 'Anycubic Kobra 3 V2 · 0,20 mm Standard'],
  [{ name: 'Anycubic Kobra 3 V2', speed: 250 }, 10000, 'Anycubic Kobra 3 V2 · 0,20 mm Standard'],
  [{ name: 'Creality Ender-3', speed: 150 }, 3000, 'Creality Ender-3 · 0,20 mm Standard'],
  [{ name: 'Bambu Lab X1C', speed: 250, accel: 20000 }, 20000, 'Bambu Lab X1C · 0,20 mm Standard'],
  [{ name: 'Pomalá', speed: 60 }, 3000, 'Pomalá · 0,20 mm Standard'],
];

// The wall and infill speed as the profile prints it: within the
// material's volumetric flow (12 mm³/s for PLA and ASA, 3.5 for TPU at
// 0.45 × 0.2 mm lines).
const SPEEDS = new Map([['PLA', [133, 133, 133, 133, 60]], ['ASA', [133, 133, 133, 133, 60]], ['TPU', [39, 39, 39, 39, 39]]]);

test('the slicer dialog starts from the active printer\'s profile and names it', () => {
  for (const [material, speeds] of SPEEDS) {
    PRINTERS.forEach(([printer, accel, name], i) => {
      const start = slicerProfile(printer, material);
      const profile = profileForPrinter(printer ?? {}, material);
      assert.equal(start.speed, speeds[i], `${printer?.name} ${material}`);
      assert.ok(start.speed <= profile.speed.inner + 0.5);
      assert.equal(start.accel, accel, printer?.name);
      assert.equal(start.material, material);
      assert.equal(profile.name, name);
      assert.equal(start.label, `Profil: ${name} · ${material}`);
      assert.equal(start.label, profileLabel(profile, material), 'both dialogs name the profile alike');
    });
  }
  assert.equal(slicerProfile({ name: 'X', speed: 150 }).material, 'PLA');
});

const placed = (geometry, y) => {
  const mesh = new THREE.Mesh(geometry);
  mesh.position.set(0, y, 0);
  mesh.updateMatrixWorld();
  return mesh;
};
function worldTriangles(mesh) {
  const g = mesh.geometry.index ? mesh.geometry.toNonIndexed() : mesh.geometry;
  const p = g.getAttribute('position');
  const out = new Float32Array(p.count * 3);
  const v = new THREE.Vector3();
  for (let i = 0; i < p.count; i++) out.set(v.fromBufferAttribute(p, i).applyMatrix4(mesh.matrixWorld).toArray(), i * 3);
  return out;
}

// The print dialog estimates the G-code the slicer dialog writes.
test('the print dialog\'s and the slicer dialog\'s times for one model and printer agree within 15 %', async () => {
  const models = [placed(new THREE.BoxGeometry(20, 20, 20), 10), placed(new THREE.CylinderGeometry(15, 15, 40, 64), 20)];
  for (const [printer] of PRINTERS.slice(1)) {
    for (const mesh of models) {
      const estimate = await estimatePrint(worldTriangles(mesh), printerGcodeProfile(printer, 'PLA'));
      const start = slicerProfile(printer, 'PLA');
      const sliced = sliceMeshesToGcode([mesh], { material: start.material, speed: start.speed, accel: start.accel });
      const ratio = sliced.stats.seconds / estimate.seconds;
      assert.ok(Math.abs(ratio - 1) <= 0.15, `${printer.name}: slicer ${sliced.stats.minutes} min, estimate ${(estimate.seconds / 60).toFixed(1)} min`);
    }
  }
});
