// The one way into the Manifold library: the module is loaded and set up once
// per thread (page, worker or Node process) and kept for the thread's life.
// The wasm file is found next to manifold.js, so the same code works when
// served by the launcher and when Node imports it from the source tree.
import Module from './vendor/manifold/manifold.js';

let loading = null;

export function loadManifold() {
  if (!loading) {
    loading = Module().then((wasm) => {
      wasm.setup();
      return wasm;
    });
    // A failed load (wasm missing, out of memory) may be retried later.
    loading.catch(() => { loading = null; });
  }
  return loading;
}
