// The quick sketch ("Nakresli svůj první profil": drag a rectangle or a
// circle on a top view and extrude it) and the hole dialog ("Kruhová díra":
// tap the centre of a round hole through a body or to a depth). The span
// and snapping rules are pure; `setupSketch` builds both dialogs.

import { h } from './app-dom.js';
import { formatFixed, formatNumber, parseNumber } from './format.js';
import { dragProfile } from './cad-tools-face-view.js';
import { profileOf, holeError } from './model.js';

export const SKETCH_TEXT = Object.freeze({
  sizes: 'Zadej rozměry od 1 do 1 000 mm.',
  noBody: 'Nejdřív vyber těleso',
  hole: 'Zadej střed a průměr od 1 do 1 000 mm.',
  onMaterial: 'Umísti střed otvoru na materiál.',
  depth: (thickness) => `Hloubka musí být alespoň 0,001 mm a menší než tloušťka v tomto místě (${formatFixed(thickness, 3)} mm).`,
  making: 'Vytvářím díru…',
  holeHint: 'Klepni do pohledu shora pro umístění středu. Zadej průměr v mm.',
});

const VIEW_W = 600, VIEW_H = 360;
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
const r3 = (v) => Math.round(v * 1000) / 1000 + 0;

/* The quick sketch's visible width in mm; the height is 0.6 of it. */
export function quickSpan({ x = 0, z = 0, width = 0, depth = 0 } = {}) {
  const f = (v) => (finite(v) ? v : 0);
  return Math.max(200, 2.4 * (Math.abs(f(x)) + f(width) / 2), (2.4 * (Math.abs(f(z)) + f(depth) / 2)) / 0.6);
}

/* A pointer position in mm snapped to multiples of `snap`, rounded to 0.001, within ±5000. */
export function snapPoint([x, z], snap = 1) {
  const s = finite(snap) && snap > 0 ? snap : 1;
  return [clamp(r3(Math.round(x / s) * s), -5000, 5000), clamp(r3(Math.round(z / s) * s), -5000, 5000)];
}

// A top view of `span` mm across on a 600 × 360 canvas: mm ↔ pixels, X right, Z down.
function topView(canvas, span) {
  const scale = VIEW_W / span;
  return {
    scale,
    toPx: ([x, z]) => [VIEW_W / 2 + x * scale, VIEW_H / 2 + z * scale],
    toMm(event) {
      const rect = canvas.getBoundingClientRect();
      const px = ((event.clientX - rect.left) * VIEW_W) / (rect.width || VIEW_W);
      const py = ((event.clientY - rect.top) * VIEW_H) / (rect.height || VIEW_H);
      return [(px - VIEW_W / 2) / scale, (py - VIEW_H / 2) / scale];
    },
  };
}

function drawGrid(ctx, view, span, step) {
  ctx.fillStyle = '#10161f';
  ctx.fillRect(0, 0, VIEW_W, VIEW_H);
  const half = span / 2;
  for (let k = Math.ceil(-half / step); k * step <= half; k++) {
    const axis = k === 0;
    ctx.strokeStyle = axis ? '#6b7a90' : '#253041';
    ctx.lineWidth = axis ? 1.5 : 1;
    const [px] = view.toPx([k * step, 0]);
    ctx.beginPath(); ctx.moveTo(px, 0); ctx.lineTo(px, VIEW_H); ctx.stroke();
  }
  for (let k = Math.ceil((-0.3 * span) / step); k * step <= 0.3 * span; k++) {
    const axis = k === 0;
    ctx.strokeStyle = axis ? '#6b7a90' : '#253041';
    ctx.lineWidth = axis ? 1.5 : 1;
    const [, py] = view.toPx([0, k * step]);
    ctx.beginPath(); ctx.moveTo(0, py); ctx.lineTo(VIEW_W, py); ctx.stroke();
  }
}

const field = (id, label, value) => h('label', { class: 'field' }, h('span', { text: label }),
  h('input', { id, type: 'text', inputmode: 'decimal', value }));

function sketchDialog(id, title, step, ...content) {
  const box = h('dialog', { id, class: 'dialog sketch-dialog', 'aria-labelledby': `${id}-title` },
    h('p', { class: 'dialog-step', text: step }),
    h('h2', { id: `${id}-title`, text: title }), ...content);
  document.body.append(box);
  return { box, $: (part) => box.querySelector(`#${id}-${part}`) };
}

/*
 * setupSketch({ current, toast, create, cut, holeOutline, sectionAt, getSettings })
 * → { openQuick, openHole, close }. `create(state)` → true when the editor
 * added the body; `cut(request, body)` → a promise of true when the hole
 * was made; `holeOutline(body)` → the body's top-view triangles as flat
 * [x, z, …] (mm) for bodies without a cross-section profile;
 * `sectionAt(body, x, z)` → {top, thickness} or null.
 */
export function setupSketch({ current, toast = () => {}, create, cut, holeOutline = () => [], sectionAt = () => null, getSettings = () => ({}) }) {
  const snap = () => {
    const s = Number(getSettings()?.snap);
    return Number.isFinite(s) && s > 0 ? s : 1;
  };
  let quick = null;
  let hole = null;

  // ------------------------------------------------------------ quick sketch
  const q = { profile: 'rectangle', width: 40, depth: 30, height: 10, x: 0, z: 0 };

  function buildQuick() {
    const ui = sketchDialog('sketch-quick', 'Nakresli svůj první profil', 'SKICA → VYTAŽENÍ',
      h('p', { id: 'sketch-quick-caption', class: 'dialog-text' }),
      h('canvas', { id: 'sketch-quick-view', class: 'sketch-view', width: VIEW_W, height: VIEW_H }),
      h('div', { class: 'field-row' },
        h('label', { class: 'field' }, h('span', { text: 'Profil' }),
          h('select', { id: 'sketch-quick-profile' }, h('option', { value: 'rectangle', text: 'Obdélník' }), h('option', { value: 'circle', text: 'Kruh' }))),
        field('sketch-quick-width', 'Šířka (mm)', ''), field('sketch-quick-depth', 'Hloubka (mm)', ''), field('sketch-quick-height', 'Výška (mm)', '')),
      h('p', { id: 'sketch-quick-summary', class: 'dialog-status', role: 'status' }),
      h('div', { class: 'dialog-actions' },
        h('button', { id: 'sketch-quick-close', type: 'button', class: 'button', text: 'Zavřít' }),
        h('button', { id: 'sketch-quick-create', type: 'button', class: 'button primary', text: 'Vytáhnout do 3D' })));
    const canvas = ui.$('view');
    let press = null, pressView = null, pointer = null;
    const fields = ['width', 'depth', 'height'];
    const show = () => {
      ui.$('profile').value = q.profile;
      for (const k of fields) ui.$(k).value = formatFixed(q[k], 1);
      ui.$('depth').disabled = q.profile === 'circle';
      render();
    };
    const read = () => {
      const v = Object.fromEntries(fields.map((k) => [k, parseNumber(ui.$(k).value)]));
      if (q.profile === 'circle') v.depth = v.width;
      return v;
    };
    const error = (v) => (fields.every((k) => finite(v[k]) && v[k] >= 1 && v[k] <= 1000) ? '' : SKETCH_TEXT.sizes);
    function render() {
      const v = read();
      const bad = error(v);
      const summary = ui.$('summary');
      summary.textContent = bad || `${formatNumber(v.width)} × ${formatNumber(v.depth)} mm → výška ${formatNumber(v.height)} mm`;
      summary.classList.toggle('info', !bad);
      const span = pressView ? pressView.span : quickSpan(q);
      const grid = span > 300 ? 100 : 10;
      ui.$('caption').textContent = `Pohled shora · X → · Z ↓ · dílek ${grid} mm`;
      const ctx = canvas.getContext?.('2d');
      if (!ctx) return;
      const view = pressView?.view ?? topView(canvas, span);
      drawGrid(ctx, view, span, grid);
      const w = (finite(v.width) ? v.width : q.width) * view.scale, d = (finite(v.depth) ? v.depth : q.depth) * view.scale;
      const [cx, cy] = view.toPx([q.x, q.z]);
      ctx.fillStyle = 'rgba(99, 181, 160, 0.45)';
      ctx.strokeStyle = '#63b5a0';
      ctx.lineWidth = 2;
      ctx.beginPath();
      if (q.profile === 'circle') ctx.ellipse(cx, cy, w / 2, w / 2, 0, 0, 2 * Math.PI);
      else ctx.rect(cx - w / 2, cy - d / 2, w, d);
      ctx.fill(); ctx.stroke();
    }
    canvas.addEventListener('pointerdown', (e) => {
      if (pointer !== null || (e.pointerType === 'mouse' && e.button !== 0)) return;
      pointer = e.pointerId;
      canvas.setPointerCapture?.(e.pointerId);
      const span = quickSpan(q);
      pressView = { span, view: topView(canvas, span) };
      press = snapPoint(pressView.view.toMm(e), snap());
    });
    canvas.addEventListener('pointermove', (e) => {
      if (e.pointerId !== pointer || !press) return;
      const point = snapPoint(pressView.view.toMm(e), snap());
      if (point[0] === press[0] && point[1] === press[1]) return;
      const made = dragProfile(q.profile, press, point, snap());
      Object.assign(q, { x: made.u, z: made.v, width: made.width, depth: q.profile === 'circle' ? made.width : made.depth });
      show();
    });
    const release = (e) => {
      if (e.pointerId !== pointer) return;
      pointer = null; press = null; pressView = null;
      render();
    };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    ui.$('profile').addEventListener('change', () => {
      q.profile = ui.$('profile').value === 'circle' ? 'circle' : 'rectangle';
      if (q.profile === 'circle') q.depth = q.width;
      show();
    });
    for (const k of fields) {
      ui.$(k).addEventListener('input', () => {
        const v = read();
        if (finite(v[k]) && v[k] >= 1 && v[k] <= 1000) q[k] = v[k];
        if (q.profile === 'circle') q.depth = q.width;
        render();
      });
    }
    ui.$('close').addEventListener('click', () => ui.box.close());
    ui.$('create').addEventListener('click', () => {
      const v = read();
      const bad = error(v);
      if (bad) {
        ui.$('summary').textContent = bad;
        return;
      }
      if (create({ profile: q.profile, width: v.width, depth: v.depth, height: v.height, x: q.x, z: q.z }) === true) ui.box.close();
    });
    return { ...ui, show };
  }

  function openQuick() {
    quick ??= buildQuick();
    quick.show();
    if (!quick.box.open) quick.box.showModal?.();
  }

  // ------------------------------------------------------------ hole
  const hs = { body: null, mode: 'through', x: 0, z: 0, diameter: 8, depth: 5, span: 40, busy: false, outline: [] };

  function buildHole() {
    const ui = sketchDialog('sketch-hole', 'Kruhová díra', 'ÚPRAVA TĚLESA → DÍRA',
      h('p', { class: 'dialog-text', text: SKETCH_TEXT.holeHint }),
      h('canvas', { id: 'sketch-hole-view', class: 'sketch-view', width: VIEW_W, height: VIEW_H }),
      h('div', { class: 'field-row' },
        h('label', { class: 'field' }, h('span', { text: 'Díra' }),
          h('select', { id: 'sketch-hole-mode' }, h('option', { value: 'through', text: 'Skrz' }), h('option', { value: 'blind', text: 'Do hloubky' }))),
        field('sketch-hole-x', 'Střed X (mm)', '0'), field('sketch-hole-z', 'Střed Z (mm)', '0'),
        field('sketch-hole-diameter', 'Průměr (mm)', '8'), field('sketch-hole-depth', 'Hloubka (mm)', '5')),
      h('div', { id: 'sketch-hole-fractions', class: 'field-row' },
        ...[['1', '¼'], ['2', '½'], ['3', '¾']].map(([n, text]) => h('button', { id: `sketch-hole-q${n}`, type: 'button', class: 'button small', text })),
        h('meter', { id: 'sketch-hole-bar', min: '0', max: '1', value: '0', 'aria-label': 'Hloubka vůči tloušťce' })),
      h('p', { id: 'sketch-hole-summary', class: 'dialog-status', role: 'status' }),
      h('div', { class: 'dialog-actions' },
        h('button', { id: 'sketch-hole-close', type: 'button', class: 'button', text: 'Zavřít' }),
        h('button', { id: 'sketch-hole-create', type: 'button', class: 'button primary', text: 'Vytvořit díru skrz těleso' })));
    const canvas = ui.$('view');
    let pointer = null;
    const read = () => ({
      mode: ui.$('mode').value === 'blind' ? 'blind' : 'through',
      x: parseNumber(ui.$('x').value), z: parseNumber(ui.$('z').value),
      diameter: parseNumber(ui.$('diameter').value), depth: parseNumber(ui.$('depth').value),
    });
    const section = (v) => (finite(v.x) && finite(v.z) ? sectionAt(hs.body, v.x, v.z) : null);
    function problem(v) {
      if (![v.x, v.z, v.diameter].every(finite) || v.diameter < 1 || v.diameter > 1000) return SKETCH_TEXT.hole;
      if (v.mode === 'blind') {
        const s = section(v);
        if (!s) return SKETCH_TEXT.onMaterial;
        if (!finite(v.depth) || v.depth < 0.001 || v.depth >= s.thickness) return SKETCH_TEXT.depth(s.thickness);
      }
      if (profileOf(hs.body)) {
        const message = holeError(hs.body, [...(hs.body.holes ?? []), { x: v.x, z: v.z, diameter: v.diameter }]);
        if (message) return message;
      }
      return '';
    }
    function render() {
      const v = read();
      const blind = v.mode === 'blind';
      ui.$('depth').closest('label').hidden = !blind;
      ui.$('fractions').hidden = !blind;
      ui.$('create').textContent = blind ? 'Vytvořit díru do hloubky' : 'Vytvořit díru skrz těleso';
      const s = blind ? section(v) : null;
      ui.$('bar').value = s && finite(v.depth) ? clamp(v.depth / s.thickness, 0, 1) : 0;
      const bad = problem(v);
      const summary = ui.$('summary');
      if (!hs.busy) {
        summary.textContent = bad || (blind
          ? `Hloubka ${formatNumber(v.depth)} mm · pod středem zbývá ${formatFixed(s.thickness - v.depth, 3)} mm`
          : `Ø ${formatNumber(v.diameter)} mm · skrz celou výšku ${formatNumber(hs.body.size[1])} mm`);
        summary.classList.toggle('info', !bad);
      }
      draw(v);
    }
    function draw(v) {
      const ctx = canvas.getContext?.('2d');
      if (!ctx) return;
      const view = topView(canvas, hs.span);
      drawGrid(ctx, view, hs.span, hs.span > 300 ? 100 : 10);
      const body = hs.body;
      const profile = profileOf(body);
      ctx.fillStyle = 'rgba(99, 138, 181, 0.5)';
      ctx.strokeStyle = '#8fb3e0';
      ctx.lineWidth = 1.5;
      const [cx, cy] = view.toPx([0, 0]);
      const w = body.size[0] * view.scale, d = body.size[2] * view.scale;
      ctx.beginPath();
      if (profile === 'rectangle') ctx.rect(cx - w / 2, cy - d / 2, w, d);
      else if (profile === 'circle') ctx.ellipse(cx, cy, w / 2, d / 2, 0, 0, 2 * Math.PI);
      else {
        const t = hs.outline;
        for (let i = 0; i + 5 < t.length; i += 6) {
          const a = view.toPx([t[i], t[i + 1]]), b = view.toPx([t[i + 2], t[i + 3]]), c = view.toPx([t[i + 4], t[i + 5]]);
          ctx.moveTo(a[0], a[1]); ctx.lineTo(b[0], b[1]); ctx.lineTo(c[0], c[1]); ctx.closePath();
        }
      }
      ctx.fill();
      if (profile) ctx.stroke();
      const circle = (x, z, dia, colour) => {
        const [px, py] = view.toPx([x, z]);
        ctx.beginPath();
        ctx.arc(px, py, Math.max(1, (dia / 2) * view.scale), 0, 2 * Math.PI);
        ctx.fillStyle = colour;
        ctx.fill();
      };
      for (const old of body.holes ?? []) circle(old.x, old.z, old.diameter, '#10161f');
      if ([v.x, v.z, v.diameter].every(finite)) circle(v.x, v.z, v.diameter, 'rgba(240, 140, 60, 0.85)');
    }
    const place = (e) => {
      const [x, z] = snapPoint(topView(canvas, hs.span).toMm(e), snap());
      ui.$('x').value = formatNumber(x, 3, { group: false });
      ui.$('z').value = formatNumber(z, 3, { group: false });
      render();
    };
    canvas.addEventListener('pointerdown', (e) => {
      if (pointer !== null || hs.busy || (e.pointerType === 'mouse' && e.button !== 0)) return;
      pointer = e.pointerId;
      canvas.setPointerCapture?.(e.pointerId);
      place(e);
    });
    canvas.addEventListener('pointermove', (e) => { if (e.pointerId === pointer) place(e); });
    const release = (e) => { if (e.pointerId === pointer) pointer = null; };
    canvas.addEventListener('pointerup', release);
    canvas.addEventListener('pointercancel', release);
    for (const part of ['mode', 'x', 'z', 'diameter', 'depth']) ui.$(part).addEventListener('input', render);
    ui.$('mode').addEventListener('change', render);
    for (const n of [1, 2, 3]) {
      ui.$(`q${n}`).addEventListener('click', () => {
        const s = section(read());
        if (!s) return;
        ui.$('depth').value = formatNumber((s.thickness * n) / 4, 6, { group: false });
        render();
      });
    }
    // no closing while the hole is being made
    ui.box.addEventListener('cancel', (e) => { if (hs.busy) e.preventDefault(); });
    ui.$('close').addEventListener('click', () => { if (!hs.busy) ui.box.close(); });
    ui.$('create').addEventListener('click', async () => {
      if (hs.busy) return;
      const v = read();
      const bad = problem(v);
      const summary = ui.$('summary');
      if (bad) {
        summary.textContent = bad;
        summary.classList.remove('info');
        return;
      }
      const request = { x: v.x, z: v.z, diameter: v.diameter };
      if (v.mode === 'blind') Object.assign(request, { depth: v.depth, top: section(v).top });
      hs.busy = true;
      ui.$('create').disabled = true;
      ui.$('close').disabled = true;
      summary.textContent = SKETCH_TEXT.making;
      summary.classList.add('info');
      try {
        if ((await cut(request, hs.body)) === true) {
          hs.busy = false;
          ui.box.close();
          return;
        }
        summary.textContent = SKETCH_TEXT.hole;
      } catch (e) {
        summary.textContent = e?.message || String(e);
      } finally {
        hs.busy = false;
        ui.$('create').disabled = false;
        ui.$('close').disabled = false;
      }
      summary.classList.remove('info');
    });
    return { ...ui, render };
  }

  function openHole() {
    const body = current();
    if (!body) {
      toast(SKETCH_TEXT.noBody);
      return false;
    }
    hole ??= buildHole();
    const [sx, sy, sz] = body.size;
    Object.assign(hs, { body, span: Math.max(40, 1.4 * sx, (1.4 * sz) / 0.6), outline: profileOf(body) ? [] : holeOutline(body) ?? [] });
    hole.$('mode').value = 'through';
    hole.$('x').value = '0';
    hole.$('z').value = '0';
    hole.$('diameter').value = formatNumber(Math.max(1, Math.min(8, Math.min(sx, sz) / 3)), 3, { group: false });
    hole.$('depth').value = formatNumber(sy / 2, 3, { group: false });
    hole.render();
    if (!hole.box.open) hole.box.showModal?.();
    return true;
  }

  return {
    openQuick,
    openHole,
    close() {
      quick?.box.close();
      if (!hs.busy) hole?.box.close();
    },
  };
}
