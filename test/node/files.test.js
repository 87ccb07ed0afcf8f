import test from 'node:test';
import assert from 'node:assert/strict';
import { filename, readProjectFile, TOO_LARGE } from '../../www/files.js';
import { classifyDrop, DROP_TEXT } from '../../www/file-drop.js';

test('filename makes safe stems', () => {
  const cases = [
    ['Držák na zeď', 'Držák-na-zeď'],
    ['kryt / víko  v2', 'kryt-víko-v2'],
    ['  Šroub: M3?  ', 'Šroub-M3'],
    ['????', 'projekt'],
    ['', 'projekt'],
    [null, 'projekt'],
    ['___', 'projekt'],
    ['already-clean_name', 'already-clean_name'],
    ['a'.repeat(100), 'a'.repeat(90)],
    [`${'b'.repeat(89)} c`, 'b'.repeat(89)],
  ];
  for (const [name, stem] of cases) assert.equal(filename(name), stem, JSON.stringify(name));
});

test('readProjectFile refuses too large a file before reading it', async () => {
  const file = (size) => {
    const state = { read: false };
    return { state, size, text: async () => { state.read = true; return '{"ok":1}'; } };
  };
  const parsed = [];
  const parser = (text) => { parsed.push(text); return 'project'; };

  const atLimit = file(32_000_000);
  assert.equal(await readProjectFile(atLimit, parser), 'project');
  assert.deepEqual(parsed, ['{"ok":1}']);

  const over = file(32_000_001);
  await assert.rejects(readProjectFile(over, parser), { message: TOO_LARGE });
  assert.equal(over.state.read, false);
  assert.equal(parsed.length, 1);

  // A real file object of the largest size is read whole.
  const big = new Blob([new Uint8Array(32_000_000)]);
  assert.equal(await readProjectFile(big, (text) => text.length), 32_000_000);
});

test('drops route by kind, screen and dialog', () => {
  const f = (name, type = '') => ({ name, type });
  const png = f('FOTO.PNG');
  const cases = [
    // [files, options, expected kind]
    [[png], { editor: true }, { event: 'plaxitor:underlay-file', detail: png }],
    [[png], { editor: false }, { toast: DROP_TEXT.picture }],
    [[f('scan', 'image/webp')], { editor: false }, { toast: DROP_TEXT.picture }],
    [[f('obrys.SVG')], { editor: true }, 'plaxitor:outline-file'],
    [[f('obrys', 'image/svg+xml')], { editor: true }, 'plaxitor:outline-file'],
    [[f('obrys.svg', 'image/svg+xml')], { editor: false }, { toast: DROP_TEXT.outline }],
    [[f('plan.Dxf')], { editor: false }, { toast: DROP_TEXT.outline }],
    [[f('zaloha.JSON')], { editor: false }, 'plaxitor:import-backup'],
    [[f('zaloha', 'application/json')], { editor: true }, 'plaxitor:import-backup'],
    [[f('archiv.zip', 'application/zip')], { editor: true }, { toast: DROP_TEXT.unknown('archiv.zip') }],
    [[png], { editor: true, dialog: 'underlay' }, 'plaxitor:underlay-file'],
    [[f('a.stl')], { editor: true, dialog: 'underlay' }, { toast: DROP_TEXT.dialog }],
    [[png], { editor: true, dialog: 'export-dialog' }, { toast: DROP_TEXT.dialog }],
    [[], { editor: true }, { ignore: true }],
  ];
  for (const [files, options, expected] of cases) {
    const got = classifyDrop(files, options);
    const label = `${files[0]?.name} ${JSON.stringify(options)}`;
    if (typeof expected === 'string') {
      assert.equal(got.event, expected, label);
      assert.equal(got.detail, files[0], label);
    } else {
      assert.deepEqual(got, expected, label);
    }
  }
});

test('a dropped model asks for a new project outside the editor; only the first file counts', () => {
  const stl = { name: 'DIL.STL', type: '' };
  const step = { name: 'dil.stp', type: '' };
  assert.deepEqual(classifyDrop([stl, { name: 'b.json' }], { editor: false }),
    { event: 'plaxitor:import-file', detail: { file: stl, preferNew: true } });
  assert.deepEqual(classifyDrop([step], { editor: true }),
    { event: 'plaxitor:import-file', detail: { file: step, preferNew: false } });
  const typed = { name: 'model', type: 'model/stl' };
  assert.equal(classifyDrop([typed], { editor: true }).event, 'plaxitor:import-file');
  assert.deepEqual(classifyDrop([{ name: 'x.zip' }, stl], { editor: true }), { toast: DROP_TEXT.unknown('x.zip') });
});
