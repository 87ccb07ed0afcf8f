// The editor's keyboard shortcuts as data: the actions with their labels
// and default combinations, the text of a pressed combination, the stored
// bindings (untrusted: anything odd falls back to the default), the
// reassignment rule and the rule that picks the desktop layout. Pure: no
// DOM, no storage.

export const SHORTCUTS_KEY = 'plaxitor-pc-keys';
export const DESKTOP_MIN_WIDTH = 1000;
const MAX_COMBO = 40;

const row = (id, label, key) => Object.freeze({ id, label, key });

// Every configurable action in the settings' order.
export const SHORTCUTS = Object.freeze([
  row('select', 'Nástroj Vybrat', 'V'),
  row('translate', 'Nástroj Posun', 'G'),
  row('rotate', 'Nástroj Otočit', 'R'),
  row('scale', 'Nástroj Měřítko', 'S'),
  row('addPart', 'Přidat díl', 'Shift+A'),
  row('pickBody', 'Vybírat celé díly', '1'),
  row('pickFace', 'Vybírat plochy', '2'),
  row('pickEdge', 'Vybírat hrany', '3'),
  row('pickVert', 'Vybírat body (úprava sítě)', '4'),
  row('mesh', 'Úprava sítě', 'Tab'),
  row('sculpt', 'Štětce (tvarování)', 'B'),
  row('paint', 'Malování ploch', 'P'),
  row('measure', 'Měření', 'M'),
  row('hole', 'Díra', 'H'),
  row('cut', 'Řez rovinou', 'K'),
  row('text', 'Text na plochu', 'T'),
  row('ground', 'Položit na podložku', 'End'),
  row('fit', 'Vycentrovat pohled', 'F'),
  row('shading', 'Přepnout zobrazení', 'Z'),
  row('xray', 'Rentgen', 'Alt+Z'),
  row('showAll', 'Ukázat všechny díly', 'Alt+H'),
  row('rightPanel', 'Skrýt / ukázat panel vpravo', 'N'),
  row('leftPanel', 'Skrýt / ukázat seznam dílů', 'Ctrl+T'),
  row('save', 'Uložit', 'Ctrl+S'),
  row('export', 'Export', 'Ctrl+E'),
  row('print', 'Tisk (kontrola a slicer)', 'Ctrl+P'),
  row('quote', 'Cenová nabídka z modelu', ''),
  row('import', 'Vložit STL / STEP', 'Ctrl+I'),
  row('help', 'Klávesové zkratky', '?'),
  row('wiki', 'Průvodce a Wiki', 'F1'),
]);

const BY_ID = new Map(SHORTCUTS.map((s) => [s.id, s]));
export const shortcutLabel = (id) => BY_ID.get(id)?.label ?? '';

export const defaultShortcuts = () => Object.fromEntries(SHORTCUTS.map((s) => [s.id, s.key]));

const MODIFIER_KEYS = new Set(['Control', 'Shift', 'Alt', 'Meta', 'AltGraph', 'OS', 'Hyper', 'Super', 'CapsLock', 'Fn']);
const NAMED = Object.freeze({
  ' ': 'Mezerník', Spacebar: 'Mezerník', Escape: 'Esc', Esc: 'Esc', Delete: 'Del', Del: 'Del',
  ArrowUp: '↑', ArrowDown: '↓', ArrowLeft: '←', ArrowRight: '→', Up: '↑', Down: '↓', Left: '←', Right: '→',
});

// The key's own part of a combination and whether Shift belongs to it
// (not for symbols, whose Shift is part of the character).
function keyPart(event) {
  const code = typeof event.code === 'string' ? event.code : '';
  const key = typeof event.key === 'string' ? event.key : '';
  let m = /^Key([A-Z])$/.exec(code);
  if (m) return { text: m[1], shift: true };
  m = /^Digit([0-9])$/.exec(code);
  if (m) return { text: m[1], shift: true };
  m = /^Numpad([0-9])$/.exec(code);
  if (m) return { text: `Num ${m[1]}`, shift: true };
  if (code === 'Space') return { text: 'Mezerník', shift: true };
  if (NAMED[key]) return { text: NAMED[key], shift: true };
  if (key.length === 1) {
    if (/^[a-z0-9]$/i.test(key)) return { text: key.toUpperCase(), shift: true };
    return { text: key, shift: false };
  }
  return { text: key, shift: true };
}

// The text of a pressed combination ("Ctrl+Shift+Z", "Alt+H", "?"), or ""
// for a lone modifier. Cmd counts as Ctrl.
export function comboText(event) {
  if (!event || typeof event.key !== 'string' || event.key === '' || MODIFIER_KEYS.has(event.key)) return '';
  if (event.key === 'Unidentified' || event.key === 'Dead') return '';
  const part = keyPart(event);
  if (!part.text) return '';
  const parts = [];
  if (event.ctrlKey || event.metaKey) parts.push('Ctrl');
  if (event.altKey) parts.push('Alt');
  if (event.shiftKey && part.shift) parts.push('Shift');
  parts.push(part.text);
  return parts.join('+');
}

const validCombo = (value) => typeof value === 'string' && value.length <= MAX_COMBO && !/[\p{Cc}]/u.test(value);

// The bindings from the stored record's text: every known action takes its
// stored combination when that is a usable string ("" clears it on
// purpose), otherwise its default. Unknown and inherited keys are ignored.
export function loadShortcuts(text) {
  const bindings = defaultShortcuts();
  let stored;
  try {
    stored = typeof text === 'string' ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  if (!stored || typeof stored !== 'object' || Array.isArray(stored)) return bindings;
  for (const { id } of SHORTCUTS) {
    if (Object.hasOwn(stored, id) && validCombo(stored[id])) bindings[id] = stored[id];
  }
  return bindings;
}

// A new combination for one action, as a new record (the input stays as it
// is). A combination another action had is taken from it, which is left
// empty, and the note says so; an empty combination takes nothing.
export function assignShortcut(bindings, id, combo) {
  const next = { ...defaultShortcuts() };
  for (const s of SHORTCUTS) {
    if (bindings && Object.hasOwn(bindings, s.id) && validCombo(bindings[s.id])) next[s.id] = bindings[s.id];
  }
  if (!BY_ID.has(id) || !validCombo(combo)) return { bindings: next, note: '' };
  let note = '';
  if (combo !== '') {
    for (const s of SHORTCUTS) {
      if (s.id !== id && next[s.id] === combo) {
        next[s.id] = '';
        note = `${combo} předtím patřilo k „${s.label}“ – tam je teď zkratka prázdná.`;
      }
    }
  }
  next[id] = combo;
  return { bindings: next, note };
}

// The action bound to a combination, or null.
export function actionFor(bindings, combo) {
  if (!combo) return null;
  for (const s of SHORTCUTS) if (bindings[s.id] === combo) return s.id;
  return null;
}

// The desktop layout: a wide window, a fine pointer and no phone shell.
export function isDesktopLayout({ width, coarsePointer, bridge } = {}) {
  return Number.isFinite(width) && width >= DESKTOP_MIN_WIDTH && !coarsePointer && !bridge;
}
