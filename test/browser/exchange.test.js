// STL and STEP import through the dialog and its real workers, the 3MF
// worker client and the export dialog, in Debian's chromium against the
// real launcher.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { unzipSync, strFromU8 } from 'fflate';
import { clientsOfOneBrowser, screen, text, toastSays, repo, createProject, doc, box } from '../support/client.js';
import { loadKernel } from '../../www/cad-kernel.js';
import { stepOfBoxes } from '../support/step.js';

const client = clientsOfOneBrowser();

// Binary STL of a tetrahedron spanning 20 × 10 × 5 (file units).
function tetraSTL() {
  const [O, A, B, D] = [[0, 0, 0], [20, 0, 0], [0, 10, 0], [20, 10, 5]];
  const tris = [[O, B, A], [O, A, D], [A, B, D], [O, D, B]];
  const bytes = Buffer.alloc(84 + tris.length * 50);
  bytes.writeUInt32LE(tris.length, 80);
  tris.forEach((t, i) => t.flat().forEach((v, k) => bytes.writeFloatLE(v, 84 + i * 50 + 12 + k * 4)));
  return bytes;
}

// A STEP file of a 20 × 10 × 5 plate and a 4 mm cube, written by the kernel.
let stepFile;
before(async () => {
  stepFile = Buffer.from(stepOfBoxes(await loadKernel(), [[[0, 0, 0], [20, 10, 5]], [[16, 6, 9], [20, 10, 13]]]));
});

async function pick(page, which, file) {
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click(`[data-import-stl="${which}"]`)]);
  await chooser.setFiles(file);
  await page.waitForSelector('#stl-dialog[open]');
}

const dims = (page, expected) => page.waitForFunction((t) => document.getElementById('stl-dimensions').textContent === t, expected);
const flushed = (page) => page.evaluate(async () => (await import('/app.js')).flush());

test('STL import: preview follows unit, axis and scale; new and open project; a damaged file stores nothing', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await screen(page, 'projects');
  const stl = { name: 'Držák.stl', mimeType: 'model/stl', buffer: tetraSTL() };

  // a damaged file: the message in the dialog, nothing stored
  await pick(page, 'new', { name: 'rozbité.stl', mimeType: 'model/stl', buffer: Buffer.from(`solid x\n${' '.repeat(100)}`) });
  await page.waitForFunction(() => document.getElementById('stl-error').textContent === 'Soubor není platné binární ani textové STL.');
  assert.equal(await page.isDisabled('#stl-submit'), true);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#stl-dialog:not([open])', { state: 'attached' });
  assert.deepEqual(await repo(page, (r) => r.list()), []);

  await pick(page, 'new', stl);
  assert.equal(await text(page, '#stl-title'), 'Import STL');
  assert.equal(await page.inputValue('#stl-name'), 'Držák');
  assert.equal(await page.isHidden('#step-quality-field'), true);
  await dims(page, '20 × 5 × 10 mm');
  assert.equal(await text(page, '#stl-triangles'), '4');
  await page.selectOption('#stl-unit', 'in');
  await dims(page, '508 × 127 × 254 mm');
  await page.selectOption('#stl-unit', 'cm');
  await page.fill('#stl-scale', '0,1');
  await dims(page, '20 × 5 × 10 mm');
  await page.selectOption('#stl-axis', 'Y');
  await dims(page, '20 × 10 × 5 mm');
  await page.fill('#stl-scale', '2000');
  await page.waitForFunction(() => document.getElementById('stl-error').textContent.startsWith('Rozměry musí být od 0,001 do 1 000 mm.'));
  assert.equal(await page.isDisabled('#stl-submit'), true);
  await page.fill('#stl-scale', '1');
  await page.selectOption('#stl-unit', 'mm');
  await page.selectOption('#stl-axis', 'Z');
  assert.equal(await page.isEnabled('#stl-submit'), true);
  assert.deepEqual(await page.$$eval('#stl-destination option', (o) => o.map((x) => x.value)), ['new']);
  await page.click('#stl-submit');
  await toastSays(page, 'STL vloženo. Model můžeš kopírovat a měnit jeho rozměry.');
  await screen(page, 'editor');
  let stored = await repo(page, (r) => r.list());
  assert.equal(stored.length, 1);
  assert.equal(stored[0].name, 'Držák');
  assert.deepEqual(stored[0].document.bodies.map((b) => [b.type, b.size, b.pos]), [['mesh', [20, 5, 10], [0, 2.5, 0]]]);

  // the editor's button offers the open project, preselected
  await pick(page, 'current', { ...stl, name: 'druhý.STL' });
  assert.equal(await page.inputValue('#stl-destination'), stored[0].id);
  await dims(page, '20 × 5 × 10 mm');
  await page.click('#stl-submit');
  await toastSays(page, 'STL vloženo. Model můžeš kopírovat a měnit jeho rozměry.');
  await flushed(page);
  stored = await repo(page, (r) => r.list());
  assert.equal(stored.length, 1);
  assert.deepEqual(stored[0].document.bodies.map((b) => b.name), ['Držák', 'druhý']);

  // a dropped STL in the editor goes to the open project
  await page.evaluate((bytes) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(bytes)], 'upuštěný.stl'));
    for (const type of ['dragenter', 'dragover', 'drop']) {
      document.body.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }
  }, [...tetraSTL()]);
  await page.waitForSelector('#stl-dialog[open]');
  assert.equal(await page.inputValue('#stl-name'), 'upuštěný');
  assert.equal(await page.inputValue('#stl-destination'), stored[0].id);
  await dims(page, '20 × 5 × 10 mm');
  await page.click('#stl-cancel');
  assert.deepEqual(errors, []);
});

test('STEP import through the real kernel worker: quality change, stale replies, cancel', { timeout: 240_000 }, async () => {
  const { page, errors } = await client();
  await screen(page, 'projects');
  // count the workers the dialog starts and the ones it ends
  await page.evaluate(() => {
    window.workers = { started: 0, ended: 0 };
    const Native = window.Worker;
    window.Worker = class extends Native {
      constructor(...args) {
        super(...args);
        window.workers.started++;
      }

      terminate() {
        window.workers.ended++;
        super.terminate();
      }
    };
  });
  const step = { name: 'Sestava.STEP', mimeType: 'application/step', buffer: stepFile };
  await pick(page, 'new', step);
  assert.equal(await text(page, '#stl-title'), 'Import STEP → 3D / STL');
  assert.equal(await page.isVisible('#step-quality-field'), true);
  // a quality change at once makes the first conversion stale
  await page.selectOption('#step-quality', 'fast');
  await dims(page, '20 × 13 × 10 mm');
  assert.match(await text(page, '#stl-triangles'), /^\d+ \(2 díly\)$/);
  assert.deepEqual(await page.evaluate(() => window.workers), { started: 2, ended: 2 });
  // cancelling a running conversion ends its worker and shows nothing later
  await page.selectOption('#step-quality', 'fine');
  await page.click('#stl-cancel');
  await page.waitForSelector('#stl-dialog:not([open])', { state: 'attached' });
  assert.deepEqual(await page.evaluate(() => window.workers), { started: 3, ended: 3 });

  await pick(page, 'new', step);
  await dims(page, '20 × 13 × 10 mm');
  await page.click('#stl-submit');
  await toastSays(page, 'STEP převeden (2 díly). Můžeš exportovat STL, 3MF i GLB.');
  const [project] = await repo(page, (r) => r.list());
  assert.deepEqual(project.document.bodies.map((b) => [b.name, b.size, b.pos, b.color]), [
    ['Sestava 1', [20, 5, 10], [0, 2.5, 0], '#63b5a0'],
    ['Sestava 2', [4, 4, 4], [8, 11, -3], '#deb979'],
  ]);
  assert.deepEqual(errors, []);
});

test('3MF in the worker: XML parsed by DOMParser, buffers moved, crash and time limit', { timeout: 60_000 }, async () => {
  const { page, errors } = await client();
  const result = await page.evaluate(async () => {
    const { export3MF } = await import('/three-mf.js');
    const { unzipSync, strFromU8 } = await import('/vendor/fflate.js');
    const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 0, 1, 1]);
    const bytes = await export3MF([{ name: 'Víko & dno', positions, colors: ['#ff0000', '#00ff00'] }], 'Sada');
    const files = unzipSync(bytes);
    const model = new DOMParser().parseFromString(strFromU8(files['3D/3dmodel.model']), 'application/xml');
    const settings = new DOMParser().parseFromString(strFromU8(files['Metadata/model_settings.config']), 'application/xml');
    const failure = async (source, timeout) => {
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      try {
        await export3MF([{ name: 'a', positions: new Float32Array(9), colors: ['#000000'] }], 'x', { timeout, createWorker: () => new Worker(url) });
        return 'resolved';
      } catch (e) {
        return e.message;
      }
    };
    return {
      parseErrors: model.getElementsByTagName('parsererror').length + settings.getElementsByTagName('parsererror').length,
      names: [...model.getElementsByTagName('object')].map((o) => o.getAttribute('name')),
      paint: [...model.getElementsByTagName('triangle')].map((t) => t.getAttribute('paint_color')),
      moved: positions.byteLength,
      crash: await failure('throw new Error("boom")', 60_000),
      silent: await failure('self.onmessage = () => {};', 200),
    };
  });
  assert.deepEqual(result, {
    parseErrors: 0,
    names: ['Víko & dno', 'Sada'],
    paint: ['4', '8'],
    moved: 0,
    crash: 'Barevný export se nepodařilo dokončit.',
    silent: 'Export překročil časový limit. Zkus menší model.',
  });
  assert.deepEqual(errors, []);
});

test('export dialog: errors disable every button; downloads get their names and types', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await createProject(page, 'Stůl / dílna', doc('Deska'));
  // a stand-in editor on a fresh copy of the dialog (without the shell's listeners)
  await page.evaluate(async () => {
    const old = document.getElementById('export-dialog');
    old.replaceWith(old.cloneNode(true));
    window.types = [];
    const create = URL.createObjectURL;
    URL.createObjectURL = (blob) => {
      window.types.push(blob.type);
      return create(blob);
    };
    window.report = { count: 1, triangles: 1234, errors: [], warnings: ['Pozor.'], dimensions: [20, 10.25, 5] };
    const editor = {
      bodiesSnapshot: () => [{ id: 'a', name: 'Deska č. 1' }, { id: 'r', name: 'Ref', reference: true }],
      inspect: () => window.report,
      exportSTL: () => new Blob([new Uint8Array(84)], { type: 'model/stl' }),
      export3MF: async () => new Uint8Array([80, 75, 5, 6]),
      exportGLB: (id, { game }) => new Uint8Array(game ? [1] : [2]),
    };
    const { setupExportDialog } = await import('/export-dialog.js');
    const { toast, run } = await import('/app.js');
    window.dialog = setupExportDialog({ getProject: () => ({ name: 'Stůl / dílna' }), editor, toast, run, bedFit: (d) => ({ fits: d[0] < 255, text: 'Vejde se na podložku' }) });
    window.dialog.open();
  });
  await page.waitForSelector('#export-dialog[open]');
  assert.deepEqual(await page.$$eval('#export-scope option', (o) => o.map((x) => [x.value, x.textContent])), [['', 'Celá sestava'], ['a', 'Deska č. 1']]);
  assert.equal(await text(page, '#export-summary'), '1 těleso · 1 234 trojúhelníků');
  assert.equal(await text(page, '#export-dimensions'), '20,0 × 10,3 × 5,0 mm');
  assert.equal(await text(page, '#export-bed'), 'Vejde se na podložku');
  assert.equal(await page.isHidden('#export-slice-row'), true);
  assert.equal(await page.isChecked('#export-glb-game'), true);

  await page.evaluate(() => {
    window.report = { ...window.report, errors: ['Model obsahuje neplatné rozměry.'] };
    window.dialog.refresh();
  });
  const states = await page.$$eval('#export-dialog .export-row button', (b) => b.map((x) => x.disabled));
  assert.ok(states.length >= 5 && states.every(Boolean));
  assert.equal(await text(page, '#export-issues .export-error'), 'Model obsahuje neplatné rozměry.');

  await page.evaluate(() => {
    window.report = { ...window.report, errors: [] };
    window.dialog.refresh();
  });
  const downloads = [];
  for (const [scope, button, toastText] of [
    ['', '#export-stl', 'STL připraveno · při importu zvol mm'],
    ['a', '#export-3mf', '3MF připraveno. V Anycubic Slicer Next přiřaď barvy ke svým filamentům.'],
    ['', '#export-glb', 'Herní model .glb stažen (délka 1, počátek dole uprostřed).'],
  ]) {
    if (!(await page.isVisible('#export-dialog'))) await page.evaluate(() => window.dialog.open());
    await page.selectOption('#export-scope', scope);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
    downloads.push(download.suggestedFilename());
    await toastSays(page, toastText);
    await page.waitForSelector('#export-dialog:not([open])', { state: 'attached' });
  }
  assert.deepEqual(downloads, ['Stůl-dílna-mm.stl', 'Deska-č-1.3mf', 'Stůl-dílna.glb']);
  assert.deepEqual(await page.evaluate(() => window.types), ['model/stl', 'model/3mf', 'model/gltf-binary']);
  // a new error between opening and pressing stops the export itself
  await page.evaluate(() => window.dialog.open());
  await page.evaluate(() => { window.report = { ...window.report, errors: ['Počkej na dokončení výpočtu přesné geometrie.'] }; });
  await page.click('#export-stl');
  await toastSays(page, 'Počkej na dokončení výpočtu přesné geometrie.');
  assert.deepEqual(errors, []);
});

test('import: time limits, worker crashes and a too large file, on a copy of the dialog', { timeout: 60_000 }, async () => {
  const { page, errors } = await client();
  const lines = await page.evaluate(async () => {
    const old = document.getElementById('stl-dialog');
    old.replaceWith(old.cloneNode(true));
    const { setupSTLImport } = await import('/stl-import.js');
    const blobWorker = (source) => () => new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
    const silent = blobWorker('self.onmessage = () => {};');
    const crashing = blobWorker('self.onmessage = () => { throw new Error("boom"); };');
    const line = () => new Promise((resolve) => {
      const error = document.getElementById('stl-error');
      const check = () => (error.textContent ? resolve(error.textContent) : requestAnimationFrame(check));
      check();
    });
    const file = (name, size = 200) => new File([new Uint8Array(size)], name);
    const run = async (options, name, size) => {
      const dialog = setupSTLImport({ getProject: () => null, toast: () => {}, insert: async () => {}, ...options });
      document.getElementById('stl-error').textContent = '';
      await dialog.open(file(name, size));
      const text = await line();
      dialog.close();
      return text;
    };
    return [
      await run({ createSTLWorker: silent, limits: { stl: 50, step: 50 } }, 'a.stl'),
      await run({ createCADWorker: silent, limits: { stl: 50, step: 50 } }, 'a.stp'),
      await run({ createSTLWorker: crashing }, 'a.stl'),
      await run({ createCADWorker: crashing }, 'a.step'),
      await run({}, 'velký.STEP', 25_000_001),
      await run({}, 'velký.stl', 25_000_001),
    ];
  });
  assert.deepEqual(lines, [
    'Čtení trvalo příliš dlouho. Zkus menší STL.',
    'Převod STEP trval příliš dlouho. Zkus kvalitu Rychlá nebo menší sestavu.',
    'STL nelze načíst. Zkus soubor otevřít znovu.',
    'STEP soubor se nepodařilo načíst.',
    'Vyber soubor .step / .stp do 25 MB.',
    'Vyber soubor .stl do 25 MB.',
  ]);
  assert.deepEqual(errors, []);
});

test('the shell export dialog with the real editor writes 3MF through its worker and GLB', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  const project = await createProject(page, 'Police', { bodies: [box('Deska', 0), { ...box('Noha', 40), color: '#ff0000', faceColors: {} }], photoDraft: null });
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');
  await page.click('#header-export');
  await page.waitForSelector('#export-dialog[open]');
  assert.equal(await text(page, '#export-summary'), '2 tělesa · 24 trojúhelníků');
  assert.equal(await text(page, '#export-dimensions'), '60,0 × 10,0 × 20,0 mm');
  const [threeMF] = await Promise.all([page.waitForEvent('download'), page.click('#export-3mf')]);
  assert.equal(threeMF.suggestedFilename(), 'Police.3mf');
  await toastSays(page, '3MF připraveno. V Anycubic Slicer Next přiřaď barvy ke svým filamentům.');
  const files = unzipSync(readFileSync(await threeMF.path()));
  const model = strFromU8(files['3D/3dmodel.model']);
  assert.deepEqual([...model.matchAll(/<object id="(\d+)" type="model" name="([^"]*)"/g)].map((m) => m[2]), ['Deska', 'Noha', 'Police']);
  assert.deepEqual(JSON.parse(strFromU8(files['Metadata/project_settings.config'])).filament_colour, ['#63B5A0', '#FF0000']);
  await page.click('#header-export');
  await page.uncheck('#export-glb-game');
  const [glb] = await Promise.all([page.waitForEvent('download'), page.click('#export-glb')]);
  assert.equal(glb.suggestedFilename(), 'Police.glb');
  await toastSays(page, 'Model .glb stažen (100 mm = 1 jednotka).');
  const bytes = readFileSync(await glb.path());
  const json = JSON.parse(bytes.subarray(20, 20 + bytes.readUInt32LE(12)).toString('utf8'));
  assert.deepEqual(json.nodes.map((n) => n.name), ['Deska', 'Noha']);
  assert.deepEqual(json.accessors[0].min.map((v) => Math.round(v * 1000) / 1000), [-0.3, -0.05, -0.1]);
  assert.deepEqual(errors, []);
});
