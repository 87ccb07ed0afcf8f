// Module worker of the STL import: the request is the file's bytes (moved
// here), the reply { result } with the parsed record or { error }.

import { parseSTL } from './stl-import.js';

const FALLBACK = 'STL se nepodařilo přečíst.';

self.addEventListener('message', (event) => {
  try {
    self.postMessage({ result: parseSTL(event.data) });
  } catch (e) {
    self.postMessage({ error: e instanceof Error && e.message ? e.message : FALLBACK });
  }
});
