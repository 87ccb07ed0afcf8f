// Worker shell of the plane cut: {id, request} → {id, bodies} or {id, error}.
import { splitBody, CUT_MESSAGES } from './plane-cut.js';

self.addEventListener('message', async (event) => {
  const { id, request } = event.data ?? {};
  try {
    self.postMessage({ id, bodies: await splitBody(request) });
  } catch (e) {
    self.postMessage({ id, error: e instanceof Error && e.message ? e.message : CUT_MESSAGES.failed });
  }
});
