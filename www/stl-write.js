// The one binary STL writer: triangle corners in world millimetres (nine
// numbers per triangle, Y up) become an STL file. With zUp the corners are
// written turned for printing, (x, y, z) as (x, −z, y): a rotation of +90°
// about X, so the winding and the outward normals stay. Pure: Node imports it.

const HEADER = 80;
const RECORD = 50;

export function binarySTL(positions, { zUp = false } = {}) {
  const count = Math.floor(positions.length / 9);
  const bytes = new Uint8Array(HEADER + 4 + RECORD * count);
  const view = new DataView(bytes.buffer);
  view.setUint32(HEADER, count, true);
  const c = new Float64Array(9);
  for (let t = 0; t < count; t++) {
    const o = t * 9;
    for (let k = 0; k < 9; k += 3) {
      const x = positions[o + k], y = positions[o + k + 1], z = positions[o + k + 2];
      c[k] = x;
      c[k + 1] = zUp ? -z : y;
      c[k + 2] = zUp ? y : z;
    }
    const ax = c[3] - c[0], ay = c[4] - c[1], az = c[5] - c[2];
    const bx = c[6] - c[0], by = c[7] - c[1], bz = c[8] - c[2];
    let nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    const len = Math.hypot(nx, ny, nz);
    if (len > 0) {
      nx /= len;
      ny /= len;
      nz /= len;
    }
    let at = HEADER + 4 + t * RECORD;
    for (const v of [nx, ny, nz, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8]]) {
      view.setFloat32(at, v, true);
      at += 4;
    }
  }
  return bytes;
}

// A copy of Y-up corners turned Z up for printing: (x, y, z) → (x, −z, y).
export function zUpCorners(positions) {
  const out = new Float32Array(positions.length);
  for (let i = 0; i + 2 < positions.length; i += 3) {
    out[i] = positions[i];
    out[i + 1] = -positions[i + 2];
    out[i + 2] = positions[i + 1];
  }
  return out;
}

// One list of corners from several.
export function joinCorners(lists) {
  const out = new Float32Array(lists.reduce((sum, p) => sum + p.length, 0));
  let at = 0;
  for (const p of lists) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

// Unindexed corners of an indexed mesh ({vertices, triangles}, as the mesh
// evaluator and the kernel give it), moved by `offset`.
export function meshCorners(mesh, offset = [0, 0, 0]) {
  const { vertices, triangles } = mesh;
  const out = new Float32Array(triangles.length * 3);
  for (let i = 0; i < triangles.length; i++) {
    const v = triangles[i] * 3;
    out[i * 3] = vertices[v] + offset[0];
    out[i * 3 + 1] = vertices[v + 1] + offset[1];
    out[i * 3 + 2] = vertices[v + 2] + offset[2];
  }
  return out;
}

// |Σ signed tetrahedron volumes| of unindexed corners, mm³.
export function cornersVolume(positions) {
  let v = 0;
  for (let i = 0; i + 8 < positions.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = positions.subarray ? positions.subarray(i, i + 9) : positions.slice(i, i + 9);
    v += (ax * (by * cz - bz * cy) + ay * (bz * cx - bx * cz) + az * (bx * cy - by * cx)) / 6;
  }
  return v;
}

// [min, max] corners of unindexed positions, or null when empty.
export function cornersBounds(positions) {
  if (positions.length < 3) return null;
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i + 2 < positions.length; i += 3) {
    for (let k = 0; k < 3; k++) {
      const v = positions[i + k];
      if (v < min[k]) min[k] = v;
      if (v > max[k]) max[k] = v;
    }
  }
  return [min, max];
}
