// Module worker hosting the CAD kernel. One message is one job; jobs run
// strictly one after another in arrival order, and each gets exactly one
// answer: {id, result} or {id, error} with a Czech message.

import { loadKernel, analyze, importStep, errorText, CAD_MESSAGES } from './cad-kernel.js';

let kernelLoad = null;

// All jobs wait for the same load; a failed load is forgotten so the next
// job tries again.
function kernel(wasmURL) {
  if (!kernelLoad) {
    const url = typeof wasmURL === 'string' && wasmURL ? wasmURL : new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href;
    kernelLoad = loadKernel(url);
    kernelLoad.catch(() => {
      kernelLoad = null;
    });
  }
  return kernelLoad;
}

async function run(message) {
  const id = message?.id;
  let k;
  try {
    k = await kernel(message?.wasmURL);
  } catch {
    self.postMessage({ id, error: CAD_MESSAGES.loadFailed });
    return;
  }
  try {
    if (message.type === 'init') {
      self.postMessage({ id, result: true });
    } else if (message.type === 'import-step') {
      const result = importStep(k, message.root, message.options);
      self.postMessage({ id, result }, result.parts.map((p) => p.positions.buffer));
    } else {
      self.postMessage({ id, result: analyze(k, message.root, message.options) });
    }
  } catch (e) {
    self.postMessage({ id, error: errorText(e, k) });
  }
}

let queue = Promise.resolve();

self.addEventListener('message', (event) => {
  const message = event.data;
  queue = queue.then(() => run(message)).catch(() => { /* every job has answered */ });
});
