// "Rozložení misek": the drawer organiser's trays as buttons on the drawer
// grid, selection by clicks (Space on a focused tray too), merging,
// splitting, the selected tray's height and compartments, and undo of grid
// edits.

import { h } from './app-dom.js';
import { formatNumber, parseNumber } from './format.js';
import { drawerTrays, mergeTrays, splitTray, canMerge, canSplit, trayName } from './box-template.js';

const UNDO_LIMIT = 50;

export function createTrayGrid(container, { onChange = () => {} } = {}) {
  let trays = drawerTrays(2, 2);
  let cols = 2, rows = 2;
  let selected = [0];
  const undoStack = [];

  const board = h('div', { id: 'drawer-grid', class: 'drawer-grid', role: 'group', 'aria-label': 'Misky v zásuvce' });
  const merge = h('button', { id: 'drawer-merge', class: 'button', type: 'button', text: 'Spojit vybrané' });
  const split = h('button', { id: 'drawer-split', class: 'button', type: 'button', text: 'Rozdělit misku' });
  const field = (id, label) => h('label', { class: 'field' }, h('span', { text: label }), h('input', { id, type: 'text', inputmode: 'decimal', autocomplete: 'off' }));
  const trayFields = h('div', { id: 'drawer-tray-fields', class: 'drawer-tray-fields' },
    field('drawer-tray-height', 'Výška misky (mm)'), field('drawer-tray-across', 'Přihrádky na šířku'), field('drawer-tray-down', 'Přihrádky na hloubku'));
  container.replaceChildren(h('h3', { text: 'Rozložení misek' }), board, h('div', { class: 'drawer-tools' }, merge, split), trayFields);

  const snapshot = () => ({ trays: trays.map((t) => ({ ...t })), selected: [...selected] });
  function remember() {
    undoStack.push(snapshot());
    if (undoStack.length > UNDO_LIMIT) undoStack.shift();
  }

  function draw() {
    board.style.gridTemplateColumns = `repeat(${cols}, 1fr)`;
    board.style.gridTemplateRows = `repeat(${rows}, 1fr)`;
    board.replaceChildren(...trays.map((t, i) => {
      const button = h('button', { type: 'button', class: 'drawer-tray', 'data-tray': i, 'aria-pressed': String(selected.includes(i)), text: trayName(i) });
      button.style.gridColumn = `${t.x + 1} / span ${t.w}`;
      button.style.gridRow = `${t.z + 1} / span ${t.d}`;
      return button;
    }));
    merge.disabled = !(selected.length === 2 && canMerge(trays, selected[0], selected[1]));
    split.disabled = !(selected.length === 1 && canSplit(trays, selected[0]));
    const one = selected.length === 1 ? trays[selected[0]] : null;
    trayFields.hidden = !one;
    if (one) {
      trayFields.querySelector('#drawer-tray-height').value = formatNumber(one.height, 2, { group: false });
      trayFields.querySelector('#drawer-tray-across').value = String(one.across);
      trayFields.querySelector('#drawer-tray-down').value = String(one.down);
    }
  }

  board.addEventListener('click', (e) => {
    const button = e.target.closest('[data-tray]');
    if (!button) return;
    const i = Number(button.dataset.tray);
    if (selected.length === 1 && selected[0] === i) selected = [];
    else if (selected.length === 1) selected = [selected[0], i];
    else if (selected.length === 2 && selected.includes(i)) selected = selected.filter((k) => k !== i);
    else selected = [i];
    draw();
    board.querySelector(`[data-tray="${i}"]`)?.focus();
  });

  merge.addEventListener('click', () => {
    const next = selected.length === 2 ? mergeTrays(trays, selected[0], selected[1]) : null;
    if (!next) return;
    remember();
    const first = trays[selected[0]];
    const x = Math.min(first.x, trays[selected[1]].x), z = Math.min(first.z, trays[selected[1]].z);
    trays = next;
    selected = [trays.findIndex((t) => t.x === x && t.z === z)];
    draw();
    onChange();
  });

  split.addEventListener('click', () => {
    const next = selected.length === 1 ? splitTray(trays, selected[0]) : null;
    if (!next) return;
    remember();
    trays = next;
    selected = [];
    draw();
    onChange();
  });

  trayFields.addEventListener('input', () => {
    if (selected.length !== 1) return;
    const i = selected[0];
    const read = (id) => parseNumber(trayFields.querySelector(id).value);
    const edited = { ...trays[i], height: read('#drawer-tray-height'), across: read('#drawer-tray-across'), down: read('#drawer-tray-down') };
    const last = undoStack.at(-1);
    // one undo step per typing run in the same tray
    if (!last || last.editing !== i) {
      remember();
      undoStack.at(-1).editing = i;
    }
    trays = trays.map((t, k) => (k === i ? edited : t));
    onChange();
  });
  board.addEventListener('focusin', () => {
    const last = undoStack.at(-1);
    if (last) delete last.editing;
  });

  return {
    trays: () => trays.map((t) => ({ ...t })),
    reset(c, r) {
      cols = c;
      rows = r;
      trays = drawerTrays(c, r);
      selected = [0];
      undoStack.length = 0;
      draw();
    },
    // A new column or row count starts the grid over.
    sync(panel) {
      const c = parseNumber(panel.querySelector('[data-field="cols"]')?.value ?? '');
      const r = parseNumber(panel.querySelector('[data-field="rows"]')?.value ?? '');
      if (!Number.isInteger(c) || !Number.isInteger(r) || c < 1 || r < 1 || c > 5 || r > 5) return;
      if (c !== cols || r !== rows) this.reset(c, r);
    },
    undo() {
      const last = undoStack.pop();
      if (!last) return false;
      trays = last.trays;
      selected = last.selected;
      draw();
      onChange();
      return true;
    },
  };
}
