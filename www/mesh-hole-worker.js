// A round hole in a mesh body, made with Manifold. `cutMeshHole` is a plain
// async function (Node tests import it); the message handler is attached
// only when this file runs as a worker: {id, body, hole} → {id, result}
// (the body) or {id, error}.

import { withManifold, solidOfTriangles, trianglesOfSolid } from './manifold-loader.js';
import { decodePositions, MAX_MESH_TRIANGLES } from './mesh-data.js';
import { sculptMeshBody } from './mesh-edit-bodies.js';
import { serveWorker } from './worker-rpc.js';

export const HOLE_MESSAGES = Object.freeze({
  open: 'Díra vyžaduje uzavřenou síť. Otevřenou nebo poškozenou síť nejdřív oprav.',
  empty: 'Síť netvoří uzavřené těleso.',
  all: 'Díra by odstranila celé těleso. Zmenši průměr.',
  miss: 'Díra nezasahuje do materiálu. Posuň střed nebo zvětši průměr.',
  tooMany: 'Výsledek překračuje limit 200 000 trojúhelníků na díl.',
  failed: 'V síti se nepodařilo vytvořit díru.',
});
const H = HOLE_MESSAGES;
const KNOWN = new Set(Object.values(H));

/*
 * cutMeshHole(mesh body, { x, z, diameter, depth?, top? }) → the body with
 * the hole (x, z in the body's own frame; a blind hole has depth and top).
 */
export async function cutMeshHole(body, hole) {
  try {
    return await withManifold((job) => {
      const { Manifold } = job.wasm;
      const sy = body.size[1];
      const unit = decodePositions(body.mesh);
      const mm = new Float32Array(unit.length);
      for (let i = 0; i < unit.length; i++) mm[i] = unit[i] * body.size[i % 3];
      let solid;
      try {
        solid = solidOfTriangles(job, mm, 1e4);
      } catch {
        throw new Error(H.open);
      }
      const before = solid.volume();
      if (solid.isEmpty() || !(before > 0)) throw new Error(H.empty);
      const blind = Number.isFinite(hole.depth) && Number.isFinite(hole.top);
      const length = blind ? sy / 2 + 1 - hole.top + hole.depth : sy + 2;
      const centreY = blind ? sy / 2 + 1 - length / 2 : 0;
      const r = hole.diameter / 2;
      const tool = job.keep(job.keep(job.keep(Manifold.cylinder(length, r, r, 64, true)).rotate([-90, 0, 0])).translate([hole.x, centreY, hole.z]));
      const result = job.keep(solid.subtract(tool));
      const after = result.isEmpty() ? 0 : result.volume();
      if (!(after > 1e-9)) throw new Error(H.all);
      if (before - after < Math.max(1e-8, 1e-8 * before)) throw new Error(H.miss);
      if (result.numTri() > MAX_MESH_TRIANGLES) throw new Error(H.tooMany);
      return sculptMeshBody(trianglesOfSolid(result), body, { sculpted: body.sculpted === true });
    });
  } catch (e) {
    throw new Error(KNOWN.has(e?.message) ? e.message : H.failed, { cause: e });
  }
}

if (typeof WorkerGlobalScope !== 'undefined' && globalThis instanceof WorkerGlobalScope) {
  serveWorker(({ body, hole }) => cutMeshHole(body, hole), { failed: H.failed });
}
