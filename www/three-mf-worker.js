// Module worker of the 3MF writer: one request {id, parts, name}, one reply
// {id, result} (the ZIP bytes, moved back) or {id, error} with the Czech
// message.

import { write3MF, THREE_MF_MESSAGES } from './three-mf.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(({ parts, name }, { transfer }) => {
  const bytes = write3MF(parts, name);
  transfer([bytes.buffer]);
  return bytes;
}, { failed: THREE_MF_MESSAGES.crashed });
