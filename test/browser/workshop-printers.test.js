// "Moje tiskárny" in chromium against the real launcher: an earlier active
// printer adopted, adding and editing, the default switched in one write
// with the active printer following it, maintenance marked done, deleting.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';

const openClient = clientsOfOneBrowser();

const cards = (page) => page.$$eval('#workshop-printer-cards .printer-card', (all) => all.map((c) => [...c.querySelectorAll('strong, small')].map((e) => e.textContent)));
const active = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-active-printer')));
const printers = (page) => page.evaluate(async () => (await import('/print-stock-db.js')).readStore('printers'));

test('printers: the earlier active one adopted, add, default, maintenance, edit, delete', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient({ path: '/index.html#settings' });
  await page.evaluate(() => localStorage.setItem('plaxitor-active-printer', JSON.stringify({ name: 'Prusa MK4', bedX: 250, bedY: 210, bedZ: 220, speed: 250, timeFactor: 1.1 })));
  await page.click('#settings-tab-printers');
  await page.waitForFunction(() => document.querySelectorAll('#workshop-printer-cards .printer-card').length === 1);
  assert.deepEqual(await cards(page), [['Prusa MK4 ★', '130 W · 11 Kč/h · 250×210×220 mm · Ø 0,4 mm', 'Natištěno 0 h · interval údržby 100 h']]);
  const [adopted] = await printers(page);
  assert.deepEqual([adopted.speed, adopted.timeFactor, adopted.isDefault], [250, 1.1, true]);

  assert.equal(await page.$eval('#workshop-printer-details', (d) => d.open), false);
  await page.click('#workshop-printer-details summary');
  await page.fill('#workshop-printer-form [name=name]', 'Kobra 3');
  await page.fill('#workshop-printer-form [name=watts]', '150');
  await page.fill('#workshop-printer-form [name=timeFactor]', '0,9');
  await page.click('#workshop-printer-save');
  await page.waitForFunction(() => document.querySelectorAll('#workshop-printer-cards .printer-card').length === 2);
  assert.equal(await page.textContent('[data-stock-notice="printers"]'), '✓ Tiskárna „Kobra 3“ uložena.');
  const kobra = (await printers(page)).find((p) => p.name === 'Kobra 3');
  assert.deepEqual([kobra.isDefault, kobra.watts, kobra.timeFactor, kobra.bedZ], [false, 150, 0.9, 260]);

  // default switched: one write for both, the active printer follows
  await page.click(`[data-printer-action=default][data-printer-id="${kobra.id}"]`);
  await page.waitForFunction(() => document.querySelector('[data-stock-notice="printers"]').textContent === 'Výchozí tiskárna: Kobra 3.');
  assert.deepEqual((await printers(page)).map((p) => [p.name, p.isDefault]), [['Prusa MK4', false], ['Kobra 3', true]]);
  assert.deepEqual([(await active(page)).name, (await active(page)).timeFactor], ['Kobra 3', 0.9]);

  // 85 h logged of 100: amber; 102.3 h: due, then "✓ Údržba hotova" restarts the count
  await page.evaluate(async (id) => {
    const db = await import('/print-stock-db.js');
    await db.changeStore('prints', async (prints) => {
      await prints.put({ job: 'A', status: 'ok', printerId: id, hours: 85 });
    });
  }, kobra.id);
  await page.reload();
  await page.click('#settings-tab-printers');
  await page.waitForFunction(() => document.querySelector('#workshop-printer-cards .maintenance-bar.soon'));
  await page.evaluate(async (id) => {
    const db = await import('/print-stock-db.js');
    await db.changeStore('prints', (prints) => prints.put({ job: 'B', status: 'ok', printerId: id, hours: 17.3 }));
  }, kobra.id);
  await page.reload();
  await page.click('#settings-tab-printers');
  await page.waitForFunction(() => document.querySelector('#workshop-printer-cards .printer-card.low'));
  assert.equal((await cards(page))[1][2], '⚠ Čas na údržbu (102,3 / 100 h) — vyčistit podložku, promazat osy, zkontrolovat trysku');
  await page.click(`[data-printer-action=service][data-printer-id="${kobra.id}"]`);
  await page.waitForFunction(() => document.querySelector('[data-stock-notice="printers"]').textContent === 'Údržba tiskárny Kobra 3 zaznamenána.');
  assert.equal((await cards(page))[1][2], 'Natištěno celkem 102,3 h · Údržba za 100 h (0/100 h)');

  // edit keeps the maintenance marks
  await page.click(`[data-printer-action=edit][data-printer-id="${kobra.id}"]`);
  assert.equal(await page.inputValue('#workshop-printer-form [name=accel]'), '');
  assert.equal(await page.textContent('#workshop-printer-save'), 'Uložit změny');
  await page.fill('#workshop-printer-form [name=name]', 'Kobra 3 Max');
  await page.click('#workshop-printer-save');
  await page.waitForFunction(() => document.querySelector('[data-stock-notice="printers"]').textContent === '✓ Tiskárna „Kobra 3 Max“ aktualizována.');
  const edited = (await printers(page)).find((p) => p.id === kobra.id);
  assert.deepEqual([edited.name, edited.lastServiceHours, edited.isDefault], ['Kobra 3 Max', 102.3, true]);
  assert.equal((await active(page)).name, 'Kobra 3 Max');

  // deleting the default leaves none; the first printer becomes the active one
  await page.click(`[data-printer-action=delete][data-printer-id="${kobra.id}"]`);
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.textContent('#confirm-ok'), 'Smazat tiskárnu');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => document.querySelectorAll('#workshop-printer-cards .printer-card').length === 1);
  assert.deepEqual((await printers(page)).map((p) => [p.name, p.isDefault]), [['Prusa MK4', false]]);
  assert.equal((await active(page)).name, 'Prusa MK4');
  assert.deepEqual(errors, []);
});

test('an earlier round-bed printer is adopted with its bed shape, and stays the active one', { timeout: 120_000 }, async () => {
  // chosen before this version, so stored before the page starts
  const init = () => {
    if (!localStorage.getItem('plaxitor-active-printer')) {
      localStorage.setItem('plaxitor-active-printer', JSON.stringify({ name: 'Delta', bedX: 260, bedY: 260, bedZ: 330, bedShape: 'round', speed: 150, timeFactor: 1 }));
    }
  };
  const { page, errors } = await openClient({ path: '/index.html#settings', init });
  await page.click('#settings-tab-quotes');
  await page.click('#settings-tab-printers');
  await page.waitForFunction(() => document.querySelectorAll('#workshop-printer-cards .printer-card').length === 1);
  const [adopted] = await printers(page);
  assert.deepEqual([adopted.name, adopted.bedShape, adopted.isDefault], ['Delta', 'round', true]);
  assert.equal((await active(page)).bedShape, 'round');
  assert.deepEqual(errors, []);
});
