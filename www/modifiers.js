// Live modifiers: non-destructive deformations drawn by the preview only
// (twist, bend, noise, Catmull–Clark smoothing and a linear array). The
// kernel never sees them. Geometry here is in unit space, sizes in mm.

import * as THREE from './vendor/three.module.js';
import { creasedNormals, flatNormals, groupCorners } from './normals.js';

export const MOD_LIMITS = Object.freeze({ twist: 720, bend: 180, arrayCount: 20, arrayOffset: 1000, subdiv: 2, noise: 20 });

// A smoothing step refuses meshes with more face corners than this.
export const MAX_FACES = 24000;

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const within = (v, lim) => typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= lim;

export function modsError(mods) {
  if (mods === undefined) return '';
  if (!isRecord(mods)) return 'Neplatné modifikátory.';
  for (const k of ['twist', 'bend', 'noise']) {
    if (mods[k] !== undefined && !within(mods[k], MOD_LIMITS[k])) return 'Modifikátor je mimo povolený rozsah.';
  }
  if (mods.subdiv !== undefined && !(Number.isInteger(mods.subdiv) && mods.subdiv >= 0 && mods.subdiv <= MOD_LIMITS.subdiv)) {
    return 'Vyhlazení může mít 0 až 2 úrovně.';
  }
  if (mods.array !== undefined) {
    const a = mods.array;
    if (!isRecord(a) || !(Number.isInteger(a.count) && a.count >= 1 && a.count <= MOD_LIMITS.arrayCount)) return 'Pole může mít 1 až 20 kopií.';
    for (const k of ['dx', 'dy', 'dz']) {
      if (a[k] !== undefined && !within(a[k], MOD_LIMITS.arrayOffset)) return 'Rozestup pole je mimo rozsah.';
    }
  }
  return '';
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function hasLiveMods(mods) {
  if (!isRecord(mods)) return false;
  return num(mods.twist) !== 0 || num(mods.bend) !== 0 || num(mods.noise) !== 0 || num(mods.subdiv) > 0
    || (isRecord(mods.array) && num(mods.array.count) > 1);
}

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
// Polygon meshes for smoothing: { verts: Float64Array (x, y, z per vertex),
// faces: arrays of vertex indices, counter-clockwise seen from outside }.

const sub3 = (v, a, b) => [v[a * 3] - v[b * 3], v[a * 3 + 1] - v[b * 3 + 1], v[a * 3 + 2] - v[b * 3 + 2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

function unitNormal(verts, a, b, c) {
  const n = cross(sub3(verts, b, a), sub3(verts, c, a));
  const len = Math.hypot(n[0], n[1], n[2]);
  return len > 0 ? [n[0] / len, n[1] / len, n[2] / len] : [0, 0, 0];
}

// Every corner turns the same way about `normal` (strictly).
function convexAbout(verts, face, normal) {
  const k = face.length;
  for (let i = 0; i < k; i++) {
    const prev = face[(i + k - 1) % k], cur = face[i], next = face[(i + 1) % k];
    if (!(dot(cross(sub3(verts, cur, prev), sub3(verts, next, cur)), normal) > 0)) return false;
  }
  return true;
}

// Newell's normal of a polygon (not normalised).
function newell(verts, face) {
  const n = [0, 0, 0];
  for (let i = 0; i < face.length; i++) {
    const a = face[i] * 3, b = face[(i + 1) % face.length] * 3;
    n[0] += (verts[a + 1] - verts[b + 1]) * (verts[a + 2] + verts[b + 2]);
    n[1] += (verts[a + 2] - verts[b + 2]) * (verts[a] + verts[b]);
    n[2] += (verts[a] - verts[b]) * (verts[a + 1] + verts[b + 1]);
  }
  return n;
}

/*
 * Welds corners that agree after dividing by 1e-5 and rounding, drops
 * triangles that lose a corner, then merges pairs of triangles across an
 * edge of exactly two faces when they are coplanar (normals' dot product at
 * least 0.99999) and form a convex quadrilateral; each triangle pairs once,
 * trying its longest edge first.
 */
export function polygonMesh(positions) {
  const { group, count } = groupCorners(positions, 1e5);
  const verts = new Float64Array(count * 3);
  const seen = new Uint8Array(count);
  const corners = Math.floor(positions.length / 9) * 3;
  for (let c = 0; c < corners; c++) {
    const g = group[c];
    if (seen[g]) continue;
    seen[g] = 1;
    verts[g * 3] = positions[c * 3];
    verts[g * 3 + 1] = positions[c * 3 + 1];
    verts[g * 3 + 2] = positions[c * 3 + 2];
  }
  const tris = [];
  for (let c = 0; c < corners; c += 3) {
    const a = group[c], b = group[c + 1], d = group[c + 2];
    if (a !== b && b !== d && a !== d) tris.push([a, b, d]);
  }
  const edgeKey = (a, b) => (a < b ? a * count + b : b * count + a);
  const edgeFaces = new Map();
  tris.forEach((t, f) => {
    for (let k = 0; k < 3; k++) {
      const key = edgeKey(t[k], t[(k + 1) % 3]);
      const list = edgeFaces.get(key);
      if (list) list.push(f);
      else edgeFaces.set(key, [f]);
    }
  });
  const normals = tris.map((t) => unitNormal(verts, t[0], t[1], t[2]));
  const partner = new Int32Array(tris.length).fill(-1);
  const quads = new Map();
  for (let f = 0; f < tris.length; f++) {
    if (partner[f] !== -1) continue;
    const t = tris[f];
    // Longest edge first: a quad split in two is split along its diagonal.
    const len = (k) => {
      const d = sub3(verts, t[(k + 1) % 3], t[k]);
      return dot(d, d);
    };
    for (const k of [0, 1, 2].sort((a, b) => len(b) - len(a))) {
      const p = t[k], q = t[(k + 1) % 3], r = t[(k + 2) % 3];
      const list = edgeFaces.get(edgeKey(p, q));
      if (list.length !== 2) continue;
      const g = list[0] === f ? list[1] : list[0];
      if (g === f || partner[g] !== -1) continue;
      const u = tris[g];
      const j = u.findIndex((v, i) => v === q && u[(i + 1) % 3] === p);
      if (j === -1) continue;
      const s = u[(j + 2) % 3];
      if (s === r || dot(normals[f], normals[g]) < 0.99999) continue;
      const quad = [p, s, q, r];
      if (!convexAbout(verts, quad, normals[f])) continue;
      partner[f] = g;
      partner[g] = f;
      quads.set(f, quad);
      break;
    }
  }
  const faces = [];
  for (let f = 0; f < tris.length; f++) {
    if (partner[f] === -1) faces.push(tris[f]);
    else if (quads.has(f)) faces.push(quads.get(f));
  }
  return { verts, faces };
}

/*
 * One Catmull–Clark step. Face points are centroids; an edge between two
 * faces moves to the mean of its ends and both face points, any other edge
 * point is the midpoint; an inner vertex with n ≥ 3 faces moves to
 * (F + 2R + (n − 3)P) / n, with fewer it stays; a boundary vertex with
 * exactly two boundary edges moves to (m1 + m2 + 2P) / 4, any other stays.
 * Every face of n corners becomes n quadrilaterals.
 */
export function catmullClark(poly, maxCorners = MAX_FACES) {
  const { verts, faces } = poly;
  const V = verts.length / 3;
  const F = faces.length;
  let corners = 0;
  for (const f of faces) corners += f.length;
  if (corners > maxCorners) throw new Error('too many face corners for smoothing');

  const facePts = new Float64Array(F * 3);
  faces.forEach((f, i) => {
    for (const v of f) {
      facePts[i * 3] += verts[v * 3];
      facePts[i * 3 + 1] += verts[v * 3 + 1];
      facePts[i * 3 + 2] += verts[v * 3 + 2];
    }
    facePts[i * 3] /= f.length;
    facePts[i * 3 + 1] /= f.length;
    facePts[i * 3 + 2] /= f.length;
  });

  const edgeIndex = new Map();
  const e0 = [], e1 = [], eFaces = [];
  const faceEdges = faces.map((f, fi) => f.map((v, i) => {
    const w = f[(i + 1) % f.length];
    const key = v < w ? v * V + w : w * V + v;
    let e = edgeIndex.get(key);
    if (e === undefined) {
      e = e0.length;
      edgeIndex.set(key, e);
      e0.push(v);
      e1.push(w);
      eFaces.push([]);
    }
    eFaces[e].push(fi);
    return e;
  }));
  const E = e0.length;

  const out = new Float64Array((V + E + F) * 3);
  const faceCount = new Int32Array(V);
  const faceSum = new Float64Array(V * 3);
  const edgeCount = new Int32Array(V);
  const midSum = new Float64Array(V * 3);
  const boundaryCount = new Int32Array(V);
  const boundarySum = new Float64Array(V * 3);
  faces.forEach((f, fi) => {
    for (const v of f) {
      faceCount[v]++;
      for (let k = 0; k < 3; k++) faceSum[v * 3 + k] += facePts[fi * 3 + k];
    }
  });
  for (let e = 0; e < E; e++) {
    const a = e0[e], b = e1[e], fs = eFaces[e];
    const o = (V + e) * 3;
    for (let k = 0; k < 3; k++) {
      const mid = (verts[a * 3 + k] + verts[b * 3 + k]) / 2;
      out[o + k] = fs.length === 2
        ? (verts[a * 3 + k] + verts[b * 3 + k] + facePts[fs[0] * 3 + k] + facePts[fs[1] * 3 + k]) / 4
        : mid;
      midSum[a * 3 + k] += mid;
      midSum[b * 3 + k] += mid;
      if (fs.length === 1) {
        boundarySum[a * 3 + k] += mid;
        boundarySum[b * 3 + k] += mid;
      }
    }
    edgeCount[a]++;
    edgeCount[b]++;
    if (fs.length === 1) {
      boundaryCount[a]++;
      boundaryCount[b]++;
    }
  }
  for (let v = 0; v < V; v++) {
    const n = faceCount[v];
    for (let k = 0; k < 3; k++) {
      const P = verts[v * 3 + k];
      let value = P;
      if (boundaryCount[v] > 0) {
        if (boundaryCount[v] === 2) value = (boundarySum[v * 3 + k] + 2 * P) / 4;
      } else if (n >= 3) {
        value = (faceSum[v * 3 + k] / n + (2 * midSum[v * 3 + k]) / edgeCount[v] + (n - 3) * P) / n;
      }
      out[v * 3 + k] = value;
    }
  }
  out.set(facePts, (V + E) * 3);

  const newFaces = [];
  faces.forEach((f, fi) => {
    const k = f.length;
    for (let i = 0; i < k; i++) {
      newFaces.push([f[i], V + faceEdges[fi][i], V + E + fi, V + faceEdges[fi][(i + k - 1) % k]]);
    }
  });
  return { verts: out, faces: newFaces };
}

function insideTriangle(verts, p, a, b, c, normal) {
  const s1 = dot(cross(sub3(verts, b, a), sub3(verts, p, a)), normal);
  const s2 = dot(cross(sub3(verts, c, b), sub3(verts, p, b)), normal);
  const s3 = dot(cross(sub3(verts, a, c), sub3(verts, p, c)), normal);
  return s1 >= 0 && s2 >= 0 && s3 >= 0;
}

// Corner indices of the triangles of one face: a fan when convex, ear clipping otherwise.
function triangulateFace(verts, face) {
  if (face.length === 3) return [face];
  const normal = newell(verts, face);
  const fan = () => face.slice(2).map((v, i) => [face[0], face[i + 1], v]);
  if (convexAbout(verts, face, normal)) return fan();
  const ring = [...face];
  const result = [];
  while (ring.length > 3) {
    let clipped = false;
    for (let i = 0; i < ring.length; i++) {
      const a = ring[(i + ring.length - 1) % ring.length], b = ring[i], c = ring[(i + 1) % ring.length];
      if (!(dot(cross(sub3(verts, b, a), sub3(verts, c, b)), normal) > 0)) continue;
      if (ring.some((p) => p !== a && p !== b && p !== c && insideTriangle(verts, p, a, b, c, normal))) continue;
      result.push([a, b, c]);
      ring.splice(i, 1);
      clipped = true;
      break;
    }
    if (!clipped) break;
  }
  for (let i = 1; i + 1 < ring.length; i++) result.push([ring[0], ring[i], ring[i + 1]]);
  return result;
}

// Non-indexed triangle corners of a polygon mesh.
export function triangulate(poly) {
  const { verts, faces } = poly;
  const tris = [];
  for (const f of faces) for (const t of triangulateFace(verts, f)) tris.push(t);
  const out = new Float32Array(tris.length * 9);
  tris.forEach((t, i) => {
    for (let k = 0; k < 3; k++) {
      out[i * 9 + k * 3] = verts[t[k] * 3];
      out[i * 9 + k * 3 + 1] = verts[t[k] * 3 + 1];
      out[i * 9 + k * 3 + 2] = verts[t[k] * 3 + 2];
    }
  });
  return out;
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
      if (steps > 0) pos = triangulate(poly);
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
