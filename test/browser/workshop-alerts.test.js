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
