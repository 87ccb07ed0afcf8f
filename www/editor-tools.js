// The one registry of the editor's tools. Every entry names the control it
// presses (a CSS selector of an existing button or switch) or the page
// event its module listens to, its menu on the desktop, its keyboard action
// and its phone quick tool. Both layouts, the menus, the rail, the context
// menu, the phone sheets, the quick tools and the shortcuts read this list;
// a tool whose module is not part of the page has no entry. Pure data and
// small helpers: the page is touched only when a tool is pressed.

import { PRESETS } from './presets.js';

export const MENUS = Object.freeze([
  ['file', 'Soubor'],
  ['edit', 'Úpravy'],
  ['view', 'Zobrazit'],
  ['insert', 'Vložit'],
  ['tools', 'Nástroje'],
  ['help', 'Nápověda'],
]);

// Phone task groups of the sheet.
export const GROUPS = Object.freeze({
  add: 'Přidat do projektu',
  pick: 'Co chceš vybrat?',
  parts: 'Díly v projektu',
  edit: 'Upravit díl',
});

// The phone sheet's group of a tool without one of its own.
const MENU_GROUP = Object.freeze({ file: 'parts', edit: 'edit', view: 'pick', insert: 'add', tools: 'edit', help: 'parts' });

const entry = (id, label, where, more = {}) => Object.freeze({
  id,
  label,
  control: where.startsWith('plaxitor:') ? null : where,
  event: where.startsWith('plaxitor:') ? where : null,
  detail: more.detail ?? null,
  menu: more.menu ?? null,
  action: more.action ?? null,
  quick: more.quick ?? null,
  rail: more.rail === true,
  part: more.part === true,
  context: more.context ?? null,
  group: more.group ?? MENU_GROUP[more.menu] ?? null,
  check: more.check === true,
  shell: more.shell ?? null,
});

const SIMPLE = [['box', 'Kvádr'], ['cylinder', 'Válec'], ['sphere', 'Koule'], ['cone', 'Kužel']];
const SHADING = [['wire', 'Drát'], ['solid', 'Plné'], ['material', 'Materiál'], ['clay', 'Hlína'], ['metal', 'Kov']];
const VIEW_SWITCHES = [
  ['xray', 'Rentgen', 'xray'], ['edges', 'Obrysy hran'], ['shadows', 'Stíny'], ['grid', 'Mřížka'], ['symmetry', 'Osa symetrie'],
  ['ortho', 'Pravoúhlé promítání'], ['lowPower', 'Úsporné vykreslování'],
];
const CUBE = [['front', 'Pohled zepředu'], ['back', 'Pohled zezadu'], ['right', 'Pohled zprava'], ['left', 'Pohled zleva'], ['top', 'Pohled shora'], ['bottom', 'Pohled zdola']];

export const TOOLS = Object.freeze([
  // Soubor
  entry('newProject', 'Nový projekt', '#new-project', { menu: 'file' }),
  entry('save', 'Uložit', '#save-now', { menu: 'file', action: 'save' }),
  entry('rename', 'Přejmenovat projekt', '#project-rename', { menu: 'file' }),
  entry('versions', 'Uložené verze', '#versions-open', { menu: 'file' }),
  entry('import', 'Vložit STL / STEP', '[data-import-stl="current"]', { menu: 'file', action: 'import', quick: 'stl', context: 'empty', group: 'add' }),
  entry('export', 'Export', '#header-export', { menu: 'file', action: 'export', quick: 'export' }),
  entry('print', 'Tisk (kontrola a slicer)', '#header-print', { menu: 'file', action: 'print', quick: 'print' }),
  entry('quote', 'Cenová nabídka z modelu', '#header-quote', { menu: 'file', action: 'quote', quick: 'quote' }),
  entry('backup', 'Stáhnout zálohu projektu', '#save', { menu: 'file' }),
  entry('openBackup', 'Otevřít zálohu projektu', '#import-project', { menu: 'file' }),
  entry('params', 'Parametry projektu', '#params-open', { menu: 'file', quick: 'params', group: 'parts' }),
  entry('drawing', 'Technický výkres', 'plaxitor:drawing', { menu: 'file', quick: 'drawing' }),
  entry('librarySave', 'Uložit díly do Knihovny', '#library-save-open', { menu: 'file', part: true, context: 'part' }),
  entry('back', 'Zpět na projekty', '#header-back', { menu: 'file' }),
  // Úpravy
  entry('undo', 'Zpět', '#editor-undo', { menu: 'edit', rail: true }),
  entry('redo', 'Vpřed', '#editor-redo', { menu: 'edit', rail: true }),
  entry('duplicate', 'Duplikovat', '#editor-duplicate', { menu: 'edit', part: true, quick: 'copy', context: 'part', group: 'edit' }),
  entry('remove', 'Smazat', '#editor-remove', { menu: 'edit', part: true, context: 'part', group: 'edit' }),
  entry('mirror', 'Zrcadlit X', '#editor-mirror', { menu: 'edit', part: true, quick: 'mirror', context: 'part', group: 'edit' }),
  entry('ground', 'Na podložku', '#tt-bed', { menu: 'edit', part: true, action: 'ground', quick: 'ground', context: 'part' }),
  entry('axisX', 'Na osu X', '#tt-axis-x', { menu: 'edit', part: true, quick: 'axisX' }),
  entry('centerXZ', 'Na střed X/Z', '#tt-centre', { menu: 'edit', part: true, quick: 'centerXZ' }),
  entry('rot90', 'Otočit +90°', '#tt-turn', { menu: 'edit', part: true, quick: 'rot90' }),
  entry('zeroAngle', 'Nulovat úhel', '#tt-zero', { menu: 'edit', part: true }),
  entry('mirrorFixture', 'Zrcadlit X (přesně)', '#tt-mirror', { menu: 'edit', part: true }),
  entry('align', 'Zarovnat k dílu', '#tt-align', { menu: 'edit', part: true }),
  entry('boolean', 'Spojit / odečíst', '#cad-boolean', { menu: 'edit', part: true, quick: 'boolean', group: 'edit' }),
  entry('multi', 'Vícenásobný výběr', '#editor-multi', { menu: 'edit', check: true, group: 'pick' }),
  entry('multiMirror', 'Zrcadlit vybrané', '#editor-multi-mirror', { menu: 'edit' }),
  entry('multiDuplicate', 'Duplikovat vybrané', '#editor-multi-duplicate', { menu: 'edit' }),
  entry('multiDelete', 'Smazat vybrané', '#editor-multi-delete', { menu: 'edit' }),
  entry('multiSolo', 'Solo vybraných', '#editor-multi-solo', { menu: 'edit' }),
  entry('splitMirror', 'Rozdělit zrcadlo', '#prop-split', { menu: 'edit', part: true }),
  entry('modReset', 'Vrátit úpravy tvaru', '#prop-mod-reset', { menu: 'edit', part: true }),
  entry('modApply', 'Použít úpravy tvaru natrvalo', '#prop-mod-apply', { menu: 'edit', part: true }),
  entry('refBox', 'Box podle obálky', '#prop-ref-box', { menu: 'edit', part: true }),
  entry('presetEdit', 'Upravit parametry tvaru', '#prop-preset-edit', { menu: 'edit', part: true }),
  // Zobrazit
  ...SHADING.map(([mode, label]) => entry(`shading-${mode}`, `Povrch: ${label}`, `[data-shading="${mode}"]`, { menu: 'view', check: true })),
  ...VIEW_SWITCHES.map(([name, label, action]) => entry(`view-${name}`, label, `#view-${name}`, { menu: 'view', check: true, action: action ?? null })),
  entry('dimensions', 'Kóty', '#editor-tool-dimensions', { menu: 'view', part: true }),
  entry('overhang', 'Analýza tisku (převisy)', '#view-overhang', { menu: 'view', check: true }),
  ...CUBE.map(([face, label]) => entry(`view-${face}`, label, `#view-cube-${face}`, { menu: 'view' })),
  entry('view-iso', 'Izometrický pohled', '#view-cube-iso', { menu: 'view' }),
  entry('view3d', 'Jen 3D', '.view-switch [data-view="3d"]', { menu: 'view', check: true }),
  entry('view2d', 'Půdorys 2D', '.view-switch [data-view="2d"]', { menu: 'view', check: true }),
  entry('viewBoth', '2D i 3D vedle sebe', '.view-switch [data-view="both"]', { menu: 'view', check: true }),
  entry('fit', 'Vycentrovat pohled', '#editor-fit', { menu: 'view', action: 'fit', quick: 'fit', rail: true }),
  entry('solo', 'Solo', '#editor-solo', { menu: 'view', part: true, context: 'part', check: true }),
  entry('showAll', 'Ukázat všechny díly', '#editor-show-all', { menu: 'view', action: 'showAll' }),
  entry('leftPanel', 'Seznam dílů', '#desk-left', { menu: 'view', action: 'leftPanel', check: true, shell: 'desktop' }),
  entry('rightPanel', 'Panel vpravo', '#desk-right', { menu: 'view', action: 'rightPanel', check: true, shell: 'desktop' }),
  // Vložit
  ...SIMPLE.map(([type, label], i) => entry(`add-${type}`, label, `#editor-add-${type}`, {
    menu: 'insert', rail: i === 0, quick: i < 2 ? type : null, context: 'empty', group: 'add',
  })),
  entry('palette', 'Další tvary…', '#editor-palette-open', { menu: 'insert', action: 'addPart', context: 'empty', group: 'add', rail: true }),
  ...PRESETS.map((p) => entry(`preset-${p.id}`, p.name, `#editor-preset-${p.id}`, { menu: 'insert', group: 'add' })),
  entry('sketch', 'Skica', '#editor-tool-sketch', { menu: 'insert', quick: 'sketch', group: 'add', rail: true }),
  entry('polySketch', 'Tvar s kótami', 'plaxitor:poly-sketch', { menu: 'insert', quick: 'poly', group: 'add' }),
  entry('revolveSketch', 'Rotační díl s kótami', 'plaxitor:poly-sketch', { menu: 'insert', group: 'add', detail: Object.freeze({ mode: 'revolve' }) }),
  entry('tube', 'Trubka po křivce', '#prop-tube', { menu: 'insert', part: true }),
  entry('library', 'Z Knihovny', '[data-nav="library"]', { menu: 'insert' }),
  // Nástroje
  entry('select', 'Nástroj Vybrat', '#pick-move', { menu: 'tools', action: 'select', rail: true, group: 'pick' }),
  entry('translate', 'Posun po osách', '#gizmo-move', { menu: 'tools', action: 'translate', rail: true, check: true }),
  entry('rotate', 'Otočení kolem os', '#gizmo-rotate', { menu: 'tools', action: 'rotate', rail: true, check: true }),
  entry('scale', 'Změna rozměru po osách', '#gizmo-scale', { menu: 'tools', action: 'scale', rail: true, check: true }),
  entry('gizmoSnap', 'Přichytávání úchytů', '#gizmo-snap', { menu: 'tools' }),
  entry('gizmoSpace', 'Osy světa nebo dílu', '#gizmo-space', { menu: 'tools' }),
  entry('pickBody', 'Vybírat celé díly', '#cad-mode-body', { menu: 'tools', action: 'pickBody', check: true, group: 'pick' }),
  entry('pickFace', 'Vybírat plochy', '#cad-mode-face', { menu: 'tools', action: 'pickFace', check: true, group: 'pick' }),
  entry('pickEdge', 'Vybírat hrany', '#cad-mode-edge', { menu: 'tools', action: 'pickEdge', check: true, group: 'pick' }),
  entry('meshEdit', 'Úprava sítě', 'plaxitor:mesh-edit', { menu: 'tools', action: 'mesh', quick: 'meshEdit', part: true, context: 'part', detail: 'face' }),
  entry('pickVert', 'Vybírat body (úprava sítě)', 'plaxitor:mesh-edit', { menu: 'tools', action: 'pickVert', part: true, detail: 'vert' }),
  entry('snapVertex', 'Měřit od vrcholů', '#pick-snap-vertex', { menu: 'tools', check: true }),
  entry('paint', 'Malování ploch', '#pick-paint', { menu: 'tools', action: 'paint', rail: true, check: true }),
  entry('paintFace', 'Obarvit vybranou CAD plochu', '#pick-paint-face', { menu: 'tools' }),
  entry('paintClear', 'Sjednotit barvu tělesa', '#pick-paint-clear', { menu: 'tools' }),
  entry('measure', 'Měření', '#pick-measure', { menu: 'tools', action: 'measure', quick: 'measure', rail: true, check: true }),
  entry('hole', 'Díra', '#cad-feature-hole', { menu: 'tools', action: 'hole', part: true, rail: true, quick: 'hole' }),
  entry('roundHole', 'Kruhová díra (pohled shora)', 'plaxitor:sketch-hole', { menu: 'tools', part: true, group: 'edit' }),
  entry('cut', 'Řez rovinou', '#editor-tool-planeCut', { menu: 'tools', action: 'cut', part: true, rail: true, quick: 'cut' }),
  entry('text', 'Text na plochu', '#cad-feature-text', { menu: 'tools', action: 'text', part: true }),
  entry('faceSketch', 'Skica na ploše', '#cad-feature-sketch', { menu: 'tools', part: true }),
  entry('pocket', 'Kapsa / výřez', '#cad-feature-pocket', { menu: 'tools', part: true }),
  entry('fillet', 'Zaoblit hrany', '#cad-fillet', { menu: 'tools', part: true, quick: 'fillet', rail: true }),
  entry('chamfer', 'Srazit hrany', '#cad-chamfer', { menu: 'tools', part: true, quick: 'chamfer' }),
  entry('cadShell', 'Skořepina', '#cad-shell', { menu: 'tools', part: true }),
  entry('meshShell', 'Dutý plášť', '#prop-shell', { menu: 'tools', part: true }),
  entry('draft', 'Úkos boků', '#cad-draft', { menu: 'tools', part: true }),
  entry('loft', 'Přechod (loft)', '#cad-loft', { menu: 'insert', quick: 'loft', group: 'add' }),
  entry('pattern', 'Rozmnožit díl', '#editor-tool-patterns', { menu: 'tools', part: true, quick: 'pattern', rail: true }),
  entry('timeline', 'Historie úprav', '#editor-tool-timeline', { menu: 'tools', part: true }),
  entry('cadStop', 'Zastavit výpočet', '#cad-stop', { menu: 'tools' }),
  entry('tolerance', 'Zkouška vůlí tiskárny', 'plaxitor:tolerance-test', { menu: 'tools' }),
  // Nápověda
  entry('tour', 'Prohlídka pro začátečníky', '#desk-tour', { menu: 'help', shell: 'desktop' }),
  entry('hints', 'Bubliny s nápovědou', '#desk-hints', { menu: 'help', check: true, shell: 'desktop' }),
  entry('keys', 'Klávesové zkratky', '#desk-keys', { menu: 'help', action: 'help', shell: 'desktop' }),
  entry('keysEdit', 'Změnit zkratky', '#desk-keys-edit', { menu: 'help', shell: 'desktop' }),
  entry('wiki', 'Průvodce a Wiki', '#header-wiki', { menu: 'help', action: 'wiki' }),
  entry('settings', 'Nastavení', '#header-settings', { menu: 'help' }),
]);

// Shortcut actions without a control of their own: the shell runs them.
export const SHELL_ACTIONS = Object.freeze(['shading']);

export const toolById = (id) => TOOLS.find((t) => t.id === id) ?? null;
export const toolForAction = (action) => TOOLS.find((t) => t.action === action) ?? null;
export const toolForQuick = (quick) => TOOLS.find((t) => t.quick === quick) ?? null;

// The control of a tool in the page, or null.
export function controlOf(tool, root = globalThis.document) {
  if (!tool?.control || !root) return null;
  return root.querySelector(tool.control);
}

// Hidden on purpose: the control itself, or a box of it up to its screen
// (a control of a screen that is not shown still works, and so does one on
// a tab of the desktop pane that is not chosen).
function hiddenControl(element) {
  for (let e = element; e && e.nodeType === 1; e = e.parentElement) {
    if (e.hidden && !e.hasAttribute('data-tab-panel')) return true;
    if (e.hasAttribute('data-screen') || e.tagName === 'BODY') return false;
  }
  return false;
}

// Whether the tool is part of the page now (its control present and shown,
// or its event's module listening); a disabled control counts as present.
export function toolPresent(tool, { layout = 'desktop', root = globalThis.document } = {}) {
  if (tool.shell && tool.shell !== layout) return false;
  if (tool.event) return true;
  const element = controlOf(tool, root);
  return Boolean(element) && !hiddenControl(element);
}

export function toolEnabled(tool, options) {
  if (!toolPresent(tool, options)) return false;
  const element = controlOf(tool, options?.root);
  return !element || !element.disabled;
}

// Whether a switch-like tool is on (a pressed button or a ticked box).
export function toolChecked(tool, root = globalThis.document) {
  const element = controlOf(tool, root);
  if (!element) return false;
  if (element.type === 'checkbox') return element.checked;
  return element.getAttribute('aria-pressed') === 'true';
}

// Presses a tool the way a user would: a click on its control (a disabled
// one does nothing) or its page event. True when something was pressed.
export function pressTool(tool, { root = globalThis.document, layout } = {}) {
  if (!tool || !toolEnabled(tool, { root, layout })) return false;
  if (tool.event) {
    root.dispatchEvent(new CustomEvent(tool.event, { detail: tool.detail }));
    return true;
  }
  const element = controlOf(tool, root);
  element.click();
  return true;
}
