// The shell's pure parts: the project tree and its search, tags, Czech
// plurals and reading the settings form from plain control values.
import test from 'node:test';
import assert from 'node:assert/strict';
import { buildTree, searchTree } from '../../www/project-tree.js';
import { parseTags, plural, bodiesText, messageOf } from '../../www/app-text.js';
import { settingsFromControls } from '../../www/app-settings.js';
import { defaults, cleanSettings } from '../../www/projects.js';
import { matchesQuery } from '../../www/filament-catalog.js';
import { motionReduced } from '../../www/reduced-motion.js';
import { isLocalHost, isJsonAnswer, sampleProject } from '../../www/local-sample.js';

const rec = (id, parentId, createdAt, updatedAt = createdAt, name = id) => ({ id, parentId, createdAt, updatedAt, name });

test('the project tree nests sub-projects under existing roots and leaves nobody out', () => {
  const records = [
    rec('a', null, '2024-01-01', '2024-01-05'),
    rec('b', null, '2024-01-02', '2024-01-03'),
    rec('a2', 'a', '2024-01-04'),
    rec('a1', 'a', '2024-01-03'),
    // a sub-project changed last lifts its root
    rec('b1', 'b', '2024-01-03', '2024-01-09'),
    // parent missing, parent itself a sub-project, parent is itself
    rec('orphan', 'gone', '2024-01-01', '2024-01-02'),
    rec('deep', 'a1', '2024-01-01', '2024-01-01'),
    rec('self', 'self', '2024-01-01', '2024-01-04'),
  ];
  const tree = buildTree(records);
  assert.deepEqual(tree.roots.map((r) => r.id), ['b', 'a', 'self', 'orphan', 'deep']);
  assert.deepEqual(tree.subs.get('a').map((r) => r.id), ['a1', 'a2'], 'sub-projects in order of creation');
  assert.deepEqual(tree.subs.get('b').map((r) => r.id), ['b1']);
  const listed = tree.roots.length + [...tree.subs.values()].reduce((n, l) => n + l.length, 0);
  assert.equal(listed, records.length);
  assert.equal(tree.byId.get('deep').id, 'deep');
});

test('search keeps a matching root whole and only matching sub-projects under another root', () => {
  const tree = buildTree([
    rec('1', null, '2024-01-02', '2024-01-02', 'Držák'),
    rec('2', '1', '2024-01-03', '2024-01-03', 'Plate 1'),
    rec('3', null, '2024-01-01', '2024-01-01', 'Krabička'),
    rec('4', '3', '2024-01-02', '2024-01-02', 'Víko držáku'),
    rec('5', '3', '2024-01-03', '2024-01-03', 'Dno'),
  ]);
  const names = (query) => searchTree(tree, query, matchesQuery).map(([root, subs]) => [root.name, subs.map((s) => s.name)]);
  const cases = [
    ['', [['Držák', ['Plate 1']], ['Krabička', ['Víko držáku', 'Dno']]]],
    ['DRZAK', [['Držák', ['Plate 1']], ['Krabička', ['Víko držáku']]]],
    ['plate', [['Držák', ['Plate 1']]]],
    ['krab', [['Krabička', ['Víko držáku', 'Dno']]]],
    ['nic', []],
  ];
  for (const [query, expected] of cases) assert.deepEqual(names(query), expected, query);
});

test('tags are trimmed, lowercased the Czech way and not repeated', () => {
  const cases = [
    [' Kuchyň, držák ,KUCHYŇ,, ', ['kuchyň', 'držák']],
    ['M3, m3', ['m3']],
    ['ČŘŽ', ['čřž']],
    ['', []],
    [null, []],
    [',,, ', []],
  ];
  for (const [text, tags] of cases) assert.deepEqual(parseTags(text), tags, String(text));
});

test('Czech plurals and body counts', () => {
  assert.deepEqual([0, 1, 2, 4, 5, 11].map((n) => plural(n, 'projekt', 'projekty', 'projektů')),
    ['projektů', 'projekt', 'projekty', 'projekty', 'projektů', 'projektů']);
  assert.deepEqual([0, 1, 3, 7].map(bodiesText), ['prázdný', '1 těleso', '3 tělesa', '7 těles']);
  assert.equal(messageOf(new Error('')), 'Operace se nezdařila.');
  assert.equal(messageOf(null), 'Operace se nezdařila.');
  assert.equal(messageOf(new Error('Chyba.')), 'Chyba.');
});

test('the settings form is read from plain control values and cleaned', () => {
  const controls = {
    unit: { type: 'select-one', value: 'cm' },
    snap: { type: 'select-one', value: '0.5' },
    clearance: { type: 'number', value: '  ' }, // emptied: the default, not 0
    precision: { type: 'number', value: '0' },
    ortho: { type: 'checkbox', checked: true },
    grid: { type: 'checkbox', checked: false },
    gizmo: { type: 'select-one', value: 'false' }, // a select for a boolean
    viewCube: { type: 'select-one', value: 'true' },
    sculptSymmetry: { type: 'select-one', value: 'r6' },
    gizmoSpace: { type: 'select-one', value: 'sideways' }, // not allowed: default
  };
  const base = { ...defaults, shading: 'metal' };
  const read = settingsFromControls(defaults, base, (key) => controls[key]);
  assert.equal(read.shading, 'metal', 'members without a control keep their value');
  assert.ok(Number.isNaN(read.clearance));
  const clean = cleanSettings(read);
  assert.deepEqual(clean, {
    ...defaults, shading: 'metal', unit: 'cm', snap: 0.5, precision: 0, ortho: true, grid: false, gizmo: false,
    sculptSymmetry: 'r6',
  });
});

test('reduced motion: the stored choice wins, unset follows the system', () => {
  const cases = [
    ['1', false, true], ['1', true, true],
    ['0', true, false], ['0', false, false],
    [null, true, true], [null, false, false],
    ['ano', true, true], ['', false, false],
  ];
  for (const [stored, system, expected] of cases) assert.equal(motionReduced(stored, system), expected, `${stored} ${system}`);
});

test('the local sample: only this computer\'s host names, JSON answers and project contents', () => {
  assert.deepEqual(['localhost', '127.0.0.1', '[::1]', 'example.com', '127.0.0.2', '::1', ''].map(isLocalHost),
    [true, true, true, false, false, false, false]);
  const answer = (status, type) => ({ ok: status >= 200 && status < 300, headers: { get: () => type } });
  assert.deepEqual([
    answer(200, 'application/json'), answer(200, 'application/json; charset=utf-8'), answer(200, 'application/ld+json'),
    answer(200, 'text/html'), answer(404, 'application/json'), answer(200, null),
  ].map(isJsonAnswer), [true, true, true, false, false, false]);

  const box = { id: 'b1', type: 'box', name: 'Deska', color: '#63b5a0', size: [20, 10, 20], pos: [0, 5, 0], rot: [0, 0, 0] };
  assert.deepEqual(sampleProject(JSON.stringify({ name: 'Stůl', bodies: [box] })),
    { name: 'Stůl', document: { bodies: [box], photoDraft: null } });
  assert.equal(sampleProject(JSON.stringify({ bodies: [] })).name, 'Místní sestava');
  const file = sampleProject(JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Ze souboru', bodies: [box] }));
  assert.equal(file.name, 'Ze souboru');
  assert.deepEqual(file.document.bodies, [box]);
  assert.throws(() => sampleProject(JSON.stringify({ format: 'jiný' })), /Soubor není platný projekt Morvanel\./);
  assert.throws(() => sampleProject('[1, 2]'), /Místní sestava není dostupná\./);
  assert.throws(() => sampleProject('{'), SyntaxError);
});
