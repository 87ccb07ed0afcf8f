// The making loop in chromium against the real launcher: parts keep resting
// on the bed through the properties panel, undo and redo; a lifted part
// closes the print buttons with its row; "start now" asks before anything is
// uploaded; an imported STL lands beside the parts; a 3MF that no program
// opened is not reported as opened; locks and wiring; and every emoji of
// the page drawn by the icon helper.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { clientsOfOneBrowser, createProject, box, toastSays } from '../support/client.js';
import { ROOT, writeScript } from '../support/launcher.js';
import { standInPrinter } from '../support/printers.js';

const openClient = clientsOfOneBrowser();
const LIFTED = 'Díl se nedotýká podložky.';

async function openProject(page, name, bodies) {
  const project = await createProject(page, name, { bodies, photoDraft: null });
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await page.waitForSelector('#prop-size-1');
}
const snapshot = (page) => page.evaluate(async () => (await import('/app.js')).editor().bodiesSnapshot());
const editor = (page, fn) => page.evaluate(async (source) => new Function('e', `return (${source})(e);`)((await import('/app.js')).editor()), fn.toString());
// The work queue has run everything queued before this call.
const settled = (page) => page.evaluate(async () => (await import('/app.js')).run(() => true));
async function typeField(page, id, value) {
  await page.fill(`#${id}`, value);
  await page.$eval(`#${id}`, (input) => input.dispatchEvent(new Event('change', { bubbles: true })));
}
async function openDialog(page) {
  await page.evaluate(() => document.dispatchEvent(new Event('plaxitor:print')));
  await page.waitForSelector('#print-dialog[open]');
  await page.waitForFunction(() => /^(Odhad: |Odhad času se nepovedl: )/.test(document.getElementById('print-status').textContent));
}
const buttons = (page) => page.$$eval('#print-main, #print-gcode, #print-send', (list) => list.map((b) => b.disabled));

test('resting on the bed: the panel and undo/redo; a lifted part closes printing; "start now" asks once before the upload', { timeout: 240_000 }, async (t) => {
  const printer = await standInPrinter('moonraker');
  t.after(() => printer.close());
  const { page, errors } = await openClient();
  await openProject(page, 'Na podložce', [{ ...box('Kvádr'), size: [20, 10, 20], pos: [0, 5, 0] }, { ...box('Druhý', 60), size: [20, 10, 20], pos: [60, 5, 0] }]);
  await page.click('#editor-parts [data-id="b-Kvádr"] .part-choose');

  // height 30 through the panel: it grows upwards from the bed
  await typeField(page, 'prop-size-1', '30');
  await page.waitForFunction(async () => (await import('/app.js')).editor().bodiesSnapshot()[0].size[1] === 30);
  assert.deepEqual((await snapshot(page))[0].pos, [0, 15, 0]);
  await editor(page, (e) => e.undo());
  assert.deepEqual((await snapshot(page))[0].pos, [0, 5, 0]);
  await editor(page, (e) => e.redo());
  assert.deepEqual((await snapshot(page))[0].pos, [0, 15, 0]);
  // undo and redo kept the part current: the next edit lands on it
  assert.equal(await editor(page, (e) => e.selectedId()), 'b-Kvádr');

  // lifted 10 mm: a bad row of its own, every print button closed
  await typeField(page, 'prop-pos-1', '25');
  await page.waitForFunction(async () => (await import('/app.js')).editor().bodiesSnapshot()[0].pos[1] === 25);
  await openDialog(page);
  const rows = await page.$$eval('#print-checks li.bad', (list) => list.map((li) => li.textContent));
  assert.deepEqual(rows, [`✕Kvádr: ${LIFTED}`]);
  assert.deepEqual(await buttons(page), [true, true, true]);
  await page.click('#print-close');
  await typeField(page, 'prop-pos-1', '15');
  await page.waitForFunction(async () => (await import('/app.js')).editor().bodiesSnapshot()[0].pos[1] === 15);
  await openDialog(page);
  assert.deepEqual(await buttons(page), [false, false, false]);

  // "start now": one question before anything is sent; declining sends nothing
  await page.evaluate(() => {
    const ask = globalThis.plaxitorAsk;
    window.asked = 0;
    globalThis.plaxitorAsk = (...args) => {
      window.asked += 1;
      return ask(...args);
    };
  });
  await page.click('#print-network summary');
  await page.selectOption('#print-link-kind', 'moonraker');
  await page.fill('#print-link-url', printer.url);
  await page.setChecked('#print-link-start', true);
  await page.click('#print-send');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.textContent('#confirm-title'), 'Spustit tisk hned po nahrání?');
  await page.click('#confirm-dialog [value="cancel"]');
  await settled(page);
  assert.equal(printer.received.length, 0);
  assert.equal(await page.isVisible('#print-dialog'), true);
  await page.click('#print-send');
  await page.waitForSelector('#confirm-dialog[open]');
  await page.click('#confirm-ok');
  await toastSays(page, 'Odesláno – tisk se spouští.');
  assert.equal(printer.received.length, 1);
  assert.equal(await page.evaluate(() => window.asked), 2, 'one question per send');
  // started off: no question
  await openDialog(page);
  await page.setChecked('#print-link-start', false);
  await page.click('#print-send');
  await toastSays(page, 'G-code nahrán do tiskárny.');
  assert.deepEqual([printer.received.length, await page.evaluate(() => window.asked)], [2, 2]);
  assert.deepEqual(errors, []);
});

test('an STL imported beside a box lands next to it; mesh holes, slicing and locks go through the editor', { timeout: 240_000 }, async () => {
  const { page, errors } = await openClient();
  await openProject(page, 'Import', [{ ...box('Kvádr'), size: [40, 20, 40], pos: [0, 10, 0] }, { ...box('Zámek', 200), locked: true, pos: [200, 5, 0] }]);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-stl="current"]')]);
  await chooser.setFiles({ name: 'kostka.stl', mimeType: 'model/stl', buffer: readFileSync(join(ROOT, 'test/fixtures/prusa-slicer/cube.stl')) });
  await page.waitForSelector('#stl-dialog[open]');
  await page.waitForFunction(() => !document.getElementById('stl-submit').disabled);
  await page.click('#stl-submit');
  await toastSays(page, 'STL vloženo. Model můžeš kopírovat a měnit jeho rozměry.');
  const bodies = await snapshot(page);
  const [base, , cube] = bodies;
  const span = (b, k) => [b.pos[k] - b.size[k] / 2, b.pos[k] + b.size[k] / 2];
  const apart = (a, b, k) => span(a, k)[1] <= span(b, k)[0] + 1e-6 || span(b, k)[1] <= span(a, k)[0] + 1e-6;
  assert.equal(cube.type, 'mesh');
  assert.ok(apart(base, cube, 0) || apart(base, cube, 2), `${JSON.stringify(cube.pos)} overlaps the box`);
  assert.ok(Math.hypot(cube.pos[0], cube.pos[2]) < 40, `${JSON.stringify(cube.pos)} is beside the box, not far away`);
  assert.equal(cube.pos[1], cube.size[1] / 2);

  // the hole tool on the mesh: the mesh-hole worker drills it
  await page.click(`#editor-parts [data-id="${cube.id}"] .part-choose`);
  await page.waitForFunction(() => !document.getElementById('cad-feature-hole').disabled);
  await page.click('#cad-feature-hole');
  await page.fill('#cad-mesh-hole-diameter', '4');
  await page.click('#cad-mesh-hole-apply');
  await toastSays(page, 'Průchozí díra vytvořena');
  const drilled = (await snapshot(page)).find((b) => b.id === cube.id);
  assert.ok(drilled.mesh.triangles > cube.mesh.triangles, `${drilled.mesh.triangles} triangles`);

  // editor.slice hands the output to the slicer
  const sliced = await page.evaluate(async () => {
    const { editor } = await import('/app.js');
    const { sliceMeshesToGcode } = await import('/slicer.js');
    const meshes = editor().outputMeshes('');
    const own = sliceMeshesToGcode(meshes, { modelName: 'x' }).gcode;
    for (const m of meshes) m.geometry.dispose();
    return { same: editor().slice('', { modelName: 'x' }).gcode === own, layers: own.split(';LAYER:').length - 1 };
  });
  assert.deepEqual([sliced.same, sliced.layers > 10], [true, true]);

  // "⇄ Zrcadlit X" leaves a locked part alone
  await page.click('#editor-parts [data-id="b-Zámek"] .part-choose');
  const before = await snapshot(page);
  await page.click('#tt-mirror');
  await settled(page);
  assert.deepEqual(await snapshot(page), before);
  assert.deepEqual(errors, []);
});

test('"Otevřít ve sliceru" with no program for 3MF says so and where the file lies, and offers its folder', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  const { app } = openClient.shared;
  const opener = join(app.bin, 'xdg-open');
  await openProject(page, 'Bez slicer', [{ ...box('Víko'), size: [30, 4, 30], pos: [0, 2, 0] }]);
  const saved = join(app.home, 'Morvanel tisk', 'Bez-slicer.3mf');
  // no program: xdg-open ends with its "no method" status, or cannot run at all
  for (const script of ['#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/asked"\nexit 3\n', '#!/nonexistent/sh\n']) {
    writeScript(opener, script);
    await openDialog(page);
    await page.click('#print-main');
    await page.waitForFunction(() => !document.getElementById('print-show-folder').hidden);
    assert.equal(await page.textContent('#print-status'), `Žádný program soubor neotevřel. Je uložený ve složce „Morvanel tisk“ v Dokumentech: ${saved}`);
    assert.equal(await page.isVisible('#print-dialog'), true);
    assert.notEqual(await page.textContent('#toast'), 'Model se otevírá ve sliceru.');
    // a failure: drawn in the error colour, unlike the estimate before it
    assert.equal(await page.$eval('#print-status', (p) => p.classList.contains('info')), false);
  }
  // the folder button asks the launcher to show the folder
  writeScript(opener, '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/shown"\n');
  await page.click('#print-show-folder');
  await settled(page);
  assert.equal(readFileSync(join(app.home, 'shown'), 'utf8'), `${join(app.home, 'Morvanel tisk')}\n`);
  await page.click('#print-close');
  assert.deepEqual(errors, []);
});

test('a printer key with diacritics gets a Czech message, not the browser\'s', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient();
  await openProject(page, 'Klíč', [{ ...box('Víko'), size: [30, 4, 30], pos: [0, 2, 0] }]);
  await openDialog(page);
  await page.click('#print-network summary');
  await page.selectOption('#print-link-kind', 'octoprint');
  await page.fill('#print-link-url', 'http://192.168.1.50');
  await page.fill('#print-link-key', 'klíč-ž');
  await page.click('#print-send');
  await toastSays(page, 'API klíč může obsahovat jen znaky bez diakritiky (písmena, číslice a symboly ASCII).');
  assert.deepEqual(errors, []);
});

test('every emoji of the page is drawn by the icon helper, the words of its label kept', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient();
  await openProject(page, 'Ikony', [{ ...box('Kvádr'), locked: true }]);
  await openDialog(page);
  const found = await page.evaluate(async () => {
    const { hasEmoji } = await import('/icons.js');
    await new Promise((resolve) => setTimeout(resolve, 0));
    const bare = [];
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let n = walker.nextNode(); n; n = walker.nextNode()) {
      if (n.parentElement.closest('svg, script, style, option, textarea')) continue;
      if (hasEmoji(n.nodeValue)) bare.push(n.nodeValue);
    }
    const label = (id) => {
      const b = document.getElementById(id);
      const words = [...b.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.nodeValue).join('').trim();
      return { text: b.textContent, icon: b.querySelector('svg.icon')?.dataset.icon ?? null, words };
    };
    return { bare, main: label('print-main'), send: label('print-send'), lock: document.querySelector('.part-lock svg.icon')?.dataset.icon };
  });
  assert.deepEqual(found.bare, []);
  assert.deepEqual(found.main, { text: '🖨 Otevřít ve sliceru', icon: 'printer', words: 'Otevřít ve sliceru' });
  assert.deepEqual(found.send, { text: '📤 Poslat do tiskárny', icon: 'outbox', words: 'Poslat do tiskárny' });
  assert.equal(found.lock, 'lock');
  assert.deepEqual(errors, []);
});
