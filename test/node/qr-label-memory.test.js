// The 3D QR label frees every library object it makes, also when a build
// fails half way: the wasm heap stays where it was after the first runs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildQrLabelModel } from '../../www/qr-label-model.js';
import { qrMatrix, qrLabelSettings } from '../../www/qr-label.js';
import { loadManifold } from '../../www/manifold-loader.js';
import { watchWasmMemories } from '../support/wasm-memory.js';

const memories = watchWasmMemories();

test('many builds of every style and failing ones leave the heap where it was', { timeout: 300_000 }, async () => {
  await loadManifold();
  assert.equal(memories.length, 1, 'the library is loaded once, here');
  const heap = () => memories[0].buffer.byteLength;
  // a large code on a wide plate, so that anything left behind adds up
  const matrix = qrMatrix('x'.repeat(400), 'H');
  const caption = { w: 40, h: 6, runs: Array.from({ length: 6 }, (_, r) => [r, 0, 40]) };
  const runAll = async () => {
    for (const style of ['tag', 'stand-split', 'stand-one']) {
      await buildQrLabelModel({ matrix, ...qrLabelSettings({ width: 220, style, holeStyle: 'corners' }), captionBitmap: caption });
    }
    // fails after the plate is made: the caption's runs are missing
    await assert.rejects(buildQrLabelModel({ matrix, ...qrLabelSettings({ width: 220 }), captionBitmap: { w: 4, h: 4, runs: null } }));
  };
  for (let i = 0; i < 3; i++) await runAll();
  const before = heap();
  for (let i = 0; i < 15; i++) await runAll();
  assert.equal(heap(), before);
});
