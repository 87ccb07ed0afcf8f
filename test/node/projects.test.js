import test from 'node:test';
import assert from 'node:assert/strict';
import {
  defaults, cleanSettings, validPhoto, validParameters, validComments, validDocument,
  parseProject, serializeProject, uniqueRootName, projectSummary, cleanTags, MAX_TAGS, MAX_TAG_LENGTH,
} from '../../www/projects.js';
import { cleanBodies, valid } from '../../www/model.js';
import { CAD_ENGINE } from '../../www/cad-schema.js';
import { encodePositions } from '../../www/mesh-data.js';

const box = (over = {}) => ({ id: 'b1', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0], ...over });
const JPEG = 'data:image/jpeg;base64,/9j/4AAQSkZJRgABAQ==';
const draft = (over = {}) => ({
  intent: 'copy', notes: '', width: 80, depth: 40, height: 5, clearance: 0.3,
  image: JPEG, region: { x: 0.1, y: 0.2, w: 0.5, h: 0.6 },
  outline: [[0.1, 0.2], [0.6, 0.2], [0.6, 0.8]], shape: 'custom',
  holes: [{ x: 0, z: 0, diameter: 3 }], wall: 2, floor: 2, step: 3,
  calibration: { points: [[0.1, 0.1], [0.9, 0.1]], known: 100, applied: true },
  generatedBodyId: 'b1',
  ...over,
});
const underlay = (over = {}) => ({ image: JPEG, width: 100, depth: 67, x: 0, z: 0, angle: 0, opacity: 45, visible: true, ...over });
const MESSAGE = 'Soubor není platný projekt Morvanel.';

test('settings are cleaned member by member, by type', () => {
  assert.ok(Object.isFrozen(defaults));
  assert.equal(Object.keys(defaults).length, 19);
  assert.deepEqual(cleanSettings({ snap: 2, unit: 'cm', extra: 1 }), { ...defaults, unit: 'cm' });
  for (const input of [undefined, null, 'mm', [1, 2], 42]) assert.deepEqual(cleanSettings(input), defaults);
  const wrong = {
    unit: 'MM', precision: '1', snap: '0.5', clearance: 5.01, ortho: 'true', shading: 'Clay', gizmo: 1, viewCube: null,
    grid: 0, symmetryAxis: 'false', gizmoSnap: 2, gizmoRotSnap: 30, gizmoSpace: 'screen', gestureUndo: 'yes',
    gestureRedo: [], gestureFocus: {}, sculptNomadNav: NaN, sculptSymmetry: 'r5', sculptMatcap: 'gold',
  };
  assert.deepEqual(cleanSettings(wrong), defaults);
  const right = {
    unit: 'in', precision: 0, snap: 0.1, clearance: 0, ortho: true, shading: 'metal', gizmo: false, viewCube: false,
    grid: false, symmetryAxis: true, gizmoSnap: 10, gizmoRotSnap: 0, gizmoSpace: 'local', gestureUndo: false,
    gestureRedo: false, gestureFocus: false, sculptNomadNav: false, sculptSymmetry: 'r8', sculptMatcap: 'color',
  };
  assert.deepEqual(cleanSettings(right), right);
  assert.equal(cleanSettings({ clearance: Infinity }).clearance, 0.3);
  // a member inherited from a prototype is not the user's setting
  assert.equal(cleanSettings(Object.create({ unit: 'cm' })).unit, 'mm');
});

test('photo drafts', () => {
  const cases = [
    ['full draft', draft(), true],
    ['minimal draft', { intent: 'holder', notes: '', width: 0, depth: 0, height: 0, clearance: 0 }, true],
    ['stored mate', draft({ intent: 'mate' }), true],
    ['unknown intent', draft({ intent: 'clone' }), false],
    ['notes of 2001', draft({ notes: 'x'.repeat(2001) }), false],
    ['width as text', draft({ width: '80' }), false],
    ['clearance 5.1', draft({ clearance: 5.1 }), false],
    ['height 1000.1', draft({ height: 1000.1 }), false],
    ['empty image', draft({ image: '' }), true],
    ['no image', draft({ image: undefined, region: undefined, outline: undefined }), true],
    ['PNG image', draft({ image: 'data:image/png;base64,iVBORw0KGgo=' }), false],
    ['image with a line break', draft({ image: `${JPEG}\n` }), false],
    ['image of 2,000,001 characters', draft({ image: JPEG + 'A'.repeat(2_000_001 - JPEG.length) }), false],
    ['image of 2,000,000 characters', draft({ image: JPEG + 'A'.repeat(2_000_000 - JPEG.length) }), true],
    ['region just inside the slack', draft({ region: { x: 0.5, y: 0, w: 0.5000009, h: 1 } }), true],
    ['region 0.51 wide at 0.5', draft({ region: { x: 0.5, y: 0, w: 0.51, h: 1 } }), false],
    ['region of zero width', draft({ region: { x: 0, y: 0, w: 0, h: 1 } }), false],
    ['region as a list', draft({ region: [0, 0, 1, 1] }), false],
    ['outline null', draft({ outline: null }), true],
    ['outline of 64 points', draft({ outline: Array.from({ length: 64 }, () => [0.5, 0.5]) }), true],
    ['outline of 65 points', draft({ outline: Array.from({ length: 65 }, () => [0.5, 0.5]) }), false],
    ['outline point of three numbers', draft({ outline: [[0.1, 0.2, 0.3]] }), false],
    ['outline point above 1', draft({ outline: [[1.01, 0.2]] }), false],
    ['unknown shape', draft({ shape: 'star' }), false],
    ['13 holes', draft({ holes: Array.from({ length: 13 }, () => ({ x: 0, z: 0, diameter: 3 })) }), false],
    ['hole beyond 1000', draft({ holes: [{ x: 1000.5, z: 0, diameter: 3 }] }), false],
    ['wall 20.5', draft({ wall: 20.5 }), false],
    ['step 2.5', draft({ step: 2.5 }), false],
    ['step 5', draft({ step: 5 }), false],
    ['calibration null', draft({ calibration: null }), true],
    ['calibration of three points', draft({ calibration: { points: [[0, 0], [1, 1], [0.5, 0.5]], known: 10, applied: false } }), false],
    ['calibration known 1001', draft({ calibration: { points: [], known: 1001, applied: false } }), false],
    ['calibration applied as text', draft({ calibration: { points: [], known: 10, applied: 'true' } }), false],
    ['generated body id of 101', draft({ generatedBodyId: 'x'.repeat(101) }), false],
    ['not a record', [draft()], false],
    ['null', null, true],
  ];
  for (const [label, value, expected] of cases) assert.equal(validPhoto(value), expected, label);
});

test('parameters: Unicode names, limits, duplicates', () => {
  const cases = [
    ['Czech names', [{ name: 'šířka', value: 10 }, { name: 'Ř_2', value: -3.5 }, { name: '_výška', value: 0 }], true],
    ['other scripts', [{ name: 'δ', value: 1 }, { name: 'длина', value: 2 }], true],
    ['32 characters', [{ name: 'ž'.repeat(32), value: 1 }], true],
    ['33 characters', [{ name: 'ž'.repeat(33), value: 1 }], false],
    ['leading digit', [{ name: '2x', value: 1 }], false],
    ['space', [{ name: 'a b', value: 1 }], false],
    ['empty name', [{ name: '', value: 1 }], false],
    ['duplicate', [{ name: 'šířka', value: 1 }, { name: 'šířka', value: 2 }], false],
    ['case differs', [{ name: 'a', value: 1 }, { name: 'A', value: 2 }], true],
    ['value 100000', [{ name: 'a', value: 100000 }], true],
    ['value 100000.1', [{ name: 'a', value: 100000.1 }], false],
    ['value as text', [{ name: 'a', value: '1' }], false],
    ['name as a list', [{ name: ['a'], value: 1 }], false],
    ['60 entries', Array.from({ length: 60 }, (_, i) => ({ name: `p${i}`, value: i })), true],
    ['61 entries', Array.from({ length: 61 }, (_, i) => ({ name: `p${i}`, value: i })), false],
    ['null', null, false],
  ];
  for (const [label, value, expected] of cases) assert.equal(validParameters(value), expected, label);
  // a name object whose text conversion would throw is refused, not thrown
  assert.equal(validParameters([{ name: { toString: 'x' }, value: 1 }]), false);
});

test('comments', () => {
  const note = (over = {}) => ({ id: 'c1', text: 'Zkontrolovat otvor', pos: [0, 5, -10000], ...over });
  const cases = [
    ['minimal', [note()], true],
    ['all optional members', [note({ done: true, author: 'Jana', at: 1_700_000_000_000 })], true],
    ['id of 65', [note({ id: 'x'.repeat(65) })], false],
    ['text of 1001', [note({ text: 'x'.repeat(1001) })], false],
    ['two coordinates', [note({ pos: [0, 0] })], false],
    ['coordinate 10000.5', [note({ pos: [0, 0, 10000.5] })], false],
    ['done as text', [note({ done: 'yes' })], false],
    ['author of 61', [note({ author: 'x'.repeat(61) })], false],
    ['time as text', [note({ at: '2024-01-01' })], false],
    ['300 notes', Array.from({ length: 300 }, (_, i) => note({ id: `c${i}` })), true],
    ['301 notes', Array.from({ length: 301 }, (_, i) => note({ id: `c${i}` })), false],
  ];
  for (const [label, value, expected] of cases) assert.equal(validComments(value), expected, label);
});

test('documents', () => {
  const doc = (over = {}) => ({ bodies: [box()], photoDraft: null, ...over });
  const cases = [
    ['empty document', { bodies: [], photoDraft: null }, true],
    ['without photo draft', { bodies: [box()] }, true],
    ['without parameters', doc(), true],
    ['parameters null', doc({ parameters: null }), false],
    ['comments null', doc({ comments: null }), false],
    ['empty lists', doc({ parameters: [], comments: [] }), true],
    ['underlay null', doc({ underlay: null }), true],
    ['underlay', doc({ underlay: underlay() }), true],
    ['underlay without image', doc({ underlay: underlay({ image: undefined }) }), false],
    ['underlay 0.5 wide', doc({ underlay: underlay({ width: 0.5 }) }), false],
    ['underlay angle -360', doc({ underlay: underlay({ angle: -360 }) }), true],
    ['underlay opacity 101', doc({ underlay: underlay({ opacity: 101 }) }), false],
    ['underlay visible as number', doc({ underlay: underlay({ visible: 1 }) }), false],
    ['invalid draft', doc({ photoDraft: draft({ step: 0 }) }), false],
    ['invalid body', doc({ bodies: [box({ size: [0.5, 1, 1] })] }), false],
    ['no bodies', { photoDraft: null }, false],
    ['a list', [box()], false],
  ];
  for (const [label, value, expected] of cases) assert.equal(validDocument(value), expected, label);
});

test('project files of every version', () => {
  const file = (over = {}) => JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Držák', bodies: [box()], photoDraft: null, ...over });
  for (let version = 1; version <= 8; version++) {
    for (const units of ['mm', undefined]) {
      const text = file({ version, units });
      if (version >= 3 && units === undefined) assert.throws(() => parseProject(text), { message: MESSAGE }, `version ${version} without units`);
      else assert.deepEqual(parseProject(text), { name: 'Držák', document: { bodies: [box()], photoDraft: null } }, `version ${version}, ${units}`);
    }
  }
  for (const format of ['plaxitor', 'morvanel']) assert.equal(parseProject(file({ format })).name, 'Držák');
  const refused = [
    ['version 9', { version: 9 }],
    ['version 0', { version: 0 }],
    ['version as text', { version: '7' }],
    ['version 7.5', { version: 7.5 }],
    ['unknown format', { format: 'stl' }],
    ['units cm', { units: 'cm' }],
    ['invalid body', { bodies: [box({ color: 'red' })] }],
    ['parameters null', { parameters: null }],
  ];
  for (const [label, over] of refused) assert.throws(() => parseProject(file(over)), { message: MESSAGE }, label);
  for (const text of ['[]', 'null', '"nubrelko"']) assert.throws(() => parseProject(text), { message: MESSAGE }, text);
  assert.throws(() => parseProject(undefined), { message: MESSAGE });
  // an old file may carry any units before version 3
  assert.equal(parseProject(file({ version: 2, units: 'in' })).name, 'Držák');
});

test('a syntax error keeps the parser’s own message', () => {
  let expected;
  try {
    JSON.parse('{"format": "nubrelko",');
  } catch (e) {
    expected = e.message;
  }
  assert.throws(() => parseProject('{"format": "nubrelko",'), (e) => e instanceof SyntaxError && e.message === expected);
});

test('names and optional members read from files', () => {
  const read = (over) => parseProject(JSON.stringify({ format: 'nubrelko', version: 8, units: 'mm', bodies: [], ...over }));
  assert.equal(read({ name: `  ${'Ř'.repeat(120)}  ` }).name, 'Ř'.repeat(100));
  for (const name of ['   ', '', 42, null, undefined]) assert.equal(read({ name }).name, 'Importovaný projekt', String(name));
  const full = read({
    name: 'a', underlay: underlay(), parameters: [{ name: 'š', value: 1 }], comments: [{ id: 'c', text: 't', pos: [0, 0, 0] }],
  }).document;
  assert.deepEqual(Object.keys(full), ['bodies', 'photoDraft', 'underlay', 'parameters', 'comments']);
  const bare = read({ name: 'a', underlay: null, parameters: [], comments: [] }).document;
  assert.deepEqual(bare, { bodies: [], photoDraft: null });
});

test('serializeProject → parseProject round trips', () => {
  const plain = { name: 'Držák', document: { bodies: [box()], photoDraft: draft() } };
  const text = serializeProject(plain);
  assert.equal(text, JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Držák', bodies: [box()], photoDraft: draft() }, null, 2));
  assert.deepEqual(parseProject(text), plain);

  const rich = {
    name: 'Deska',
    document: {
      bodies: [box(), box({ id: 'b2', pos: [40, 5, 0] })],
      photoDraft: null,
      underlay: underlay(),
      parameters: [{ name: 'šířka', value: 20 }],
      comments: [{ id: 'c1', text: 'Pozor', pos: [1, 2, 3], done: false }],
    },
  };
  const richText = serializeProject(rich);
  assert.deepEqual(Object.keys(JSON.parse(richText)), ['format', 'version', 'units', 'name', 'bodies', 'photoDraft', 'underlay', 'parameters', 'comments']);
  assert.equal(JSON.parse(richText).version, 8);
  assert.match(richText, /^\{\n {2}"format": "nubrelko",\n {2}"version": 8,/);
  assert.deepEqual(parseProject(richText), rich);

  // empty lists and a null underlay are left out, and the version stays 7
  const sparse = JSON.parse(serializeProject({ name: 'x', document: { bodies: [], photoDraft: null, underlay: null, parameters: [], comments: [] } }));
  assert.deepEqual(sparse, { format: 'nubrelko', version: 7, units: 'mm', name: 'x', bodies: [], photoDraft: null });
  // a document without a draft writes null
  assert.equal(JSON.parse(serializeProject({ name: 'x', document: { bodies: [] } })).photoDraft, null);
});

test('unique root names', () => {
  const cases = [
    // [base, existing, expected]
    ['Držák', [], 'Držák'],
    ['Držák', ['Držák'], 'Držák(1)'],
    ['Držák', ['Držák', 'Držák(1)'], 'Držák(2)'],
    // Držák(2) renamed: compared trimmed and in Czech lower case, the lowest free number wins
    [' držák ', ['Držák', 'Držák(1)'], 'držák(2)'],
    [' držák ', ['Držák', 'Držák(2)'], 'držák(1)'],
    ['DRŽÁK', ['  držák  '], 'DRŽÁK(1)'],
    ['Držák (1)', ['Držák (1)'], 'Držák(1)'],
    ['Držák(1)', ['Držák(1)', 'Držák(2)'], 'Držák(3)'],
    ['Držák (x)', ['Držák (x)'], 'Držák (x)(1)'],
    ['(1)', ['(1)'], '(1)(1)'],
    ['', [], 'Nový projekt'],
    ['   ', ['Nový projekt'], 'Nový projekt(1)'],
    [null, [], 'Nový projekt'],
    [`  ${'a'.repeat(150)}`, [], 'a'.repeat(100)],
    ['a'.repeat(100), ['a'.repeat(100)], `${'a'.repeat(97)}(1)`],
    ['Nový projekt', ['Nový projekt', null, 42], 'Nový projekt(1)'],
  ];
  for (const [base, existing, expected] of cases) assert.equal(uniqueRootName(base, existing), expected, `${base} among ${existing}`);

  const full = ['Díl', ...Array.from({ length: 999 }, (_, i) => `Díl(${i + 1})`)];
  assert.equal(uniqueRootName('Díl', full), 'Díl');
  assert.equal(uniqueRootName('Díl', full.slice(0, 500)), 'Díl(500)');
  // ten-character suffixes still fit the 100-character limit
  const long = 'b'.repeat(100);
  const taken = [long, ...Array.from({ length: 120 }, (_, i) => `${'b'.repeat(100 - String(i + 1).length - 2)}(${i + 1})`)];
  const next = uniqueRootName(long, taken);
  assert.equal(next, `${'b'.repeat(95)}(121)`);
  assert.equal(next.length, 100);
});

// Bodies as the editor writes them: each kind of nested record the body
// record knows, with every recipe kind.
function knownBodies() {
  const face = { center: [0, 5, 0], normal: [0, 1, 0] };
  const cube = { kind: 'primitive', type: 'box', size: [10, 10, 10], holes: [{ x: 0, z: 0, diameter: 2 }] };
  const loops = [[[-2, -2], [2, -2], [2, 2], [-2, 2]], [[-1, -1], [1, -1], [1, 1], [-1, 1]]];
  const profile = { start: [0, 0], startR: 1, segs: [{ t: 'L', p: [20, 0], r: 2 }, { t: 'A', p: [20, 10], m: [25, 5] }, { t: 'L', p: [0, 10] }] };
  const root = {
    kind: 'boolean', op: 'union',
    left: { kind: 'fillet', radius: 1, edges: [{ type: 'LINE', start: [0, 0, 0], end: [1, 0, 0], mid: [0.5, 0, 0], length: 1 }], source: cube },
    right: {
      kind: 'transform', pos: [1, 2, 3], rot: [0, 90, 0],
      source: {
        kind: 'boolean', op: 'cut',
        left: { kind: 'feature', mode: 'cut', profile: 'text', text: 'O', loops, face, width: 1, depth: 1, height: 1, u: 0, v: 0, source: { kind: 'sketch', height: 5, taper: 0.2, profile } },
        right: {
          kind: 'boolean', op: 'union',
          left: { kind: 'shell', thickness: 1, face, source: { kind: 'draft', angle: 3, face, source: { kind: 'revolve', angle: 180, profile } } },
          right: {
            kind: 'boolean', op: 'union',
            left: { kind: 'loft', height: 20, bottom: { shape: 'rect', w: 20, d: 10 }, top: { shape: 'polygon', w: 8, n: 5 } },
            right: {
              kind: 'boolean', op: 'union',
              left: { kind: 'photo-profile', points: [[0, 0], [30, 0], [30, 20], [0, 10]], height: 5, offset: 2, holes: [{ x: 10, z: 5, diameter: 3 }] },
              right: { kind: 'chamfer', radius: 0.5, edges: [{ type: 'LINE', start: [0, 0, 0], end: [1, 0, 0], mid: [0.5, 0, 0], length: 1 }], source: { kind: 'preset', shape: 'star', size: [20, 5, 20], params: { points: 5, inner: 0.5 } } },
            },
          },
        },
      },
    },
  };
  const triangle = new Float32Array([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5, -0.5, 0.5]);
  return [
    box({ holes: [{ x: 0, z: 0, diameter: 3 }], taper: 0.2, smooth: true, mirrorX: true, hidden: false, locked: true, reference: false,
      material: { metalness: 0.5, roughness: 0.2, emissive: 0 }, faceColors: { 'm:0': '#ff0000' },
      mods: { twist: 10, bend: 5, noise: 1, subdiv: 1, array: { count: 3, dx: 20, dy: 0, dz: 0 } } }),
    { id: 'c1', type: 'cad', name: 'CAD díl', color: '#4d8ada', size: [30, 20, 30], pos: [0, 10, 0], rot: [0, 0, 0], holes: [],
      cad: { version: 1, engine: CAD_ENGINE, root }, bindings: { '1|radius': 'r * 2' }, faceColors: { 'c:3': '#00ff00' } },
    { id: 'p1', type: 'preset', name: 'Hvězda', color: '#123456', size: [20, 5, 20], pos: [0, 2.5, 0], rot: [0, 0, 0], preset: { shape: 'star', params: { points: 5, inner: 0.5 } } },
    { id: 'm1', type: 'mesh', name: 'Síť', color: '#aaaaaa', size: [1, 1, 1], pos: [0, 0.5, 0], rot: [0, 0, 0], sculpted: true,
      mesh: { encoding: 'float32-le', triangles: 1, positions: encodePositions(triangle) } },
  ];
}

test('imported bodies keep what the body record knows', () => {
  const bodies = knownBodies();
  assert.ok(valid(bodies));
  assert.deepEqual(cleanBodies(bodies), bodies, 'everything the record knows stays, untouched');
  assert.notEqual(cleanBodies(bodies)[0].holes, bodies[0].holes, 'a copy, not the same objects');

  const big = 'x'.repeat(10_000_000);
  const hostile = (path, value) => {
    const list = knownBodies();
    let at = list;
    for (const k of path.slice(0, -1)) at = at[k];
    at[path.at(-1)] = value;
    return list;
  };
  const cad = [1, 'cad', 'root'];
  const cases = [
    // [label, path of the added member, its value, kept]
    ['a 10 MB unknown member of a body', [0, 'notes'], big, false],
    ['a short unknown text of a body', [0, 'label'], 'Víko', true],
    ['an unknown number of a body', [0, 'layer'], 3, true],
    ['an unknown record of a body', [0, 'extra'], { a: 1 }, false],
    ['an unknown list of a body', [0, 'extra'], [1, 2, 3], false],
    ['sculpted as a 10 MB text', [3, 'sculpted'], big, false],
    ['an unknown member of a hole', [0, 'holes', 0, 'blob'], big, false],
    ['an unknown member of the material', [0, 'material', 'map'], { big }, false],
    ['an unknown member of a modifier array', [0, 'mods', 'array', 'junk'], [big], false],
    ['an unknown member of a mesh', [3, 'mesh', 'normals'], big, false],
    ['an unknown member of the exact-body record', [1, 'cad', 'shape'], big, false],
    ['an unknown member of a recipe node', [...cad, 'script'], big, false],
    ['an unknown list in a deep recipe node', [...cad, 'right', 'source', 'right', 'right', 'left', 'junk'], [1, 2, 3], false],
    ['an unknown member of a sketch segment', [...cad, 'right', 'source', 'left', 'source', 'profile', 'segs', 0, 'blob'], big, false],
    ['an unknown member of an edge', [...cad, 'left', 'edges', 0, 'blob'], big, false],
    ['an unknown member of a face reference', [...cad, 'right', 'source', 'left', 'face', 'blob'], big, false],
    ['a preset parameter that is a record', [2, 'preset', 'params', 'more'], { big }, false],
    ['a preset parameter that is a number', [2, 'preset', 'params', 'depth'], 4, true],
  ];
  for (const [label, path, value, kept] of cases) {
    const cleaned = cleanBodies(hostile(path, value));
    let at = cleaned;
    for (const k of path.slice(0, -1)) at = at[k];
    assert.equal(Object.hasOwn(at, path.at(-1)), kept, label);
    assert.ok(valid(cleaned), `${label}: still a valid list`);
  }

  // loops and text stay only on a text feature
  const flat = knownBodies();
  const feature = flat[1].cad.root.right.source.left;
  feature.profile = 'rectangle';
  feature.loops.push(Array.from({ length: 1000 }, () => [0, 0]));
  const cleanedFeature = cleanBodies(flat)[1].cad.root.right.source.left;
  assert.equal(cleanedFeature.loops, undefined);
  assert.equal(cleanedFeature.text, 'O', 'a short text stays as an unknown scalar');
});

test('prototype keys never reach a stored body', () => {
  const text = JSON.stringify(knownBodies())
    .replace('"id":"b1"', '"__proto__":{"locked":true},"constructor":{"x":1},"prototype":1,"id":"b1"')
    .replace('"m:0":"#ff0000"', '"__proto__":"#ff0000","m:0":"#ff0000"')
    .replace('"1|radius"', '"__proto__":"x","1|radius"')
    .replace('"points":5', '"__proto__":{"polluted":true},"points":5')
    .replace('"kind":"loft"', '"__proto__":{"kind":"script"},"kind":"loft"');
  const parsed = JSON.parse(text);
  assert.ok(Object.hasOwn(parsed[0], '__proto__'), 'JSON.parse makes them own members');
  const cleaned = cleanBodies(parsed);
  const keys = [];
  const walk = (v) => {
    if (v === null || typeof v !== 'object') return;
    assert.equal(Object.getPrototypeOf(v), Array.isArray(v) ? Array.prototype : Object.prototype);
    for (const k of Object.keys(v)) {
      keys.push(k);
      walk(v[k]);
    }
  };
  walk(cleaned);
  for (const k of ['__proto__', 'constructor', 'prototype']) assert.ok(!keys.includes(k), k);
  assert.deepEqual(cleaned, knownBodies());
  assert.equal({}.polluted, undefined);
});

test('what cleaning cannot mend is still refused', () => {
  const deep = { kind: 'primitive', type: 'box', size: [10, 10, 10] };
  let chain = deep;
  for (let i = 0; i < 100_000; i++) chain = { kind: 'transform', pos: [0, 0, 0], rot: [0, 0, 0], source: chain };
  const cases = [
    ['a recipe 100 000 levels deep', [{ ...knownBodies()[1], cad: { version: 1, engine: CAD_ENGINE, root: chain } }]],
    ['a size as text', [box({ size: '20,10,30' })]],
    ['holes as a record', [box({ holes: { x: 0 } })]],
    ['a body that is a list', [[box()]]],
    ['a mesh without positions', [{ ...knownBodies()[3], mesh: { encoding: 'float32-le', triangles: 1 } }]],
  ];
  for (const [label, bodies] of cases) assert.equal(valid(cleanBodies(bodies)), false, label);
  for (const v of [undefined, null, 'x', { bodies: [] }]) assert.equal(valid(cleanBodies(v)), false, String(v));
});

test('a project file keeps only what its bodies know', () => {
  const bodies = knownBodies();
  bodies[0].notes = 'x'.repeat(10_000_000);
  const text = JSON.stringify({ format: 'morvanel', version: 7, units: 'mm', name: 'Držák', bodies, photoDraft: null })
    .replace('"id":"p1"', '"__proto__":{"hidden":true},"id":"p1"');
  const { document } = parseProject(text);
  assert.deepEqual(document.bodies, knownBodies());
});

test('library tags are bounded in count and length', () => {
  const cases = [
    // [tags, expected]
    [['kuchyň', 'úložné'], ['kuchyň', 'úložné']],
    [['  m3 ', 'm3', '', '   ', 42, null, { a: 1 }], ['m3']],
    [['ž'.repeat(41)], ['ž'.repeat(MAX_TAG_LENGTH)]],
    [[`${'a'.repeat(40)}b`, 'a'.repeat(40)], ['a'.repeat(40)]],
    [[`${'a'.repeat(39)}😀`], ['a'.repeat(39)]],
    [Array.from({ length: 100 }, (_, i) => `t${i}`), Array.from({ length: MAX_TAGS }, (_, i) => `t${i}`)],
    ['kuchyň', []],
    [undefined, []],
  ];
  for (const [tags, expected] of cases) assert.deepEqual(cleanTags(tags), expected, JSON.stringify(tags)?.slice(0, 60));
  assert.equal(MAX_TAGS, 32);
});

test('a project summary is everything a card needs but the document and the picture', () => {
  const record = {
    id: 'p1', name: ' Držák ', parentId: null, createdAt: '2024-01-01T00:00:00.000Z', updatedAt: '2024-02-01T00:00:00.000Z',
    revision: 4, document: { bodies: [box(), box({ id: 'b2' })], photoDraft: null }, thumbnail: 'data:image/jpeg;base64,AA',
    thumbnailVersion: 2, recovery: [{ savedAt: '2024-01-01T00:00:00.000Z', document: { bodies: [], photoDraft: null } }],
  };
  assert.deepEqual(projectSummary(record), {
    id: 'p1', name: ' Držák ', parentId: null, createdAt: record.createdAt, updatedAt: record.updatedAt, revision: 4,
    bodyCount: 2, hasThumbnail: true, thumbnailVersion: 2, rootName: 'držák',
  });
  const sub = projectSummary({ ...record, parentId: 'p0', thumbnail: undefined, thumbnailVersion: undefined, document: null });
  assert.equal(sub.rootName, undefined, 'sub-projects stay out of the name index');
  assert.deepEqual([sub.parentId, sub.bodyCount, sub.hasThumbnail, sub.thumbnailVersion], ['p0', 0, false, 0]);
  // a record synced without a parent member is a root
  const { parentId, ...bare } = record;
  assert.equal(parentId, null);
  assert.equal(projectSummary(bare).rootName, 'držák');
  assert.equal(projectSummary({ ...record, name: 7 }).rootName, undefined);
});
