// Worker shell of the print estimate: {id, tris, profile} in; {id, progress}
// any number of times, then {id, result} or {id, error} out.
import { estimatePrint } from './print-estimate.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(({ tris, profile }, { progress }) => estimatePrint(tris, profile, { onProgress: progress }));
