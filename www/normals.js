// Vertex normals of non-indexed triangle lists (x, y, z per corner, three
// corners per triangle). No DOM, no three.js.

export const SMOOTH_ANGLE = 40;

// Each corner carries the unit normal of its own triangle.
export function flatNormals(positions) {
  const p = positions;
  const tris = Math.floor(p.length / 9);
  const out = new Float32Array(tris * 9);
  for (let t = 0; t < tris; t++) {
    const a = t * 9;
    const ux = p[a + 3] - p[a], uy = p[a + 4] - p[a + 1], uz = p[a + 5] - p[a + 2];
    const vx = p[a + 6] - p[a], vy = p[a + 7] - p[a + 1], vz = p[a + 8] - p[a + 2];
    let nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const len = Math.sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 0) {
      nx /= len;
      ny /= len;
      nz /= len;
    }
    for (let k = 0; k < 9; k += 3) {
      out[a + k] = nx;
      out[a + k + 1] = ny;
      out[a + k + 2] = nz;
    }
  }
  return out;
}

/*
 * Groups corners whose coordinates agree after multiplying by `factor` and
 * rounding. Returns the group of every corner and the number of groups;
 * groups are numbered in order of their first corner.
 */
export function groupCorners(positions, factor) {
  const p = positions;
  const corners = Math.floor(p.length / 3);
  let cap = 16;
  while (cap < corners * 2) cap *= 2;
  const mask = cap - 1;
  const table = new Int32Array(cap).fill(-1);
  const keys = new Float64Array(corners * 3);
  const group = new Int32Array(corners);
  let count = 0;
  for (let c = 0; c < corners; c++) {
    const qx = Math.round(p[c * 3] * factor);
    const qy = Math.round(p[c * 3 + 1] * factor);
    const qz = Math.round(p[c * 3 + 2] * factor);
    let h = (Math.imul(qx | 0, 73856093) ^ Math.imul(qy | 0, 19349663) ^ Math.imul(qz | 0, 83492791)) & mask;
    for (;;) {
      const g = table[h];
      if (g === -1) {
        table[h] = count;
        keys[count * 3] = qx;
        keys[count * 3 + 1] = qy;
        keys[count * 3 + 2] = qz;
        group[c] = count++;
        break;
      }
      if (keys[g * 3] === qx && keys[g * 3 + 1] === qy && keys[g * 3 + 2] === qz) {
        group[c] = g;
        break;
      }
      h = (h + 1) & mask;
    }
  }
  return { group, count };
}

/*
 * Creased normals: corners at the same place (coordinates ×100 000, rounded)
 * average the area-weighted normals of the triangles around them whose
 * direction, measured in real proportions (edges multiplied by `scale`),
 * lies within `angle` degrees of their own triangle's. The own triangle
 * always counts. Angle 180 averages every neighbour.
 */
export function creasedNormals(positions, angle = SMOOTH_ANGLE, scale = [1, 1, 1]) {
  const p = positions;
  const tris = Math.floor(p.length / 9);
  const corners = tris * 3;
  const sx = Number.isFinite(scale?.[0]) ? scale[0] : 1;
  const sy = Number.isFinite(scale?.[1]) ? scale[1] : 1;
  const sz = Number.isFinite(scale?.[2]) ? scale[2] : 1;
  const minDot = angle >= 180 ? -Infinity : Math.cos((angle * Math.PI) / 180);

  // Area-weighted normals in stored space and unit normals in real proportions.
  const area = new Float64Array(tris * 3);
  const unit = new Float64Array(tris * 3);
  for (let t = 0; t < tris; t++) {
    const a = t * 9;
    const ux = p[a + 3] - p[a], uy = p[a + 4] - p[a + 1], uz = p[a + 5] - p[a + 2];
    const vx = p[a + 6] - p[a], vy = p[a + 7] - p[a + 1], vz = p[a + 8] - p[a + 2];
    const o = t * 3;
    area[o] = uy * vz - uz * vy;
    area[o + 1] = uz * vx - ux * vz;
    area[o + 2] = ux * vy - uy * vx;
    const rx = (uy * sy) * (vz * sz) - (uz * sz) * (vy * sy);
    const ry = (uz * sz) * (vx * sx) - (ux * sx) * (vz * sz);
    const rz = (ux * sx) * (vy * sy) - (uy * sy) * (vx * sx);
    const len = Math.sqrt(rx * rx + ry * ry + rz * rz);
    if (len > 0) {
      unit[o] = rx / len;
      unit[o + 1] = ry / len;
      unit[o + 2] = rz / len;
    }
  }

  const { group, count: groups } = groupCorners(p, 100000);

  // Corners of each group, listed contiguously.
  const start = new Int32Array(groups + 1);
  for (let c = 0; c < corners; c++) start[group[c] + 1]++;
  for (let g = 0; g < groups; g++) start[g + 1] += start[g];
  const fill = start.slice(0, groups);
  const members = new Int32Array(corners);
  for (let c = 0; c < corners; c++) members[fill[group[c]]++] = c;

  const out = new Float32Array(corners * 3);
  for (let g = 0; g < groups; g++) {
    const s = start[g];
    const e = start[g + 1];
    for (let i = s; i < e; i++) {
      const c = members[i];
      const t = (c / 3) | 0;
      const tx = unit[t * 3], ty = unit[t * 3 + 1], tz = unit[t * 3 + 2];
      let nx = 0, ny = 0, nz = 0;
      for (let j = s; j < e; j++) {
        const c2 = members[j];
        const u = (c2 / 3) | 0;
        if (u === t) {
          if (c2 !== c) continue; // the own triangle counts once
        } else if (tx * unit[u * 3] + ty * unit[u * 3 + 1] + tz * unit[u * 3 + 2] < minDot) {
          continue;
        }
        nx += area[u * 3];
        ny += area[u * 3 + 1];
        nz += area[u * 3 + 2];
      }
      const len = Math.sqrt(nx * nx + ny * ny + nz * nz);
      if (len > 0) {
        out[c * 3] = nx / len;
        out[c * 3 + 1] = ny / len;
        out[c * 3 + 2] = nz / len;
      }
    }
  }
  return out;
}
