// Polygon meshes: the welding, Catmull–Clark step and triangulation shared
// with live smoothing, and the operations of mesh editing. Every operation
// returns a new mesh (with any new selection in its `selection`) and never
// changes its argument; a refusal throws its Czech message. Pure: no DOM,
// no three.js, so Node and workers import it.
//
// Editing meshes are { verts: [[x, y, z], …], faces: [[i, j, k, …], …] },
// faces counter-clockwise seen from outside.

import { groupCorners } from './normals.js';
import { formatNumber } from './format.js';

// A smoothing step of live modifiers refuses meshes with more face corners than this.
export const MAX_FACE_CORNERS = 24000;
// Mesh editing works on at most this many faces.
export const MAX_FACES = 24000;

// ---------------------------------------------------------------------------
// Flat polygon meshes, the fast form used by live smoothing:
// { verts: Float64Array (x, y, z per vertex), faces: arrays of vertex indices,
// counter-clockwise seen from outside }.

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
 * Welds corners that agree after multiplying by `factor` (1e5: dividing by
 * 1e-5) and rounding, drops
 * triangles that lose a corner, then merges pairs of triangles across an
 * edge of exactly two faces when they are coplanar (normals' dot product at
 * least 0.99999) and form a convex quadrilateral; each triangle pairs once,
 * trying its longest edge first.
 */
export function polygonMesh(positions, factor = 1e5) {
  const { group, count } = groupCorners(positions, factor);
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
export function catmullClark(poly, maxCorners = MAX_FACE_CORNERS) {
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

// Non-indexed triangle corners of a flat polygon mesh.
export function trianglePositions(poly) {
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
// Editing meshes

export const POLY_MESSAGES = Object.freeze({
  tooMany: `Síť by měla víc než ${formatNumber(MAX_FACES)} ploch.`,
  noEdge: 'Vybraná hrana neexistuje.',
  loopNeedsQuads: 'Smyčkový řez potřebuje čtyřúhelníky vedle vybrané hrany.',
  bevelBorder: 'Zkosit jde jen hranu mezi dvěma plochami (ne okraj otevřené sítě).',
  bevelWidth: 'Šířka zkosení musí být větší než 0.',
  bevelCombination: 'Tuto kombinaci hran zatím zkosit neumím. Vyber celé obvody nebo samostatné hrany.',
  bevelAngle: 'U zkosení je příliš plochý nebo ostrý roh.',
  bevelOpenFan: 'Kolem rohu není uzavřená síť, zkosení nejde dokončit.',
  noBorder: 'Vybraná oblast nemá okraj (vyber jen část dílu).',
});
const PM = POLY_MESSAGES;

const refuse = (message) => {
  throw new Error(message);
};

const vsub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const vadd = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const vscale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
const vlen = (a) => Math.hypot(a[0], a[1], a[2]);
const vunit = (a) => {
  const l = vlen(a);
  return l > 0 ? vscale(a, 1 / l) : [0, 0, 0];
};

export const edgeKey = (a, b) => (a < b ? `${a}_${b}` : `${b}_${a}`);

// A copy that shares nothing with the argument.
export function cloneMesh(mesh) {
  return { verts: mesh.verts.map((v) => [v[0], v[1], v[2]]), faces: mesh.faces.map((f) => [...f]) };
}

const flatOf = (mesh) => {
  const verts = new Float64Array(mesh.verts.length * 3);
  mesh.verts.forEach((v, i) => verts.set(v, i * 3));
  return { verts, faces: mesh.faces };
};
const fromFlat = (poly) => {
  const verts = [];
  for (let i = 0; i < poly.verts.length; i += 3) verts.push([poly.verts[i], poly.verts[i + 1], poly.verts[i + 2]]);
  return { verts, faces: poly.faces.map((f) => [...f]) };
};

// Triangle corners → editing mesh: corners within `tolerance` weld, coplanar
// convex triangle pairs become quadrilaterals.
export function fromTriangles(positions, tolerance = 1e-5) {
  return fromFlat(polygonMesh(positions, 1 / tolerance));
}

const limitFaces = (mesh) => (mesh.faces.length > MAX_FACES ? refuse(PM.tooMany) : mesh);

// Triangles of every face (fans for convex faces, ear clipping for others).
export function triangulate(mesh) {
  const flat = flatOf(mesh);
  const indices = [];
  const faceOfTriangle = [];
  mesh.faces.forEach((f, fi) => {
    for (const t of triangulateFace(flat.verts, f)) {
      indices.push(t[0], t[1], t[2]);
      faceOfTriangle.push(fi);
    }
  });
  return { indices: Uint32Array.from(indices), faceOfTriangle: Uint32Array.from(faceOfTriangle) };
}

// Edge key → { a, b, faces } (the faces that use the edge, in face order).
export function edgeMap(mesh) {
  const map = new Map();
  mesh.faces.forEach((f, fi) => {
    for (let i = 0; i < f.length; i++) {
      const a = f[i], b = f[(i + 1) % f.length];
      const key = edgeKey(a, b);
      let e = map.get(key);
      if (!e) map.set(key, (e = { a: Math.min(a, b), b: Math.max(a, b), faces: [] }));
      e.faces.push(fi);
    }
  });
  return map;
}

// Unit normal by Newell's method.
export function faceNormal(mesh, face) {
  const f = mesh.faces[face], v = mesh.verts;
  const n = [0, 0, 0];
  for (let i = 0; i < f.length; i++) {
    const a = v[f[i]], b = v[f[(i + 1) % f.length]];
    n[0] += (a[1] - b[1]) * (a[2] + b[2]);
    n[1] += (a[2] - b[2]) * (a[0] + b[0]);
    n[2] += (a[0] - b[0]) * (a[1] + b[1]);
  }
  return vunit(n);
}

export function faceCenter(mesh, face) {
  const f = mesh.faces[face];
  const c = [0, 0, 0];
  for (const i of f) for (let k = 0; k < 3; k++) c[k] += mesh.verts[i][k];
  return vscale(c, 1 / f.length);
}

// The vertices of a selection (sorted, without repeats).
export function selectionVerts(mesh, mode, selection) {
  const out = new Set();
  for (const item of selection ?? []) {
    if (mode === 'vert') out.add(item);
    else if (mode === 'edge') for (const v of String(item).split('_')) out.add(Number(v));
    else if (mode === 'face') for (const v of mesh.faces[item] ?? []) out.add(v);
  }
  return [...out].filter((v) => Number.isInteger(v) && v >= 0 && v < mesh.verts.length).sort((a, b) => a - b);
}

// The selection of another mode, through its vertices.
export function convertSelection(mesh, from, to, selection) {
  const verts = new Set(selectionVerts(mesh, from, selection));
  if (to === 'vert') return [...verts].sort((a, b) => a - b);
  if (to === 'edge') return [...edgeMap(mesh).keys()].filter((k) => k.split('_').every((v) => verts.has(Number(v))));
  return mesh.faces.map((f, i) => (f.every((v) => verts.has(v)) ? i : -1)).filter((i) => i >= 0);
}

// For every vertex the index of its mirror image across X = 0, or −1.
export function mirrorPartners(mesh, tolerance = 1e-4) {
  const cell = (x) => Math.round(x / tolerance);
  const grid = new Map();
  mesh.verts.forEach((v, i) => {
    const key = `${cell(v[0])},${cell(v[1])},${cell(v[2])}`;
    if (!grid.has(key)) grid.set(key, []);
    grid.get(key).push(i);
  });
  return mesh.verts.map((v, i) => {
    const m = [-v[0], v[1], v[2]];
    const [cx, cy, cz] = m.map(cell);
    let best = -1, bestD = tolerance;
    for (let dx = -1; dx <= 1; dx++) for (let dy = -1; dy <= 1; dy++) for (let dz = -1; dz <= 1; dz++) {
      for (const j of grid.get(`${cx + dx},${cy + dy},${cz + dz}`) ?? []) {
        const d = vlen(vsub(mesh.verts[j], m));
        if (d <= bestD && (j !== i || Math.abs(v[0]) <= tolerance)) {
          best = j;
          bestD = d;
        }
      }
    }
    return best;
  });
}

/*
 * Moves `vertices` by fn([x, y, z]) → [x, y, z]. With symmetry, selected
 * vertices on X = 0 stay on it and an unselected partner takes the mirrored
 * position.
 */
export function transformVerts(mesh, vertices, fn, symmetric = false, partners = null) {
  const out = cloneMesh(mesh);
  const chosen = new Set(vertices);
  const mirror = symmetric ? partners ?? mirrorPartners(mesh) : null;
  for (const i of chosen) {
    const p = fn([...mesh.verts[i]]);
    if (symmetric && Math.abs(mesh.verts[i][0]) <= 1e-4) p[0] = 0;
    out.verts[i] = p;
    const j = mirror?.[i] ?? -1;
    if (symmetric && j >= 0 && j !== i && !chosen.has(j)) out.verts[j] = [-p[0], p[1], p[2]];
  }
  return out;
}

// Removes unused vertices; `map` gives each old vertex its new index (−1 gone).
function compactWithMap(mesh) {
  const used = new Int32Array(mesh.verts.length).fill(-1);
  const verts = [];
  for (const f of mesh.faces) for (const v of f) if (used[v] === -1) used[v] = -2;
  mesh.verts.forEach((v, i) => {
    if (used[i] === -2) {
      used[i] = verts.length;
      verts.push([v[0], v[1], v[2]]);
    }
  });
  return { mesh: { verts, faces: mesh.faces.map((f) => f.map((v) => used[v])) }, map: used };
}

export function compact(mesh) {
  return compactWithMap(mesh).mesh;
}

export function deleteFaces(mesh, faces) {
  const gone = new Set(faces);
  return compact({ verts: mesh.verts, faces: mesh.faces.filter((_, i) => !gone.has(i)) });
}

// Directed edges of the region that have no selected face on their other side.
function regionBorder(mesh, faces) {
  const chosen = new Set(faces);
  const map = edgeMap(mesh);
  const out = [];
  for (const fi of chosen) {
    const f = mesh.faces[fi];
    for (let i = 0; i < f.length; i++) {
      const a = f[i], b = f[(i + 1) % f.length];
      if (map.get(edgeKey(a, b)).faces.filter((g) => chosen.has(g)).length === 1) out.push([a, b]);
    }
  }
  return out;
}

// Edge keys of the border of a face region (for bevelling in face mode).
export function regionEdges(mesh, faces) {
  const keys = [...new Set(regionBorder(mesh, faces).map(([a, b]) => edgeKey(a, b)))];
  return keys.length ? keys : refuse(PM.noBorder);
}

/*
 * The selected faces get copies of their vertices, moved by `distance`
 * along the average of their normals; each border edge of the region gets
 * a side quadrilateral. The moved faces are the new selection.
 */
export function extrudeFaces(mesh, faces, distance) {
  const chosen = [...new Set(faces)].filter((f) => f >= 0 && f < mesh.faces.length);
  if (!chosen.length) return { ...cloneMesh(mesh), selection: [] };
  const out = cloneMesh(mesh);
  let n = [0, 0, 0];
  for (const f of chosen) n = vadd(n, faceNormal(mesh, f));
  n = vunit(n);
  const copy = new Map();
  const twin = (v) => {
    if (!copy.has(v)) {
      copy.set(v, out.verts.length);
      out.verts.push(vadd(mesh.verts[v], vscale(n, distance)));
    }
    return copy.get(v);
  };
  const border = regionBorder(mesh, chosen);
  for (const f of chosen) out.faces[f] = mesh.faces[f].map(twin);
  for (const [a, b] of border) out.faces.push([a, b, twin(b), twin(a)]);
  return { ...limitFaces(compact(out)), selection: chosen };
}

/*
 * Each selected face separately: its corners move towards its centre by
 * t = min(0.95, |amount| / 10) (0.3 when the amount is 0), and a ring of
 * quadrilaterals joins old and new corners. The inner faces are selected.
 */
export function insetFaces(mesh, faces, amount) {
  const chosen = [...new Set(faces)].filter((f) => f >= 0 && f < mesh.faces.length);
  const out = cloneMesh(mesh);
  const raw = amount === 0 ? 0.3 : Math.min(0.95, Math.abs(amount) / 10);
  const t = Math.min(0.95, Math.max(0.01, Number.isFinite(raw) ? raw : 0.3));
  for (const fi of chosen) {
    const f = mesh.faces[fi];
    const c = faceCenter(mesh, fi);
    const inner = f.map((v) => {
      out.verts.push(vadd(mesh.verts[v], vscale(vsub(c, mesh.verts[v]), t)));
      return out.verts.length - 1;
    });
    out.faces[fi] = inner;
    for (let i = 0; i < f.length; i++) {
      const j = (i + 1) % f.length;
      out.faces.push([f[i], f[j], inner[j], inner[i]]);
    }
  }
  return { ...limitFaces(out), selection: chosen };
}

// One Catmull–Clark step (the one of live smoothing).
export function subdivide(mesh) {
  if (mesh.faces.reduce((n, f) => n + f.length, 0) > MAX_FACES) refuse(PM.tooMany);
  return limitFaces(fromFlat(catmullClark(flatOf(mesh), Infinity)));
}

/*
 * Walks the strip of quadrilaterals across an edge both ways, splits every
 * crossed edge at t, splits each strip face in two and inserts the new
 * points into the outlines of the neighbouring faces. The new edges are
 * the selection.
 */
export function loopCut(mesh, key, t = 0.5) {
  const map = edgeMap(mesh);
  const start = map.get(key);
  if (!start) refuse(PM.noEdge);
  const quads = start.faces.filter((f) => mesh.faces[f].length === 4);
  if (!quads.length) refuse(PM.loopNeedsQuads);
  // strip face → the index of its entering corner and which end is side A
  const strip = new Map();
  const cuts = new Map(); // edge key → [side A vertex, side B vertex]
  cuts.set(key, [start.a, start.b]);
  for (const first of quads) {
    let face = first, a = start.a, b = start.b;
    while (face !== undefined && !strip.has(face) && mesh.faces[face].length === 4) {
      const f = mesh.faces[face];
      const i = f.findIndex((v, k) => (v === a && f[(k + 1) % 4] === b) || (v === b && f[(k + 1) % 4] === a));
      if (i < 0) break;
      strip.set(face, i);
      // the corner after the entering edge's second corner is on its side
      const side = (v) => (v === f[i] ? f[(i + 3) % 4] : f[(i + 2) % 4]);
      const na = side(a), nb = side(b);
      const exit = edgeKey(na, nb);
      if (exit === key) break;
      cuts.set(exit, [na, nb]);
      const next = map.get(exit).faces.filter((g) => g !== face);
      if (next.length !== 1) break;
      [face, a, b] = [next[0], na, nb];
    }
  }
  const out = cloneMesh(mesh);
  const point = new Map();
  for (const [k, [a, b]] of cuts) {
    point.set(k, out.verts.length);
    out.verts.push(vadd(mesh.verts[a], vscale(vsub(mesh.verts[b], mesh.verts[a]), t)));
  }
  const selection = [];
  const faces = [];
  mesh.faces.forEach((f, fi) => {
    if (strip.has(fi)) {
      const i = strip.get(fi);
      const [c0, c1, c2, c3] = [0, 1, 2, 3].map((k) => f[(i + k) % 4]);
      const m01 = point.get(edgeKey(c0, c1)), m23 = point.get(edgeKey(c2, c3));
      faces.push([c0, m01, m23, c3], [m01, c1, c2, m23]);
      selection.push(edgeKey(m01, m23));
      return;
    }
    const outline = [];
    for (let k = 0; k < f.length; k++) {
      outline.push(f[k]);
      const p = point.get(edgeKey(f[k], f[(k + 1) % f.length]));
      if (p !== undefined) outline.push(p);
    }
    faces.push(outline);
  });
  out.faces = faces;
  return { ...limitFaces(out), selection: [...new Set(selection)] };
}

// Every directed edge occurs exactly once and its reverse exactly once.
export function isClosed(mesh) {
  if (!mesh.faces.length) return false;
  const directed = new Map();
  for (const f of mesh.faces) {
    for (let i = 0; i < f.length; i++) {
      const k = `${f[i]}>${f[(i + 1) % f.length]}`;
      directed.set(k, (directed.get(k) ?? 0) + 1);
    }
  }
  for (const [k, n] of directed) {
    const [a, b] = k.split('>');
    if (n !== 1 || directed.get(`${b}>${a}`) !== 1) return false;
  }
  return true;
}

// Signed volume (positive for a closed mesh wound outwards).
export function volume(mesh) {
  const { indices } = triangulate(mesh);
  let sum = 0;
  for (let i = 0; i < indices.length; i += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => mesh.verts[indices[i + k]]);
    sum += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return sum / 6;
}

// Faces around a vertex in order (each the next across the edge it leaves
// the vertex by), or null when the fan is open.
function fanAround(mesh, v, users) {
  const step = new Map();
  for (const fi of users) {
    const f = mesh.faces[fi];
    const i = f.indexOf(v);
    step.set(f[(i + f.length - 1) % f.length], fi);
  }
  const order = [users[0]];
  for (;;) {
    const f = mesh.faces[order[order.length - 1]];
    const next = step.get(f[(f.indexOf(v) + 1) % f.length]);
    if (next === undefined) return null;
    if (next === order[0]) return order.length === users.length ? order : null;
    if (order.includes(next)) return null;
    order.push(next);
  }
}

/*
 * One chamfer segment of `width` on the selected edges (each between
 * exactly two faces). Corners between two selected edges move along their
 * bisector; a corner with one selected edge moves along its other edge
 * (the point is shared by both faces of that edge and inserted into the
 * outline of a face whose corner stays); each edge gets a strip, a lone
 * edge end a closing triangle, and a vertex with several selected edges a
 * corner polygon. Any refusal leaves the mesh as it was.
 */
export function bevelEdges(mesh, keys, width) {
  if (!(typeof width === 'number' && Number.isFinite(width) && width > 0)) refuse(PM.bevelWidth);
  const map = edgeMap(mesh);
  const selected = new Set();
  for (const key of keys ?? []) {
    const e = map.get(key);
    if (!e) refuse(PM.noEdge);
    if (e.faces.length !== 2) refuse(PM.bevelBorder);
    selected.add(key);
  }
  if (!selected.size) refuse(PM.noEdge);
  const V = mesh.verts;
  const count = new Map();
  for (const key of selected) for (const v of [map.get(key).a, map.get(key).b]) count.set(v, (count.get(v) ?? 0) + 1);
  const out = { verts: V.map((v) => [v[0], v[1], v[2]]), faces: [] };
  const addVert = (p) => out.verts.push(p) - 1;
  const corner = new Map(); // "face:vertex" → new vertex
  const onEdge = new Map(); // "vertex:edge" → the point on that unselected edge near the vertex
  mesh.faces.forEach((f, fi) => {
    const k = f.length;
    for (let i = 0; i < k; i++) {
      const v = f[i];
      const s = count.get(v) ?? 0;
      if (!s) continue;
      const p = f[(i + k - 1) % k], n = f[(i + 1) % k];
      const inSel = selected.has(edgeKey(p, v)), outSel = selected.has(edgeKey(v, n));
      if (!inSel && !outSel) {
        if (s > 1) refuse(PM.bevelCombination);
        continue;
      }
      const dp = vsub(V[p], V[v]), dn = vsub(V[n], V[v]);
      const lp = vlen(dp), ln = vlen(dn);
      const cos = (dp[0] * dn[0] + dp[1] * dn[1] + dp[2] * dn[2]) / (lp * ln);
      const angle = Math.acos(Math.max(-1, Math.min(1, cos)));
      if (!(angle >= 0.001 && angle <= Math.PI - 0.001)) refuse(PM.bevelAngle);
      if (inSel && outSel) {
        const dir = vunit(vadd(vscale(dp, 1 / lp), vscale(dn, 1 / ln)));
        const dist = Math.min(width / Math.sin(angle / 2), (0.45 * Math.min(lp, ln)) / Math.max(0.05, Math.cos(angle / 2)));
        corner.set(`${fi}:${v}`, addVert(vadd(V[v], vscale(dir, dist))));
      } else {
        const w = inSel ? n : p;
        const len = inSel ? ln : lp;
        const key = `${v}:${edgeKey(v, w)}`;
        if (!onEdge.has(key)) {
          const dist = Math.min(width / Math.sin(angle), 0.45 * len);
          onEdge.set(key, addVert(vadd(V[v], vscale(vsub(V[w], V[v]), dist / len))));
        }
        corner.set(`${fi}:${v}`, onEdge.get(key));
      }
    }
  });
  const at = (fi, v) => corner.get(`${fi}:${v}`);
  mesh.faces.forEach((f, fi) => {
    const outline = [];
    for (let i = 0; i < f.length; i++) {
      const v = f[i], n = f[(i + 1) % f.length];
      outline.push(at(fi, v) ?? v);
      const e = edgeKey(v, n);
      if (selected.has(e)) continue;
      const qv = onEdge.get(`${v}:${e}`), qn = onEdge.get(`${n}:${e}`);
      if (qv !== undefined && at(fi, v) === undefined) outline.push(qv);
      if (qn !== undefined && at(fi, n) === undefined) outline.push(qn);
    }
    out.faces.push(outline.filter((v, i) => v !== outline[(i + 1) % outline.length]));
  });
  for (const key of selected) {
    const { a, b, faces: [f0, f1] } = map.get(key);
    const g = mesh.faces[f0];
    const forward = g[(g.indexOf(a) + 1) % g.length] === b;
    const [f, h] = forward ? [f0, f1] : [f1, f0];
    out.faces.push([at(f, b), at(f, a), at(h, a), at(h, b)]);
    if (count.get(a) === 1) out.faces.push([at(h, a), at(f, a), a]);
    if (count.get(b) === 1) out.faces.push([at(f, b), at(h, b), b]);
  }
  const users = new Map();
  mesh.faces.forEach((f, fi) => {
    for (const v of f) if ((count.get(v) ?? 0) > 1) (users.get(v) ?? users.set(v, []).get(v)).push(fi);
  });
  for (const [v, list] of users) {
    const order = fanAround(mesh, v, list);
    if (!order) refuse(PM.bevelOpenFan);
    const ring = order.map((fi) => at(fi, v)).filter((p, i, all) => p !== all[(i + 1) % all.length]);
    if (new Set(ring).size < 3) continue;
    let avg = [0, 0, 0];
    for (const fi of order) avg = vadd(avg, faceNormal(mesh, fi));
    const poly = { verts: out.verts, faces: [ring] };
    const nrm = faceNormal(poly, 0);
    out.faces.push(nrm[0] * avg[0] + nrm[1] * avg[1] + nrm[2] * avg[2] < 0 ? ring.reverse() : ring);
  }
  return limitFaces(compact(out));
}
