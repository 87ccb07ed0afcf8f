// The mesh editor dialog: selection in three modes, modal move / rotate /
// scale / extrude with typed values, axis lock and snapping, the polygon
// operations, X symmetry, its own undo and applying the result as a mesh
// body. Built on first use; one WebGL renderer serves every opening.

import { h } from './app-dom.js';
import * as PM from './poly-mesh.js';
import { sculptMeshBody, partInMillimetres } from './mesh-edit-bodies.js';
import { createMeshView } from './mesh-edit-view.js';
import { countText, formatFixed, formatNumber, parseNumber } from './format.js';

export const MESH_EDIT_MESSAGES = Object.freeze({
  tooMany: (n) => `Díl má příliš mnoho ploch (${formatNumber(n)}). Úprava sítě zvládne nejvýš ${formatNumber(PM.MAX_FACES)}.`,
  empty: 'Síť je prázdná.',
  holesTitle: 'Síť má díry',
  holesText: 'Síť není uzavřená, takže nepůjde správně vytisknout. Přesto použít?',
  holesOk: 'Přesto použít',
  applied: 'Úprava sítě použita.',
  extruded: 'Plochy vytaženy. Doladit je můžeš tažením.',
  inset: 'Plochy vsazeny.',
  deleted: 'Plochy smazány. Síť je teď otevřená.',
  loop: 'Smyčkový řez přidán.',
  smoothed: 'Síť vyhlazena.',
  bevelled: 'Hrany zkoseny.',
  needFaces: 'Vyber plochy.',
  needEdge: 'Vyber jednu hranu.',
  needEdges: 'Vyber hrany nebo plochy.',
});
const T = MESH_EDIT_MESSAGES;
const UNDO_LIMIT = 30;
const AXIS = { x: 0, y: 1, z: 2 };
const DEG = Math.PI / 180;

const statusText = (mesh) => `${countText(mesh.faces.length, 'plocha', 'plochy', 'ploch')} · ${countText(mesh.verts.length, 'bod', 'body', 'bodů')} · ${PM.isClosed(mesh) ? 'uzavřené těleso' : '⚠ otevřená síť (k tisku ji uzavři)'}`;

function build() {
  const field = (id, label, value) => h('label', { class: 'field mesh-edit-field' }, h('span', { text: label }), h('input', { id, type: 'text', inputmode: 'decimal', value }));
  const btn = (id, text, title) => h('button', { id, type: 'button', class: 'button small', text, title });
  const check = (id, label, on) => h('label', { class: 'check' }, h('input', { id, type: 'checkbox', checked: on }), h('span', { text: label }));
  const dialog = h('dialog', { id: 'mesh-edit-dialog', class: 'dialog mesh-edit-dialog', 'aria-labelledby': 'mesh-edit-title' },
    h('h2', { id: 'mesh-edit-title', text: 'Úprava sítě' }),
    h('div', { class: 'mesh-edit-bar' },
      btn('mesh-edit-mode-vert', 'Body (1)'), btn('mesh-edit-mode-edge', 'Hrany (2)'), btn('mesh-edit-mode-face', 'Plochy (3)'),
      btn('mesh-edit-all', 'Vše (A)'), btn('mesh-edit-undo', '↶'), btn('mesh-edit-redo', '↷'),
      check('mesh-edit-multi', 'Vícenásobný výběr', false), check('mesh-edit-drag', 'Posun tažením', false),
      check('mesh-edit-symmetry', 'Symetrie podle osy X', false), check('mesh-edit-smooth', 'Hladké stínování', false)),
    h('div', { id: 'mesh-edit-view', class: 'mesh-edit-view', tabindex: '0' }),
    h('p', { id: 'mesh-edit-status', class: 'dialog-status info', role: 'status' }),
    h('p', { id: 'mesh-edit-modal', class: 'dialog-status' }),
    h('div', { class: 'mesh-edit-bar' },
      btn('mesh-edit-move', 'Posun', 'G'), btn('mesh-edit-rotate', 'Otočit', 'R'), btn('mesh-edit-scale', 'Měřítko', 'S'),
      btn('mesh-edit-extrude', 'Vytáhnout', 'E'), field('mesh-edit-amount', 'Vytažení (mm)', '5'),
      btn('mesh-edit-inset', 'Vsadit'), btn('mesh-edit-delete', 'Smazat'), btn('mesh-edit-loop', 'Řez'),
      btn('mesh-edit-smooth-step', 'Vyhladit'), btn('mesh-edit-bevel', 'Zkosit'), field('mesh-edit-bevel-width', 'Zkosení (mm)', '1')),
    h('div', { class: 'mesh-edit-bar' },
      field('mesh-edit-step', 'Krok (mm)', '1'),
      ...['x', 'y', 'z'].flatMap((a) => [btn(`mesh-edit-${a}-minus`, `−${a.toUpperCase()}`), btn(`mesh-edit-${a}-plus`, `+${a.toUpperCase()}`)]),
      btn('mesh-edit-grow', '×1,1'), btn('mesh-edit-shrink', '÷1,1'),
      ...['x', 'y', 'z'].map((a) => btn(`mesh-edit-turn-${a}`, `⟳ ${a.toUpperCase()} 15°`))),
    h('p', { id: 'mesh-edit-message', class: 'dialog-status', role: 'alert' }),
    h('div', { class: 'dialog-actions' }, btn('mesh-edit-cancel', 'Zrušit'), h('button', { id: 'mesh-edit-apply', type: 'button', class: 'button primary', text: 'Použít' })));
  document.body.append(dialog);
  const $ = (id) => dialog.querySelector(`#${id}`);
  return { dialog, $ };
}

const defaultAsk = async (title, text) => window.confirm(`${title}\n\n${text}`);

/*
 * setupMeshEdit({ getPart, commit, toast, ask }) → { open(mode), close, snapshot }
 * getPart() → { body, source (drawn geometry), scale } or throws the editor's
 * refusal; commit(body) stores the new body or throws; ask(title, text,
 * label) → a promise of true to go on with an open mesh.
 */
export function setupMeshEdit({ getPart, commit, toast = () => {}, ask = defaultAsk }) {
  let ui = null;
  let view = null;
  let st = null;

  const message = (text) => {
    ui.$('mesh-edit-message').textContent = text;
  };
  const redraw = () => {
    view?.show(st.mesh, st.mode, st.selection, st.smooth);
    ui.$('mesh-edit-status').textContent = statusText(st.mesh);
    for (const m of ['vert', 'edge', 'face']) ui.$(`mesh-edit-mode-${m}`).setAttribute('aria-pressed', String(st.mode === m));
  };
  const snapshot = () => ({ mesh: PM.cloneMesh(st.mesh), selection: [...st.selection], mode: st.mode });
  function pushUndo(entry = snapshot()) {
    st.undo.push(entry);
    if (st.undo.length > UNDO_LIMIT) st.undo.shift();
    st.redo = [];
  }
  function restore(s) {
    st.mesh = s.mesh;
    st.selection = s.selection;
    st.mode = s.mode;
  }

  // One undoable operation: a refusal restores everything and shows its message.
  function operation(fn, done) {
    if (!st || st.modal) return false;
    const before = snapshot();
    try {
      const out = fn(st.mesh);
      if (out.faces.length > PM.MAX_FACES) throw new Error(PM.POLY_MESSAGES.tooMany);
      pushUndo(before);
      st.mesh = { verts: out.verts, faces: out.faces };
      if (out.selection) st.selection = out.selection;
      st.partners = null;
      message(done);
      redraw();
      return true;
    } catch (e) {
      restore(before);
      message(e.message);
      redraw();
      return false;
    }
  }

  const faces = () => (st.mode === 'face' ? st.selection : PM.convertSelection(st.mesh, st.mode, 'face', st.selection));
  const needFaces = () => (faces().length ? faces() : (() => { throw new Error(T.needFaces); })());
  const number = (id, fallback) => {
    const v = parseNumber(ui.$(id).value);
    return Number.isFinite(v) ? v : fallback;
  };
  const selectedVerts = () => PM.selectionVerts(st.mesh, st.mode, st.selection);
  const centreOf = (verts) => {
    const c = [0, 0, 0];
    for (const v of verts) for (let k = 0; k < 3; k++) c[k] += st.mesh.verts[v][k] / verts.length;
    return c;
  };
  const symmetric = () => ui.$('mesh-edit-symmetry').checked;
  const partners = () => (st.partners ??= PM.mirrorPartners(st.mesh));

  function moveBy(fn) {
    const verts = selectedVerts();
    if (!verts.length) return;
    operation((m) => PM.transformVerts(m, verts, fn, symmetric(), partners()), '');
  }

  function rotateAbout(p, c, axis, angle) {
    const a = angle * DEG, cos = Math.cos(a), sin = Math.sin(a);
    const d = [p[0] - c[0], p[1] - c[1], p[2] - c[2]];
    const [i, j] = [[1, 2], [2, 0], [0, 1]][axis];
    const out = [...d];
    out[i] = d[i] * cos - d[j] * sin;
    out[j] = d[i] * sin + d[j] * cos;
    return [out[0] + c[0], out[1] + c[1], out[2] + c[2]];
  }

  // ---- modal transforms
  function startModal(kind, x, y) {
    if (!st || st.modal) return;
    const before = snapshot();
    if (kind === 'extrude') {
      let out;
      try {
        out = PM.extrudeFaces(st.mesh, needFaces(), 0);
      } catch (e) {
        message(e.message);
        return;
      }
      st.mesh = { verts: out.verts, faces: out.faces };
      st.mode = 'face';
      st.selection = out.selection;
    }
    const verts = selectedVerts();
    if (!verts.length) {
      restore(before);
      return;
    }
    let normal = [0, 1, 0];
    if (kind === 'extrude') {
      normal = [0, 0, 0];
      for (const f of st.selection) normal = normal.map((v, k) => v + PM.faceNormal(st.mesh, f)[k]);
      const l = Math.hypot(...normal) || 1;
      normal = normal.map((v) => v / l);
    }
    const centre = centreOf(verts);
    const base = PM.cloneMesh(st.mesh);
    st.modal = { kind, before, base, verts, centre, normal, x0: x, y0: y, x, y, axis: null, typed: '', snap: false, partners: PM.mirrorPartners(base) };
    view?.setOrbit(false);
    updateModal();
  }

  function modalAmount(m) {
    const typed = parseNumber(m.typed);
    const frame = view ? view.screenFrame(m.centre) : { perPixel: 0.1, right: [1, 0, 0], up: [0, 1, 0], view: [0, 0, -1] };
    const dx = m.x - m.x0, dy = m.y - m.y0;
    if (m.kind === 'move' || m.kind === 'extrude') {
      if (m.typed !== '' && Number.isFinite(typed)) {
        if (m.kind === 'extrude') return { vector: m.normal.map((v) => v * typed), value: typed };
        const dir = [0, 0, 0];
        dir[m.axis ?? 0] = 1;
        return { vector: dir.map((v) => v * typed), value: typed };
      }
      let v = [0, 1, 2].map((k) => (frame.right[k] * dx - frame.up[k] * dy) * frame.perPixel);
      if (m.kind === 'extrude') {
        let d = v[0] * m.normal[0] + v[1] * m.normal[1] + v[2] * m.normal[2];
        if (m.snap) d = Math.round(d);
        return { vector: m.normal.map((n) => n * d), value: d };
      }
      if (m.axis !== null) v = v.map((c, k) => (k === m.axis ? c : 0));
      if (m.snap) v = v.map(Math.round);
      return { vector: v, value: m.axis !== null ? v[m.axis] : Math.hypot(...v) };
    }
    const c = view ? view.toScreen(m.centre) : { x: m.x0 - 50, y: m.y0 };
    if (m.kind === 'scale') {
      if (m.typed !== '' && Number.isFinite(typed)) return { value: typed };
      const start = Math.max(20, Math.hypot(m.x0 - c.x, m.y0 - c.y));
      let f = Math.hypot(m.x - c.x, m.y - c.y) / start;
      if (m.snap) f = Math.round(f * 10) / 10;
      return { value: f };
    }
    if (m.typed !== '' && Number.isFinite(typed)) return { value: typed };
    let a = (Math.atan2(m.y - c.y, m.x - c.x) - Math.atan2(m.y0 - c.y, m.x0 - c.x)) / DEG;
    if (m.snap) a = Math.round(a / 15) * 15;
    return { value: a };
  }

  function updateModal() {
    const m = st.modal;
    const amount = modalAmount(m);
    let fn;
    if (m.kind === 'move' || m.kind === 'extrude') fn = (p) => p.map((v, k) => v + amount.vector[k]);
    else if (m.kind === 'scale') {
      fn = (p) => p.map((v, k) => (m.axis === null || m.axis === k ? m.centre[k] + (v - m.centre[k]) * amount.value : v));
    } else {
      const axis = m.axis;
      fn = (p) => {
        if (axis !== null) return rotateAbout(p, m.centre, axis, amount.value);
        // about the viewing direction
        const frame = view.screenFrame(m.centre);
        const n = frame.view, a = -amount.value * DEG;
        const d = p.map((v, k) => v - m.centre[k]);
        const cross = [n[1] * d[2] - n[2] * d[1], n[2] * d[0] - n[0] * d[2], n[0] * d[1] - n[1] * d[0]];
        const dot = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
        return d.map((v, k) => m.centre[k] + v * Math.cos(a) + cross[k] * Math.sin(a) + n[k] * dot * (1 - Math.cos(a)));
      };
    }
    st.mesh = PM.transformVerts(m.base, m.verts, fn, symmetric(), m.partners);
    const lock = m.axis === null ? '' : ` · osa ${'XYZ'[m.axis]}`;
    const typed = m.typed ? ` · zadáno ${m.typed}` : '';
    const v = amount.value;
    const text = {
      move: `Posun ${formatFixed(m.axis === null ? Math.hypot(...amount.vector) : v, 2)} mm`,
      extrude: `Vytažení ${formatFixed(v, 2)} mm`,
      scale: `Měřítko ${formatFixed(v, 3)} (${formatFixed(v * 100, 1)} %)`,
      rotate: `Otočení ${formatFixed(v, 1)}°`,
    }[m.kind];
    ui.$('mesh-edit-modal').textContent = `${text}${lock}${typed}`;
    if (!st.frameQueued) {
      st.frameQueued = true;
      requestAnimationFrame(() => {
        if (!st) return;
        st.frameQueued = false;
        redraw();
      });
    }
  }

  function endModal(confirm) {
    const m = st?.modal;
    if (!m) return;
    st.modal = null;
    view?.setOrbit(true);
    if (confirm) {
      pushUndo(m.before);
      if (m.kind === 'extrude') message(T.extruded);
    } else {
      restore(m.before);
    }
    st.partners = null;
    ui.$('mesh-edit-modal').textContent = '';
    redraw();
  }

  // ---- selection
  function choose(item, toggle) {
    if (item === null || item === undefined) {
      if (!toggle) st.selection = [];
    } else if (toggle) {
      st.selection = st.selection.includes(item) ? st.selection.filter((s) => s !== item) : [...st.selection, item];
    } else st.selection = [item];
    redraw();
  }
  function setMode(mode) {
    if (!st || st.modal || mode === st.mode) return;
    st.selection = PM.convertSelection(st.mesh, st.mode, mode, st.selection);
    st.mode = mode;
    redraw();
  }
  function selectAll() {
    const all = st.mode === 'vert' ? st.mesh.verts.map((_, i) => i)
      : st.mode === 'edge' ? [...PM.edgeMap(st.mesh).keys()] : st.mesh.faces.map((_, i) => i);
    st.selection = st.selection.length === all.length ? [] : all;
    redraw();
  }

  function onKey(event) {
    if (!st || event.target?.matches?.('input[type="text"]')) return;
    const key = event.key.toLowerCase();
    const m = st.modal;
    if (m) {
      if (key === 'escape') endModal(false);
      else if (key === 'enter' || key === ' ') endModal(true);
      else if (key in AXIS) m.axis = m.axis === AXIS[key] ? null : AXIS[key];
      else if (/^[0-9.,-]$/.test(event.key)) m.typed += event.key === ',' ? '.' : event.key;
      else if (key === 'backspace') m.typed = m.typed.slice(0, -1);
      else if (key === 'control') m.snap = true;
      else return;
      event.preventDefault();
      event.stopPropagation();
      if (st.modal) updateModal();
      return;
    }
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const here = st.pointer ?? { x: 0, y: 0 };
    const actions = {
      1: () => setMode('vert'), 2: () => setMode('edge'), 3: () => setMode('face'), a: selectAll,
      g: () => startModal('move', here.x, here.y), r: () => startModal('rotate', here.x, here.y),
      s: () => startModal('scale', here.x, here.y), e: () => startModal('extrude', here.x, here.y),
      escape: () => close(),
    };
    if (!actions[key]) return;
    event.preventDefault();
    event.stopPropagation();
    actions[key]();
  }

  function bindPointer() {
    const surface = ui.$('mesh-edit-view');
    let down = null;
    let drag = null;
    surface.addEventListener('contextmenu', (e) => {
      if (st?.modal) e.preventDefault();
    });
    surface.addEventListener('pointermove', (e) => {
      if (!st) return;
      st.pointer = { x: e.clientX, y: e.clientY };
      if (st.modal) {
        st.modal.x = e.clientX;
        st.modal.y = e.clientY;
        st.modal.snap = e.ctrlKey;
        updateModal();
      } else if (drag) {
        drag.modal.x = e.clientX;
        drag.modal.y = e.clientY;
      }
    });
    surface.addEventListener('pointerdown', (e) => {
      if (!st) return;
      surface.focus();
      if (st.modal) {
        e.preventDefault();
        endModal(e.button === 0);
        down = null;
        return;
      }
      down = { x: e.clientX, y: e.clientY, shift: e.shiftKey };
      if (ui.$('mesh-edit-drag').checked && e.button === 0) {
        const item = view?.pick(st.mesh, st.mode, e.clientX, e.clientY);
        if (item !== null && st.selection.includes(item)) {
          startModal('move', e.clientX, e.clientY);
          drag = st.modal ? { modal: st.modal } : null;
        }
      }
    });
    surface.addEventListener('pointerup', (e) => {
      if (!st) return;
      if (drag) {
        drag = null;
        endModal(true);
        down = null;
        return;
      }
      if (!down || Math.hypot(e.clientX - down.x, e.clientY - down.y) > 6 || e.button !== 0) {
        down = null;
        return;
      }
      const toggle = down.shift || ui.$('mesh-edit-multi').checked;
      down = null;
      choose(view?.pick(st.mesh, st.mode, e.clientX, e.clientY) ?? null, toggle);
    });
  }

  function bind() {
    const $ = ui.$;
    ui.dialog.addEventListener('keydown', onKey);
    ui.dialog.addEventListener('cancel', (e) => {
      e.preventDefault();
      if (st?.modal) endModal(false);
      else close();
    });
    for (const m of ['vert', 'edge', 'face']) $(`mesh-edit-mode-${m}`).addEventListener('click', () => setMode(m));
    $('mesh-edit-all').addEventListener('click', selectAll);
    $('mesh-edit-undo').addEventListener('click', () => {
      if (!st?.undo.length || st.modal) return;
      st.redo.push(snapshot());
      restore(st.undo.pop());
      redraw();
    });
    $('mesh-edit-redo').addEventListener('click', () => {
      if (!st?.redo.length || st.modal) return;
      st.undo.push(snapshot());
      restore(st.redo.pop());
      redraw();
    });
    $('mesh-edit-smooth').addEventListener('change', (e) => {
      st.smooth = e.target.checked;
      redraw();
    });
    const centreButton = (kind) => () => {
      const r = $('mesh-edit-view').getBoundingClientRect();
      startModal(kind, r.left + r.width * 0.75, r.top + r.height / 2);
    };
    $('mesh-edit-move').addEventListener('click', centreButton('move'));
    $('mesh-edit-rotate').addEventListener('click', centreButton('rotate'));
    $('mesh-edit-scale').addEventListener('click', centreButton('scale'));
    $('mesh-edit-extrude').addEventListener('click', () => operation((m) => PM.extrudeFaces(m, needFaces(), number('mesh-edit-amount', 5)), T.extruded));
    $('mesh-edit-inset').addEventListener('click', () => operation((m) => PM.insetFaces(m, needFaces(), number('mesh-edit-amount', 0)), T.inset));
    $('mesh-edit-delete').addEventListener('click', () => operation((m) => ({ ...PM.deleteFaces(m, needFaces()), selection: [] }), T.deleted));
    $('mesh-edit-loop').addEventListener('click', () => operation((m) => {
      if (st.mode !== 'edge' || st.selection.length !== 1) throw new Error(T.needEdge);
      const out = PM.loopCut(m, st.selection[0]);
      st.mode = 'edge';
      return out;
    }, T.loop));
    $('mesh-edit-smooth-step').addEventListener('click', () => operation((m) => ({ ...PM.subdivide(m), selection: [] }), T.smoothed));
    $('mesh-edit-bevel').addEventListener('click', () => operation((m) => {
      const keys = st.mode === 'face' ? PM.regionEdges(m, st.selection) : st.mode === 'edge' ? st.selection : [];
      if (!keys.length) throw new Error(T.needEdges);
      return { ...PM.bevelEdges(m, keys, number('mesh-edit-bevel-width', NaN)), selection: [] };
    }, T.bevelled));
    const step = () => number('mesh-edit-step', 1);
    ['x', 'y', 'z'].forEach((a, k) => {
      $(`mesh-edit-${a}-minus`).addEventListener('click', () => moveBy((p) => p.map((v, i) => (i === k ? v - step() : v))));
      $(`mesh-edit-${a}-plus`).addEventListener('click', () => moveBy((p) => p.map((v, i) => (i === k ? v + step() : v))));
      $(`mesh-edit-turn-${a}`).addEventListener('click', () => {
        const c = centreOf(selectedVerts());
        moveBy((p) => rotateAbout(p, c, k, 15));
      });
    });
    for (const [id, f] of [['mesh-edit-grow', 1.1], ['mesh-edit-shrink', 1 / 1.1]]) {
      $(id).addEventListener('click', () => {
        const c = centreOf(selectedVerts());
        moveBy((p) => p.map((v, k) => c[k] + (v - c[k]) * f));
      });
    }
    $('mesh-edit-cancel').addEventListener('click', () => close());
    $('mesh-edit-apply').addEventListener('click', () => apply());
    bindPointer();
  }

  async function apply() {
    if (!st || st.modal || st.applying) return false;
    if (!st.mesh.faces.length) {
      message(T.empty);
      return false;
    }
    st.applying = true;
    try {
      if (!PM.isClosed(st.mesh) && !(await ask(T.holesTitle, T.holesText, T.holesOk))) return false;
      const { indices } = PM.triangulate(st.mesh);
      const corners = new Float32Array(indices.length * 3);
      indices.forEach((v, i) => corners.set(st.mesh.verts[v], i * 3));
      const body = sculptMeshBody(corners, st.body, { sculpted: false, smooth: st.smooth });
      if (!st.smooth) delete body.smooth;
      await commit(body);
      toast(T.applied);
      close();
      return true;
    } catch (e) {
      message(e.message);
      return false;
    } finally {
      if (st) st.applying = false;
    }
  }

  function close() {
    if (!ui) return;
    st = null;
    view?.detach();
    view = null;
    if (ui.dialog.open) ui.dialog.close();
  }

  function open(mode = 'face') {
    const part = partInMillimetres(getPart, toast);
    if (!part) return false;
    const { corners, scale } = part;
    const mesh = PM.fromTriangles(corners, 1e-4 * Math.max(...scale));
    if (mesh.faces.length > PM.MAX_FACES) {
      toast(T.tooMany(mesh.faces.length));
      return false;
    }
    if (!ui) {
      ui = build();
      bind();
    }
    st = {
      body: part.body, mesh, mode: ['vert', 'edge', 'face'].includes(mode) ? mode : 'face', selection: [], undo: [], redo: [],
      smooth: part.body.smooth === true, modal: null, partners: null,
    };
    ui.$('mesh-edit-smooth').checked = st.smooth;
    message('');
    ui.$('mesh-edit-modal').textContent = '';
    if (!ui.dialog.open) ui.dialog.showModal();
    try {
      view = createMeshView(ui.$('mesh-edit-view'));
      view.resize();
      view.fit(mesh);
    } catch {
      view = null;
    }
    redraw();
    ui.$('mesh-edit-view').focus();
    return true;
  }

  return {
    open,
    close,
    apply,
    // The mesh being edited with its selection and mode (a copy), or null.
    snapshot: () => (st ? snapshot() : null),
  };
}
