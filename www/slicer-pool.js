// The offline slicer on a pool of workers: the model is prepared here, its
// layers are cut, walled, filled and written in blocks by the workers, and
// the blocks join in layer order into the same G-code the one-thread slice
// writes. The pool takes a worker factory: module workers through the
// worker request helper in the page, worker_threads in Node. Nothing
// touches the page at import time.

import { sliceSetup, finishSlice, sliceMeshesToGcode, packLayers, unpackLayers, SLICER_MESSAGES } from './slicer.js';
import { sliceLayers, preparedFrom, blockTriangles, cutHeight, SOLID_LAYERS } from './slicer-steps.js';
import { createWorkerClient } from './worker-rpc.js';

// Blocks per worker: enough for an even finish, few enough that the layers
// each block slices again for its neighbours' shells stay a small share.
const BLOCKS_PER_WORKER = 4;
const MIN_BLOCK = 6;

// Workers for a machine with this many cores: all but one, at least one.
export const poolSize = (cores) => Math.max(1, (Number.isFinite(cores) ? Math.floor(cores) : 1) - 1);

// A worker's part: the layers [from, to) of the triangles it was given,
// their records packed into typed arrays for the trip back.
export function sliceBlock({ tri, height, box, from, to, count, opts }) {
  const run = sliceLayers(preparedFrom(tri, height, box, opts.layerHeight, count), from, to, count, opts);
  const { packed, buffers } = packLayers(run.layers);
  return { result: { ...run, layers: packed }, transfer: buffers };
}

// Layer blocks [from, to) for the pool.
export function layerBlocks(count, workers) {
  const size = Math.max(MIN_BLOCK, Math.ceil(count / (workers * BLOCKS_PER_WORKER)));
  const blocks = [];
  for (let from = 0; from < count; from += size) blocks.push([from, Math.min(count, from + size)]);
  return blocks;
}

/*
 * createSlicerPool({ createWorker, size }) → { slice(meshes, options,
 * onProgress), cancel(), terminate() }. `createWorker()` gives a client
 * with `request(message, { transfer })` → promise and `terminate()` (the
 * worker request helper's client). `slice` resolves to the result of
 * `sliceMeshesToGcode`; `onProgress(fraction, layersDone, layers)` follows
 * the finished layers. `cancel` stops every worker and rejects the running
 * slice with `superseded` set; a new slice cancels the running one.
 */
export function createSlicerPool({ createWorker, size = 1 }) {
  const count = Math.max(1, Math.floor(size) || 1);
  let workers = [];
  let running = null;

  const stopAll = () => {
    const list = workers;
    workers = [];
    for (const w of list) w.terminate();
  };

  const cancel = () => {
    const job = running;
    running = null;
    if (!job) return;
    stopAll();
    const error = new Error(SLICER_MESSAGES.superseded);
    error.superseded = true;
    job.reject(error);
  };

  function slice(meshes, options = {}, onProgress) {
    cancel();
    let setup;
    try {
      setup = sliceSetup(meshes, options);
    } catch (err) {
      return Promise.reject(err);
    }
    const { opts, prep, count: layers } = setup;
    const plain = { ...opts, row: { ...opts.row } };
    const blocks = layerBlocks(layers, count);
    while (workers.length < Math.min(count, blocks.length)) workers.push(createWorker());
    return new Promise((resolve, reject) => {
      const job = { reject };
      running = job;
      const results = new Array(blocks.length);
      const pick = blockTriangles(prep);
      let next = 0;
      let done = 0;
      let finished = 0;
      const fail = (err) => {
        if (running !== job) return;
        running = null;
        stopAll();
        reject(err instanceof Error ? err : new Error(SLICER_MESSAGES.failed));
      };
      const work = async (worker) => {
        while (running === job && next < blocks.length) {
          const k = next++;
          const [from, to] = blocks[k];
          const zLow = cutHeight(Math.max(0, from - SOLID_LAYERS), opts.layerHeight, prep.height);
          const zHigh = cutHeight(Math.min(layers - 1, to - 1 + SOLID_LAYERS), opts.layerHeight, prep.height);
          const tri = pick(zLow, zHigh);
          const message = { tri, height: prep.height, box: prep.box, from, to, count: layers, opts: plain };
          const result = await worker.request(message, { transfer: [tri.buffer] });
          if (running !== job) return;
          results[k] = { ...result, layers: unpackLayers(result.layers) };
          done += to - from;
          onProgress?.(done / layers, done, layers);
        }
        if (running === job && ++finished === Math.min(count, blocks.length)) {
          running = null;
          try {
            resolve(finishSlice(prep, opts, layers, results));
          } catch (err) {
            reject(err);
          }
        }
      };
      for (const w of workers.slice(0, Math.min(count, blocks.length))) work(w).catch(fail);
    });
  }

  return {
    slice,
    cancel,
    terminate() {
      cancel();
      stopAll();
    },
  };
}

// ---- in the page -----------------------------------------------------------------

let pagePool = null;

const pageWorker = () => createWorkerClient({
  create: () => new Worker(new URL('./slicer-pool-worker.js', import.meta.url), { type: 'module' }),
  messages: { crashed: SLICER_MESSAGES.failed, timeout: SLICER_MESSAGES.failed, cancelled: SLICER_MESSAGES.superseded },
});

/*
 * The slice on the page's pool (all cores but one). A new request
 * supersedes the running one, which rejects with `superseded` set. Without
 * workers the slice runs here.
 */
export function sliceInPool(meshes, options = {}, onProgress) {
  if (typeof Worker === 'undefined') {
    return new Promise((resolve) => resolve(sliceMeshesToGcode(meshes, { ...options, onProgress })));
  }
  pagePool ??= createSlicerPool({ createWorker: pageWorker, size: poolSize(globalThis.navigator?.hardwareConcurrency) });
  return pagePool.slice(meshes, options, onProgress);
}

// Stops the page's slice, if one runs.
export const cancelPoolSlice = () => pagePool?.cancel();
