// Worker shell of the plane cut: {id, request} → {id, result} (the new
// bodies) or {id, error}.
import { splitBody, CUT_MESSAGES } from './plane-cut.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(({ request }) => splitBody(request), { failed: CUT_MESSAGES.failed });
