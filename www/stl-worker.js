// Module worker of the STL import: the request {id, bytes} carries the
// file's bytes (moved here), the reply {id, result} the parsed record or
// {id, error}.

import { parseSTL, IMPORT_TEXT } from './stl-import.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(({ bytes }) => parseSTL(bytes), { failed: IMPORT_TEXT.stlFallback });
