// The print dialog in Debian's chromium against the real launcher: sending
// sliced G-code to stand-in OctoPrint and Moonraker printers on loopback
// (through the launcher, and straight from a page of another origin as on a
// phone), the gates, the 3MF route to the desktop slicer, the estimate and
// the stock rows.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { clientsOfOneBrowser, createProject, box, toastSays, DESKTOP } from '../support/client.js';
import { ROOT, writeScript } from '../support/launcher.js';
import { standInPrinter, staticSite } from '../support/printers.js';
import { slicerStart } from '../../www/slicer-profile.js';

const openClient = clientsOfOneBrowser();

const TEXT = {
  started: 'Odesláno – tisk se spouští.',
  uploaded: 'G-code nahrán do tiskárny.',
  notHome: 'Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50).',
  linkNeeded: 'Vyber typ tiskárny a zadej její adresu (např. http://192.168.1.50).',
  noAnswer: 'Tiskárna neodpovídá, nebo nepovoluje přístup z aplikace (v OctoPrintu zapni CORS, v Moonrakeru cors_domains).',
  tooTall: 'Model by měl víc než 1 800 vrstev. Zvol větší výšku vrstvy nebo model rozděl.',
};
const P1S = { name: 'Bambu Lab P1S', bedX: 256, bedY: 250, bedZ: 256, speed: 300, timeFactor: 1, accel: 5000, watts: 140, wearPerHour: 12, nozzle: 0.4 };

const body = (name, size, x = 0) => ({ ...box(name, x), size, pos: [x, size[1] / 2, 0] });

async function openProject(page, name, bodies, printer = null) {
  await page.evaluate((p) => {
    if (p) localStorage.setItem('plaxitor-active-printer', JSON.stringify(p));
    else localStorage.removeItem('plaxitor-active-printer');
  }, printer);
  const project = await createProject(page, name, { bodies, photoDraft: null });
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
}

// Opens the dialog through its event and waits for the estimate line.
async function openDialog(page) {
  await page.evaluate(() => document.dispatchEvent(new Event('plaxitor:print')));
  await page.waitForSelector('#print-dialog[open]');
  await page.waitForFunction(() => /^(Odhad: |Odhad času se nepovedl: )/.test(document.getElementById('print-status').textContent));
  return page.textContent('#print-status');
}

const rows = (page) => page.$$eval('#print-checks li', (list) => list.map((li) => `${li.className.replace('print-row ', '')} ${li.textContent}`));

// The G-code the offline slicer makes of the open model with these options.
const expectedGcode = (page, options) => page.evaluate(async (o) => {
  const { editor } = await import('/app.js');
  const { sliceMeshesToGcode } = await import('/slicer.js');
  const meshes = editor().outputMeshes('');
  try {
    return sliceMeshesToGcode(meshes, o).gcode;
  } finally {
    for (const m of meshes) m.geometry.dispose();
  }
}, options);

// A print sent to the printer starts from the settings the slicer dialog
// starts from for that printer and material.
const sliceOptions = (material, modelName, printer = null) => ({
  material, layerHeight: 0.2, walls: 2, infillPct: 15, speed: slicerStart(printer, material).speed, accel: slicerStart(printer, material).accel, brim: false,
  bedX: printer?.bedX ?? 255, bedZ: printer?.bedY ?? 255, printerName: printer?.name ?? 'tiskárna', modelName,
});

async function fillLink(page, { kind, url, key = '', start = true }) {
  if (!(await page.$eval('#print-network', (box) => box.open))) await page.click('#print-network summary');
  await page.selectOption('#print-link-kind', kind);
  await page.fill('#print-link-url', url);
  await page.fill('#print-link-key', key);
  await page.setChecked('#print-link-start', start);
}

// A print that starts at once is asked about first (its own test answers
// the question itself): here every question is answered yes.
const answerYes = (page) => page.evaluate(() => {
  globalThis.plaxitorAsk = async () => true;
});

const fields = (upload) => upload.parts.filter((p) => p.name !== 'file').map((p) => [p.name, p.data.toString()]);
const filePart = (upload) => upload.parts.find((p) => p.name === 'file');

test('through the launcher: each kind, start on and off, the same G-code as the slicer; refusals keep the dialog open', { timeout: 240_000 }, async (t) => {
  const printers = { octoprint: await standInPrinter('octoprint'), moonraker: await standInPrinter('moonraker') };
  t.after(() => Promise.all(Object.values(printers).map((p) => p.close())));
  const { page, errors } = await openClient();
  await answerYes(page);
  const name = 'Držák č. 5';
  await openProject(page, name, [body('Deska', [30, 6, 20]), body('Sloupek', [8, 14, 8], 30)]);

  const cases = [
    // [kind, start, key, material, active printer, sliced as]
    ['octoprint', true, 'OCTO-KEY-1', 'PLA', null, 'PLA'],
    ['octoprint', false, '', 'PETG', null, 'PETG'],
    ['moonraker', true, 'moon-key', 'TPU', P1S, 'TPU'],
    ['moonraker', false, '', 'ASA', P1S, 'ABS'],
  ];
  for (const [kind, start, key, material, printer, slicedAs] of cases) {
    const label = `${kind} start=${start} ${material}`;
    await page.evaluate((p) => (p ? localStorage.setItem('plaxitor-active-printer', JSON.stringify(p)) : localStorage.removeItem('plaxitor-active-printer')), printer);
    await openDialog(page);
    await page.selectOption('#print-material', material);
    assert.equal(await page.isVisible('#print-material-note'), material === 'ASA', label);
    if (material === 'ASA') assert.equal(await page.textContent('#print-material-note'), 'ASA se slicuje s nastavením ABS.');
    const printerAt = printers[kind];
    await fillLink(page, { kind, url: `${printerAt.url}///`, key, start });
    const before = printerAt.received.length;
    await page.click('#print-send');
    await toastSays(page, start ? TEXT.started : TEXT.uploaded);
    assert.equal(await page.isVisible('#print-dialog'), false, label);
    assert.equal(printerAt.received.length, before + 1, label);
    const upload = printerAt.received.at(-1);
    assert.deepEqual(fields(upload), kind === 'octoprint' && start ? [['print', 'true'], ['select', 'true']] : [['print', String(start)]], label);
    assert.equal(upload.headers['x-api-key'], key || undefined, label);
    assert.equal(filePart(upload).filename, 'Držák-č-5.gcode', label);
    const gcode = await expectedGcode(page, sliceOptions(slicedAs, name, printer));
    assert.ok(filePart(upload).data.equals(Buffer.from(gcode)), `${label}: the G-code differs from the slicer's`);
  }
  // the link is kept, the key never in plain storage
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-printer-link')));
  assert.deepEqual({ kind: stored.kind, start: stored.start, key: stored.key }, { kind: 'moonraker', start: false, key: undefined });

  // the printer refuses (409 while printing), the launcher refuses the
  // address, the client refuses an address without a scheme: a toast each,
  // the dialog stays open and nothing more arrives
  printers.octoprint.status = 409;
  const refusals = [
    [`${printers.octoprint.url}/`, 'Tiskárna odpověděla HTTP 409'],
    ['http://93.184.216.34', TEXT.notHome],
    ['192.168.1.50', TEXT.linkNeeded],
  ];
  const arrived = printers.octoprint.received.length;
  await openDialog(page);
  for (const [url, message] of refusals) {
    await fillLink(page, { kind: 'octoprint', url, key: 'OCTO-KEY-1' });
    await page.click('#print-send');
    await toastSays(page, message);
    assert.equal(await page.isVisible('#print-dialog'), true, url);
  }
  assert.equal(printers.octoprint.received.length, arrived + 1, 'only the refused upload reached the printer');
  assert.deepEqual(errors, []);
});

test('gates and ways in: a misfit or an error closes the print buttons, a failed slice sends nothing; header, export dialog, slicer and quote', { timeout: 180_000 }, async (t) => {
  const printer = await standInPrinter('moonraker');
  t.after(() => printer.close());
  const { page, errors } = await openClient();
  await answerYes(page);
  const buttons = () => page.$$eval('#print-main, #print-gcode, #print-send', (list) => list.map((b) => b.disabled));

  await openProject(page, 'Velký', [body('Deska', [300, 6, 20])], P1S);
  await openDialog(page);
  assert.deepEqual((await rows(page))[0],
    'bad ✕300 × 20 mm, výška 6 mm · ⚠ Přesahuje podložku Bambu Lab P1S (256×250×256 mm) — zmenši rozměr nebo rozděl na podprojekty');
  assert.deepEqual(await buttons(), [true, true, true]);
  await page.click('#print-close');

  await openProject(page, 'Prázdný', [], P1S);
  await openDialog(page);
  assert.equal((await rows(page))[0], 'bad ✕Model zatím neobsahuje žádné těleso.');
  assert.deepEqual(await buttons(), [true, true, true]);
  await page.click('#print-close');

  // no printer: the bed row warns, the buttons stay open; 2000 layers are
  // refused by the slicer and the printer receives nothing
  await openProject(page, 'Věž', [body('Věž', [10, 400, 10])]);
  await openDialog(page);
  assert.match((await rows(page))[0], /^warn ⚠10 × 10 mm, výška 400 mm · Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky\.$/);
  assert.deepEqual(await buttons(), [false, false, false]);
  await fillLink(page, { kind: 'moonraker', url: printer.url });
  await page.click('#print-send');
  await toastSays(page, TEXT.tooTall);
  assert.equal(await page.isVisible('#print-dialog'), true);
  assert.equal(printer.received.length, 0);

  // the ways in and out: the header button, the export dialog's print
  // button, the offline slicer through the export dialog, the quote event
  await page.click('#print-close');
  await page.click('#header-print');
  await page.waitForSelector('#print-dialog[open]');
  await page.click('#print-gcode');
  await page.waitForSelector('#slicer-dialog[open]');
  await page.waitForFunction(() => !document.getElementById('export-dialog').open && !document.getElementById('print-dialog').open);
  await page.click('#slicer-close');
  await page.click('#header-export');
  await page.click('#export-print-btn');
  await page.waitForSelector('#print-dialog[open]');
  assert.equal(await page.$eval('#export-dialog', (d) => d.open), false);
  assert.equal(await page.isVisible('#print-quote'), false, 'no quote wizard yet');
  await page.evaluate(async () => {
    window.quotes = 0;
    document.addEventListener('plaxitor:quote', () => { window.quotes += 1; });
    (await import('/app.js')).printDialog().setQuote(true);
  });
  await page.click('#print-quote');
  assert.deepEqual(await page.evaluate(() => [window.quotes, document.getElementById('print-dialog').open]), [1, false]);
  assert.deepEqual(errors, []);
});

test('the 3MF to the desktop slicer: opened, or the path to the clipboard', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient({ options: { ...DESKTOP, permissions: ['clipboard-read', 'clipboard-write'] } });
  await answerYes(page);
  const { app } = openClient.shared;
  const opener = join(app.bin, 'xdg-open');
  const opened = join(app.home, 'opened');
  const saved = join(app.home, 'Morvanel tisk', 'Víko-krabičky.3mf');
  await openProject(page, 'Víko krabičky', [body('Víko', [40, 4, 30])]);

  writeScript(opener, '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/opened"\n');
  await openDialog(page);
  await page.click('#print-main');
  await toastSays(page, 'Model se otevírá ve sliceru.');
  assert.equal(await page.isVisible('#print-dialog'), false);
  assert.equal(readFileSync(saved).subarray(0, 2).toString(), 'PK');
  for (let i = 0; i < 200 && !(existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n')); i++) await new Promise((r) => setTimeout(r, 25));
  assert.equal(readFileSync(opened, 'utf8'), `${saved}\n`);

  // an opener that cannot start: the file is saved, its path copied, and
  // the dialog says that nothing opened it
  rmSync(saved);
  writeScript(opener, '#!/nonexistent/sh\n');
  await openDialog(page);
  await page.click('#print-main');
  await page.waitForFunction(() => !document.getElementById('print-show-folder').hidden);
  assert.equal(await page.textContent('#print-status'), `Žádný program soubor neotevřel. Je uložený ve složce „Morvanel tisk“ v Dokumentech: ${saved}`);
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), saved);
  assert.ok(existsSync(saved));
  assert.deepEqual(errors, []);
});

test('an exact part still computing: the dialog waits for the kernel, then checks and estimates it', { timeout: 300_000 }, async () => {
  const { page, errors } = await openClient();
  await answerYes(page);
  const exact = {
    id: 'c1', type: 'cad', name: 'Přesný', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0],
    cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [20, 10, 30] } },
  };
  await openProject(page, 'Přesný', [exact]);
  const first = await page.evaluate(async () => {
    const { editor } = await import('/app.js');
    const busy = editor().outputPending();
    document.dispatchEvent(new Event('plaxitor:print'));
    await new Promise((resolve) => { const wait = () => (document.getElementById('print-dialog').open ? resolve() : setTimeout(wait, 10)); wait(); });
    return { busy, rows: [...document.querySelectorAll('#print-checks li')].map((li) => li.textContent), main: document.getElementById('print-main').disabled };
  });
  assert.deepEqual([first.busy, first.rows[0], first.main], [true, '✕Počkej na dokončení výpočtu přesné geometrie.', true]);
  const line = await page.waitForFunction(() => {
    const text = document.getElementById('print-status').textContent;
    return /^Odhad/.test(text) && text;
  }, null, { timeout: 240_000 });
  assert.match(await line.jsonValue(), /^Odhad: \d+ min · /);
  assert.equal((await rows(page))[0], 'warn ⚠20 × 30 mm, výška 10 mm · Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky.');
  assert.equal(await page.$eval('#print-main', (b) => b.disabled), false);
  assert.deepEqual(errors, []);
});

const seedSpools = (page, spools) => page.evaluate((list) => new Promise((resolve, reject) => {
  const opening = indexedDB.open('plaxitor-filament', 1);
  opening.onupgradeneeded = () => opening.result.createObjectStore('spools', { keyPath: 'id' });
  opening.onerror = () => reject(opening.error);
  opening.onsuccess = () => {
    const tx = opening.result.transaction('spools', 'readwrite');
    for (const spool of list) tx.objectStore('spools').put(spool);
    tx.oncomplete = () => { opening.result.close(); resolve(); };
    tx.onerror = () => reject(tx.error);
  };
}), spools);

test('estimate and stock: the time factor, no stock database made, rows from a seeded one, a stale estimate never shown', { timeout: 240_000 }, async () => {
  const { page, errors } = await openClient();
  await answerYes(page);
  await openProject(page, 'Kostka', [body('Kostka', [20, 20, 20])], { ...P1S, timeFactor: 1.5 });
  const line = await openDialog(page);
  assert.match(line, /^Odhad: \d+ min · \d+(,\d)? g PLA \(\d+(,\d+)? m\) při vrstvě 0,2 mm a 15 % výplně\.$/);
  assert.equal((await rows(page)).length, 2, 'no stock row without the stock');
  assert.deepEqual(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name).filter((n) => n === 'plaxitor-filament')), []);
  // the same estimate without the factor: 1.5 times fewer minutes
  const minutes = (text) => Number(/^Odhad: (\d+) min/.exec(text)[1]);
  const plain = await page.evaluate(async () => {
    const { editor } = await import('/app.js');
    const { estimatePrint } = await import('/print-estimate.js');
    const { printerGcodeProfile } = await import('/slicer-profile.js');
    const p = JSON.parse(localStorage.getItem('plaxitor-active-printer'));
    return (await estimatePrint(editor().printTriangles(), printerGcodeProfile(p, 'PLA'))).seconds / 60;
  });
  assert.equal(minutes(line), Math.round(plain * 1.5));
  await page.click('#print-close');

  await seedSpools(page, [
    { id: 's1', name: 'PLA Silk', left: 30 },
    { id: 's2', material: 'PLA+', left: 15 },
    { id: 's3', material: 'PETG', name: 'Transparentní', left: 900 },
  ]);
  // a taller part keeps the estimate busy; the material changes while it
  // runs (at its first progress), so its late result must stay hidden
  await openProject(page, 'Věž', [body('Věž', [40, 240, 40])]);
  await page.evaluate(() => {
    window.printShown = [];
    let switched = false;
    const status = document.getElementById('print-status');
    new MutationObserver(() => {
      const text = status.textContent;
      if (switched) window.printShown.push(text);
      if (!switched && /%$/.test(text)) {
        switched = true;
        const select = document.getElementById('print-material');
        select.value = 'PETG';
        select.dispatchEvent(new Event('change'));
      }
    }).observe(status, { childList: true, characterData: true, subtree: true });
    document.dispatchEvent(new Event('plaxitor:print'));
  });
  await page.waitForFunction(() => /^Odhad: .* g PETG /.test(document.getElementById('print-status').textContent));
  const shown = await page.evaluate(() => window.printShown);
  assert.ok(!shown.some((text) => text.includes('PLA')), shown.join('\n'));
  assert.equal((await rows(page)).at(-1), 'ok ✓Na skladě je 900 g PETG – stačí.');
  await page.selectOption('#print-material', 'PLA');
  await page.waitForFunction(() => /^Odhad: .* g PLA /.test(document.getElementById('print-status').textContent));
  assert.match((await rows(page)).at(-1), /^warn ⚠Na skladě je jen 45 g PLA, potřeba ~\d+(,\d)? g\.$/);
  assert.deepEqual(errors, []);
});

test('phone: the page of another origin uploads straight to printers with CORS, and shares the 3MF', { timeout: 240_000 }, async (t) => {
  const site = await staticSite(join(ROOT, 'www'));
  const printers = {
    octoprint: await standInPrinter('octoprint', { cors: true }),
    moonraker: await standInPrinter('moonraker', { cors: true }),
    closedOcto: await standInPrinter('octoprint'),
    closedMoon: await standInPrinter('moonraker'),
  };
  t.after(() => Promise.all([site.close(), ...Object.values(printers).map((p) => p.close())]));
  const { page, errors } = await openClient();
  await page.goto(`${site.origin}/index.html`);
  await page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);
  await answerYes(page);
  const name = 'Háček';
  await openProject(page, name, [body('Háček', [12, 30, 6])]);
  const gcode = await expectedGcode(page, sliceOptions('PLA', name));

  const cases = [
    // [printer, kind, start, key, toast, fields or null when nothing arrives]
    ['octoprint', 'octoprint', true, 'OCTO-KEY-2', TEXT.started, [['print', 'true'], ['select', 'true']]],
    ['moonraker', 'moonraker', false, '', TEXT.uploaded, [['print', 'false']]],
    ['moonraker', 'moonraker', true, 'moon', TEXT.started, [['print', 'true']]],
    // without CORS a key needs a preflight, which fails: nothing is sent
    ['closedOcto', 'octoprint', true, 'OCTO-KEY-2', TEXT.noAnswer, null],
  ];
  for (const [at, kind, start, key, message, want] of cases) {
    const printer = printers[at];
    await openDialog(page);
    assert.equal(await page.textContent('#print-main'), '📤 Poslat do aplikace tiskárny');
    await fillLink(page, { kind, url: `${printer.url}/`, key, start });
    await page.click('#print-send');
    await toastSays(page, message);
    if (!want) {
      assert.equal(printer.received.length, 0, at);
      assert.equal(await page.isVisible('#print-dialog'), true);
      await page.click('#print-close');
      continue;
    }
    const upload = printer.received.at(-1);
    assert.deepEqual(fields(upload), want, at);
    assert.equal(upload.headers['x-api-key'], key || undefined);
    assert.deepEqual([filePart(upload).filename, filePart(upload).type], ['Háček.gcode', 'text/plain']);
    assert.ok(filePart(upload).data.equals(Buffer.from(gcode)), `${at}: the G-code differs from the slicer's`);
  }
  // without CORS and without a key the form goes out as a plain request:
  // the printer takes it, but the page cannot read the answer and says so
  await openDialog(page);
  await fillLink(page, { kind: 'moonraker', url: printers.closedMoon.url, start: true });
  await page.click('#print-send');
  await toastSays(page, TEXT.noAnswer);
  await page.click('#print-close');
  // a refusal of a readable printer names its status
  printers.moonraker.status = 409;
  await openDialog(page);
  await fillLink(page, { kind: 'moonraker', url: printers.moonraker.url });
  await page.click('#print-send');
  await toastSays(page, 'Tiskárna odpověděla HTTP 409.');

  // the main button hands the 3MF to the export dialog's share (a download
  // where the browser cannot share files)
  await page.click('#print-close');
  await openDialog(page);
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#print-main')]);
  assert.equal(file.suggestedFilename(), 'Háček.3mf');
  assert.equal(await page.isVisible('#print-dialog'), false);
  assert.deepEqual(errors, []);
});
