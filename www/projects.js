// The project repository: projects, the part library and the user's
// settings in the browser's IndexedDB database "nubrelko", together with
// the rules of a valid project document and the project file format.
// Everything above openRepository is pure and touches no browser API.

import { valid, cleanBodies } from './model.js';
import { cutText } from './cad-schema.js';
import { newId } from './ids.js';
import { isRecord, finite, inRange } from './checks.js';
import {
  STORAGE_MESSAGES, PROJECTS_DB, PROJECT_STORES, SETTINGS_STORE, PREFERENCES_KEY, MIGRATED_KEY,
  libraryKey, libraryRange, hasPicture, request, openDatabase, transact as transactOn,
} from './idb.js';

export const PROJECT_MESSAGES = Object.freeze({
  ...STORAGE_MESSAGES,
  stale: 'Projekt byl změněn v jiné kartě. Stáhni své změny jako zálohu a znovu jej otevři.',
  invalidNew: 'Neplatný model.',
  invalidSave: 'Model obsahuje neplatné údaje.',
  badFile: 'Soubor není platný projekt Morvanel.',
  projectGone: 'Projekt už neexistuje.',
  badParts: 'Vyber platné díly.',
  itemGone: 'Položka už v Knihovně není.',
});
const M = PROJECT_MESSAGES;

const absent = (v) => v === undefined || v === null;
const text = (v, max) => typeof v === 'string' && v.length <= max;

// ---------------------------------------------------------------------------
// Settings

export const defaults = Object.freeze({
  unit: 'mm',
  precision: 1,
  snap: 1,
  clearance: 0.3,
  ortho: false,
  shading: 'standard',
  gizmo: true,
  viewCube: true,
  grid: true,
  symmetryAxis: false,
  gizmoSnap: 1,
  gizmoRotSnap: 15,
  gizmoSpace: 'world',
  gestureUndo: true,
  gestureRedo: true,
  gestureFocus: true,
  sculptNomadNav: true,
  sculptSymmetry: 'x',
  sculptMatcap: 'clay',
});

const isBool = (v) => typeof v === 'boolean';
const oneOf = (...values) => (v) => values.includes(v);
const SETTING_RULES = Object.freeze({
  unit: oneOf('mm', 'cm', 'in'),
  precision: oneOf(0, 1, 2, 3),
  snap: oneOf(0.1, 0.5, 1, 5, 10),
  clearance: (v) => inRange(v, 0, 5),
  ortho: isBool,
  shading: oneOf('standard', 'clay', 'metal'),
  gizmo: isBool,
  viewCube: isBool,
  grid: isBool,
  symmetryAxis: isBool,
  gizmoSnap: oneOf(0, 1, 5, 10),
  gizmoRotSnap: oneOf(0, 15, 45),
  gizmoSpace: oneOf('world', 'local'),
  gestureUndo: isBool,
  gestureRedo: isBool,
  gestureFocus: isBool,
  sculptNomadNav: isBool,
  sculptSymmetry: oneOf('x', 'none', 'y', 'z', 'r4', 'r6', 'r8'),
  sculptMatcap: oneOf('clay', 'metal', 'color'),
});

// Exactly the known members; a missing or unusable value (by type too:
// the text "1" is not the number 1) takes its default.
export function cleanSettings(settings) {
  const source = isRecord(settings) ? settings : {};
  const out = {};
  for (const key of Object.keys(defaults)) {
    const v = Object.hasOwn(source, key) ? source[key] : undefined;
    out[key] = SETTING_RULES[key](v) ? v : defaults[key];
  }
  return out;
}

// ---------------------------------------------------------------------------
// Document rules

const JPEG_URL = /^data:image\/jpeg;base64,[A-Za-z0-9+/=]+$/;
const jpeg = (v) => text(v, 2_000_000) && JPEG_URL.test(v);
const unitPoint = (p) => Array.isArray(p) && p.length === 2 && inRange(p[0], 0, 1) && inRange(p[1], 0, 1);
const REGION_SLACK = 1.000001;

function validRegion(r) {
  if (!isRecord(r)) return false;
  const { x, y, w, h } = r;
  return [x, y, w, h].every((v) => inRange(v, 0, 1)) && w > 0 && h > 0 && x + w <= REGION_SLACK && y + h <= REGION_SLACK;
}

function validCalibration(c) {
  return isRecord(c) && Array.isArray(c.points) && c.points.length <= 2 && c.points.every(unitPoint)
    && inRange(c.known, 0, 1000) && isBool(c.applied);
}

// The photo-outline draft; null is valid.
export function validPhoto(d) {
  if (d === null) return true;
  if (!isRecord(d)) return false;
  if (!['copy', 'mate', 'holder'].includes(d.intent)) return false;
  if (!text(d.notes, 2000)) return false;
  if (!['width', 'depth', 'height'].every((k) => inRange(d[k], 0, 1000)) || !inRange(d.clearance, 0, 5)) return false;
  if (!(absent(d.image) || d.image === '' || jpeg(d.image))) return false;
  if (!(absent(d.region) || validRegion(d.region))) return false;
  if (!(absent(d.outline) || (Array.isArray(d.outline) && d.outline.length <= 64 && d.outline.every(unitPoint)))) return false;
  if (!(d.shape === undefined || ['rectangle', 'rounded', 'circle', 'custom'].includes(d.shape))) return false;
  if (!(d.holes === undefined || (Array.isArray(d.holes) && d.holes.length <= 12
    && d.holes.every((h) => isRecord(h) && ['x', 'z', 'diameter'].every((k) => inRange(h[k], -1000, 1000)))))) return false;
  if (!['wall', 'floor'].every((k) => d[k] === undefined || inRange(d[k], 0, 20))) return false;
  if (!(d.step === undefined || (Number.isInteger(d.step) && d.step >= 1 && d.step <= 4))) return false;
  if (!(absent(d.calibration) || validCalibration(d.calibration))) return false;
  return absent(d.generatedBodyId) || text(d.generatedBodyId, 100);
}

// The reference picture under the model; null is valid.
function validUnderlay(u) {
  if (u === null) return true;
  return isRecord(u) && jpeg(u.image)
    && inRange(u.width, 1, 5000) && inRange(u.depth, 1, 5000)
    && inRange(u.x, -5000, 5000) && inRange(u.z, -5000, 5000)
    && inRange(u.angle, -360, 360) && inRange(u.opacity, 0, 100) && isBool(u.visible);
}

const PARAMETER_NAME = /^[\p{L}_][\p{L}\p{N}_]{0,31}$/u;

// Named numeric parameters: at most 60, names pairwise different. A name
// must be text: anything else is refused rather than converted.
export function validParameters(list) {
  if (!Array.isArray(list) || list.length > 60) return false;
  const seen = new Set();
  for (const p of list) {
    if (!isRecord(p) || typeof p.name !== 'string' || !PARAMETER_NAME.test(p.name)) return false;
    if (!inRange(p.value, -100000, 100000) || seen.has(p.name)) return false;
    seen.add(p.name);
  }
  return true;
}

const point3 = (v) => Array.isArray(v) && v.length === 3 && v.every((x) => inRange(x, -10000, 10000));

// Notes pinned to the model.
export function validComments(list) {
  return Array.isArray(list) && list.length <= 300 && list.every((c) => isRecord(c)
    && text(c.id, 64) && text(c.text, 1000) && point3(c.pos)
    && (c.done === undefined || isBool(c.done))
    && (c.author === undefined || text(c.author, 60))
    && (c.at === undefined || finite(c.at)));
}

// A whole project document. A missing photo draft or underlay counts as
// none; parameters and comments may be missing but never null.
export function validDocument(doc) {
  if (!isRecord(doc)) return false;
  if (!validPhoto(doc.photoDraft === undefined ? null : doc.photoDraft)) return false;
  if (!validUnderlay(doc.underlay === undefined ? null : doc.underlay)) return false;
  if (doc.parameters !== undefined && !validParameters(doc.parameters)) return false;
  if (doc.comments !== undefined && !validComments(doc.comments)) return false;
  return valid(doc.bodies);
}

const emptyDocument = () => ({ bodies: [], photoDraft: null });

// ---------------------------------------------------------------------------
// Project files

const FORMATS = ['nubrelko', 'plaxitor', 'morvanel'];
const IMPORTED_NAME = 'Importovaný projekt';

// Trimmed and cut to 100 characters; the fallback when nothing is left.
function cleanName(name, fallback) {
  const t = typeof name === 'string' ? cutText(name.trim(), 100).trim() : '';
  return t || fallback;
}

const nonEmptyList = (v) => Array.isArray(v) && v.length > 0;

// Project file text → { name, document }. A syntax error keeps the JSON
// parser's own message.
export function parseProject(source) {
  if (typeof source !== 'string') throw new Error(M.badFile);
  const file = JSON.parse(source);
  if (!isRecord(file) || !FORMATS.includes(file.format)) throw new Error(M.badFile);
  if (!Number.isInteger(file.version) || file.version < 1 || file.version > 8) throw new Error(M.badFile);
  if (file.version >= 3 && file.units !== 'mm') throw new Error(M.badFile);
  const bodies = cleanBodies(file.bodies);
  if (!validDocument({ ...file, bodies })) throw new Error(M.badFile);
  const document = { bodies, photoDraft: file.photoDraft ?? null };
  if (!absent(file.underlay)) document.underlay = file.underlay;
  if (nonEmptyList(file.parameters)) document.parameters = file.parameters;
  if (nonEmptyList(file.comments)) document.comments = file.comments;
  return { name: cleanName(file.name, IMPORTED_NAME), document };
}

// A project ({ name, document }) → file text with two-space indentation.
export function serializeProject(project) {
  const doc = project?.document ?? {};
  const underlay = !absent(doc.underlay);
  const file = {
    format: 'nubrelko',
    version: underlay ? 8 : 7,
    units: 'mm',
    name: project?.name,
    bodies: doc.bodies,
    photoDraft: doc.photoDraft ?? null,
  };
  if (underlay) file.underlay = doc.underlay;
  if (nonEmptyList(doc.parameters)) file.parameters = doc.parameters;
  if (nonEmptyList(doc.comments)) file.comments = doc.comments;
  return JSON.stringify(file, null, 2);
}

// ---------------------------------------------------------------------------
// Names of root projects

const NEW_NAME = 'Nový projekt';
const nameKey = (name) => name.trim().toLocaleLowerCase('cs');

// The base name made unique among the existing root names (compared
// trimmed and in Czech lower case): "Držák", then "Držák(1)", "Držák(2)" …
export function uniqueRootName(base, existing = []) {
  const clean = cleanName(base, NEW_NAME);
  const taken = new Set();
  for (const name of existing ?? []) if (typeof name === 'string') taken.add(nameKey(name));
  if (!taken.has(nameKey(clean))) return clean;
  const stem = clean.replace(/\s*\(\d+\)$/, '').trim() || clean;
  for (let i = 1; i <= 999; i++) {
    const suffix = `(${i})`;
    const candidate = cutText(stem, 100 - suffix.length) + suffix;
    if (!taken.has(nameKey(candidate))) return candidate;
  }
  return clean;
}

// ---------------------------------------------------------------------------
// Summaries and library tags

// The small record kept beside every project for the screens and the name
// rules: everything a project card needs except the document and the
// picture itself (`hasThumbnail` tells whether there is one; pictures are
// read one by one with getThumbnail, since 200 of them are megabytes). Root
// projects carry their name key (`rootName`) for the name index.
export function projectSummary(record) {
  const r = isRecord(record) ? record : {};
  const document = isRecord(r.document) ? r.document : {};
  const summary = {
    id: r.id,
    name: typeof r.name === 'string' ? r.name : '',
    parentId: r.parentId ?? null,
    createdAt: r.createdAt,
    updatedAt: r.updatedAt,
    revision: r.revision,
    bodyCount: Array.isArray(document.bodies) ? document.bodies.length : 0,
    hasThumbnail: typeof r.thumbnail === 'string' && r.thumbnail !== '',
    thumbnailVersion: r.thumbnailVersion ?? 0,
  };
  if (absent(r.parentId) && typeof r.name === 'string') summary.rootName = nameKey(r.name);
  return summary;
}

// Library tags: texts only, trimmed, at most MAX_TAG_LENGTH characters each
// (longer ones are cut), no empty ones or repeats, at most MAX_TAGS.
export const MAX_TAGS = 32;
export const MAX_TAG_LENGTH = 40;

export function cleanTags(tags) {
  const out = [];
  if (!Array.isArray(tags)) return out;
  for (const t of tags) {
    if (out.length >= MAX_TAGS) break;
    if (typeof t !== 'string') continue;
    const tag = cutText(t.trim(), MAX_TAG_LENGTH).trim();
    if (tag && !out.includes(tag)) out.push(tag);
  }
  return out;
}

// A document with its bodies cleaned (see cleanBodies); anything that is
// not a document is left for the rules to refuse.
const cleanDocument = (doc) => (isRecord(doc) ? { ...doc, bodies: cleanBodies(doc.bodies) } : doc);

// ---------------------------------------------------------------------------
// The repository

const LEGACY_KEY = 'nubrelko-v1';
const LEGACY_ID = 'legacy-v1';
const LEGACY_NAME = 'Můj původní model';
const RECOVERY_LIMIT = 8;

// Failures that carry their own message to the caller; anything else that
// breaks a transaction reaches the caller as the general storage failure.
class StorageError extends Error {}
const fail = (message) => new StorageError(message);
// A write prepared from this page's copy of a record found the stored
// record changed: nothing was stored, and the write is made again from it.
class Superseded extends Error {}

const now = () => new Date().toISOString();
const jsonCopy = (v) => JSON.parse(JSON.stringify(v));
const isRoot = (r) => absent(r.parentId);
const newestFirst = (key) => (a, b) => (a[key] < b[key] ? 1 : a[key] > b[key] ? -1 : 0);
const itemName = (name) => (typeof name === 'string' ? cutText(name.trim(), 100).trim() : '');

// The legacy single model, or null when there is none or it is not a valid body list.
function readLegacyModel() {
  try {
    const stored = globalThis.localStorage?.getItem(LEGACY_KEY);
    if (typeof stored !== 'string') return null;
    const bodies = JSON.parse(stored);
    return valid(bodies) ? bodies : null;
  } catch {
    return null;
  }
}

// Every write of a project record, in a read-write transaction over
// PROJECT_STORES, writes its summary, and its picture when that changed from
// `old` (the stored record, or none). With `last`, these are the
// transaction's last requests: it is committed at once instead of after
// their answers (a failed write still aborts it).
export function putProjectRecord(tx, record, old, last = false) {
  const writes = [
    request(old ? tx.objectStore('projects').put(record) : tx.objectStore('projects').add(record)),
    request(tx.objectStore('summaries').put(projectSummary(record))),
  ];
  if (record.thumbnail !== old?.thumbnail) {
    const thumbnails = tx.objectStore('thumbnails');
    writes.push(request(hasPicture(record) ? thumbnails.put(record.thumbnail, record.id) : thumbnails.delete(record.id)));
  }
  if (last) tx.commit?.();
  return Promise.all(writes);
}

// Deletes a project record with its summary and picture (its sub-projects
// stay).
export function deleteProjectRecord(tx, id) {
  return Promise.all(PROJECT_STORES.map((store) => request(tx.objectStore(store).delete(id))));
}

// Opens (and on first use creates or upgrades) the database. The answer is
// the repository; every operation on it is one transaction.
export async function openRepository() {
  return repository(await openDatabase(PROJECTS_DB, { upgrade: { summary: projectSummary } }));
}

function repository(db) {
  // Set once the connection is gone; every later operation fails with it.
  let closedMessage = '';
  // Another page upgrades the database (a newer client) or deletes it: step aside.
  db.onversionchange = (event) => {
    closedMessage = event.newVersion === null ? M.blocked : M.newer;
    db.close();
  };
  db.onclose = () => {
    closedMessage ||= M.unavailable;
  };

  // One transaction (see transact in idb.js); failures other than the
  // repository's own reach the caller as the general storage failure.
  const failure = (e) => (e instanceof Superseded ? e : e instanceof StorageError ? new Error(e.message) : new Error(M.failed));
  // `source` goes into the write notice: 'repository' for the user's
  // changes, 'picture', 'settings' and 'migration' for the others.
  function transact(stores, mode, work, source = 'repository') {
    if (closedMessage) return Promise.reject(new Error(closedMessage));
    return transactOn(db, stores, mode, work, {
      source,
      failure,
      aborted: () => new Error(closedMessage || M.failed),
      unstarted: () => new Error(closedMessage || M.unavailable),
    });
  }

  const projects = (tx) => tx.objectStore('projects');
  const summaries = (tx) => tx.objectStore('summaries');
  const thumbnails = (tx) => tx.objectStore('thumbnails');
  const settingsStore = (tx) => tx.objectStore(SETTINGS_STORE);

  // This page's own copy of the project record it wrote last, as stored.
  // The autosave writes the same project again and again: a save that
  // starts from this copy needs no read of the record before its writes,
  // only a check in the same transaction that the stored summary is still
  // the copy's (every write of a record writes its summary; a save bumps
  // the revision, a new picture changes its generation).
  let lastWritten = null;
  const remember = (record) => ({ id: record.id, revision: record.revision, record: structuredClone(record) });

  // The name keys of the root projects other than exceptId, from the index.
  const otherRootNames = (index, exceptId) => new Promise((resolve, reject) => {
    const names = [];
    const cursor = index.openKeyCursor();
    cursor.onsuccess = () => {
      const c = cursor.result;
      if (!c) {
        resolve(names);
        return;
      }
      if (c.primaryKey !== exceptId) names.push(c.key);
      c.continue();
    };
    cursor.onerror = () => reject(cursor.error);
  });

  // The ids of the root projects named like `name` (a clean name).
  const namedLike = (tx, name) => request(summaries(tx).index('rootName').getAllKeys(nameKey(name)));

  // The name made unique among the other root projects: a free name costs
  // one look-up in the name index (`holders`, when already asked for), a
  // taken one a walk over its keys.
  async function freeRootName(tx, name, exceptId, holders = namedLike(tx, name)) {
    if ((await holders).every((id) => id === exceptId)) return name;
    return uniqueRootName(name, await otherRootNames(summaries(tx).index('rootName'), exceptId));
  }

  return {
    list() {
      return transact(['projects'], 'readonly', async (tx) => {
        const all = await request(projects(tx).getAll());
        return all.sort(newestFirst('updatedAt'));
      });
    },

    // The summaries of all projects (see projectSummary), newest `updatedAt` first.
    listSummaries() {
      return transact(['summaries'], 'readonly', async (tx) => {
        const all = await request(summaries(tx).getAll());
        return all.sort(newestFirst('updatedAt'));
      });
    },

    get(id) {
      if (typeof id !== 'string') return Promise.resolve(undefined);
      return transact(['projects'], 'readonly', (tx) => request(projects(tx).get(id)));
    },

    // The stored card picture of a project, or null.
    getThumbnail(id) {
      if (typeof id !== 'string') return Promise.resolve(null);
      return transact(['thumbnails'], 'readonly', async (tx) => (await request(thumbnails(tx).get(id))) ?? null);
    },

    create(options = {}) {
      const o = isRecord(options) ? options : {};
      const document = o.document === undefined ? emptyDocument() : cleanDocument(o.document);
      if (!validDocument(document)) return Promise.reject(new Error(M.invalidNew));
      const parentId = typeof o.parentId === 'string' ? o.parentId : null;
      const record = {
        id: newId(),
        name: cleanName(o.name, NEW_NAME),
        parentId,
        createdAt: '',
        updatedAt: '',
        revision: 1,
        document: jsonCopy(document),
        thumbnail: typeof o.thumbnail === 'string' ? o.thumbnail : null,
        thumbnailVersion: Number.isInteger(o.thumbnailVersion) ? o.thumbnailVersion : 0,
        recovery: [],
      };
      return transact(PROJECT_STORES, 'readwrite', async (tx) => {
        if (parentId === null) record.name = await freeRootName(tx, record.name, undefined);
        record.createdAt = record.updatedAt = now();
        await putProjectRecord(tx, record, null, true);
        return record;
      });
    },

    save(id, revision, patch) {
      const p = isRecord(patch) ? patch : {};
      const hasDocument = p.document !== undefined;
      const hasName = p.name !== undefined;
      const document = hasDocument ? cleanDocument(p.document) : undefined;
      const documentOk = hasDocument && validDocument(document);
      const documentText = documentOk ? JSON.stringify(document) : '';
      // The autosave always sends the name: its look-up in the name index
      // runs beside the read of the record.
      const wanted = hasName ? cleanName(p.name, '') : '';
      // The stored record `old` with the patch, under `name`.
      const merged = (old, name) => {
        const next = { ...old, revision: old.revision + 1, updatedAt: now() };
        if (hasName) next.name = name;
        if (hasDocument && documentText !== JSON.stringify(old.document)) {
          const earlier = Array.isArray(old.recovery) ? old.recovery : [];
          next.recovery = [{ savedAt: old.updatedAt, document: old.document }, ...earlier].slice(0, RECOVERY_LIMIT);
          next.document = JSON.parse(documentText);
          next.thumbnailVersion = 0;
          if (next.document.bodies.length === 0) next.thumbnail = null;
        }
        return next;
      };

      // From the record as read in the transaction.
      const fromStored = () => transact(PROJECT_STORES, 'readwrite', async (tx) => {
        const holders = wanted ? namedLike(tx, wanted) : null;
        holders?.catch(() => {}); // a failed look-up aborts the transaction anyway
        const old = typeof id === 'string' ? await request(projects(tx).get(id)) : undefined;
        if (!old || old.revision !== revision) throw fail(M.stale);
        if (hasDocument && !documentOk) throw fail(M.invalidSave);
        let name = old.name;
        if (hasName) {
          name = cleanName(p.name, old.name);
          if (isRoot(old)) name = await freeRootName(tx, name, old.id, name === wanted ? holders : undefined);
        }
        const next = merged(old, name);
        const written = putProjectRecord(tx, next, old, true);
        const copy = remember(next); // while the browser writes
        await written;
        return { next, copy };
      });

      // From this page's copy, when it is of the expected revision: the
      // writes go out at once with the check of the stored summary (and of
      // the name), and the transaction commits only when both hold. A root
      // project that keeps its name needs one request for both: the
      // summaries holding that name must be its own alone, as copied. A
      // root name held by another project is left to fromStored to renumber.
      const fromCopy = (old) => transact(PROJECT_STORES, 'readwrite', async (tx) => {
        const name = hasName ? cleanName(p.name, old.name) : old.name;
        const expected = JSON.stringify(projectSummary(old));
        const same = (summary) => isRecord(summary) && JSON.stringify(summary) === expected;
        const key = nameKey(name);
        const check = isRoot(old) && key === nameKey(old.name)
          ? request(summaries(tx).index('rootName').getAll(key)).then((held) => held.length === 1 && same(held[0]))
          : Promise.all([
            hasName && isRoot(old) ? namedLike(tx, name) : [],
            request(summaries(tx).get(id)),
          ]).then(([ids, summary]) => same(summary) && ids.every((k) => k === id));
        const next = merged(old, name);
        const written = putProjectRecord(tx, next, old);
        written.catch(() => {}); // refused below: the abort answers for them
        const copy = remember(next);
        if (!(await check)) throw new Superseded();
        tx.commit?.();
        await written;
        return { next, copy };
      });

      const known = lastWritten;
      const first = known && known.id === id && known.revision === revision && (!hasDocument || documentOk)
        ? fromCopy(known.record).catch((e) => (e instanceof Superseded ? fromStored() : Promise.reject(e)))
        : fromStored();
      return first.then(({ next, copy }) => {
        lastWritten = copy;
        return next;
      });
    },

    // Stores a card picture only when the entry (a project record, its
    // summary or a library item) has not changed since the picture was
    // requested.
    cacheThumbnail(entry, picture, generation) {
      if (!isRecord(entry) || typeof entry.id !== 'string') return Promise.resolve(false);
      const inLibrary = entry.savedAt !== undefined;
      return transact(inLibrary ? [SETTINGS_STORE] : PROJECT_STORES, 'readwrite', async (tx) => {
        const store = inLibrary ? settingsStore(tx) : projects(tx);
        const key = inLibrary ? libraryKey(entry.id) : entry.id;
        const stored = await request(store.get(key));
        if (!stored || stored.revision !== entry.revision || stored.savedAt !== entry.savedAt) return null;
        const old = { ...stored };
        stored.thumbnail = picture;
        stored.thumbnailVersion = generation;
        const written = inLibrary ? request(store.put(stored, key)) : putProjectRecord(tx, stored, old, true);
        // the copy of the record this page wrote last follows the picture
        const copy = !inLibrary && lastWritten?.id === stored.id ? remember(stored) : null;
        await written;
        return { copy };
      }, 'picture').then((done) => {
        if (!done) return false;
        if (done.copy) lastWritten = done.copy;
        return true;
      });
    },

    // The project and its sub-projects; a library copy stays.
    remove(id) {
      if (typeof id !== 'string') return Promise.resolve();
      return transact(PROJECT_STORES, 'readwrite', async (tx) => {
        const children = await request(summaries(tx).index('parentId').getAllKeys(id));
        for (const key of [id, ...children]) {
          for (const store of [projects(tx), summaries(tx), thumbnails(tx)]) store.delete(key);
        }
      });
    },

    listLibrary() {
      return transact([SETTINGS_STORE], 'readonly', async (tx) => {
        const items = await request(settingsStore(tx).getAll(libraryRange()));
        return items.sort(newestFirst('savedAt'));
      });
    },

    saveToLibrary(projectId) {
      return transact(['projects', SETTINGS_STORE], 'readwrite', async (tx) => {
        const project = typeof projectId === 'string' ? await request(projects(tx).get(projectId)) : undefined;
        if (!project) throw fail(M.projectGone);
        const store = settingsStore(tx);
        const key = libraryKey(project.id);
        const earlier = await request(store.get(key));
        const item = {
          id: project.id,
          name: project.name,
          tags: isRecord(earlier) ? cleanTags(earlier.tags) : [],
          document: project.document,
          savedAt: now(),
          thumbnail: project.thumbnail ?? null,
          thumbnailVersion: project.thumbnailVersion ?? 0,
        };
        await request(store.put(item, key));
      });
    },

    storeLibraryParts({ name, tags, bodies } = {}) {
      const clean = cleanBodies(bodies);
      if (!Array.isArray(clean) || clean.length === 0 || !valid(clean)) return Promise.reject(new Error(M.badParts));
      const item = {
        id: newId(),
        name: itemName(name),
        tags: cleanTags(tags),
        document: { bodies: clean, photoDraft: null },
        savedAt: now(),
      };
      return transact([SETTINGS_STORE], 'readwrite', async (tx) => {
        await request(settingsStore(tx).add(item, libraryKey(item.id)));
      });
    },

    editLibraryItem(id, name, tags) {
      return transact([SETTINGS_STORE], 'readwrite', async (tx) => {
        const store = settingsStore(tx);
        const item = typeof id === 'string' ? await request(store.get(libraryKey(id))) : undefined;
        if (!item) throw fail(M.itemGone);
        item.name = itemName(name);
        item.tags = cleanTags(tags);
        await request(store.put(item, libraryKey(id)));
      });
    },

    getLibraryItem(id) {
      if (typeof id !== 'string') return Promise.resolve(undefined);
      return transact([SETTINGS_STORE], 'readonly', (tx) => request(settingsStore(tx).get(libraryKey(id))));
    },

    removeFromLibrary(id) {
      if (typeof id !== 'string') return Promise.resolve();
      return transact([SETTINGS_STORE], 'readwrite', async (tx) => {
        await request(settingsStore(tx).delete(libraryKey(id)));
      });
    },

    settings() {
      return transact([SETTINGS_STORE], 'readonly', async (tx) => cleanSettings(await request(settingsStore(tx).get(PREFERENCES_KEY))));
    },

    saveSettings(settings) {
      const clean = cleanSettings(settings);
      return transact([SETTINGS_STORE], 'readwrite', async (tx) => {
        await request(settingsStore(tx).put(clean, PREFERENCES_KEY));
        return { ...clean };
      }, 'settings');
    },

    // Imports the single model kept before projects existed, once. A project
    // already stored under the legacy id (synced from another device) is
    // never overwritten.
    migrate() {
      return transact([...PROJECT_STORES, SETTINGS_STORE], 'readwrite', async (tx) => {
        const store = settingsStore(tx);
        if ((await request(store.get(MIGRATED_KEY))) === true) return false;
        const bodies = readLegacyModel();
        let imported = false;
        if (bodies && !(await request(projects(tx).get(LEGACY_ID)))) {
          const stamp = now();
          await putProjectRecord(tx, {
            id: LEGACY_ID,
            name: await freeRootName(tx, LEGACY_NAME, LEGACY_ID),
            parentId: null,
            createdAt: stamp,
            updatedAt: stamp,
            revision: 1,
            document: { bodies: jsonCopy(bodies), photoDraft: null },
            thumbnail: null,
            thumbnailVersion: 0,
            recovery: [],
          }, null);
          imported = true;
        }
        await request(store.put(true, MIGRATED_KEY));
        return imported;
      }, 'migration');
    },

    // Ends this connection; later operations fail.
    close() {
      closedMessage ||= M.unavailable;
      db.close();
    },
  };
}
