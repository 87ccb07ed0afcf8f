// Module worker of the 3MF writer: one request { parts, name }, one reply
// { bytes } (moved back) or { error } with the Czech message.

import { write3MF, THREE_MF_MESSAGES } from './three-mf.js';

self.addEventListener('message', (event) => {
  try {
    const bytes = write3MF(event.data?.parts, event.data?.name);
    self.postMessage({ bytes }, [bytes.buffer]);
  } catch (e) {
    self.postMessage({ error: e instanceof Error && e.message ? e.message : THREE_MF_MESSAGES.crashed });
  }
});
