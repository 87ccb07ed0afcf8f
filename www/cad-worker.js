// Module worker hosting the CAD kernel. One message is one job; jobs run
// strictly one after another in arrival order, and each gets exactly one
// answer: {id, result} or {id, error} with a Czech message. An answer that
// carries `fatal` means the kernel could not be loaded: the worker is of no
// further use and its client starts a fresh one.
//
// The kernel's WebAssembly module (about 22 MB) starts compiling as soon as
// the worker starts, while the evaluator's modules load and before the
// first job arrives.

import { CAD_MESSAGES } from './cad-kernel-job.js';
import { serveWorker } from './worker-rpc.js';

const WASM_URL = new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href;

function compile(url) {
  if (typeof WebAssembly.compileStreaming !== 'function') return null;
  const module = WebAssembly.compileStreaming(fetch(url, { credentials: 'same-origin' }));
  module.catch(() => { /* loaded the ordinary way then */ });
  return module;
}

const early = compile(WASM_URL);
const evaluator = import('./cad-kernel.js');

let kernelLoad = null;
// Evaluated sub-trees kept between jobs (cad-kernel-memo.js); a `reset`
// message releases them.
let memo = null;

// All jobs wait for the same load; a failed load is forgotten so the next
// job tries again.
function kernel(wasmURL) {
  if (!kernelLoad) {
    const url = typeof wasmURL === 'string' && wasmURL ? wasmURL : WASM_URL;
    kernelLoad = evaluator.then(async ({ loadKernel }) => {
      const compiled = url === WASM_URL && early ? await early.catch(() => null) : null;
      return loadKernel(url, compiled ? { compiled } : {});
    });
    kernelLoad.catch(() => {
      kernelLoad = null;
    });
  }
  return kernelLoad;
}

// A kernel that did not load makes the worker useless: the answer says so.
function loadFailed() {
  const e = new Error(CAD_MESSAGES.loadFailed);
  e.fatal = true;
  return e;
}

serveWorker(async (message, { transfer }) => {
  let k, cad;
  try {
    [k, cad] = await Promise.all([kernel(message?.wasmURL), evaluator]);
  } catch {
    throw loadFailed();
  }
  try {
    if (message.type === 'init') return true;
    if (message.type === 'reset') {
      memo?.clear();
      return true;
    }
    if (message.type === 'import-step') {
      const result = cad.importStep(k, message.root, message.options);
      transfer(result.parts.map((p) => p.positions.buffer));
      return result;
    }
    memo ??= cad.createMemo(k);
    return cad.analyze(k, message.root, { ...message.options, memo });
  } catch (e) {
    throw new Error(cad.errorText(e, k), { cause: e });
  }
}, { serial: true });
