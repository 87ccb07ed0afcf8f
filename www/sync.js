// Local records and the full-backup document, and the desktop backup that
// hands that document to the launcher.
//
// Every piece of the user's data is a record under a key: "p:" + project id,
// "l:" + library id, "s:" + workshop store + ":" + row id, and "x:" + name
// for a few localStorage entries. A full backup is all of them, unencrypted.
// Nothing here touches a browser API at import time; the databases are
// read and written through idb.js.

import {
  PROJECTS_DB, PROJECT_STORES, SETTINGS_STORE, STOCK_DB, STOCK_STORES, LOCAL_STORAGE,
  request, openDatabase, transact, readStores, libraryKey, libraryRange, isLibraryKey, announceStorageWrite,
} from './idb.js';
import { projectSummary, putProjectRecord, deleteProjectRecord } from './projects.js';
import { isRecord } from './checks.js';
import { mergeStudioStores } from './quote-studio-docs.js';

export const BACKUP_FORMAT = 'plaxitor-full-backup';
export const BACKUP_URL = '/__quelpo/backup';
// A backup runs this long after the last change …
export const BACKUP_DELAY = 180_000;
// … and at most once in this long.
export const BACKUP_SPACING = 1_800_000;

export { STOCK_STORES };
const RECOVERY_LIMIT = 8;

export const BACKUP_MESSAGES = Object.freeze({
  notBackup: 'Soubor není záloha Morvanelu.',
});

// "x:" record names and their localStorage entries.
export const LOCAL_ENTRIES = Object.freeze({
  profile: 'plaxitor-print-profile',
  quoteDesign: 'plaxitor-quote-design',
  customers: 'plaxitor-customers',
  extras: 'plaxitor-extras',
  quoteStudio: 'plaxitor-quote-studio-v1',
});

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
// Reading and writing the databases

async function readProjectsDatabase() {
  const db = await openDatabase(PROJECTS_DB, { existing: true });
  // The repository creates this database at start-up: without it there is
  // nothing to back up, and an empty backup must not replace a good one.
  if (!db) throw new Error('the project database is missing');
  try {
    const rows = await readStores(db, ['projects', SETTINGS_STORE], (store, name) => (name === 'projects'
      ? request(store.getAll())
      : request(store.getAll(libraryRange()))));
    return { projects: rows.projects ?? [], library: rows[SETTINGS_STORE] ?? [] };
  } finally {
    db.close();
  }
}

async function readStockDatabase() {
  const db = await openDatabase(STOCK_DB, { existing: true });
  if (!db) return {};
  try {
    return await readStores(db, STOCK_STORES);
  } finally {
    db.close();
  }
}

// Every local record of this device.
export async function collectLocal() {
  const [{ projects, library }, stock] = await Promise.all([readProjectsDatabase(), readStockDatabase()]);
  return localRecords({ projects, library, stock, storage: globalThis.localStorage });
}

// The record keys a write notice (see onWrite in idb.js) touches: "p:" for
// project records, "l:" for library items, "s:" for workshop rows, "x:"
// for the known localStorage entries; a cleared store gives "s:" + store +
// ":*". Summaries, pictures and settings are no records.
export function noticeRecordKeys(notice) {
  const keys = [];
  const stores = isRecord(notice?.stores) ? notice.stores : {};
  const written = (name) => (Array.isArray(stores[name]) ? stores[name] : []);
  if (notice?.database === PROJECTS_DB) {
    for (const id of written('projects')) if (typeof id === 'string') keys.push(`p:${id}`);
    for (const key of written(SETTINGS_STORE)) if (isLibraryKey(key)) keys.push(`l:${key[1]}`);
  } else if (notice?.database === STOCK_DB) {
    for (const store of STOCK_STORES) {
      if (stores[store] === null) keys.push(`s:${store}:*`);
      for (const id of written(store)) keys.push(`s:${store}:${id}`);
    }
  } else if (notice?.database === LOCAL_STORAGE) {
    for (const [name, entry] of Object.entries(LOCAL_ENTRIES)) if (Object.hasOwn(stores, entry)) keys.push(`x:${name}`);
  }
  return keys;
}

// Local changes {record key: value, or undefined to delete} sorted by where
// they are written: projects and library items {id: value or undefined},
// workshop rows {store: {id: value or undefined}} and localStorage entries
// {entry: value or undefined}. Unknown keys, stores and names are left out.
export function sortChanges(changes) {
  const out = { projects: new Map(), library: new Map(), stock: new Map(), storage: new Map() };
  for (const [key, value] of Object.entries(isRecord(changes) ? changes : {})) {
    if (value !== undefined && !isRecord(value) && !key.startsWith('x:')) continue;
    if (key.startsWith('p:') && key.length > 2) out.projects.set(key.slice(2), value);
    else if (key.startsWith('l:') && key.length > 2) out.library.set(key.slice(2), value);
    else if (key.startsWith('s:')) {
      const at = key.indexOf(':', 2);
      const store = key.slice(2, at);
      // row ids are numbers; rows written elsewhere may carry text ids
      const text = key.slice(at + 1);
      const id = text !== '' && Number.isFinite(Number(text)) ? Number(text) : text;
      if (at < 0 || !STOCK_STORES.includes(store) || id === '') continue;
      if (!out.stock.has(store)) out.stock.set(store, new Map());
      out.stock.get(store).set(id, value === undefined ? undefined : { ...value, id });
    } else if (key.startsWith('x:') && Object.hasOwn(LOCAL_ENTRIES, key.slice(2))) {
      out.storage.set(LOCAL_ENTRIES[key.slice(2)], value);
    }
  }
  return out;
}

// The project record stored for an incoming value: the local record's
// revision + 1 and its recovery, with the local document in front of it when
// the incoming document differs; no picture (it is drawn again).
export function incomingProject(value, old) {
  const earlier = Array.isArray(old?.recovery) ? old.recovery : [];
  const recovery = old && JSON.stringify(old.document) !== JSON.stringify(value.document)
    ? [{ savedAt: old.updatedAt, document: old.document }, ...earlier].slice(0, RECOVERY_LIMIT)
    : earlier;
  return {
    ...value,
    id: old?.id ?? value.id,
    revision: Number.isInteger(old?.revision) ? old.revision + 1 : 1,
    recovery,
    thumbnail: null,
    thumbnailVersion: 0,
  };
}

// An incoming studio record keeps this device's larger numbering counters,
// so a document number is never issued twice.
function withLocalCounters(value, storage) {
  let local = null;
  try {
    local = JSON.parse(storage.getItem(LOCAL_ENTRIES.quoteStudio));
  } catch { /* an unreadable record has no counters */ }
  return mergeStudioStores(local, value);
}

// Writes local changes (see sortChanges): projects and library items in one
// transaction of the projects database, each project with its summary and
// picture, then the workshop rows in one transaction of the stock database,
// then the localStorage entries. `source` names the writer in the notices.
export async function applyLocal(changes, { source = 'sync', storage = globalThis.localStorage } = {}) {
  const { projects, library, stock, storage: entries } = sortChanges(changes);
  if (projects.size || library.size) {
    const db = await openDatabase(PROJECTS_DB, { upgrade: { summary: projectSummary } });
    try {
      await transact(db, [...PROJECT_STORES, SETTINGS_STORE], 'readwrite', async (tx) => {
        const settings = tx.objectStore(SETTINGS_STORE);
        const writes = [...library].map(([id, value]) => request(value === undefined
          ? settings.delete(libraryKey(id))
          : settings.put({ ...value, id, thumbnail: null, thumbnailVersion: 0 }, libraryKey(id))));
        for (const [id, value] of projects) {
          writes.push(request(tx.objectStore('projects').get(id)).then((old) => {
            if (value === undefined) return old ? deleteProjectRecord(tx, id) : null;
            return putProjectRecord(tx, incomingProject({ ...value, id }, old), old);
          }));
        }
        await Promise.all(writes);
      }, { source });
    } finally {
      db.close();
    }
  }
  if (stock.size) {
    const db = await openDatabase(STOCK_DB);
    try {
      await transact(db, [...stock.keys()], 'readwrite', (tx) => Promise.all([...stock].flatMap(([name, rows]) => {
        const store = tx.objectStore(name);
        return [...rows].map(([id, row]) => request(row === undefined ? store.delete(id) : store.put(row)));
      })), { source });
    } finally {
      db.close();
    }
  }
  if (entries.size) {
    for (const [entry, value] of entries) {
      if (value === undefined) storage.removeItem(entry);
      else storage.setItem(entry, JSON.stringify(entry === LOCAL_ENTRIES.quoteStudio ? withLocalCounters(value, storage) : value));
    }
    announceStorageWrite([...entries.keys()], source);
  }
}

// A full-backup document, or the Czech reason it is none.
export function fullBackupError(document) {
  if (!isRecord(document) || document.format !== BACKUP_FORMAT || !isRecord(document.records)) return BACKUP_MESSAGES.notBackup;
  return '';
}

// Restores a full backup: writes every record of it and deletes nothing.
// Answers the number of records written.
export async function restoreFullBackup(document, options = {}) {
  const problem = fullBackupError(document);
  if (problem) throw new Error(problem);
  const changes = {};
  for (const [key, value] of Object.entries(document.records)) if (value !== undefined && value !== null) changes[key] = value;
  await applyLocal(changes, { source: 'restore', ...options });
  return Object.keys(changes).length;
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
