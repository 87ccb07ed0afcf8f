// Plane cut: a body split by a freely tilted plane into two mesh bodies,
// optionally laid cut face down, with matching holes for printed connector
// pins and the pins as parts of their own. `splitBody` and `pinPoints` are
// pure (the cut worker and Node tests run them); `setupPlaneCut` is the
// dialog (plane-cut-dialog.js).

import { withManifold, solidOfTriangles, trianglesOfSolid, polygonsOf } from './manifold-loader.js';
import { MAX_MESH_TRIANGLES } from './mesh-data.js';
import { sculptMeshBody, boundsOf } from './mesh-edit-bodies.js';
import { newId } from './ids.js';

export const CUT_MESSAGES = Object.freeze({
  open: 'Řez vyžaduje uzavřenou síť.',
  pinsTooSmall: 'Průřez je na kolíky příliš malý. Zmenši průměr kolíku nebo kolíky vypni.',
  twoParts: 'Rovina musí protínat materiál a vytvořit dvě části.',
  tooMany: 'Výsledek překračuje limit trojúhelníků pro jeden díl.',
  plane: 'Zadej platný sklon a posun roviny.',
  failed: 'Výpočet řezu se nezdařil.',
});
const C = CUT_MESSAGES;

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const unit = (a) => {
  const l = Math.hypot(a[0], a[1], a[2]);
  return l > 0 ? a.map((v) => v / l) : null;
};

// The plane's normal: the Y axis turned about Z by the tilt, then about Y by
// the direction (degrees).
export function cutNormal(tilt, direction) {
  const t = (tilt * Math.PI) / 180, d = (direction * Math.PI) / 180;
  const x = -Math.sin(t), y = Math.cos(t);
  return [x * Math.cos(d), y, -x * Math.sin(d)];
}

// A frame on the plane: u = seed × n normalised (seed Y, or X when the plane
// is nearly horizontal), v = n × u.
export function planeFrame(n) {
  const seed = Math.abs(n[1]) >= 0.9 ? [1, 0, 0] : [0, 1, 0];
  const u = unit(cross(seed, n));
  return { u, v: cross(n, u), n };
}

function insidePolygons(polygons, x, y) {
  let inside = false;
  for (const poly of polygons) {
    for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
      const [xi, yi] = poly[i], [xj, yj] = poly[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

/*
 * Pin positions inside polygons (even-odd over all of them): grid points
 * with spacing max(0.5, largest extent / 60); the first is the one farthest
 * from the candidates' centroid, each next the one farthest from the pins
 * chosen, until that distance falls below minGap or count is reached.
 */
export function pinPoints(polygons, count, minGap) {
  const all = polygons.flat();
  if (!all.length || !(count > 0)) return [];
  const xs = all.map((p) => p[0]), ys = all.map((p) => p[1]);
  const lo = [Math.min(...xs), Math.min(...ys)], hi = [Math.max(...xs), Math.max(...ys)];
  const step = Math.max(0.5, Math.max(hi[0] - lo[0], hi[1] - lo[1]) / 60);
  const candidates = [];
  for (let x = lo[0] + step / 2; x <= hi[0]; x += step) {
    for (let y = lo[1] + step / 2; y <= hi[1]; y += step) if (insidePolygons(polygons, x, y)) candidates.push([x, y]);
  }
  if (!candidates.length) return [];
  const c = [0, 1].map((k) => candidates.reduce((s, p) => s + p[k], 0) / candidates.length);
  const d2 = (a, b) => (a[0] - b[0]) ** 2 + (a[1] - b[1]) ** 2;
  let first = candidates[0];
  for (const p of candidates) if (d2(p, c) > d2(first, c)) first = p;
  const chosen = [first];
  const nearest = candidates.map((p) => d2(p, first));
  while (chosen.length < count) {
    let best = -1;
    for (let i = 0; i < candidates.length; i++) if (best < 0 || nearest[i] > nearest[best]) best = i;
    if (best < 0 || Math.sqrt(nearest[best]) < minGap) break;
    const p = candidates[best];
    chosen.push(p);
    for (let i = 0; i < candidates.length; i++) nearest[i] = Math.min(nearest[i], d2(candidates[i], p));
  }
  return chosen;
}

// Column-major 4 × 4 matrices for Manifold's transform.
const toFrame = ({ u, v, n }) => [u[0], v[0], n[0], 0, u[1], v[1], n[1], 0, u[2], v[2], n[2], 0, 0, 0, 0, 1];
const fromFrame = ({ u, v, n }, t) => [...u, 0, ...v, 0, ...n, 0, ...t, 1];

// A rotation taking unit vector a to unit vector b, as a column-major 4 × 4.
function turnOnto(a, b) {
  const c = dot(a, b);
  let axis = unit(cross(a, b));
  let angle = Math.acos(Math.max(-1, Math.min(1, c)));
  if (!axis) {
    if (c > 0) return null;
    axis = unit(cross(a, Math.abs(a[0]) < 0.9 ? [1, 0, 0] : [0, 0, 1]));
    angle = Math.PI;
  }
  const [x, y, z] = axis, s = Math.sin(angle), k = 1 - Math.cos(angle), co = Math.cos(angle);
  return [
    co + x * x * k, y * x * k + z * s, z * x * k - y * s, 0,
    x * y * k - z * s, co + y * y * k, z * y * k + x * s, 0,
    x * z * k + y * s, y * z * k - x * s, co + z * z * k, 0,
    0, 0, 0, 1,
  ];
}

const keepSet = (keep) => (keep === 0 || keep === '0' ? [0] : keep === 1 || keep === '1' ? [1] : [0, 1]);

/*
 * splitBody({ positions, base, normal, offset, keep, layFlat, pins }) →
 * a promise of the new bodies: the kept parts (the first keeps the base's
 * id), then the pins.
 */
export async function splitBody(request) {
  const { positions, base } = request;
  const n = Array.isArray(request.normal) ? unit(request.normal.map(Number)) : null;
  const offset = Number(request.offset);
  if (!n || n.some((v) => !Number.isFinite(v)) || !Number.isFinite(offset)) throw new Error(C.plane);
  const pins = request.pins && request.pins.count > 0 ? request.pins : null;
  return withManifold((job) => {
    const { Manifold } = job.wasm;
    let solid;
    try {
      solid = solidOfTriangles(job, positions instanceof Float32Array ? positions : Float32Array.from(positions), 1e4);
    } catch {
      throw new Error(C.open);
    }
    if (solid.isEmpty()) throw new Error(C.open);
    const frame = planeFrame(n);
    let points = [];
    if (pins) {
      const holeR = pins.diameter / 2 + pins.clearance;
      const margin = Math.max(1.2, 0.4 * pins.diameter);
      const flat = job.keep(solid.transform(toFrame(frame)));
      const section = job.keep(flat.slice(offset));
      const shrunk = job.keep(section.offset(-(holeR + margin), 'Round', 2, 32));
      points = shrunk.isEmpty() ? [] : pinPoints(polygonsOf(shrunk), pins.count, 2.5 * pins.diameter);
      if (!points.length) throw new Error(C.pinsTooSmall);
      const tools = points.map(([a, b]) => {
        const at = [0, 1, 2].map((k) => a * frame.u[k] + b * frame.v[k] + offset * n[k]);
        const cyl = job.keep(Manifold.cylinder(pins.length + 1, holeR, holeR, 32, true));
        return job.keep(cyl.transform(fromFrame(frame, at)));
      });
      solid = job.keep(Manifold.difference([solid, ...tools]));
    }
    const halves = solid.splitByPlane(n, offset).map((m) => job.keep(m));
    if (halves.some((m) => m.isEmpty() || !(m.volume() >= 1e-6))) throw new Error(C.twoParts);
    const bodies = [];
    let placedA = null;
    const origin = Array.isArray(base.pos) ? base.pos : [0, 0, 0];
    for (const side of keepSet(request.keep)) {
      let part = halves[side];
      if (part.numTri() > MAX_MESH_TRIANGLES) throw new Error(C.tooMany);
      if (request.layFlat) {
        const turn = turnOnto(side === 0 ? n : n.map((v) => -v), [0, 1, 0]);
        if (turn) part = job.keep(part.transform(turn));
      }
      const tris = trianglesOfSolid(part);
      const box = boundsOf(tris);
      const shift = [0, 0, 0];
      if (request.layFlat) {
        shift[1] = -(origin[1] + box.min[1]);
        if (placedA) shift[0] = placedA.max + 3 - (origin[0] + box.min[0]);
      }
      const name = `${String(base.name ?? '').slice(0, 95)} · ${side === 0 ? 'A' : 'B'}`;
      const pos = [0, 1, 2].map((k) => origin[k] + shift[k]);
      const body = sculptMeshBody(tris, { ...base, id: bodies.length ? newId() : base.id, name, pos, rot: [0, 0, 0] }, { sculpted: false });
      bodies.push(body);
      const right = body.pos[0] + body.size[0] / 2;
      placedA = { max: placedA ? Math.max(placedA.max, right) : right };
    }
    if (pins) {
      const lowest = Math.min(...bodies.map((b) => b.pos[1] - b.size[1] / 2));
      let x = Math.max(...bodies.map((b) => b.pos[0] + b.size[0] / 2)) + 4;
      const z = bodies[0].pos[2];
      const d = pins.diameter, L = pins.length;
      points.forEach((_, i) => {
        const cyl = job.keep(job.keep(Manifold.cylinder(L, d / 2, d / 2, 32, true)).rotate([-90, 0, 0]));
        const pin = sculptMeshBody(trianglesOfSolid(cyl), {
          id: newId(), name: `${String(base.name ?? '').slice(0, 80)} · kolík ${i + 1}`, color: base.color,
          reference: base.reference, pos: [x + d / 2, lowest + L / 2, z], rot: [0, 0, 0],
        }, { sculpted: false });
        bodies.push(pin);
        x += d + 3;
      });
    }
    return bodies;
  });
}
