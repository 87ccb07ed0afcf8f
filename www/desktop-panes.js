// The desktop workspace's frame: the menu bar, the tool rail, the objects
// pane, the 3D view in the middle with its pick bar and view bar, the
// properties pane with tabs and the status bar. The editor's own controls
// are moved into it (never copied) and moved back to their old places.

import { h } from './app-dom.js';
import { TOOLS, pressTool, toolEnabled, toolChecked } from './editor-tools.js';

export const TABS = Object.freeze([
  ['cad', 'CAD'],
  ['props', 'Vlastnosti'],
  ['history', 'Historie'],
  ['tools', 'Přidat a upravit'],
]);

// Moves elements and remembers where each came from; back() returns them
// in the reverse order, each into its old parent before its old sibling.
export function createMover() {
  const moved = [];
  return {
    move(element, into) {
      if (!element || !into) return;
      moved.push({ element, parent: element.parentNode, next: element.nextSibling });
      into.append(element);
    },
    back() {
      while (moved.length) {
        const { element, parent, next } = moved.pop();
        if (!parent) continue;
        parent.insertBefore(element, next && next.parentNode === parent ? next : null);
      }
    },
    get count() { return moved.length; },
  };
}

const railButton = (tool, layout) => {
  const b = h('button', { type: 'button', class: 'desk-rail-button', 'data-tool': tool.id, title: tool.label, 'aria-label': tool.label, text: tool.label });
  b.addEventListener('click', () => pressTool(tool, { layout }));
  return b;
};

// The frame's empty boxes and the shell's own small controls.
export function buildFrame({ onTab, onPane }) {
  const frame = {};
  frame.menubar = h('div', { id: 'desk-menubar', class: 'desk-menubar', role: 'menubar', 'aria-label': 'Nabídky editoru' });
  frame.rail = h('div', { id: 'desk-rail', class: 'desk-rail', role: 'toolbar', 'aria-orientation': 'vertical', 'aria-label': 'Nástroje' },
    ...TOOLS.filter((t) => t.rail).map((t) => railButton(t, 'desktop')));
  frame.left = h('aside', { id: 'desk-left-pane', class: 'desk-pane desk-left', 'aria-label': 'Díly v projektu' });
  frame.center = h('div', { id: 'desk-center', class: 'desk-center' });
  frame.viewBar = h('div', { id: 'desk-view-bar', class: 'desk-view-bar', role: 'toolbar', 'aria-label': 'Pohled' });
  frame.tabs = h('div', { class: 'desk-tabs', role: 'tablist', 'aria-label': 'Panel vpravo' });
  frame.tabButtons = {};
  frame.tabPanels = {};
  for (const [id, label] of TABS) {
    const b = h('button', { type: 'button', id: `desk-tab-${id}`, role: 'tab', class: 'desk-tab', text: label, 'aria-selected': 'false' });
    b.addEventListener('click', () => onTab(id));
    frame.tabButtons[id] = b;
    frame.tabs.append(b);
    frame.tabPanels[id] = h('div', { id: `desk-panel-${id}`, class: 'desk-tab-panel', role: 'tabpanel', 'data-tab-panel': id });
  }
  frame.right = h('aside', { id: 'desk-right-pane', class: 'desk-pane desk-right', 'aria-label': 'Vlastnosti dílu' },
    frame.tabs, ...Object.values(frame.tabPanels));
  frame.kernel = h('span', { class: 'desk-status-kernel' });
  frame.selection = h('span', { id: 'desk-selection', class: 'desk-status-selection' });
  frame.hint = h('span', { id: 'desk-hint', class: 'desk-status-hint' });
  const small = (id, text) => h('button', { type: 'button', id, class: 'desk-small', text });
  frame.own = {
    left: small('desk-left', 'Díly'),
    right: small('desk-right', 'Panel'),
    tour: small('desk-tour', 'Prohlídka'),
    hints: small('desk-hints', 'Bubliny'),
    keys: small('desk-keys', 'Zkratky'),
    keysEdit: small('desk-keys-edit', 'Změnit zkratky'),
  };
  frame.own.left.addEventListener('click', () => onPane('left'));
  frame.own.right.addEventListener('click', () => onPane('right'));
  frame.status = h('div', { id: 'desk-status', class: 'desk-status', role: 'status' },
    frame.kernel, frame.selection, frame.hint,
    h('span', { class: 'desk-status-help' }, frame.own.tour, frame.own.hints, frame.own.keys, frame.own.keysEdit));
  frame.viewBar.append(frame.own.left, frame.own.right);
  frame.root = h('div', { id: 'desk', class: 'desk' },
    frame.menubar, frame.rail, frame.left, frame.center, frame.right, frame.status);
  return frame;
}

// Rail buttons follow their tools: disabled and pressed like their controls.
export function refreshRail(frame) {
  for (const b of frame.rail.children) {
    const tool = TOOLS.find((t) => t.id === b.dataset.tool);
    b.disabled = !toolEnabled(tool, { layout: 'desktop' });
    b.setAttribute('aria-pressed', String(tool.check && toolChecked(tool)));
  }
}
