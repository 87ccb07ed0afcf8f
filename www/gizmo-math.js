// The transform gizmo's arithmetic on plain [x, y, z] lists: its size on
// screen, the axis parameter under a pointer ray, the angle on a ring,
// snapping, the new placement of a dragged body, the readout and the
// snap steps of the bar. Pure: Node tests import it.

import { formatFixed, formatNumber } from './format.js';
import { wrapAngle, SIZE_MAX, LETTERS } from './transform-math.js';
import { POS_LIMIT } from './editor-bodies.js';
import { holeError } from './model.js';

export const MODES = Object.freeze(['translate', 'rotate', 'scale']);
export const POS_SNAPS = Object.freeze([0, 1, 5, 10]);
export const ROT_SNAPS = Object.freeze([0, 15, 45]);
export const AXIS_COLORS = Object.freeze(['#ef4444', '#22c55e', '#3b82f6']);
export const ACTIVE_COLOR = '#fbbf24';
export const FADED = 0.35;
// A release stores the drag only past these.
export const MOVE_EPSILON = 0.001;
export const TURN_EPSILON = 0.05;

export const GIZMO_TEXTS = Object.freeze({
  translate: 'Posun po osách (G)',
  rotate: 'Otočení kolem os (R)',
  scale: 'Změna rozměru po osách (S)',
  world: '🌐 Svět',
  local: '📐 Lok',
  snapOff: 'Přichytávání vypnuto',
  scaleOne: 'Změna rozměru po osách funguje pro 1 vybraný díl.',
  scaleParams: 'Rozměr tohoto dílu změň v jeho parametrech.',
});

const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const normalise = (a) => {
  const l = Math.hypot(...a);
  return l > 0 ? a.map((v) => v / l) : a;
};
const round = (v, step) => Math.round(v / step) * step;
const r2 = (v) => Math.round(v * 100) / 100 + 0;

// The gizmo's size in world units: perspective from the camera distance,
// orthographic from the visible height and the zoom.
export function gizmoSize({ ortho = false, distance = 0, height = 0, zoom = 1 }) {
  return ortho ? Math.max(6, (0.14 * height) / (zoom || 1)) : Math.max(6, 0.165 * distance);
}

// The parameter t of the point origin + t · axis closest to the ray
// (rayOrigin + s · rayDir), or null when the two are parallel.
export function axisParameter(rayOrigin, rayDir, origin, axis) {
  const a = dot(axis, axis);
  const b = dot(axis, rayDir);
  const c = dot(rayDir, rayDir);
  const w = sub(origin, rayOrigin);
  const d = dot(axis, w);
  const e = dot(rayDir, w);
  const denom = a * c - b * b;
  if (Math.abs(denom) < 1e-9 * a * c) return null;
  return (b * e - c * d) / denom;
}

// Where the ray meets the plane through `point` with `normal`, or null.
export function rayPlane(rayOrigin, rayDir, point, normal) {
  const denom = dot(rayDir, normal);
  if (Math.abs(denom) < 1e-9) return null;
  const t = dot(sub(point, rayOrigin), normal) / denom;
  if (t < 0) return null;
  return rayOrigin.map((v, i) => v + t * rayDir[i]);
}

// The reference directions of a ring: u = (0, 1, 0) × axis, or
// (1, 0, 0) × axis when the axis is nearly vertical, normalised, and v = axis × u.
export function ringFrame(axis) {
  const reference = Math.abs(axis[1]) >= 0.9 ? [1, 0, 0] : [0, 1, 0];
  const u = normalise(cross(reference, axis));
  return { u, v: cross(axis, u) };
}

// The angle in degrees of `point` around `origin` in the ring's plane,
// from u towards v.
export function ringAngle(point, origin, axis) {
  const { u, v } = ringFrame(axis);
  const d = sub(point, origin);
  return (Math.atan2(dot(d, v), dot(d, u)) * 180) / Math.PI;
}

// `next` moved by whole turns to lie within half a turn of `previous`, so
// a drag across the seam of atan2 keeps counting.
export function unwrapAngle(previous, next) {
  let a = next;
  while (a - previous > 180) a -= 360;
  while (a - previous < -180) a += 360;
  return a;
}

// A value rounded to the snap step (0: left as it is).
export const snapped = (value, step) => (step > 0 ? round(value, step) : value);

// The turn of a drag: snapped, then rounded to 0.1.
export const turnAmount = (degrees, step) => Math.round(snapped(degrees, step) * 10) / 10 + 0;

// The amount along the axis of a translate drag, snapped.
export const moveAmount = (delta, step) => snapped(delta, step);

// A position moved along a (unit) direction, to 0.01 within ±5000.
export function movedPosition(pos, direction, amount) {
  return pos.map((p, i) => r2(Math.max(-POS_LIMIT, Math.min(POS_LIMIT, p + direction[i] * amount))));
}

// Euler angles with the turn added to one axis, wrapped into −360…360.
export const turnedRotation = (rot, axis, amount) => rot.map((r, i) => (i === axis ? wrapAngle(r + amount) : r));

// A size grown on one axis by twice the axis change (the body grows
// symmetrically about its centre), snapped, limited to 1 (0.1 for
// meshes) … 1000 and rounded to 0.01.
export function scaledSize(size, axis, delta, step, { mesh = false } = {}) {
  const min = mesh ? 0.1 : 1;
  const change = snapped(2 * delta, step);
  return size.map((s, i) => (i === axis ? r2(Math.max(min, Math.min(SIZE_MAX, s + change))) : s));
}

const signed = (v, decimals) => {
  const f = 10 ** decimals;
  const r = Math.round(Math.abs(v) * f) / f;
  return `${v < 0 && r > 0 ? '−' : '+'}${formatFixed(r, decimals)}`;
};

// The readout beside the pointer during a drag.
export function readout(mode, axis, value) {
  const letter = LETTERS[axis];
  if (mode === 'translate') return `Posun ${letter}: ${signed(value, 1)} mm`;
  if (mode === 'rotate') return `Otočení ${letter}: ${signed(Math.round(value), 0)}°`;
  return `Rozměr ${letter}: ${formatNumber(value, 2)} mm`;
}

// Whether a drag changed a body enough to be stored.
export function changedEnough(before, after) {
  const moved = (a, b, eps) => a.some((v, i) => Math.abs(v - b[i]) > eps);
  return moved(before.pos, after.pos, MOVE_EPSILON) || moved(before.size, after.size, MOVE_EPSILON) || moved(before.rot, after.rot, TURN_EPSILON);
}

// The snap steps of a mode: millimetres for moving and sizing, degrees for turning.
export const snapsOf = (mode) => (mode === 'rotate' ? ROT_SNAPS : POS_SNAPS);

// The magnet button: "🧲 5", "🧲 15°" or "🧲 Vyp".
export const snapLabel = (mode, step) => (step > 0 ? `🧲 ${formatNumber(step)}${mode === 'rotate' ? '°' : ''}` : '🧲 Vyp');

// The toast of a new snap step.
export const snapMessage = (mode, step) => (step > 0 ? `Přichytávání: ${formatNumber(step)}${mode === 'rotate' ? '°' : ' mm'}` : GIZMO_TEXTS.snapOff);

// The index of a snap value in its list (the default when it is not there).
export function snapIndex(list, value, fallback) {
  const i = list.indexOf(Number(value));
  return i >= 0 ? i : list.indexOf(fallback);
}

// Why a scale drag cannot start, or "": exactly one body that is neither
// exact nor a preset.
export function scaleRefusal(bodies) {
  if (bodies.length !== 1) return GIZMO_TEXTS.scaleOne;
  if (bodies[0].type === 'cad' || bodies[0].type === 'preset') return GIZMO_TEXTS.scaleParams;
  return '';
}

/*
 * The body list after a gizmo drag: each snapshot's body (when still in
 * the list and not locked) with its new pos, rot and size. A size change
 * must keep the holes inside (their message is thrown) and drops the
 * painted faces. Returns null when no body changes.
 */
export function placedBodies(bodies, snapshots) {
  let changed = false;
  const list = bodies.map((body) => {
    const snap = snapshots.find((s) => s.body.id === body.id);
    if (!snap || body.locked === true) return body;
    const next = { ...JSON.parse(JSON.stringify(body)), pos: [...snap.pos], rot: [...snap.rot], size: [...snap.size] };
    if (next.size.some((v, i) => v !== body.size[i])) {
      const rule = holeError(next);
      if (rule) throw new Error(rule);
      delete next.faceColors;
    }
    changed = true;
    return next;
  });
  return changed ? list : null;
}
