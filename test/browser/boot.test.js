// The client shell in Debian's chromium against the real launcher: start-up,
// screens and the work queue, the projects screen, the save loop, the phone
// shell bridge and the desktop backup.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { ORIGIN } from '../support/launcher.js';
import {
  DESKTOP, PHONE, clientsOfOneBrowser, open, screen, visibleScreens, hash, text, toastSays, repo, doc, createProject,
} from '../support/client.js';

const STALE = 'Projekt byl změněn v jiné kartě. Stáhni své změny jako zálohu a znovu jej otevři.';

const client = clientsOfOneBrowser();
const { shared } = client;

// Clicks an item of the card menu of the project named `name`.
async function cardMenu(page, name, item) {
  await page.click(`[data-menu]:is([aria-label="Možnosti projektu ${name}"], [aria-label="Možnosti podprojektu ${name}"])`);
  await page.click(`#card-menu button:text-is("${item}")`);
}

async function nameDialog(page, value) {
  await page.waitForSelector('#name-dialog[open]');
  await page.fill('#name-input', value);
  await page.click('#name-submit');
  await page.waitForSelector('#name-dialog', { state: 'hidden' });
}

test('a new user boots into the projects screen of a desktop window', { timeout: 120_000 }, async () => {
  const failed = [];
  const context = await shared.browser.newContext(DESKTOP);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const sampleChecks = [];
  page.on('response', (r) => {
    // the look for a local sample assembly, which is not there
    if (r.url() === `${ORIGIN}/local-models/desk-shelf/assembly.json`) sampleChecks.push(`${r.request().method()} ${r.status()}`);
    else if (r.status() >= 400) failed.push(`${r.status()} ${r.url()}`);
  });
  await open(page);
  await screen(page, 'projects');
  await page.waitForSelector('#local-sample-card[data-checked="absent"]', { state: 'attached' });
  assert.deepEqual(sampleChecks, ['HEAD 404']);

  assert.equal(await page.isVisible('#boot'), false);
  assert.equal(await page.isVisible('#app'), true);
  assert.deepEqual(await visibleScreens(page), ['projects']);
  assert.equal(await hash(page), '#projects');
  assert.equal(await page.title(), 'Morvanel');
  assert.equal(await page.evaluate(() => document.documentElement.dataset.version), '55');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pc')), true);
  assert.equal(await text(page, '#saved'), 'Projekty se ukládají v počítači');
  assert.equal(await text(page, '#project-title'), 'Morvanel');
  assert.equal(await page.getAttribute('[data-nav="projects"]', 'aria-current'), 'page');
  assert.equal(await page.isVisible('#project-search-row'), false);
  assert.match(await text(page, '#project-list'), /Zatím tu nejsou žádné projekty/);

  // The sixteen style sheets, in order, all loaded.
  const sheets = await page.evaluate(() => [...document.styleSheets].map((s) => [s.href.split('/').pop(), s.cssRules.length > 0]));
  assert.deepEqual(sheets.map(([n]) => n), ['style.css', 'components.css', 'workspace.css', 'quick-tools.css', 'photo.css',
    'project-workspace.css', 'workshop.css', 'sculpt.css', 'neon-ui.css', 'desktop.css',
    'desktop-editor.css', 'editor-layout.css', 'quote-studio.css', 'qr-studio.css', 'designer.css', 'account-devices.css']);
  assert.ok(sheets.every(([, loaded]) => loaded));
  const manifest = await (await page.request.get(`${ORIGIN}/manifest.webmanifest`)).json();
  assert.equal(manifest.start_url, './#projects');
  assert.equal(manifest.background_color, '#0e131b');

  // A narrow window is laid out like a phone; the class follows the size.
  await page.setViewportSize({ width: 700, height: 800 });
  await page.waitForFunction(() => !document.documentElement.classList.contains('pc'));
  assert.equal(await text(page, '#saved'), 'Projekty se ukládají v telefonu');
  await page.setViewportSize({ width: 1366, height: 800 });
  await page.waitForFunction(() => document.documentElement.classList.contains('pc'));

  assert.deepEqual(failed, []);
  assert.deepEqual(errors, []);
  await context.close();
});

// The script files the page has fetched so far, as paths.
const fetchedScripts = (page) => page.evaluate(() => performance.getEntriesByType('resource')
  .map((e) => new URL(e.name).pathname).filter((p) => p.endsWith('.js')));

test('the editing modules load on first use: the header\'s file button on the projects screen, then the editor screen', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();
  try {
    const atStart = await fetchedScripts(page);
    for (const late of ['/editor.js', '/app-editor.js', '/print.js', '/slicer.js', '/stl-import.js', '/tolerance-test.js', '/vendor/three.module.js']) {
      assert.ok(!atStart.includes(late), `${late} was loaded at start`);
    }
    assert.ok(atStart.includes('/projects.js'));
    // an empty project needs no card picture, so nothing loads the editor yet
    const record = await createProject(page, 'Držák', doc());
    await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id, 'projects')), record.id);
    await screen(page, 'projects');
    assert.equal(await page.evaluate(() => import('/app.js').then(({ editor }) => editor())), null);
    // the buttons of the open project are there before the editor is
    assert.equal(await page.isVisible('#header-export'), true);
    assert.equal(await page.isVisible('#header-print'), true);

    // the first press loads the editing modules and then does what it says
    await page.click('#header-export');
    await page.waitForSelector('#export-dialog[open]');
    assert.ok((await fetchedScripts(page)).includes('/editor.js'));
    assert.equal(await page.evaluate(() => import('/app.js').then(({ editor }) => editor().available)), true);
    await page.click('#export-close');
    await page.click('#open-editor');
    await screen(page, 'editor');
    assert.equal(await page.isVisible('.editor-canvas'), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('projects are created, renamed, copied, nested, found and deleted', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();

  await page.click('#new-project');
  assert.equal(await text(page, '#name-title'), 'Nový projekt');
  assert.equal(await text(page, '#name-submit'), 'Vytvořit a otevřít');
  await nameDialog(page, 'Držák');
  await screen(page, 'editor');
  assert.equal(await hash(page), '#editor');
  assert.equal(await text(page, '#project-title'), 'Držák');
  const first = await page.evaluate(() => localStorage.getItem('nubrelko-active'));
  assert.ok(first);

  // A second root of the same name (other case, spaces) gets a number.
  await page.click('#header-back');
  await screen(page, 'projects');
  await page.click('#new-project');
  await nameDialog(page, '  držák ');
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'držák(1)');

  // Renaming the open project goes through the save loop; the name stays unique.
  await page.click('#project-rename');
  assert.equal(await text(page, '#name-title'), 'Přejmenovat projekt');
  assert.equal(await text(page, '#name-submit'), 'Uložit název');
  await nameDialog(page, 'DRŽÁK');
  await page.waitForFunction(() => document.getElementById('project-title').textContent === 'DRŽÁK(1)');
  await page.waitForFunction(() => document.getElementById('saved').textContent === 'Uloženo v zařízení');

  await page.click('#header-back');
  await screen(page, 'projects');
  await cardMenu(page, 'Držák', 'Kopie');
  await toastSays(page, 'Vytvořena kopie: Držák(2)');

  // A sub-project of Držák, proposed as Plate 1.
  await cardMenu(page, 'Držák', '＋ Podprojekt');
  assert.equal(await text(page, '#name-title'), 'Nový podprojekt (Držák)');
  assert.equal(await page.inputValue('#name-input'), 'Plate 1');
  await nameDialog(page, 'Plate 1');
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'Plate 1');
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  const card = page.locator('article.project-card', { has: page.locator('.card-open .card-name', { hasText: /^Držák$/ }) });
  assert.equal(await card.locator('.subprojects h3').textContent(), 'Podprojekty / platy (1)');
  // A sub-project offers no sub-projects of its own.
  await page.click('[aria-label="Možnosti podprojektu Plate 1"]');
  assert.deepEqual(await page.$$eval('#card-menu button', (b) => b.map((x) => x.textContent)), ['Přejmenovat', 'Kopie', 'Uložit do knihovny', 'Smazat']);
  await page.keyboard.press('Escape');

  // Search: accents and case do not matter; a matching sub-project keeps its root.
  const shown = () => page.$$eval('#project-list .card-open .card-name, #project-list .subproject .card-name', (n) => n.map((x) => x.textContent));
  await page.fill('#project-search', 'drzak');
  assert.deepEqual((await shown()).sort(), ['DRŽÁK(1)', 'Držák', 'Držák(2)', 'Plate 1']);
  await page.fill('#project-search', 'plate');
  assert.deepEqual(await shown(), ['Držák', 'Plate 1']);
  await page.fill('#project-search', 'nic takového');
  assert.match(await text(page, '#project-list'), /nic nenašlo/);
  await page.fill('#project-search', '');

  // Deleting the root of the open sub-project closes it.
  await page.click('.subproject-open:has-text("Plate 1")');
  await screen(page, 'editor');
  await page.click('#header-back');
  await screen(page, 'projects');
  await cardMenu(page, 'Držák', 'Smazat');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await text(page, '#confirm-title'), 'Smazat „Držák“?');
  assert.equal(await text(page, '#confirm-text'), 'Smaže se tento projekt včetně jeho 1 podprojektů a uložených verzí. Stažené zálohy zůstanou zachované.');
  assert.equal(await text(page, '#confirm-ok'), 'Smazat projekt');
  await page.click('#confirm-ok');
  await page.waitForSelector('#confirm-dialog', { state: 'hidden' });
  await page.waitForFunction(() => ![...document.querySelectorAll('#project-list .card-name')].some((n) => n.textContent === 'Plate 1'));
  assert.deepEqual((await shown()).sort(), ['DRŽÁK(1)', 'Držák(2)']);
  assert.equal(await text(page, '#project-title'), 'Morvanel');
  assert.equal(await page.evaluate(() => localStorage.getItem('nubrelko-active')), null);
  const left = await repo(page, (r) => r.list());
  assert.deepEqual(left.map((p) => p.name).sort(), ['DRŽÁK(1)', 'Držák(2)']);

  // A project without sub-projects gets the short text.
  await cardMenu(page, 'Držák(2)', 'Smazat');
  assert.equal(await text(page, '#confirm-text'), 'Smaže se tento projekt včetně jeho uložených verzí. Stažené zálohy zůstanou zachované.');
  await page.click('#confirm-dialog [value="cancel"]');
  assert.equal((await repo(page, (r) => r.list())).length, 2);

  assert.deepEqual(errors, []);
  await context.close();
});

// Counts the page's writes of project records from now on.
const countProjectWrites = (page) => page.evaluate(() => {
  window.projectWrites = 0;
  const put = IDBObjectStore.prototype.put;
  IDBObjectStore.prototype.put = function (...args) {
    if (this.name === 'projects') window.projectWrites += 1;
    return put.apply(this, args);
  };
});
// Waits until no save runs any more and answers the number of writes.
const settledWrites = (page) => page.evaluate(async () => {
  await (await import('/app.js')).flush();
  return window.projectWrites;
});
// Stops the page's clock: from now on its timers fire only when the test
// moves the clock on.
const pauseClock = async (page) => page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000));

test('quick edits are stored once after the pause and survive a reload', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client({ clock: true });
  const project = await createProject(page, 'Edits');
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');
  await pauseClock(page);
  await countProjectWrites(page);

  // Three edits typed 100 ms apart: one save 350 ms after the last.
  for (const d of [doc('a'), doc('a', 'b'), doc('a', 'b', 'c')]) {
    await page.evaluate(async (x) => (await import('/app.js')).editDocument(x), d);
    await page.clock.runFor(100);
  }
  await page.clock.runFor(249);
  assert.equal(await text(page, '#saved'), 'Ukládám…');
  assert.equal(await page.evaluate(() => window.projectWrites), 0);
  await page.clock.runFor(1);
  await page.waitForFunction(() => document.getElementById('saved').textContent === 'Uloženo v zařízení');
  // Any further planned save would be due by now.
  await page.clock.runFor(10_000);
  assert.equal(await settledWrites(page), 1);
  const stored = await repo(page, (r, id) => r.get(id), project.id);
  assert.equal(stored.revision, 2);
  assert.equal(stored.recovery.length, 1);
  assert.deepEqual(stored.document, doc('a', 'b', 'c'));

  // An edit equal to the current document is no edit.
  await page.evaluate(async (d) => (await import('/app.js')).editDocument(d), doc('a', 'b', 'c'));
  assert.equal(await text(page, '#saved'), 'Uloženo v zařízení');

  // After a reload the project is open again with the stored document.
  await page.clock.resume();
  await page.reload();
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'Edits');
  assert.deepEqual(await page.$$eval('#editor-bodies li > span:nth-child(2)', (n) => n.map((x) => x.textContent)), ['a', 'b', 'c']);
  assert.equal(await text(page, '#saved'), 'Uloženo v zařízení');
  await pauseClock(page);
  await countProjectWrites(page);

  // An edit made while a save runs is stored by the next pass of the same flush.
  const after = await page.evaluate(async ([first, second]) => {
    const m = await import('/app.js');
    const put = IDBObjectStore.prototype.put;
    let pending = true;
    IDBObjectStore.prototype.put = function (...args) {
      if (pending && this.name === 'projects') {
        pending = false;
        m.editDocument(second);
      }
      return put.apply(this, args);
    };
    try {
      m.editDocument(first);
      await m.flush();
    } finally {
      IDBObjectStore.prototype.put = put;
    }
    return document.getElementById('saved').textContent;
  }, [doc('x'), doc('x', 'y')]);
  assert.equal(after, 'Uloženo v zařízení');
  await page.clock.runFor(10_000);
  assert.equal(await settledWrites(page), 2);
  const twice = await repo(page, (r, id) => r.get(id), project.id);
  assert.equal(twice.revision, 4);
  assert.deepEqual(twice.document, doc('x', 'y'));
  assert.deepEqual(twice.recovery[0].document, doc('x'));

  // Two flushes in one turn share one save instead of storing one revision twice.
  const both = await page.evaluate(async (d) => {
    const m = await import('/app.js');
    m.editDocument(d);
    return (await Promise.allSettled([m.flush(), m.flush()])).map((r) => r.reason?.message ?? r.status);
  }, doc('x', 'y', 'z'));
  assert.deepEqual(both, ['fulfilled', 'fulfilled']);
  assert.equal(await page.isVisible('#save-error'), false);
  assert.equal(await settledWrites(page), 3);
  assert.equal((await repo(page, (r, id) => r.get(id), project.id)).revision, 5);

  // Saved versions: choosing one makes it current and keeps the current one.
  await page.click('#versions-open');
  await page.waitForSelector('#versions-dialog[open]');
  const versions = await page.$$eval('#versions-list .version-info', (n) => n.map((x) => x.textContent));
  assert.deepEqual(versions, ['2 tělesa', '1 těleso', '3 tělesa', '0 těles']);
  // An edit not stored yet goes into the saved versions before the restore.
  await page.evaluate(async (d) => (await import('/app.js')).editDocument(d), doc('čeká'));
  await page.click('#versions-list li:nth-child(3) button');
  await toastSays(page, 'Starší verze obnovena. Předchozí stav je uložený ve verzích.');
  const restored = await repo(page, (r, id) => r.get(id), project.id);
  assert.deepEqual(restored.document, doc('a', 'b', 'c'));
  assert.deepEqual(restored.recovery[0].document, doc('čeká'));
  assert.deepEqual(restored.recovery[1].document, doc('x', 'y', 'z'));

  assert.deepEqual(errors, []);
  await context.close();
});

test('a failed save keeps the edits, the screen and offers backup, retry and reload', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();
  const project = await createProject(page, 'Sdílený', doc('a'));
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');

  // A second page raises the revision.
  const other = await context.newPage();
  await open(other);
  await repo(other, (r, a) => r.save(a.id, 1, { document: a.document }), { id: project.id, document: doc('z') });

  await page.evaluate(async (d) => (await import('/app.js')).editDocument(d), doc('a', 'mine'));
  await page.waitForSelector('#save-error:not([hidden])');
  assert.equal(await text(page, '#save-error-message'), STALE);
  assert.equal(await text(page, '#saved'), 'Neuloženo · stáhni zálohu');
  assert.equal(await page.evaluate(() => document.getElementById('saved').classList.contains('error')), true);
  assert.deepEqual([await text(page, '#error-backup'), await text(page, '#save-error-retry'), await text(page, '#save-error-reload')],
    ['↓ Záloha změn', 'Zkusit uložit', 'Načíst uložený stav']);

  // Switching screens first stores; the failure keeps the editor.
  await page.click('[data-nav="library"]');
  await toastSays(page, STALE);
  assert.deepEqual(await visibleScreens(page), ['editor']);
  assert.equal(await hash(page), '#editor');
  await page.evaluate(() => { location.hash = 'stock'; });
  await page.waitForFunction(() => location.hash === '#editor');
  assert.deepEqual(await visibleScreens(page), ['editor']);

  // The backup download carries the unsaved document.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#error-backup')]);
  assert.equal(download.suggestedFilename(), 'Sdílený.morvanel.json');
  await toastSays(page, 'Záloha projektu připravena ke stažení');
  const file = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.equal(file.format, 'nubrelko');
  assert.equal(file.name, 'Sdílený');
  assert.deepEqual(file.bodies, doc('a', 'mine').bodies);

  await page.click('#save-error-retry');
  await toastSays(page, STALE);
  assert.equal(await page.isVisible('#save-error'), true);

  // The unload warning stands while edits are unsaved.
  const warned = await page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  });
  assert.equal(warned, true);

  // Loading the stored state drops the edits after the confirmation.
  await page.click('#save-error-reload');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await text(page, '#confirm-title'), 'Načíst poslední uložený stav?');
  assert.equal(await text(page, '#confirm-text'), 'Neuložené změny budou zahozeny. Před pokračováním si stáhni zálohu.');
  assert.equal(await text(page, '#confirm-ok'), 'Načíst uložený stav');
  await page.click('#confirm-ok');
  await page.waitForSelector('#save-error', { state: 'hidden' });
  assert.equal(await text(page, '#saved'), 'Uloženo v zařízení');
  assert.deepEqual(await page.$$eval('#editor-bodies li > span:nth-child(2)', (n) => n.map((x) => x.textContent)), ['z']);
  await page.click('[data-nav="library"]');
  await screen(page, 'library');
  const stored = await repo(page, (r, id) => r.get(id), project.id);
  assert.equal(stored.revision, 2);
  assert.deepEqual(stored.document, doc('z'));
  assert.equal(await page.evaluate(() => {
    const e = new Event('beforeunload', { cancelable: true });
    window.dispatchEvent(e);
    return e.defaultPrevented;
  }), false);

  assert.deepEqual(errors, []);
  await context.close();
});

test('the address fragment chooses the screen', { timeout: 120_000 }, async () => {
  const { context, page } = await client({ path: '/index.html#stock' });
  await screen(page, 'stock');
  assert.deepEqual(await visibleScreens(page), ['stock']);
  assert.equal(await page.getAttribute('[data-nav="stock"]', 'aria-current'), 'page');
  assert.equal(await hash(page), '#stock');

  await open(page, '/index.html#neexistuje');
  await screen(page, 'projects');
  assert.equal(await hash(page), '#projects');

  // Changing the fragment later switches too; "login" while signed in is the projects.
  await page.evaluate(() => { location.hash = 'library'; });
  await screen(page, 'library');
  await page.evaluate(() => { location.hash = 'login'; });
  await page.waitForFunction(() => location.hash === '#projects');
  assert.deepEqual(await visibleScreens(page), ['projects']);

  // The settings open on the printers tab; the settings event defaults to quotes.
  await page.click('[data-nav="settings"]');
  await screen(page, 'settings');
  assert.equal(await page.getAttribute('[data-settings-tab="printers"]', 'aria-selected'), 'true');
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:show-settings')));
  await page.waitForSelector('[data-settings-panel="quotes"]:not([hidden])');
  await context.close();
});

test('clicks made while the first screen loads run in order', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client({
    init: () => {
      window.shownScreens = [];
      const replace = history.replaceState.bind(history);
      history.replaceState = (state, title, url) => {
        window.shownScreens.push(String(url).split('#')[1]);
        return replace(state, title, url);
      };
      let clicked = false;
      new MutationObserver(() => {
        const appRoot = document.getElementById('app');
        if (clicked || !appRoot || appRoot.hidden) return;
        clicked = true;
        for (const name of ['library', 'stock', 'settings']) document.querySelector(`.app-nav [data-nav="${name}"]`).click();
      }).observe(document, { attributes: true, subtree: true, attributeFilter: ['hidden'] });
    },
  });
  await page.waitForFunction(() => window.shownScreens.length >= 4);
  await screen(page, 'settings');
  assert.deepEqual(await page.evaluate(() => window.shownScreens), ['projects', 'library', 'stock', 'settings']);
  assert.deepEqual(await visibleScreens(page), ['settings']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a phone shell bridge that throws does not stop start-up', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client({
    init: () => {
      const fail = () => { throw new Error('bridge down'); };
      window.PlaxitorNative = { hasRecoveredPhoto: fail, clearRecoveredPhoto: fail, setSyncKey: fail };
    },
  });
  await screen(page, 'projects');
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains('pc')), false);
  assert.equal(await text(page, '#saved'), 'Projekty se ukládají v telefonu');
  const calls = await page.evaluate(async () => {
    const n = await import('/native.js');
    return [n.hasBridge(), n.hasRecoveredPhoto(), n.printHtml('<p>x</p>', 't'), n.getCapturedPrints()];
  });
  assert.deepEqual(calls, [true, false, false, []]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('a camera photo that survived a restart goes back into its input', { timeout: 120_000 }, async () => {
  const context = await shared.browser.newContext(PHONE);
  const jpeg = Buffer.from('ffd8ffe000104a46494600010100000100010000ffd9', 'hex');
  await context.route('**/__native/recovered-photo.jpg', (route) => route.fulfill({ status: 200, contentType: 'image/jpeg', body: jpeg }));
  await context.addInitScript(() => {
    window.bridgeCalls = [];
    window.PlaxitorNative = {
      hasRecoveredPhoto: () => true,
      clearRecoveredPhoto: () => window.bridgeCalls.push('clear'),
    };
    localStorage.setItem('plaxitor-capture-input', 'part-camera');
    document.addEventListener('DOMContentLoaded', () => {
      const input = Object.assign(document.createElement('input'), { type: 'file', id: 'part-camera' });
      input.setAttribute('capture', 'environment');
      input.addEventListener('change', () => { window.received = [input.files[0].name, input.files[0].type, input.files[0].size]; });
      document.body.append(input);
    });
  });
  const page = await context.newPage();
  await open(page);
  await toastSays(page, 'Fotka z fotoaparátu byla obnovena.');
  assert.deepEqual(await page.evaluate(() => window.received), ['fotka.jpg', 'image/jpeg', jpeg.length]);
  await page.waitForFunction(() => window.bridgeCalls.includes('clear'));
  await context.close();
});

test('card menus stay between the header and the navigation bar', { timeout: 120_000 }, async () => {
  const { context, page } = await client({ options: PHONE });
  await repo(page, async (r) => {
    for (let i = 1; i <= 14; i++) await r.create({ name: `Díl ${String(i).padStart(2, '0')}` });
  });
  await open(page);
  await screen(page, 'projects');
  // Scroll first and let the scroll event pass: scrolling closes menus.
  const frames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  const press = async (locator) => {
    await locator.scrollIntoViewIfNeeded();
    await frames();
    await locator.click();
  };
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await frames();
  const last = page.locator('[data-menu]').last();
  await press(last);
  await page.waitForSelector('#card-menu:not([hidden])');
  const box = await page.evaluate(() => {
    const r = (s) => document.querySelector(s).getBoundingClientRect();
    return { menu: r('#card-menu'), header: r('.app-header'), nav: r('.app-nav'), button: r('[aria-expanded="true"]') };
  });
  assert.ok(box.menu.top >= box.header.bottom, 'below the header');
  assert.ok(box.menu.bottom <= box.nav.top, 'above the navigation bar');
  assert.ok(box.menu.bottom <= box.button.top, 'opened above its button');
  assert.ok(box.menu.left >= 0 && box.menu.right <= 390);
  // One menu at a time: another card's button (one in view, not under the
  // open menu) opens its own menu instead.
  const other = await page.evaluate(() => {
    const menu = document.getElementById('card-menu').getBoundingClientRect();
    const top = document.querySelector('.app-header').getBoundingClientRect().bottom;
    const bottom = document.querySelector('.app-nav').getBoundingClientRect().top;
    const buttons = [...document.querySelectorAll('[data-menu]')];
    for (let i = buttons.length - 2; i >= 0; i--) {
      const r = buttons[i].getBoundingClientRect();
      const covered = r.right > menu.left && r.left < menu.right && r.bottom > menu.top && r.top < menu.bottom;
      if (r.top >= top && r.bottom <= bottom && !covered) return i;
    }
    return -1;
  });
  assert.ok(other >= 0);
  await page.locator('[data-menu]').nth(other).click();
  assert.equal(await page.locator('[aria-expanded="true"]').count(), 1);
  assert.equal(await page.locator('[data-menu]').nth(other).getAttribute('aria-expanded'), 'true');
  // Scrolling or a press outside closes it.
  await page.evaluate(() => window.scrollBy(0, -60));
  await page.waitForSelector('#card-menu', { state: 'hidden' });
  await press(page.locator('[data-menu]').nth(12));
  await page.waitForSelector('#card-menu:not([hidden])');
  await page.click('#project-title');
  await page.waitForSelector('#card-menu', { state: 'hidden' });
  await context.close();
});

test('the library keeps copies with tags and opens them as new projects', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();
  await createProject(page, 'Držák', doc('a', 'b'));
  await open(page);
  await screen(page, 'projects');
  await cardMenu(page, 'Držák', 'Uložit do knihovny');
  await toastSays(page, 'Kopie projektu uložena do Knihovny');

  await page.click('[data-nav="library"]');
  await screen(page, 'library');
  await page.click('[data-item-menu]');
  await page.click('#card-menu button:text-is("Název a štítky")');
  await page.fill('#library-item-name', 'Držák stěnový');
  await page.fill('#library-item-tags', ' Kuchyň, držák ,KUCHYŇ,, ');
  await page.click('#library-item-form [type="submit"]');
  await page.waitForSelector('#library-item-dialog', { state: 'hidden' });
  await page.waitForFunction(() => document.querySelectorAll('#library-tags button').length === 2);
  assert.deepEqual(await page.$$eval('#library-tags button', (b) => b.map((x) => x.textContent)), ['držák', 'kuchyň']);
  const item = (await repo(page, (r) => r.listLibrary()))[0];
  assert.deepEqual(item.tags, ['kuchyň', 'držák']);

  await page.click('#library-tags button:text-is("kuchyň")');
  assert.equal(await page.locator('#library-list .library-card').count(), 1);
  await page.fill('#library-search', 'stenovy');
  assert.equal(await page.locator('#library-list .library-card').count(), 1);
  await page.fill('#library-search', 'police');
  assert.equal(await page.locator('#library-list .library-card').count(), 0);
  await page.fill('#library-search', '');

  await page.click('#library-list .card-open');
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'Držák stěnový');
  assert.equal((await repo(page, (r) => r.list())).length, 2);

  await page.click('[data-nav="library"]');
  await screen(page, 'library');
  await page.click('[data-item-menu]');
  await page.click('#card-menu button:text-is("Odebrat")');
  assert.equal(await text(page, '#confirm-title'), 'Odebrat „Držák stěnový“?');
  assert.equal(await text(page, '#confirm-text'), 'Smaže se uložená kopie v Knihovně.');
  assert.equal(await text(page, '#confirm-ok'), 'Odebrat z Knihovny');
  await page.click('#confirm-ok');
  await page.waitForFunction(() => !document.querySelector('#library-list .library-card'));
  assert.deepEqual(await repo(page, (r) => r.listLibrary()), []);

  // Parts of the open project go to the library with a name and at least one part.
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  await page.click('.card-open:has-text("Držák stěnový")');
  await screen(page, 'editor');
  await page.click('#library-save-open');
  await page.waitForSelector('#library-save-dialog[open]');
  await page.fill('#library-save-name', '');
  await page.click('#library-save-form [type="submit"]');
  assert.equal(await text(page, '#library-save-status'), 'Zadej název položky.');
  await page.fill('#library-save-name', 'Jen díl');
  await page.uncheck('#library-save-bodies input >> nth=0');
  await page.uncheck('#library-save-bodies input >> nth=1');
  await page.click('#library-save-form [type="submit"]');
  assert.equal(await text(page, '#library-save-status'), 'Vyber alespoň jeden díl.');
  await page.check('#library-save-bodies input >> nth=1');
  await page.fill('#library-save-tags', 'M3, m3');
  await page.click('#library-save-form [type="submit"]');
  await page.waitForSelector('#library-save-dialog', { state: 'hidden' });
  const parts = (await repo(page, (r) => r.listLibrary()))[0];
  assert.equal(parts.name, 'Jen díl');
  assert.deepEqual(parts.tags, ['m3']);
  assert.deepEqual(parts.document.bodies.map((b) => b.name), ['b']);

  assert.deepEqual(errors, []);
  await context.close();
});

test('the settings form stores every member cleaned', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();
  await page.click('[data-nav="settings"]');
  await screen(page, 'settings');
  await page.click('[data-settings-tab="cad"]');
  assert.equal(await page.inputValue('#setting-unit'), 'mm');
  assert.equal(await page.isChecked('#setting-grid'), true);
  await page.selectOption('#setting-unit', 'cm');
  await page.selectOption('#setting-snap', '0.5');
  await page.selectOption('#setting-sculptSymmetry', 'r6');
  await page.check('#setting-ortho');
  await page.uncheck('#setting-grid');
  await page.fill('#setting-clearance', '');
  await page.click('#settings-form [type="submit"]');
  await toastSays(page, 'Nastavení uloženo');
  const stored = await repo(page, (r) => r.settings());
  assert.equal(stored.unit, 'cm');
  assert.equal(stored.snap, 0.5);
  assert.equal(stored.sculptSymmetry, 'r6');
  assert.equal(stored.ortho, true);
  assert.equal(stored.grid, false);
  assert.equal(stored.clearance, 0.3);
  assert.equal(Object.keys(stored).length, 19);
  assert.deepEqual(errors, []);
  await context.close();
});

function findBackups(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const full = join(dir, name);
    const st = statSync(full, { throwIfNoEntry: false });
    if (!st) continue;
    if (st.isDirectory() && !['profile', 'bin'].includes(name)) out.push(...findBackups(full));
    else if (st.isFile() && name.startsWith('morvanel-zaloha-')) out.push(full);
  }
  return out;
}

test('the desktop backup reaches the launcher as a full-backup document', { timeout: 120_000 }, async () => {
  const context = await shared.browser.newContext(DESKTOP);
  const page = await context.newPage();
  await page.clock.install();
  // The clock replaces the page's performance object: wait for the screen.
  await page.goto(`${ORIGIN}/index.html`);
  await screen(page, 'projects');
  const project = await createProject(page, 'Zálohovaný', doc('a'));
  await repo(page, (r, id) => r.saveToLibrary(id), project.id);
  await page.evaluate(() => {
    localStorage.setItem('plaxitor-print-profile', '{"nozzle":0.4}');
    localStorage.setItem('plaxitor-extras', 'nečitelné');
  });
  // The repository writes of another page do not schedule here: the first
  // backup runs 30 seconds after start-up.
  const posted = page.waitForRequest((r) => r.url() === `${ORIGIN}/__quelpo/backup` && r.method() === 'POST');
  await page.clock.fastForward(31_000);
  const request = await posted;
  const response = await request.response();
  const body = JSON.parse(request.postData());

  assert.equal(request.headers()['content-type'], 'application/json');
  assert.equal(body.format, 'plaxitor-full-backup');
  assert.equal(body.version, 1);
  assert.ok(!Number.isNaN(Date.parse(body.savedAt)));
  assert.deepEqual(Object.keys(body.records).sort(), [`l:${project.id}`, `p:${project.id}`, 'x:profile']);
  const p = body.records[`p:${project.id}`];
  assert.equal(p.name, 'Zálohovaný');
  assert.deepEqual(p.document, doc('a'));
  for (const m of ['revision', 'recovery', 'thumbnail', 'thumbnailVersion']) assert.equal(m in p, false, m);
  assert.equal('thumbnail' in body.records[`l:${project.id}`], false);
  assert.deepEqual(body.records['x:profile'], { nozzle: 0.4 });
  // No workshop database is created by collecting.
  assert.deepEqual(await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name)), ['nubrelko']);

  // The launcher wrote the document into the backup folder of its home.
  assert.ok(response.status() >= 200 && response.status() < 300, `backup answered ${response.status()}`);
  const files = findBackups(shared.app.home);
  assert.equal(files.length, 1);
  assert.deepEqual(JSON.parse(readFileSync(files[0], 'utf8')), body);
  await context.close();
});

test('restoring a version when the pending edits cannot be stored changes nothing', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  const project = await createProject(page, 'Verze', doc('a'));
  await repo(page, (r, id) => r.save(id, 1, { document: { bodies: [], photoDraft: null } }), project.id);
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');
  // Another page stores a newer revision: this page's saves now fail.
  await repo(page, (r, id) => r.save(id, 2, { document: { bodies: [], photoDraft: null, parameters: [{ name: 'x', value: 1 }] } }), project.id);
  await page.evaluate(async (d) => (await import('/app.js')).editDocument(d), doc('a', 'mine'));
  await page.waitForSelector('#save-error:not([hidden])');

  await page.click('#versions-open');
  await page.waitForSelector('#versions-dialog[open]');
  await page.click('#versions-list li:first-child button');
  await page.waitForFunction((t) => document.getElementById('versions-status').textContent === t, STALE);
  await toastSays(page, STALE);
  assert.equal(await page.isVisible('#versions-dialog'), true);
  await page.click('#versions-dialog [value="cancel"]');
  await page.waitForSelector('#versions-dialog', { state: 'hidden' });
  const inMemory = await page.evaluate(async () => (await import('/app-state.js')).shell.current.document.bodies.map((b) => b.name));
  assert.deepEqual(inMemory, ['a', 'mine']);
  assert.equal(await text(page, '#saved'), 'Neuloženo · stáhni zálohu');

  // The backup of the changes still holds the unsaved edits.
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#error-backup')]);
  const file = JSON.parse(readFileSync(await download.path(), 'utf8'));
  assert.deepEqual(file.bodies, doc('a', 'mine').bodies);
  assert.deepEqual(errors, []);
});

test('an edit made while the next project is read is stored in its own project', { timeout: 180_000 }, async () => {
  const { page, errors } = await client();
  const first = await createProject(page, 'První', doc('a'));
  const second = await createProject(page, 'Druhý', doc('b'));
  await repo(page, (r, id) => r.saveToLibrary(id), second.id);
  const backupFile = JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Ze souboru', ...doc('c') });

  // The next read of a project other than the open one gets an edit of the
  // open project while it runs.
  const armEdit = (label) => page.evaluate(async (l) => {
    const m = await import('/app.js');
    const { shell } = await import('/app-state.js');
    const get = shell.repo.get;
    shell.repo.get = (id) => {
      const reading = get(id);
      if (id !== shell.current?.id) {
        shell.repo.get = get;
        const bodies = [...shell.current.document.bodies, { ...shell.current.document.bodies[0], id: `b-${l}`, name: l }];
        m.editDocument({ ...shell.current.document, bodies });
      }
      return reading;
    };
  }, label);

  const ways = [
    ['card', 'Druhý', async () => {
      await page.click('[data-nav="projects"]');
      await screen(page, 'projects');
      await armEdit('card');
      await page.click('.card-open:has-text("Druhý")');
    }],
    ['import', 'Ze souboru', async () => {
      await page.click('[data-nav="projects"]');
      await screen(page, 'projects');
      await armEdit('import');
      const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-project')]);
      await chooser.setFiles({ name: 'ze-souboru.json', mimeType: 'application/json', buffer: Buffer.from(backupFile) });
    }],
    ['library', 'Druhý', async () => {
      await page.click('[data-nav="library"]');
      await screen(page, 'library');
      await armEdit('library');
      await page.click('#library-list .card-open');
    }],
  ];
  for (const [label, next, switchProject] of ways) {
    await page.evaluate(async (id) => (await import('/app.js')).openProject(id), first.id);
    await screen(page, 'editor');
    await switchProject();
    await page.waitForFunction((n) => document.getElementById('project-title').textContent.startsWith(n)
      && !document.querySelector('[data-screen="editor"][aria-busy]') && !document.querySelector('[data-screen="editor"][hidden]'), next);
    const stored = await repo(page, (r, id) => r.get(id), first.id);
    assert.equal(stored.document.bodies.at(-1).name, label, label);
    assert.equal(await page.isVisible('#save-error'), false, label);
  }
  assert.deepEqual(errors, []);
});

test('reduced motion: the switch, its stored choice and the system preference', { timeout: 120_000 }, async () => {
  // Unset, the system's preference decides.
  const reduced = await client({ options: { ...DESKTOP, reducedMotion: 'reduce' } });
  const classOn = (page) => page.evaluate(() => document.documentElement.classList.contains('reduce-motion'));
  assert.equal(await classOn(reduced.page), true);
  const transition = (page) => page.$eval('.button', (b) => getComputedStyle(b).transitionDuration);
  assert.match(await transition(reduced.page), /^0s(, 0s)*$/);
  await reduced.context.close();

  const { page, errors } = await client();
  assert.equal(await classOn(page), false);
  assert.notEqual(await transition(page), '0s');
  await page.click('[data-nav="settings"]');
  await screen(page, 'settings');
  await page.click('[data-settings-tab="about"]');
  assert.equal(await page.isChecked('#reduced-motion'), false);
  await page.check('#reduced-motion');
  assert.equal(await classOn(page), true);
  assert.match(await transition(page), /^0s(, 0s)*$/);
  assert.equal(await page.evaluate(() => localStorage.getItem('plaxitor-reduced-motion')), '1');
  await page.reload();
  await screen(page, 'settings');
  assert.equal(await classOn(page), true);
  await page.click('[data-settings-tab="about"]');
  assert.equal(await page.isChecked('#reduced-motion'), true);
  // Switched off, it stays off even where the system asks for less motion.
  await page.uncheck('#reduced-motion');
  assert.equal(await page.evaluate(() => localStorage.getItem('plaxitor-reduced-motion')), '0');
  await page.emulateMedia({ reducedMotion: 'reduce' });
  await page.reload();
  await screen(page, 'settings');
  assert.equal(await classOn(page), false);
  assert.deepEqual(errors, []);
});

test('the local sample assembly next to the page becomes a new project', { timeout: 120_000 }, async () => {
  // Without the file the launcher answers 404 and no button is offered.
  const plain = await client();
  await plain.page.waitForSelector('#local-sample-card[data-checked="absent"]', { state: 'attached' });
  assert.equal(await plain.page.isVisible('#local-sample-card'), false);
  await plain.context.close();

  // The launcher serves only its own tree, so the one file is answered here.
  const assembly = JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Stůl s policí', ...doc('Deska', 'Police') });
  const seen = [];
  let available = true;
  const context = await shared.browser.newContext(DESKTOP);
  await context.route('**/local-models/desk-shelf/assembly.json', (route) => {
    seen.push(route.request().method());
    if (!available && route.request().method() === 'GET') return route.fulfill({ status: 404, body: 'nic' });
    return route.fulfill({ status: 200, contentType: 'application/json', body: assembly });
  });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await open(page, '/index.html#designer');
  await page.waitForSelector('#local-sample-card[data-checked="offered"]');
  assert.deepEqual(seen, ['HEAD']);

  // The file gone meanwhile: the dialog says so and stays open.
  available = false;
  await page.click('#local-sample-open');
  await page.waitForSelector('#local-sample-dialog[open]');
  await page.click('#local-sample-create');
  await page.waitForFunction(() => document.getElementById('local-sample-status').textContent === 'Místní sestava není dostupná.');
  assert.equal(await page.isVisible('#local-sample-dialog'), true);

  available = true;
  await page.click('#local-sample-create');
  await page.waitForSelector('#local-sample-dialog', { state: 'hidden' });
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'Stůl s policí');
  const [stored] = await repo(page, (r) => r.list());
  assert.deepEqual(stored.document.bodies, doc('Deska', 'Police').bodies);
  assert.deepEqual(seen, ['HEAD', 'GET', 'GET']);
  assert.deepEqual(errors, []);
});
