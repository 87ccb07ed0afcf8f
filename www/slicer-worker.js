// Worker shell of the offline slicer: {id, meshes, options} in; {id, progress}
// every 20 layers, then {id, result} (its layers packed into typed arrays,
// see packLayers) or {id, error} out.
import { sliceMeshesToGcode, packLayers } from './slicer.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(({ meshes, options }, { progress, transfer }) => {
  const result = sliceMeshesToGcode(meshes, { ...options, onProgress: progress });
  const { packed, buffers } = packLayers(result.layers);
  transfer(buffers);
  return { ...result, layers: packed };
});
