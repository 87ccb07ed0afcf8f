// Worker shell of the offline slicer: {id, meshes, options} in; {id, progress}
// every 20 layers, then {id, result} (its layers packed into typed arrays,
// see packLayers) or {id, error} out.
import { sliceMeshesToGcode, packLayers } from './slicer.js';

self.onmessage = (e) => {
  const { id, meshes, options } = e.data ?? {};
  try {
    const result = sliceMeshesToGcode(meshes, { ...options, onProgress: (progress) => self.postMessage({ id, progress }) });
    const { packed, buffers } = packLayers(result.layers);
    self.postMessage({ id, result: { ...result, layers: packed } }, buffers);
  } catch (err) {
    self.postMessage({ id, error: err?.message ?? '' });
  }
};
