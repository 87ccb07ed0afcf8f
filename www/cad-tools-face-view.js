// The face view of the dialog "Skica na ploše N": the selected flat face
// seen from outside (3 px per mm, U to the right, V up, a grid every
// 10 mm, the face's centre in the middle), with the profile drawn at its
// offsets U and V. Dragging on it places the profile: text moves its
// centre to the pointer; a circle is centred on the press point with twice
// the pointer's distance as its diameter; a rectangle spans from the press
// point to the pointer. Pointer positions are whole millimetres.
//
// The geometry is plain functions (Node tests run them); setupFaceView
// draws on a canvas and reads the pointer (mouse, pen and touch alike).

import { faceFrame } from './cad-kernel-job.js';
import { clamp } from './checks.js';

export const FACE_VIEW = Object.freeze({ width: 600, height: 360, scale: 3, grid: 10 });
// Profile sizes the dialog's fields accept (mm); a dragged size is at least 1.
const MAX_SIZE = 1000;
const MIN_DRAGGED = 1;

const { width: W, height: H, scale: S } = FACE_VIEW;
const whole = (x) => Math.round(x) + 0;

// Face millimetres (u, v) to view pixels (x right, y down), and back.
export const toView = ([u, v]) => [W / 2 + u * S, H / 2 - v * S];
export const fromView = ([x, y]) => [(x - W / 2) / S, (H / 2 - y) / S];

/*
 * The pointer in whole millimetres of the face. `rect` is the view's box on
 * the page {left, top, width, height}: the canvas may be drawn smaller
 * than its 600 × 360 pixels. A pointer outside the view counts at its edge.
 */
export function pointerOnFace(clientX, clientY, rect) {
  const x = clamp(((clientX - rect.left) * W) / (rect.width || W), 0, W);
  const y = clamp(((clientY - rect.top) * H) / (rect.height || H), 0, H);
  const [u, v] = fromView([x, y]);
  return [whole(u), whole(v)];
}

// A dragged size: a multiple of the snap step (rounded to 0.001), 1 to 1000.
const size = (x, snap) => clamp(Math.round(Math.round(x / snap) * snap * 1000) / 1000 + 0, MIN_DRAGGED, MAX_SIZE);

/*
 * What a drag from `press` to `point` (snapped millimetres: whole ones on
 * the face, the snap setting in the quick sketch) makes of the profile:
 * {u, v} for text, also {width} for a circle, and {width, depth} for a
 * rectangle; sizes are multiples of `snap`.
 */
export function dragProfile(profile, press, point, snap = 1) {
  const step = Number.isFinite(snap) && snap > 0 ? snap : 1;
  if (profile === 'text') return { u: point[0], v: point[1] };
  if (profile === 'circle') {
    return { u: press[0], v: press[1], width: size(2 * Math.hypot(point[0] - press[0], point[1] - press[1]), step) };
  }
  return {
    u: (press[0] + point[0]) / 2, v: (press[1] + point[1]) / 2,
    width: size(Math.abs(point[0] - press[0]), step), depth: size(Math.abs(point[1] - press[1]), step),
  };
}

const keyOf = (p) => `${Math.round(p[0] * 1e5)},${Math.round(p[1] * 1e5)}`;

/*
 * The selected face of a kernel result in face millimetres: its triangles
 * and its boundary (the triangle sides no other triangle of the face
 * shares), each point [u, v] measured from the face's centre along the
 * face frame. Empty for a missing or curved face.
 */
export function faceOutline(result, index) {
  const face = result?.faces?.[index];
  const mesh = result?.mesh;
  if (!face || face.type !== 'PLANE' || !face.normal || !mesh) return { triangles: [], boundary: [] };
  const { u, v } = face.u && face.v ? face : faceFrame(face.normal);
  const [cx, cy, cz] = face.center;
  const at = (i) => {
    const dx = mesh.vertices[3 * i] - cx, dy = mesh.vertices[3 * i + 1] - cy, dz = mesh.vertices[3 * i + 2] - cz;
    return [dx * u[0] + dy * u[1] + dz * u[2], dx * v[0] + dy * v[1] + dz * v[2]];
  };
  const triangles = [];
  const sides = new Map();
  for (const group of mesh.faceGroups ?? []) {
    if (group.faceId !== face.id) continue;
    for (let k = group.start; k < group.start + group.count; k += 3) {
      const tri = [at(mesh.triangles[k]), at(mesh.triangles[k + 1]), at(mesh.triangles[k + 2])];
      triangles.push(tri);
      for (let s = 0; s < 3; s++) {
        const a = tri[s], b = tri[(s + 1) % 3];
        const [ka, kb] = [keyOf(a), keyOf(b)];
        if (ka === kb) continue;
        const key = ka < kb ? `${ka}|${kb}` : `${kb}|${ka}`;
        const seen = sides.get(key);
        if (seen) seen.count += 1;
        else sides.set(key, { side: [a, b], count: 1 });
      }
    }
  }
  const boundary = [...sides.values()].filter((s) => s.count === 1).map((s) => s.side);
  return { triangles, boundary };
}

/*
 * The profile's outline in face millimetres: closed loops of [u, v]. A
 * circle is drawn with 64 sides; text uses its loops (centred on their
 * box) or, while they are not ready, nothing.
 */
export function profileLoops({ profile, width, depth, u, v, loops }) {
  if (![u, v].every(Number.isFinite)) return [];
  if (profile === 'text') return Array.isArray(loops) ? loops.map((loop) => loop.map(([a, b]) => [u + a, v + b])) : [];
  if (!(width > 0)) return [];
  if (profile === 'circle') {
    return [Array.from({ length: 64 }, (_, i) => {
      const t = (2 * Math.PI * i) / 64;
      return [u + (width / 2) * Math.cos(t), v + (width / 2) * Math.sin(t)];
    })];
  }
  if (!(depth > 0)) return [];
  const [w, d] = [width / 2, depth / 2];
  return [[[u - w, v - d], [u + w, v - d], [u + w, v + d], [u - w, v + d]]];
}

// ---------------------------------------------------------------------------
// Drawing and dragging (page only)

const COLORS = { back: '#101821', grid: '#22303d', axis: '#3c5366', face: 'rgba(99, 181, 160, 0.22)', edge: '#63b5a0', profile: '#f0b44c' };

function draw(ctx, outline, state) {
  ctx.clearRect(0, 0, W, H);
  ctx.fillStyle = COLORS.back;
  ctx.fillRect(0, 0, W, H);
  ctx.lineWidth = 1;
  const step = FACE_VIEW.grid * S;
  for (let k = -Math.ceil(W / 2 / step); k <= Math.ceil(W / 2 / step); k++) {
    const x = W / 2 + k * step + 0.5;
    ctx.strokeStyle = k === 0 ? COLORS.axis : COLORS.grid;
    ctx.beginPath();
    ctx.moveTo(x, 0);
    ctx.lineTo(x, H);
    ctx.stroke();
  }
  for (let k = -Math.ceil(H / 2 / step); k <= Math.ceil(H / 2 / step); k++) {
    const y = H / 2 + k * step + 0.5;
    ctx.strokeStyle = k === 0 ? COLORS.axis : COLORS.grid;
    ctx.beginPath();
    ctx.moveTo(0, y);
    ctx.lineTo(W, y);
    ctx.stroke();
  }
  ctx.fillStyle = COLORS.face;
  for (const tri of outline.triangles) {
    ctx.beginPath();
    tri.forEach((p, i) => (i ? ctx.lineTo(...toView(p)) : ctx.moveTo(...toView(p))));
    ctx.closePath();
    ctx.fill();
  }
  ctx.strokeStyle = COLORS.edge;
  ctx.lineWidth = 2;
  ctx.beginPath();
  for (const [a, b] of outline.boundary) {
    ctx.moveTo(...toView(a));
    ctx.lineTo(...toView(b));
  }
  ctx.stroke();
  ctx.strokeStyle = COLORS.profile;
  ctx.fillStyle = 'rgba(240, 180, 76, 0.25)';
  ctx.beginPath();
  for (const loop of profileLoops(state)) {
    loop.forEach((p, i) => (i ? ctx.lineTo(...toView(p)) : ctx.moveTo(...toView(p))));
    ctx.closePath();
  }
  ctx.fill('evenodd');
  ctx.stroke();
}

/*
 * setupFaceView(canvas, { read, write }) → { setFace(outline), draw() }.
 * read() gives the profile state {profile, width, depth, u, v, loops};
 * write(values) takes what a drag changed ({u, v}, sizes) into the fields.
 */
export function setupFaceView(canvas, { read, write }) {
  canvas.width = W;
  canvas.height = H;
  canvas.style.touchAction = 'none';
  const ctx = canvas.getContext('2d');
  let outline = { triangles: [], boundary: [] };
  let press = null;
  let pointerId = null;
  const redraw = () => ctx && draw(ctx, outline, read());
  const at = (e) => pointerOnFace(e.clientX, e.clientY, canvas.getBoundingClientRect());

  function drag(point) {
    const { profile } = read();
    if (profile !== 'text' && point[0] === press[0] && point[1] === press[1]) return;
    write(dragProfile(profile, press, point));
    redraw();
  }
  canvas.addEventListener('pointerdown', (e) => {
    if (pointerId !== null || (e.pointerType === 'mouse' && e.button !== 0)) return;
    pointerId = e.pointerId;
    press = at(e);
    try {
      canvas.setPointerCapture(e.pointerId);
    } catch { /* a pointer the page no longer tracks: moves over the view still count */ }
    e.preventDefault();
    if (read().profile === 'text') drag(press);
  });
  canvas.addEventListener('pointermove', (e) => {
    if (e.pointerId !== pointerId) return;
    e.preventDefault();
    drag(at(e));
  });
  const end = (e) => {
    if (e.pointerId !== pointerId) return;
    pointerId = null;
    press = null;
  };
  canvas.addEventListener('pointerup', end);
  canvas.addEventListener('pointercancel', end);

  return {
    setFace(next) {
      outline = next ?? { triangles: [], boundary: [] };
      redraw();
    },
    draw: redraw,
  };
}
