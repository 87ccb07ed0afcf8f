// Mesh bodies made from geometry in millimetres: the common step of mesh
// editing, holes, cuts and tubes (`sculptMeshBody`), and the hollow shell.
// Pure: no DOM, no three.js (geometries are read through their position
// attribute and optional index), so workers import it.

import { encodePositions, MAX_MESH_TRIANGLES } from './mesh-data.js';
import { groupCorners } from './normals.js';
import { newId } from './ids.js';
import { formatNumber } from './format.js';

export const MESH_BODY_MESSAGES = Object.freeze({
  size: 'Rozměry tvarovaného dílu musí zůstat mezi 0,001 a 1 000 mm.',
  wallRange: 'Tloušťka stěny musí být od 0,5 do 30 mm.',
  wallThick: 'Stěna je příliš silná vůči rozměrům dílu.',
  shellTooMany: 'Výsledná síť překračuje limit trojúhelníků projektu.',
});
const M = MESH_BODY_MESSAGES;

export const SHELL_MAX_TRIANGLES = 300_000;
const DEG = Math.PI / 180;

// Non-indexed corners (x, y, z each) of a geometry, a geometry-like record
// ({ attributes: { position }, index }) or a list of corners.
export function cornersOf(geometry) {
  if (ArrayBuffer.isView(geometry) || Array.isArray(geometry)) return Float32Array.from(geometry);
  const attr = geometry.attributes?.position ?? geometry.getAttribute?.('position');
  const arr = attr.array;
  const stride = attr.itemSize ?? 3;
  const index = geometry.index?.array ?? null;
  const n = index ? index.length : attr.count ?? arr.length / stride;
  const out = new Float32Array(n * 3);
  for (let i = 0; i < n; i++) {
    const o = (index ? index[i] : i) * (attr.data?.stride ?? stride) + (attr.offset ?? 0);
    out[i * 3] = arr[o];
    out[i * 3 + 1] = arr[o + 1];
    out[i * 3 + 2] = arr[o + 2];
  }
  return out;
}

// The current part's body and drawn corners in millimetres, or null after
// toasting the refusal of getPart() (→ { body, source, scale }).
export function partInMillimetres(getPart, toast) {
  let part;
  try {
    part = getPart();
  } catch (e) {
    toast(e.message);
    return null;
  }
  const scale = part.scale ?? [1, 1, 1];
  const corners = cornersOf(part.source);
  for (let i = 0; i < corners.length; i++) corners[i] *= scale[i % 3];
  return { body: part.body, corners, scale };
}

export function boundsOf(p) {
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < p.length; i++) {
    const k = i % 3;
    if (p[i] < min[k]) min[k] = p[i];
    if (p[i] > max[k]) max[k] = p[i];
  }
  return { min, max, size: [0, 1, 2].map((k) => max[k] - min[k]), center: [0, 1, 2].map((k) => (max[k] + min[k]) / 2) };
}

// A vector turned by a body's rotation: Rx·Ry·Rz (Z first, about world axes).
export function rotateVector(v, rot = [0, 0, 0]) {
  let [x, y, z] = v;
  const [ax, ay, az] = rot.map((a) => (Number.isFinite(a) ? a * DEG : 0));
  if (az) [x, y] = [x * Math.cos(az) - y * Math.sin(az), x * Math.sin(az) + y * Math.cos(az)];
  if (ay) [x, z] = [x * Math.cos(ay) + z * Math.sin(ay), -x * Math.sin(ay) + z * Math.cos(ay)];
  if (ax) [y, z] = [y * Math.cos(ax) - z * Math.sin(ax), y * Math.sin(ax) + z * Math.cos(ax)];
  return [x, y, z];
}

// Unit-cube positions around the box centre and the box itself.
function normalised(p, { roundSize = false } = {}) {
  const box = boundsOf(p);
  const size = roundSize ? box.size.map((s) => Math.round(s * 1000) / 1000) : box.size;
  if (!p.length || size.some((s) => !(s >= 0.001 && s <= 1000))) throw new Error(M.size);
  const out = new Float32Array(p.length);
  for (let i = 0; i < p.length; i++) out[i] = (p[i] - box.center[i % 3]) / box.size[i % 3];
  return { positions: out, size, center: box.center };
}

/*
 * sculptMeshBody(geometry in mm, body, { sculpted = true, smooth }) → a mesh
 * body that keeps the body's id, name, colour, rotation, reference flag,
 * material and live mirror; its size is the geometry's box, its `pos` the
 * old one plus the box centre turned by the body's rotation.
 */
export function sculptMeshBody(geometry, body, { sculpted = true, smooth } = {}) {
  const corners = cornersOf(geometry);
  const { positions, size, center } = normalised(corners);
  const rot = Array.isArray(body.rot) ? [...body.rot] : [0, 0, 0];
  const shift = rotateVector(center, rot);
  const pos = (Array.isArray(body.pos) ? body.pos : [0, 0, 0]).map((v, k) => v + shift[k]);
  const out = {
    id: body.id, type: 'mesh', name: body.name, color: body.color, size, pos, rot,
    mesh: { encoding: 'float32-le', triangles: positions.length / 9, positions: encodePositions(positions) },
  };
  if (body.reference === true) out.reference = true;
  if (body.material && typeof body.material === 'object') out.material = { ...body.material };
  if (body.mirrorX === true) out.mirrorX = true;
  if (sculpted) out.sculpted = true;
  if (smooth ?? body.smooth === true) out.smooth = true;
  return out;
}

/*
 * A hollow shell of a body: geometry in mm in the body's frame; the inner
 * surface is the outer one scaled towards the box centre, open at the top
 * unless openTop is false. Returns a new mesh body.
 */
export function buildShellMeshBody(body, geometry, { wall = 2, openTop = true } = {}) {
  if (!(typeof wall === 'number' && wall >= 0.5 && wall <= 30)) throw new Error(M.wallRange);
  const outer = cornersOf(geometry);
  const box = boundsOf(outer);
  if (2 * wall >= Math.min(...box.size) - 0.6) throw new Error(M.wallThick);
  const [sx, sy, sz] = box.size, [cx, cy, cz] = box.center, top = box.max[1];
  const level = Math.max(0.05, 0.015 * sy);
  const onTop = (y) => Math.abs(y - top) <= level;
  const fy = openTop ? (sy - wall) / sy : (sy - 2 * wall) / sy;
  const inner = (x, y, z) => [
    cx + ((x - cx) * (sx - 2 * wall)) / sx,
    openTop && onTop(y) ? top : cy + (y - cy) * fy + (openTop ? wall / 2 : 0),
    cz + ((z - cz) * (sz - 2 * wall)) / sz,
  ];
  const T = outer.length / 9;
  const cap = new Uint8Array(T);
  if (openTop) {
    for (let t = 0; t < T; t++) {
      const o = t * 9;
      const u = [0, 1, 2].map((k) => outer[o + 3 + k] - outer[o + k]);
      const v = [0, 1, 2].map((k) => outer[o + 6 + k] - outer[o + k]);
      const n = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
      const len = Math.hypot(...n);
      cap[t] = len > 0 && n[1] / len > 0.72 && onTop(outer[o + 1]) && onTop(outer[o + 4]) && onTop(outer[o + 7]) ? 1 : 0;
    }
  }
  const out = [];
  const push = (...pts) => {
    for (const p of pts) out.push(p[0], p[1], p[2]);
  };
  const corner = (t, k) => [outer[t * 9 + k * 3], outer[t * 9 + k * 3 + 1], outer[t * 9 + k * 3 + 2]];
  for (let t = 0; t < T; t++) {
    if (cap[t]) continue;
    push(corner(t, 0), corner(t, 1), corner(t, 2));
    push(inner(...corner(t, 0)), inner(...corner(t, 2)), inner(...corner(t, 1)));
  }
  if (openTop) {
    // the rim: boundary edges of the top cap (no reversed twin in the cap)
    const { group } = groupCorners(outer, 1e5);
    const capEdges = new Set();
    for (let t = 0; t < T; t++) if (cap[t]) for (let k = 0; k < 3; k++) capEdges.add(`${group[t * 3 + k]}>${group[t * 3 + ((k + 1) % 3)]}`);
    for (let t = 0; t < T; t++) {
      if (!cap[t]) continue;
      for (let k = 0; k < 3; k++) {
        const a = t * 3 + k, b = t * 3 + ((k + 1) % 3);
        if (capEdges.has(`${group[b]}>${group[a]}`)) continue;
        const A = corner(t, k), B = corner(t, (k + 1) % 3);
        const Ai = inner(...A), Bi = inner(...B);
        push(A, B, Bi);
        push(A, Bi, Ai);
      }
    }
  }
  if (out.length / 9 > SHELL_MAX_TRIANGLES || out.length / 9 > MAX_MESH_TRIANGLES) throw new Error(M.shellTooMany);
  const suffix = ' (plášť)';
  const baseName = String(body.name ?? '');
  const name = baseName.endsWith(suffix) ? baseName : `${baseName.slice(0, 86)}${suffix}`;
  const made = sculptMeshBody(Float32Array.from(out), { ...body, id: newId(), name }, { sculpted: false, smooth: false });
  made.size = made.size.map((s) => Math.round(s * 1000) / 1000);
  return made;
}

export const shellMessage = (wall) => `Vytvořen dutý plášť (stěna ${formatNumber(wall)} mm)`;
