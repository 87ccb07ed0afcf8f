// Workshop alerts through a recording phone shell in chromium: the daily
// reminders when the workshop opens (once a UTC day), and a spool step's
// alert with its exact title, text and tag.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';

const openClient = clientsOfOneBrowser();

// The shell's bridge, recording every call in window.nativeCalls.
const recordingShell = () => {
  window.nativeCalls = [];
  const record = (name) => (...args) => { window.nativeCalls.push([name, ...args]); };
  window.PlaxitorNative = {
    sendLocalNotification: record('sendLocalNotification'),
    saveNotificationPrefs: record('saveNotificationPrefs'),
    getCapturedPrints: () => '[]',
  };
};

const sent = (page) => page.evaluate(() => window.nativeCalls.filter((c) => c[0] === 'sendLocalNotification').map((c) => c.slice(1)));

async function openStock(page) {
  await page.evaluate(() => { location.hash = 'stock'; });
  await page.waitForSelector('[data-screen="stock"]:not([hidden]):not([aria-busy])');
}

test('daily reminders fire once a day when the workshop opens', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient({ init: recordingShell });
  await page.evaluate(async () => {
    localStorage.setItem('plaxitor-notif-prefs-v1', JSON.stringify({ notifyDrying: true }));
    const { changeStores } = await import('/print-stock-db.js');
    const dried = new Date(Date.now() - 15 * 86_400_000).toISOString();
    await changeStores(['spools', 'quotes'], async ({ spools, quotes }) => {
      await spools.put({ id: 1, label: 'PLA bílá', material: 'PLA', qty: 2, left: 900, net: 1000 });
      await spools.put({ id: 2, label: 'PETG černá', material: 'PETG', qty: 1, left: 700, net: 1000, driedAt: dried });
      await quotes.put({ id: 3, status: 'sent', job: { job: 'Držák', qty: 1 } });
      await quotes.put({ id: 4, status: 'approved', job: { job: 'Kolo', qty: 1 } });
    });
  });
  await openStock(page);
  await page.waitForFunction(() => window.nativeCalls.some((c) => c[0] === 'sendLocalNotification'));
  assert.deepEqual(await sent(page), [['☀ Připomínka sušení filamentu', 'PETG černá (PETG) nebyl přes 14 dní sušen.', 'dry-reminder']]);
  // Opened again the same day with the quote reminder on: that one comes, drying does not again.
  await page.evaluate(() => {
    localStorage.setItem('plaxitor-notif-prefs-v1', JSON.stringify({ notifyDrying: true, notifyPendingQuotes: true }));
    location.hash = '';
  });
  await page.waitForSelector('[data-screen="stock"][hidden]', { state: 'attached' });
  await openStock(page);
  await page.waitForFunction(() => window.nativeCalls.filter((c) => c[0] === 'sendLocalNotification').length === 2);
  assert.deepEqual((await sent(page))[1], ['📋 Otevřené cenové nabídky', 'Máš 2 neuzavřené nabídky (odeslané nebo schválené).', 'quote-reminder']);
  const today = new Date().toISOString().slice(0, 10);
  assert.deepEqual(await page.evaluate(() => [localStorage.getItem('plaxitor-dry-rem'), localStorage.getItem('plaxitor-quote-rem')]), [today, today]);
  assert.deepEqual(errors, []);
});

// A shell that has granted posting but not reading, with one brandless
// captured print in its queue.
const shellWithQueue = () => {
  window.nativeCalls = [];
  const record = (name, answer) => (...args) => { window.nativeCalls.push([name, ...args]); return answer; };
  window.PlaxitorNative = {
    sendLocalNotification: record('sendLocalNotification'),
    saveNotificationPrefs: record('saveNotificationPrefs'),
    isNotificationAccessEnabled: record('isNotificationAccessEnabled', false),
    hasPostNotificationsPermission: record('hasPostNotificationsPermission', true),
    dismissCapturedPrint: record('dismissCapturedPrint'),
    getCapturedPrints: () => JSON.stringify([{ id: 'shell-1', createdAt: 1000, brand: '', job: '<b>Kolo</b>', status: 'ok', hours: 1.5, grams: 'x' }]),
  };
};

test('the Notifikace tab round trip, the test capture, and a brandless capture keeping the printer', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient({ init: shellWithQueue, path: '/index.html#settings' });
  await page.click('#settings-tab-notifications');
  await page.waitForSelector('#notif-form');
  assert.equal(await page.textContent('#notif-access-status'), '○ Neaktivní — povol přístup k oznámením v Androidu');
  assert.equal(await page.textContent('#notif-own-status'), '● Oznámení Morvanelu povolena');
  assert.equal(await page.isHidden('#notif-permission'), true);
  assert.deepEqual(await page.$$eval('#notif-form input[type=checkbox]', (all) => all.filter((c) => c.checked).length), 12);
  await page.check('#notif-form [name=notifyDrying]');
  await page.uncheck('#notif-form [name=brand-bambu]');
  await page.fill('#notif-form [name=quietStart]', '23:00');
  await page.click('#notif-save');
  await page.waitForFunction(() => document.querySelector('[data-stock-notice="notifications"]').textContent === '✓ Nastavení notifikací uloženo.');
  const prefs = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-notif-prefs-v1')));
  assert.deepEqual([prefs.notifyDrying, prefs.brands.bambu, prefs.brands.prusa, prefs.quietStart, prefs.quietEnd], [true, false, true, '23:00', '07:00']);
  const handed = await page.evaluate(() => window.nativeCalls.filter((c) => c[0] === 'saveNotificationPrefs').map((c) => c[1]));
  assert.equal(handed.at(-1), JSON.stringify(prefs));
  // the form shows what is stored after a reload
  await page.reload();
  await page.click('#settings-tab-notifications');
  assert.equal(await page.isChecked('#notif-form [name=notifyDrying]'), true);
  assert.equal(await page.inputValue('#notif-form [name=quietStart]'), '23:00');

  await page.click('#notif-test-capture');
  await page.waitForFunction(() => window.nativeCalls.some((c) => c[0] === 'sendLocalNotification'));
  assert.deepEqual(await sent(page), [['Dokončený tisk · Anycubic', 'Testovací výtisk (Kobra) (2,2 h) — připraven k zapsání.', 'captured']]);
  assert.equal(await page.textContent('[data-stock-notice="notifications"]'), '✓ Ukázkový tisk zachycen — najdeš ho nahoře v Tisk → Přehled.');

  await page.evaluate(async () => {
    const { changeStore } = await import('/print-stock-db.js');
    await changeStore('printers', async (printers) => {
      await printers.put({ id: 7, name: 'Anycubic Kobra 3', isDefault: false });
      await printers.put({ id: 8, name: 'Prusa MK4', isDefault: true });
    });
  });
  await openStock(page);
  await page.waitForFunction(() => document.querySelectorAll('#captured-list .captured-row').length === 2);
  const rows = await page.$$eval('#captured-list .captured-row', (all) => all.map((r) => [r.querySelector('strong').textContent, r.querySelector('small').textContent]));
  assert.deepEqual(rows, [['Testovací výtisk (Kobra)', 'Anycubic · Úspěšný · 2,2 h · 65 g'], ['<b>Kolo</b>', 'Úspěšný · 1,5 h']]);
  assert.equal(await page.$$eval('#captured-list strong', (all) => all.some((s) => s.children.length > 0)), false);
  await page.click('#captured-list [data-captured-log="shell-1"]');
  await page.waitForSelector('#print-log-dialog[open]');
  assert.equal(await page.$eval('#print-log-form [name=printer]', (s) => s.selectedOptions[0].textContent), 'Prusa MK4');
  assert.deepEqual([await page.inputValue('#print-log-form [name=job]'), await page.inputValue('#print-log-form [name=hours]'), await page.inputValue('#print-log-form [name=note]')],
    ['<b>Kolo</b>', '1,5', '']);
  await page.click('#print-log-save');
  await page.waitForSelector('#print-log-dialog:not([open])', { state: 'attached' });
  await page.waitForFunction(() => window.nativeCalls.some((c) => c[0] === 'dismissCapturedPrint'));
  assert.deepEqual(await page.evaluate(() => window.nativeCalls.filter((c) => c[0] === 'dismissCapturedPrint')), [['dismissCapturedPrint', 'shell-1']]);
  assert.deepEqual(errors, []);
});
