// The workshop's write path on real IndexedDB in chromium: the schema and
// its upgrade, stamped ids, the write notice after the commit, abort
// reasons, all-or-nothing changes of several stores, and the backup's
// export and restore.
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

const FAILED = 'Změnu ve skladu se nepodařilo uložit.';

test('the schema, and the upgrade of an older database keeps its spools', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  // A database of version 1 that holds only spools, written as an old client did.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.open('plaxitor-filament', 1);
    r.onupgradeneeded = () => {
      const s = r.result.createObjectStore('spools', { keyPath: 'id', autoIncrement: true });
      s.put({ label: 'PLA · Černá', qty: 2, left: 800, net: 1000 });
      s.put({ label: 'PETG', qty: 1, left: 100, net: 1000 });
    };
    r.onsuccess = () => { r.result.close(); resolve(); };
    r.onerror = () => reject(r.error);
  }));
  const schema = await page.evaluate(async () => {
    const m = await import('/print-stock-db.js');
    const db = await m.openStockDatabase();
    const tx = db.transaction([...db.objectStoreNames]);
    const stores = [...db.objectStoreNames].sort().map((n) => {
      const s = tx.objectStore(n);
      return [n, s.keyPath, s.autoIncrement];
    });
    return { version: db.version, names: [m.STOCK_DB, m.STOCK_VERSION, m.STOCK_STORES], stores, spools: await m.readStore('spools'), all: await m.readStockStores() };
  });
  assert.deepEqual(schema.names, ['plaxitor-filament', 3, ['spools', 'quotes', 'prints', 'printers']]);
  assert.equal(schema.version, 3);
  assert.deepEqual(schema.stores, [['printers', 'id', true], ['prints', 'id', true], ['quotes', 'id', true], ['spools', 'id', true]]);
  assert.deepEqual(schema.spools.map((s) => [s.id, s.label]), [[1, 'PLA · Černá'], [2, 'PETG']]);
  assert.deepEqual(Object.keys(schema.all), ['spools', 'quotes', 'prints', 'printers']);
  assert.equal(schema.all.quotes.length, 0);
});

test('stamped writes: ids increasing within one millisecond, old ids kept, the event only after the commit', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  const got = await page.evaluate(async () => {
    const m = await import('/print-stock-db.js');
    const { onWrite } = await import('/idb.js');
    const notices = [];
    onWrite((n) => notices.push(n));
    const seen = [];
    // At the event, a new transaction already reads what the change wrote.
    addEventListener('plaxitor-local-change', () => seen.push(m.readStore('spools').then((rows) => rows.length)));
    const ids = [1, 2, 3, 4, 5].map(() => m.newRecordId(1_700_000_000_000));
    const before = Date.now();
    const keys = await m.changeStore('spools', async (spools) => [
      await spools.put({ label: 'A' }),
      await spools.add({ label: 'B' }),
      await spools.put({ id: 7, label: 'staré' }),
    ]);
    const rows = await m.readStore('spools');
    return { ids, keys, rows, before, counts: await Promise.all(seen), notices: notices.map((n) => [n.database, n.stores]) };
  });
  for (let i = 1; i < got.ids.length; i += 1) assert.ok(got.ids[i] > got.ids[i - 1], `${got.ids}`);
  assert.ok(got.ids.every((id) => Number.isSafeInteger(id)));
  assert.ok(got.keys[0] > got.ids[4] && got.keys[1] > got.keys[0], `${got.keys}`);
  assert.equal(got.keys[2], 7);
  assert.deepEqual(got.rows.map((r) => r.label), ['staré', 'A', 'B']);
  assert.ok(got.rows.every((r) => r._mod >= got.before));
  assert.deepEqual(got.counts, [3]);
  assert.deepEqual(got.notices, [['plaxitor-filament', { spools: got.keys }]]);
});

test('aborts: the reason, the Czech message, and a failing change of several stores keeps nothing', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  const got = await page.evaluate(async () => {
    const m = await import('/print-stock-db.js');
    await m.changeStore('spools', (s) => s.put({ id: 1, label: 'původní', qty: 3 }));
    let events = 0;
    addEventListener('plaxitor-local-change', () => { events += 1; });
    const failure = (p) => p.then(() => 'resolved', (e) => e.message);
    const reasons = [
      await failure(m.changeStore('spools', async (s, abort) => {
        await s.put({ id: 1, label: 'změněná' });
        abort('Cívka už neexistuje.');
      })),
      await failure(m.changeStore('spools', async (s, abort) => {
        await s.put({ id: 1, label: 'změněná' });
        abort();
      })),
      // The browser's own (English) error becomes the Czech message.
      await failure(m.changeStore('spools', (s) => s.add({ id: 1, label: 'dvakrát' }))),
      await failure(m.changeStores(['spools', 'prints', 'printers'], async ({ spools, prints, printers }) => {
        await spools.put({ id: 1, label: 'změněná', qty: 2 });
        await prints.put({ spoolId: 1, grams: 30 });
        await printers.put({ id: 9, name: 'P1S' });
        throw new Error('Tisk se nepodařilo zapsat.');
      })),
      await failure(m.changeStores(['spools', 'quotes'], async ({ spools, quotes }) => {
        await spools.put({ id: 1, label: 'změněná' });
        await quotes.put({ id: { not: 'a key' } });
      })),
    ];
    return { reasons, events, stores: await m.readStockStores() };
  });
  assert.deepEqual(got.reasons, [
    'Cívka už neexistuje.', 'Změnu ve skladu se nepodařilo uložit.', 'Změnu ve skladu se nepodařilo uložit.',
    'Tisk se nepodařilo zapsat.', FAILED,
  ]);
  assert.equal(got.events, 0);
  assert.deepEqual(got.stores.spools.map((s) => [s.id, s.label, s.qty]), [[1, 'původní', 3]]);
  assert.deepEqual([got.stores.prints, got.stores.printers, got.stores.quotes], [[], [], []]);
});

test('backup: export and restore round trip equal; a corrupt backup changes nothing', { timeout: 120_000 }, async () => {
  const { page } = await bare();
  const got = await page.evaluate(async () => {
    const m = await import('/print-stock-db.js');
    const { workshopBackup } = await import('/print-stock-rules.js');
    await m.changeStores(['spools', 'printers', 'quotes', 'prints'], async (h) => {
      await h.spools.put({ id: 3, label: 'PLA · Bílá', qty: 2, left: 612, net: 1000, note: 'Ž' });
      await h.spools.put({ label: 'PETG' });
      await h.printers.put({ id: 'p-1', name: 'P1S' });
      await h.quotes.put({ id: 11, name: 'Držák', total: 40759 });
      await h.prints.put({ id: 12, spoolId: 3, grams: 30 });
    });
    const saved = await m.readStockStores();
    const backup = JSON.parse(JSON.stringify(workshopBackup({ profile: {}, quoteDesign: null, stores: saved })));
    // Changes after the backup, then the restore.
    await m.changeStores(['spools', 'prints'], async (h) => {
      await h.spools.delete(3);
      await h.prints.put({ id: 13, grams: 1 });
    });
    const counts = await m.restoreWorkshopStores(backup);
    const restored = await m.readStockStores();
    const corrupt = [
      { ...backup, printers: undefined },
      { ...backup, prints: [...backup.prints, 'x'] },
      { ...backup, quotes: [{ id: '' }] },
    ];
    const refusals = [];
    for (const c of corrupt) refusals.push(await m.restoreWorkshopStores(c).then(() => 'restored', (e) => e.message));
    return { saved, counts, restored, refusals, after: await m.readStockStores() };
  });
  const withoutMod = (stores) => Object.fromEntries(Object.entries(stores).map(([k, rows]) => [k, rows.map((r) => {
    const copy = { ...r };
    delete copy._mod;
    return copy;
  })]));
  assert.deepEqual(got.counts, { spools: 2, printers: 1 });
  assert.deepEqual(withoutMod(got.restored), withoutMod(got.saved));
  assert.ok(got.restored.spools.every((s, i) => s._mod >= got.saved.spools[i]._mod));
  assert.deepEqual(got.refusals, [
    'Soubor není platná záloha dílny Morvanel.',
    'Záloha dílny je poškozená: neplatný záznam v seznamu „prints“.',
    'Záloha dílny je poškozená: neplatný záznam v seznamu „quotes“.',
  ]);
  assert.deepEqual(got.after, got.restored);
});
