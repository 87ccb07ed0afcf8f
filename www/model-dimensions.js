// Dimension labels over the 3D view: the current body's width, height and
// depth along guide lines beside its drawn geometry, in the unit setting;
// tapping a label edits that size. The measuring tool's distance can be
// shown as one more label. `dimensionsSeam` fills the editor's
// `dimensions` seam. Importing this module touches no page.

import * as THREE from './vendor/three.module.js';
import { lengthText, toDisplay, UNIT_LABELS } from './format.js';

export const DIMENSION_LABELS = Object.freeze(['Šířka', 'Výška', 'Hloubka']);
const MIN_VIEW = { width: 100, height: 75 };
const MIN_LINE_PX = 20;
const TICK_PX = 5;
const MARGIN = { x: 46, y: 24 };
const SVG_NS = 'http://www.w3.org/2000/svg';

// The three guides in the body's own frame, from the drawn geometry's box:
// width along the front-bottom edge, height along the front-left edge,
// depth along the right-bottom edge, each moved outwards.
export function guideLines(min, max) {
  const [w, h, d] = [0, 1, 2].map((k) => max[k] - min[k]);
  const front = max[2], bottom = min[1];
  return [
    [[min[0], bottom - 0.12 * h, front + 0.12 * d], [max[0], bottom - 0.12 * h, front + 0.12 * d]],
    [[min[0] - 0.14 * w, min[1], front + 0.1 * d], [min[0] - 0.14 * w, max[1], front + 0.1 * d]],
    [[max[0] + 0.12 * w, bottom - 0.12 * h, min[2]], [max[0] + 0.12 * w, bottom - 0.12 * h, max[2]]],
  ];
}

// "20,0 mm"; values below 1 with at least 5 decimals.
export function dimensionText(mm, { unit = 'mm', precision = 1 } = {}) {
  const u = UNIT_LABELS[unit] ? unit : 'mm';
  const decimals = Math.abs(toDisplay(mm, u)) < 1 ? Math.max(precision, 5) : precision;
  return `${lengthText(mm, u, decimals)} ${UNIT_LABELS[u]}`;
}

// Screen placement of a guide: ends in CSS pixels, or null when an end is
// behind the camera, the line is shorter than 20 px or its middle is off
// the view.
export function placeGuide(a, b, project, width, height) {
  const p = project(a), q = project(b);
  if (!p || !q) return null;
  if (Math.hypot(q.x - p.x, q.y - p.y) < MIN_LINE_PX) return null;
  const mid = { x: (p.x + q.x) / 2, y: (p.y + q.y) / 2 };
  if (mid.x < 0 || mid.y < 0 || mid.x > width || mid.y > height) return null;
  return { a: p, b: q, label: { x: Math.min(Math.max(mid.x, MARGIN.x), width - MARGIN.x), y: Math.min(Math.max(mid.y, MARGIN.y), height - MARGIN.y) } };
}

/*
 * setupModelDimensions({ viewport, camera, settings, edit, invalidate })
 * viewport: the 3D view's element (the labels go over it); camera() the
 * view's camera; settings() {unit, precision}; edit(axis, body) when a
 * label is tapped; invalidate() asks for a new frame.
 */
export function setupModelDimensions({ viewport, camera, settings = () => ({}), edit = () => {}, invalidate = () => {} }) {
  const doc = viewport.ownerDocument;
  const layer = doc.createElement('div');
  layer.className = 'model-dimensions';
  layer.hidden = true;
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'model-dimensions-guides');
  svg.setAttribute('aria-hidden', 'true');
  layer.append(svg);
  const buttons = DIMENSION_LABELS.map((name, axis) => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = 'model-dimension';
    b.dataset.axis = String(axis);
    b.title = name;
    b.addEventListener('click', () => state.body && edit(axis, state.body));
    layer.append(b);
    return b;
  });
  const measure = doc.createElement('span');
  measure.className = 'model-dimension measure';
  measure.hidden = true;
  layer.append(measure);
  viewport.append(layer);

  const state = { enabled: false, body: null, mesh: null, measurement: null };
  const v = new THREE.Vector3();

  const size = () => ({ width: viewport.clientWidth, height: viewport.clientHeight });
  const project = (point) => {
    const cam = camera();
    if (!cam) return null;
    v.set(point[0], point[1], point[2]);
    const view = v.clone().applyMatrix4(cam.matrixWorldInverse);
    if (cam.isPerspectiveCamera && view.z >= 0) return null;
    v.project(cam);
    const { width, height } = size();
    return { x: ((v.x + 1) / 2) * width, y: ((1 - v.y) / 2) * height };
  };

  function line(p, q) {
    const l = doc.createElementNS(SVG_NS, 'line');
    l.setAttribute('x1', p.x.toFixed(1));
    l.setAttribute('y1', p.y.toFixed(1));
    l.setAttribute('x2', q.x.toFixed(1));
    l.setAttribute('y2', q.y.toFixed(1));
    return l;
  }

  function redraw(suspended = false) {
    const { width, height } = size();
    const small = width < MIN_VIEW.width || height < MIN_VIEW.height;
    // the sizes while the labels are on; a measurement whenever there is one
    layer.hidden = (!state.enabled && !state.measurement) || suspended || small;
    svg.replaceChildren();
    for (const b of buttons) b.hidden = true;
    measure.hidden = true;
    if (layer.hidden) return;
    svg.setAttribute('width', String(width));
    svg.setAttribute('height', String(height));
    const { body, mesh } = state;
    if (state.enabled && body && mesh?.geometry) {
      if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
      const { min, max } = mesh.geometry.boundingBox;
      mesh.updateMatrixWorld?.();
      const world = (p) => new THREE.Vector3(...p).applyMatrix4(mesh.matrixWorld).toArray();
      const s = settings() ?? {};
      guideLines(min.toArray(), max.toArray()).forEach(([a, b], axis) => {
        const placed = placeGuide(world(a), world(b), project, width, height);
        if (!placed) return;
        const { a: p, b: q, label } = placed;
        const len = Math.hypot(q.x - p.x, q.y - p.y);
        const nx = (-(q.y - p.y) / len) * TICK_PX, ny = ((q.x - p.x) / len) * TICK_PX;
        svg.append(line(p, q), line({ x: p.x - nx, y: p.y - ny }, { x: p.x + nx, y: p.y + ny }), line({ x: q.x - nx, y: q.y - ny }, { x: q.x + nx, y: q.y + ny }));
        const button = buttons[axis];
        button.textContent = dimensionText(body.size?.[axis] ?? 0, { unit: s.unit, precision: s.precision ?? 1 });
        button.setAttribute('aria-label', `${DIMENSION_LABELS[axis]} ${button.textContent}`);
        button.disabled = body.type === 'cad';
        button.style.left = `${label.x}px`;
        button.style.top = `${label.y}px`;
        button.hidden = false;
      });
    }
    if (state.measurement) {
      const p = project(state.measurement.point);
      if (p && p.x >= 0 && p.y >= 0 && p.x <= width && p.y <= height) {
        measure.textContent = state.measurement.text;
        measure.style.left = `${Math.min(Math.max(p.x, MARGIN.x), width - MARGIN.x)}px`;
        measure.style.top = `${Math.min(Math.max(p.y, MARGIN.y), height - MARGIN.y)}px`;
        measure.hidden = false;
      }
    }
  }

  return {
    isEnabled: () => state.enabled,
    setEnabled(on) {
      state.enabled = Boolean(on);
      invalidate();
    },
    // The current body and its drawn mesh (none while it is pending).
    setBody(body, mesh) {
      state.body = body ?? null;
      state.mesh = body ? mesh ?? null : null;
    },
    // The measured distance at its midpoint; no point clears it.
    setMeasurement(point, text) {
      state.measurement = Array.isArray(point) && text ? { point, text: String(text) } : null;
      invalidate();
    },
    redraw,
    element: layer,
  };
}

// The editor's `dimensions` seam: the labels follow every frame the view
// draws, the tool button switches them, and a tapped size opens the
// preset's shape dialog or the size field of the properties panel.
export function dimensionsSeam(context) {
  const view = context.seam?.('view');
  if (!view?.setOverlay || !context.container) return null;
  const dims = setupModelDimensions({
    viewport: context.container,
    camera: () => view.camera(),
    settings: () => context.settings?.() ?? {},
    invalidate: () => view.invalidate?.(),
    edit(axis, body) {
      if (body.type === 'preset' && context.openPalette) context.openPalette(body);
      else document.dispatchEvent(new CustomEvent('plaxitor:edit-dimension', { detail: { axis } }));
    },
  });
  const button = () => document.getElementById('editor-tool-dimensions');
  const sync = () => button()?.setAttribute('aria-pressed', String(dims.isEnabled()));
  view.setOverlay(({ hidden }) => {
    const body = dims.isEnabled() ? context.current?.() ?? null : null;
    const mesh = body ? view.objects().find((m) => m.userData?.id === body.id && !m.userData.twin) : null;
    dims.setBody(body, mesh);
    // A measurement being taken (fewer than two points) has the view to itself.
    const pick = body ? context.seam?.('picking')?.state?.() : null;
    dims.redraw(hidden || Boolean(pick?.measuring && pick.points.length < 2));
  });
  document.addEventListener('plaxitor:edit-dimension', (event) => {
    const axis = event.detail?.axis;
    const input = document.querySelector(`#prop-size-${axis} input, input#prop-size-${axis}`);
    if (!input || input.disabled) return;
    input.focus();
    input.select?.();
  });
  return {
    ...dims,
    isOn: () => dims.isEnabled(),
    open() {
      dims.setEnabled(!dims.isEnabled());
      sync();
    },
    hide() {
      dims.setEnabled(false);
      dims.setMeasurement(null);
      sync();
    },
  };
}
