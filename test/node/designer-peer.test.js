// The real peer: Debian's PrusaSlicer reads the designers' exported STL and
// 3MF files (boxes of every lid type, drawer trays, a QR label) as manifold
// parts of the expected sizes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, writeFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync } from '../../www/vendor/fflate.js';
import { boxRecipes, drawerPackage, drawerTrays, mergeTrays, DRAWER_DEFAULTS } from '../../www/box-template.js';
import { placed, threeMfParts } from '../../www/box-template-dialog.js';
import { evaluateCSG } from '../../www/mesh-csg.js';
import { binarySTL, zUpCorners } from '../../www/stl-write.js';
import { write3MF } from '../../www/three-mf.js';
import { buildQrLabelModel } from '../../www/qr-label-model.js';
import { qrMatrix, qrLabelSettings } from '../../www/qr-label.js';

const run = promisify(execFile);

// PrusaSlicer's --info: one record per object, in file order.
async function info(dir, name, bytes) {
  const file = join(dir, name);
  await writeFile(file, bytes);
  const { stdout } = await run('prusa-slicer', ['--info', file], { env: { ...process.env, HOME: dir }, timeout: 120_000 });
  return stdout.split(/^\[.*\]$/m).slice(1).map((block) => Object.fromEntries(
    [...block.matchAll(/^(\w+) = +(.*)$/gm)].map(([, k, v]) => [k, Number.isNaN(Number(v)) ? v : Number(v)])));
}

const near = (a, b, label) => assert.ok(Math.abs(a - b) < 1e-3, `${label}: ${a} vs ${b}`);

test('PrusaSlicer reads the exported parts as manifold with their sizes', { timeout: 300_000 }, async () => {
  const dir = await mkdtemp(join(tmpdir(), 'designer-peer-'));
  try {
    for (const lid of ['none', 'snap', 'slide', 'latch', 'hinge']) {
      const specs = boxRecipes({ width: 90, depth: 60, height: 35, wall: 1.2, lid, dividers: 2, clearance: 0.3, bodyColor: '#3b82f6', lidColor: '#cbd5e1' });
      const parts = [];
      for (const spec of specs) parts.push(placed(spec, await evaluateCSG(spec.root, { normalizeResult: true })));
      const [body] = await info(dir, `${lid}.stl`, binarySTL(parts[0].positions, { zUp: true }));
      assert.equal(body.manifold, 'yes', lid);
      near(body.size_z, 35, `${lid} height`);
      near(body.min_z, 0, `${lid} on the bed`);
      const objects = await info(dir, `${lid}.3mf`, write3MF(threeMfParts(parts), 'Krabička'));
      assert.equal(objects.length, parts.length, lid);
      for (const o of objects) assert.equal(o.manifold, 'yes', lid);
    }
    const trays = mergeTrays(drawerTrays(2, 2), 0, 1);
    const zip = unzipSync(await drawerPackage(DRAWER_DEFAULTS, trays, (root, options) => evaluateCSG(root, options)));
    const [tray] = await info(dir, 'tray.stl', zip['Miska 01.stl']);
    assert.equal(tray.manifold, 'yes');
    for (const [k, v] of [['size_x', 238], ['size_y', 88.5], ['size_z', 30], ['min_z', 0]]) near(tray[k], v, k);
    near(tray.min_x + tray.max_x, 0, 'centred on X');
    near(tray.min_y + tray.max_y, 0, 'centred on Y');

    const label = await buildQrLabelModel({ matrix: qrMatrix('https://example.org/'), ...qrLabelSettings({ style: 'stand-split' }), captionBitmap: null });
    const objects = await info(dir, 'label.3mf', write3MF(label.parts.map((p) => ({ name: p.name, positions: zUpCorners(p.positions), colors: new Array(p.triangles).fill(p.colorRole === 'base' ? '#FFFFFF' : '#0F172A') })), 'QR'));
    assert.equal(objects.length, 3);
    for (const o of objects) assert.equal(o.manifold, 'yes');
    near(objects[0].size_x, 60, 'plate width');
    near(objects[0].size_y, 60, 'plate height');
    near(objects[0].size_z, 2.6, 'plate thickness');
    near(objects[2].size_z, 12, 'foot height');
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
});
