// The canvas of the dimensioned sketch: 640 × 420 px showing `span` mm
// across, the origin in the middle (in revolve mode the axis of revolution
// at a quarter of the width, x measured from it), X right and Z down. The
// mapping, grid step, side labels and hit tests are plain functions; the
// drawing takes a 2D context.

import { arcMid } from './poly-sketch.js';
import { constraintBadge } from './constraints.js';
import { formatFixed } from './format.js';

export const SKETCH_VIEW = Object.freeze({ width: 640, height: 420 });
const W = SKETCH_VIEW.width, H = SKETCH_VIEW.height;
const STEPS = [1, 2, 5, 10, 20, 50, 100];

/* mm ↔ canvas pixels for a span and mode. */
export function sketchView(span, revolve = false) {
  const scale = W / span;
  const ox = revolve ? W / 4 : W / 2, oy = H / 2;
  return {
    scale,
    toPx: ([x, z]) => [ox + x * scale, oy + z * scale],
    toMm: ([px, py]) => [(px - ox) / scale, (py - oy) / scale],
  };
}

/* The first grid step (mm) drawn at least 14 px apart, else 100. */
export const gridStep = (scale) => STEPS.find((s) => s * scale >= 14) ?? 100;

const sideCount = (state) => (state.closed ? state.points.length : Math.max(0, state.points.length - 1));

/* Each side's label: its pixel place and text ("◠ " for arcs, the length, " mm", the badge). */
export function sideLabels(state, view) {
  const { points } = state;
  const n = points.length;
  const out = [];
  for (let s = 0; s < sideCount(state); s++) {
    const a = points[s], b = points[(s + 1) % n];
    const bulge = state.bulges?.[s] || 0;
    const at = bulge ? arcMid(a, b, bulge) : [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
    const [px, py] = view.toPx(at);
    const badge = state.closed ? constraintBadge(state.cons, s) : '';
    const text = `${bulge ? '◠ ' : ''}${formatFixed(Math.hypot(b[0] - a[0], b[1] - a[1]), 1)} mm${badge ? ` ${badge}` : ''}`;
    out.push({ side: s, x: px, y: py - 12, text });
  }
  return out;
}

/* The side whose label is under the pixel, or −1. */
export function labelAt(labels, px, py) {
  for (const l of labels) {
    if (Math.abs(px - l.x) <= Math.max(38, 3.6 * l.text.length) && Math.abs(py - l.y) <= 13) return l.side;
  }
  return -1;
}

/* The corner within `radius` px of the pixel, or −1. */
export function cornerAt(points, view, px, py, radius = 9) {
  let best = -1, bestD = radius;
  points.forEach((p, i) => {
    const [x, y] = view.toPx(p);
    const d = Math.hypot(x - px, y - py);
    if (d <= bestD) { best = i; bestD = d; }
  });
  return best;
}

function pathSide(ctx, view, a, b, bulge) {
  const [ax, ay] = view.toPx(a), [bx, by] = view.toPx(b);
  if (!bulge) { ctx.lineTo(bx, by); return; }
  const [mx, my] = view.toPx(arcMid(a, b, bulge));
  // through the middle point: a quadratic curve whose control makes it pass there
  ctx.quadraticCurveTo(2 * mx - (ax + bx) / 2, 2 * my - (ay + by) / 2, bx, by);
}

/* Draws grid, axis, outline, corners, labels and the rubber band. */
export function drawSketch(ctx, state, view, { pointer = null, revolve = false } = {}) {
  ctx.fillStyle = '#0f141c';
  ctx.fillRect(0, 0, W, H);
  const step = gridStep(view.scale);
  const [x0, z0] = view.toMm([0, 0]), [x1, z1] = view.toMm([W, H]);
  for (let k = Math.ceil(x0 / step); k * step <= x1; k++) {
    const [px] = view.toPx([k * step, 0]);
    ctx.strokeStyle = k === 0 ? '#5d6b80' : k % 5 === 0 ? '#2c3747' : '#1b232f';
    ctx.beginPath(); ctx.moveTo(px, 0); ctx.lineTo(px, H); ctx.stroke();
  }
  for (let k = Math.ceil(z0 / step); k * step <= z1; k++) {
    const [, py] = view.toPx([0, k * step]);
    ctx.strokeStyle = k === 0 ? '#5d6b80' : k % 5 === 0 ? '#2c3747' : '#1b232f';
    ctx.beginPath(); ctx.moveTo(0, py); ctx.lineTo(W, py); ctx.stroke();
  }
  ctx.fillStyle = '#8392a8';
  ctx.font = '12px sans-serif';
  ctx.fillText(`mřížka ${step} mm`, 8, H - 8);
  if (revolve) {
    const [ax] = view.toPx([0, 0]);
    ctx.save();
    ctx.strokeStyle = '#f08c3c';
    ctx.setLineDash([8, 6]);
    ctx.beginPath(); ctx.moveTo(ax, 0); ctx.lineTo(ax, H); ctx.stroke();
    ctx.restore();
    ctx.fillStyle = '#f08c3c';
    ctx.fillText('osa otáčení', ax + 6, 16);
  }
  const { points } = state;
  const n = points.length;
  if (n) {
    ctx.strokeStyle = '#6fa8ff';
    ctx.lineWidth = 2;
    ctx.beginPath();
    const [sx, sy] = view.toPx(points[0]);
    ctx.moveTo(sx, sy);
    for (let s = 0; s < sideCount(state); s++) pathSide(ctx, view, points[s], points[(s + 1) % n], state.bulges?.[s] || 0);
    if (state.closed) {
      ctx.fillStyle = 'rgba(111, 168, 255, 0.15)';
      ctx.fill();
    }
    ctx.stroke();
    ctx.lineWidth = 1;
    points.forEach((p, i) => {
      const [x, y] = view.toPx(p);
      ctx.fillStyle = i === 0 && !state.closed ? '#f08c3c' : '#e6edf7';
      ctx.beginPath(); ctx.arc(x, y, i === 0 && !state.closed ? 6 : 4, 0, 2 * Math.PI); ctx.fill();
    });
    ctx.fillStyle = '#e6edf7';
    ctx.textAlign = 'center';
    for (const l of sideLabels(state, view)) ctx.fillText(l.text, l.x, l.y);
    ctx.textAlign = 'start';
    if (pointer && !state.closed) {
      const last = points[n - 1];
      const [lx, ly] = view.toPx(last), [px, py] = view.toPx(pointer);
      ctx.strokeStyle = '#9fb4d0';
      ctx.setLineDash([4, 4]);
      ctx.beginPath(); ctx.moveTo(lx, ly); ctx.lineTo(px, py); ctx.stroke();
      ctx.setLineDash([]);
      ctx.fillStyle = '#ffd58a';
      ctx.fillText(`${formatFixed(Math.hypot(pointer[0] - last[0], pointer[1] - last[1]), 1)} mm`, px + 10, py - 10);
    }
  }
}
