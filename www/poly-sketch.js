// The dimensioned sketch: an outline of straight and arc sides turned into
// an exact part by extrusion or revolution. This module holds the pure
// rules (points, problems, profile, recipe, the new body); the dialog,
// `setupPolySketch`, is poly-sketch-dialog.js.

import { validRecipe, cadBody } from './cad-schema.js';
import { onBed } from './cad-tools-ops.js';

export const MAX_SKETCH_POINTS = 200;
export const SKETCH_COLOR = '#4d8ada';
export const SKETCH_NAME = 'Nakreslený díl';

export const SKETCH_MESSAGES = Object.freeze({
  fewPoints: 'Tvar potřebuje aspoň 3 body.',
  leftOfAxis: 'U rotace musí celý obrys ležet vpravo od osy (nebo na ní).',
  angle: 'Úhel otočení musí být 1 až 360°.',
  height: 'Výška musí být 0,1 až 1 000 mm.',
  crossing: 'Strany tvaru se kříží. Posuň body nebo uber vazbu, ať je obrys bez křížení.',
  range: 'Tvar je mimo povolený rozsah (max. 1 000 mm, 200 stran).',
  tooMany: 'Nejvýš 200 bodů.',
});

const r3 = (v) => Math.round(v * 1000) / 1000 + 0;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);

/* The arc's middle point: the chord's midpoint moved by `bulge` along its left normal (−dz, dx). */
export function arcMid(a, b, bulge) {
  const dx = b[0] - a[0], dz = b[1] - a[1];
  const length = Math.hypot(dx, dz);
  const mx = (a[0] + b[0]) / 2, mz = (a[1] + b[1]) / 2;
  if (!(length > 0) || !bulge) return [mx, mz];
  return [mx - (bulge * dz) / length, mz + (bulge * dx) / length];
}

/*
 * The next point of an open outline from the pointer (mm): snapped to the
 * grid; unless Shift, a direction within 0.12 rad of a multiple of 45° is
 * taken exactly at a whole number of steps; in revolve mode a point less
 * than 3 steps left of the axis goes onto it. Null when it equals `last`.
 */
export function sketchPoint(last, pointer, { step = 1, shift = false, revolve = false } = {}) {
  const s = finite(step) && step > 0 ? step : 1;
  let p = [r3(Math.round(pointer[0] / s) * s), r3(Math.round(pointer[1] / s) * s)];
  if (last && !shift) {
    const dx = p[0] - last[0], dz = p[1] - last[1];
    const distance = Math.hypot(dx, dz);
    if (distance > 0) {
      const angle = Math.atan2(dz, dx);
      const nearest = Math.round(angle / (Math.PI / 4)) * (Math.PI / 4);
      if (Math.abs(angle - nearest) <= 0.12) {
        const length = Math.max(s, Math.round(distance / s) * s);
        p = [r3(last[0] + length * Math.cos(nearest)), r3(last[1] + length * Math.sin(nearest))];
      }
    }
  }
  if (revolve && p[0] < 0 && p[0] > -3 * s) p = [0, p[1]];
  if (last && p[0] === last[0] && p[1] === last[1]) return null;
  return p;
}

const bulgeOf = (bulges, i) => (finite(bulges?.[i]) ? bulges[i] : 0);
const radiusOf = (radii, i) => (finite(radii?.[i]) && radii[i] > 0 ? radii[i] : 0);

/*
 * The sketch profile of a closed outline: [x, z] as drawn when extruding,
 * [x, −z] when revolving (screen up is +Y, x the radius). A closing arc
 * stays, a closing line is left to the kernel; corner radii go on the
 * segment ending at the corner, point 0's becomes `startR`.
 */
export function buildProfile(points, bulges = [], radii = [], { revolve = false } = {}) {
  const map = revolve ? (p) => [p[0] + 0, -p[1] + 0] : (p) => [p[0] + 0, p[1] + 0];
  const n = points.length;
  const profile = { start: map(points[0]) };
  if (radiusOf(radii, 0)) profile.startR = radiusOf(radii, 0);
  profile.segs = [];
  for (let i = 1; i <= n; i++) {
    const a = points[i - 1], b = points[i % n];
    const bulge = bulgeOf(bulges, i - 1);
    let seg;
    if (bulge) seg = { t: 'A', p: map(b), m: map(arcMid(a, b, bulge)) };
    else if (i === n) break;
    else seg = { t: 'L', p: map(b) };
    if (i < n && radiusOf(radii, i)) seg.r = radiusOf(radii, i);
    profile.segs.push(seg);
  }
  return profile;
}

/* The recipe of a sketch state: a tapered `sketch` extrusion or a `revolve`. */
export function sketchRecipe(state) {
  const revolve = state.mode === 'revolve';
  const profile = buildProfile(state.points, state.bulges, state.radii, { revolve });
  if (revolve) return { kind: 'revolve', profile, angle: state.angle };
  const recipe = { kind: 'sketch', profile, height: state.height };
  if (finite(state.taper) && state.taper > 0) recipe.taper = state.taper / 100;
  return recipe;
}

// The outline as a polygon, each arc sampled with 24 segments.
function samples(points, bulges) {
  const n = points.length;
  const out = [];
  for (let i = 0; i < n; i++) {
    const a = points[i], b = points[(i + 1) % n];
    out.push(a);
    const bulge = bulgeOf(bulges, i);
    if (!bulge) continue;
    const m = arcMid(a, b, bulge);
    const c = circleThrough(a, m, b);
    if (!c) continue;
    const t0 = Math.atan2(a[1] - c[1], a[0] - c[0]);
    let half = Math.atan2(m[1] - c[1], m[0] - c[0]) - t0;
    half = Math.atan2(Math.sin(half), Math.cos(half));
    for (let k = 1; k < 24; k++) {
      const t = t0 + (2 * half * k) / 24;
      out.push([c[0] + c[2] * Math.cos(t), c[1] + c[2] * Math.sin(t)]);
    }
  }
  return out;
}

function circleThrough(a, b, c) {
  const d = 2 * (a[0] * (b[1] - c[1]) + b[0] * (c[1] - a[1]) + c[0] * (a[1] - b[1]));
  if (Math.abs(d) < 1e-12) return null;
  const a2 = a[0] ** 2 + a[1] ** 2, b2 = b[0] ** 2 + b[1] ** 2, c2 = c[0] ** 2 + c[1] ** 2;
  const x = (a2 * (b[1] - c[1]) + b2 * (c[1] - a[1]) + c2 * (a[1] - b[1])) / d;
  const z = (a2 * (c[0] - b[0]) + b2 * (a[0] - c[0]) + c2 * (b[0] - a[0])) / d;
  return [x, z, Math.hypot(a[0] - x, a[1] - z)];
}

const orient = (a, b, c) => Math.sign((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));

/* Whether the closed outline crosses itself (or encloses no area). */
export function outlineCrosses(points, bulges) {
  const poly = samples(points, bulges);
  const n = poly.length;
  if (n > 1500) return false;
  let area = 0;
  for (let i = 0; i < n; i++) {
    const a = poly[i], b = poly[(i + 1) % n];
    area += a[0] * b[1] - b[0] * a[1];
  }
  if (Math.abs(area / 2) < 0.001) return true;
  for (let i = 0; i < n; i++) {
    const a = poly[i], b = poly[(i + 1) % n];
    for (let j = i + 2; j < n; j++) {
      if (i === 0 && j === n - 1) continue;
      const c = poly[j], d = poly[(j + 1) % n];
      if (orient(a, b, c) * orient(a, b, d) < 0 && orient(c, d, a) * orient(c, d, b) < 0) return true;
    }
  }
  return false;
}

/* The first problem that blocks creating the part, or ''. */
export function sketchError(state) {
  const points = Array.isArray(state?.points) ? state.points : [];
  const revolve = state.mode === 'revolve';
  if (points.length < 3) return SKETCH_MESSAGES.fewPoints;
  if (revolve) {
    const n = points.length;
    const left = points.some((p) => p[0] < -1e-6)
      || points.some((p, i) => bulgeOf(state.bulges, i) !== 0 && arcMid(p, points[(i + 1) % n], state.bulges[i])[0] < -1e-6);
    if (left) return SKETCH_MESSAGES.leftOfAxis;
    if (!(finite(state.angle) && state.angle >= 1 && state.angle <= 360)) return SKETCH_MESSAGES.angle;
  } else if (!(finite(state.height) && state.height >= 0.1 && state.height <= 1000)) {
    return SKETCH_MESSAGES.height;
  }
  if (outlineCrosses(points, state.bulges)) return SKETCH_MESSAGES.crossing;
  if (!validRecipe(sketchRecipe(state))) return SKETCH_MESSAGES.range;
  return '';
}

/* The new exact part from the kernel's recentred result, standing on the bed. */
export function sketchBody(result, { id, name }) {
  const trimmed = typeof name === 'string' ? name.trim().slice(0, 60) : '';
  return onBed(cadBody({ id, name: trimmed || SKETCH_NAME, color: SKETCH_COLOR }, result));
}
