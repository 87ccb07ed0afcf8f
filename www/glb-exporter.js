// GLB export: the visible bodies as one self-contained binary glTF 2.0
// file, one node, mesh and material per body, positions and normals only.
// Plain mode: 100 mm = 1 unit, centred on the model; game mode: the longest
// horizontal dimension is 1 unit and the origin lies at the bottom centre.
// Works on three.js-like meshes (geometry.attributes.position, an optional
// index, matrixWorld); no DOM, no three.js import.

import { normalMatrix } from './world-triangles.js';

export const GLB_MESSAGES = Object.freeze({
  empty: 'Ve scéně nejsou žádné díly pro export GLB.',
  geometry: 'Nepodařilo se připravit geometrii pro export GLB.',
});

const GENERATOR = 'Morvanel Orbistra Ship Studio';
const DEFAULT_COLOR = '#8fa9c2';
const FLOAT = 5126;
const ARRAY_BUFFER = 34962;

const finite = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const unit = (v, fallback) => Math.min(1, Math.max(0, finite(v, fallback)));
const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);

function baseColor(text) {
  const hex = typeof text === 'string' && /^#[0-9a-fA-F]{6}$/.test(text) ? text : DEFAULT_COLOR;
  return [1, 3, 5].map((i) => linear(parseInt(hex.slice(i, i + 2), 16) / 255)).concat(1);
}

// World positions and normals of one mesh, three corners per triangle,
// outward even under a mirroring transform.
function worldGeometry(mesh) {
  const geo = mesh?.geometry;
  const pos = geo?.attributes?.position?.array;
  if (!pos || pos.length < 9) return null;
  const index = geo.index?.array ?? null;
  const count = index ? index.length - (index.length % 3) : Math.floor(pos.length / 9) * 3;
  if (count === 0) return null;
  const nor = geo.attributes.normal?.array?.length === pos.length ? geo.attributes.normal.array : null;
  const e = mesh.matrixWorld?.elements ?? [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const { det, n } = normalMatrix(e);
  const swap = det < 0;
  const p = new Float64Array(count * 3);
  const q = new Float64Array(count * 3);
  for (let c = 0; c < count; c++) {
    // corners 2 and 3 change places under a mirror
    const r = c % 3;
    const src = c - r + (swap && r > 0 ? 3 - r : r);
    const v = (index ? index[src] : src) * 3;
    const x = pos[v], y = pos[v + 1], z = pos[v + 2];
    p[c * 3] = e[0] * x + e[4] * y + e[8] * z + e[12];
    p[c * 3 + 1] = e[1] * x + e[5] * y + e[9] * z + e[13];
    p[c * 3 + 2] = e[2] * x + e[6] * y + e[10] * z + e[14];
    if (nor) {
      const a = nor[v], b = nor[v + 1], d = nor[v + 2];
      const nx = n[0] * a + n[1] * b + n[2] * d;
      const ny = n[3] * a + n[4] * b + n[5] * d;
      const nz = n[6] * a + n[7] * b + n[8] * d;
      const len = Math.sqrt(nx * nx + ny * ny + nz * nz) || 1; // (Math.hypot is several times slower)
      q[c * 3] = nx / len;
      q[c * 3 + 1] = ny / len;
      q[c * 3 + 2] = nz / len;
    }
  }
  if (!nor) faceNormals(p, q, index, count, swap);
  return { p, q };
}

// Vertex normals where the mesh has none: face normals summed over shared
// index vertices (smooth as drawn), or per face without an index.
function faceNormals(p, q, index, count, swap) {
  const sums = index ? new Map() : null;
  const face = [];
  for (let t = 0; t < count; t += 3) {
    const o = t * 3;
    const ux = p[o + 3] - p[o], uy = p[o + 4] - p[o + 1], uz = p[o + 5] - p[o + 2];
    const vx = p[o + 6] - p[o], vy = p[o + 7] - p[o + 1], vz = p[o + 8] - p[o + 2];
    const n = [uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx];
    face.push(n);
    if (sums) {
      for (let r = 0; r < 3; r++) {
        const src = t + (swap && r > 0 ? 3 - r : r);
        const key = index[src];
        const s = sums.get(key) ?? [0, 0, 0];
        s[0] += n[0]; s[1] += n[1]; s[2] += n[2];
        sums.set(key, s);
      }
    }
  }
  for (let t = 0; t < count; t += 3) {
    for (let r = 0; r < 3; r++) {
      const src = t + (swap && r > 0 ? 3 - r : r);
      const n = sums ? sums.get(index[src]) : face[t / 3];
      const len = Math.hypot(n[0], n[1], n[2]) || 1;
      q.set([n[0] / len, n[1] / len, n[2] / len], (t + r) * 3);
    }
  }
}

/*
 * exportMeshesToGLB(entries, { scale = 0.01, game = false }) → GLB bytes.
 * An entry is { name, color, material, mesh } or a three.js-like mesh
 * itself (its name, and colour and material from userData when present).
 */
export function exportMeshesToGLB(entries, { scale = 0.01, game = false } = {}) {
  if (!Array.isArray(entries) || entries.length === 0) throw new Error(GLB_MESSAGES.empty);
  const bodies = [];
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (const entry of entries) {
    const mesh = entry?.geometry ? entry : entry?.mesh;
    const world = worldGeometry(mesh);
    if (!world) continue;
    for (let i = 0; i < world.p.length; i += 3) {
      for (let k = 0; k < 3; k++) {
        const v = world.p[i + k];
        if (v < min[k]) min[k] = v;
        if (v > max[k]) max[k] = v;
      }
    }
    const own = entry?.geometry ? { name: entry.name, ...entry.userData } : entry;
    bodies.push({
      name: typeof own.name === 'string' && own.name ? own.name : 'Dil',
      color: own.color,
      material: own.material,
      ...world,
    });
  }
  if (!bodies.length || !min.every(Number.isFinite) || !max.every(Number.isFinite)) throw new Error(GLB_MESSAGES.geometry);
  const ref = [(min[0] + max[0]) / 2, (min[1] + max[1]) / 2, (min[2] + max[2]) / 2];
  let s = finite(scale, 0.01);
  if (game) {
    s = 1 / Math.max(max[0] - min[0], max[2] - min[2], 1e-6);
    ref[1] = min[1];
  }
  const json = {
    asset: { version: '2.0', generator: GENERATOR },
    scene: 0,
    scenes: [{ name: 'Ship', nodes: [] }],
    nodes: [], meshes: [], materials: [], accessors: [], bufferViews: [],
    buffers: [{ byteLength: 0 }],
  };
  const total = bodies.reduce((sum, b) => sum + b.p.length * 8, 0);
  const bin = new Float32Array(total / 4);
  let at = 0;
  bodies.forEach((body, i) => {
    const count = body.p.length / 3;
    const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (let v = 0; v < body.p.length; v += 3) {
      for (let k = 0; k < 3; k++) {
        const f = Math.fround((body.p[v + k] - ref[k]) * s);
        bin[at + v + k] = f;
        if (f < lo[k]) lo[k] = f;
        if (f > hi[k]) hi[k] = f;
      }
    }
    bin.set(body.q, at + body.p.length);
    const offset = at * 4;
    const length = body.p.length * 4;
    at += body.p.length * 2;
    json.bufferViews.push(
      { buffer: 0, byteOffset: offset, byteLength: length, target: ARRAY_BUFFER },
      { buffer: 0, byteOffset: offset + length, byteLength: length, target: ARRAY_BUFFER },
    );
    json.accessors.push(
      { bufferView: 2 * i, componentType: FLOAT, count, type: 'VEC3', min: lo, max: hi },
      { bufferView: 2 * i + 1, componentType: FLOAT, count, type: 'VEC3' },
    );
    const m = body.material && typeof body.material === 'object' ? body.material : {};
    const color = baseColor(body.color);
    const material = {
      name: body.name,
      pbrMetallicRoughness: { baseColorFactor: color, metallicFactor: unit(m.metalness, 0.35), roughnessFactor: unit(m.roughness, 0.45) },
      doubleSided: true,
    };
    const emissive = finite(m.emissive, 0);
    if (emissive > 0) material.emissiveFactor = color.slice(0, 3).map((c) => c * Math.min(1, emissive));
    json.materials.push(material);
    json.meshes.push({ name: body.name, primitives: [{ attributes: { POSITION: 2 * i, NORMAL: 2 * i + 1 }, material: i, mode: 4 }] });
    json.nodes.push({ name: body.name, mesh: i });
    json.scenes[0].nodes.push(i);
  });
  json.buffers[0].byteLength = total;
  return assemble(json, new Uint8Array(bin.buffer));
}

// The GLB container: header, the JSON chunk padded with spaces, the BIN
// chunk padded with zeros; little-endian throughout.
function assemble(json, binary) {
  const text = new TextEncoder().encode(JSON.stringify(json));
  const jsonLength = Math.ceil(text.length / 4) * 4;
  const binLength = Math.ceil(binary.length / 4) * 4;
  const out = new Uint8Array(12 + 8 + jsonLength + 8 + binLength);
  const view = new DataView(out.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, out.length, true);
  view.setUint32(12, jsonLength, true);
  view.setUint32(16, 0x4e4f534a, true);
  out.set(text, 20);
  out.fill(0x20, 20 + text.length, 20 + jsonLength);
  view.setUint32(20 + jsonLength, binLength, true);
  view.setUint32(24 + jsonLength, 0x004e4942, true);
  if (new Uint8Array(new Uint32Array([1]).buffer)[0] === 1) out.set(binary, 28 + jsonLength);
  else {
    const floats = new Float32Array(binary.buffer, binary.byteOffset, binary.length / 4);
    for (let i = 0; i < floats.length; i++) view.setFloat32(28 + jsonLength + i * 4, floats[i], true);
  }
  return out;
}

// GLB entries from the editor's output meshes and its bodies.
export function glbEntries(meshes, bodies) {
  const byId = new Map((bodies ?? []).map((b) => [b.id, b]));
  return meshes.map((mesh) => {
    const body = byId.get(mesh.userData?.id) ?? {};
    return { name: body.name || mesh.name || 'Dil', color: body.color, material: body.material, mesh };
  });
}
