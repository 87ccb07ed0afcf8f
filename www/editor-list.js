// The editor's page: the tool bar with the add buttons, the 3D view area
// with the kernel status line, the parts list with its eye and lock
// buttons, and the multi-selection bar.

import { h } from './app-dom.js';
import { PRESETS } from './presets.js';
import { names as TYPE_NAMES } from './model.js';
import { SIMPLE_TYPES } from './editor-bodies.js';
import { plural } from './format.js';

const EMPTY_HINT = 'Model je prázdný. Přidej první díl tlačítky nahoře.';

// Buttons of the later tools, shown only when their seam is given.
const TOOL_BUTTONS = [
  ['sketch', 'Skica'],
  ['planeCut', 'Řez rovinou'],
  ['patterns', 'Pole'],
  ['sculpt', 'Tvarování'],
  ['dimensions', 'Kóty'],
  ['timeline', 'Historie úprav'],
];

const button = (id, text, props = {}) => h('button', { id, type: 'button', class: 'button small', text, ...props });

export function buildEditorDom(root, { seams }) {
  const dom = { root, add: {} };
  const adders = SIMPLE_TYPES.map((type) => {
    dom.add[type] = button(`editor-add-${type}`, `+ ${TYPE_NAMES[type]}`, { 'data-needs-3d': true });
    return dom.add[type];
  });
  dom.quickPresets = PRESETS.map((p) => button(`editor-preset-${p.id}`, `${p.icon} ${p.name}`, { 'data-preset': p.id, 'data-needs-3d': true, title: p.name }));
  dom.paletteOpen = button('editor-palette-open', 'Tvary a sady…', { 'data-needs-3d': true });
  dom.undo = button('editor-undo', '↶ Zpět', { 'data-needs-3d': true, title: 'Zpět (Ctrl+Z)' });
  dom.redo = button('editor-redo', '↷ Vpřed', { 'data-needs-3d': true, title: 'Vpřed (Ctrl+Y)' });
  dom.duplicate = button('editor-duplicate', 'Duplikovat', { 'data-needs-3d': true, title: 'Duplikovat (Ctrl+D)' });
  dom.mirror = button('editor-mirror', 'Zrcadlit X', { 'data-needs-3d': true });
  dom.remove = button('editor-remove', 'Smazat', { 'data-needs-3d': true, title: 'Smazat (Delete)' });
  dom.solo = button('editor-solo', 'Solo');
  dom.showAll = button('editor-show-all', 'Zobrazit vše');
  dom.multiToggle = button('editor-multi', 'Vícenásobný výběr', { 'aria-pressed': 'false' });
  dom.fit = seams.view ? button('editor-fit', 'Zaměřit (F)') : null;
  dom.tools = {};
  const toolButtons = TOOL_BUTTONS.map(([seam, text]) => {
    const b = button(`editor-tool-${seam}`, text, { 'data-needs-3d': true, 'data-seam': seam });
    b.hidden = !seams[seam];
    dom.tools[seam] = b;
    return b;
  });

  dom.view = h('div', { id: 'editor-view', class: 'editor-view' });
  dom.reduced = h('p', { id: 'editor-reduced', class: 'notice', role: 'status' });
  dom.reduced.hidden = true;
  dom.kernelStatus = h('p', { id: 'editor-kernel-status', class: 'editor-status', 'aria-live': 'polite' });
  dom.error = h('p', { id: 'editor-error', class: 'editor-error', role: 'alert' });

  dom.count = h('span', { id: 'editor-parts-count', class: 'editor-count' });
  dom.parts = h('ul', { id: 'editor-parts', class: 'editor-parts' });
  dom.empty = h('p', { id: 'editor-parts-empty', class: 'list-note', text: EMPTY_HINT });

  dom.multiCount = h('span', { id: 'editor-multi-count' });
  dom.multiMirror = button('editor-multi-mirror', 'Zrcadlit');
  dom.multiDuplicate = button('editor-multi-duplicate', 'Duplikovat');
  dom.multiDelete = button('editor-multi-delete', 'Smazat');
  dom.multiSolo = button('editor-multi-solo', 'Solo');
  dom.multiBar = h('div', { id: 'editor-multi-bar', class: 'editor-multi-bar' },
    dom.multiCount, dom.multiMirror, dom.multiDuplicate, dom.multiDelete, dom.multiSolo);
  dom.multiBar.hidden = true;

  dom.props = h('div', { id: 'editor-props', class: 'editor-props' });

  root.replaceChildren(
    h('div', { class: 'editor-toolbar', role: 'toolbar', 'aria-label': 'Přidat díl' }, ...adders, dom.paletteOpen),
    h('div', { class: 'editor-toolbar editor-presets', 'aria-label': 'Předpřipravené tvary' }, ...dom.quickPresets),
    h('div', { class: 'editor-toolbar', role: 'toolbar', 'aria-label': 'Úpravy' },
      dom.undo, dom.redo, dom.duplicate, dom.mirror, dom.remove, dom.solo, dom.showAll, dom.multiToggle, dom.fit, ...toolButtons),
    dom.reduced,
    dom.view,
    dom.kernelStatus,
    dom.error,
    h('div', { class: 'editor-side' },
      h('h2', { class: 'section-title' }, 'Díly ', dom.count),
      dom.multiBar,
      dom.parts,
      dom.empty,
      dom.props),
  );
  return dom;
}

function partRow(body, { selected, multiMode, checked, onChoose, onToggle, busy }) {
  const note = [];
  if (body.mirrorX === true) note.push('⇄');
  if (body.locked === true) note.push('🔒');
  note.push(body.reference === true ? 'Podklad' : selected ? 'Vybráno' : 'Vybrat');
  const dot = h('span', { class: 'swatch', 'aria-hidden': 'true' });
  dot.style.background = body.color;
  const choose = h('button', { type: 'button', class: 'part-choose', 'aria-pressed': selected ? 'true' : 'false' },
    multiMode ? h('span', { class: 'part-check', text: checked ? '☑' : '☐' }) : null,
    dot,
    h('span', { class: 'part-name', text: body.name }),
    h('span', { class: 'part-note', text: note.join(' ') }));
  choose.disabled = busy;
  choose.addEventListener('click', () => onChoose(body.id));
  const hidden = body.hidden === true;
  const eye = h('button', { type: 'button', class: 'part-eye', text: hidden ? '🙈' : '👁', title: hidden ? 'Zobrazit díl' : 'Skrýt díl' });
  eye.addEventListener('click', () => onToggle(body.id, 'hidden'));
  const locked = body.locked === true;
  const lock = h('button', { type: 'button', class: 'part-lock', text: locked ? '🔒' : '🔓', title: locked ? 'Odemknout díl' : 'Zamknout díl' });
  lock.addEventListener('click', () => onToggle(body.id, 'locked'));
  const row = h('li', { class: `part${selected ? ' selected' : ''}${hidden ? ' hidden-part' : ''}`, 'data-id': body.id }, choose, eye, lock);
  return row;
}

export function renderParts(dom, { state, ui, busy, onChoose, onToggle }) {
  const bodies = state.bodies;
  const selected = state.selected;
  dom.parts.replaceChildren(...bodies.map((body) => partRow(body, {
    selected: body.id === selected, multiMode: ui.multiMode, checked: ui.multi.has(body.id), onChoose, onToggle, busy,
  })));
  dom.count.textContent = `(${bodies.length} ${plural(bodies.length, 'díl', 'díly', 'dílů')})`;
  dom.empty.hidden = bodies.length > 0;
}

export function renderMultiBar(dom, { ui, count }) {
  dom.multiToggle.setAttribute('aria-pressed', ui.multiMode ? 'true' : 'false');
  dom.multiBar.hidden = !ui.multiMode;
  dom.multiCount.textContent = `Vybráno: ${count}`;
  dom.solo.setAttribute('aria-pressed', ui.solo ? 'true' : 'false');
}
