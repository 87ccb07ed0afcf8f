// A full backup restored into the client: the projects with their summaries
// and pictures, the library and the workshop's entries, seen by the page
// that restored it and by a second page through the write notice.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  clientsOfOneBrowser, open, screen, repo, createProject, doc, DESKTOP,
} from '../support/client.js';

const client = clientsOfOneBrowser();

const stamp = (day) => `2026-03-0${day}T10:00:00.000Z`;
const project = (id, name, bodies, day, parentId = null) => ({
  id, name, parentId, createdAt: stamp(day), updatedAt: stamp(day), document: doc(...bodies),
});

const BACKUP = {
  format: 'plaxitor-full-backup',
  version: 1,
  savedAt: '2026-03-05T12:00:00.000Z',
  records: {
    'p:r-1': project('r-1', 'Držák kola', ['a', 'b'], 1),
    'p:r-2': project('r-2', 'Krabička', ['c'], 2),
    'p:r-3': project('r-3', 'Víčko', ['d'], 3, 'r-2'),
    'l:i-1': { id: 'i-1', name: 'Šroub', tags: ['m3'], document: doc('s'), savedAt: stamp(4) },
    's:spools:7': { id: 7, label: 'PLA · Černá', material: 'PLA', _mod: 1 },
    'x:profile': { name: 'Dílna' },
  },
};

const restore = (page, backup) => page.evaluate(async (b) => (await import('/sync.js')).restoreFullBackup(b)
  .catch((e) => ({ refused: e.message })), backup);
const cardNames = (page) => page.$$eval('#project-list .project-card > .card-open .card-name', (all) => all.map((n) => n.textContent));

test('a full backup restored into an empty profile shows every project, here and in a second page', { timeout: 180_000 }, async () => {
  const { page, context, errors } = await client();
  const second = await context.newPage();
  await open(second);
  await screen(page, 'projects');
  await screen(second, 'projects');
  await second.evaluate(async () => {
    const { onWrite } = await import('/idb.js');
    window.notices = [];
    onWrite((n) => window.notices.push(n));
  });

  assert.equal(await restore(page, BACKUP), 6);

  // The second page hears one notice of the restore's one transaction.
  const notice = await (await second.waitForFunction(() => window.notices.find((n) => n.database === 'nubrelko'))).jsonValue();
  assert.equal(notice.local, false);
  assert.equal(notice.source, 'restore');
  assert.deepEqual(notice.stores.projects.sort(), ['r-1', 'r-2', 'r-3']);
  assert.deepEqual(notice.stores.summaries.sort(), ['r-1', 'r-2', 'r-3']);

  // Both pages list the two root projects (the sub-project under its root),
  // newest first, each with a picture drawn from the restored document.
  for (const p of [page, second]) {
    await p.waitForFunction(() => document.querySelectorAll('#project-list .project-card').length === 2);
    assert.deepEqual(await cardNames(p), ['Krabička', 'Držák kola']);
    assert.equal(await p.$eval('#project-list .subproject .card-name', (n) => n.textContent), 'Víčko');
  }
  await page.waitForFunction(() => document.querySelectorAll('#project-list .project-card img.card-picture[src^="data:image/"]').length === 2);

  // The summaries are in step with the records they stand for.
  const stored = await repo(page, async (r) => ({ records: await r.list(), summaries: await r.listSummaries(), library: await r.listLibrary() }));
  assert.deepEqual(stored.summaries.map((s) => [s.id, s.name, s.revision, s.bodyCount, s.parentId]),
    stored.records.map((s) => [s.id, s.name, s.revision, s.document.bodies.length, s.parentId]));
  assert.deepEqual(stored.records.map((r) => r.revision), [1, 1, 1]);
  assert.deepEqual(stored.library.map((i) => [i.id, i.name, i.thumbnail, i.thumbnailVersion]), [['i-1', 'Šroub', null, 0]]);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-print-profile'))), { name: 'Dílna' });
  const spools = await page.evaluate(async () => (await import('/idb.js')).readStockStore('spools'));
  assert.deepEqual(spools, [BACKUP.records['s:spools:7']]);
  assert.deepEqual(errors, []);
});

test('a restore over an open project: its old document goes into the versions, the next save of the old revision is refused', { timeout: 180_000 }, async () => {
  const { page, errors } = await client({ options: DESKTOP });
  const mine = await createProject(page, 'Otevřený', doc('a'));
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), mine.id);
  await screen(page, 'editor');
  // An edit stored from this page: its next save would start from its own copy.
  await page.evaluate(async () => {
    const app = await import('/app.js');
    app.editDocument({ bodies: [], photoDraft: null });
    await app.flush();
  });

  const restored = project(mine.id, 'Ze zálohy', ['z1', 'z2'], 1);
  await restore(page, { ...BACKUP, records: { [`p:${mine.id}`]: restored } });
  const after = await repo(page, (r, id) => r.get(id), mine.id);
  assert.equal(after.revision, 3);
  assert.equal(after.name, 'Ze zálohy');
  assert.deepEqual(after.document, restored.document);
  assert.deepEqual(after.recovery[0].document, { bodies: [], photoDraft: null });

  // The page's next save does not overwrite the restored record.
  const saved = await page.evaluate(async (d) => {
    const app = await import('/app.js');
    app.editDocument(d);
    return app.flush().then(() => 'stored', (e) => e.message);
  }, doc('mine'));
  assert.equal(saved, 'Projekt byl změněn v jiné kartě. Stáhni své změny jako zálohu a znovu jej otevři.');
  assert.deepEqual((await repo(page, (r, id) => r.get(id), mine.id)).document, restored.document);
  assert.deepEqual(errors, []);
});

test('a file that is no full backup is refused and writes nothing', { timeout: 60_000 }, async () => {
  const { page } = await client();
  for (const bad of [null, { format: 'nubrelko', records: {} }, { format: 'plaxitor-full-backup', records: [] }]) {
    assert.deepEqual(await restore(page, bad), { refused: 'Soubor není záloha Morvanelu.' });
  }
  assert.deepEqual(await repo(page, (r) => r.list()), []);
});

test("this page's committed writes schedule the desktop backup through the write notice", { timeout: 120_000 }, async () => {
  const { page } = await client({ clock: true });
  const backups = () => page.waitForRequest((r) => r.url().endsWith('/__quelpo/backup') && r.method() === 'POST');
  const first = backups();
  await page.clock.fastForward(31_000);
  await first;
  // A project made through the shell's repository after the first backup
  // is in the next one, at most once in 30 minutes.
  await page.evaluate(async () => (await import('/app-state.js')).shell.repo.create({ name: 'Po záloze' }));
  const second = backups();
  await page.clock.fastForward(1_800_000);
  const names = Object.values(JSON.parse((await second).postData()).records).map((r) => r.name);
  assert.deepEqual(names, ['Po záloze']);
});
