// Feature edges of a triangle mesh: the edges where two faces meet at more
// than `angle` degrees, and the open edges (one face only), as segments of
// six numbers in a Float32Array. Corners are welded on a 1e-4 grid, so a
// non-indexed mesh gives the same edges as an indexed one. Corners and
// edges are found through integer hash tables (no text keys), which keeps
// 200 000-triangle meshes near a tenth of a second. Pure: no DOM.

import { groupCorners } from './normals.js';

const GRID = 1e4;

// The smallest power of two at least twice n (and at least 16).
function tableSize(n) {
  let size = 16;
  while (size < n * 2) size *= 2;
  return size;
}

// Reads positions from a three.js-like attribute: a packed array with
// three numbers a corner, or any object with getX/getY/getZ.
function readPositions(attr) {
  const count = attr.count ?? Math.floor(attr.array.length / 3);
  if (attr.array && (attr.itemSize ?? 3) === 3 && !attr.isInterleavedBufferAttribute && attr.array.length >= count * 3) {
    return { count, array: attr.array };
  }
  const array = new Float64Array(count * 3);
  for (let i = 0; i < count; i++) {
    array[i * 3] = attr.getX(i);
    array[i * 3 + 1] = attr.getY(i);
    array[i * 3 + 2] = attr.getZ(i);
  }
  return { count, array };
}

// `geometry`: {attributes: {position}, index?}, three.js's BufferGeometry or
// alike. Returns [x1, y1, z1, x2, y2, z2, …] with the corners as given.
export function featureEdges(geometry, angle = 25) {
  const attr = geometry?.attributes?.position ?? geometry?.getAttribute?.('position');
  if (!attr) return new Float32Array(0);
  const { count, array: pos } = readPositions(attr);
  const index = geometry.index ? (geometry.index.array ?? geometry.index) : null;
  const corners = index ? index.length - (index.length % 3) : count - (count % 3);
  const cornerAt = index ? (k) => index[k] : (k) => k;
  const thresholdDot = Math.cos((angle * Math.PI) / 180);

  // Welded corner ids, one a position (indexed meshes share positions).
  const weld = groupCorners(pos, GRID).group;

  // Directed edges (welded a → b), in the order they were first seen.
  const eSize = tableSize(corners);
  const eMask = eSize - 1;
  const eSlots = new Int32Array(eSize); // entry + 1, 0 = free
  const edgeA = new Int32Array(corners), edgeB = new Int32Array(corners);
  const edgeP0 = new Int32Array(corners), edgeP1 = new Int32Array(corners);
  const edgeTri = new Int32Array(corners);
  const edgeOpen = new Uint8Array(corners);
  let edges = 0;
  const slotOf = (a, b) => {
    let h = (Math.imul(a, 0x9e3779b1) ^ Math.imul(b, 0x85ebca77)) >>> 0;
    h = (h ^ (h >>> 16)) & eMask;
    for (;;) {
      const s = eSlots[h];
      if (s === 0 || (edgeA[s - 1] === a && edgeB[s - 1] === b)) return h;
      h = (h + 1) & eMask;
    }
  };

  const normals = new Float64Array((corners / 3) * 3);
  const out = [];
  const p = [0, 0, 0], w = [0, 0, 0];
  for (let k = 0, t = 0; k < corners; k += 3, t++) {
    p[0] = cornerAt(k);
    p[1] = cornerAt(k + 1);
    p[2] = cornerAt(k + 2);
    w[0] = weld[p[0]];
    w[1] = weld[p[1]];
    w[2] = weld[p[2]];
    if (w[0] === w[1] || w[1] === w[2] || w[2] === w[0]) continue;
    // Normal (c − b) × (a − b), unit length, zero for a sliver.
    const a = p[0] * 3, b = p[1] * 3, c = p[2] * 3;
    const ux = pos[c] - pos[b], uy = pos[c + 1] - pos[b + 1], uz = pos[c + 2] - pos[b + 2];
    const vx = pos[a] - pos[b], vy = pos[a + 1] - pos[b + 1], vz = pos[a + 2] - pos[b + 2];
    let nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    const len = Math.sqrt(nx * nx + ny * ny + nz * nz);
    if (len > 0) {
      nx /= len;
      ny /= len;
      nz /= len;
    }
    normals[t * 3] = nx;
    normals[t * 3 + 1] = ny;
    normals[t * 3 + 2] = nz;
    for (let j = 0; j < 3; j++) {
      const jn = j === 2 ? 0 : j + 1;
      const wa = w[j], wb = w[jn];
      const rs = eSlots[slotOf(wb, wa)];
      if (rs !== 0 && edgeOpen[rs - 1]) {
        const e = rs - 1, o = edgeTri[e] * 3;
        if (nx * normals[o] + ny * normals[o + 1] + nz * normals[o + 2] <= thresholdDot) {
          const p0 = p[j] * 3, p1 = p[jn] * 3;
          out.push(pos[p0], pos[p0 + 1], pos[p0 + 2], pos[p1], pos[p1 + 1], pos[p1 + 2]);
        }
        edgeOpen[e] = 0;
        continue;
      }
      const h = slotOf(wa, wb);
      if (eSlots[h] !== 0) continue;
      const e = edges++;
      edgeA[e] = wa;
      edgeB[e] = wb;
      edgeP0[e] = p[j];
      edgeP1[e] = p[jn];
      edgeTri[e] = t;
      edgeOpen[e] = 1;
      eSlots[h] = e + 1;
    }
  }
  // Edges with one face only.
  for (let e = 0; e < edges; e++) {
    if (!edgeOpen[e]) continue;
    const p0 = edgeP0[e] * 3, p1 = edgeP1[e] * 3;
    out.push(pos[p0], pos[p0 + 1], pos[p0 + 2], pos[p1], pos[p1 + 1], pos[p1 + 2]);
  }
  return new Float32Array(out);
}
