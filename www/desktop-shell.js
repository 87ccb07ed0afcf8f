// The editor as a desktop workspace. While the page is laid out for a
// desktop window (the "pc" marker) the editor's controls are moved into the
// frame of desktop-panes.js: menus, tool rail, objects pane, the 3D view
// with its pick bar and view bar, the properties pane with tabs and the
// status bar. detach() moves every control back. The keyboard shortcuts
// (both layouts), the context menu, the double click, the shortcut
// settings, the first-run tour and the cursor hints live here too.

import { h, recall, remember } from './app-dom.js';
import { shell } from './app-state.js';
import { openModal } from './app-dialogs.js';
import {
  SHORTCUTS, SHORTCUTS_KEY, comboText, loadShortcuts, assignShortcut, actionFor, defaultShortcuts,
} from './desktop-keys.js';
import { TOOLS, pressTool, toolById, toolForAction, toolPresent } from './editor-tools.js';
import { createMover, buildFrame, refreshRail } from './desktop-panes.js';
import { FIXED_KEYS, buildMenuBar, openContextMenu, closeMenus, menuOpen, bindMenuDismiss } from './desktop-menus.js';

export const TIPS_KEY = 'plaxitor-pc-tips';
export const TOUR_KEY = 'plaxitor-pc-tour';
const CLICK_MOVE = 5;
const FACE_ATTEMPTS = 5;
const FACE_WINDOW = 30_000;
const FACE_WAIT = 5_000;

const TEXT = Object.freeze({
  tipsOn: 'Bubliny s nápovědou zapnuty.',
  tipsOff: 'Bubliny s nápovědou vypnuty.',
  press: 'Stiskni novou zkratku… (Esc zruší, Backspace smaže)',
  restore: 'Obnovit výchozí zkratky',
  keysTitle: 'Klávesové zkratky',
  editTitle: 'Změnit zkratky',
  close: 'Zavřít',
  none: '—',
  fixed: 'Pevné klávesy: Ctrl+Z zpět, Ctrl+Shift+Z nebo Ctrl+Y vpřed, Ctrl+D duplikovat, Del smazat, Num 1 / 3 / 7 pohledy, Num 5 pravoúhlé promítání, Num . vycentrovat, Num / solo, Esc zavře nabídky.',
  hintIdle: 'Klikni na díl a vyber ho. Pravé tlačítko otevře nabídku, tažení pravým tlačítkem posouvá pohled.',
  nothing: 'Nic nevybráno',
  selected: (names) => `Vybráno: ${names}`,
});

const TOUR = Object.freeze([
  'Uprostřed je 3D pohled. Díl vybereš kliknutím, dvojklik na díl přepne na výběr ploch.',
  'Vlevo jsou díly projektu, vpravo vlastnosti vybraného dílu a přesné CAD nástroje.',
  'Nabídky nahoře a lišta vlevo obsahují všechny nástroje. Klávesové zkratky najdeš pod „?“.',
  'Klávesa N skryje panel vpravo, Ctrl+T seznam dílů – pohled se zvětší.',
]);


function inTextField(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea, select, [contenteditable="true"], [contenteditable=""]')) return true;
  const input = target.closest('input');
  return Boolean(input) && !['checkbox', 'radio', 'button', 'range', 'color'].includes(input.type);
}

const byId = (id) => document.getElementById(id);
const press = (id, layout) => pressTool(toolById(id), { layout });

// The numeric keypad's standard views (front, side, top, isometric), and
// the tools it presses on the desktop.
const NUMPAD_VIEWS = Object.freeze({ 'Num 1': 'front', 'Num 3': 'side', 'Num 7': 'top', 'Num 0': 'iso' });
const NUMPAD = Object.freeze({ 'Num 1': 'view-front', 'Num 3': 'view-right', 'Num 7': 'view-top', 'Num 5': 'view-ortho' });

/*
 * setupDesktopShell({ openSculpt, toast }) → { attach, detach, setTab }
 * The layout follows the page's "pc" marker on its own; attach and detach
 * are there for callers that switch it themselves.
 */
export function setupDesktopShell({ openSculpt = null, toast = () => {} } = {}) {
  const mover = createMover();
  let bindings = loadShortcuts(recall(SHORTCUTS_KEY));
  let attached = false;
  let tab = 'cad';
  const hidden = { left: false, right: false };
  const editor = () => shell.editor;
  const hasPart = () => Boolean(editor()?.selectedId?.());
  const layout = () => (attached ? 'desktop' : 'phone');

  const frame = buildFrame({ onTab: (id) => setTab(id), onPane: (side) => togglePane(side) });
  frame.own.tour.addEventListener('click', () => showTour(0));
  frame.own.hints.addEventListener('click', () => toggleTips());
  frame.own.keys.addEventListener('click', () => showKeys());
  frame.own.keysEdit.addEventListener('click', () => editKeys());

  const keyOf = (tool) => {
    if (FIXED_KEYS[tool.id]) return FIXED_KEYS[tool.id];
    return tool.action ? bindings[tool.action] ?? '' : '';
  };
  const menuOptions = { keyOf, hasPart };
  buildMenuBar(frame.menubar, menuOptions);
  bindMenuDismiss();

  // ---------------------------------------------------------------- panes

  // The pane keeps every section in one column (nothing is out of reach);
  // a tab brings its section to the top of the pane.
  function setTab(id, { scroll = true } = {}) {
    if (!frame.tabPanels[id]) return;
    tab = id;
    for (const name of Object.keys(frame.tabPanels)) frame.tabButtons[name].setAttribute('aria-selected', String(name === id));
    if (scroll && attached) {
      const pane = frame.right;
      pane.scrollTo({ top: frame.tabPanels[id].offsetTop - frame.tabs.offsetHeight });
    }
  }

  function togglePane(side) {
    hidden[side] = !hidden[side];
    frame.root.classList.toggle(`hide-${side}`, hidden[side]);
    frame.own[side].setAttribute('aria-pressed', String(!hidden[side]));
  }

  // ---------------------------------------------------------- the status

  let pending = 0;
  function refresh() {
    pending = 0;
    if (!attached) return;
    refreshRail(frame);
    const names = [...document.querySelectorAll('#editor-parts .part.selected .part-name')].map((e) => e.textContent.trim());
    frame.selection.textContent = names.length ? TEXT.selected(names.join(', ')) : TEXT.nothing;
    for (const side of ['left', 'right']) frame.own[side].setAttribute('aria-pressed', String(!hidden[side]));
    frame.own.hints.setAttribute('aria-pressed', String(tipsOn()));
  }
  const schedule = () => {
    if (!pending) pending = requestAnimationFrame(refresh);
  };
  for (const type of ['click', 'keyup', 'pointerup', 'change']) document.addEventListener(type, schedule, true);
  new MutationObserver(schedule).observe(byId('editor-3d') ?? document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['class', 'disabled', 'hidden', 'aria-pressed'] });

  // ------------------------------------------------------ attach / detach

  function attach() {
    if (attached) return;
    const panel = byId('editor-panel');
    const root = byId('editor-3d');
    if (!panel || !root) return;
    attached = true;
    const side = root.querySelector('.editor-side');
    const toolbars = [...root.querySelectorAll(':scope > .editor-toolbar:not(.pick-bar)')];
    panel.insertBefore(frame.root, root);
    const moves = [
      [side?.querySelector(':scope > .section-title'), frame.left],
      [byId('editor-multi-bar'), frame.left],
      [byId('editor-parts'), frame.left],
      [byId('editor-parts-empty'), frame.left],
      [panel.querySelector('.editor-actions'), frame.left],
      [byId('pick-bar'), frame.center],
      [frame.viewBar, frame.center],
      [byId('editor-view'), frame.center],
      [byId('cad-panel'), frame.tabPanels.cad],
      [byId('editor-props'), frame.tabPanels.props],
      [byId('transform-panel'), frame.tabPanels.props],
      [byId('history-panel'), frame.tabPanels.history],
      ...toolbars.map((t) => [t, frame.tabPanels.tools]),
      [byId('editor-kernel-status'), frame.kernel],
      [byId('editor-error'), frame.kernel],
    ];
    for (const [element, into] of moves) mover.move(element, into);
    document.documentElement.classList.add('desk-on');
    setTab(tab, { scroll: false });
    refresh();
    if (recall(TOUR_KEY) !== '1') showTour(0);
  }

  function detach() {
    if (!attached) return;
    attached = false;
    closeMenus();
    hideTour();
    mover.back();
    frame.root.remove();
    document.documentElement.classList.remove('desk-on');
  }

  const follow = () => (document.documentElement.classList.contains('pc') ? attach() : detach());
  new MutationObserver(follow).observe(document.documentElement, { attributes: true, attributeFilter: ['class'] });

  // The timeline opens in its tab.
  byId('editor-tool-timeline')?.addEventListener('click', () => { if (attached) setTab('history'); });

  // ------------------------------------------------------------- the keys

  function runAction(action, event) {
    const phone = !attached;
    if (phone && !['translate', 'rotate', 'scale', 'fit'].includes(action)) return false;
    if (action === 'shading') return cycleShading();
    if (action === 'sculpt') {
      if (!openSculpt) return false;
      openSculpt();
      return true;
    }
    const tool = toolForAction(action);
    if (!tool) return false;
    if (event.repeat && tool.check) return true;
    return pressTool(tool, { layout: layout() });
  }

  function cycleShading() {
    const buttons = [...document.querySelectorAll('[data-shading]')];
    if (!buttons.length) return false;
    const at = buttons.findIndex((b) => b.getAttribute('aria-pressed') === 'true');
    buttons[(at + 1) % buttons.length].click();
    return true;
  }

  function fixedKey(combo) {
    const l = layout();
    switch (combo) {
      case 'Ctrl+Z': return press('undo', l) || true;
      case 'Ctrl+Shift+Z':
      case 'Ctrl+Y': return press('redo', l) || true;
      case 'Ctrl+D': return press('multiDuplicate', l) || press('duplicate', l) || true;
      case 'Del':
      case 'Backspace': return press('multiDelete', l) || press('remove', l);
      default: break;
    }
    if (Object.hasOwn(NUMPAD_VIEWS, combo) && editor()?.standardView) {
      editor().standardView(NUMPAD_VIEWS[combo]);
      return true;
    }
    if (!attached) return false;
    if (NUMPAD[combo]) return press(NUMPAD[combo], l);
    if (combo === 'Num /') return press('solo', l);
    return false;
  }

  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && menuOpen()) {
      closeMenus({ focusBack: true });
      event.preventDefault();
      return;
    }
    if (capture) return;
    if (shell.active !== 'editor' || !shell.current || !editor()?.available) return;
    if (event.defaultPrevented || inTextField(event.target) || openModal()) return;
    let combo = comboText(event);
    if (event.code === 'NumpadDecimal') combo = 'Num .';
    if (event.code === 'NumpadDivide') combo = 'Num /';
    if (!combo) return;
    let handled = fixedKey(combo);
    if (!handled && attached && combo === 'Num .') handled = press('fit', 'desktop');
    if (!handled && attached && combo === 'Esc') {
      handled = ['pickFace', 'pickEdge'].some((id) => byId(toolById(id).control.slice(1))?.getAttribute('aria-pressed') === 'true')
        && press('pickBody', 'desktop');
    }
    if (!handled) {
      const action = actionFor(bindings, combo);
      if (action) handled = runAction(action, event);
    }
    if (handled) event.preventDefault();
  });

  // ---------------------------------------------------- the context menu

  let rightDown = null;
  const view = () => byId('editor-view');
  document.addEventListener('pointerdown', (event) => {
    if (attached && event.button === 2 && view()?.contains(event.target)) rightDown = [event.clientX, event.clientY];
  }, true);
  document.addEventListener('pointerup', (event) => {
    if (event.button !== 2 || !rightDown) return;
    const [x, y] = rightDown;
    rightDown = null;
    if (Math.hypot(event.clientX - x, event.clientY - y) > CLICK_MOVE) return;
    // the view's own release (which picks the part under the cursor) runs first
    setTimeout(() => { if (attached) openContextMenu(x, y, menuOptions); }, 0);
  });
  document.addEventListener('contextmenu', (event) => {
    if (attached && view()?.contains(event.target)) event.preventDefault();
  });

  // ---------------------------------------------------- the double click

  const canvas = () => view()?.querySelector('canvas.editor-canvas');
  const tapAt = (x, y) => {
    const target = canvas();
    if (!target) return;
    for (const type of ['pointerdown', 'pointerup']) {
      target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, pointerId: 91, pointerType: 'mouse', button: 0, buttons: type === 'pointerdown' ? 1 : 0, isPrimary: true }));
    }
  };
  const wait = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });
  async function faceUnder(x, y) {
    const start = performance.now();
    for (let attempt = 0; attempt < FACE_ATTEMPTS && performance.now() - start < FACE_WINDOW; attempt += 1) {
      const body = editor().bodiesSnapshot().find((b) => b.id === editor().selectedId());
      if (!body) return;
      if (!editor().cadTools?.dataFor?.(body)) {
        await wait(500);
        continue;
      }
      tapAt(x, y);
      const until = performance.now() + FACE_WAIT;
      while (performance.now() < until) {
        if (editor().cadFaceIndex() !== null && editor().cadFaceIndex() !== undefined) return;
        await wait(100);
      }
    }
  }
  document.addEventListener('dblclick', (event) => {
    if (!attached || !canvas() || event.target !== canvas()) return;
    const face = byId('cad-mode-face');
    if (face?.getAttribute('aria-pressed') === 'true' || byId('cad-mode-edge')?.getAttribute('aria-pressed') === 'true') return;
    const body = editor()?.bodiesSnapshot().find((b) => b.id === editor().selectedId());
    if (!body) return;
    if (body.type === 'mesh' || body.mesh) {
      press('meshEdit', 'desktop');
      return;
    }
    if (!press('pickFace', 'desktop')) return;
    faceUnder(event.clientX, event.clientY);
  });

  // ------------------------------------------------------- the cursor hints

  const tipsOn = () => recall(TIPS_KEY) !== '0';
  const tip = h('div', { id: 'desk-tip', class: 'desk-tip', role: 'tooltip' });
  tip.hidden = true;
  function toggleTips() {
    const on = !tipsOn();
    remember(TIPS_KEY, on ? '1' : '0');
    toast(on ? TEXT.tipsOn : TEXT.tipsOff);
    if (!on) tip.hidden = true;
    refresh();
  }
  const toolOfElement = (element) => {
    const railTool = element.closest('[data-tool]');
    if (railTool) return toolById(railTool.dataset.tool);
    const control = element.closest('button, input, summary');
    return control ? TOOLS.find((t) => t.control && control.matches(t.control)) : null;
  };
  document.addEventListener('pointerover', (event) => {
    if (!attached || !(event.target instanceof Element) || !frame.root.contains(event.target)) return;
    const tool = toolOfElement(event.target);
    if (!tool) {
      frame.hint.textContent = TEXT.hintIdle;
      tip.hidden = true;
      return;
    }
    const key = keyOf(tool);
    const text = key ? `${tool.label} (${key})` : tool.label;
    frame.hint.textContent = text;
    if (!tipsOn()) return;
    tip.textContent = text;
    tip.hidden = false;
    if (!tip.isConnected) document.body.append(tip);
    const rect = event.target.getBoundingClientRect();
    tip.style.left = `${Math.min(rect.left, innerWidth - tip.offsetWidth - 8)}px`;
    tip.style.top = `${rect.bottom + 6 + tip.offsetHeight > innerHeight ? rect.top - tip.offsetHeight - 6 : rect.bottom + 6}px`;
  });
  document.addEventListener('pointerout', (event) => {
    if (!event.relatedTarget || !frame.root.contains(event.relatedTarget)) tip.hidden = true;
  });
  frame.hint.textContent = TEXT.hintIdle;

  // ------------------------------------------------------------ the tour

  let tourCard = null;
  function hideTour() {
    tourCard?.remove();
    tourCard = null;
  }
  function showTour(step) {
    hideTour();
    if (!attached) return;
    const next = h('button', { type: 'button', id: 'desk-tour-next', class: 'button small primary', text: step + 1 < TOUR.length ? 'Další' : 'Hotovo' });
    const close = h('button', { type: 'button', id: 'desk-tour-close', class: 'button small', text: TEXT.close });
    tourCard = h('div', { id: 'desk-tour-card', class: 'desk-tour', role: 'dialog', 'aria-label': 'Prohlídka editoru' },
      h('p', { text: `${step + 1}/${TOUR.length} · ${TOUR[step]}` }), h('div', { class: 'desk-tour-actions' }, close, next));
    const done = () => {
      remember(TOUR_KEY, '1');
      hideTour();
    };
    close.addEventListener('click', done);
    next.addEventListener('click', () => (step + 1 < TOUR.length ? showTour(step + 1) : done()));
    frame.center.append(tourCard);
  }

  // ------------------------------------------------ the shortcut dialogs

  function dialogShell(id, title) {
    byId(id)?.remove();
    const dialog = h('dialog', { id, class: 'dialog desk-keys-dialog', 'aria-label': title });
    document.body.append(dialog);
    dialog.addEventListener('close', () => dialog.remove());
    return dialog;
  }

  function showKeys() {
    const dialog = dialogShell('desk-keys-dialog', TEXT.keysTitle);
    const rows = SHORTCUTS.filter((s) => toolForAction(s.id) ? toolPresent(toolForAction(s.id), { layout: 'desktop' }) : true)
      .map((s) => h('tr', {}, h('td', { text: s.label }), h('td', { class: 'desk-key', text: bindings[s.id] || TEXT.none })));
    const close = h('button', { type: 'button', class: 'button', text: TEXT.close });
    close.addEventListener('click', () => dialog.close());
    dialog.append(h('h2', { text: TEXT.keysTitle }), h('table', { class: 'desk-keys-table' }, ...rows), h('p', { class: 'list-note', text: TEXT.fixed }),
      h('div', { class: 'dialog-actions' }, close));
    dialog.showModal();
    return true;
  }

  let capture = null;
  function editKeys() {
    const dialog = dialogShell('desk-keys-edit-dialog', TEXT.editTitle);
    const note = h('p', { id: 'desk-keys-note', class: 'dialog-status', role: 'alert' });
    const list = h('div', { class: 'desk-keys-list' });
    const render = () => {
      list.replaceChildren(...SHORTCUTS.map((s) => {
        const b = h('button', { type: 'button', class: 'button small desk-key-button', 'data-action': s.id, text: bindings[s.id] || TEXT.none });
        b.addEventListener('click', () => {
          capture = s.id;
          b.textContent = TEXT.press;
        });
        return h('div', { class: 'desk-keys-row' }, h('span', { text: s.label }), b);
      }));
    };
    const save = (next) => {
      bindings = next;
      remember(SHORTCUTS_KEY, JSON.stringify(bindings));
      render();
    };
    dialog.addEventListener('keydown', (event) => {
      if (!capture) return;
      event.preventDefault();
      event.stopPropagation();
      const id = capture;
      if (event.key === 'Escape') {
        capture = null;
        render();
        return;
      }
      const combo = event.key === 'Backspace' ? '' : comboText(event);
      if (combo === '' && event.key !== 'Backspace') return;
      capture = null;
      const result = assignShortcut(bindings, id, combo);
      note.textContent = result.note;
      save(result.bindings);
    });
    dialog.addEventListener('cancel', (event) => { if (capture) event.preventDefault(); });
    dialog.addEventListener('close', () => { capture = null; });
    const restore = h('button', { type: 'button', id: 'desk-keys-restore', class: 'button', text: TEXT.restore });
    restore.addEventListener('click', () => {
      note.textContent = '';
      save(defaultShortcuts());
    });
    const close = h('button', { type: 'button', id: 'desk-keys-close', class: 'button primary', text: TEXT.close });
    close.addEventListener('click', () => dialog.close());
    render();
    dialog.append(h('h2', { text: TEXT.editTitle }), list, note, h('div', { class: 'dialog-actions' }, restore, close));
    dialog.showModal();
  }

  follow();
  return { attach, detach, setTab, bindings: () => ({ ...bindings }), attached: () => attached };
}
