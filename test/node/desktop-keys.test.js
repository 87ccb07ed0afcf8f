import test from 'node:test';
import assert from 'node:assert/strict';
import {
  SHORTCUTS, comboText, loadShortcuts, assignShortcut, isDesktopLayout, defaultShortcuts, actionFor,
} from '../../www/desktop-keys.js';
import { QUICK_TOOLS, DEFAULT_PINNED, loadQuickTools, MAX_PINNED } from '../../www/quick-tools.js';

const key = (k, code = '', mods = {}) => ({ key: k, code, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });

test('comboText names a pressed combination by its physical key', () => {
  const cases = [
    [key('a', 'KeyA'), 'A'],
    [key('A', 'KeyA', { shiftKey: true }), 'Shift+A'],
    [key('ě', 'Digit2'), '2'],
    [key('z', 'KeyY'), 'Y'],
    [key('Ω', 'KeyZ', { altKey: true }), 'Alt+Z'],
    [key('z', 'KeyZ', { metaKey: true, shiftKey: true }), 'Ctrl+Shift+Z'],
    [key('t', 'KeyT', { ctrlKey: true }), 'Ctrl+T'],
    [key('?', 'Comma', { shiftKey: true }), '?'],
    [key(' ', 'Space'), 'Mezerník'],
    [key('Escape', 'Escape'), 'Esc'],
    [key('Delete', 'Delete'), 'Del'],
    [key('ArrowUp', 'ArrowUp'), '↑'],
    [key('ArrowDown', 'ArrowDown'), '↓'],
    [key('ArrowLeft', 'ArrowLeft'), '←'],
    [key('ArrowRight', 'ArrowRight'), '→'],
    [key('Tab', 'Tab'), 'Tab'],
    [key('End', 'End'), 'End'],
    [key('F1', 'F1'), 'F1'],
    [key('Shift', 'ShiftLeft', { shiftKey: true }), ''],
    [key('Control', 'ControlLeft', { ctrlKey: true }), ''],
    [key('Meta', 'MetaLeft', { metaKey: true }), ''],
    [key('h', '', { altKey: true }), 'Alt+H'],
  ];
  for (const [event, text] of cases) assert.equal(comboText(event), text, JSON.stringify(event));
});

test('the shortcut table holds every action with its label and default, frozen', () => {
  assert.ok(Object.isFrozen(SHORTCUTS) && SHORTCUTS.every(Object.isFrozen));
  assert.deepEqual(SHORTCUTS.map((s) => `${s.id}=${s.key}`), [
    'select=V', 'translate=G', 'rotate=R', 'scale=S', 'addPart=Shift+A', 'pickBody=1', 'pickFace=2', 'pickEdge=3', 'pickVert=4',
    'mesh=Tab', 'sculpt=B', 'paint=P', 'measure=M', 'hole=H', 'cut=K', 'text=T', 'ground=End', 'fit=F', 'shading=Z',
    'xray=Alt+Z', 'showAll=Alt+H', 'rightPanel=N', 'leftPanel=Ctrl+T', 'save=Ctrl+S', 'export=Ctrl+E', 'print=Ctrl+P',
    'quote=', 'import=Ctrl+I', 'help=?', 'wiki=F1',
  ]);
  assert.equal(SHORTCUTS.find((s) => s.id === 'pickVert').label, 'Vybírat body (úprava sítě)');
  assert.equal(SHORTCUTS.find((s) => s.id === 'print').label, 'Tisk (kontrola a slicer)');
  assert.equal(new Set(SHORTCUTS.map((s) => s.key).filter(Boolean)).size, SHORTCUTS.length - 1);
});

test('assignShortcut takes a used combination from its action and says so', () => {
  const before = defaultShortcuts();
  const frozen = Object.freeze({ ...before });
  const { bindings, note } = assignShortcut(frozen, 'measure', 'G');
  assert.equal(note, 'G předtím patřilo k „Nástroj Posun“ – tam je teď zkratka prázdná.');
  assert.equal(bindings.measure, 'G');
  assert.equal(bindings.translate, '');
  assert.deepEqual(frozen, before);
  assert.equal(actionFor(bindings, 'G'), 'measure');
  assert.equal(actionFor(bindings, 'M'), null);
  // an empty combination clears its action and takes nothing from another
  const cleared = assignShortcut(bindings, 'fit', '');
  assert.equal(cleared.bindings.fit, '');
  assert.equal(cleared.bindings.quote, '');
  assert.equal(cleared.bindings.translate, '');
  assert.equal(cleared.note, '');
  // a free combination and an unknown action
  assert.deepEqual(assignShortcut(before, 'quote', 'Ctrl+Q'), { bindings: { ...before, quote: 'Ctrl+Q' }, note: '' });
  assert.deepEqual(assignShortcut(before, 'nope', 'X').bindings, before);
});

test('stored shortcut records are untrusted: defaults for anything odd, no prototype touched', () => {
  const defaults = defaultShortcuts();
  const cases = [
    [undefined, {}],
    ['', {}],
    ['{nope', {}],
    ['null', {}],
    ['[1,2]', {}],
    ['"G"', {}],
    ['{"fit":"Ctrl+F","measure":7,"rotate":null,"nope":"X"}', { fit: 'Ctrl+F' }],
    ['{"translate":""}', { translate: '' }],
    ['{"__proto__":{"fit":"Q","polluted":"1"},"constructor":{"prototype":{"polluted":"1"}}}', {}],
    [JSON.stringify({ scale: 'x'.repeat(500), select: 'A\nB' }), {}],
  ];
  for (const [text, changes] of cases) {
    const loaded = loadShortcuts(text);
    assert.deepEqual(loaded, { ...defaults, ...changes }, String(text));
    assert.equal(Object.getPrototypeOf(loaded), Object.prototype);
  }
  assert.equal({}.polluted, undefined);
  assert.equal({}.fit, undefined);
});

test('isDesktopLayout wants a wide window, a fine pointer and no phone shell', () => {
  const cases = [
    [{ width: 1440, coarsePointer: false, bridge: false }, true],
    [{ width: 1000, coarsePointer: false, bridge: false }, true],
    [{ width: 999, coarsePointer: false, bridge: false }, false],
    [{ width: 1440, coarsePointer: true, bridge: false }, false],
    [{ width: 1440, coarsePointer: false, bridge: true }, false],
    [{ width: Number.NaN }, false],
    [{}, false],
  ];
  for (const [input, desktop] of cases) assert.equal(isDesktopLayout(input), desktop, JSON.stringify(input));
});

test('the quick tools in their order, the default pins and hostile stored records', () => {
  assert.deepEqual(QUICK_TOOLS.map((t) => t.id), [
    'measure', 'mirror', 'ground', 'pattern', 'meshEdit', 'axisX', 'centerXZ', 'rot90', 'boolean', 'fillet', 'chamfer', 'copy',
    'color', 'underlay', 'fit', 'sketch', 'stl', 'photo', 'box', 'cylinder', 'export', 'print', 'quote', 'poly', 'revolve',
    'loft', 'params', 'drawing', 'comments', 'fasteners', 'collisions', 'motion', 'share', 'report',
  ]);
  assert.equal(QUICK_TOOLS.find((t) => t.id === 'axisX').label, 'Na osu X');
  assert.equal(QUICK_TOOLS.find((t) => t.id === 'centerXZ').label, 'Na střed X/Z');
  assert.deepEqual(DEFAULT_PINNED, ['measure', 'mirror', 'ground', 'pattern']);
  const many = QUICK_TOOLS.map((t) => t.id);
  const cases = [
    [null, { pinned: DEFAULT_PINNED, favorites: [] }],
    ['{bad', { pinned: DEFAULT_PINNED, favorites: [] }],
    ['["fit","fit","nope",3,"params"]', { pinned: ['fit', 'params'], favorites: [] }],
    ['{"pinned":[],"favorites":["fit"]}', { pinned: [], favorites: ['fit'] }],
    [JSON.stringify({ pinned: many, favorites: many }), { pinned: many.slice(0, MAX_PINNED), favorites: many.slice(0, 4) }],
    ['{"pinned":"fit","favorites":{"0":"fit"}}', { pinned: DEFAULT_PINNED, favorites: [] }],
    ['{"__proto__":{"pinned":["fit"]}}', { pinned: DEFAULT_PINNED, favorites: [] }],
  ];
  for (const [text, expected] of cases) assert.deepEqual(loadQuickTools(text), expected, String(text));
  assert.equal({}.pinned, undefined);
});
