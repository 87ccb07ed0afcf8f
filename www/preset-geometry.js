// Preview geometry of the preset shapes in unit space (the cube −0.5…0.5,
// stretched to the body's size by the renderer), the swept ship surfaces
// and the sweep builder they share with other generators.

import * as THREE from './vendor/three.module.js';
import { RoundedBoxGeometry } from './vendor/addons/RoundedBoxGeometry.js';
import { profileCommands, SHIP_IDS, presetDefaults } from './presets.js';

export const SHIP_SHAPES = new Set(SHIP_IDS);

const CURVE_SEGMENTS = 32;

// Points of an outline drawn by profile commands; Bézier curves sampled.
export function commandPoints(commands, segments = CURVE_SEGMENTS) {
  const pts = [];
  let cur = null;
  for (const c of commands) {
    if (c.op === 'M' || c.op === 'L') {
      cur = c.p;
      pts.push([cur[0], cur[1]]);
    } else if (c.op === 'C' && cur) {
      const [p0, p1, p2, p3] = [cur, c.c1, c.c2, c.p];
      for (let i = 1; i <= segments; i++) {
        const t = i / segments;
        const u = 1 - t;
        const w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
        pts.push([w0 * p0[0] + w1 * p1[0] + w2 * p2[0] + w3 * p3[0], w0 * p0[1] + w1 * p1[1] + w2 * p2[1] + w3 * p3[1]]);
      }
      cur = c.p;
    }
  }
  // A closing point on top of the start adds nothing.
  while (pts.length > 1) {
    const a = pts[0], b = pts[pts.length - 1];
    if (Math.abs(a[0] - b[0]) > 1e-12 || Math.abs(a[1] - b[1]) > 1e-12) break;
    pts.pop();
  }
  return pts;
}

const area2 = (pts) => {
  let s = 0;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i], q = pts[(i + 1) % pts.length];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s;
};

// The outline counter-clockwise and every hole clockwise (in the a, b plane).
const wound = (pts, ccw) => ((area2(pts) > 0) === ccw ? pts : [...pts].reverse());

/*
 * A flat section in the horizontal plane extruded by 1 along Y and centred.
 * A section point (a, b) lies at X = a, Z = b. Holes are point lists too.
 */
export function extrudeXZ(outline, holes = []) {
  // The shape is drawn at (a, −b) in the XY plane, extruded along +Z and then
  // turned by −90° about X, which takes (a, −b, z) to (a, z, b).
  const toShape = (pts) => pts.map(([a, b]) => new THREE.Vector2(a, -b));
  const shape = new THREE.Shape(toShape(wound(outline, false)));
  for (const h of holes) shape.holes.push(new THREE.Path(toShape(wound(h, true))));
  const geo = new THREE.ExtrudeGeometry(shape, { depth: 1, bevelEnabled: false, steps: 1, curveSegments: 1 });
  geo.rotateX(-Math.PI / 2);
  geo.translate(0, -0.5, 0);
  return geo;
}

// An ellipse as an n-corner polygon.
export function ellipsePoints(cx, cz, ra, rb, n) {
  const pts = [];
  for (let i = 0; i < n; i++) {
    const t = (2 * Math.PI * i) / n;
    pts.push([cx + ra * Math.cos(t), cz + rb * Math.sin(t)]);
  }
  return pts;
}

/*
 * Sweep: rings at t = i / stations; ring point = frame p + u·n + v·b for each
 * section point (u, v). Each section edge becomes its own strip (faceted
 * across the section, smooth along the length). End rings get a fan cap from
 * their centroid unless collapsed to a point. Faces are turned outwards by
 * the sign of the volume; the result is centred, scaled to the unit cube on
 * each axis, and given vertex normals.
 * frame(t) → { p, n, b } (3-number lists); section(t) → list of [u, v].
 */
export function sweep({ stations, frame, section, capStart = true, capEnd = true }) {
  const rings = [];
  for (let i = 0; i <= stations; i++) {
    const t = i / stations;
    const { p, n, b } = frame(t);
    rings.push(section(t).map(([u, v]) => [p[0] + u * n[0] + v * b[0], p[1] + u * n[1] + v * b[1], p[2] + u * n[2] + v * b[2]]));
  }
  const pos = [];
  const idx = [];
  const vertex = (q) => {
    pos.push(q[0], q[1], q[2]);
    return pos.length / 3 - 1;
  };
  const m = rings[0].length;
  for (let k = 0; k < m; k++) {
    const k1 = (k + 1) % m;
    const strip = rings.map((r) => [vertex(r[k]), vertex(r[k1])]);
    for (let i = 0; i < stations; i++) {
      const [a, b] = strip[i];
      const [c, d] = strip[i + 1];
      idx.push(a, c, b, b, c, d);
    }
  }
  const cap = (ring, reverse) => {
    const first = ring[0];
    if (!ring.some((q) => Math.hypot(q[0] - first[0], q[1] - first[1], q[2] - first[2]) > 1e-6)) return;
    const centre = [0, 1, 2].map((k) => ring.reduce((s, q) => s + q[k], 0) / ring.length);
    const c = vertex(centre);
    const ids = ring.map(vertex);
    for (let k = 0; k < ids.length; k++) {
      const a = ids[k], b = ids[(k + 1) % ids.length];
      if (reverse) idx.push(c, b, a);
      else idx.push(c, a, b);
    }
  };
  if (capStart) cap(rings[0], false);
  if (capEnd) cap(rings[rings.length - 1], true);

  let volume = 0;
  for (let i = 0; i < idx.length; i += 3) {
    const a = idx[i] * 3, b = idx[i + 1] * 3, c = idx[i + 2] * 3;
    volume += pos[a] * (pos[b + 1] * pos[c + 2] - pos[b + 2] * pos[c + 1])
      + pos[a + 1] * (pos[b + 2] * pos[c] - pos[b] * pos[c + 2])
      + pos[a + 2] * (pos[b] * pos[c + 1] - pos[b + 1] * pos[c]);
  }
  if (volume < 0) {
    for (let i = 0; i < idx.length; i += 3) [idx[i + 1], idx[i + 2]] = [idx[i + 2], idx[i + 1]];
  }

  const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < pos.length; i++) {
    lo[i % 3] = Math.min(lo[i % 3], pos[i]);
    hi[i % 3] = Math.max(hi[i % 3], pos[i]);
  }
  const arr = new Float32Array(pos.length);
  for (let i = 0; i < pos.length; i++) {
    const k = i % 3;
    arr[i] = (pos[i] - (lo[k] + hi[k]) / 2) / Math.max(hi[k] - lo[k], 1e-6);
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(arr, 3));
  geo.setIndex(idx);
  geo.computeVertexNormals();
  return geo;
}

// `sides` corners on the unit circle, the first at the top, the rest
// clockwise; a chamfer c > 0 replaces each corner p by p + c·(prev − p) and
// p + c·(next − p).
export function polygonSection(sides, chamfer = 0) {
  const pts = [];
  for (let i = 0; i < sides; i++) {
    const a = Math.PI / 2 - (2 * Math.PI * i) / sides;
    pts.push([Math.cos(a), Math.sin(a)]);
  }
  if (!(chamfer > 0)) return pts;
  const out = [];
  for (let i = 0; i < sides; i++) {
    const p = pts[i], prev = pts[(i + sides - 1) % sides], next = pts[(i + 1) % sides];
    out.push([p[0] + chamfer * (prev[0] - p[0]), p[1] + chamfer * (prev[1] - p[1])]);
    out.push([p[0] + chamfer * (next[0] - p[0]), p[1] + chamfer * (next[1] - p[1])]);
  }
  return out;
}

const normalize = (v) => {
  const l = Math.hypot(v[0], v[1], v[2]) || 1;
  return [v[0] / l, v[1] / l, v[2] / l];
};
const crossV = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

// A spine bent along X (axis 0) or Y (axis 1), from the root (t = 0, Z = +0.5)
// to the tip (t = 1, Z = −0.5); the section axes follow its tangent.
function bentFrame(axis, amount, curl) {
  const point = (s) => {
    const off = amount * s ** curl;
    return [axis === 0 ? off : 0, axis === 1 ? off : 0, 0.5 - s];
  };
  const fixed = axis === 0 ? [0, 1, 0] : [1, 0, 0];
  return (t) => {
    const a = point(Math.min(1, t + 0.001)), b = point(Math.max(0, t - 0.001));
    const T = [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
    const other = normalize(crossV(T, fixed));
    const p = point(t);
    return axis === 0 ? { p, n: other, b: fixed } : { p, n: fixed, b: other };
  };
}

// Swept ship parts in unit space; missing parameters take the ship defaults.
export function shipGeometry(id, params = {}) {
  if (!SHIP_SHAPES.has(id)) throw new Error('Neznámý díl lodi.');
  const d = presetDefaults(id);
  const q = params && typeof params === 'object' ? params : {};
  const get = (k) => (typeof q[k] === 'number' && Number.isFinite(q[k]) ? q[k] : d[k]);
  const sides = Number.isInteger(q.sides) ? q.sides : 6;
  const chamfer = get('chamfer'), tip = get('tip'), bend = get('bend'), curl = get('curl');
  if (id === 'hull') {
    const nose = get('nose'), tail = get('tail'), ridge = get('ridge');
    const base = polygonSection(sides, chamfer).map(([u, v]) => [u, v > 0 ? v * ridge : v]);
    const ease = (s) => 1 - (1 - s) ** 2;
    const width = (t) => (t < nose ? tip + (1 - tip) * ease(t / nose) : 1 - (1 - tail) * ((t - nose) / (1 - nose)) ** 2);
    return sweep({
      stations: 34,
      frame: (t) => ({ p: [0, 0, t - 0.5], n: [1, 0, 0], b: [0, 1, 0] }),
      section: (t) => base.map(([u, v]) => [(u * width(t)) / 2, (v * width(t)) / 2]),
    });
  }
  if (id === 'blade') {
    const e = Math.min(0.45, chamfer);
    const k = 1 - 2 * e;
    const hex = [[-1, 0], [-k, 1], [k, 1], [1, 0], [k, -1], [-k, -1]];
    return sweep({
      stations: 30,
      frame: bentFrame(0, 0.6 * bend, curl),
      section: (t) => {
        const f = tip + (1 - tip) * (1 - t);
        return hex.map(([u, v]) => [0.25 * f * u, 0.04 * (0.35 + 0.65 * f) * v]);
      },
    });
  }
  const base = polygonSection(sides, chamfer);
  return sweep({
    stations: 26,
    frame: bentFrame(1, 0.5 * bend, curl),
    section: (t) => {
      const s = 0.12 * (tip + (1 - tip) * (1 - t) ** 0.9);
      return base.map(([u, v]) => [u * s, v * s]);
    },
  });
}

// Preview of a preset body in unit space. Assumes a valid preset.
export function presetGeometry(body) {
  const shape = body.preset?.shape;
  const params = body.preset?.params ?? {};
  const [sx, sy, sz] = body.size;
  switch (shape) {
    case 'heart':
    case 'star':
    case 'polygon':
      return extrudeXZ(commandPoints(profileCommands(shape, params)));
    case 'prow': {
      const geo = new THREE.ConeGeometry(0.5, 1, 64);
      geo.rotateX(-Math.PI / 2); // apex from +Y to −Z
      return geo;
    }
    case 'wedge': {
      const tri = new THREE.Shape([new THREE.Vector2(-0.5, -0.5), new THREE.Vector2(0.5, -0.5), new THREE.Vector2(-0.5, 0.5)]);
      const geo = new THREE.ExtrudeGeometry(tri, { depth: 1, bevelEnabled: false, steps: 1, curveSegments: 1 });
      geo.translate(0, 0, -0.5);
      return geo;
    }
    case 'tube': {
      const wall = params.wall;
      return extrudeXZ(ellipsePoints(0, 0, 0.5, 0.5, 96), [ellipsePoints(0, 0, (sx - 2 * wall) / (2 * sx), (sz - 2 * wall) / (2 * sz), 96)]);
    }
    case 'torus': {
      const tube = params.tube;
      const geo = new THREE.TorusGeometry((sx - tube) / 2, tube / 2, 24, 96);
      geo.rotateX(-Math.PI / 2);
      geo.scale(1 / sx, 1 / sy, 1 / sz);
      return geo;
    }
    case 'rounded': {
      const geo = new RoundedBoxGeometry(sx, sy, sz, 4, params.radius);
      geo.scale(1 / sx, 1 / sy, 1 / sz);
      return geo;
    }
    default:
      if (SHIP_SHAPES.has(shape)) return shipGeometry(shape, params);
      return new THREE.BoxGeometry(1, 1, 1);
  }
}
