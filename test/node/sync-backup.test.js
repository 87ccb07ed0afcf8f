// Local records, the full-backup document and the desktop backup timer.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  localRecords, fullBackupDocument, backupWait, desktopBackup, BACKUP_DELAY, BACKUP_SPACING,
} from '../../www/sync.js';

const storage = (entries) => ({ getItem: (k) => (Object.hasOwn(entries, k) ? entries[k] : null) });

test('records from given stores leave out the local-only members', () => {
  const project = {
    id: 'a1', name: 'Držák', parentId: null, createdAt: '2025-01-01T00:00:00.000Z', updatedAt: '2025-01-02T00:00:00.000Z',
    revision: 7, document: { bodies: [], photoDraft: null }, thumbnail: 'data:image/png;base64,AA', thumbnailVersion: 3,
    recovery: [{ savedAt: 'x', document: { bodies: [] } }],
  };
  const item = {
    id: 'l1', name: 'Šroub', tags: ['m3'], document: { bodies: [], photoDraft: null }, savedAt: '2025-01-03T00:00:00.000Z',
    thumbnail: 'data:image/png;base64,AA', thumbnailVersion: 2, revision: 4,
  };
  const records = localRecords({
    projects: [project, { name: 'no id' }, null],
    library: [item],
    stock: { spools: [{ id: 3, brand: 'X' }], quotes: [{ id: 1 }], prints: [], printers: [{ id: 9 }], other: [{ id: 5 }] },
    storage: storage({
      'plaxitor-print-profile': '{"speed":1}',
      'plaxitor-quote-design': 'not json',
      'plaxitor-customers': '[]',
      'plaxitor-unknown': '{"x":1}',
    }),
  });
  assert.deepEqual(records, {
    'p:a1': {
      id: 'a1', name: 'Držák', parentId: null, createdAt: project.createdAt, updatedAt: project.updatedAt,
      document: { bodies: [], photoDraft: null },
    },
    'l:l1': { id: 'l1', name: 'Šroub', tags: ['m3'], document: { bodies: [], photoDraft: null }, savedAt: item.savedAt },
    's:spools:3': { id: 3, brand: 'X' },
    's:quotes:1': { id: 1 },
    's:printers:9': { id: 9 },
    'x:profile': { speed: 1 },
    'x:customers': [],
  });
  // The sources are not changed.
  assert.equal(project.revision, 7);
  assert.equal(item.thumbnailVersion, 2);
});

test('records without a workshop database or a readable storage', () => {
  const throwing = { getItem() { throw new Error('denied'); } };
  assert.deepEqual(localRecords({ projects: [], library: [], storage: throwing }), {});
  assert.deepEqual(localRecords(), {});
});

test('the full-backup document', () => {
  const doc = fullBackupDocument({ 'p:a': { id: 'a' } }, '2025-05-01T10:00:00.000Z');
  assert.deepEqual(doc, { format: 'plaxitor-full-backup', version: 1, savedAt: '2025-05-01T10:00:00.000Z', records: { 'p:a': { id: 'a' } } });
});

test('backup schedule arithmetic', () => {
  const min = 60_000;
  const now = 1_000 * min;
  const cases = [
    // [delay, last success, expected wait, what]
    [BACKUP_DELAY, null, BACKUP_DELAY, 'no backup yet: the delay'],
    [30_000, null, 30_000, 'first backup after start-up'],
    [BACKUP_DELAY, now - 10 * min, 20 * min, 'last backup 10 minutes ago: 20 minutes ahead, not 3'],
    [BACKUP_DELAY, now - 29 * min, BACKUP_DELAY, 'one minute left: the delay is longer'],
    [BACKUP_DELAY, now - 3 * 60 * min, BACKUP_DELAY, 'long ago: the delay'],
    [BACKUP_DELAY, now + 60 * min, BACKUP_SPACING, 'clock set back: never more than 30 minutes'],
  ];
  for (const [delay, last, expected, what] of cases) assert.equal(backupWait(delay, last, now), expected, what);
});

// Timers under the test's control.
function fakeTimers() {
  let next = 1;
  const pending = new Map();
  return {
    pending,
    setTimeout(fn, ms) {
      pending.set(next, { fn, ms });
      return next++;
    },
    clearTimeout(id) {
      pending.delete(id);
    },
    async fire() {
      const [[id, { fn }]] = pending;
      pending.delete(id);
      await fn();
    },
  };
}

test('the desktop backup posts one document and spaces the next one', async () => {
  const timers = fakeTimers();
  let clock = 5_000_000;
  const sent = [];
  const backup = desktopBackup({
    enabled: true,
    collect: async () => ({ 'p:a': { id: 'a' } }),
    send: async (doc) => { sent.push(doc); return true; },
    now: () => clock,
    timers,
  });
  backup.schedule(30_000);
  backup.schedule(); // restarts the one timer
  assert.equal(timers.pending.size, 1);
  assert.equal([...timers.pending.values()][0].ms, BACKUP_DELAY);
  await timers.fire();
  assert.equal(sent.length, 1);
  assert.equal(sent[0].format, 'plaxitor-full-backup');
  assert.equal(sent[0].savedAt, new Date(clock).toISOString());
  assert.equal(backup.lastSuccess, clock);

  clock += 10 * 60_000;
  backup.schedule();
  assert.equal([...timers.pending.values()][0].ms, 20 * 60_000);
});

test('a failed backup is silent and counts as no success', async () => {
  const timers = fakeTimers();
  const outcomes = [async () => false, async () => { throw new Error('offline'); }];
  for (const send of outcomes) {
    const backup = desktopBackup({ enabled: true, collect: async () => ({}), send, now: () => 1000, timers });
    backup.schedule();
    await timers.fire();
    assert.equal(backup.lastSuccess, null);
    backup.schedule();
    assert.equal([...timers.pending.values()].at(-1).ms, BACKUP_DELAY);
    timers.pending.clear();
  }
});

test('outside the desktop launcher scheduling does nothing', () => {
  const timers = fakeTimers();
  const backup = desktopBackup({ enabled: false, collect: async () => ({}), send: async () => true, timers });
  backup.schedule();
  assert.equal(timers.pending.size, 0);
});
