// Worker shell of the mesh-boolean evaluator: one message is one job, the
// library stays loaded between jobs, the mesh lists are transferred.
import { evaluateCSG, CSG_MESSAGES } from './mesh-csg.js';

self.addEventListener('message', async (event) => {
  const { id, root, options } = event.data ?? {};
  try {
    const result = await evaluateCSG(root, options ?? {});
    self.postMessage({ id, result }, [result.mesh.vertices.buffer, result.mesh.triangles.buffer]);
  } catch (e) {
    self.postMessage({ id, error: e instanceof Error && e.message ? e.message : CSG_MESSAGES.failed });
  }
});
