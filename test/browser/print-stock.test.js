// The workshop screen "Správa 3D tisku" in chromium against the real
// launcher: adding spools, the card steps with their undo, a note-only
// edit, filters and search, the shopping list, the blinking of empty
// spools, reloads after sync, the desktop backup's records and the print
// dialog's stock row.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { clientsOfOneBrowser, toastSays, DESKTOP } from '../support/client.js';

const openClient = clientsOfOneBrowser();

const SPOOLS = [
  { id: 1001, label: 'Černá PETG', material: 'PETG', brand: 'Prusament', color: 'Černá', qty: 3, left: 612, net: 1000, priceCents: 59900, quality: 'good' },
  { id: 1002, label: 'PLA · Bílá · Fillamentum', material: 'PLA', brand: 'Fillamentum', color: 'Bílá', qty: 0, left: 0, net: 1000, priceCents: 49900, quality: 'medium' },
  { id: 1003, label: 'ASA Modrá', material: 'ASA', qty: 1, left: 750, net: 750, priceCents: 65050, quality: 'bad', note: 'na venek' },
];

// Stores the spools through the write path and opens the stock tab.
async function stockWith(page, spools) {
  await page.evaluate(async (list) => {
    const { changeStore } = await import('/print-stock-db.js');
    await changeStore('spools', (s) => Promise.all(list.map((r) => s.put(r))));
  }, spools);
  await page.evaluate(() => { location.hash = 'stock'; });
  await page.waitForSelector('[data-screen="stock"]:not([hidden]):not([aria-busy])');
  await page.click('#stock-tab-spools');
  await page.waitForFunction((n) => document.querySelectorAll('#stock-cards .spool-card').length === n, spools.length);
}

const stored = (page, id) => page.evaluate(async (key) => {
  const { readStore } = await import('/print-stock-db.js');
  return (await readStore('spools')).find((s) => s.id === key) ?? null;
}, id);
const card = (page, id) => `#stock-cards .spool-card[data-id="${id}"]`;
const cardCount = (page, id) => page.textContent(`${card(page, id)} .spool-count strong`);
const visibleIds = (page) => page.$$eval('#stock-cards .spool-card', (all) => all.map((c) => Number(c.dataset.id)));

// Notes every text the stock's loading line shows.
const watchLoading = () => {
  window.loadingTexts = [];
  new MutationObserver(() => {
    const line = document.getElementById('stock-loading');
    if (line && !line.hidden && line.textContent) window.loadingTexts.push(line.textContent);
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
};

test('adding spools: the dialog saves on Enter, 0 pieces store 0 g, Esc closes, the empty state adds', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient({ init: watchLoading });
  await page.evaluate(() => { location.hash = 'stock'; });
  await page.waitForSelector('#stock-overview-cards .stock-empty button');
  assert.deepEqual(await page.evaluate(() => [...new Set(window.loadingTexts)]), ['Načítám sklad…']);
  assert.equal(await page.$eval('#stock-loading', (l) => l.hidden), true);
  await page.click('#stock-overview-cards .stock-empty button');
  await page.waitForSelector('#stock-add-dialog[open]');
  assert.equal(await page.inputValue('#stock-add-form [name=printTemp]'), '230–255 °C');
  await page.selectOption('#stock-add-form [name=material]', 'PLA');
  assert.equal(await page.inputValue('#stock-add-form [name=printTemp]'), '195–220 °C');
  await page.fill('#stock-add-form [name=color]', 'zluta');
  assert.equal(await page.inputValue('#stock-add-form [name=hex]'), '#facc15');
  await page.fill('#stock-add-form [name=brand]', 'prusa research');
  await page.fill('#stock-add-form [name=pieces]', '0');
  await page.fill('#stock-add-form [name=price]', '1,005');
  await page.press('#stock-add-form [name=price]', 'Enter');
  await toastSays(page, 'Cívka „PLA · Žlutá · Prusament“ přidána do skladu.');
  assert.equal(await page.$eval('#stock-add-dialog', (d) => d.open), false);
  const rows = await page.evaluate(async () => (await import('/print-stock-db.js')).readStore('spools'));
  assert.equal(rows.length, 1);
  assert.deepEqual([rows[0].qty, rows[0].left, rows[0].priceCents, rows[0].brand, rows[0].color], [0, 0, 101, 'Prusament', 'Žlutá']);
  assert.ok(rows[0].id > 1e15 && rows[0]._mod > 0);

  await page.click('#stock-overview-add');
  await page.waitForSelector('#stock-add-dialog[open]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#stock-add-dialog:not([open])', { state: 'attached' });
  assert.equal((await page.evaluate(async () => (await import('/print-stock-db.js')).readStore('spools'))).length, 1);
  assert.deepEqual(errors, []);
});

test('card steps with undo, and a note-only edit keeps 612 g', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await stockWith(page, SPOOLS);
  assert.equal(await cardCount(page, 1001), '3 ks · 61 %');
  assert.equal(await page.$eval(`${card(page, 1002)} [data-act=minus]`, (b) => b.disabled), true);
  assert.equal(await page.$eval(`${card(page, 1002)} [data-act=percent]`, (b) => b.disabled), true);

  await page.click(`${card(page, 1001)} [data-act=minus]`);
  await toastSays(page, 'Černá PETG: 2 ks skladem.');
  assert.equal(await cardCount(page, 1001), '2 ks · 61 %');
  await page.click('#stock-undo-button');
  await page.waitForFunction(() => document.querySelector('#stock-cards .spool-card[data-id="1001"] .spool-count strong').textContent === '3 ks · 61 %');
  assert.equal((await stored(page, 1001)).qty, 3);

  await page.click(`${card(page, 1001)} [data-act=percent]`);
  await toastSays(page, 'Černá PETG: zbývá 51 %.');
  assert.equal((await stored(page, 1001)).left, 510);

  // A fresh spool is opened when a piece comes to an empty one.
  await page.click(`${card(page, 1002)} [data-act=plus]`);
  await toastSays(page, 'PLA · Bílá · Fillamentum: 1 ks skladem.');
  assert.deepEqual([(await stored(page, 1002)).qty, (await stored(page, 1002)).left], [1, 1000]);

  // Only the note changes: the grams stay as they were.
  await page.click(`${card(page, 1003)} [data-act=detail]`);
  await page.waitForSelector('#stock-detail-dialog[open]');
  assert.equal(await page.textContent('#stock-detail-dried'), 'Zatím bez záznamu sušení.');
  await page.fill('#stock-detail-form [name=note]', 'jen venku');
  await page.press('#stock-detail-form [name=printTemp]', 'Enter');
  await toastSays(page, 'Cívka aktualizována.');
  const edited = await stored(page, 1003);
  assert.deepEqual([edited.left, edited.note, edited.qty], [750, 'jen venku', 1]);
  await page.evaluate(() => { document.querySelector('#stock-cards .spool-card[data-id="1001"] [data-act=detail]').click(); });
  await page.waitForSelector('#stock-detail-dialog[open]');
  await page.fill('#stock-detail-form [name=note]', 'ok');
  await page.click('#stock-detail-save');
  await toastSays(page, 'Cívka aktualizována.');
  assert.equal((await stored(page, 1001)).left, 510);

  // Removing asks first; "Vrátit" puts the spool back.
  await page.click(`${card(page, 1003)} [data-act=detail]`);
  await page.click('#stock-detail-remove');
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.textContent('#confirm-title'), 'Odebrat „ASA Modrá“?');
  await page.click('#confirm-ok');
  await toastSays(page, 'Cívka odebrána ze skladu.');
  assert.equal(await stored(page, 1003), null);
  await page.click('#stock-undo-button');
  await page.waitForSelector(card(page, 1003));
  assert.equal((await stored(page, 1003)).note, 'jen venku');
  assert.deepEqual(errors, []);
});

test('filters, search, the colour dialog and a reload after sync', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await stockWith(page, SPOOLS);
  await page.fill('#stock-search', 'petg cerna');
  await page.waitForFunction(() => document.querySelectorAll('#stock-cards .spool-card').length === 1);
  assert.deepEqual(await visibleIds(page), [1001]);
  await page.fill('#stock-search', 'venek');
  await page.waitForFunction(() => document.querySelector('#stock-cards .spool-card')?.dataset.id === '1003');
  await page.fill('#stock-search', '');
  await page.selectOption('#stock-quality', 'medium');
  await page.waitForFunction(() => document.querySelectorAll('#stock-cards .spool-card').length === 1);
  assert.deepEqual(await visibleIds(page), [1002]);
  await page.selectOption('#stock-quality', '');
  // The brand select offers what the spools have.
  const brandOptions = await page.$$eval('#stock-brand option', (all) => all.map((o) => o.textContent));
  assert.deepEqual(brandOptions, ['Všechny značky', 'Fillamentum', 'Prusament']);
  await page.selectOption('#stock-brand', 'Prusament');
  await page.waitForFunction(() => document.querySelectorAll('#stock-cards .spool-card').length === 1);
  await page.selectOption('#stock-brand', '');
  // Colour: by field or by whole words of the label.
  await page.click('#stock-color-button');
  await page.waitForSelector('#stock-color-dialog[open]');
  const rows = await page.$$eval('#stock-color-options label', (all) => all.map((l) => l.textContent));
  assert.deepEqual(rows, ['Všechny barvy4 ks', 'Bílá0 ks', 'Černá3 ks', 'Modrá1 ks']);
  await page.click('#stock-color-options input[value="Modrá"]');
  await page.waitForFunction(() => document.querySelectorAll('#stock-cards .spool-card').length === 1);
  assert.equal(await page.textContent('#stock-color-button'), 'Modrá');
  await page.click('#stock-color-button');
  await page.click('#stock-color-options input[value=""]');
  await page.waitForFunction(() => document.querySelectorAll('#stock-cards .spool-card').length === 3);

  // Another device's spool, written by the sync engine: the screen reloads
  // when the engine reports it.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const r = indexedDB.open('plaxitor-filament');
    r.onsuccess = () => {
      const tx = r.result.transaction('spools', 'readwrite');
      tx.objectStore('spools').put({ id: 1004, label: 'TPU Červená', material: 'TPU', qty: 2, left: 500, net: 500, _mod: 5 });
      tx.oncomplete = () => { r.result.close(); resolve(); };
      tx.onerror = () => reject(tx.error);
    };
  }));
  await page.evaluate(() => dispatchEvent(new CustomEvent('plaxitor-sync-applied', { detail: { keys: ['s:spools:1004'] } })));
  await page.waitForSelector('#stock-cards .spool-card[data-id="1004"]');

  // A second page of the client changes a spool: this one hears the write
  // notice and shows it.
  const second = await page.context().newPage();
  await second.goto(page.url().replace(/#.*$/, '').replace('/index.html', '/manifest.webmanifest'));
  await second.evaluate(async () => {
    const { changeStore } = await import('/print-stock-db.js');
    await changeStore('spools', async (s) => s.put({ ...(await s.get(1003)), qty: 9 }));
  });
  await page.waitForFunction(() => document.querySelector('#stock-cards .spool-card[data-id="1003"] .spool-count strong')?.textContent === '9 ks · 100 %');
  await second.close();
  assert.deepEqual(errors, []);
});

test('shopping list: copy with the clipboard granted and refused, and the TXT download', { timeout: 180_000 }, async () => {
  const { page, context, errors } = await openClient();
  await stockWith(page, SPOOLS);
  await page.click('#stock-shopping');
  await page.waitForSelector('#stock-shopping-dialog[open]');
  assert.equal(await page.textContent('#stock-shopping-summary'), '2 barvy k doplnění · odhad 1\u00a0648,50\u00a0Kč');
  const expected = [
    'Nákupní seznam filamentů (Morvanel)',
    '- 2× PLA · Bílá · Fillamentum (PLA, Fillamentum, Bílá) — skladem 0 ks, cca 998,00\u00a0Kč',
    '- 1× ASA Modrá (ASA) — skladem 1 ks, cca 650,50\u00a0Kč',
    'Odhad celkem: 1\u00a0648,50\u00a0Kč',
  ].join('\n');

  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('#stock-shopping-copy');
  await toastSays(page, 'Seznam zkopírován do schránky.');
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), expected);

  await page.evaluate(() => {
    Object.defineProperty(navigator, 'clipboard', { value: { writeText: () => Promise.reject(new DOMException('denied', 'NotAllowedError')) } });
  });
  await page.click('#stock-shopping-copy');
  await toastSays(page, 'Zkopírování není povoleno — použij stažení TXT.');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#stock-shopping-download')]);
  assert.equal(download.suggestedFilename(), 'Nakupni-seznam-filamentu.txt');
  assert.equal(readFileSync(await download.path(), 'utf8'), `${expected}\n`);
  await toastSays(page, 'Nákupní seznam stažen.');
  assert.deepEqual(errors, []);
});

test('empty spools blink, but not under reduced motion', { timeout: 180_000 }, async () => {
  for (const reducedMotion of ['no-preference', 'reduce']) {
    const { page, context } = await openClient({ options: { ...DESKTOP, reducedMotion } });
    try {
      await stockWith(page, SPOOLS);
      const animation = await page.$eval(`${card(page, 1002)} .spool-swatch`, (s) => getComputedStyle(s).animationName);
      assert.equal(animation, reducedMotion === 'reduce' ? 'none' : 'stock-blink');
    } finally {
      await context.close();
    }
  }
});

test('the desktop backup holds the workshop records; the print dialog reads the spools', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await stockWith(page, SPOOLS);
  const keys = await page.evaluate(async () => {
    const { collectLocal } = await import('/sync.js');
    return Object.keys(await collectLocal()).filter((k) => k.startsWith('s:')).sort();
  });
  assert.deepEqual(keys, ['s:spools:1001', 's:spools:1002', 's:spools:1003']);
  const spools = await page.evaluate(async () => (await import('/app.js')).stockApi().getSpools());
  assert.deepEqual(spools.map((s) => [s.id, s.pct, s.swatch]), [[1001, 61, '#22262e'], [1002, 0, '#f1f5f9'], [1003, 100, '#3b82f6']]);
  assert.deepEqual(errors, []);
});

test('the workshop backup on the settings tab: export, restore after a confirmation, a corrupt file refused', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await stockWith(page, SPOOLS);
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.waitForSelector('[data-screen="settings"]:not([hidden]):not([aria-busy])');
  await page.click('#settings-tab-quotes');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#stock-backup-export')]);
  assert.match(download.suggestedFilename(), /^Morvanel-dilna-zaloha-\d{4}-\d\d-\d\d\.json$/);
  const text = readFileSync(await download.path(), 'utf8');
  const backup = JSON.parse(text);
  assert.ok(text.startsWith('{\n  "format": "plaxitor-print-workshop",'));
  assert.deepEqual(backup.spools.map((s) => s.id), [1001, 1002, 1003]);
  await toastSays(page, 'Záloha celé dílny stažena.');

  // A corrupt file changes nothing.
  await page.setInputFiles('#stock-backup-file', { name: 'x.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify({ ...backup, spools: [...backup.spools, 7] })) });
  await toastSays(page, 'Záloha dílny je poškozená: neplatný záznam v seznamu „spools“.');
  await page.setInputFiles('#stock-backup-file', { name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('{nope') });
  await toastSays(page, 'Soubor není platná záloha dílny Morvanel.');

  await page.evaluate(async () => {
    const { changeStore } = await import('/print-stock-db.js');
    await changeStore('spools', (s) => s.delete(1001));
  });
  await page.setInputFiles('#stock-backup-file', { name: 'zaloha.json', mimeType: 'application/json', buffer: Buffer.from(text) });
  await page.waitForSelector('#confirm-dialog[open]');
  assert.equal(await page.textContent('#confirm-title'), 'Obnovit zálohu dílny?');
  assert.equal(await page.textContent('#confirm-text'), 'Přepíše aktuální sklad, tiskárny, nabídky a deník daty ze zálohy (3 cívky, 0 tiskáren).');
  await page.click('#confirm-ok');
  await toastSays(page, 'Obnoveno ze zálohy (3 cívky, 0 tiskáren).');
  assert.equal((await stored(page, 1001)).left, 612);
  assert.deepEqual(errors, []);
});

test('extra items: added first, the same name replaced, stock saved, a refused write said so', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();
  await stockWith(page, []);
  await page.evaluate(() => {
    window.localChanges = 0;
    addEventListener('plaxitor-local-change', () => { window.localChanges += 1; });
  });
  assert.equal(await page.textContent('#stock-extras'), 'Zatím nic. Položky přidáš tady, nebo rovnou v Cenové nabídce (＋ Přidat položku).');
  const add = async (name, price) => {
    await page.fill('#stock-extras-form [name=name]', name);
    await page.fill('#stock-extras-form [name=price]', price);
    await page.press('#stock-extras-form [name=price]', 'Enter');
  };
  await add('Magnet 6×3', '3,5');
  await add('Šroub M3', '1');
  await add('MAGNET 6×3', '4,005');
  await page.waitForFunction(() => document.querySelectorAll('#stock-extras .extras-row').length === 2);
  const extras = () => page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-extras')));
  assert.deepEqual((await extras()).map((i) => [i.name, i.priceCents, i.stock]), [['MAGNET 6×3', 401, null], ['Šroub M3', 100, null]]);
  await page.fill('#stock-extras .extras-row:first-child input[placeholder="nesleduji"]', '0');
  await page.press('#stock-extras .extras-row:first-child input[placeholder="nesleduji"]', 'Enter');
  await page.waitForSelector('#stock-extras .extras-row.empty');
  assert.equal((await extras())[0].stock, 0);
  assert.equal(await page.evaluate(() => window.localChanges), 4);

  await page.evaluate(() => {
    const setItem = Storage.prototype.setItem;
    Storage.prototype.setItem = function refuse(key, value) {
      if (key === 'plaxitor-extras') throw new DOMException('full', 'QuotaExceededError');
      return setItem.call(this, key, value);
    };
  });
  await add('Podložka', '2');
  await toastSays(page, 'Nastavení dílny se nepodařilo uložit.');
  assert.equal((await extras()).length, 2);
  assert.deepEqual(errors, []);
});
