// One worker thread of the Node slicer pool (see slicer-workers.js).
import { parentPort } from 'node:worker_threads';
import { sliceBlock } from '../www/slicer-pool.js';

parentPort.on('message', ({ id, ...request }) => {
  try {
    const { result, transfer } = sliceBlock(request);
    parentPort.postMessage({ id, result }, transfer);
  } catch (err) {
    parentPort.postMessage({ id, error: err?.message ?? String(err) });
  }
});
