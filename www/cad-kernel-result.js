// What an analysis hands back about a solid: the display mesh grouped by
// face, the edge lines grouped by edge, and the face and edge lists, whose
// ids tie the groups to the records. Also the STEP file of a solid.

import { HASH_MAX, MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE, faceFrame } from './cad-kernel-job.js';

// A copy of a run of numbers in the kernel's memory, as a plain list (a
// plain loop: several times quicker than Array.from on a typed array).
export const heapList = (oc, Kind, ptr, size) => {
  const view = new Kind(oc.wasmMemory.buffer, ptr >>> 0, size);
  const out = new Array(size);
  for (let i = 0; i < size; i++) out[i] = view[i];
  return out;
};

// The kernel's hashes made unique within one list: a hash already taken
// moves on to the next free number, so every id names one record.
export function uniqueIds(hashes) {
  const used = new Set();
  return hashes.map((hash) => {
    let id = hash;
    while (used.has(id)) id = id >= HASH_MAX ? 1 : id + 1;
    used.add(id);
    return id;
  });
}

// The kernel numbers its mesh groups with the same hashes, one group per
// sub-shape in the same order: equal hashes are handed out in turn.
export function groupOwners(items) {
  const byHash = new Map();
  for (const item of items) {
    const queue = byHash.get(item.hash);
    if (queue) queue.push(item);
    else byHash.set(item.hash, [item]);
  }
  return (hash) => byHash.get(hash)?.shift();
}

function meshOf(job, shape, faces) {
  const oc = job.oc;
  const raw = job.keep(oc.ReplicadMeshExtractor.extract(job.meshing(shape), MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE, false));
  const vertices = heapList(oc, Float32Array, raw.getVerticesPtr(), raw.getVerticesSize());
  const normals = heapList(oc, Float32Array, raw.getNormalsPtr(), raw.getNormalsSize());
  const triangles = heapList(oc, Uint32Array, raw.getTrianglesPtr(), raw.getTrianglesSize());
  const groups = heapList(oc, Int32Array, raw.getFaceGroupsPtr(), raw.getFaceGroupsSize());
  const owner = groupOwners(faces);
  const faceGroups = [];
  for (let i = 0; i < groups.length; i += 3) {
    const face = owner(groups[i + 2]);
    faceGroups.push({ start: groups[i], count: groups[i + 1], faceId: face ? face.id : groups[i + 2] });
  }
  return { vertices, normals, triangles, faceGroups };
}

// Edge lines of the listed edges only: a degenerate edge (the pole of a
// sphere, the apex of a cone) has no record, so its points go too.
function edgeMeshOf(job, shape, edges) {
  const oc = job.oc;
  const raw = job.keep(oc.ReplicadEdgeMeshExtractor.extract(job.meshing(shape), MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE));
  const all = heapList(oc, Float32Array, raw.getLinesPtr(), raw.getLinesSize());
  const groups = heapList(oc, Int32Array, raw.getEdgeGroupsPtr(), raw.getEdgeGroupsSize());
  const owner = groupOwners(edges);
  const lines = [];
  const edgeGroups = [];
  for (let i = 0; i < groups.length; i += 3) {
    const [start, count] = [groups[i], groups[i + 1]];
    const edge = owner(groups[i + 2]);
    if (!edge || !edge.record) continue;
    edgeGroups.push({ start: lines.length / 3, count, edgeId: edge.id });
    for (let k = start * 3; k < (start + count) * 3; k++) lines.push(all[k]);
  }
  return { lines, edgeGroups };
}

// The records copy the measured values: the notes keep theirs.
function facesOf(job, shape) {
  const faces = job.faceList(shape);
  const ids = uniqueIds(faces.map((f) => f.hash));
  return faces.map((f, index) => {
    const type = f.type;
    const record = { index, id: ids[index], type, center: [...f.center] };
    if (type === 'PLANE') {
      const normal = [...f.normal];
      Object.assign(record, { normal }, faceFrame(normal));
    }
    return { hash: f.hash, id: record.id, record };
  });
}

// Every edge with its hash; degenerate ones carry no record.
function edgesOf(job, shape) {
  const edges = job.edgeList(shape);
  const ids = uniqueIds(edges.map((e) => e.hash));
  let index = 0;
  return edges.map((e, i) => {
    const { hash, sig } = e;
    const record = sig
      ? { index: index++, id: ids[i], type: sig.type, start: [...sig.start], end: [...sig.end], mid: [...sig.mid], length: e.length }
      : null;
    return { hash, id: ids[i], record };
  });
}

// Display mesh, edge lines, faces and edges of a solid.
export function resultLists(job, shape) {
  const faces = facesOf(job, shape);
  const edges = edgesOf(job, shape);
  return {
    mesh: meshOf(job, shape, faces),
    edgeMesh: edgeMeshOf(job, shape, edges),
    faces: faces.map((f) => f.record),
    edges: edges.filter((e) => e.record).map((e) => e.record),
  };
}

export function stepBlob(job, shape) {
  const oc = job.oc;
  const writer = job.keep(new oc.STEPControl_Writer());
  oc.Interface_Static.SetIVal('write.step.schema', 5);
  const progress = job.keep(new oc.Message_ProgressRange());
  writer.Transfer(shape, oc.STEPControl_StepModelType.STEPControl_AsIs, true, progress);
  const name = '/morvanel-export.step';
  if (writer.Write(name) !== oc.IFSelect_ReturnStatus.IFSelect_RetDone) throw new Error('STEP not written');
  try {
    return new Blob([oc.FS.readFile(name)], { type: 'application/STEP' });
  } finally {
    oc.FS.unlink(name);
  }
}