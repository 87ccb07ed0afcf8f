// The plain rules of picking: what counts as a tap, which edges a tap
// offers, how a dragged body snaps and what its readout says, and the
// measuring texts. No DOM, no three.js: Node imports this.

import { formatFixed, formatNumber } from './format.js';
import { closestOnSegment } from './photo-math.js';

export const TAP_RADIUS = Object.freeze({ touch: 10, mouse: 6, pen: 6 });
export const EDGE_RADIUS = Object.freeze({ touch: 18, mouse: 10 });
export const EDGE_SPREAD = 5; // px behind the best edge that still go to the chooser
export const EDGE_CHOICES = 4;
export const DOUBLE_TAP_MS = 330;
export const ALIGN_MM = 2;
export const BED_SNAP_MM = 2;
export const POSITION_LIMIT = 5000;
export const MAX_PAINT_KEYS = 10000;
export const MEASURE_COLOR = '#c75c30';
export const HORIZONTAL_VIEW = 0.25;

export const PICK_TEXTS = Object.freeze({
  edgeChooser: 'Kterou hranu chceš vybrat?',
  noEdge: 'Přibliž model nebo vyber hranu ze seznamu v nabídce Vybrat.',
  bodyChooser: 'Pod tímto místem je více těles. Vyber ze seznamu.',
  bodyChooserTitle: 'Který díl chceš vybrat?',
  paintOther: 'Maluj na právě vybraném tělese.',
  paintLimit: 'Nejvýše 10 000 barevných oblastí na těleso.',
  paintNoFace: 'Nejprve vyber CAD plochu klepnutím nebo ze seznamu.',
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  move: 'Tahat',
  moveTitle: 'Přetáhnout díl prstem po ploše',
  moveHint: 'Přetáhni vybraný díl prstem.',
  measure: 'Měřit',
  snapVertex: 'Přichytit k vrcholu sítě',
  paint: 'Malovat',
  paintFace: 'Obarvit vybranou CAD plochu',
  paintClear: 'Sjednotit barvu tělesa',
  measureFirst: 'Klepni na první bod modelu.',
  measureFirstShort: 'Klepni na 1. bod',
  measureSecond: 'První bod vybrán. Klepni na druhý.',
  measureSecondShort: 'Klepni na 2. bod',
});

// A gesture is a tap when one pointer took part, the CAD tools were idle
// and the pointer came up within the radius of its kind of where it went down.
export function isTap({ pointerType = 'mouse', down, up, pointers = 1, busy = false }) {
  if (pointers !== 1 || busy || !down || !up) return false;
  const radius = pointerType === 'touch' ? TAP_RADIUS.touch : TAP_RADIUS.mouse;
  return Math.hypot(up[0] - down[0], up[1] - down[1]) <= radius;
}

export const edgeRadius = (pointerType) => (pointerType === 'touch' ? EDGE_RADIUS.touch : EDGE_RADIUS.mouse);

/*
 * edgeCandidates(edges, tap, radius): edges = [{ edge, segments: [{ a, b,
 * ...}] }] with screen ends a, b (segments already clipped to the camera's
 * depth range). Per edge, its closest segment within the radius → sorted
 * [{ edge, distance, segment, t }].
 */
export function edgeCandidates(edges, tap, radius) {
  const out = [];
  for (const { edge, segments } of edges) {
    let best = null;
    segments.forEach((s, i) => {
      const d = closestOnSegment(tap, s.a, s.b);
      if (d.distance <= radius && (!best || d.distance < best.distance)) best = { edge, distance: d.distance, segment: i, t: d.t };
    });
    if (best) out.push(best);
  }
  return out.sort((x, y) => x.distance - y.distance);
}

// The edges offered for a tap: the visible candidates (in distance order)
// within EDGE_SPREAD px of the best visible one, at most EDGE_CHOICES.
export function rankEdges(candidates, visible = () => true) {
  const shown = [...candidates].sort((x, y) => x.distance - y.distance).filter((c) => visible(c));
  return shown.filter((c) => c.distance <= shown[0].distance + EDGE_SPREAD).slice(0, EDGE_CHOICES);
}

// A candidate point is hidden when a surface lies in front of it.
export const edgeVisible = (pointDistance, firstHit) => firstHit === null || firstHit === undefined
  || pointDistance <= firstHit + Math.max(0.03, 0.0005 * pointDistance);

export const edgeLabel = (index, length) => `Hrana ${index + 1} · ${formatFixed(Number(length) || 0, 1)} mm`;

const roundTo = (value, step) => (step > 0 ? Math.round(value / step) * step : value);

// The smallest difference below ALIGN_MM between the moved box's minimum,
// maximum or centre (lo, hi) and those of another box on one axis, or null.
function alignment(axis, lo, hi, others) {
  const own = [lo, hi, (lo + hi) / 2];
  let best = null;
  for (const other of others) {
    const min = other.min[axis];
    const max = other.max[axis];
    const mid = (min + max) / 2;
    for (const a of own) {
      for (const b of [min, max, mid]) {
        const d = b - a;
        if (Math.abs(d) < ALIGN_MM && (best === null || Math.abs(d) < Math.abs(best))) best = d;
      }
    }
  }
  return best;
}

/*
 * dragOffset({ delta, step, box, others, alt, bedSnap }) → { offset, aligned }
 * delta: the pointer's offset on the drag plane; step: the magnet step
 * (0: none) each component is rounded to; box: the body's world box at the
 * start {min, max}; others: the other bodies' world boxes. Unless Alt is
 * held, X and Z align to the other boxes within ALIGN_MM, and with bedSnap
 * (a camera-facing drag) the bottom snaps to the bed within BED_SNAP_MM.
 */
export function dragOffset({ delta, step = 0, box = null, others = [], alt = false, bedSnap = false }) {
  const offset = delta.map((v) => roundTo(v, step));
  const aligned = [];
  if (!alt && box) {
    for (const [axis, letter] of [[0, 'X'], [2, 'Z']]) {
      const d = others.length ? alignment(axis, box.min[axis] + offset[axis], box.max[axis] + offset[axis], others) : null;
      if (d !== null) {
        offset[axis] += d;
        aligned.push(letter);
      }
    }
    if (bedSnap) {
      const bottom = box.min[1] + offset[1];
      if (Math.abs(bottom) < BED_SNAP_MM) {
        offset[1] -= bottom;
        aligned.push('Y');
      }
    }
  }
  return { offset, aligned };
}

// pos + offset, each coordinate limited to ±5000 and rounded to 0.001.
export function dragPosition(pos, offset) {
  return pos.map((v, i) => {
    const p = Math.max(-POSITION_LIMIT, Math.min(POSITION_LIMIT, v + offset[i]));
    return Math.round(p * 1000) / 1000 + 0;
  });
}

export const samePosition = (a, b) => a.every((v, i) => Math.abs(v - b[i]) < 1e-9);

// "X +5,0 · Z −2,5 mm · ⟂ zarovnáno X Z"
export function dragReadout(offset, aligned = []) {
  const parts = [];
  ['X', 'Y', 'Z'].forEach((letter, i) => {
    if (offset[i] !== 0) parts.push(`${letter} ${offset[i] > 0 ? '+' : '−'}${formatFixed(Math.abs(offset[i]), 1)}`);
  });
  const text = `${parts.length ? parts.join(' · ') : '0'} mm`;
  return aligned.length ? `${text} · ⟂ zarovnáno ${aligned.join(' ')}` : text;
}

export const markerRadius = (cameraDistance) => Math.max(0.3, cameraDistance / 500);

// The status of a finished measurement between points a and b.
export function measureText(a, b) {
  const d = [0, 1, 2].map((i) => Math.abs(b[i] - a[i]));
  const distance = Math.hypot(...d);
  const n = (v) => formatNumber(v, 3);
  return `Vzdálenost ${n(distance)} mm · Rozdíly po osách v mm: X ${n(d[0])} · Y ${n(d[1])} · Z ${n(d[2])}`;
}

// The axis (0, 1, 2) of a unit normal that points along one, or -1.
export const normalAxis = (n) => [0, 1, 2].find((i) => Math.abs(n[i]) > 0.999) ?? -1;
