// Estimates free every region they make, also when they fail half way: the
// wasm heap stays where it was after the first few runs.
import test from 'node:test';
import assert from 'node:assert/strict';
import { estimatePrint } from '../../www/print-estimate.js';
import { loadManifold } from '../../www/manifold-loader.js';
import { stlTriangles, toBinarySTL } from '../../bench/slicer/models.js';
import { captureWasmMemories } from '../support/wasm-memory.js';

// The library keeps its memory to itself; catch it as the module is instantiated.
const memories = captureWasmMemories();

test('30 estimates and 30 failing ones leave the heap where it was', { timeout: 300000 }, async () => {
  const wasm = await loadManifold();
  const { Manifold } = wasm;
  assert.equal(memories.length, 1, 'the library is loaded once, here');
  const heap = () => memories[0].buffer.byteLength;
  // Every region an operation returns is remembered, to check that it was freed.
  const made = [];
  const methods = Object.getPrototypeOf(wasm.CrossSection.prototype);
  for (const name of ['offset', 'simplify', 'add', 'subtract', 'intersect']) {
    const original = methods[name];
    methods[name] = function (...args) {
      const out = original.apply(this, args);
      made.push(out);
      return out;
    };
  }
  const allFreed = (what) => {
    assert.ok(made.length > 0);
    assert.equal(made.filter((cs) => !cs.isDeleted()).length, 0, what);
    made.length = 0;
  };
  // A fine outline makes every region large, so even the few regions a run
  // keeps to its end would grow the heap if they were left behind.
  const ring = Manifold.cylinder(6, 30, 30, 3000);
  const tris = stlTriangles(toBinarySTL(ring));
  ring.delete();
  const fail = { onProgress: (f) => { if (f > 0.6) throw new Error('stop'); } };
  for (let i = 0; i < 3; i++) {
    await estimatePrint(tris);
    allFreed('a whole run');
    await assert.rejects(estimatePrint(tris, undefined, fail), { message: 'stop' });
    allFreed('a failed run');
  }
  const settled = heap();
  const first = await estimatePrint(tris);
  for (let i = 0; i < 30; i++) {
    assert.deepEqual(await estimatePrint(tris), first);
    await assert.rejects(estimatePrint(tris, undefined, fail), { message: 'stop' });
  }
  assert.equal(heap(), settled);
});
