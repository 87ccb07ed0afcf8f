// Printers in Debian's chromium against the real launcher: the printer
// link with its sealed API key, and the "Tiskárny" settings tab with the
// catalogue picker of the workshop's printers.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, ready, screen, toastSays } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();
const SECRET = 'A1b2C3-tajny-KLIC-0987';

const link = (page, fn, arg) => page.evaluate(async ([source, a]) => {
  const m = await import('/printer-link.js');
  return new Function('m', 'a', `return (${source})(m, a);`)(m, a);
}, [fn.toString(), arg]);

const allLocalStorage = (page) => page.evaluate(() => Object.entries(localStorage).map(([k, v]) => `${k}=${v}`).join('\n'));

test('printer link: the API key is sealed on the device, restored after a reload, and unreadable elsewhere', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient();
  assert.deepEqual(await link(page, (m) => m.loadPrinterLink()), { kind: '', url: '', key: '', start: true });

  // Saves run in the order asked for: the last one wins.
  await link(page, (m, key) => Promise.all([
    m.savePrinterLink({ kind: 'moonraker', url: 'http://10.0.0.9', key: 'stary-klic', start: true }),
    m.savePrinterLink({ kind: 'octoprint', url: '  http://192.168.1.50/  ', key, start: false }),
  ]), SECRET);
  const stored = await allLocalStorage(page);
  assert.ok(!stored.includes(SECRET) && !stored.includes('stary-klic'), 'no key in local storage');
  const record = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-printer-link')));
  assert.deepEqual({ ...record, key: Object.keys(record.key).sort() }, { kind: 'octoprint', url: 'http://192.168.1.50/', start: false, key: ['data', 'iv'] });

  await page.reload();
  await ready(page);
  assert.deepEqual(await link(page, (m) => m.loadPrinterLink()), { kind: 'octoprint', url: 'http://192.168.1.50/', key: SECRET, start: false });

  // The device key cannot leave the browser.
  const exported = await page.evaluate(async () => {
    const db = await new Promise((resolve, reject) => {
      const r = indexedDB.open('plaxitor-device');
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const key = await new Promise((resolve) => {
      const r = db.transaction('keys').objectStore('keys').get('printer-link');
      r.onsuccess = () => resolve(r.result);
    });
    db.close();
    try {
      await crypto.subtle.exportKey('raw', key);
      return 'exported';
    } catch (e) {
      return `${key.extractable}:${e.name}`;
    }
  });
  assert.equal(exported, 'false:InvalidAccessError');

  // A damaged sealed key, or a device database that is gone, reads as no key.
  await page.evaluate(() => {
    const r = JSON.parse(localStorage.getItem('plaxitor-printer-link'));
    r.key.data = btoa('x'.repeat(40));
    localStorage.setItem('plaxitor-printer-link', JSON.stringify(r));
  });
  assert.deepEqual(await link(page, (m) => m.loadPrinterLink()), { kind: 'octoprint', url: 'http://192.168.1.50/', key: '', start: false });
  await link(page, (m, key) => m.savePrinterLink({ kind: 'octoprint', url: 'http://192.168.1.50', key, start: true }), SECRET);
  await page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.deleteDatabase('plaxitor-device');
    r.onsuccess = resolve;
    r.onerror = () => reject(r.error);
  }));
  assert.deepEqual(await link(page, (m) => m.loadPrinterLink()), { kind: 'octoprint', url: 'http://192.168.1.50', key: '', start: true });
  // A damaged record reads as the empty link.
  await page.evaluate(() => localStorage.setItem('plaxitor-printer-link', '{rozbité'));
  assert.deepEqual(await link(page, (m) => m.loadPrinterLink()), { kind: '', url: '', key: '', start: true });
  assert.deepEqual(errors, []);
});

const activeRecord = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-active-printer')));
const pickerRows = (page) => page.$$eval('#printer-picker-list li', (rows) => rows.map((r) => r.textContent));
const formValues = (page) => page.$$eval('#workshop-printer-form input', (all) => Object.fromEntries(all.map((i) => [i.name, i.value])));
const printersNotice = (page, text) => page.waitForFunction((t) => document.querySelector('[data-stock-notice="printers"]')?.textContent === t, text);

test('settings "Tiskárny": the catalogue in "Moje tiskárny" fills the form, the saved printer is the active one across a reload', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient({ path: '/index.html#settings' });
  await screen(page, 'settings');
  // the old panel is gone; with no printer the entry form is open with the picker
  assert.equal(await page.$('#active-printer-panel'), null);
  await page.waitForFunction(() => document.getElementById('workshop-printer-details')?.open === true);
  assert.equal(await activeRecord(page), null);
  assert.equal(await page.$eval('#printer-picker-brand option', (o) => o.textContent), 'Všechny značky (25)');
  assert.equal((await pickerRows(page)).length, 185);

  // search over every brand, with the maker's other names for Prusa
  await page.fill('#printer-picker-search', 'průša mini');
  assert.deepEqual(await pickerRows(page), ['Prusa MINI+180×180×180 mm · 80 W · 8 Kč/h', 'Prusa MINI180×180×180 mm · 80 W · 8 Kč/h']);
  await page.fill('#printer-picker-search', 'neexistuje');
  assert.deepEqual(await pickerRows(page), ['Žádná tiskárna v katalogu neodpovídá hledání — zadej ji ručně níže.']);
  await page.fill('#printer-picker-search', 'p1s');
  await page.selectOption('#printer-picker-brand', 'Bambu Lab');
  assert.equal((await pickerRows(page)).length, 2);
  await page.selectOption('#printer-picker-brand', 'Prusa');
  assert.deepEqual(await pickerRows(page), ['Žádná tiskárna v katalogu neodpovídá hledání — zadej ji ručně níže.']);
  await page.selectOption('#printer-picker-brand', 'Bambu Lab');

  // choosing fills a new printer's form and stores nothing yet
  await page.click('#printer-picker-list button:has-text("Bambu Lab P1S")');
  assert.equal(await page.textContent('#printer-picker-status'), 'Vybrána tiskárna Bambu Lab P1S — klikni Přidat tiskárnu.');
  const filled = await formValues(page);
  assert.deepEqual({ ...filled, note: undefined }, {
    name: 'Bambu Lab P1S', watts: '140', wearPerHour: '12', bedX: '256', bedY: '256', bedZ: '256', nozzle: '0,4', speed: '250', timeFactor: '1',
    accel: '', serviceIntervalHours: '', note: undefined,
  });
  assert.equal(await page.textContent('#workshop-printer-save'), 'Přidat tiskárnu');
  assert.equal(await activeRecord(page), null);

  // the typed figures win over the catalogue's
  await page.fill('#workshop-printer-form [name=bedX]', '250,5');
  await page.fill('#workshop-printer-form [name=accel]', '5000');
  await page.fill('#workshop-printer-form [name=timeFactor]', '1,1');
  await page.click('#workshop-printer-save');
  await printersNotice(page, '✓ Tiskárna „Bambu Lab P1S“ uložena.');
  assert.equal(await page.textContent('#printer-picker-status'), '');
  assert.deepEqual(await activeRecord(page), {
    name: 'Bambu Lab P1S', bedX: 250.5, bedY: 256, bedZ: 256, speed: 250, timeFactor: 1.1, accel: 5000, watts: 140, wearPerHour: 12, nozzle: 0.4,
  });

  await page.goto(`${ORIGIN}/index.html#settings`);
  await screen(page, 'settings');
  await page.waitForSelector('#workshop-printer-cards .printer-card');
  assert.equal(await page.textContent('#workshop-printer-cards strong'), 'Bambu Lab P1S ★');
  assert.equal((await activeRecord(page)).bedX, 250.5);
  assert.deepEqual(errors, []);
});

test('clearance sample: the dialog checks its fields and downloads the STL', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await page.evaluate(() => document.dispatchEvent(new Event('plaxitor:tolerance-test')));
  await page.waitForSelector('#tolerance-dialog[open]');
  const status = () => page.textContent('#tolerance-status');
  assert.equal(await status(), 'Vůle na stranu: 0,1 · 0,2 · 0,3 · 0,4 · 0,5 mm');
  await page.fill('#tolerance-to', '0,1');
  assert.equal(await status(), 'Vzorek potřebuje aspoň dvě různé vůle.');
  assert.equal(await page.$eval('#tolerance-download', (b) => b.disabled), true);
  await page.fill('#tolerance-to', '0,3');
  await page.fill('#tolerance-diameter', '6');
  assert.equal(await status(), 'Vůle na stranu: 0,1 · 0,2 · 0,3 mm');
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#tolerance-download')]);
  assert.equal(file.suggestedFilename(), 'Zkouska-vuli-6mm.stl');
  await toastSays(page, 'Vzorek vůlí stažen jako STL.');
  const { readFile } = await import('node:fs/promises');
  const bytes = await readFile(await file.path());
  const triangles = bytes.readUInt32LE(80);
  assert.equal(bytes.length, 84 + 50 * triangles);
  // three steps of pitch 6 + 0.6 + 7, plates 26 + 6 + 16 deep, pegs 8 + 3 tall
  const said = (await status()).match(/^Staženo: ([\d ]+) trojúhelníků · 45 × 48 × 11 mm\.$/);
  assert.ok(said, await status());
  assert.equal(Number(said[1].replace(/ /g, '')), triangles);
  assert.deepEqual(errors, []);
});
