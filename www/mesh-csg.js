// Fast mesh booleans for previews: the recipe kinds the designers build
// (primitives, presets, transforms, unions and cuts) evaluated on triangle
// meshes with Manifold, in the kernel's Y-up frame and with its placement
// rules. `evaluateCSG` is a plain async function (the worker shell
// manifold-csg-worker.js calls it, Node tests too); `createMeshCSGClient`
// keeps one worker, a small result cache and falls back to the exact kernel.

import { withManifold, crossSectionOf } from './manifold-loader.js';
import { profileCommands } from './presets.js';
import { LRUCache } from './mesh-data.js';
import { createWorkerClient } from './worker-rpc.js';

export const CSG_MESSAGES = Object.freeze({
  empty: 'Operace nevytvořila platné těleso.',
  failed: 'Chyba při generování 3D náhledu.',
  crashed: 'Manifold worker error',
});

export const CSG_CACHE_SIZE = 48;

const unsupported = (kind) => new Error(`UNSUPPORTED_NODE:${kind}`);
const round9 = (v) => Math.round(v * 1e9) / 1e9 + 0;

// Library cylinders run along Z; turned by −90° about X they run along Y.
function upright(job, m) {
  return job.keep(m.rotate([-90, 0, 0]));
}

function cylinderY(job, height, bottom, top, segments) {
  const { Manifold } = job.wasm;
  return upright(job, job.keep(Manifold.cylinder(height, bottom, top, segments, true)));
}

function primitive(job, node) {
  const { Manifold } = job.wasm;
  const [sx, sy, sz] = node.size;
  const profile = node.type === 'extrusion' ? node.profile : null;
  let body;
  if (node.type === 'box' || profile === 'rectangle') body = job.keep(Manifold.cube([sx, sy, sz], true));
  else if (node.type === 'sphere') body = job.keep(job.keep(Manifold.sphere(0.5, 24)).scale([sx, sy, sz]));
  else {
    const top = node.type === 'cone' ? 0.0005 : 0.5;
    body = job.keep(cylinderY(job, sy, 0.5, top, 32).scale([sx, 1, sz]));
  }
  const holes = Array.isArray(node.holes) ? node.holes : [];
  if (!holes.length) return body;
  const tools = holes.map((h) => job.keep(cylinderY(job, sy + 2, h.diameter / 2, h.diameter / 2, 24).translate([h.x, 0, h.z])));
  return job.keep(Manifold.difference([body, ...tools]));
}

// Outline points of a flat preset, (a, b) placed at (a·sx, −b·sz) so that
// the upright extrusion puts them at world X = a·sx, Z = b·sz.
export function outlinePoints(shape, params, sx, sz) {
  const pts = [];
  let pen = null;
  const at = ([a, b]) => [a * sx, -b * sz];
  for (const c of profileCommands(shape, params)) {
    if (c.op === 'M') {
      pen = at(c.p);
      pts.push(pen);
    } else if (c.op === 'L') {
      pen = at(c.p);
      pts.push(pen);
    } else if (c.op === 'C') {
      const [p0, p1, p2, p3] = [pen, at(c.c1), at(c.c2), at(c.p)];
      for (let i = 1; i <= 10; i++) {
        const t = i / 10, u = 1 - t;
        const w = [u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t];
        pts.push([0, 1].map((k) => w[0] * p0[k] + w[1] * p1[k] + w[2] * p2[k] + w[3] * p3[k]));
      }
      pen = p3;
    }
  }
  const [first] = pts, last = pts[pts.length - 1];
  if (pts.length > 1 && Math.hypot(first[0] - last[0], first[1] - last[1]) < 1e-9) pts.pop();
  let area = 0;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i], q = pts[(i + 1) % pts.length];
    area += p[0] * q[1] - q[0] * p[1];
  }
  return area < 0 ? pts.reverse() : pts;
}

function preset(job, node) {
  const { Manifold, CrossSection } = job.wasm;
  const [sx, sy, sz] = node.size;
  const p = node.params ?? {};
  switch (node.shape) {
    case 'rounded': {
      const r = Math.max(0.15, Math.min(p.radius ?? 2, 0.48 * Math.min(sx, sy, sz)));
      const d = [sx, sy, sz].map((s) => Math.max(0.01, s / 2 - r));
      const balls = [];
      for (const x of [-1, 1]) for (const y of [-1, 1]) for (const z of [-1, 1]) {
        balls.push(job.keep(job.keep(Manifold.sphere(r, 12)).translate([x * d[0], y * d[1], z * d[2]])));
      }
      return job.keep(Manifold.hull(balls));
    }
    case 'wedge': {
      const tri = job.keep(crossSectionOf(job.wasm, [[[-sx / 2, -sy / 2], [sx / 2, -sy / 2], [-sx / 2, sy / 2]]]));
      return job.keep(tri.extrude(sz, 0, 0, [1, 1], true));
    }
    case 'tube': {
      const wall = Math.max(0.1, p.wall ?? 2);
      const outer = job.keep(cylinderY(job, sy, 0.5, 0.5, 36).scale([sx, 1, sz]));
      const inner = job.keep(cylinderY(job, sy + 2, 0.5, 0.5, 36).scale([Math.max(0.2, sx - 2 * wall), 1, Math.max(0.2, sz - 2 * wall)]));
      return job.keep(Manifold.difference([outer, inner]));
    }
    case 'torus': {
      const tube = Math.max(1, p.tube ?? 4);
      const R = Math.max(tube / 2 + 0.2, (sx - tube) / 2);
      const circle = job.keep(job.keep(CrossSection.circle(tube / 2, 20)).translate([R, 0]));
      return upright(job, job.keep(circle.revolve(36)));
    }
    case 'polygon':
    case 'star':
    case 'heart': {
      const pts = outlinePoints(node.shape, p, sx, sz);
      if (pts.length < 3) throw new Error(CSG_MESSAGES.empty);
      const section = job.keep(crossSectionOf(job.wasm, [pts]));
      return upright(job, job.keep(section.extrude(sy, 0, 0, [1, 1], true)));
    }
    default:
      // The prow and the swept ship parts have no mesh construction here.
      throw unsupported(node.shape);
  }
}

function transform(job, node) {
  let m = evaluate(job, node.source);
  const [rx, ry, rz] = Array.isArray(node.rot) ? node.rot : [0, 0, 0];
  // Manifold turns about X first; Z, Y, X are therefore three calls.
  if (rz) m = job.keep(m.rotate([0, 0, rz]));
  if (ry) m = job.keep(m.rotate([0, ry, 0]));
  if (rx) m = job.keep(m.rotate([rx, 0, 0]));
  const pos = Array.isArray(node.pos) ? node.pos : [0, 0, 0];
  if (pos.some((v) => v !== 0)) m = job.keep(m.translate(pos));
  return m;
}

function unionOperands(node, out) {
  for (const side of [node.left, node.right]) {
    if (side?.kind === 'boolean' && side.op === 'union') unionOperands(side, out);
    else out.push(side);
  }
  return out;
}

function booleanNode(job, node) {
  const { Manifold } = job.wasm;
  if (node.op === 'union') {
    return job.keep(Manifold.union(unionOperands(node, []).map((n) => evaluate(job, n))));
  }
  if (node.op === 'cut') {
    const tools = [];
    let base = node;
    while (base?.kind === 'boolean' && base.op === 'cut') {
      tools.unshift(base.right);
      base = base.left;
    }
    return job.keep(Manifold.difference([base, ...tools].map((n) => evaluate(job, n))));
  }
  throw unsupported(`boolean:${node.op}`);
}

function evaluate(job, node) {
  switch (node?.kind) {
    case 'primitive': return primitive(job, node);
    case 'preset': return preset(job, node);
    case 'transform': return transform(job, node);
    case 'boolean': return booleanNode(job, node);
    default: throw unsupported(node?.kind);
  }
}

/*
 * evaluateCSG(root, { normalizeResult }) → { root, origin, size, volume,
 * solidCount, mesh: { vertices, triangles } }. With normalizeResult the mesh
 * is centred and the root wrapped exactly as the exact kernel wraps it (a
 * transform by −origin, origin rounded to 9 decimals, none at zero), so a
 * stored result never shifts the part.
 */
export async function evaluateCSG(root, options = {}) {
  try {
    return await withManifold((job) => {
      let m = evaluate(job, root);
      const volume = m.volume();
      if (!Number.isFinite(volume) || volume < 0.001) throw new Error(CSG_MESSAGES.empty);
      const { min, max } = m.boundingBox();
      const size = [0, 1, 2].map((k) => max[k] - min[k]);
      let origin = [0, 0, 0];
      let resultRoot = root;
      if (options?.normalizeResult === true) {
        const rounded = [0, 1, 2].map((k) => round9((max[k] + min[k]) / 2));
        if (rounded.some((c) => Math.abs(c) > 1e-9)) {
          origin = rounded;
          resultRoot = { kind: 'transform', source: root, pos: origin.map((c) => -c + 0), rot: [0, 0, 0] };
          m = job.keep(m.translate(resultRoot.pos));
        }
      }
      const mesh = m.getMesh();
      const stride = mesh.numProp;
      const count = mesh.vertProperties.length / stride;
      const vertices = new Float32Array(count * 3);
      for (let i = 0; i < count; i++) {
        vertices[i * 3] = mesh.vertProperties[i * stride];
        vertices[i * 3 + 1] = mesh.vertProperties[i * stride + 1];
        vertices[i * 3 + 2] = mesh.vertProperties[i * stride + 2];
      }
      return { root: resultRoot, origin, size, volume, solidCount: 1, mesh: { vertices, triangles: Uint32Array.from(mesh.triVerts) } };
    });
  } catch (e) {
    throw new Error(e instanceof Error && e.message ? e.message : CSG_MESSAGES.failed, { cause: e });
  }
}

// ---------------------------------------------------------------------------
// Client

const WORKER_URL = new URL('./manifold-csg-worker.js', import.meta.url);
const DEFAULT_OPTIONS = Object.freeze({ normalizeResult: true });

/*
 * createMeshCSGClient({ createCADClient, createWorker }) → { evaluate, peek, exact, cancel, terminate }
 * evaluate(root, options) answers from the cache, else from the mesh worker,
 * and on any failure from the exact kernel with the same options. exact(root)
 * always asks the kernel: stored bodies come only from exact results.
 * createWorker is for tests (a stand-in with postMessage, terminate and
 * addEventListener).
 */
export function createMeshCSGClient({
  createCADClient,
  createWorker = () => new Worker(WORKER_URL, { type: 'module' }),
  cacheSize = CSG_CACHE_SIZE,
} = {}) {
  const cache = new LRUCache({ maxEntries: cacheSize });
  const worker = createWorkerClient({ create: createWorker, messages: CSG_MESSAGES });
  let cad = null;

  const kernel = () => (cad ??= createCADClient());
  const ask = (root, options) => worker.request({ root, options });

  async function evaluate(root, options = DEFAULT_OPTIONS) {
    const key = JSON.stringify(root);
    const sub = options === DEFAULT_OPTIONS ? '' : JSON.stringify(options ?? {});
    const hit = cache.get(key, sub);
    if (hit) return hit;
    let result;
    try {
      result = await ask(root, options);
    } catch {
      result = await kernel().analyze(root, options);
    }
    return cache.set(key, sub, result);
  }

  return {
    evaluate,
    // The cached result of a recipe (default options), or null: lets a preview draw at once.
    peek: (root) => cache.get(JSON.stringify(root), '') ?? null,
    exact: (root, options = DEFAULT_OPTIONS) => kernel().analyze(root, options),
    // Stops the exact kernel's queued work (a slow fallback); its callers get the kernel's rejection.
    cancel(message) {
      cad?.cancel?.(message);
    },
    terminate() {
      worker.terminate(CSG_MESSAGES.crashed);
      cad?.terminate?.();
      cad = null;
    },
  };
}
