// Live modifiers: non-destructive deformations drawn by the preview only
// (twist, bend, noise, Catmull–Clark smoothing and a linear array). The
// kernel never sees them. Geometry here is in unit space, sizes in mm.

import * as THREE from './vendor/three.module.js';
import { creasedNormals, flatNormals } from './normals.js';
import { polygonMesh, catmullClark, trianglePositions } from './poly-mesh.js';
import { MOD_LIMITS } from './modifiers-rules.js';
import { isRecord } from './checks.js';

// The polygon-mesh helpers of smoothing live with the mesh editing operations.
export { polygonMesh, catmullClark, trianglePositions as triangulate, MAX_FACE_CORNERS } from './poly-mesh.js';

// The rules live apart so that the body rules load no three.js.
export { MOD_LIMITS, modsError, hasLiveMods } from './modifiers-rules.js';
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// ---------------------------------------------------------------------------
// Value noise on the integer lattice, blended trilinearly, in −1..1.

function lattice(x, y, z) {
  let h = Math.imul(x, 374761393) ^ Math.imul(y, 668265263) ^ Math.imul(z, 2147483647);
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return ((h ^ (h >>> 16)) >>> 0) / 4294967295;
}

export function valueNoise(x, y, z) {
  const xi = Math.floor(x), yi = Math.floor(y), zi = Math.floor(z);
  const fx = x - xi, fy = y - yi, fz = z - zi;
  const u = fx * fx * (3 - 2 * fx), v = fy * fy * (3 - 2 * fy), w = fz * fz * (3 - 2 * fz);
  const lerp = (a, b, t) => a + (b - a) * t;
  const x00 = lerp(lattice(xi, yi, zi), lattice(xi + 1, yi, zi), u);
  const x10 = lerp(lattice(xi, yi + 1, zi), lattice(xi + 1, yi + 1, zi), u);
  const x01 = lerp(lattice(xi, yi, zi + 1), lattice(xi + 1, yi, zi + 1), u);
  const x11 = lerp(lattice(xi, yi + 1, zi + 1), lattice(xi + 1, yi + 1, zi + 1), u);
  return 2 * lerp(lerp(x00, x10, v), lerp(x01, x11, v), w) - 1;
}

// ---------------------------------------------------------------------------

function longestEdge(p) {
  let max = 0;
  for (let a = 0; a < p.length; a += 9) {
    for (const [i, j] of [[0, 3], [3, 6], [6, 0]]) {
      const dx = p[a + i] - p[a + j], dy = p[a + i + 1] - p[a + j + 1], dz = p[a + i + 2] - p[a + j + 2];
      const d = dx * dx + dy * dy + dz * dz;
      if (d > max) max = d;
    }
  }
  return Math.sqrt(max);
}

// Every triangle into four at its edge midpoints (shared edges split alike).
function splitFour(p) {
  const out = new Float32Array(p.length * 4);
  let o = 0;
  const put = (x, y, z) => {
    out[o++] = x;
    out[o++] = y;
    out[o++] = z;
  };
  for (let a = 0; a < p.length; a += 9) {
    const A = [p[a], p[a + 1], p[a + 2]], B = [p[a + 3], p[a + 4], p[a + 5]], C = [p[a + 6], p[a + 7], p[a + 8]];
    const m = (u, v) => [(u[0] + v[0]) / 2, (u[1] + v[1]) / 2, (u[2] + v[2]) / 2];
    const ab = m(A, B), bc = m(B, C), ca = m(C, A);
    for (const t of [[A, ab, ca], [ab, B, bc], [ca, bc, C], [ab, bc, ca]]) for (const q of t) put(q[0], q[1], q[2]);
  }
  return out;
}

function nonIndexedPositions(geometry) {
  const g = geometry.index ? geometry.toNonIndexed() : geometry;
  const attr = g.getAttribute('position');
  const out = new Float32Array(attr.count * 3);
  for (let i = 0; i < attr.count; i++) {
    out[i * 3] = attr.getX(i);
    out[i * 3 + 1] = attr.getY(i);
    out[i * 3 + 2] = attr.getZ(i);
  }
  if (g !== geometry) g.dispose();
  return out;
}

/*
 * The modified copy of a unit-space geometry: smoothing, refinement, noise,
 * twist, bend, array, then normals from `normals` (positions → one normal per
 * corner; flat normals when omitted). Returns a new non-indexed geometry.
 */
export function applyLiveMods(geometry, mods, size, normals) {
  const m = isRecord(mods) ? mods : {};
  const [sx, sy, sz] = size;
  let pos = nonIndexedPositions(geometry);
  const count = isRecord(m.array) && Number.isInteger(m.array.count) && m.array.count > 1 ? m.array.count : 1;
  const budget = Math.max(2000, Math.floor(120000 / count));

  const levels = Number.isInteger(m.subdiv) ? Math.min(m.subdiv, MOD_LIMITS.subdiv) : 0;
  if (levels > 0) {
    try {
      let poly = polygonMesh(pos);
      let steps = 0;
      while (steps < levels && 8 * poly.faces.length <= budget) {
        poly = catmullClark(poly);
        steps++;
      }
      if (steps > 0) pos = trianglePositions(poly);
    } catch {
      // smoothing failed: the geometry stays unsmoothed
    }
  }

  const twist = num(m.twist), bend = num(m.bend), noise = num(m.noise);
  if (twist || bend || noise) {
    const limit = noise ? 0.04 : 0.08;
    for (let pass = 0; pass < 6; pass++) {
      if (longestEdge(pos) <= limit || 4 * (pos.length / 9) > budget) break;
      pos = splitFour(pos);
    }
  }

  if (noise) {
    const n = creasedNormals(pos, 180, [sx, sy, sz]);
    for (let i = 0; i < pos.length; i += 3) {
      const d = noise * valueNoise((pos[i] * sx) / 15, (pos[i + 1] * sy) / 15, (pos[i + 2] * sz) / 15);
      pos[i] += (d * n[i]) / sx;
      pos[i + 1] += (d * n[i + 1]) / sy;
      pos[i + 2] += (d * n[i + 2]) / sz;
    }
  }

  if (twist) {
    const T = (twist * Math.PI) / 180;
    for (let i = 0; i < pos.length; i += 3) {
      const a = T * pos[i + 1];
      const c = Math.cos(a), s = Math.sin(a);
      const X = pos[i] * sx, Z = pos[i + 2] * sz;
      pos[i] = (c * X + s * Z) / sx;
      pos[i + 2] = (-s * X + c * Z) / sz;
    }
  }

  if (bend) {
    const R = sx / ((bend * Math.PI) / 180);
    for (let i = 0; i < pos.length; i += 3) {
      const X = pos[i] * sx, Y = pos[i + 1] * sy;
      pos[i] = ((R - Y) * Math.sin(X / R)) / sx;
      pos[i + 1] = (R - (R - Y) * Math.cos(X / R)) / sy;
    }
  }

  if (count > 1) {
    const a = m.array;
    const dx = num(a.dx) / sx, dy = num(a.dy) / sy, dz = num(a.dz) / sz;
    const copies = new Float32Array(pos.length * count);
    for (let k = 0; k < count; k++) {
      const o = k * pos.length;
      for (let i = 0; i < pos.length; i += 3) {
        copies[o + i] = pos[i] + k * dx;
        copies[o + i + 1] = pos[i + 1] + k * dy;
        copies[o + i + 2] = pos[i + 2] + k * dz;
      }
    }
    pos = copies;
  }

  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(pos, 3));
  geo.setAttribute('normal', new THREE.BufferAttribute(normals ? normals(pos) : flatNormals(pos), 3));
  return geo;
}
