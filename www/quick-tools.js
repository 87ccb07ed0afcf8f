// The phone's quick tools: a fan over the 3D view with "Díra", "Řez
// rovinou", up to four favourites and the drawer of pinned tools. Each tool
// presses its control from the editor's tool registry, so a tool whose
// control is missing or disabled is not shown or does nothing. The list of
// tools and the stored choice ("plaxitor-quick-tools-v2", untrusted) are
// pure; setupQuickTools builds the fan.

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
