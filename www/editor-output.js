// What the editor hands out of the model: the output bodies (neither
// reference nor hidden) as three.js meshes in world millimetres, Y up, with
// live modifiers and the live mirror twins, and everything built on them:
// the world triangles that printing and the files take (`outputTriangles`,
// the one hand-off), binary STL, inspection, overhangs and drawing edges.
// Imports in Node: no DOM here.

import * as THREE from './vendor/three.module.js';
import { valid } from './model.js';
import { geometry as bodyGeometry } from './model-geometry.js';
import { worldTriangles, triangleMesh } from './world-triangles.js';
import { binarySTL, joinCorners } from './stl-write.js';
import { featureEdges } from './feature-edges.js';
import { overhangArea } from './print-analysis.js';

const DEG = Math.PI / 180;
export const DRAWING_EDGE_LIMIT = 80_000;
export const DRAWING_ANGLE = 25;

export const OUTPUT_MESSAGES = Object.freeze({
  pending: 'Nejdřív dokonči načtení přesné geometrie.',
  pending3MF: 'Počkej na dokončení geometrie.',
  empty: 'Model zatím neobsahuje žádné těleso.',
  waiting: 'Počkej na dokončení výpočtu přesné geometrie.',
  invalid: 'Model obsahuje neplatné rozměry.',
  meshWarning: 'Importované STL je trojúhelníková síť; před tiskem ověř její uzavřenost ve sliceru.',
  below: 'Část modelu leží pod pracovní rovinou.',
  overlap: 'Obálky některých těles se překrývají. Zkontroluj spojení ve sliceru; tělesa se automaticky nesjednocují.',
});

export const isOutput = (body) => body.reference !== true && body.hidden !== true;

// The placement of a body: T · R(XYZ, i.e. Z first about world axes) · S.
export function placement(body, scale = body.size) {
  const euler = new THREE.Euler(body.rot[0] * DEG, body.rot[1] * DEG, body.rot[2] * DEG, 'XYZ');
  return new THREE.Matrix4().compose(
    new THREE.Vector3(...body.pos),
    new THREE.Quaternion().setFromEuler(euler),
    new THREE.Vector3(...scale),
  );
}

// Kernel meshes are in millimetres in the body's own frame.
function kernelGeometry(data) {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.Float32BufferAttribute(data.mesh.vertices, 3));
  if (Array.isArray(data.mesh.normals) && data.mesh.normals.length === data.mesh.vertices.length) {
    geo.setAttribute('normal', new THREE.Float32BufferAttribute(data.mesh.normals, 3));
  }
  geo.setIndex(data.mesh.triangles);
  return geo;
}

// The twin of a live mirror: the same triangles seen through X → −X, with
// corners 2 and 3 swapped so that they still face outwards.
function twinGeometry(geo) {
  const flat = geo.index ? geo.toNonIndexed() : geo.clone();
  const p = flat.getAttribute('position').array;
  for (let i = 0; i < p.length; i += 9) {
    for (let k = 3; k < 6; k++) {
      const t = p[i + k];
      p[i + k] = p[i + k + 3];
      p[i + k + 3] = t;
    }
  }
  flat.deleteAttribute('normal');
  flat.computeVertexNormals();
  return flat;
}

const MIRROR_X = new THREE.Matrix4().makeScale(-1, 1, 1);

function meshOf(geo, matrix, body, twin) {
  const mesh = new THREE.Mesh(geo);
  mesh.matrixAutoUpdate = false;
  mesh.matrix.copy(matrix);
  mesh.matrixWorld.copy(matrix);
  mesh.name = body.name || 'Dil';
  mesh.userData = { id: body.id, twin };
  return mesh;
}

/*
 * The one enumerator of output bodies. `only` is an id (empty: all);
 * `dataFor` (body) gives the kernel result of a body or nothing.
 * Yields { body, mesh, twin, kernel } with three.js meshes whose matrixWorld
 * is set; the caller owns (and disposes) the geometries.
 */
export function* outputMeshes(bodies, { only = '', dataFor = () => null, all = false } = {}) {
  for (const body of bodies) {
    if (!(all || isOutput(body)) || (only && body.id !== only)) continue;
    const data = dataFor(body);
    const kernel = Boolean(data?.mesh?.vertices?.length);
    const geo = kernel ? kernelGeometry(data) : bodyGeometry(body);
    const matrix = kernel ? placement(body, [1, 1, 1]) : placement(body);
    yield { body, mesh: meshOf(geo, matrix, body, false), twin: false, kernel, data };
    if (body.mirrorX === true) {
      const twinMatrix = MIRROR_X.clone().multiply(matrix);
      yield { body, mesh: meshOf(twinGeometry(geo), twinMatrix, body, true), twin: true, kernel, data };
    }
  }
}

// Whether an exact body still waits for its kernel data.
export const pendingExact = (bodies, dataFor, only = '') => bodies.some((b) => (only ? b.id === only : isOutput(b)) && b.type === 'cad' && !dataFor(b));

const dispose = (entries) => {
  for (const e of entries) e.mesh.geometry.dispose();
};

/*
 * The one hand-off from the model to printing and the files: every output
 * entry (a body, or the live twin of a mirrored one) as world triangles,
 * nine numbers per triangle in millimetres, Y up, or turned Z up as
 * (x, −z, y) with `zUp` (world-triangles.js). `only` is an id (empty: all);
 * `local` adds the corners in the body's own frame (for face keys),
 * `normals` the world normals of the drawn surface (for GLB).
 * → [{ body, twin, kernel, data, triangles, local, normals }]; no geometry
 * is kept.
 */
export function outputTriangles(bodies, {
  only = '', dataFor = () => null, zUp = false, local = false, normals = false,
} = {}) {
  const out = [];
  for (const entry of outputMeshes(bodies, { only, dataFor })) {
    const world = worldTriangles(entry.mesh, { zUp, local, normals });
    entry.mesh.geometry.dispose();
    out.push({ body: entry.body, twin: entry.twin, kernel: entry.kernel, data: entry.data, ...world });
  }
  return out;
}

// All output triangles in world millimetres, Y up, as one 32-bit float list.
export function printTriangles(bodies, { only = '', dataFor = () => null, busy = false } = {}) {
  if (busy || pendingExact(bodies, dataFor, only)) throw new Error(OUTPUT_MESSAGES.pending);
  return joinCorners(outputTriangles(bodies, { only, dataFor }).map((e) => e.triangles));
}

// The output entries as placed three.js-like meshes of their world
// triangles (Y up), for the writers that take meshes: the slicer and, with
// `normals`, GLB.
export function printMeshes(bodies, { only = '', dataFor = () => null, normals = false } = {}) {
  return outputTriangles(bodies, { only, dataFor, normals }).map((e) => triangleMesh(e.triangles, {
    name: e.body.name || 'Dil', userData: { id: e.body.id, twin: e.twin }, normals: e.normals,
  }));
}

// Binary STL of the output bodies, Z up, or null when there is nothing to
// write.
export function stlBytes(bodies, options = {}) {
  const triangles = printTriangles(bodies, options);
  if (!triangles.length) return null;
  return binarySTL(triangles, { zUp: true });
}

function boxOf(mesh) {
  const geo = mesh.geometry;
  if (!geo.boundingBox) geo.computeBoundingBox();
  return geo.boundingBox.clone().applyMatrix4(mesh.matrixWorld);
}

// The world box of one body (with its twin) as { min, max }, or null.
export function worldBox(bodies, id, dataFor) {
  const box = new THREE.Box3();
  const entries = [...outputMeshes(bodies, { only: id, dataFor })];
  for (const e of entries) box.union(boxOf(e.mesh));
  dispose(entries);
  return box.isEmpty() ? null : { min: box.min.toArray(), max: box.max.toArray() };
}

// The lowest world height of a body's own drawn shape (its triangles, not
// its box), or null when it has none yet (an exact body still computing).
export function lowestPoint(body, dataFor = () => null) {
  let low = Infinity;
  for (const e of outputMeshes([body], { all: true, dataFor })) {
    if (!e.twin) {
      const t = Float32Array.from(worldTriangles(e.mesh).triangles);
      for (let i = 1; i < t.length; i += 3) low = Math.min(low, t[i]);
    }
    e.mesh.geometry.dispose();
  }
  return Number.isFinite(low) ? low : null;
}

// A part whose lowest point is within this of the bed rests on it.
export const BED_TOLERANCE = 0.01;

/*
 * Bodies of `next` that were resized (same id, new size, same position, not
 * exact) and rested on the bed in `before` are moved up or down so that they
 * rest on it again: a size grows or shrinks about the centre, a part on the
 * bed must not end up floating or sunk. Returns a new list, or `next`
 * itself when nothing moved.
 */
export function keepOnBed(before, next, dataFor = () => null) {
  const old = new Map(before.map((b) => [b.id, b]));
  let changed = false;
  const same = (a, b) => a.every((v, i) => v === b[i]);
  const out = next.map((body) => {
    const was = old.get(body.id);
    if (!was || body.type === 'cad' || was.type === 'cad' || same(was.size, body.size) || !same(was.pos, body.pos)) return body;
    const low = lowestPoint(was, dataFor);
    if (low === null || Math.abs(low) > BED_TOLERANCE) return body;
    const now = lowestPoint(body, dataFor);
    if (now === null || Math.abs(now) <= 1e-6) return body;
    changed = true;
    const pos = [...body.pos];
    pos[1] = Math.round((pos[1] - now) * 1e6) / 1e6;
    return { ...body, pos };
  });
  return changed ? out : next;
}

const overlaps = (a, b) => ['x', 'y', 'z'].every((k) => Math.min(a.max[k], b.max[k]) - Math.max(a.min[k], b.min[k]) > 0.1);

// The pre-export report {count, errors, warnings, dimensions, triangles}.
export function inspect(bodies, { only = '', dataFor = () => null, busy = false } = {}) {
  const errors = [];
  const warnings = [];
  const entries = [...outputMeshes(bodies, { only, dataFor })];
  const boxes = entries.map((e) => boxOf(e.mesh));
  let triangles = 0;
  for (const e of entries) {
    const g = e.mesh.geometry;
    triangles += (g.index ? g.index.count : g.getAttribute('position').count) / 3;
  }
  dispose(entries);
  const count = new Set(entries.map((e) => e.body.id)).size;
  const all = boxes.reduce((acc, b) => acc.union(b), new THREE.Box3());
  if (!entries.length) errors.push(OUTPUT_MESSAGES.empty);
  if (busy || pendingExact(bodies, dataFor, only)) errors.push(OUTPUT_MESSAGES.waiting);
  if (!valid(bodies)) errors.push(OUTPUT_MESSAGES.invalid);
  if (entries.some((e) => e.body.type === 'mesh')) warnings.push(OUTPUT_MESSAGES.meshWarning);
  if (entries.length && all.min.y < -0.01) warnings.push(OUTPUT_MESSAGES.below);
  search: for (let i = 0; i < boxes.length; i++) {
    for (let j = i + 1; j < boxes.length; j++) {
      if (overlaps(boxes[i], boxes[j])) {
        warnings.push(OUTPUT_MESSAGES.overlap);
        break search;
      }
    }
  }
  const dimensions = all.isEmpty() ? [0, 0, 0] : all.getSize(new THREE.Vector3()).toArray();
  return { count, errors, warnings, dimensions, triangles };
}

// The gap left between an inserted part and its neighbours, in mm.
export const PLACE_GAP = 5;

/*
 * Where inserted parts go: the horizontal offset [dx, dz] nearest to where
 * they are that keeps the box of the whole group clear of every existing
 * part's box (X and Z; the height does not matter on one bed). Candidates
 * put the group against a side of a part, PLACE_GAP away.
 */
export function freeSpot(bodies, parts, dataFor = () => null) {
  const boxes = [];
  for (const e of outputMeshes(bodies, { all: true, dataFor })) {
    const b = boxOf(e.mesh);
    e.mesh.geometry.dispose();
    boxes.push({ minX: b.min.x, maxX: b.max.x, minZ: b.min.z, maxZ: b.max.z });
  }
  if (!boxes.length || !parts.length) return [0, 0];
  const group = { minX: Infinity, maxX: -Infinity, minZ: Infinity, maxZ: -Infinity };
  for (const e of outputMeshes(parts, { all: true, dataFor })) {
    const b = boxOf(e.mesh);
    e.mesh.geometry.dispose();
    group.minX = Math.min(group.minX, b.min.x);
    group.maxX = Math.max(group.maxX, b.max.x);
    group.minZ = Math.min(group.minZ, b.min.z);
    group.maxZ = Math.max(group.maxZ, b.max.z);
  }
  const EPS = 1e-3;
  const clear = (dx, dz) => boxes.every((b) => !(group.minX + dx < b.maxX - EPS && b.minX < group.maxX + dx - EPS
    && group.minZ + dz < b.maxZ - EPS && b.minZ < group.maxZ + dz - EPS));
  const xs = [0];
  const zs = [0];
  for (const b of boxes) {
    xs.push(b.maxX + PLACE_GAP - group.minX, b.minX - PLACE_GAP - group.maxX);
    zs.push(b.maxZ + PLACE_GAP - group.minZ, b.minZ - PLACE_GAP - group.maxZ);
  }
  const candidates = [];
  if (boxes.length <= 24) {
    for (const dx of xs) for (const dz of zs) candidates.push([dx, dz]);
  } else {
    for (const dx of xs) candidates.push([dx, 0]);
    for (const dz of zs) candidates.push([0, dz]);
  }
  candidates.sort((a, b) => Math.hypot(...a) - Math.hypot(...b));
  const found = candidates.find(([dx, dz]) => clear(dx, dz));
  if (found) return found;
  return [Math.max(...boxes.map((b) => b.maxX)) + PLACE_GAP - group.minX, 0];
}

/*
 * The output parts printed in mid-air: those whose lowest point is above the
 * bed (Y = 0) and that stand on no other part resting on it (a part touching
 * a grounded part's box from above at its lowest point is carried by it).
 * Gives [{ id, name, lowest }] in list order.
 */
export function liftedParts(bodies, { only = '', dataFor = () => null } = {}) {
  const parts = new Map();
  for (const e of outputMeshes(bodies, { only, dataFor })) {
    const t = Float32Array.from(worldTriangles(e.mesh).triangles);
    const box = boxOf(e.mesh);
    e.mesh.geometry.dispose();
    let low = Infinity;
    for (let i = 1; i < t.length; i += 3) low = Math.min(low, t[i]);
    const part = parts.get(e.body.id) ?? { body: e.body, low: Infinity, boxes: [] };
    part.low = Math.min(part.low, low);
    part.boxes.push(box);
    parts.set(e.body.id, part);
  }
  const LIFT = 0.05;
  const list = [...parts.values()].filter((p) => Number.isFinite(p.low));
  const grounded = new Set(list.filter((p) => p.low <= LIFT).map((p) => p.body.id));
  const carries = (below, above) => below.boxes.some((a) => above.boxes.some((b) => a.min.x < b.max.x && b.min.x < a.max.x
    && a.min.z < b.max.z && b.min.z < a.max.z && a.max.y >= above.low - LIFT && a.min.y <= above.low + LIFT));
  for (let grew = true; grew;) {
    grew = false;
    for (const p of list) {
      if (grounded.has(p.body.id)) continue;
      if (list.some((q) => grounded.has(q.body.id) && carries(q, p))) {
        grounded.add(p.body.id);
        grew = true;
      }
    }
  }
  return list.filter((p) => !grounded.has(p.body.id)).map((p) => ({ id: p.body.id, name: p.body.name, lowest: p.low }));
}

// Overhang areas of the output by the print analysis's triangle classes,
// the bed at the lowest point of the output.
export function overhangStats(bodies, { only = '', dataFor = () => null } = {}) {
  // the output bodies' world triangles, already placed
  return overhangArea(printMeshes(bodies, { only, dataFor }));
}

// World edge segments for drawings (six numbers each): the kernel's edge
// lines where a body has them, else the display mesh's edges at 25°.
// Collection stops after the body during which the count passed the limit.
export function drawingEdges(bodies, { only = '', dataFor = () => null } = {}) {
  const out = [];
  const v = new THREE.Vector3();
  const push = (x, y, z, matrix) => {
    v.set(x, y, z).applyMatrix4(matrix);
    out.push(v.x, v.y, v.z);
  };
  let stopped = false;
  for (const e of outputMeshes(bodies, { only, dataFor })) {
    if (stopped) {
      e.mesh.geometry.dispose();
      continue;
    }
    const m = e.mesh.matrixWorld;
    const lines = e.data?.edgeMesh?.lines;
    if (e.kernel && Array.isArray(lines) && lines.length) {
      for (let i = 0; i + 5 < lines.length; i += 6) {
        push(lines[i], lines[i + 1], lines[i + 2], m);
        push(lines[i + 3], lines[i + 4], lines[i + 5], m);
      }
    } else {
      const p = featureEdges(e.mesh.geometry, DRAWING_ANGLE);
      for (let i = 0; i + 2 < p.length; i += 3) push(p[i], p[i + 1], p[i + 2], m);
    }
    e.mesh.geometry.dispose();
    if (out.length / 6 > DRAWING_EDGE_LIMIT) stopped = true;
  }
  return new Float32Array(out);
}
