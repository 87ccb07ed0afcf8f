// The dialog "Nakreslit tvar s kótami": clicking the outline, the side and
// corner editors, corner drags through the constraint solver, undo and
// redo of the sketch's own edits, and creating the part.

import { h } from './app-dom.js';
import { formatFixed, formatNumber, parseNumber } from './format.js';
import {
  solve, autoConstraints, pruneConstraints, conflictMessage, CONSTRAINT_LABELS, CONSTRAINT_ICONS,
} from './constraints.js';
import { sketchPoint, sketchError, sketchRecipe, sketchBody, SKETCH_MESSAGES, MAX_SKETCH_POINTS, SKETCH_NAME } from './poly-sketch.js';
import { SKETCH_VIEW, sketchView, sideLabels, labelAt, cornerAt, drawSketch } from './poly-sketch-view.js';
import { newId } from './ids.js';

export const POLY_TEXT = Object.freeze({
  start: 'Klikni do mřížky a začni kreslit.',
  points: (n) => `Bodů: ${n}. Uzavři tvar klikem na první (oranžový) bod.`,
  closed: 'Tvar je uzavřený. Klik na číslo u strany = délka, oblouk a vazby (═ vodorovně, ∥ rovnoběžně…). Roh: klik = zaoblení, tažení = posun.',
  length: 'Délka musí být 0,1 až 1 000 mm.',
  bulge: (half) => `Vyboulení oblouku musí být mezi 0,05 a ${formatNumber(half)} mm.`,
  both: 'Strana nemůže být vodorovná i svislá zároveň.',
  adjacentPar: 'Sousední strany nemůžou být rovnoběžné (splynuly by do jedné čáry). Vyber jinou stranu.',
  radius: 'Zaoblení musí být 0 až 200 mm.',
  busy: 'Počítám…',
  created: 'Díl vytvořen. Rozměry a další úpravy najdeš vpravo, kroky v Historii úprav.',
  refused: (reason) => `Díl nejde vytvořit: ${reason}`,
});

const RELATIONS = ['par', 'perp', 'eq'];
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const r3 = (v) => Math.round(v * 1000) / 1000 + 0;
const copy = (v) => JSON.parse(JSON.stringify(v));

function build() {
  const field = (id, label, value, extra = {}) => h('label', { class: 'field' }, h('span', { text: label }), h('input', { id, type: 'text', inputmode: 'decimal', value, ...extra }));
  const btn = (id, text, cls = 'button small') => h('button', { id, type: 'button', class: cls, text });
  const side = h('div', { id: 'poly-side', class: 'poly-editor', hidden: true },
    h('h3', { id: 'poly-side-title' }),
    field('poly-side-length', 'Délka (mm)', ''),
    h('label', { class: 'field' }, h('span', { text: 'Tvar strany' }),
      h('select', { id: 'poly-side-shape' }, h('option', { value: 'line', text: 'Rovná čára' }), h('option', { value: 'arc', text: 'Oblouk' }))),
    field('poly-side-bulge', 'Vyboulení (mm, záporné = na druhou stranu)', ''),
    h('div', { id: 'poly-side-cons', class: 'poly-cons' },
      ...[['h', '═ Vodorovně'], ['v', '‖ Svisle'], ['len', '🔒 Pevná délka']].map(([k, text]) => h('label', { class: 'check' }, h('input', { id: `poly-side-${k}`, type: 'checkbox' }), h('span', { text }))),
      h('div', { id: 'poly-side-relation-row', class: 'field-row' },
        h('label', { class: 'field' }, h('span', { text: 'Vazba k jiné straně' }),
          h('select', { id: 'poly-side-relation' }, h('option', { value: '', text: '—' }),
            ...RELATIONS.map((t) => h('option', { value: t, text: `${CONSTRAINT_ICONS[t]} ${CONSTRAINT_LABELS[t]}` })))),
        h('label', { class: 'field' }, h('span', { text: 'Strana' }), h('select', { id: 'poly-side-other' }))),
      h('ul', { id: 'poly-side-relations', class: 'poly-relations' })),
    h('p', { id: 'poly-side-error', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' }, btn('poly-side-close', 'Zavřít'), btn('poly-side-apply', 'Použít', 'button small primary')));
  const corner = h('div', { id: 'poly-corner', class: 'poly-editor', hidden: true },
    h('h3', { id: 'poly-corner-title' }),
    field('poly-corner-radius', 'Zaoblení rohu (mm, 0 = ostrý)', '0'),
    h('p', { id: 'poly-corner-error', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' }, btn('poly-corner-close', 'Zavřít'), btn('poly-corner-apply', 'Použít', 'button small primary')));
  const dialog = h('dialog', { id: 'poly-sketch-dialog', class: 'dialog poly-sketch-dialog', 'aria-labelledby': 'poly-sketch-title' },
    h('h2', { id: 'poly-sketch-title', text: 'Nakreslit tvar s kótami' }),
    h('div', { class: 'field-row' },
      h('label', { class: 'field' }, h('span', { text: 'Způsob' }),
        h('select', { id: 'poly-mode' }, h('option', { value: 'extrude', text: 'Vytáhnout do výšky' }), h('option', { value: 'revolve', text: 'Otočit kolem osy (rotační díl)' }))),
      h('button', { id: 'poly-zoom-in', type: 'button', class: 'button small', text: '＋', 'aria-label': 'Přiblížit' }),
      h('button', { id: 'poly-zoom-out', type: 'button', class: 'button small', text: '－', 'aria-label': 'Oddálit' })),
    h('canvas', { id: 'poly-canvas', class: 'sketch-view', width: SKETCH_VIEW.width, height: SKETCH_VIEW.height }),
    h('p', { id: 'poly-info', class: 'dialog-text', role: 'status' }),
    // the side labels of the canvas as text, for screen readers
    h('ol', { id: 'poly-sides', class: 'poly-sides', 'aria-label': 'Strany tvaru' }),
    h('div', { class: 'field-row' }, btn('poly-close-outline', 'Uzavřít tvar'), btn('poly-back', '↶ Zpět bod'), btn('poly-clear', 'Začít znovu')),
    side, corner,
    h('div', { class: 'field-row' },
      field('poly-height', 'Výška vytažení (mm)', '10'), field('poly-taper', 'Zúžení nahoru (%)', '0'),
      field('poly-angle', 'Úhel otočení (°)', '360'),
      h('label', { class: 'field' }, h('span', { text: 'Název dílu' }), h('input', { id: 'poly-name', type: 'text', maxlength: '60', value: SKETCH_NAME }))),
    h('p', { id: 'poly-status', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' }, btn('poly-cancel', 'Zavřít', 'button'), btn('poly-create', 'Vytáhnout do 3D', 'button primary')));
  document.body.append(dialog);
  return { dialog, $: (id) => dialog.querySelector(`#${id}`) };
}

/*
 * createPolySketchDialog({ insert, analyze, toast, getSnap }) → { open }.
 * analyze(recipe) → a promise of the kernel's recentred result;
 * insert(bodies, results) → true when the editor added them.
 */
export function createPolySketchDialog({ insert, analyze, toast = () => {}, getSnap = () => 1 }) {
  let ui = null;
  const s = { points: [], bulges: [], radii: [], cons: [], closed: false, mode: 'extrude', span: 200 };
  let undoStack = [], redoStack = [];
  let pointer = null; // rubber band end (mm)
  let press = null; // { id, px, py, corner, start, moved }
  let sideIndex = -1, cornerIndex = -1;
  let busy = false;

  const step = () => {
    const v = Number(getSnap());
    return Number.isFinite(v) && v > 0 ? v : 1;
  };
  const revolve = () => s.mode === 'revolve';
  const view = () => sketchView(s.span, revolve());
  const snapshot = () => copy({ points: s.points, bulges: s.bulges, radii: s.radii, cons: s.cons, closed: s.closed });
  const restore = (snap) => Object.assign(s, copy(snap));
  function record() {
    undoStack.push(snapshot());
    if (undoStack.length > 200) undoStack.shift();
    redoStack = [];
  }
  // Undo takes from one stack and keeps the present on the other; redo the reverse.
  function travel(from, to) {
    if (!from.length) return;
    to.push(snapshot());
    restore(from.pop());
    closeEditors();
    render();
  }
  const undo = () => travel(undoStack, redoStack);
  const redo = () => travel(redoStack, undoStack);

  const state = () => ({
    points: s.points, bulges: s.bulges, radii: s.radii, mode: s.mode,
    height: parseNumber(ui.$('poly-height').value), taper: parseNumber(ui.$('poly-taper').value), angle: parseNumber(ui.$('poly-angle').value),
  });

  function info() {
    if (!s.points.length) return POLY_TEXT.start;
    if (!s.closed) return POLY_TEXT.points(s.points.length);
    return sketchError(state()) || POLY_TEXT.closed;
  }

  function render() {
    if (!ui) return;
    const rev = revolve();
    ui.$('poly-height').closest('label').hidden = rev;
    ui.$('poly-taper').closest('label').hidden = rev;
    ui.$('poly-angle').closest('label').hidden = !rev;
    ui.$('poly-create').textContent = rev ? 'Otočit do 3D' : 'Vytáhnout do 3D';
    ui.$('poly-close-outline').disabled = s.closed || s.points.length < 3;
    ui.$('poly-info').textContent = info();
    const labels = sideLabels(s, view()).map((l) => h('li', { text: l.text }));
    ui.$('poly-sides').replaceChildren(...labels);
    const ctx = ui.$('poly-canvas').getContext?.('2d');
    if (ctx) drawSketch(ctx, s, view(), { pointer, revolve: rev });
  }

  const canvasPx = (e) => {
    const c = ui.$('poly-canvas');
    const rect = c.getBoundingClientRect();
    return [((e.clientX - rect.left) * SKETCH_VIEW.width) / (rect.width || SKETCH_VIEW.width),
      ((e.clientY - rect.top) * SKETCH_VIEW.height) / (rect.height || SKETCH_VIEW.height)];
  };

  function closeOutline() {
    if (s.closed || s.points.length < 3) return;
    record();
    s.closed = true;
    while (s.bulges.length < s.points.length) s.bulges.push(0);
    s.cons = autoConstraints(s.points, true, s.cons);
    pointer = null;
    render();
  }

  function addPoint(mm, shift) {
    const n = s.points.length;
    const next = sketchPoint(n ? s.points[n - 1] : null, mm, { step: step(), shift, revolve: revolve() });
    if (!next) return;
    if (n >= MAX_SKETCH_POINTS) {
      status(SKETCH_MESSAGES.tooMany);
      return;
    }
    record();
    s.points.push(next);
    s.bulges.push(0);
    s.radii.push(0);
    render();
  }

  // ------------------------------------------------------------ editors
  function closeEditors() {
    sideIndex = -1;
    cornerIndex = -1;
    if (ui) {
      ui.$('poly-side').hidden = true;
      ui.$('poly-corner').hidden = true;
    }
  }
  const sideLength = (i) => {
    const a = s.points[i], b = s.points[(i + 1) % s.points.length];
    return Math.hypot(b[0] - a[0], b[1] - a[1]);
  };
  const sideTotal = () => (s.closed ? s.points.length : s.points.length - 1);

  function relationList() {
    const list = ui.$('poly-side-relations');
    list.replaceChildren();
    s.cons.forEach((c, i) => {
      if (c.seg !== sideIndex || !RELATIONS.includes(c.type)) return;
      const remove = h('button', { type: 'button', class: 'button small', text: '✕', 'aria-label': 'Odebrat vazbu', 'data-index': String(i) });
      remove.addEventListener('click', () => {
        record();
        s.cons = s.cons.filter((_, k) => k !== i);
        relationList();
        render();
      });
      list.append(h('li', {}, h('span', { text: `${CONSTRAINT_ICONS[c.type]} ${CONSTRAINT_LABELS[c.type]} ${c.other + 1}` }), remove));
    });
  }

  function openSide(i) {
    closeEditors();
    sideIndex = i;
    const len = sideLength(i);
    const bulge = s.bulges[i] || 0;
    ui.$('poly-side-title').textContent = `Strana ${i + 1}`;
    ui.$('poly-side-length').value = formatFixed(len, 2).replace(/,?0+$/, '') || '0';
    ui.$('poly-side-shape').value = bulge ? 'arc' : 'line';
    ui.$('poly-side-bulge').value = formatNumber(bulge || len / 4, 3, { group: false });
    ui.$('poly-side-cons').hidden = !s.closed;
    for (const k of ['h', 'v', 'len']) ui.$(`poly-side-${k}`).checked = s.cons.some((c) => c.seg === i && c.type === k);
    ui.$('poly-side-relation-row').hidden = sideTotal() <= 2;
    ui.$('poly-side-relation').value = '';
    const other = ui.$('poly-side-other');
    other.replaceChildren(...Array.from({ length: sideTotal() }, (_, k) => k).filter((k) => k !== i)
      .map((k) => h('option', { value: String(k), text: String(k + 1) })));
    ui.$('poly-side-error').textContent = '';
    relationList();
    syncBulge();
    ui.$('poly-side').hidden = false;
    ui.$('poly-side-length').focus();
  }
  const syncBulge = () => { ui.$('poly-side-bulge').closest('label').hidden = ui.$('poly-side-shape').value !== 'arc'; };

  function applySide() {
    const i = sideIndex;
    if (i < 0) return;
    const fail = (text) => { ui.$('poly-side-error').textContent = text; };
    const typed = parseNumber(ui.$('poly-side-length').value);
    if (!(finite(typed) && typed >= 0.1 && typed <= 1000)) return fail(POLY_TEXT.length);
    const arc = ui.$('poly-side-shape').value === 'arc';
    const bulge = parseNumber(ui.$('poly-side-bulge').value);
    if (arc && !(finite(bulge) && Math.abs(bulge) >= 0.05 && Math.abs(bulge) < typed / 2)) return fail(POLY_TEXT.bulge(typed / 2));
    const n = s.points.length;
    let points = s.points, cons = s.cons;
    if (s.closed) {
      const wantH = ui.$('poly-side-h').checked, wantV = ui.$('poly-side-v').checked, wantLen = ui.$('poly-side-len').checked;
      if (wantH && wantV) return fail(POLY_TEXT.both);
      cons = cons.filter((c) => !(c.seg === i && ['h', 'v', 'len'].includes(c.type)));
      if (wantH) cons.push({ type: 'h', seg: i });
      if (wantV) cons.push({ type: 'v', seg: i });
      const shown = Math.round(sideLength(i) * 100) / 100;
      if (wantLen || Math.abs(typed - shown) > 1e-6) cons.push({ type: 'len', seg: i, value: typed });
      const relation = ui.$('poly-side-relation').value;
      if (RELATIONS.includes(relation) && sideTotal() > 2) {
        const other = Number(ui.$('poly-side-other').value);
        const adjacent = other === (i + 1) % n || other === (i - 1 + n) % n;
        if (relation === 'par' && adjacent) return fail(POLY_TEXT.adjacentPar);
        cons.push({ type: relation, seg: i, other });
      }
      const weights = points.map((_, k) => (k === 0 ? 1000 : 1));
      const solved = solve(points, cons, { weights });
      if (!solved.ok) return fail(conflictMessage(cons, solved.conflicts));
      points = solved.points;
    } else {
      const a = points[i], b = points[i + 1];
      const len = sideLength(i);
      const change = typed - len;
      const [ux, uz] = len > 0 ? [(b[0] - a[0]) / len, (b[1] - a[1]) / len] : [1, 0];
      points = points.map((p, k) => (k > i ? [r3(p[0] + change * ux), r3(p[1] + change * uz)] : p));
    }
    record();
    s.points = points;
    s.cons = cons;
    s.bulges[i] = arc ? bulge : 0;
    closeEditors();
    render();
    return true;
  }

  function openCorner(i) {
    closeEditors();
    cornerIndex = i;
    ui.$('poly-corner-title').textContent = `Roh ${i + 1}`;
    ui.$('poly-corner-radius').value = formatNumber(s.radii[i] || 0, 3, { group: false });
    ui.$('poly-corner-error').textContent = '';
    ui.$('poly-corner').hidden = false;
    ui.$('poly-corner-radius').focus();
  }
  function applyCorner() {
    const r = parseNumber(ui.$('poly-corner-radius').value);
    if (!(finite(r) && r >= 0 && r <= 200)) {
      ui.$('poly-corner-error').textContent = POLY_TEXT.radius;
      return;
    }
    record();
    s.radii[cornerIndex] = r;
    closeEditors();
    render();
  }

  const status = (text, ok = false) => {
    ui.$('poly-status').textContent = text;
    ui.$('poly-status').classList.toggle('info', ok);
  };

  // ------------------------------------------------------------ pointer
  function bind() {
    const canvas = ui.$('poly-canvas');
    canvas.addEventListener('pointerdown', (e) => {
      if (press || busy || (e.pointerType === 'mouse' && e.button !== 0)) return;
      // the canvas takes no focus: an editor opened here keeps its field focused
      e.preventDefault();
      const [px, py] = canvasPx(e);
      const v = view();
      const label = labelAt(sideLabels(s, v), px, py);
      if (s.closed) {
        const c = cornerAt(s.points, v, px, py, 9);
        if (c >= 0) {
          press = { id: e.pointerId, px, py, corner: c, start: snapshot(), moved: false };
          canvas.setPointerCapture?.(e.pointerId);
          return;
        }
        if (label >= 0) openSide(label);
        return;
      }
      if (label >= 0 && cornerAt(s.points, v, px, py, 12) < 0) {
        openSide(label);
        return;
      }
      if (s.points.length >= 3 && cornerAt([s.points[0]], v, px, py, 12) === 0) {
        closeOutline();
        return;
      }
      addPoint(v.toMm([px, py]), e.shiftKey);
    });
    canvas.addEventListener('pointermove', (e) => {
      const [px, py] = canvasPx(e);
      const v = view();
      if (press && e.pointerId === press.id) {
        if (!press.moved && Math.hypot(px - press.px, py - press.py) < 4) return;
        press.moved = true;
        const mm = v.toMm([px, py]);
        const at = e.shiftKey ? [r3(mm[0]), r3(mm[1])] : sketchPoint(null, mm, { step: step(), shift: true });
        const fix = { type: 'fix', point: press.corner, at };
        const solved = solve(press.start.points, [...press.start.cons, fix], { iterations: 30, conflicts: false });
        if (solved.ok) {
          s.points = solved.points;
          render();
        }
        return;
      }
      if (!s.closed && s.points.length) {
        const n = s.points.length;
        pointer = sketchPoint(s.points[n - 1], v.toMm([px, py]), { step: step(), shift: e.shiftKey, revolve: revolve() }) ?? s.points[n - 1];
        render();
      }
    });
    canvas.addEventListener('pointerup', (e) => {
      if (!press || e.pointerId !== press.id) return;
      const done = press;
      press = null;
      if (!done.moved) {
        openCorner(done.corner);
        return;
      }
      const now = snapshot();
      if (JSON.stringify(now.points) !== JSON.stringify(done.start.points)) {
        undoStack.push(done.start);
        redoStack = [];
      }
    });
    canvas.addEventListener('pointercancel', (e) => {
      if (!press || e.pointerId !== press.id) return;
      restore(press.start);
      press = null;
      render();
    });
    canvas.addEventListener('pointerleave', () => {
      if (pointer) {
        pointer = null;
        render();
      }
    });

    ui.$('poly-close-outline').addEventListener('click', closeOutline);
    ui.$('poly-back').addEventListener('click', () => {
      if (!s.points.length) return;
      record();
      if (s.closed) s.closed = false;
      else {
        s.points.pop();
        s.bulges.length = Math.min(s.bulges.length, s.points.length);
        s.radii.length = s.points.length;
      }
      s.cons = pruneConstraints(s.cons, s.points.length, s.closed);
      closeEditors();
      render();
    });
    ui.$('poly-clear').addEventListener('click', () => {
      if (!s.points.length) return;
      record();
      Object.assign(s, { points: [], bulges: [], radii: [], cons: [], closed: false });
      closeEditors();
      render();
    });
    ui.$('poly-zoom-in').addEventListener('click', () => { s.span = Math.max(20, s.span / 1.5); render(); });
    ui.$('poly-zoom-out').addEventListener('click', () => { s.span = Math.min(1200, s.span * 1.5); render(); });
    ui.$('poly-mode').addEventListener('change', () => { s.mode = ui.$('poly-mode').value === 'revolve' ? 'revolve' : 'extrude'; render(); });
    for (const id of ['poly-height', 'poly-taper', 'poly-angle']) ui.$(id).addEventListener('input', render);
    ui.$('poly-side-shape').addEventListener('change', syncBulge);
    ui.$('poly-side-apply').addEventListener('click', applySide);
    ui.$('poly-side-close').addEventListener('click', closeEditors);
    ui.$('poly-corner-apply').addEventListener('click', applyCorner);
    ui.$('poly-corner-close').addEventListener('click', closeEditors);
    for (const [panel, apply] of [['poly-side', applySide], ['poly-corner', applyCorner]]) {
      ui.$(panel).addEventListener('keydown', (e) => {
        if (e.key === 'Enter' && e.target.tagName !== 'BUTTON') {
          e.preventDefault();
          apply();
        } else if (e.key === 'Escape') {
          e.preventDefault();
          e.stopPropagation();
          closeEditors();
        }
      });
    }
    // Esc closes an open editor first, the dialog only after; never while creating
    ui.dialog.addEventListener('cancel', (e) => {
      if (busy || sideIndex >= 0 || cornerIndex >= 0) {
        e.preventDefault();
        closeEditors();
      }
    });
    ui.dialog.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey) || e.key.toLowerCase() !== 'z') return;
      if (e.target.tagName === 'INPUT' && e.target.type === 'text') return;
      e.preventDefault();
      e.stopPropagation();
      if (e.shiftKey) redo();
      else undo();
    });
    ui.$('poly-cancel').addEventListener('click', () => { if (!busy) ui.dialog.close(); });
    ui.$('poly-create').addEventListener('click', create);
  }

  async function create() {
    if (busy) return;
    if (!s.closed) {
      status(s.points.length < 3 ? SKETCH_MESSAGES.fewPoints : POLY_TEXT.points(s.points.length));
      return;
    }
    const current = state();
    const problem = sketchError(current);
    if (problem) {
      status(problem);
      return;
    }
    busy = true;
    ui.$('poly-create').disabled = true;
    status(POLY_TEXT.busy, true);
    try {
      const recipe = sketchRecipe(current);
      const result = await analyze(recipe);
      const body = sketchBody(result, { id: newId(), name: ui.$('poly-name').value });
      if (insert([body], [result]) !== true) throw new Error(SKETCH_MESSAGES.range);
      toast(POLY_TEXT.created);
      busy = false;
      ui.dialog.close();
    } catch (e) {
      status(POLY_TEXT.refused(e?.message || String(e)));
    } finally {
      busy = false;
      ui.$('poly-create').disabled = false;
    }
  }

  /* open({ outline, mode }): a fresh sketch, closed with automatic constraints when an outline is given. */
  function open({ outline, mode } = {}) {
    if (!ui) {
      ui = build();
      bind();
    }
    s.mode = mode === 'revolve' ? 'revolve' : 'extrude';
    ui.$('poly-mode').value = s.mode;
    const pts = Array.isArray(outline) ? outline.filter((p) => Array.isArray(p) && finite(p[0]) && finite(p[1])).slice(0, MAX_SKETCH_POINTS).map((p) => [r3(p[0]), r3(p[1])]) : [];
    if (pts.length >= 3) {
      const largest = Math.max(...pts.flat().map(Math.abs));
      Object.assign(s, { points: pts, bulges: pts.map(() => 0), radii: pts.map(() => 0), cons: autoConstraints(pts, true), closed: true, span: Math.min(1200, Math.max(20, 2.6 * largest)) });
    } else {
      Object.assign(s, { points: [], bulges: [], radii: [], cons: [], closed: false, span: 200 });
    }
    undoStack = [];
    redoStack = [];
    pointer = null;
    press = null;
    closeEditors();
    status('');
    render();
    if (!ui.dialog.open) ui.dialog.showModal?.();
    return true;
  }

  return { open, state: () => copy(s) };
}

/*
 * setupPolySketch({ insert, analyze, toast, getSnap }) → { open }: the
 * dialog "Nakreslit tvar s kótami", opened with {outline, mode}.
 * `analyze(recipe)` → a promise of the kernel's recentred result;
 * `insert(bodies, results)` adds the new part through the editor.
 */
export function setupPolySketch({ insert, analyze, toast, getSnap }) {
  const dialog = createPolySketchDialog({ insert, analyze, toast, getSnap });
  return { open: (options) => dialog.open(options) };
}
