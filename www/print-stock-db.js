// The workshop's write path: every record of the stock database (spools,
// quotes, prints, printers) is written here, in one read-write transaction
// per change, stamped with its id and change time; a committed change
// sends the write notice (and the page event the shell backs up on). The
// schema itself belongs to idb.js.

import {
  STOCK_DB, STOCK_VERSION, STOCK_STORES, openDatabase, transact, readStores, request,
} from './idb.js';
import { workshopBackupError } from './print-stock-rules.js';

export { STOCK_DB, STOCK_VERSION, STOCK_STORES };

export const WRITE_FAILED = 'Změnu ve skladu se nepodařilo uložit.';

let opened = null;

// The stock database, opened once and kept open; a connection that another
// page closes (an upgrade) is opened again on the next use.
export function openStockDatabase() {
  if (!opened) {
    opened = openDatabase(STOCK_DB).then((db) => {
      const close = db.onversionchange;
      db.onversionchange = (event) => {
        opened = null;
        close?.call(db, event);
      };
      db.onclose = () => { opened = null; };
      return db;
    });
    opened.catch(() => { opened = null; });
  }
  return opened;
}

// Ids unique across devices and strictly increasing within this run: the
// time in microseconds with a random tail, at least one above the last.
let lastId = 0;
export function newRecordId(now = Date.now()) {
  lastId = Math.max(lastId + 1, now * 1000 + Math.floor(Math.random() * 1000));
  return lastId;
}

const stamp = (record) => ({
  ...record,
  id: record?.id === undefined || record?.id === null ? newRecordId() : record.id,
  _mod: Date.now(),
});

// A store of the transaction whose writes stamp the record; every call
// answers a promise.
const stampingHandle = (store) => ({
  put: (record) => request(store.put(stamp(record))),
  add: (record) => request(store.add(stamp(record))),
  get: (key) => request(store.get(key)),
  getAll: (...a) => request(store.getAll(...a)),
  delete: (key) => request(store.delete(key)),
  clear: () => request(store.clear()),
});

const asError = (reason) => (reason instanceof Error ? reason : new Error(String(reason)));

// IndexedDB's own (English) errors go to the console; the user reads the
// Czech message.
function userError(error) {
  if (error instanceof Error && !(error instanceof globalThis.DOMException)) return error;
  console.warn('workshop write failed:', error);
  return new Error(WRITE_FAILED);
}

// One read-write transaction over `stores`: change(handles, abort) gets a
// stamping handle per store name and abort(reason). Answers what change
// returned once committed; rejects with the abort reason, else a Czech
// message, and then nothing of the change is kept.
export async function changeStores(stores, change, { source = '' } = {}) {
  const db = await openStockDatabase();
  let reason = null;
  return transact(db, stores, 'readwrite', (tx) => {
    const handles = {};
    for (const name of stores) handles[name] = stampingHandle(tx.objectStore(name));
    const abort = (why) => {
      reason ??= asError(why ?? WRITE_FAILED);
      tx.abort();
    };
    return change(handles, abort);
  }, {
    source,
    failure: (e) => reason ?? userError(e),
    aborted: () => reason ?? new Error(WRITE_FAILED),
  });
}

export const changeStore = (store, change, options) => changeStores([store], (handles, abort) => change(handles[store], abort), options);

// Every record of one store, in key order.
export async function readStore(store) {
  const rows = await readStores(await openStockDatabase(), [store]);
  return rows[store] ?? [];
}

// The four stores (or the given ones) read in one transaction:
// {spools, quotes, prints, printers}.
export async function readStockStores(stores = STOCK_STORES) {
  const rows = await readStores(await openStockDatabase(), stores);
  return Object.fromEntries(stores.map((s) => [s, rows[s] ?? []]));
}

// Replaces the four stores with a workshop backup's rows in one
// transaction, after every row passed the checks: a bad file changes
// nothing. Rows keep their ids and get a new change stamp.
export async function restoreWorkshopStores(backup) {
  const error = workshopBackupError(backup);
  if (error) throw new Error(error);
  await changeStores(STOCK_STORES, (handles) => Promise.all(STOCK_STORES.map(async (store) => {
    await handles[store].clear();
    await Promise.all((backup[store] ?? []).map((row) => handles[store].put(row)));
  })), { source: 'workshop-restore' });
  return { spools: backup.spools.length, printers: backup.printers.length };
}
