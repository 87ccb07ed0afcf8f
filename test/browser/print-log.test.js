// The print log's write on real IndexedDB in chromium: the deduction, the
// entry and the refined printer in one transaction; a double click deducts
// once, a failed entry write deducts nothing; "Vrátit" takes it all back.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, client, bareOrigin } from '../support/client.js';

const openClient = clientsOfOneBrowser();

const bare = () => bareOrigin(openClient.shared.browser);

// Seeds a 1 kg spool with 500 g left, a default printer and an older entry.
async function seed() {
  const db = await import('/print-stock-db.js');
  await db.changeStores(['spools', 'printers', 'prints'], async ({ spools, printers, prints }) => {
    await spools.put({ id: 1, label: 'PETG černá', net: 1000, left: 500, qty: 1 });
    await printers.put({ id: 2, name: 'Kobra 3', timeFactor: 1, isDefault: true, serviceIntervalHours: 100, lastServiceHours: 0 });
    await prints.put({ id: 3, job: 'Staré', status: 'ok', pct: 5, hours: 1, createdAt: '2026-01-01T00:00:00.000Z' });
  });
}

test('a double click deducts once; the entry carries the grams and the refined factor', { timeout: 120_000 }, async () => {
  const { page, errors } = await bare();
  await page.evaluate(seed);
  const got = await page.evaluate(async () => {
    const db = await import('/print-stock-db.js');
    const { logSaver } = await import('/print-log-save.js');
    const { savedNotice } = await import('/print-log.js');
    const save = logSaver();
    const request = {
      form: { job: 'Držák', pct: '8', hours: '2,5', status: 'ok', hoursEstimate: 2, quoteId: 44 },
      spoolId: 1, printerId: 2, deduct: true, measured: true, now: new Date('2027-01-04T10:00:00Z'),
    };
    const [a, b] = await Promise.all([save(request), save(request)]);
    const stores = await db.readStockStores();
    return { same: a === b, notice: savedNotice(a), stores, active: JSON.parse(localStorage.getItem('plaxitor-active-printer')) };
  });
  assert.equal(got.same, true);
  assert.equal(got.stores.spools[0].left, 420);
  assert.equal(got.stores.prints.length, 2);
  const entry = got.stores.prints.find((e) => e.job === 'Držák');
  assert.deepEqual([entry.pct, entry.hours, entry.deductedGrams, entry.calibrated, entry.quoteId, entry.hoursEstimate, entry.spoolLabel, entry.printerName],
    [8, 2.5, 80, true, 44, 2, 'PETG černá', 'Kobra 3']);
  assert.equal(got.stores.printers[0].timeFactor, 1.15);
  assert.equal(got.active.timeFactor, 1.15);
  assert.equal(got.notice, 'Tisk zapsán do deníku. Korekce času tiskárny Kobra 3: 1 → 1,15.');
  assert.deepEqual(errors, []);
});

test('a failed entry write takes nothing off and refines nothing', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  await page.evaluate(seed);
  const got = await page.evaluate(async () => {
    const db = await import('/print-stock-db.js');
    const { saveLogEntry } = await import('/print-log-save.js');
    // The entry is added under a key the log already holds: IndexedDB refuses it.
    const colliding = (stores, change, options) => db.changeStores(stores, (handles, abort) => change({
      ...handles, prints: { ...handles.prints, add: (entry) => handles.prints.add({ ...entry, id: 3 }) },
    }, abort), options);
    let message = null;
    try {
      await saveLogEntry({ form: { job: 'X', pct: 25, hours: 3, status: 'ok', hoursEstimate: 2 }, spoolId: 1, printerId: 2, measured: true }, colliding);
    } catch (e) {
      message = e.message;
    }
    return { message, stores: await db.readStockStores() };
  });
  assert.equal(got.message, 'Změnu ve skladu se nepodařilo uložit.');
  assert.equal(got.stores.spools[0].left, 500);
  assert.equal(got.stores.printers[0].timeFactor, 1);
  assert.deepEqual(got.stores.prints.map((e) => e.job), ['Staré']);
});

test('"Vrátit" removes the entry, returns its grams and the old factor in one write', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  await page.evaluate(seed);
  const got = await page.evaluate(async () => {
    const db = await import('/print-stock-db.js');
    const { saveLogEntry, undoLogEntry } = await import('/print-log-save.js');
    const saved = await saveLogEntry({ form: { job: 'Y', pct: '12,5', hours: 3, status: 'ok', hoursEstimate: 2 }, spoolId: 1, printerId: 2, measured: true });
    const middle = await db.readStockStores();
    const first = await undoLogEntry(saved);
    const again = await undoLogEntry(saved);
    // no deduction without the tick, and none for a spool that is gone
    const kept = await saveLogEntry({ form: { job: 'Z', pct: 50, status: 'ok' }, spoolId: 1, deduct: false });
    const orphan = await saveLogEntry({ form: { job: 'W', pct: 50, status: 'ok' }, spoolId: 999 });
    return { middle, first, again, kept: kept.entry, orphan: orphan.entry, after: await db.readStockStores() };
  });
  assert.deepEqual([got.middle.spools[0].left, got.middle.printers[0].timeFactor], [375, 1.3]);
  assert.deepEqual([got.first, got.again], [true, false]);
  assert.equal(got.after.spools[0].left, 500);
  assert.equal(got.after.printers[0].timeFactor, 1);
  assert.deepEqual(got.after.prints.map((e) => e.job).sort(), ['Staré', 'W', 'Z']);
  assert.equal('deductedGrams' in got.kept, false);
  assert.deepEqual([got.orphan.spoolId, got.orphan.spoolLabel, 'deductedGrams' in got.orphan], [null, '', false]);
});

// The client with a spool, a default printer and quotes in its stock, on
// the workshop's quotes tab.
async function workshop(init) {
  const { page, errors } = await client(openClient.shared.browser, { init });
  await page.evaluate(seed);
  await page.evaluate(async () => {
    const db = await import('/print-stock-db.js');
    await db.changeStore('quotes', async (quotes) => {
      await quotes.put({ id: 50, status: 'sent', createdAt: '2027-01-01T00:00:00Z', job: { job: 'Odeslaná', qty: 1, hours: 1, hoursRaw: 1 }, cost: { used: 20 } });
      await quotes.put({ id: 51, status: 'approved', createdAt: '2026-12-01T00:00:00Z', job: { job: 'Kolo', client: 'Jana', qty: 2, hours: 1.5, hoursRaw: 1.2 }, spool: { id: 1 }, meta: { printerId: 2 }, cost: { used: 84 } });
    });
    location.hash = 'stock';
  });
  await page.waitForSelector('[data-screen="stock"]:not([hidden]):not([aria-busy])');
  await page.click('#stock-tab-quotes');
  return { page, errors };
}

const spoolLeft = (page) => page.evaluate(async () => (await (await import('/print-stock-db.js')).readStore('spools'))[0].left);

test('the dialog: sources, a double click saves once, the panel and the dashboard follow', { timeout: 180_000 }, async () => {
  const { page, errors } = await workshop();
  await page.click('#print-log-open');
  await page.waitForSelector('#print-log-dialog[open]');
  const labels = await page.$$eval('#print-log-source optgroup', (groups) => groups.map((g) => [g.label, [...g.children].map((o) => o.textContent)]));
  assert.deepEqual(labels, [
    ['Hotové nabídky', ['Kolo (2×) · Schváleno · 84 g', 'Odeslaná · Odesláno · 20 g']],
    ['Opakovat předchozí tisk', ['Staré · 5 % · 1 h']],
  ]);
  assert.equal(await page.$eval('#print-log-reason-row', (r) => r.hidden), true);
  await page.selectOption('#print-log-source', { label: 'Kolo (2×) · Schváleno · 84 g' });
  assert.deepEqual(await page.$$eval('#print-log-form [name=job], #print-log-form [name=pct], #print-log-form [name=hours], #print-log-form [name=note]', (f) => f.map((i) => i.value)),
    ['Kolo (2×)', '8', '3', 'Zákazník: Jana']);
  await page.fill('#print-log-form [name=hours]', '3,6');
  // two submits in one go: the second finds the button disabled
  await page.evaluate(() => { const f = document.getElementById('print-log-form'); f.requestSubmit(); f.requestSubmit(); });
  await page.waitForSelector('#print-log-dialog:not([open])', { state: 'attached' });
  await page.waitForFunction(() => document.querySelectorAll('#print-log-list .print-log-row').length === 2);
  assert.equal(await spoolLeft(page), 420);
  const stores = await page.evaluate(async () => (await import('/print-stock-db.js')).readStockStores());
  const entry = stores.prints.find((e) => e.job === 'Kolo (2×)');
  assert.deepEqual([entry.quoteId, entry.hoursEstimate, entry.hours, entry.deductedGrams, entry.calibrated], [51, 2.4, 3.6, 80, true]);
  assert.equal(stores.printers[0].timeFactor, 1.3);
  assert.equal(await page.textContent('#stock-undo span'), 'Tisk zapsán do deníku. Korekce času tiskárny Kobra 3: 1 → 1,3.');
  assert.deepEqual(await page.$$eval('#print-log-figures .stock-figure-value', (v) => v.map((x) => x.textContent)), ['100 %', '2', '0', '0']);
  await page.click('#stock-tab-overview');
  assert.deepEqual(await page.$$eval('#stock-figures .stock-figure', (all) => [...all[2].children].map((c) => c.textContent)), ['Úspěšnost tisků', '100 %', '2 z 2 tisků']);
  await page.click('#stock-tab-quotes');
  // opened again for the same quote: no second deduction offered
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:print-log', { detail: { quote: { id: 51, status: 'approved', job: { job: 'Kolo', qty: 2, hours: 1.5, hoursRaw: 1.2 }, spool: { id: 1 }, cost: { used: 84 } } } })));
  await page.waitForSelector('#print-log-dialog[open]');
  assert.equal(await page.isChecked('#print-log-form [name=deduct]'), false);
  assert.equal(await page.textContent('#print-log-deducted'), 'Z této nabídky už deník odečetl 80 g — odečet je vypnutý, aby filament neubyl dvakrát.');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#print-log-dialog:not([open])', { state: 'attached' });
  // "Vrátit" gives the grams back
  await page.click('#print-log-undo');
  await page.waitForFunction(() => document.querySelectorAll('#print-log-list .print-log-row').length === 1);
  assert.equal(await spoolLeft(page), 500);
  assert.deepEqual(errors, []);
});

test('a failed save keeps the dialog open with its fields and deducts nothing', { timeout: 180_000 }, async () => {
  const { page, errors } = await workshop();
  await page.evaluate(() => {
    // the log's store refuses the entry, as a full disk would
    const add = IDBObjectStore.prototype.add;
    IDBObjectStore.prototype.add = function refuse(...args) {
      if (this.name === 'prints') throw new DOMException('full', 'QuotaExceededError');
      return add.apply(this, args);
    };
  });
  await page.click('#print-log-open');
  await page.waitForSelector('#print-log-dialog[open]');
  await page.fill('#print-log-form [name=job]', 'Držák');
  await page.fill('#print-log-form [name=pct]', '25');
  await page.selectOption('#print-log-form [name=status]', 'fail');
  assert.equal(await page.$eval('#print-log-reason-row', (r) => r.hidden), false);
  await page.click('#print-log-save');
  await page.waitForFunction(() => document.getElementById('print-log-status').textContent !== '');
  assert.equal(await page.textContent('#print-log-status'), 'Změnu ve skladu se nepodařilo uložit.');
  assert.equal(await page.$eval('#print-log-dialog', (d) => d.open), true);
  assert.equal(await page.inputValue('#print-log-form [name=job]'), 'Držák');
  assert.equal(await page.isEnabled('#print-log-save'), true);
  assert.equal(await spoolLeft(page), 500);
  assert.deepEqual(errors, []);
});
