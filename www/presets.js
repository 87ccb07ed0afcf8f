// Ready-made parametric shapes: the palette list, parameter defaults, the
// validation rules and the 2D outlines of the flat shapes. No three.js here:
// the CAD worker imports this module as it stands.

import { cutText } from './text-cut.js';
import { newId } from './ids.js';
import { isRecord, inRange } from './checks.js';

const deepFreeze = (value) => {
  if (value && typeof value === 'object') {
    for (const v of Object.values(value)) deepFreeze(v);
    Object.freeze(value);
  }
  return value;
};

export const PRESETS = deepFreeze([
  { id: 'heart', name: 'Srdce', icon: '♡', size: [40, 8, 40] },
  { id: 'star', name: 'Hvězda', icon: '☆', size: [40, 8, 40] },
  { id: 'polygon', name: 'Šestiúhelník', icon: '⬡', size: [40, 10, 40] },
  { id: 'prow', name: 'Špičatá příď', icon: '◁', size: [32, 16, 50] },
  { id: 'wedge', name: 'Klín', icon: '◿', size: [40, 25, 30] },
  { id: 'tube', name: 'Trubka', icon: '◎', size: [30, 40, 30] },
  { id: 'torus', name: 'Prstenec', icon: '◯', size: [40, 8, 40] },
  { id: 'rounded', name: 'Zaoblený box', icon: '▢', size: [50, 20, 35] },
  { id: 'hull', name: 'Trup z průřezů', icon: '⬢', size: [30, 14, 90] },
  { id: 'blade', name: 'Čepel po křivce', icon: '⟋', size: [40, 4, 60] },
  { id: 'spike', name: 'Hrot', icon: '▴', size: [8, 8, 40] },
]);

// The swept ship parts exist only as meshes; the kernel never sees them.
export const SHIP_IDS = Object.freeze(['hull', 'blade', 'spike']);

const SHIP_DEFAULTS = deepFreeze({
  hull: { chamfer: 0.18, nose: 0.35, tip: 0, tail: 0.7, ridge: 1.2, bend: 0.5, curl: 2 },
  blade: { chamfer: 0.25, nose: 0.35, tip: 0, tail: 0.7, ridge: 1.2, bend: 0.5, curl: 2 },
  spike: { chamfer: 0, nose: 0.35, tip: 0, tail: 0.7, ridge: 1.2, bend: 0, curl: 2 },
});

const intInRange = (v, lo, hi) => Number.isInteger(v) && v >= lo && v <= hi;

export const isPresetId = (id) => typeof id === 'string' && PRESETS.some((p) => p.id === id);

// All thirteen parameters; the ship values come from that ship, or from the hull.
export function presetDefaults(id) {
  const ship = SHIP_IDS.includes(id) ? SHIP_DEFAULTS[id] : SHIP_DEFAULTS.hull;
  return { points: 5, inner: 0.45, sides: 6, wall: 3, radius: 3, tube: 8, ...ship };
}

export const PRESET_MESSAGES = Object.freeze({
  params: 'Neplatné parametry tvaru.',
  size: 'Zadej rozměry od 1 do 1 000 mm.',
  star: 'Hvězda má 3 až 12 cípů a poměr vnitřního poloměru 0,2 až 0,8.',
  polygon: 'Mnohoúhelník má 3 až 12 stran.',
  section: 'Průřez má 3 až 12 stran.',
  chamfer: 'Zkosení hran je 0 až 0,45.',
  hull: 'Příď 0,05–0,9, špička 0–1, záď 0,1–1 a hřbet 0,3–2.',
  bent: 'Špička 0–0,8, ohyb −1 až 1 a zakřivení ke špičce 1–4.',
  tube: 'Stěna musí být alespoň 0,1 mm a menší než polovina průměru.',
  rounded: 'Poloměr musí být alespoň 0,1 mm a menší než polovina nejmenšího rozměru.',
  torus: 'Prstenec má kruhový průměr a průřez menší než polovina vnějšího průměru.',
});

// The first failing message for a preset, or ''. Never throws.
export function presetError(id, size, params = {}) {
  const M = PRESET_MESSAGES;
  if (!isRecord(params)) return M.params;
  if (!isPresetId(id) || !Array.isArray(size) || size.length !== 3 || !size.every((v) => inRange(v, 1, 1000))) return M.size;
  const p = params;
  const [sx, sy, sz] = size;
  if (id === 'star' && !(intInRange(p.points, 3, 12) && inRange(p.inner, 0.2, 0.8))) return M.star;
  if (id === 'polygon' && !intInRange(p.sides, 3, 12)) return M.polygon;
  if ((id === 'hull' || id === 'spike') && !intInRange(p.sides, 3, 12)) return M.section;
  if (SHIP_IDS.includes(id) && !inRange(p.chamfer, 0, 0.45)) return M.chamfer;
  if (id === 'hull' && !(inRange(p.nose, 0.05, 0.9) && inRange(p.tip, 0, 1) && inRange(p.tail, 0.1, 1) && inRange(p.ridge, 0.3, 2))) return M.hull;
  if ((id === 'blade' || id === 'spike') && !(inRange(p.tip, 0, 0.8) && inRange(p.bend, -1, 1) && inRange(p.curl, 1, 4))) return M.bent;
  if (id === 'tube' && !(inRange(p.wall, 0.1, Infinity) && p.wall < Math.min(sx, sz) / 2 - 0.001)) return M.tube;
  if (id === 'rounded' && !(inRange(p.radius, 0.1, Infinity) && p.radius < Math.min(sx, sy, sz) / 2 - 0.001)) return M.rounded;
  if (id === 'torus' && !(inRange(p.tube, 1, Infinity) && p.tube < sx / 2 && Math.abs(sx - sz) <= 1e-6 && Math.abs(sy - p.tube) <= 1e-6)) return M.torus;
  return '';
}

/*
 * Outline of `heart`, `star` and `polygon` in the unit square, read alike by
 * the kernel and by the preview: a list of commands
 *   { op: 'M', p: [a, b] }                       move to p (always first)
 *   { op: 'L', p: [a, b] }                       straight line to p
 *   { op: 'C', c1: [a, b], c2: [a, b], p: [a, b] } cubic Bézier to p
 *   { op: 'Z' }                                  close (always last)
 * a runs along X and b along Z (world X = a·sx, Z = b·sz). The heart's last
 * curve already ends on its start point, so 'Z' draws nothing more there.
 * Any other id gives an empty list.
 */
export function profileCommands(id, params = {}) {
  const p = isRecord(params) ? params : {};
  if (id === 'heart') {
    const C = (c1a, c1b, c2a, c2b, a, b) => ({ op: 'C', c1: [c1a, c1b], c2: [c2a, c2b], p: [a, b] });
    return [
      { op: 'M', p: [0, 0.5] },
      C(-0.15, 0.3, -0.5, 0.1, -0.5, -0.15),
      C(-0.5, -0.35, -0.4, -0.5, -0.25, -0.5),
      C(-0.12, -0.5, 0, -0.4, 0, -0.25),
      C(0, -0.4, 0.12, -0.5, 0.25, -0.5),
      C(0.4, -0.5, 0.5, -0.35, 0.5, -0.15),
      C(0.5, 0.1, 0.15, 0.3, 0, 0.5),
      { op: 'Z' },
    ];
  }
  if (id !== 'star' && id !== 'polygon') return [];
  const star = id === 'star';
  const n = star ? 2 * (p.points ?? 5) : (p.sides ?? 6);
  const inner = p.inner ?? 0.45;
  if (!Number.isInteger(n) || n < 3) return [];
  const pts = [];
  for (let i = 0; i < n; i++) {
    const ang = ((-90 + (360 * i) / n) * Math.PI) / 180;
    const r = star && i % 2 === 1 ? inner : 1;
    pts.push([r * Math.cos(ang), r * Math.sin(ang)]);
  }
  const stretch = (k) => {
    const vals = pts.map((q) => q[k]);
    const lo = Math.min(...vals);
    const hi = Math.max(...vals);
    const mid = (lo + hi) / 2;
    const range = hi - lo || 1;
    for (const q of pts) q[k] = (q[k] - mid) / range;
  };
  stretch(0);
  stretch(1);
  return [
    ...pts.map((q, i) => ({ op: i === 0 ? 'M' : 'L', p: q })),
    { op: 'Z' },
  ];
}

// A new preset body standing on the bed; throws the validation message.
// The name is cut to the 100 characters a body may have.
export function presetBody(id, size, params, name) {
  const message = presetError(id, size, params);
  if (message) throw new Error(message);
  const preset = PRESETS.find((p) => p.id === id);
  return {
    id: newId(),
    type: 'preset',
    name: typeof name === 'string' && name ? cutText(name, 100) : preset.name,
    color: '#63b5a0',
    size: [...size],
    pos: [0, size[1] / 2, 0],
    rot: [0, 0, 0],
    preset: { shape: id, params: { ...(params ?? {}) } },
  };
}
