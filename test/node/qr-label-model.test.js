// The 3D QR label on the real Manifold: the sizes, closed parts, the base's
// genus, one accent piece per dark run, and a top-down render of the relief
// read back by jsQR to the exact payload.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { buildQrLabelModel, plaqueLayout } from '../../www/qr-label-model.js';
import { qrMatrix, qrLabelSettings } from '../../www/qr-label.js';
import { withManifold, solidOfTriangles } from '../../www/manifold-loader.js';
import { cornersBounds } from '../../www/stl-write.js';

const jsQR = createRequire(import.meta.url)('jsqr');
const PAYLOAD = 'https://morvanel.example/štítek?id=42';
const CAPTION = { w: 12, h: 5, runs: [[0, 0, 12], [1, 0, 2], [2, 0, 12], [3, 10, 12], [4, 0, 12]] };

const request = (settings, text = PAYLOAD, captionBitmap = null) => ({ matrix: qrMatrix(text), ...qrLabelSettings(settings), captionBitmap });

// pieces and genus of each part, as Manifold reads its triangles
function topology(parts) {
  return withManifold((job) => parts.map((p) => {
    const solid = solidOfTriangles(job, p.positions);
    const pieces = solid.decompose();
    const count = pieces.length;
    pieces.forEach((x) => x.delete());
    // the genus of a whole of k pieces is the pieces' sum less k − 1
    return { name: p.name, pieces: count, genus: solid.genus() + count - 1 };
  }));
}

const darkRuns = (matrix) => matrix.reduce((sum, row) => sum + row.filter((v, i) => v && !row[i - 1]).length, 0);
const size = (positions) => {
  const [min, max] = cornersBounds(positions);
  return max.map((v, k) => v - min[k]);
};
const near = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);

// Top faces of the relief rasterised from above (x → column, z → row) into RGBA.
function renderFromAbove(positions, { x0, z0, step, count }) {
  const data = new Uint8ClampedArray(count * count * 4).fill(255);
  let top = -Infinity;
  for (let i = 1; i < positions.length; i += 3) top = Math.max(top, positions[i]);
  for (let t = 0; t < positions.length; t += 9) {
    const ys = [positions[t + 1], positions[t + 4], positions[t + 7]];
    if (ys.some((y) => Math.abs(y - top) > 1e-3)) continue;
    const [ax, az, bx, bz, cx, cz] = [positions[t], positions[t + 2], positions[t + 3], positions[t + 5], positions[t + 6], positions[t + 8]];
    const area = (bx - ax) * (cz - az) - (cx - ax) * (bz - az);
    if (Math.abs(area) < 1e-12) continue;
    const c0 = Math.max(0, Math.floor((Math.min(ax, bx, cx) - x0) / step)), c1 = Math.min(count - 1, Math.ceil((Math.max(ax, bx, cx) - x0) / step));
    const r0 = Math.max(0, Math.floor((Math.min(az, bz, cz) - z0) / step)), r1 = Math.min(count - 1, Math.ceil((Math.max(az, bz, cz) - z0) / step));
    for (let r = r0; r <= r1; r++) {
      for (let c = c0; c <= c1; c++) {
        const px = x0 + (c + 0.5) * step, pz = z0 + (r + 0.5) * step;
        const w0 = ((bx - px) * (cz - pz) - (cx - px) * (bz - pz)) / area;
        const w1 = ((cx - px) * (az - pz) - (ax - px) * (cz - pz)) / area;
        if (w0 >= 0 && w1 >= 0 && 1 - w0 - w1 >= 0) data.fill(0, (r * count + c) * 4, (r * count + c) * 4 + 3);
      }
    }
  }
  return data;
}

test('sizes of the plate, the QR square and the caption band', { timeout: 120_000 }, async () => {
  const big = await buildQrLabelModel(request({ width: 60 }, PAYLOAD, CAPTION));
  near(big.metrics.x, 60, 1e-3, 'width');
  near(big.metrics.z, 72.6, 1e-3, 'plate height');
  near(big.metrics.y, 3.6, 1e-3, 'plate and relief');
  assert.equal(big.parts.length, 2);
  near(big.metrics.gramsPla, big.metrics.volumeCm3 * 1.24, 1e-9, 'grams');
  assert.equal(big.metrics.triangles, big.parts.reduce((s, p) => s + p.positions.length / 9, 0));
  const layout = plaqueLayout(request({ width: 60 }, PAYLOAD, CAPTION));
  near(layout.side, 48.6, 1e-9, 'QR side');
  near(layout.band, 12.6, 1e-9, 'band');

  const small = await buildQrLabelModel(request({ width: 25, showFrame: false, holeStyle: 'top' }));
  near(small.metrics.z, 31.5, 1e-3, 'plate with the ear');
  const m = qrMatrix(PAYLOAD);
  const pitch = 18.6 / m.length;
  near(size(small.parts[1].positions)[0], 18.6 - 0.015 * pitch, 1e-3, 'QR square without a frame');
});

test('closed parts, holes as genus, one accent piece per dark run', { timeout: 120_000 }, async () => {
  const matrix = qrMatrix(PAYLOAD);
  for (const [holeStyle, holes] of [['none', 0], ['top', 1], ['corners', 2]]) {
    const model = await buildQrLabelModel(request({ holeStyle }));
    const [base, accent] = await topology(model.parts);
    assert.deepEqual([base.pieces, base.genus], [1, holes], holeStyle);
    // the frame is a ring (genus 1) and every dark run of a row a block of its own
    assert.equal(accent.pieces, darkRuns(matrix) + 1, holeStyle);
    assert.equal(accent.genus, 1);
  }
  const bare = await buildQrLabelModel(request({ showFrame: false }, PAYLOAD, CAPTION));
  const [, accent] = await topology(bare.parts);
  assert.equal(accent.pieces, darkRuns(matrix) + CAPTION.runs.length);
});

test('a top-down render of the relief reads back to the payload, every module in place', { timeout: 120_000 }, async () => {
  const matrix = qrMatrix(PAYLOAD);
  const n = matrix.length;
  const model = await buildQrLabelModel(request({ width: 80, showFrame: false }));
  const layout = plaqueLayout(request({ width: 80, showFrame: false }));
  const pitch = layout.side / n;
  const step = pitch / 4;
  const count = Math.ceil(100 / step);
  const image = renderFromAbove(model.parts[1].positions, { x0: -50, z0: -50, step, count });
  assert.equal(jsQR(image, count, count)?.data, PAYLOAD);
  // module (row, col) centre: x = −side/2 + (col + ½)·pitch, z = −(top − (row + ½)·pitch), the model centred
  const [, max] = cornersBounds(model.parts[0].positions);
  const topZ = -(layout.qrCentre + layout.side / 2) + (max[2] - layout.plateH / 2);
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      const x = -layout.side / 2 + (c + 0.5) * pitch, z = topZ + (r + 0.5) * pitch;
      const px = Math.floor((x + 50) / step), pz = Math.floor((z + 50) / step);
      assert.equal(image[(pz * count + px) * 4] === 0, matrix[r][c], `module ${r},${c}`);
    }
  }
});

test('the stands: parts, roles, standing on the bed, closed', { timeout: 120_000 }, async () => {
  const split = await buildQrLabelModel(request({ style: 'stand-split', holeStyle: 'top' }));
  assert.deepEqual(split.parts.map((p) => [p.name, p.colorRole]), [['QR deska — základna', 'base'], ['QR kód + rámeček', 'accent'], ['Stolní základna', 'stand']]);
  const [plate, , stand] = await topology(split.parts);
  assert.deepEqual([plate.pieces, plate.genus], [1, 0], 'no hanging hole on a stand');
  assert.equal(stand.pieces, 1);
  // the foot is clamp(0.2·60, 10.5, 16) = 12 mm tall
  near(split.metrics.y, 12, 1e-3, 'foot height');

  const one = await buildQrLabelModel(request({ style: 'stand-one', angle: 90 }));
  assert.deepEqual(one.parts.map((p) => [p.name, p.colorRole]), [['QR stojánek — tělo', 'base'], ['QR kód + rámeček', 'accent']]);
  const [body, accent] = await topology(one.parts);
  // the lightening hole, radius min(8.4, 0.22·27.6, 10) ≥ 4.5
  assert.deepEqual([body.pieces, body.genus], [1, 1]);
  assert.equal(accent.genus, 1);
  const [min] = cornersBounds(one.parts[0].positions);
  near(min[1], 0, 1e-4, 'on the bed');
  // at 82° the plate rises nearly upright: 72.6·sin 82° + 0.2 and more
  assert.ok(one.metrics.y > 60 * Math.sin(82 * Math.PI / 180));
});

test('a failing build gives the Czech message', async () => {
  for (const matrix of [null, [], [[true]], 'x'.repeat(21)]) {
    await assert.rejects(buildQrLabelModel({ ...request({}), matrix }), { message: 'Nelze vytvořit 3D QR model.' });
  }
});
