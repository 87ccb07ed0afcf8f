// Worker shell of the slicer pool: {tri, height, box, from, to, count, opts}
// in, the block's layers (packed), texts, filament and times out.
import { serveWorker } from './worker-rpc.js';
import { sliceBlock } from './slicer-pool.js';

serveWorker((request, { transfer }) => {
  const { result, transfer: buffers } = sliceBlock(request);
  transfer(buffers);
  return result;
});
