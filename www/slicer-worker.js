// Worker shell of the offline slicer: {id, meshes, options} in; {id, progress}
// every 20 layers, then {id, result} or {id, error} out.
import { sliceMeshesToGcode } from './slicer.js';

self.onmessage = (e) => {
  const { id, meshes, options } = e.data ?? {};
  try {
    const result = sliceMeshesToGcode(meshes, { ...options, onProgress: (progress) => self.postMessage({ id, progress }) });
    self.postMessage({ id, result });
  } catch (err) {
    self.postMessage({ id, error: err?.message ?? '' });
  }
};
