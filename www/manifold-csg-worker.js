// Worker shell of the mesh-boolean evaluator: one message is one job, the
// library stays loaded between jobs, the mesh lists are transferred.
import { evaluateCSG, CSG_MESSAGES } from './mesh-csg.js';
import { serveWorker } from './worker-rpc.js';

serveWorker(async ({ root, options }, { transfer }) => {
  const result = await evaluateCSG(root, options ?? {});
  transfer([result.mesh.vertices.buffer, result.mesh.triangles.buffer]);
  return result;
}, { failed: CSG_MESSAGES.failed });
