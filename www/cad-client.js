// Client of the CAD kernel worker: numbers requests, keeps at most one
// worker alive, enforces the time limits and turns worker failures into
// rejected promises with Czech messages. Every feature that needs exact
// geometry makes its own client, and so its own worker and kernel.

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
  let worker = null;
  let lastId = 0;
  let ready = false;
  const pending = new Map();

  const report = (value) => {
    if (typeof status !== 'function') return;
    try {
      status(value);
    } catch { /* the owner's problem */ }
  };

  function reset(message = CAD_CLIENT_MESSAGES.cancelled) {
    if (worker) {
      worker.terminate();
      worker = null;
    }
    ready = false;
    const entries = [...pending.values()];
    pending.clear();
    for (const entry of entries) {
      clearTimeout(entry.timer);
      entry.reject(new Error(message));
    }
    report('idle');
  }

  function onMessage(event) {
    const data = event.data;
    const entry = data && pending.get(data.id);
    if (!entry) return;
    // The kernel did not load: the worker is useless, and every request
    // waiting behind this one would only try the same load again.
    if (data.fatal === true) {
      reset(CAD_CLIENT_MESSAGES.crashed);
      return;
    }
    pending.delete(data.id);
    clearTimeout(entry.timer);
    if (Object.hasOwn(data, 'error')) {
      report('error');
      entry.reject(new Error(typeof data.error === 'string' && data.error ? data.error : CAD_CLIENT_MESSAGES.crashed));
      return;
    }
    ready = true;
    report(pending.size ? 'working' : 'ready');
    entry.resolve(data.result);
  }

  function start() {
    worker = new Worker(WORKER_URL, { type: 'module' });
    worker.addEventListener('message', onMessage);
    worker.addEventListener('error', (event) => {
      event.preventDefault?.();
      reset(CAD_CLIENT_MESSAGES.crashed);
    });
    worker.addEventListener('messageerror', () => reset(CAD_CLIENT_MESSAGES.crashed));
    report('loading');
  }

  function analyze(root, options = {}) {
    if (!worker) start();
    report(ready ? 'working' : 'loading');
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reset(CAD_CLIENT_MESSAGES.timeout), ready ? timeLimit : firstTimeLimit);
      pending.set(id, { resolve, reject, timer });
      try {
        worker.postMessage({ id, type: 'analyze', root, options, wasmURL: WASM_URL });
      } catch (e) {
        // A recipe that cannot be copied to the worker is no recipe.
        pending.delete(id);
        clearTimeout(timer);
        report('error');
        reject(new Error(CAD_CLIENT_MESSAGES.invalid, { cause: e }));
      }
    });
  }

  return {
    analyze,
    cancel(message) {
      if (pending.size) reset(message);
    },
    terminate(message) {
      reset(message);
    },
  };
}
