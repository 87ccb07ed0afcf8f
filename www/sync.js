// Local records and the full-backup document, and the desktop backup that
// hands that document to the launcher.
//
// Every piece of the user's data is a record under a key: "p:" + project id,
// "l:" + library id, "s:" + workshop store + ":" + row id, and "x:" + name
// for a few localStorage entries. A full backup is all of them, unencrypted.
// Nothing here touches a browser API at import time.

export const BACKUP_FORMAT = 'plaxitor-full-backup';
export const BACKUP_URL = '/__quelpo/backup';
// A backup runs this long after the last change …
export const BACKUP_DELAY = 180_000;
// … and at most once in this long.
export const BACKUP_SPACING = 1_800_000;

const PROJECTS_DB = 'nubrelko';
const STOCK_DB = 'plaxitor-filament';
export const STOCK_STORES = Object.freeze(['spools', 'quotes', 'prints', 'printers']);

// "x:" record names and their localStorage entries.
export const LOCAL_ENTRIES = Object.freeze({
  profile: 'plaxitor-print-profile',
  quoteDesign: 'plaxitor-quote-design',
  customers: 'plaxitor-customers',
  extras: 'plaxitor-extras',
  quoteStudio: 'plaxitor-quote-studio-v1',
});

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v : []);

function without(value, members) {
  const out = { ...value };
  for (const m of members) delete out[m];
  return out;
}

// The records of the given data: project records, library items, the rows
// of the workshop stores ({ store: rows }) and a storage with getItem.
export function localRecords({ projects = [], library = [], stock = {}, storage = null } = {}) {
  const records = {};
  for (const p of list(projects)) {
    if (isRecord(p) && typeof p.id === 'string') {
      records[`p:${p.id}`] = without(p, ['recovery', 'revision', 'thumbnail', 'thumbnailVersion']);
    }
  }
  for (const item of list(library)) {
    if (isRecord(item) && typeof item.id === 'string') {
      records[`l:${item.id}`] = without(item, ['thumbnail', 'thumbnailVersion', 'revision']);
    }
  }
  for (const store of STOCK_STORES) {
    for (const row of list(isRecord(stock) ? stock[store] : undefined)) {
      if (isRecord(row) && (typeof row.id === 'number' || typeof row.id === 'string')) records[`s:${store}:${row.id}`] = row;
    }
  }
  for (const [name, entry] of Object.entries(LOCAL_ENTRIES)) {
    let text;
    try {
      text = storage?.getItem(entry);
    } catch {
      text = null;
    }
    if (typeof text !== 'string') continue;
    try {
      records[`x:${name}`] = JSON.parse(text);
    } catch { /* an unreadable entry gives no record */ }
  }
  return records;
}

export function fullBackupDocument(records, savedAt = new Date().toISOString()) {
  return { format: BACKUP_FORMAT, version: 1, savedAt, records };
}

// ---------------------------------------------------------------------------
// Reading the databases

const request = (r) => new Promise((resolve, reject) => {
  r.onsuccess = () => resolve(r.result);
  r.onerror = () => reject(r.error);
});

// Opens a database as it is, or answers null when it does not exist: a
// database is never created from here (its owner creates it with its stores).
function openExisting(name) {
  return new Promise((resolve, reject) => {
    let missing = false;
    const opening = globalThis.indexedDB.open(name);
    opening.onupgradeneeded = () => {
      missing = true;
      opening.transaction.abort();
    };
    opening.onsuccess = () => {
      const db = opening.result;
      db.onversionchange = () => db.close();
      resolve(db);
    };
    opening.onerror = (event) => {
      event.preventDefault();
      if (missing) resolve(null);
      else reject(opening.error ?? new Error(`${name}: not readable`));
    };
    opening.onblocked = () => reject(new Error(`${name}: blocked`));
  });
}

// All rows of the given stores in one read-only transaction.
async function readStores(db, stores, read) {
  const present = stores.filter((s) => db.objectStoreNames.contains(s));
  if (present.length === 0) return {};
  const tx = db.transaction(present, 'readonly');
  const done = new Promise((resolve, reject) => {
    tx.oncomplete = resolve;
    tx.onabort = () => reject(tx.error ?? new Error('read aborted'));
  });
  const out = {};
  const reads = present.map(async (s) => { out[s] = await read(tx.objectStore(s), s); });
  await Promise.all([...reads, done]);
  return out;
}

async function readProjectsDatabase() {
  const db = await openExisting(PROJECTS_DB);
  // The repository creates this database at start-up: without it there is
  // nothing to back up, and an empty backup must not replace a good one.
  if (!db) throw new Error('the project database is missing');
  try {
    const rows = await readStores(db, ['projects', 'settings'], (store, name) => (name === 'projects'
      ? request(store.getAll())
      : request(store.getAll(IDBKeyRange.bound(['library'], ['library', []], true, true)))));
    return { projects: rows.projects ?? [], library: rows.settings ?? [] };
  } finally {
    db.close();
  }
}

// The rows of one store of the workshop's stock, read only: none when the
// stock database or the store does not exist (neither is created here).
export async function readStockStore(store) {
  const db = await openExisting(STOCK_DB);
  if (!db) return [];
  try {
    const rows = await readStores(db, [store], (s) => request(s.getAll()));
    return Array.isArray(rows[store]) ? rows[store] : [];
  } finally {
    db.close();
  }
}

async function readStockDatabase() {
  const db = await openExisting(STOCK_DB);
  if (!db) return {};
  try {
    return await readStores(db, STOCK_STORES, (store) => request(store.getAll()));
  } finally {
    db.close();
  }
}

// Every local record of this device.
export async function collectLocal() {
  const [{ projects, library }, stock] = await Promise.all([readProjectsDatabase(), readStockDatabase()]);
  return localRecords({ projects, library, stock, storage: globalThis.localStorage });
}

// ---------------------------------------------------------------------------
// Desktop backup

// Milliseconds until the next backup: the requested delay, or the time left
// until BACKUP_SPACING after the last success when that is longer.
export function backupWait(delay, lastSuccess, now) {
  const requested = Number.isFinite(delay) && delay > 0 ? delay : 0;
  if (!Number.isFinite(lastSuccess)) return requested;
  const left = Math.min(BACKUP_SPACING, lastSuccess + BACKUP_SPACING - now);
  return Math.max(requested, left);
}

async function postBackup(document) {
  const response = await fetch(BACKUP_URL, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(document),
    cache: 'no-store',
  });
  return response.ok;
}

// One timer for the desktop backup. Where it is not enabled, scheduling does
// nothing. A failed backup is silent and is retried at the next scheduling.
export function desktopBackup({
  enabled,
  collect = collectLocal,
  send = postBackup,
  now = () => Date.now(),
  timers = globalThis,
} = {}) {
  let timer = null;
  let running = false;
  let lastSuccess = null;

  async function fire() {
    timer = null;
    if (running) return;
    running = true;
    try {
      const document = fullBackupDocument(await collect(), new Date(now()).toISOString());
      if (await send(document)) lastSuccess = now();
    } catch { /* nothing shown; the next scheduling tries again */ } finally {
      running = false;
    }
  }

  return {
    schedule(delay = BACKUP_DELAY) {
      if (!enabled) return;
      if (timer !== null) timers.clearTimeout(timer);
      timer = timers.setTimeout(fire, backupWait(delay, lastSuccess, now()));
    },
    get lastSuccess() {
      return lastSuccess;
    },
  };
}
