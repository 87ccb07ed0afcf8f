// The slicer on its worker pool (real worker_threads): the G-code, layers
// and figures equal the one-thread slice byte for byte, progress counts
// finished layers, cancelling stops every worker, failures reject.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import { sliceMeshesToGcode, SLICER_MESSAGES } from '../../www/slicer.js';
import { createSlicerPool, layerBlocks, poolSize } from '../../www/slicer-pool.js';
import { createNodeSlicerPool, nodeSlicerWorker } from '../../tools/slicer-workers.js';
import { stlTriangles, mechanicalPart } from '../../bench/slicer/models.js';

const plain = (tris) => ({ geometry: { attributes: { position: { array: tris, itemSize: 3 } } }, matrixWorld: new THREE.Matrix4() });
const box = (w, h, d, [x, y, z] = [0, h / 2, 0]) => {
  const m = new THREE.Mesh(new THREE.BoxGeometry(w, h, d));
  m.position.set(x, y, z);
  m.updateMatrixWorld();
  return m;
};

test('pool sizes and layer blocks', () => {
  for (const [cores, size] of [[1, 1], [2, 1], [4, 3], [16, 15], [undefined, 1], [NaN, 1]]) assert.equal(poolSize(cores), size, String(cores));
  for (const [count, workers] of [[1, 3], [100, 1], [250, 14], [1800, 3]]) {
    const blocks = layerBlocks(count, workers);
    assert.equal(blocks[0][0], 0);
    assert.equal(blocks.at(-1)[1], count);
    blocks.slice(1).forEach(([from], k) => assert.equal(from, blocks[k][1]));
  }
});

test('the pool writes byte for byte what the one-thread slice writes', { timeout: 240000 }, async () => {
  const knot = new THREE.Mesh(new THREE.TorusKnotGeometry(12, 3, 120, 16));
  knot.rotation.set(0.4, 0.2, 0);
  knot.updateMatrixWorld();
  const part = plain(stlTriangles(await mechanicalPart()));
  const models = [
    [[part], { layerHeight: 0.2, infillPct: 15 }],
    [[knot, box(10, 10, 10, [40, 5, 0])], { layerHeight: 0.28, infillPct: 25, walls: 3, brim: true, speed: 300 }],
    [[box(20, 0.6, 20)], { infillPct: 0 }],
    [[box(8, 30, 8)], { infillPct: 100, material: 'PETG' }],
  ];
  for (const size of [1, 3]) {
    const pool = createNodeSlicerPool(size);
    try {
      for (const [meshes, options] of models) {
        const one = sliceMeshesToGcode(meshes, options);
        const seen = [];
        const many = await pool.slice(meshes, options, (fraction, done, count) => seen.push([fraction, done, count]));
        assert.equal(many.gcode, one.gcode, `${size} workers`);
        assert.deepEqual(many.stats, one.stats);
        assert.deepEqual(many.bed, one.bed);
        assert.deepEqual(JSON.parse(JSON.stringify(many.layers)), JSON.parse(JSON.stringify(one.layers)));
        // progress: finished layers, growing to all of them
        const n = one.stats.layerCount;
        assert.deepEqual(seen.at(-1), [1, n, n]);
        assert.ok(seen.every(([f, done, count], k) => count === n && f === done / n && (k === 0 || done > seen[k - 1][1])));
      }
    } finally {
      pool.terminate();
    }
  }
});

test('cancelling stops every worker; a new slice supersedes the running one; failures reject', { timeout: 120000 }, async () => {
  const made = [];
  // real workers, counted, and each request held until released
  const createWorker = () => {
    const real = nodeSlicerWorker();
    const worker = { terminated: false, requests: 0 };
    worker.request = (message, options) => { worker.requests++; return real.request(message, options); };
    worker.terminate = () => { worker.terminated = true; real.terminate(); };
    made.push(worker);
    return worker;
  };
  const pool = createSlicerPool({ createWorker, size: 3 });
  try {
    const tall = [box(30, 60, 30)];
    const first = pool.slice(tall, {});
    const second = pool.slice(tall, { layerHeight: 0.28 });
    await assert.rejects(first, (err) => err.superseded === true && err.message === SLICER_MESSAGES.superseded);
    assert.equal(made.length, 6);
    assert.ok(made.slice(0, 3).every((w) => w.terminated), 'the first slice\'s workers are stopped');
    const done = await second;
    assert.equal(done.gcode, sliceMeshesToGcode(tall, { layerHeight: 0.28 }).gcode);
    const third = pool.slice(tall, {});
    pool.cancel();
    await assert.rejects(third, { message: SLICER_MESSAGES.superseded });
    assert.ok(made.every((w) => w.terminated));
    await assert.rejects(pool.slice([], {}), { message: SLICER_MESSAGES.empty });
    // a worker that fails rejects the slice with its message
    const failing = createSlicerPool({ createWorker: () => ({ request: () => Promise.reject(new Error('Došla paměť.')), terminate() {} }), size: 2 });
    await assert.rejects(failing.slice(tall, {}), { message: 'Došla paměť.' });
  } finally {
    pool.terminate();
  }
});
