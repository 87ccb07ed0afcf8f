// Precise transforms as pure functions: a typed position, angle or size of
// one body, the placement fixtures and the alignment to another body.
// Every function returns a new record (or throws its Czech message) and
// leaves its input alone. Pure: no DOM, no three.js.

import { holeError, valid } from './model.js';
import { formatNumber, round6 } from './format.js';
import { reduceAngle } from './cad-schema.js';
import { POS_LIMIT } from './editor-bodies.js';
import { clamp } from './checks.js';

export const TRANSFORM_MESSAGES = Object.freeze({
  invalid: 'Zadej platnou hodnotu a vyber osu.',
  presetSize: 'Rozměry tohoto tvaru změň v jeho parametrech.',
  cadSize: 'Rozměry CAD dílu měň modelovací operací.',
  pos: 'Pozice musí být od −5 000 do 5 000 mm.',
  rot: 'Úhel musí být od −360 do 360°.',
  size: (min) => `Rozměry musí být od ${formatNumber(min)} do 1 000 mm.`,
  record: 'Tato změna by vytvořila neplatné těleso.',
  stepMm: 'Krok musí být větší než 0 a nejvýše 1 000 mm.',
  stepDeg: 'Krok musí být větší než 0 a nejvýše 360°.',
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  noAxis: 'Vyber alespoň jednu osu.',
  noBoxes: 'Počkej na načtení obou dílů.',
  alignRange: 'Zarovnání přesahuje povolený rozsah polohy.',
  aligned: 'Díl je zarovnaný.',
  waitExact: 'Počkej na načtení přesné geometrie dílu.',
  onBed: 'Díl posazen na podložku (Y = 0).',
  alreadyOnBed: 'Díl už leží na podložce (Y = 0).',
});

export const MODES = Object.freeze(['pos', 'rot', 'size']);
export const LETTERS = Object.freeze(['X', 'Y', 'Z']);
export const ANCHORS = Object.freeze(['center', 'min', 'max', 'after', 'before']);
export const ROT_LIMIT = 360;
export const SIZE_MAX = 1000;
// Values within this of a limit count as inside it (typed values carry
// 6 decimals).
const TOLERANCE = 0.000001;

const fail = (message) => {
  throw new Error(message);
};
const copy = (v) => JSON.parse(JSON.stringify(v));

export const sizeMin = (body) => (body.type === 'mesh' ? 0.001 : 1);

// The smallest and largest value of a mode for a body.
export function limitsOf(mode, body) {
  if (mode === 'pos') return [-POS_LIMIT, POS_LIMIT];
  if (mode === 'rot') return [-ROT_LIMIT, ROT_LIMIT];
  return [sizeMin(body), SIZE_MAX];
}

const within = (v, [lo, hi]) => v >= lo - TOLERANCE && v <= hi + TOLERANCE;

// A copy whose size changed, without its painted faces (they name
// triangles of the old shape).
function resized(body, size) {
  const next = copy(body);
  next.size = size;
  if (size.some((v, i) => v !== body.size[i])) delete next.faceColors;
  return next;
}

/*
 * transformedBody(body, { mode, axis, value, proportional }) → a changed
 * copy of the body with `mode` (pos, rot, size) of `axis` (0–2) set to
 * `value` (mm or degrees, rounded to 6 decimals). Throws the Czech message
 * of the first rule that fails: the value, the type, the range, the holes,
 * the body record.
 */
export function transformedBody(body, { mode, axis, value, proportional = false } = {}) {
  if (!MODES.includes(mode) || ![0, 1, 2].includes(axis) || typeof value !== 'number' || !Number.isFinite(value)) fail(TRANSFORM_MESSAGES.invalid);
  if (mode === 'size' && body.type === 'preset') fail(TRANSFORM_MESSAGES.presetSize);
  if (mode === 'size' && body.type === 'cad') fail(TRANSFORM_MESSAGES.cadSize);
  const v = round6(value);
  const limits = limitsOf(mode, body);
  const rangeMessage = mode === 'pos' ? TRANSFORM_MESSAGES.pos : mode === 'rot' ? TRANSFORM_MESSAGES.rot : TRANSFORM_MESSAGES.size(limits[0]);
  if (!within(v, limits)) fail(rangeMessage);
  let next;
  if (mode === 'size') {
    let size = body.size.map((s, i) => (i === axis ? clamp(v, ...limits) : s));
    if (body.type === 'mesh' && proportional) {
      const ratio = v / body.size[axis];
      size = body.size.map((s) => round6(s * ratio));
      if (!size.every((s) => within(s, limits))) fail(rangeMessage);
      size = size.map((s) => clamp(s, ...limits));
    }
    next = resized(body, size);
  } else {
    next = copy(body);
    next[mode][axis] = clamp(v, ...limits);
  }
  const rule = holeError(next);
  if (rule) fail(rule);
  if (!valid([next])) fail(TRANSFORM_MESSAGES.record);
  return next;
}

// A step of the panel: "" or its message.
export function stepError(step, mode) {
  const max = mode === 'rot' ? ROT_LIMIT : SIZE_MAX;
  if (typeof step === 'number' && Number.isFinite(step) && step > 0 && step <= max) return '';
  return mode === 'rot' ? TRANSFORM_MESSAGES.stepDeg : TRANSFORM_MESSAGES.stepMm;
}

// An angle reduced into −360…360 by remainder, rounded to 0.1 (395 → 35).
export const wrapAngle = (deg) => Math.round(reduceAngle(deg) * 10) / 10 + 0;

const centreOf = (box, i) => (box.min[i] + box.max[i]) / 2;

// The offset per axis that brings `box` to `refBox` by the anchor.
function anchorOffset(box, refBox, anchor, i) {
  switch (anchor) {
    case 'center': return centreOf(refBox, i) - centreOf(box, i);
    case 'min': return refBox.min[i] - box.min[i];
    case 'max': return refBox.max[i] - box.max[i];
    case 'after': return refBox.max[i] - box.min[i];
    case 'before': return refBox.min[i] - box.max[i];
    default: return fail(TRANSFORM_MESSAGES.invalid);
  }
}

const validBox = (b) => b && [b.min, b.max].every((v) => Array.isArray(v) && v.length === 3 && v.every(Number.isFinite));

// Moves a body by `offset` (3 numbers): a copy, or the range message.
function moved(body, offset, message) {
  const pos = body.pos.map((p, i) => round6(p + offset[i]) + 0);
  if (pos.some((p) => Math.abs(p) > POS_LIMIT)) fail(message);
  return { ...copy(body), pos };
}

/*
 * alignedBody(body, box, refBox, anchor, axes) → a moved copy. Boxes are
 * world boxes { min, max } of [x, y, z]; anchor: center (centre to
 * centre), min (minimum to minimum), max (maximum to maximum), after (own
 * minimum to the reference's maximum), before (own maximum to the
 * reference's minimum); axes: a list of 0–2.
 */
export function alignedBody(body, box, refBox, anchor, axes) {
  const chosen = [...new Set(Array.isArray(axes) ? axes : [])].filter((a) => [0, 1, 2].includes(a));
  if (!chosen.length) fail(TRANSFORM_MESSAGES.noAxis);
  if (!validBox(box) || !validBox(refBox)) fail(TRANSFORM_MESSAGES.noBoxes);
  if (!ANCHORS.includes(anchor)) fail(TRANSFORM_MESSAGES.invalid);
  const offset = [0, 1, 2].map((i) => (chosen.includes(i) ? anchorOffset(box, refBox, anchor, i) : 0));
  return moved(body, offset, TRANSFORM_MESSAGES.alignRange);
}

// ---------------------------------------------------------------------------
// Fixtures: each takes the body and its world box and returns a moved or
// turned copy, or null when nothing changes.

// Drawn meshes are single precision: a body this close to Y = 0 rests on the bed.
const BED_TOLERANCE = 0.0005;
const unchanged = (a, b) => a.every((v, i) => v === b[i]);

function shiftedBy(body, offset) {
  const next = moved(body, offset, TRANSFORM_MESSAGES.pos);
  return unchanged(next.pos, body.pos) ? null : next;
}

export const FIXTURES = Object.freeze({
  // the box touches Y = 0
  bed: (body, box) => (Math.abs(box.min[1]) < BED_TOLERANCE ? null : shiftedBy(body, [0, -box.min[1], 0])),
  // the box centred on X = 0
  axisX: (body, box) => shiftedBy(body, [-centreOf(box, 0), 0, 0]),
  // the box centred on X = 0 and Z = 0
  centre: (body, box) => shiftedBy(body, [-centreOf(box, 0), 0, -centreOf(box, 2)]),
  // +90° about the chosen axis, wrapped into ±360
  turn: (body, box, axis) => ({ ...copy(body), rot: body.rot.map((r, i) => (i === axis ? wrapAngle(r + 90) : r)) }),
  // all angles 0
  zero: (body) => (body.rot.every((r) => r === 0) ? null : { ...copy(body), rot: [0, 0, 0] }),
});
