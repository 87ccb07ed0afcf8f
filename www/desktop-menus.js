// The desktop menus: the menu bar over the 3D view and the context menu.
// Each entry presses its tool's control (a disabled one does nothing);
// entries that need a part are disabled without one; switches show a check
// mark. Both are usable by keyboard: arrows move, Enter or Space presses,
// Esc closes.

import { h } from './app-dom.js';
import { MENUS, TOOLS, pressTool, toolPresent, toolEnabled, toolChecked } from './editor-tools.js';

// Keys the shell keeps fixed, shown beside their entries.
export const FIXED_KEYS = Object.freeze({
  undo: 'Ctrl+Z', redo: 'Ctrl+Shift+Z', duplicate: 'Ctrl+D', remove: 'Del', back: 'Esc',
  'view-front': 'Num 1', 'view-right': 'Num 3', 'view-top': 'Num 7', 'view-iso': 'Num 0', 'view-ortho': 'Num 5', solo: 'Num /',
});

let open = null;

export const menuOpen = () => open !== null;

export function closeMenus({ focusBack = false } = {}) {
  if (!open) return false;
  const { popup, opener, onClose } = open;
  open = null;
  popup.remove();
  opener?.setAttribute('aria-expanded', 'false');
  onClose?.();
  if (focusBack) opener?.focus();
  return true;
}

const items = (popup) => [...popup.querySelectorAll('[role^="menuitem"]:not([disabled])')];

function moveFocus(popup, step) {
  const list = items(popup);
  if (!list.length) return;
  const at = list.indexOf(document.activeElement);
  list[(at + step + list.length) % list.length].focus();
}

// An entry of a menu: the tool's label, its key and its check mark.
function menuItem(tool, { keyOf, hasPart }) {
  const enabled = toolEnabled(tool, { layout: 'desktop' }) && (!tool.part || hasPart());
  const checked = tool.check && toolChecked(tool);
  const key = keyOf(tool);
  const item = h('button', {
    type: 'button',
    class: 'desk-menu-item',
    role: tool.check ? 'menuitemcheckbox' : 'menuitem',
    'data-tool': tool.id,
    ...(tool.check ? { 'aria-checked': String(checked) } : {}),
  },
  h('span', { class: 'desk-menu-check', 'aria-hidden': 'true', text: checked ? '✓' : '' }),
  h('span', { class: 'desk-menu-label', text: tool.label }),
  h('span', { class: 'desk-menu-key', text: key }));
  item.disabled = !enabled;
  item.addEventListener('click', () => {
    closeMenus();
    pressTool(tool, { layout: 'desktop' });
  });
  return item;
}

// Shows a menu of tools at a point of the window, kept inside it.
function showPopup(tools, { x, y, opener, label, onClose, options }) {
  closeMenus();
  const popup = h('div', { class: 'desk-menu', role: 'menu', 'aria-label': label },
    ...tools.map((t) => menuItem(t, options)));
  popup.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown') moveFocus(popup, 1);
    else if (event.key === 'ArrowUp') moveFocus(popup, -1);
    else if (event.key === 'Home') moveFocus(popup, -items(popup).indexOf(document.activeElement));
    else if (event.key === 'Escape') closeMenus({ focusBack: true });
    else if ((event.key === 'ArrowRight' || event.key === 'ArrowLeft') && opener) {
      const bar = opener.parentElement;
      const buttons = [...bar.children];
      const next = buttons[(buttons.indexOf(opener) + (event.key === 'ArrowRight' ? 1 : -1) + buttons.length) % buttons.length];
      next.click();
      items(open?.popup ?? popup)[0]?.focus();
    } else if (event.key === 'Tab') closeMenus();
    else return;
    event.preventDefault();
    event.stopPropagation();
  });
  document.body.append(popup);
  const width = popup.offsetWidth;
  const height = popup.offsetHeight;
  popup.style.left = `${Math.max(4, Math.min(x, innerWidth - width - 4))}px`;
  popup.style.top = `${Math.max(4, Math.min(y, innerHeight - height - 4))}px`;
  open = { popup, opener, onClose };
  opener?.setAttribute('aria-expanded', 'true');
  return popup;
}

const menuTools = (menu, hasPart) => TOOLS.filter((t) => t.menu === menu
  && (toolPresent(t, { layout: 'desktop' }) || (t.part && !hasPart())));

// The menu bar's buttons; each opens its menu below it.
export function buildMenuBar(bar, options) {
  const buttons = MENUS.map(([menu, label]) => {
    const b = h('button', { type: 'button', class: 'desk-menu-title', 'data-menu': menu, 'aria-haspopup': 'menu', 'aria-expanded': 'false', text: label });
    const openMenu = () => {
      const rect = b.getBoundingClientRect();
      showPopup(menuTools(menu, options.hasPart), { x: rect.left, y: rect.bottom, opener: b, label, options });
    };
    b.addEventListener('click', () => {
      if (open?.opener === b && open.popup.isConnected) closeMenus();
      else openMenu();
    });
    b.addEventListener('keydown', (event) => {
      const list = [...bar.children];
      const at = list.indexOf(b);
      if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
        list[(at + (event.key === 'ArrowRight' ? 1 : -1) + list.length) % list.length].focus();
      } else if (event.key === 'ArrowDown' || event.key === 'Enter' || event.key === ' ') {
        openMenu();
        items(open.popup)[0]?.focus();
      } else return;
      event.preventDefault();
      event.stopPropagation();
    });
    return b;
  });
  bar.replaceChildren(...buttons);
}

// The context menu over the view: the part tools with a part chosen, the
// adding tools without one.
export function openContextMenu(x, y, options) {
  const kind = options.hasPart() ? 'part' : 'empty';
  const tools = TOOLS.filter((t) => t.context === kind && toolPresent(t, { layout: 'desktop' }));
  const popup = showPopup(tools, { x, y, label: 'Místní nabídka', options });
  popup.id = 'desk-context-menu';
  items(popup)[0]?.focus();
  return popup;
}

// A press outside an open menu closes it.
export function bindMenuDismiss() {
  const away = (event) => {
    if (open && !open.popup.contains(event.target) && event.target !== open.opener) closeMenus();
  };
  document.addEventListener('pointerdown', away, true);
  window.addEventListener('resize', () => closeMenus());
  return () => document.removeEventListener('pointerdown', away, true);
}
