// Client of the CAD kernel worker: numbers requests, keeps at most one
// worker alive, enforces the time limits and turns worker failures into
// rejected promises with Czech messages. Every feature that needs exact
// geometry makes its own client, and so its own worker and kernel.

import { createWorkerClient } from './worker-rpc.js';

export const CAD_CLIENT_MESSAGES = Object.freeze({
  timeout: 'Výpočet trval příliš dlouho a byl zastaven. Zkus jednodušší tvar nebo menší poloměr.',
  crashed: 'CAD jádro se nepodařilo spustit. Zkus operaci znovu.',
  cancelled: 'Výpočet zrušen. Původní model zůstal zachovaný.',
  invalid: 'Neplatná nebo příliš složitá CAD operace.',
});

export const CAD_TIME_LIMIT = 60000;
// The first answer of a worker includes loading the kernel (about 22 MB).
export const CAD_FIRST_TIME_LIMIT = 120000;

const WORKER_URL = new URL('./cad-worker.js', import.meta.url);
const WASM_URL = new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href;

/*
 * createCADClient({ status }) → { analyze, cancel, terminate }
 * status(value) hears 'idle', 'loading', 'working', 'ready' and 'error'.
 * timeLimit and firstTimeLimit (ms) replace the two limits, for tests.
 */
export function createCADClient({ status, timeLimit = CAD_TIME_LIMIT, firstTimeLimit = CAD_FIRST_TIME_LIMIT } = {}) {
  let ready = false;

  const report = (value) => {
    if (typeof status !== 'function') return;
    try {
      status(value);
    } catch { /* the owner's problem */ }
  };

  const client = createWorkerClient({
    create: () => new Worker(WORKER_URL, { type: 'module' }),
    // a recipe that cannot be copied to the worker is no recipe
    messages: { ...CAD_CLIENT_MESSAGES, unsendable: CAD_CLIENT_MESSAGES.invalid },
    onStatus(state, { pending }) {
      if (state === 'started') report('loading');
      else if (state === 'answered') {
        ready = true;
        report(pending ? 'working' : 'ready');
      } else if (state === 'refused') report('error');
      else if (state === 'stopped') {
        ready = false;
        report('idle');
      }
    },
  });

  function analyze(root, options = {}) {
    const limit = ready ? timeLimit : firstTimeLimit;
    report(ready ? 'working' : 'loading');
    return client.request({ type: 'analyze', root, options, wasmURL: WASM_URL }, { timeLimit: limit });
  }

  return {
    analyze,
    cancel(message) {
      if (client.pending) client.reset(message);
    },
    terminate(message) {
      client.reset(message);
    },
  };
}
