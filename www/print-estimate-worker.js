// Worker shell of the print estimate: {id, tris, profile} in; {id, progress}
// any number of times, then {id, result} or {id, error} out.
import { estimatePrint } from './print-estimate.js';

self.onmessage = async (e) => {
  const { id, tris, profile } = e.data;
  try {
    const result = await estimatePrint(tris, profile, { onProgress: (progress) => self.postMessage({ id, progress }) });
    self.postMessage({ id, result });
  } catch (err) {
    self.postMessage({ id, error: err?.message ?? String(err) });
  }
};
