// The phone's quick tools: a fan over the 3D view with "Díra", "Řez
// rovinou", up to four favourites and the drawer of pinned tools. Each tool
// presses its control from the editor's tool registry, so a tool whose
// control is missing or disabled is not shown or does nothing. The list of
// tools and the stored choice ("plaxitor-quick-tools-v2", untrusted) are
// pure; setupQuickTools builds the fan.

import { h, recall, remember } from './app-dom.js';
import { pressTool, toolForQuick, toolPresent, toolEnabled } from './editor-tools.js';

export const QUICK_TOOLS_KEY = 'plaxitor-quick-tools-v2';
export const RELEASE_FLAGS = Object.freeze(['plaxitor-quick-tools-238', 'plaxitor-quick-tools-239']);
export const MAX_PINNED = 16;
export const MAX_FAVORITES = 4;

const tool = (id, label) => Object.freeze({ id, label });

export const QUICK_TOOLS = Object.freeze([
  tool('measure', 'Měření'),
  tool('mirror', 'Zrcadlit X'),
  tool('ground', 'Na podložku'),
  tool('pattern', 'Rozmnožit díl'),
  tool('meshEdit', 'Upravit síť'),
  tool('axisX', 'Na osu X'),
  tool('centerXZ', 'Na střed X/Z'),
  tool('rot90', 'Otočit +90°'),
  tool('boolean', 'Spojit / odečíst'),
  tool('fillet', 'Zaoblit hrany'),
  tool('chamfer', 'Srazit hrany'),
  tool('copy', 'Kopie dílu'),
  tool('color', 'Barvy'),
  tool('underlay', 'Podklad'),
  tool('fit', 'Vycentrovat'),
  tool('sketch', 'Skica'),
  tool('stl', 'Import STL'),
  tool('photo', 'Díl z fotky'),
  tool('box', 'Kvádr'),
  tool('cylinder', 'Válec'),
  tool('export', 'Export'),
  tool('print', 'Tisk (kontrola)'),
  tool('quote', 'Cenová nabídka'),
  tool('poly', 'Tvar s kótami'),
  tool('revolve', 'Rotační díl'),
  tool('loft', 'Přechod (loft)'),
  tool('params', 'Parametry'),
  tool('drawing', 'Výkres'),
  tool('comments', 'Komentáře'),
  tool('fasteners', 'Šroub a matice'),
  tool('collisions', 'Kontrola kolizí'),
  tool('motion', 'Vyzkoušet pohyb'),
  tool('share', 'Sdílet odkazem'),
  tool('report', 'Nahlásit problém'),
]);

// The two tools the fan always offers before the favourites.
export const FAN_TOOLS = Object.freeze([tool('hole', 'Díra'), tool('cut', 'Řez rovinou')]);

export const DEFAULT_PINNED = Object.freeze(['measure', 'mirror', 'ground', 'pattern']);

const KNOWN = new Set(QUICK_TOOLS.map((t) => t.id));

// Known tool ids of a stored list, each once, at most `limit`; null when the
// value is not a list.
function idList(value, limit) {
  if (!Array.isArray(value)) return null;
  const out = [];
  for (const id of value) {
    if (typeof id === 'string' && KNOWN.has(id) && !out.includes(id)) out.push(id);
    if (out.length === limit) break;
  }
  return out;
}

// The stored choice from its text: {pinned, favorites}, or an older plain
// list of pinned ids. Anything unusable takes the defaults.
export function loadQuickTools(text) {
  let stored;
  try {
    stored = typeof text === 'string' ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  if (Array.isArray(stored)) return { pinned: idList(stored, MAX_PINNED), favorites: [] };
  const record = stored && typeof stored === 'object' ? stored : {};
  return {
    pinned: idList(Object.hasOwn(record, 'pinned') ? record.pinned : null, MAX_PINNED) ?? [...DEFAULT_PINNED],
    favorites: idList(Object.hasOwn(record, 'favorites') ? record.favorites : null, MAX_FAVORITES) ?? [],
  };
}


// The tools of a list that the page has now (their control shown).
const shownTools = (ids) => ids.map((id) => [id, toolForQuick(id)]).filter(([, t]) => t && toolPresent(t, { layout: 'phone' }));

/*
 * setupQuickTools({ workspace, available, busy, openSculpt }) → { open, close, render, choice }
 * The fan's button sits in `workspace` (the 3D view); the drawer lists the
 * pinned tools, and "Upravit" pins, unpins and stars the tools on offer.
 */
export function setupQuickTools({ workspace, available = true, busy = () => false, openSculpt = null } = {}) {
  if (!available || !workspace) return { open() {}, close() {}, render() {}, choice: () => loadQuickTools(null) };
  let choice = loadQuickTools(recall(QUICK_TOOLS_KEY));
  // The releases that once appended tools to the pinned list add nothing now.
  for (const flag of RELEASE_FLAGS) if (recall(flag) !== '1') remember(flag, '1');
  let editing = false;

  const toggle = h('button', { type: 'button', id: 'quick-fan', class: 'quick-fan', 'aria-expanded': 'false', text: 'Nástroje' });
  const panel = h('div', { id: 'quick-tools', class: 'quick-tools', role: 'menu', 'aria-label': 'Rychlé nástroje' });
  panel.hidden = true;
  workspace.append(toggle, panel);

  const save = () => remember(QUICK_TOOLS_KEY, JSON.stringify(choice));
  const toolButton = (id, tool, label = tool.label) => {
    const b = h('button', { type: 'button', class: 'button small quick-tool', 'data-quick': id, text: label, role: 'menuitem' });
    b.disabled = busy() || !toolEnabled(tool, { layout: 'phone' });
    b.addEventListener('click', () => {
      if (pressTool(tool, { layout: 'phone' })) close();
    });
    return b;
  };

  function editRow([id, tool]) {
    const pinned = choice.pinned.includes(id);
    const favorite = choice.favorites.includes(id);
    const pin = h('button', { type: 'button', class: 'button small', 'data-pin': id, 'aria-pressed': String(pinned), text: pinned ? 'Odepnout' : 'Připnout' });
    const star = h('button', { type: 'button', class: 'button small', 'data-favorite': id, 'aria-pressed': String(favorite), text: favorite ? 'Oblíbený' : 'Do oblíbených' });
    pin.disabled = !pinned && choice.pinned.length >= MAX_PINNED;
    star.disabled = !favorite && choice.favorites.length >= MAX_FAVORITES;
    pin.addEventListener('click', () => {
      choice = { ...choice, pinned: pinned ? choice.pinned.filter((p) => p !== id) : [...choice.pinned, id] };
      save();
      render();
    });
    star.addEventListener('click', () => {
      choice = { ...choice, favorites: favorite ? choice.favorites.filter((p) => p !== id) : [...choice.favorites, id] };
      save();
      render();
    });
    return h('div', { class: 'quick-edit-row' }, h('span', { text: tool.label }), pin, star);
  }

  function render() {
    const fan = FAN_TOOLS.map((t) => [t.id, toolForQuick(t.id)]).filter(([, t]) => t && toolPresent(t, { layout: 'phone' }));
    const favorites = shownTools(choice.favorites);
    const pinned = shownTools(choice.pinned.filter((id) => !choice.favorites.includes(id)));
    const edit = h('button', { type: 'button', id: 'quick-edit', class: 'button small', 'aria-pressed': String(editing), text: editing ? 'Hotovo' : 'Upravit' });
    edit.addEventListener('click', () => {
      editing = !editing;
      render();
    });
    const rows = [
      h('div', { class: 'quick-fan-row' }, ...fan.map(([id, t]) => toolButton(id, t, FAN_TOOLS.find((f) => f.id === id).label)),
        ...favorites.map(([id, t]) => toolButton(id, t, QUICK_TOOLS.find((q) => q.id === id).label))),
      h('div', { class: 'quick-drawer' }, ...pinned.map(([id, t]) => toolButton(id, t, QUICK_TOOLS.find((q) => q.id === id).label))),
    ];
    if (openSculpt) {
      const brushes = h('button', { type: 'button', class: 'button small quick-tool', 'data-quick': 'sculpt', text: 'Štětce' });
      brushes.addEventListener('click', () => {
        close();
        openSculpt();
      });
      rows.push(h('div', { class: 'quick-fan-row' }, brushes));
    }
    rows.push(edit);
    if (editing) rows.push(h('div', { class: 'quick-edit' }, ...shownTools(QUICK_TOOLS.map((t) => t.id)).map(editRow)));
    panel.replaceChildren(...rows);
  }

  function open() {
    render();
    panel.hidden = false;
    toggle.setAttribute('aria-expanded', 'true');
  }
  function close() {
    panel.hidden = true;
    editing = false;
    toggle.setAttribute('aria-expanded', 'false');
  }
  toggle.addEventListener('click', () => (panel.hidden ? open() : close()));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !panel.hidden) close();
  });
  return { open, close, render, choice: () => ({ pinned: [...choice.pinned], favorites: [...choice.favorites] }) };
}
