// The client's icons: small hand-drawn SVG figures shipped with the client
// in place of emoji characters, which a stock Linux desktop has no font for
// (they show as empty boxes). Every label that begins with an emoji keeps
// its words; the emoji itself is drawn through `drawIcons`, which the shell
// runs over the page and over everything added to it later (`watchIcons`),
// so screens simply write their labels with the emoji. The figures join the
// page's icon sprite; the character stays in the SVG's <title>, so a
// label's textContent reads as it was written.
// Pure at import time: Node tests import the table and the matcher.

const SVG_NS = 'http://www.w3.org/2000/svg';

// Figures on a 24 × 24 grid, drawn with the text colour (stroke 2, round).
const FIGURES = Object.freeze({
  lock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 8 0v4"/>',
  unlock: '<rect x="5" y="11" width="14" height="10" rx="2"/><path d="M8 11V7a4 4 0 0 1 7.5-2"/>',
  eye: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><circle cx="12" cy="12" r="3"/>',
  eyeOff: '<path d="M2 12s3.6-7 10-7 10 7 10 7-3.6 7-10 7S2 12 2 12z"/><path d="M4 4l16 16"/>',
  globe: '<circle cx="12" cy="12" r="9"/><path d="M3 12h18M12 3a14 14 0 0 1 0 18M12 3a14 14 0 0 0 0 18"/>',
  setSquare: '<path d="M4 20V4l16 16z"/><path d="M8 16v-4l4 4z"/>',
  magnet: '<path d="M6 3v9a6 6 0 0 0 12 0V3"/><path d="M6 7h4M14 7h4M10 3v9a2 2 0 0 0 4 0V3"/>',
  knife: '<path d="M3 21L15 9l3 3-9 9z"/><path d="M15 9l5-5 1 1-3 7"/>',
  money: '<path d="M9 3h6l-2 4h-2z"/><path d="M11 7C6 9 4 13 4 16a5 5 0 0 0 5 5h6a5 5 0 0 0 5-5c0-3-2-7-7-9"/><path d="M12 11v7M10 13h3a1 1 0 0 1 0 2h-2a1 1 0 0 0 0 2h3"/>',
  printer: '<path d="M7 9V3h10v6"/><rect x="3" y="9" width="18" height="8" rx="2"/><path d="M7 14h10v7H7z"/>',
  outbox: '<path d="M12 15V3M7 8l5-5 5 5"/><path d="M3 13v6a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-6"/>',
  inbox: '<path d="M12 3v12M7 10l5 5 5-5"/><path d="M3 13v6a2 2 0 0 0 2 2h14a2 2 0 0 0 2-2v-6"/>',
  flame: '<path d="M12 22a7 7 0 0 0 7-7c0-5-4-7-5-12-3 3-4 5-4 8-1-1-2-2-2-4-2 2-3 5-3 8a7 7 0 0 0 7 7z"/>',
  down: '<path d="M12 3v16M5 12l7 7 7-7"/>',
  wave: '<path d="M2 12c2.5-4 5-4 7.5 0s5 4 7.5 0 3.5-2 5-1"/>',
  warning: '<path d="M12 3L2 21h20z"/><path d="M12 10v5M12 18v.5"/>',
  checked: '<rect x="3" y="3" width="18" height="18" rx="3"/><path d="M7 12l3.5 3.5L17 9"/>',
  folder: '<path d="M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/>',
  disk: '<path d="M4 4h13l3 3v13H4z"/><path d="M8 4v5h8V4M8 20v-6h8v6"/>',
  trash: '<path d="M4 7h16M9 7V4h6v3M6 7l1 14h10l1-14"/>',
  pencil: '<path d="M4 20l1-5L16 4l4 4L9 19z"/><path d="M13 7l4 4"/>',
  gear: '<circle cx="12" cy="12" r="3"/><path d="M12 2v3M12 19v3M2 12h3M19 12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1"/>',
  camera: '<path d="M3 8h4l2-3h6l2 3h4v12H3z"/><circle cx="12" cy="13" r="4"/>',
  search: '<circle cx="10" cy="10" r="6"/><path d="M15 15l6 6"/>',
  clipboard: '<rect x="5" y="4" width="14" height="17" rx="2"/><path d="M9 4V2h6v2M9 10h6M9 14h6"/>',
  box: '<path d="M3 7l9-4 9 4v10l-9 4-9-4z"/><path d="M3 7l9 4 9-4M12 11v10"/>',
  tick: '<path d="M4 12l5 5L20 6"/>',
  cross: '<path d="M5 5l14 14M19 5L5 19"/>',
  star: '<path d="M12 3l2.8 5.8 6.2.9-4.5 4.4 1 6.2L12 17.4l-5.5 2.9 1-6.2L3 9.7l6.2-.9z"/>',
  page: '<path d="M6 3h8l5 5v13H6z"/><path d="M14 3v5h5"/>',
  chart: '<path d="M4 20V4M4 20h16"/><path d="M8 16v-5M12 16V8M16 16v-7"/>',
  clock: '<circle cx="12" cy="12" r="9"/><path d="M12 7v5l3 2"/>',
  link: '<path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1"/><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1"/>',
  phone: '<rect x="7" y="2" width="10" height="20" rx="2"/><path d="M11 18h2"/>',
  bulb: '<path d="M9 18h6M10 21h4"/><path d="M12 3a6 6 0 0 0-4 10.5c.7.7 1 1.5 1 2.5h6c0-1 .3-1.8 1-2.5A6 6 0 0 0 12 3z"/>',
  cabinet: '<rect x="5" y="3" width="14" height="18" rx="1"/><path d="M5 12h14M10 7.5h4M10 16.5h4"/>',
  qr: '<rect x="3" y="3" width="7" height="7"/><rect x="14" y="3" width="7" height="7"/><rect x="3" y="14" width="7" height="7"/><path d="M14 14h3v3h-3zM18 18h3v3h-3zM14 20v1M20 14v1"/>',
  signal: '<path d="M5 20v-3M10 20v-7M15 20V9M20 20V4"/>',
  card: '<rect x="2" y="5" width="20" height="14" rx="2"/><path d="M2 10h20M6 15h4"/>',
  person: '<circle cx="12" cy="8" r="4"/><path d="M4 21a8 8 0 0 1 16 0"/>',
  handset: '<path d="M5 3h4l2 5-3 2a11 11 0 0 0 6 6l2-3 5 2v4a2 2 0 0 1-2 2A17 17 0 0 1 3 5a2 2 0 0 1 2-2z"/>',
  envelope: '<rect x="3" y="5" width="18" height="14" rx="2"/><path d="M3 7l9 6 9-6"/>',
  tag: '<path d="M3 12V3h9l9 9-9 9z"/><circle cx="7.5" cy="7.5" r="1.5"/>',
  stand: '<path d="M6 3h12l-2 10H8z"/><path d="M8 13l-3 8M16 13l3 8M6.5 17h11"/>',
  picture: '<rect x="3" y="4" width="18" height="16" rx="2"/><circle cx="9" cy="10" r="2"/><path d="M3 18l6-5 4 3 3-2 5 4"/>',
  cart: '<path d="M3 4h2l2.5 11h11L21 7H7"/><circle cx="9" cy="19" r="1.5"/><circle cx="17" cy="19" r="1.5"/>',
  sun: '<circle cx="12" cy="12" r="4"/><path d="M12 2v2M12 20v2M2 12h2M20 12h2M5 5l1.5 1.5M17.5 17.5L19 19M5 19l1.5-1.5M17.5 6.5L19 5"/>',
  dot: '<circle cx="12" cy="12" r="6" fill="currentColor"/>',
  wrench: '<path d="M14.5 3.5a5 5 0 0 0-6 6.4L3 15.4 6.6 19l5.5-5.5a5 5 0 0 0 6.4-6l-3 3-3-.5-.5-3z"/>',
  bell: '<path d="M6 17V11a6 6 0 0 1 12 0v6l2 2H4z"/><path d="M10 21h4"/>',
  flask: '<path d="M9 3h6M10 3v6L4 19a1.5 1.5 0 0 0 1.3 2h13.4a1.5 1.5 0 0 0 1.3-2L14 9V3"/><path d="M7 15h10"/>',
  bolt: '<path d="M13 2L4 14h7l-1 8 9-12h-7z"/>',
  tools: '<path d="M14 6a4 4 0 0 0 5 5l-9 9a2 2 0 0 1-3-3z"/><path d="M4 4l5 5M3 7l4-4"/>',
  // any other emoji: a neutral mark instead of an empty box
  other: '<circle cx="12" cy="12" r="8"/><circle cx="12" cy="12" r="2"/>',
});

// Which figure draws which emoji.
export const ICONS = Object.freeze({
  '🔒': 'lock', '🔐': 'lock', '🔓': 'unlock', '👁': 'eye', '👀': 'eye', '🙈': 'eyeOff', '🌐': 'globe', '📐': 'setSquare', '📏': 'setSquare',
  '🧲': 'magnet', '🔪': 'knife', '✂': 'knife', '💰': 'money', '💵': 'money', '🖨': 'printer', '📤': 'outbox', '📥': 'inbox', '🔥': 'flame',
  '⬇': 'down', '〰': 'wave', '⚠': 'warning', '☑': 'checked', '✅': 'checked', '📂': 'folder', '📁': 'folder', '💾': 'disk', '🗑': 'trash',
  '✏': 'pencil', '📝': 'pencil', '⚙': 'gear', '📷': 'camera', '📸': 'camera', '🔍': 'search', '🔎': 'search', '📋': 'clipboard',
  '📦': 'box', '✔': 'tick', '❌': 'cross', '✖': 'cross', '⭐': 'star', '📄': 'page', '🧾': 'page', '📊': 'chart', '📈': 'chart',
  '🕒': 'clock', '⏱': 'clock', '⏳': 'clock', '🔗': 'link', '📱': 'phone', '💡': 'bulb',
  '🗄': 'cabinet', '🔳': 'qr', '📶': 'signal', '💳': 'card', '👤': 'person', '📞': 'handset', '✉': 'envelope', '🏷': 'tag', '🪑': 'stand',
  '🖼': 'picture', '🛒': 'cart', '☀': 'sun', '🔴': 'dot', '🟠': 'dot',
  '🔧': 'wrench', '🔔': 'bell', '🧪': 'flask', '⚡': 'bolt', '🛠': 'tools',
});

// An emoji as a browser draws it: a pictographic character from U+2300 on
// (with its optional presentation selector), or any pictographic character
// asked to be drawn as an emoji. ©, ®, ™ and the arrows below U+2300 have
// glyphs in the stock fonts and stay text.
const EMOJI_SOURCE = '(?:(?=[\\u{2300}-\\u{10FFFF}])\\p{Extended_Pictographic}\\uFE0F?|\\p{Extended_Pictographic}\\uFE0F)';
export const EMOJI = new RegExp(EMOJI_SOURCE, 'u');
const EMOJI_ALL = new RegExp(EMOJI_SOURCE, 'gu');

// Whether a text still holds an emoji character.
export const hasEmoji = (text) => EMOJI.test(String(text ?? ''));

// The figure's name of an emoji (without its selector).
export const iconName = (emoji) => ICONS[String(emoji).replace(/\uFE0F/g, '')] ?? 'other';

// Figures that the page's icon sprite already draws for the shell's own
// buttons (index.html, `icon` of app-dom.js): the same symbol serves both.
const SPRITE_SYMBOLS = Object.freeze({ printer: 'i-print', outbox: 'i-upload', pencil: 'i-pencil', disk: 'i-save', search: 'i-search', box: 'i-cube' });

// The page's sprite symbol of a figure: the shell's own where it has one,
// else this module's, added to the sprite (made when the page has none).
function symbolFor(name, doc) {
  const shared = SPRITE_SYMBOLS[name];
  if (shared && doc.getElementById(shared)) return shared;
  const id = `e-${name}`;
  if (doc.getElementById(id)) return id;
  let sprite = doc.querySelector('svg.icon-sprite');
  if (!sprite) {
    sprite = doc.createElementNS(SVG_NS, 'svg');
    sprite.setAttribute('class', 'icon-sprite');
    sprite.setAttribute('aria-hidden', 'true');
    sprite.setAttribute('width', '0');
    sprite.setAttribute('height', '0');
    doc.body.prepend(sprite);
  }
  const holder = doc.createElementNS(SVG_NS, 'svg');
  holder.innerHTML = `<symbol id="${id}" viewBox="0 0 24 24">${FIGURES[name]}</symbol>`;
  sprite.append(holder.firstElementChild);
  return id;
}

/*
 * iconElement(emoji) — the SVG that draws an emoji: its figure from the
 * page's sprite, sized to the text, with the character as its <title> (so
 * the label's textContent keeps it).
 */
export function iconElement(emoji, doc = document) {
  const plain = String(emoji).replace(/\uFE0F/g, '');
  const name = iconName(plain);
  const svg = doc.createElementNS(SVG_NS, 'svg');
  svg.setAttribute('class', 'icon emoji-icon');
  svg.setAttribute('aria-hidden', 'true');
  svg.setAttribute('focusable', 'false');
  svg.dataset.icon = name;
  const title = doc.createElementNS(SVG_NS, 'title');
  title.textContent = plain;
  const use = doc.createElementNS(SVG_NS, 'use');
  use.setAttribute('href', `#${symbolFor(name, doc)}`);
  svg.append(title, use);
  return svg;
}

// Whether every emoji of the table has a figure (for the tests).
export const hasFigure = (name) => Object.hasOwn(FIGURES, name);

const SKIP = new Set(['SCRIPT', 'STYLE', 'TEXTAREA', 'OPTION', 'TITLE', 'INPUT', 'SELECT', 'NOSCRIPT']);

function skipped(node) {
  for (let e = node.parentElement; e; e = e.parentElement) {
    if (SKIP.has(e.tagName) || e.namespaceURI === SVG_NS || e.isContentEditable) return true;
  }
  return false;
}

function drawText(node) {
  const text = node.nodeValue;
  if (!text || !EMOJI.test(text) || skipped(node)) return;
  const doc = node.ownerDocument;
  const parts = [];
  let at = 0;
  for (const m of text.matchAll(EMOJI_ALL)) {
    if (m.index > at) parts.push(doc.createTextNode(text.slice(at, m.index)));
    parts.push(iconElement(m[0], doc));
    at = m.index + m[0].length;
  }
  if (at < text.length) parts.push(doc.createTextNode(text.slice(at)));
  node.replaceWith(...parts);
}

/*
 * drawIcons(root) — draws every emoji of the texts under `root` (an element
 * or a text node) with its SVG figure. Texts of form fields, options,
 * scripts and of the figures themselves are left alone.
 */
export function drawIcons(root) {
  if (!root) return;
  if (root.nodeType === 3) {
    drawText(root);
    return;
  }
  if (root.nodeType !== 1 && root.nodeType !== 11) return;
  if (root.nodeType === 1 && (SKIP.has(root.tagName) || root.namespaceURI === SVG_NS)) return;
  const doc = root.ownerDocument ?? document;
  const walker = doc.createTreeWalker(root, 4);
  const found = [];
  for (let n = walker.nextNode(); n; n = walker.nextNode()) if (EMOJI.test(n.nodeValue)) found.push(n);
  for (const n of found) drawText(n);
}

/*
 * watchIcons(root = document.body) — draws the icons under `root` now and
 * in everything added or rewritten later. Returns the observer.
 */
export function watchIcons(root = document.body) {
  drawIcons(root);
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.type === 'characterData') drawIcons(r.target);
      else for (const n of r.addedNodes) if (n.isConnected) drawIcons(n);
    }
  });
  observer.observe(root, { childList: true, subtree: true, characterData: true });
  return observer;
}
