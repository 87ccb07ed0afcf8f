// The client's IndexedDB databases: their names, versions, stores, indexes
// and key shapes, the upgrade of each, opening, one transaction helper and
// the notice of committed writes.
//
// - "nubrelko" (the projects): `projects` (key path `id`), `summaries` (key
//   path `id`, indexes `rootName` and `parentId`), `thumbnails` (the card
//   picture under the project id) and `settings` (out-of-line keys: the
//   preferences, the migration mark, library items under ["library", id]).
// - "plaxitor-filament" (the workshop's stock): `spools`, `quotes`,
//   `prints`, `printers`, each with key path `id` and a key generator.
// - "plaxitor-device" (what never leaves this device): `keys`, the sealing
//   key of the printer link under "printer-link".
//
// Every committed read-write transaction sends one notice {database,
// stores: {store: [keys]}, source, local}: to the listeners of this page
// (`local` true) and, through a broadcast channel, to the other pages of
// the client (`local` false). A committed write of the workshop (its stores
// or its localStorage records) also sends the window event
// "plaxitor-local-change" on this page.
//
// Nothing here touches a browser API at import time.

export const STORAGE_MESSAGES = Object.freeze({
  unavailable: 'Úložiště není dostupné. Zkontroluj oprávnění prohlížeče a volné místo.',
  blocked: 'Zavři ostatní karty Morvanelu a načti aplikaci znovu.',
  newer: 'Morvanel byl mezitím aktualizován v jiné kartě. Načti aplikaci znovu.',
  failed: 'Změny se nepodařilo uložit. Stáhni zálohu projektu a zkontroluj volné místo.',
});

export const PROJECTS_DB = 'nubrelko';
// 2: the `summaries` and `thumbnails` stores beside `projects`.
export const PROJECTS_VERSION = 2;
// The stores every write of a project record writes together.
export const PROJECT_STORES = Object.freeze(['projects', 'summaries', 'thumbnails']);
export const SETTINGS_STORE = 'settings';
export const PREFERENCES_KEY = 'preferences';
export const MIGRATED_KEY = 'legacyMigrated';

export const STOCK_DB = 'plaxitor-filament';
export const STOCK_VERSION = 3;
export const STOCK_STORES = Object.freeze(['spools', 'quotes', 'prints', 'printers']);

export const DEVICE_DB = 'plaxitor-device';
export const DEVICE_VERSION = 1;
export const DEVICE_KEYS = 'keys';

// Written by the workshop besides its stores; their writes are workshop
// writes too (see announceStorageWrite).
export const WORKSHOP_STORAGE = Object.freeze(['plaxitor-print-profile', 'plaxitor-extras']);

export const LOCAL_CHANGE_EVENT = 'plaxitor-local-change';
const CHANNEL = 'plaxitor-writes';
// The notices of localStorage writes name this database.
export const LOCAL_STORAGE = 'localStorage';

// Library items live in the settings store under ["library", id].
export const libraryKey = (id) => ['library', id];
export const isLibraryKey = (key) => Array.isArray(key) && key.length === 2 && key[0] === 'library' && typeof key[1] === 'string';
// Every ["library", id] key lies strictly between these two.
export const libraryRange = () => IDBKeyRange.bound(['library'], ['library', []], true, true);

export const request = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});

// ---------------------------------------------------------------------------
// Upgrades: each creates what a database of an older version lacks and
// keeps what exists.

export const hasPicture = (r) => typeof r?.thumbnail === 'string' && r.thumbnail !== '';

// A projects database of version 1 gets the summaries and pictures of its
// records inside the upgrade transaction: if that fails, the database stays
// at version 1 untouched. `summary` makes a record's summary.
function upgradeProjects(db, tx, { summary }) {
  const projects = db.objectStoreNames.contains('projects')
    ? tx.objectStore('projects')
    : db.createObjectStore('projects', { keyPath: 'id' });
  if (!db.objectStoreNames.contains(SETTINGS_STORE)) db.createObjectStore(SETTINGS_STORE);
  if (db.objectStoreNames.contains('summaries')) return;
  const summaries = db.createObjectStore('summaries', { keyPath: 'id' });
  summaries.createIndex('rootName', 'rootName');
  summaries.createIndex('parentId', 'parentId');
  const thumbnails = db.createObjectStore('thumbnails');
  const cursor = projects.openCursor();
  cursor.onsuccess = () => {
    const c = cursor.result;
    if (!c) return;
    summaries.put(summary(c.value));
    if (hasPicture(c.value)) thumbnails.put(c.value.thumbnail, c.primaryKey);
    c.continue();
  };
}

function upgradeStock(db) {
  for (const name of STOCK_STORES) {
    if (!db.objectStoreNames.contains(name)) db.createObjectStore(name, { keyPath: 'id', autoIncrement: true });
  }
}

function upgradeDevice(db) {
  if (!db.objectStoreNames.contains(DEVICE_KEYS)) db.createObjectStore(DEVICE_KEYS);
}

export const DATABASES = Object.freeze({
  [PROJECTS_DB]: Object.freeze({ version: PROJECTS_VERSION, upgrade: upgradeProjects }),
  [STOCK_DB]: Object.freeze({ version: STOCK_VERSION, upgrade: upgradeStock }),
  [DEVICE_DB]: Object.freeze({ version: DEVICE_VERSION, upgrade: upgradeDevice }),
});

// ---------------------------------------------------------------------------
// Opening

// Opens one of the client's databases, created or upgraded to its version
// on first use. `upgrade` holds what an upgrade needs (the projects: their
// `summary`). Fails with the Czech storage messages: unavailable, blocked by
// another page, or already upgraded by a newer client. Another page that
// upgrades or deletes the database later closes this connection.
//
// With `existing`, a database that does not exist is not created: the
// answer is then null, and an existing one is opened at its own version.
export function openDatabase(name, { upgrade = {}, existing = false } = {}) {
  const schema = DATABASES[name];
  if (!schema) return Promise.reject(new Error(`unknown database ${name}`));
  return new Promise((resolve, reject) => {
    let opening;
    try {
      opening = existing ? globalThis.indexedDB.open(name) : globalThis.indexedDB.open(name, schema.version);
    } catch {
      reject(new Error(STORAGE_MESSAGES.unavailable));
      return;
    }
    let settled = false;
    let missing = false;
    const refuse = (message) => {
      if (settled) return;
      settled = true;
      reject(new Error(message));
    };
    opening.onupgradeneeded = (event) => {
      if (existing && event.oldVersion === 0) {
        missing = true;
        opening.transaction.abort();
        return;
      }
      schema.upgrade(opening.result, opening.transaction, upgrade);
    };
    opening.onblocked = () => refuse(STORAGE_MESSAGES.blocked);
    opening.onerror = (event) => {
      event.preventDefault();
      if (missing && !settled) {
        settled = true;
        resolve(null);
        return;
      }
      // A newer client has already upgraded the database: this page is the old one.
      refuse(opening.error?.name === 'VersionError' ? STORAGE_MESSAGES.newer : STORAGE_MESSAGES.unavailable);
    };
    opening.onsuccess = () => {
      const db = opening.result;
      if (settled) { // refused while blocked: do not hold the database
        db.close();
        return;
      }
      settled = true;
      db.onversionchange = () => db.close();
      resolve(db);
    };
  });
}

// ---------------------------------------------------------------------------
// The notice of committed writes

const listeners = new Set();
let channel; // undefined until first needed, null where there is none

function broadcast() {
  if (channel === undefined) {
    channel = null;
    if (typeof globalThis.BroadcastChannel === 'function') {
      try {
        channel = new globalThis.BroadcastChannel(CHANNEL);
        channel.onmessage = (event) => deliver({ ...event.data, local: false });
      } catch {
        channel = null;
      }
    }
  }
  return channel;
}

function deliver(notice) {
  for (const listener of [...listeners]) {
    try {
      listener(notice);
    } catch { /* one listener's fault does not stop the others */ }
  }
}

const isWorkshop = (notice) => notice.database === STOCK_DB
  || (notice.database === LOCAL_STORAGE && Object.keys(notice.stores).some((k) => WORKSHOP_STORAGE.includes(k)));

// Sends a notice: here, to the other pages, and for the workshop the page
// event.
function announce(notice) {
  const sent = { database: notice.database, stores: notice.stores, source: notice.source ?? '' };
  deliver({ ...sent, local: true });
  try {
    broadcast()?.postMessage(sent);
  } catch { /* the other pages learn of it at their next reading */ }
  if (isWorkshop(sent) && typeof globalThis.dispatchEvent === 'function' && typeof Event === 'function') {
    globalThis.dispatchEvent(new Event(LOCAL_CHANGE_EVENT));
  }
}

// Calls listener(notice) after every committed write of this page and of
// the other pages of the client; answers a function that stops it.
export function onWrite(listener) {
  broadcast();
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The notice of a committed write of localStorage entries (names).
export function announceStorageWrite(names, source = '') {
  const stores = {};
  for (const name of names) stores[name] = [];
  announce({ database: LOCAL_STORAGE, stores, source });
}

// ---------------------------------------------------------------------------
// Transactions

// A store of a read-write transaction that notes the keys it writes; reads
// pass through. Writes through cursors are not noted.
function notingStore(store, written) {
  const keys = () => {
    let set = written.get(store.name);
    if (!set) written.set(store.name, set = []);
    return set;
  };
  const noted = (r, key) => {
    r.addEventListener('success', () => keys().push(key === undefined ? r.result : key));
    return r;
  };
  return {
    name: store.name,
    keyPath: store.keyPath,
    indexNames: store.indexNames,
    get: (...a) => store.get(...a),
    getKey: (...a) => store.getKey(...a),
    getAll: (...a) => store.getAll(...a),
    getAllKeys: (...a) => store.getAllKeys(...a),
    count: (...a) => store.count(...a),
    index: (name) => store.index(name),
    openCursor: (...a) => store.openCursor(...a),
    openKeyCursor: (...a) => store.openKeyCursor(...a),
    put: (...a) => noted(store.put(...a)),
    add: (...a) => noted(store.add(...a)),
    delete: (key) => noted(store.delete(key), key),
    clear: () => {
      const r = store.clear();
      r.addEventListener('success', () => { keys().cleared = true; });
      return r;
    },
  };
}

// The keys as a notice lists them: each written key once, in order.
function noticeKeys(list) {
  const seen = new Set();
  const out = [];
  for (const key of list) {
    const id = JSON.stringify(key);
    if (seen.has(id)) continue;
    seen.add(id);
    out.push(key);
  }
  return out;
}

const defaultFailure = (e) => (e instanceof Error && !(e instanceof globalThis.DOMException) ? e : new Error(STORAGE_MESSAGES.failed));

// One transaction on db over `stores`. work(tx) may return a promise; the
// answer is its result once the transaction has committed. A failure of the
// work aborts the transaction, so nothing of it is stored, and rejects with
// failure(error) (by default the error itself, IndexedDB's own errors as
// the general storage failure); an abort without a failure of the work
// rejects with aborted() (with unstarted() when it cannot begin, the
// connection closed). In a read-write transaction, tx.objectStore gives
// stores that note the keys written, and the commit sends one notice with
// them (and with `source`); tx.commit() commits at once where the browser
// can.
export function transact(db, stores, mode, work, {
  source = '',
  failure = defaultFailure,
  aborted = () => new Error(STORAGE_MESSAGES.failed),
  unstarted = aborted,
} = {}) {
  return new Promise((resolve, reject) => {
    let raw;
    try {
      raw = db.transaction(stores, mode);
    } catch {
      reject(unstarted());
      return;
    }
    const writing = mode === 'readwrite';
    const written = new Map();
    const tx = writing
      ? {
        objectStore: (name) => notingStore(raw.objectStore(name), written),
        commit: () => raw.commit?.(),
        abort: () => raw.abort(),
        raw,
      }
      : raw;
    let result;
    let failed = null;
    const abort = (e) => {
      failed = failure(e);
      try {
        raw.abort();
      } catch { /* already finishing; onabort reports */ }
    };
    raw.oncomplete = () => {
      if (writing && written.size > 0) {
        const changed = {};
        for (const [name, keys] of written) changed[name] = keys.cleared ? null : noticeKeys(keys);
        announce({ database: db.name, stores: changed, source });
      }
      resolve(result);
    };
    raw.onabort = () => reject(failed ?? aborted());
    let done;
    try {
      done = Promise.resolve(work(tx));
    } catch (e) {
      abort(e);
      return;
    }
    done.then((r) => { result = r; }, abort);
  });
}

// All rows of the given stores (those that exist) in one read-only
// transaction: {store: rows}; read(store, name) reads one (default: getAll).
export async function readStores(db, stores, read = (store) => request(store.getAll())) {
  const present = stores.filter((s) => db.objectStoreNames.contains(s));
  if (present.length === 0) return {};
  const out = {};
  await transact(db, present, 'readonly', (tx) => Promise.all(present.map(async (s) => {
    out[s] = await read(tx.objectStore(s), s);
  })), { failure: (e) => e, aborted: () => new Error(`${db.name}: read aborted`) });
  return out;
}

// The rows of one store of the workshop's stock, read only: none when the
// stock database or the store does not exist (neither is created here).
export async function readStockStore(store) {
  const db = await openDatabase(STOCK_DB, { existing: true });
  if (!db) return [];
  try {
    const rows = await readStores(db, [store]);
    return Array.isArray(rows[store]) ? rows[store] : [];
  } finally {
    db.close();
  }
}
