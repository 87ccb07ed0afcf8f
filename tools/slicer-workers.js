// The slicer pool in Node: worker_threads behind the same client shape the
// page's worker request helper gives ({request, terminate}), sized to the
// cores this process may use.
//   const pool = createNodeSlicerPool(); await pool.slice(meshes, options); pool.terminate();
import { Worker } from 'node:worker_threads';
import { availableParallelism } from 'node:os';
import { createSlicerPool, poolSize } from '../www/slicer-pool.js';
import { SLICER_MESSAGES } from '../www/slicer.js';

export function nodeSlicerWorker() {
  const worker = new Worker(new URL('./slicer-worker-thread.js', import.meta.url));
  const pending = new Map();
  let lastId = 0;
  const failAll = (text) => {
    for (const p of pending.values()) p.reject(new Error(text));
    pending.clear();
  };
  worker.on('message', ({ id, result, error }) => {
    const p = pending.get(id);
    if (!p) return;
    pending.delete(id);
    if (error !== undefined) p.reject(new Error(error || SLICER_MESSAGES.failed));
    else p.resolve(result);
  });
  worker.on('error', () => failAll(SLICER_MESSAGES.failed));
  worker.on('exit', () => failAll(SLICER_MESSAGES.failed));
  return {
    request(message, { transfer = [] } = {}) {
      return new Promise((resolve, reject) => {
        const id = ++lastId;
        pending.set(id, { resolve, reject });
        worker.postMessage({ ...message, id }, transfer);
      });
    },
    terminate() {
      failAll(SLICER_MESSAGES.superseded);
      worker.terminate();
    },
  };
}

export const createNodeSlicerPool = (size = poolSize(availableParallelism())) => createSlicerPool({ createWorker: nodeSlicerWorker, size });
