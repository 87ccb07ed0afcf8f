// Printers in Debian's chromium against the real launcher: the printer
// link with its sealed API key, and the "Tiskárny" settings tab with the
// active printer and the catalogue picker.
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

test('settings "Tiskárny": pick from the catalogue, edit, keep across a reload, clear', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient({ path: '/index.html#settings' });
  await screen(page, 'settings');
  const summary = '#active-printer-summary';
  assert.match(await page.textContent(summary), /Zatím není vybraná žádná tiskárna/);
  assert.equal(await page.$eval('#active-printer-fields', (f) => f.disabled), true);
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
  await page.click('#printer-picker-list button:has-text("Bambu Lab P1S")');
  await toastSays(page, 'Aktivní tiskárna: Bambu Lab P1S.');
  assert.deepEqual(await activeRecord(page), {
    name: 'Bambu Lab P1S', bedX: 256, bedY: 256, bedZ: 256, speed: 250, timeFactor: 1, accel: 0, watts: 140, wearPerHour: 12, nozzle: 0.4,
  });
  assert.equal(await page.textContent(summary), 'Bambu Lab P1S · 256×256×256 mm');

  // a bed out of range is refused and nothing changes; good figures are stored
  await page.fill('#active-printer-bedX', '20');
  await page.click('#active-printer-save');
  assert.equal(await page.textContent('#active-printer-status'), 'Rozměry podložky zadej od 50 do 2000 mm.');
  assert.equal((await activeRecord(page)).bedX, 256);
  await page.fill('#active-printer-bedX', '250,5');
  await page.fill('#active-printer-speed', '300');
  await page.fill('#active-printer-accel', '5000');
  await page.fill('#active-printer-timeFactor', '1,1');
  await page.click('#active-printer-save');
  await toastSays(page, 'Tiskárna Bambu Lab P1S uložena.');
  assert.deepEqual(await activeRecord(page), {
    name: 'Bambu Lab P1S', bedX: 250.5, bedY: 256, bedZ: 256, speed: 300, timeFactor: 1.1, accel: 5000, watts: 140, wearPerHour: 12, nozzle: 0.4,
  });

  await page.goto(`${ORIGIN}/index.html#settings`);
  await screen(page, 'settings');
  assert.equal(await page.textContent(summary), 'Bambu Lab P1S · 250,5×256×256 mm');
  assert.equal(await page.inputValue('#active-printer-timeFactor'), '1,1');
  assert.equal(await page.$eval('#printer-picker-list [aria-current="true"]', (b) => b.firstChild.textContent), 'Bambu Lab P1S');

  await page.click('#active-printer-clear');
  await toastSays(page, 'Aktivní tiskárna zrušena.');
  assert.equal(await activeRecord(page), null);
  assert.match(await page.textContent(summary), /Zatím není vybraná žádná tiskárna/);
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
