// Where local changes are written and which records a write notice names.
import test from 'node:test';
import assert from 'node:assert/strict';
import { sortChanges, incomingProject, noticeRecordKeys, fullBackupError, applyLocal, restoreFullBackup, BACKUP_FORMAT } from '../../www/sync.js';
import { isLibraryKey, libraryKey, DATABASES, STOCK_DB, STOCK_STORES, STOCK_VERSION } from '../../www/idb.js';

test('changes are sorted by where they are written; unknown ones are left out', () => {
  const sorted = sortChanges({
    'p:a': { name: 'A' },
    'p:gone': undefined,
    'p:': { name: 'no id' },
    'p:text': 'not a record',
    'l:i': { name: 'I' },
    's:spools:12': { id: 99, label: 'x' },
    's:spools:7': undefined,
    's:other:1': { id: 1 },
    's:quotes:q-7': { id: 'q-7' },
    's:quotes:': { id: 3 },
    's:quotes': { id: 3 },
    'x:profile': { nozzle: 0.4 },
    'x:customers': undefined,
    'x:unknown': { a: 1 },
    'q:what': { a: 1 },
  });
  assert.deepEqual([...sorted.projects], [['a', { name: 'A' }], ['gone', undefined]]);
  assert.deepEqual([...sorted.library], [['i', { name: 'I' }]]);
  // A row is stored under the id of its key.
  assert.deepEqual([...sorted.stock].map(([s, rows]) => [s, [...rows]]), [
    ['spools', [[12, { id: 12, label: 'x' }], [7, undefined]]],
    ['quotes', [['q-7', { id: 'q-7' }]]],
  ]);
  assert.deepEqual([...sorted.storage], [['plaxitor-print-profile', { nozzle: 0.4 }], ['plaxitor-customers', undefined]]);
});

test('an incoming project keeps the local revision line and versions', () => {
  const value = { id: 'a', name: 'A', document: { bodies: [1], photoDraft: null }, updatedAt: 'u2' };
  assert.deepEqual(incomingProject(value, undefined), { ...value, revision: 1, recovery: [], thumbnail: null, thumbnailVersion: 0 });
  const versions = Array.from({ length: 8 }, (_, i) => ({ savedAt: `v${i}`, document: { bodies: [] } }));
  const old = { id: 'a', revision: 4, updatedAt: 'u1', document: { bodies: [0], photoDraft: null }, recovery: versions, thumbnail: 'data:image/png;base64,AA' };
  const changed = incomingProject(value, old);
  assert.equal(changed.revision, 5);
  assert.deepEqual(changed.recovery.map((v) => v.savedAt), ['u1', ...versions.slice(0, 7).map((v) => v.savedAt)]);
  assert.equal(changed.thumbnail, null);
  // The same document adds no version.
  assert.deepEqual(incomingProject({ ...value, document: old.document }, old).recovery, versions);
});

test('the record keys of write notices', () => {
  const cases = [
    [{ database: 'nubrelko', stores: { projects: ['a'], summaries: ['a'], thumbnails: ['a'] } }, ['p:a']],
    [{ database: 'nubrelko', stores: { settings: ['preferences', libraryKey('i'), ['library']] } }, ['l:i']],
    [{ database: 'plaxitor-filament', stores: { spools: [3, 4], quotes: null, other: [1] } }, ['s:spools:3', 's:spools:4', 's:quotes:*']],
    [{ database: 'localStorage', stores: { 'plaxitor-extras': [], 'plaxitor-sync-key': [] } }, ['x:extras']],
    [{ database: 'plaxitor-device', stores: { keys: ['printer-link'] } }, []],
    [null, []],
  ];
  for (const [notice, keys] of cases) assert.deepEqual(noticeRecordKeys(notice), keys, JSON.stringify(notice));
});

test('key shapes, the stock schema and the backup check', () => {
  assert.equal(isLibraryKey(libraryKey('x')), true);
  for (const key of ['library', ['library'], ['library', 1], ['other', 'x'], ['library', 'x', 'y']]) assert.equal(isLibraryKey(key), false);
  assert.equal(DATABASES[STOCK_DB].version, STOCK_VERSION);
  assert.deepEqual(STOCK_STORES, ['spools', 'quotes', 'prints', 'printers']);
  // The upgrade adds each missing store and keeps what exists.
  const made = [];
  const names = new Set(['spools']);
  DATABASES[STOCK_DB].upgrade({ objectStoreNames: { contains: (n) => names.has(n) }, createObjectStore: (n, o) => made.push([n, o]) });
  assert.deepEqual(made, ['quotes', 'prints', 'printers'].map((n) => [n, { keyPath: 'id', autoIncrement: true }]));
  assert.equal(fullBackupError({ format: 'plaxitor-full-backup', version: 1, records: {} }), '');
  assert.equal(fullBackupError({ format: 'plaxitor-full-backup', records: null }), 'Soubor není záloha Morvanelu.');
});

test('a studio record arriving by sync or restore keeps the larger numbering counters', { timeout: 10_000 }, async () => {
  // write notices stay in this process (an open channel would keep Node running)
  globalThis.BroadcastChannel = undefined;
  const key = 'plaxitor-quote-studio-v1';
  const map = new Map([[key, JSON.stringify({ activeTemplate: 'invoice', counters: { 'FA-2026': 2, 'NA-2026': 1 } })]]);
  const storage = { getItem: (k) => map.get(k) ?? null, setItem: (k, v) => map.set(k, v), removeItem: (k) => map.delete(k) };
  await applyLocal({ 'x:quoteStudio': { activeTemplate: 'quote', drafts: { quote: {} }, counters: { 'FA-2026': 1, 'ZF-2026': 3 } } }, { storage });
  assert.deepEqual(JSON.parse(map.get(key)), { activeTemplate: 'quote', drafts: { quote: {} }, counters: { 'FA-2026': 2, 'NA-2026': 1, 'ZF-2026': 3 } });
  await restoreFullBackup({ format: BACKUP_FORMAT, records: { 'x:quoteStudio': { activeTemplate: 'deposit', counters: { 'FA-2026': 5 } } } }, { storage });
  assert.deepEqual(JSON.parse(map.get(key)).counters, { 'FA-2026': 5, 'NA-2026': 1, 'ZF-2026': 3 });
  // an unreadable local record takes the incoming one
  map.set(key, '{broken');
  await applyLocal({ 'x:quoteStudio': { counters: { 'FA-2026': 1 } } }, { storage });
  assert.deepEqual(JSON.parse(map.get(key)), { counters: { 'FA-2026': 1 } });
});
