// The print log's write on real IndexedDB in chromium: the deduction, the
// entry and the refined printer in one transaction; a double click deducts
// once, a failed entry write deducts nothing; "Vrátit" takes it all back.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();

// A page of the client's origin without the client itself, so nothing but
// the test opens the stock database.
async function bare() {
  const context = await openClient.shared.browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  return { page, errors };
}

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
