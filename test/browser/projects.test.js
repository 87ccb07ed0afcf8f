// The project repository in Debian's chromium with its real IndexedDB,
// served by the real launcher. Every test runs in a browser context of its
// own, so each starts with an empty database.
/* global doc, failure, openRepository -- helpers that freshContext installs in every page */
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { openClient } from '../support/browser.js';
import { ORIGIN } from '../support/launcher.js';
import { projectSummary } from '../../www/projects.js';

const MESSAGES = {
  unavailable: 'Úložiště není dostupné. Zkontroluj oprávnění prohlížeče a volné místo.',
  blocked: 'Zavři ostatní karty Morvanelu a načti aplikaci znovu.',
  newer: 'Morvanel byl mezitím aktualizován v jiné kartě. Načti aplikaci znovu.',
  failed: 'Změny se nepodařilo uložit. Stáhni zálohu projektu a zkontroluj volné místo.',
  stale: 'Projekt byl změněn v jiné kartě. Stáhni své změny jako zálohu a znovu jej otevři.',
};

// the same box as the pages' window.box
function box(n = 0, id = 'b1') {
  return { id, type: 'box', name: 'Kvádr', color: '#63b5a0', size: [10 + n, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0] };
}

let client;
before(async () => { client = await openClient(); });
after(async () => { await client?.close(); });

// A fresh context (its own storage) with pages on the client's origin. The
// pages show a plain file of the client, not index.html, so that the app
// shell does not open the repository beside the test.
// With `quota` (bytes) the browser's own quota enforcement for the origin
// is lowered before the storage is first used.
async function freshContext({ quota } = {}) {
  const context = await client.browser.newContext();
  const open = async () => {
    const page = await context.newPage();
    if (quota !== undefined) {
      const cdp = await context.newCDPSession(page);
      await cdp.send('Storage.overrideQuotaForOrigin', { origin: ORIGIN, quotaSize: quota });
    }
    await page.goto(`${ORIGIN}/manifest.webmanifest`);
    // helpers every page script below uses
    await page.evaluate(() => {
      window.box = (n = 0, id = 'b1') => ({ id, type: 'box', name: 'Kvádr', color: '#63b5a0', size: [10 + n, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0] });
      window.doc = (...bodies) => ({ bodies, photoDraft: null });
      window.failure = (promise) => promise.then(() => 'resolved', (e) => e.message);
      window.openRepository = async () => (await import('/projects.js')).openRepository();
    });
    return page;
  };
  return { context, open, page: await open() };
}

// Runs fn with a fresh context and closes the context afterwards.
async function inFreshContext(fn, options) {
  const fresh = await freshContext(options);
  try {
    return await fn(fresh);
  } finally {
    await fresh.context.close();
  }
}

test('create, save, recovery and names', () => inFreshContext(async ({ page }) => {
  const r = await page.evaluate(async () => {
    const repo = await openRepository();
    const out = {};
    const p = await repo.create({ name: '  Držák ', document: doc(box(0)), revision: 99, id: 'mine', recovery: [1] });
    out.created = p;
    out.stored = await repo.get(p.id);
    const s1 = await repo.save(p.id, 1, { document: doc(box(1)) });
    const s2 = await repo.save(p.id, 2, { document: doc(box(1)) });
    out.first = s1;
    out.same = s2;
    let rev = s2.revision;
    for (let n = 2; n <= 10; n++) rev = (await repo.save(p.id, rev, { document: doc(box(n)) })).revision;
    out.nine = await repo.get(p.id);
    out.renamed = await repo.save(p.id, rev, { name: '   ' });
    out.renamedAgain = await repo.save(p.id, rev + 1, { name: `  ${'Ř'.repeat(120)}` });
    out.invalidSave = await failure(repo.save(p.id, rev + 2, { document: doc(box(0), box(1)) }));
    out.staleSave = await failure(repo.save(p.id, rev, { document: doc(box(0)) }));
    out.missingSave = await failure(repo.save('nothing', 1, { document: doc() }));
    out.after = await repo.get(p.id);
    out.invalidCreate = await failure(repo.create({ document: { bodies: [box(0)], parameters: null } }));
    out.count = (await repo.list()).length;
    // emptying the model drops its picture; a name-only save keeps the picture and the recovery list
    await repo.cacheThumbnail(out.after, 'data:image/png;base64,AAAA', 3);
    const emptied = await repo.save(p.id, out.after.revision, { document: doc() });
    out.emptied = { thumbnail: emptied.thumbnail, thumbnailVersion: emptied.thumbnailVersion, recovery0: emptied.recovery[0].document.bodies.length };
    return out;
  });
  const { created, stored } = r;
  assert.equal(created.name, 'Držák');
  assert.notEqual(created.id, 'mine');
  assert.match(created.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.equal(created.revision, 1);
  assert.deepEqual(created.recovery, []);
  assert.equal(created.parentId, null);
  assert.equal(created.createdAt, created.updatedAt);
  assert.match(created.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(stored, created);

  assert.equal(r.first.revision, 2);
  assert.deepEqual(r.first.recovery, [{ savedAt: created.updatedAt, document: { bodies: [box(0)], photoDraft: null } }]);
  assert.equal(r.same.revision, 3, 'an unchanged document still raises the revision');
  assert.equal(r.same.recovery.length, 1, 'saving the same document again adds no recovery entry');

  // nine more changes: the recovery list keeps the newest eight
  assert.equal(r.nine.revision, 12);
  assert.deepEqual(r.nine.document.bodies, [box(10)]);
  assert.deepEqual(r.nine.recovery.map((v) => v.document.bodies[0].size[0]), [19, 18, 17, 16, 15, 14, 13, 12]);

  assert.equal(r.renamed.name, 'Držák', 'an empty name keeps the old one');
  assert.equal(r.renamed.revision, 13);
  assert.deepEqual(r.renamed.recovery, r.nine.recovery);
  assert.deepEqual(r.renamed.document, r.nine.document);
  assert.equal(r.renamedAgain.name, 'Ř'.repeat(100));

  assert.equal(r.invalidSave, 'Model obsahuje neplatné údaje.');
  assert.equal(r.staleSave, MESSAGES.stale);
  assert.equal(r.missingSave, MESSAGES.stale);
  assert.deepEqual(r.after, r.renamedAgain, 'refused saves store nothing');
  assert.equal(r.invalidCreate, 'Neplatný model.');
  assert.equal(r.count, 1);
  assert.deepEqual(r.emptied, { thumbnail: null, thumbnailVersion: 0, recovery0: 1 });
}));

test('root names stay unique, sub-project names do not', () => inFreshContext(async ({ page }) => {
  const r = await page.evaluate(async () => {
    const repo = await openRepository();
    const a = await repo.create({ name: 'Držák' });
    const b = await repo.create({ name: 'Držák' });
    const c = await repo.create({ name: 'držák ' });
    const d = await repo.create({ name: 'Držák' });
    const sub = await repo.create({ name: ' Držák ', parentId: a.id });
    const sibling = await repo.create({ name: 'Držák', parentId: a.id });
    const tick = () => new Promise((resolve) => setTimeout(resolve, 3));
    await tick();
    await repo.save(b.id, 1, { name: 'Jiný' });
    await tick();
    const renamed = await repo.save(d.id, 1, { name: ' držák ' });
    await tick();
    const same = await repo.save(a.id, 1, { name: 'Držák' });
    await tick();
    const subRenamed = await repo.save(sub.id, 1, { name: 'Jiný' });
    return { names: [a, b, c, d, sub, sibling].map((p) => p.name), renamed: renamed.name, same: same.name, subRenamed: subRenamed.name, list: (await repo.list()).map((p) => p.name) };
  });
  assert.deepEqual(r.names, ['Držák', 'Držák(1)', 'držák(2)', 'Držák(3)', 'Držák', 'Držák']);
  assert.equal(r.renamed, 'držák(1)', 'the lowest free number, after Držák(1) was renamed');
  assert.equal(r.same, 'Držák', 'a root keeps its own name');
  assert.equal(r.subRenamed, 'Jiný', 'a sub-project may share a root’s name');
  assert.deepEqual(r.list.slice(0, 4), ['Jiný', 'Držák', 'držák(1)', 'Jiný'], 'newest change first');
}));

test('two pages: the save with the old revision fails and stores nothing', () => inFreshContext(async ({ page: first, open }) => {
  const second = await open();
  const id = await first.evaluate(async () => {
    window.repo = await openRepository();
    return (await window.repo.create({ name: 'Sdílený', document: doc(box(0)) })).id;
  });
  const seen = await second.evaluate(async (id) => {
    window.repo = await openRepository();
    return (await window.repo.get(id)).revision;
  }, id);
  assert.equal(seen, 1);
  const mine = await first.evaluate((id) => window.repo.save(id, 1, { document: doc(box(1)) }), id);
  assert.equal(mine.revision, 2);
  const theirs = await second.evaluate((id) => failure(window.repo.save(id, 1, { document: doc(box(5)), name: 'Přepsaný' })), id);
  assert.equal(theirs, MESSAGES.stale);
  const now = await second.evaluate((id) => window.repo.get(id), id);
  assert.deepEqual(now, mine);
}));

// A page writes the same project again and again: its later saves start
// from its own copy of the record, and must still see every other writer.
test('repeated saves from one page see the other page\'s writes', () => inFreshContext(async ({ page: first, open }) => {
  const second = await open();
  for (const page of [first, second]) await page.evaluate(async () => { window.repo = await openRepository(); });
  const { root, sub } = await first.evaluate(async () => {
    const root = await window.repo.create({ name: 'Držák', document: doc(box(0)) });
    await window.repo.create({ name: 'Víko' });
    const sub = await window.repo.create({ name: 'Díl', parentId: root.id, document: doc(box(0)) });
    return { root, sub };
  });
  // the first page saves twice, so the second save and the later ones start from its copy
  const saveTwice = (id) => first.evaluate(async (id) => {
    const once = await window.repo.save(id, 1, { document: doc(box(1)), name: 'Držák' });
    return window.repo.save(id, once.revision, { document: doc(box(2)), name: 'Držák' });
  }, id);
  const mine = await saveTwice(root.id);
  assert.equal(mine.revision, 3);
  assert.equal(mine.name, 'Držák');
  assert.equal(mine.recovery.length, 2);

  // a picture stored by the other page at the same revision is kept
  const pictured = await second.evaluate(async (id) => window.repo.cacheThumbnail(await window.repo.get(id), 'data:image/png;base64,AAAA', 7), root.id);
  assert.equal(pictured, true);
  const renamed = await first.evaluate((id) => window.repo.save(id, 3, { name: 'Držák' }), root.id);
  assert.equal(renamed.revision, 4);
  assert.equal(renamed.thumbnail, 'data:image/png;base64,AAAA');
  assert.equal(renamed.thumbnailVersion, 7);
  assert.deepEqual(await second.evaluate((id) => window.repo.get(id), root.id), renamed);

  // a name another root project holds is numbered, not repeated
  const taken = await first.evaluate((id) => window.repo.save(id, 4, { name: ' víko ' }), root.id);
  assert.equal(taken.name, 'víko(1)');

  // a save of the other page: this page's next save is stale and stores nothing
  const theirs = await second.evaluate((id) => window.repo.save(id, 5, { document: doc(box(5)) }), root.id);
  const stale = await first.evaluate((id) => failure(window.repo.save(id, 5, { document: doc(box(6)), name: 'Můj' })), root.id);
  assert.equal(stale, MESSAGES.stale);
  assert.deepEqual(await first.evaluate((id) => window.repo.get(id), root.id), theirs);

  // a sub-project takes the same way, and the summaries follow every save
  const child = await saveTwice(sub.id);
  assert.equal(child.revision, 3);
  assert.equal(child.name, 'Držák', 'sub-project names are not made unique');
  const stored = await second.evaluate(async () => ({ list: await window.repo.list(), summaries: await window.repo.listSummaries() }));
  assert.deepEqual(stored.summaries, stored.list.map(projectSummary));
}));

test('removing a root takes its sub-projects; the library keeps its copy', () => inFreshContext(async ({ page }) => {
  const r = await page.evaluate(async () => {
    const repo = await openRepository();
    const root = await repo.create({ name: 'Skříňka', document: doc(box(0)) });
    await repo.create({ name: 'Plate 1', parentId: root.id });
    await repo.create({ name: 'Plate 2', parentId: root.id });
    const other = await repo.create({ name: 'Jiný' });
    const otherSub = await repo.create({ name: 'Plate 1', parentId: other.id });
    await repo.saveToLibrary(root.id);
    await repo.editLibraryItem(root.id, 'Skříňka v knihovně', ['kuchyň', 'úložné']);
    await repo.save(root.id, 1, { document: doc(box(2)) });
    await repo.saveToLibrary(root.id); // a second copy replaces the first and keeps its tags
    await repo.remove(root.id);
    await repo.remove(otherSub.id);
    return {
      left: (await repo.list()).map((p) => p.id),
      other: other.id,
      item: await repo.getLibraryItem(root.id),
      library: (await repo.listLibrary()).length,
      missing: await failure(repo.saveToLibrary(root.id)),
    };
  });
  assert.deepEqual(r.left, [r.other], 'a removed sub-project leaves its root');
  assert.equal(r.library, 1);
  assert.equal(r.item.name, 'Skříňka');
  assert.deepEqual(r.item.tags, ['kuchyň', 'úložné']);
  assert.deepEqual(r.item.document.bodies, [box(2)]);
  assert.equal(r.missing, 'Projekt už neexistuje.');
}));

test('library, settings and card pictures share the settings store', () => inFreshContext(async ({ page }) => {
  const r = await page.evaluate(async () => {
    const repo = await openRepository();
    const out = {};
    out.initialSettings = await repo.settings();
    out.savedSettings = await repo.saveSettings({ snap: 2, unit: 'cm', extra: 1 });
    out.readSettings = await repo.settings();
    await repo.migrate(); // stores "legacyMigrated" beside the library
    // keys next to the library's in the same store, written by a raw connection
    const raw = await new Promise((resolve, reject) => {
      const o = indexedDB.open('nubrelko');
      o.onsuccess = () => resolve(o.result);
      o.onerror = () => reject(o.error);
    });
    await new Promise((resolve, reject) => {
      const tx = raw.transaction('settings', 'readwrite');
      const s = tx.objectStore('settings');
      s.put({ id: 'x', savedAt: '2030-01-01T00:00:00.000Z' }, ['librar', 'x']);
      s.put({ id: 'y', savedAt: '2030-01-01T00:00:00.000Z' }, ['library-old', 'y']);
      s.put({ id: 'z', savedAt: '2030-01-01T00:00:00.000Z' }, 'library');
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
    });
    raw.close();
    out.refusedEmpty = await failure(repo.storeLibraryParts({ name: 'Nic', tags: [], bodies: [] }));
    out.refusedInvalid = await failure(repo.storeLibraryParts({ name: 'Nic', tags: [], bodies: [box(0), box(0)] }));
    await repo.storeLibraryParts({ name: 'Šroubky', tags: ['M3'], bodies: [box(0)] });
    await new Promise((resolve) => setTimeout(resolve, 5));
    await repo.storeLibraryParts({ name: 'Matky', tags: [], bodies: [box(1)] });
    const items = await repo.listLibrary();
    out.items = items.map((i) => [i.name, i.tags, i.document]);
    out.missingEdit = await failure(repo.editLibraryItem('gone', 'a', []));
    // card pictures: stored only while the entry is unchanged
    const p = await repo.create({ name: 'Obrázek', document: doc(box(0)) });
    out.projectFresh = await repo.cacheThumbnail(p, 'data:image/png;base64,AAAA', 2);
    const saved = await repo.save(p.id, 1, { document: doc(box(1)) });
    out.projectStale = await repo.cacheThumbnail(p, 'data:image/png;base64,BBBB', 2);
    out.project = await repo.get(p.id);
    out.savedRevision = saved.revision;
    out.itemFresh = await repo.cacheThumbnail(items[1], 'data:image/png;base64,CCCC', 2);
    out.itemStale = await repo.cacheThumbnail({ ...items[0], savedAt: '2000-01-01T00:00:00.000Z' }, 'data:image/png;base64,DDDD', 2);
    out.gone = await repo.cacheThumbnail({ id: 'gone', revision: 1 }, 'data:image/png;base64,EEEE', 2);
    out.after = (await repo.listLibrary()).map((i) => [i.name, i.thumbnail ?? null]);
    await repo.removeFromLibrary(items[0].id);
    out.afterRemove = (await repo.listLibrary()).map((i) => i.name);
    out.settingsAfter = await repo.settings();
    return out;
  });
  const defaults = r.initialSettings;
  assert.equal(Object.keys(defaults).length, 19);
  assert.deepEqual(r.savedSettings, { ...defaults, unit: 'cm' });
  assert.deepEqual(r.readSettings, r.savedSettings);
  assert.equal(r.refusedEmpty, 'Vyber platné díly.');
  assert.equal(r.refusedInvalid, 'Vyber platné díly.');
  assert.deepEqual(r.items, [
    ['Matky', [], { bodies: [box(1)], photoDraft: null }],
    ['Šroubky', ['M3'], { bodies: [box(0)], photoDraft: null }],
  ], 'only the library keys, newest first');
  assert.equal(r.missingEdit, 'Položka už v Knihovně není.');
  assert.equal(r.projectFresh, true);
  assert.equal(r.projectStale, false);
  assert.equal(r.project.thumbnail, 'data:image/png;base64,AAAA', 'the stale picture was not stored');
  assert.equal(r.project.thumbnailVersion, 0, 'a changed document marks the picture stale');
  assert.equal(r.project.revision, r.savedRevision, 'a picture does not change the revision');
  assert.equal(r.itemFresh, true);
  assert.equal(r.itemStale, false);
  assert.equal(r.gone, false);
  assert.deepEqual(r.after, [['Matky', null], ['Šroubky', 'data:image/png;base64,CCCC']]);
  assert.deepEqual(r.afterRemove, ['Šroubky']);
  assert.deepEqual(r.settingsAfter, r.savedSettings, 'the library never touches the settings');
}));

test('the legacy model is migrated once and never over a synced project', async () => {
  const run = (legacy, prepare) => inFreshContext(({ page }) => page.evaluate(async ({ legacy, prepare }) => {
    if (legacy !== null) localStorage.setItem('nubrelko-v1', legacy);
    const repo = await openRepository();
    if (prepare) {
      const raw = await new Promise((resolve) => { const o = indexedDB.open('nubrelko'); o.onsuccess = () => resolve(o.result); });
      await new Promise((resolve) => {
        const tx = raw.transaction('projects', 'readwrite');
        tx.objectStore('projects').put({ id: 'legacy-v1', name: 'Z telefonu', parentId: null, revision: 7, document: doc(box(3)), recovery: [] });
        tx.oncomplete = resolve;
      });
      raw.close();
    }
    await repo.create({ name: 'Můj původní model' });
    const first = await repo.migrate();
    localStorage.setItem('nubrelko-v1', JSON.stringify([box(4)]));
    const second = await repo.migrate();
    return { first, second, stored: await repo.get('legacy-v1'), count: (await repo.list()).length, left: localStorage.getItem('nubrelko-v1') };
  }, { legacy, prepare }));

  const ok = await run(JSON.stringify([box(0)]), false);
  assert.equal(ok.first, true);
  assert.equal(ok.second, false);
  assert.equal(ok.stored.name, 'Můj původní model(1)');
  assert.deepEqual(ok.stored.document, { bodies: [box(0)], photoDraft: null });
  assert.equal(ok.stored.revision, 1);
  assert.deepEqual(ok.stored.recovery, []);
  assert.equal(ok.stored.thumbnail, null);
  assert.equal(ok.count, 2);
  assert.equal(ok.left, JSON.stringify([box(4)]), 'the old entry stays in place');

  for (const legacy of [null, '{broken', JSON.stringify([box(0), box(0)]), JSON.stringify({ bodies: [] })]) {
    const none = await run(legacy, false);
    assert.deepEqual([none.first, none.second, none.stored, none.count], [false, false, undefined, 1], `marked as migrated after ${legacy}`);
  }

  const synced = await run(JSON.stringify([box(0)]), true);
  assert.equal(synced.first, false);
  assert.equal(synced.stored.name, 'Z telefonu');
  assert.equal(synced.stored.revision, 7);
  assert.deepEqual(synced.stored.document.bodies, [box(3)]);
});

test('a newer client upgrading the database: the older page says so', () => inFreshContext(async ({ page: first, open }) => {
  const version = await first.evaluate(async () => {
    window.repo = await openRepository();
    await window.repo.create({ name: 'Před upgradem' });
    return (await indexedDB.databases()).find((d) => d.name === 'nubrelko').version;
  });
  const second = await open();
  const upgrade = await second.evaluate((version) => new Promise((resolve) => {
    const o = indexedDB.open('nubrelko', version + 1);
    o.onblocked = () => resolve('blocked');
    o.onsuccess = () => { o.result.close(); resolve('opened'); };
    o.onerror = () => resolve(o.error.name);
  }), version);
  assert.equal(upgrade, 'opened', 'the first page did not hold the upgrade up');
  const after = await first.evaluate(async () => {
    return {
      list: await failure(window.repo.list()),
      save: await failure(window.repo.saveSettings({})),
      reopen: await failure(openRepository()),
    };
  });
  assert.deepEqual(after, { list: MESSAGES.newer, save: MESSAGES.newer, reopen: MESSAGES.newer });

  // the app itself, started in an older page, says the same on its splash
  await first.goto(`${ORIGIN}/`);
  await first.locator('#boot-retry').waitFor({ state: 'visible', timeout: 30_000 });
  assert.equal(await first.locator('#boot-message').textContent(), MESSAGES.newer);
}));

test('a full disk: the failure reaches the caller and the record stays as it was', () => inFreshContext(async ({ page }) => {
  // A nearly full disk: 2 MB for the whole origin. Small records fit; a
  // document with a large mesh does not, and the browser aborts its
  // transaction with a QuotaExceededError when it commits.
  const r = await page.evaluate(async () => {
    const { encodePositions } = await import('/mesh-data.js');
    const repo = await openRepository();
    const before = await repo.create({ name: 'Velký', document: doc(box(0)) });
    // 150 000 random triangles spanning the unit cube: about 7 MB of text
    const f = new Float32Array(150_000 * 9);
    for (let i = 0; i < f.length; i++) f[i] = Math.random() - 0.5;
    f.set([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5, -0.5, 0.5]);
    const mesh = { encoding: 'float32-le', triangles: 150_000, positions: encodePositions(f) };
    const big = doc({ ...box(0, 'm1'), type: 'mesh', mesh });
    return {
      before,
      save: await failure(repo.save(before.id, 1, { document: big, name: 'Přejmenovaný' })),
      create: await failure(repo.create({ name: 'Druhý', document: big })),
      library: await failure(repo.storeLibraryParts({ name: 'Síť', tags: [], bodies: big.bodies })),
      record: await repo.get(before.id),
      summaries: await repo.listSummaries(),
      count: (await repo.list()).length,
      items: (await repo.listLibrary()).length,
      smallSave: await repo.save(before.id, 1, { name: 'Malá změna' }).then((p) => p.revision, (e) => e.message),
    };
  });
  assert.equal(r.save, MESSAGES.failed);
  assert.equal(r.create, MESSAGES.failed);
  assert.equal(r.library, MESSAGES.failed);
  assert.deepEqual(r.record, r.before);
  assert.deepEqual(r.summaries, [projectSummary(r.before)], 'the summary was not written either');
  assert.equal(r.count, 1);
  assert.equal(r.items, 0);
  assert.equal(r.smallSave, 2, 'small writes still fit and the repository stays usable');
}, { quota: 2_000_000 }));

// Summaries: kept beside every project, written with it in one transaction,
// built for the records of a database made before they existed.

test('every write of a project writes its summary with it', () => inFreshContext(async ({ page, open }) => {
  const r = await page.evaluate(async () => {
    const repo = await openRepository();
    const states = [];
    const snap = async (label) => {
      const list = await repo.list();
      const pictures = await Promise.all(list.map((r) => repo.getThumbnail(r.id)));
      states.push({ label, list, summaries: await repo.listSummaries(), pictures });
    };
    const root = await repo.create({ name: 'Skříňka', document: doc(box(0)) });
    const sub = await repo.create({ name: 'Plate 1', parentId: root.id, document: doc(box(1), box(2, 'b2')) });
    await repo.create({ name: 'Jiný' });
    await snap('created');
    let saved = await repo.save(root.id, 1, { document: doc(box(3), box(4, 'b2'), box(5, 'b3')), name: 'Police' });
    await repo.cacheThumbnail(await repo.get(sub.id), 'data:image/png;base64,AAAA', 2);
    await snap('saved, renamed, pictured');
    await failure(repo.save(root.id, 1, { name: 'Starý' }));
    await failure(repo.save(root.id, saved.revision, { document: doc(box(0), box(0)) }));
    await snap('refused saves');
    await repo.save(root.id, saved.revision, { document: doc() });
    localStorage.setItem('nubrelko-v1', JSON.stringify([box(9)]));
    await repo.migrate();
    await snap('emptied, migrated');
    await repo.remove(root.id);
    await snap('removed');
    return { states, gone: await Promise.all([root.id, sub.id].map((id) => repo.getThumbnail(id))) };
  });
  const { states, gone } = r;
  for (const { label, list, summaries, pictures } of states) {
    assert.deepEqual(summaries, list.map(projectSummary), label);
    assert.deepEqual(pictures, list.map((p) => p.thumbnail ?? null), `${label}: pictures`);
  }
  assert.deepEqual(gone, [null, null], 'the pictures went with the projects');
  const named = (i) => states[i].summaries.map((s) => [s.name, s.bodyCount, s.thumbnailVersion]).sort();
  assert.deepEqual(named(1), [['Jiný', 0, 0], ['Plate 1', 2, 2], ['Police', 3, 0]]);
  assert.deepEqual(states[2].summaries, states[1].summaries, 'a refused save changes no summary');
  assert.deepEqual(named(4), [['Jiný', 0, 0], ['Můj původní model', 1, 0]], 'the sub-project went with its root');

  // another page sees the same summaries
  const second = await open();
  const seen = await second.evaluate(async () => (await openRepository()).listSummaries());
  assert.deepEqual(seen, states[4].summaries);
}));

test('a database of the first version is upgraded: summaries built, nothing lost', () => inFreshContext(async ({ page }) => {
  const r = await page.evaluate(async () => {
    const { encodePositions } = await import('/mesh-data.js');
    const done = (tx) => new Promise((resolve, reject) => { tx.oncomplete = resolve; tx.onabort = () => reject(tx.error); });
    // the first version's layout: two stores, records as that version wrote them
    const old = await new Promise((resolve, reject) => {
      const o = indexedDB.open('nubrelko', 1);
      o.onupgradeneeded = () => {
        o.result.createObjectStore('projects', { keyPath: 'id' });
        o.result.createObjectStore('settings');
      };
      o.onsuccess = () => resolve(o.result);
      o.onerror = () => reject(o.error);
    });
    const f = new Float32Array(20_000 * 9);
    for (let i = 0; i < f.length; i++) f[i] = ((i * 7919) % 1000) / 1000 - 0.5;
    f.set([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5, -0.5, 0.5]);
    const mesh = { ...box(0, 'm1'), type: 'mesh', size: [80, 40, 60], mesh: { encoding: 'float32-le', triangles: 20_000, positions: encodePositions(f) } };
    const at = (day) => `2024-01-${String(day).padStart(2, '0')}T10:00:00.000Z`;
    const record = (id, name, parentId, day, bodies, extra = {}) => ({
      id, name, parentId, createdAt: at(1), updatedAt: at(day), revision: day, document: doc(...bodies),
      thumbnail: null, thumbnailVersion: 0, recovery: [], ...extra,
    });
    const records = [
      record('r1', 'Držák', null, 3, [box(0), box(1, 'b2')], {
        thumbnail: 'data:image/jpeg;base64,AAAA', thumbnailVersion: 2,
        recovery: [{ savedAt: at(2), document: doc(box(5)) }, { savedAt: at(1), document: doc(), source: 'sync' }],
      }),
      record('s1', 'Plate 1', 'r1', 4, [box(2)]),
      record('s2', 'Držák', 'r1', 5, []),
      record('r2', 'Síť', null, 6, [mesh]),
      // as sync wrote it: no parent member, no picture members
      { id: 'legacy-v1', name: 'Z telefonu', createdAt: at(1), updatedAt: at(7), revision: 9, document: doc(box(7)), recovery: [] },
    ];
    let tx = old.transaction(['projects', 'settings'], 'readwrite');
    for (const rec of records) tx.objectStore('projects').put(rec);
    const settings = tx.objectStore('settings');
    settings.put({ unit: 'cm' }, 'preferences');
    settings.put(true, 'legacyMigrated');
    settings.put({ id: 'r1', name: 'Držák', tags: ['kuchyň'], document: doc(box(0)), savedAt: at(8) }, ['library', 'r1']);
    await done(tx);
    old.close();

    const repo = await openRepository();
    const out = {
      records,
      version: (await indexedDB.databases()).find((d) => d.name === 'nubrelko').version,
      list: await repo.list(),
      summaries: await repo.listSummaries(),
      library: await repo.listLibrary(),
      settings: await repo.settings(),
      pictures: await Promise.all(records.map((rec) => repo.getThumbnail(rec.id))),
      migrated: await repo.migrate(),
    };
    // the name index and the parent index hold the old records
    out.named = (await repo.create({ name: ' držák ' })).name;
    out.renamed = (await repo.save('r2', 6, { name: 'Z TELEFONU' })).name;
    await repo.remove('r1');
    out.left = (await repo.listSummaries()).map((s) => s.id);
    return out;
  });
  assert.equal(r.version, 2);
  const byDate = [...r.records].reverse();
  assert.deepEqual(r.list, byDate, 'every record as it was');
  assert.deepEqual(r.summaries, byDate.map(projectSummary));
  assert.deepEqual(r.summaries.map((s) => [s.id, s.bodyCount, s.rootName ?? null]), [
    ['legacy-v1', 1, 'z telefonu'], ['r2', 1, 'síť'], ['s2', 0, null], ['s1', 1, null], ['r1', 2, 'držák'],
  ]);
  assert.deepEqual(r.library.map((i) => [i.id, i.tags]), [['r1', ['kuchyň']]]);
  assert.equal(r.settings.unit, 'cm');
  assert.deepEqual(r.pictures, ['data:image/jpeg;base64,AAAA', null, null, null, null]);
  assert.equal(r.migrated, false);
  assert.equal(r.named, 'držák(1)');
  assert.equal(r.renamed, 'Z TELEFONU(1)');
  assert.equal(r.left.length, 3);
  assert.ok(r.left.includes('legacy-v1') && r.left.includes('r2'));
  assert.ok(!r.left.some((id) => ['r1', 's1', 's2'].includes(id)), 'the root went with both its sub-projects');
}));
