// QR Studio in Debian's chromium against the real launcher: every tab's
// payload, the PNG read back by jsQR, the clipboard, the 3D label built in
// its worker and exported, a crashing worker, and closing ending the worker.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { unzipSync, strFromU8 } from 'fflate';
import { clientsOfOneBrowser, screen } from '../support/client.js';

const openClient = clientsOfOneBrowser();

// Counts the 3D label workers started and ended.
const countWorkers = () => {
  window.__qrWorkers = { started: 0, ended: 0 };
  const Native = window.Worker;
  window.Worker = class extends Native {
    constructor(url, options) {
      super(url, options);
      this.qr = String(url).includes('qr-label-worker');
      if (this.qr) window.__qrWorkers.started++;
    }

    terminate() {
      if (this.qr) window.__qrWorkers.ended++;
      super.terminate();
    }
  };
};

async function studio(settings) {
  const c = await openClient(settings);
  await c.page.click('[data-nav="designer"]');
  await screen(c.page, 'designer');
  await c.page.click('#qr-studio-open');
  await c.page.waitForSelector('#designer-qr-dialog[open]');
  return c;
}

async function downloaded(page, action) {
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: file.suggestedFilename(), bytes: new Uint8Array(await readFile(await file.path())) };
}
const statusIs = (page, text, timeout = 60_000) => page.waitForFunction((t) => document.getElementById('qr-status').textContent === t, text, { timeout });
const badge = (page) => page.textContent('#qr-payload');
// A downloaded PNG decoded in the page and read back by jsQR.
const readPng = (page, bytes) => page.evaluate(async (list) => {
  await import('/vendor/jsqr/jsQR.js');
  const bitmap = await createImageBitmap(new Blob([new Uint8Array(list)], { type: 'image/png' }));
  const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
  const ctx = canvas.getContext('2d');
  ctx.drawImage(bitmap, 0, 0);
  const { data } = ctx.getImageData(0, 0, bitmap.width, bitmap.height);
  return { w: bitmap.width, h: bitmap.height, text: self.jsQR(data, bitmap.width, bitmap.height)?.data };
}, [...bytes]);

test('every tab builds its payload; the badge masks the Wi-Fi password', { timeout: 120_000 }, async () => {
  const { page, errors } = await studio();
  const tabs = await page.$$eval('[data-qr-mode]', (all) => all.filter((t) => !t.hidden).map((t) => t.dataset.qrMode));
  assert.deepEqual(tabs, ['text', 'wifi', 'payment', 'vcard', 'phone', 'email']);
  assert.equal(await page.isDisabled('#qr-png'), true);
  await page.fill('#qr-text-text', '  https://example.org/a  ');
  assert.equal(await badge(page), 'https://example.org/a');
  await statusIs(page, 'QR připraven (25×25 modulů, oprava chyb M).');
  assert.equal(await page.isDisabled('#qr-png'), false);

  await page.click('[data-qr-mode="wifi"]');
  await page.fill('#qr-wifi-ssid', 'Dílna;2');
  await page.fill('#qr-wifi-password', 'tajne:heslo');
  assert.equal(await page.getAttribute('#qr-wifi-password', 'type'), 'password');
  assert.equal(await badge(page), 'WIFI:T:WPA;S:Dílna\\;2;P:••••••••;H:false;;');
  await page.check('#qr-wifi-show');
  assert.equal(await page.getAttribute('#qr-wifi-password', 'type'), 'text');

  await page.click('[data-qr-mode="vcard"]');
  await page.fill('#qr-vcard-org', 'Tiskárna, s.r.o.');
  assert.equal(await badge(page), 'BEGIN:VCARD\nVERSION:3.0\nFN:Tiskárna\\, s.r.o.\nORG:Tiskárna\\, s.r.o.\nEND:VCARD');
  await page.click('[data-qr-mode="phone"]');
  await page.fill('#qr-phone-phone', '+420 777 000 000');
  assert.equal(await badge(page), 'tel:+420777000000');
  await page.click('[data-qr-mode="email"]');
  await page.fill('#qr-email-to', 'a@example.org');
  await page.fill('#qr-email-subject', 'Ahoj svět');
  assert.equal(await badge(page), 'mailto:a@example.org?subject=Ahoj%20sv%C4%9Bt');
  await page.click('[data-qr-mode="text"]');
  await page.fill('#qr-text-text', 'č'.repeat(250) + 'x');
  await statusIs(page, 'QR kód podporuje nejvýše 500 bajtů textu.');
  assert.equal(await page.isDisabled('#qr-png'), true);
  // nothing of it is kept in the page's storage
  assert.equal(await page.evaluate(() => Object.values(localStorage).some((v) => v.includes('Dílna') || v.includes('tajne'))), false);
  assert.deepEqual(errors, []);
});

test('a 21-module code with a caption downloads a 1015×1157 PNG that jsQR reads; SVG; clipboard', { timeout: 120_000 }, async () => {
  const { page, context, errors } = await studio();
  await page.fill('#qr-text-text', 'Ahoj');
  await page.fill('#qr-caption', 'Dílna');
  await statusIs(page, 'QR připraven (21×21 modulů, oprava chyb M).');
  const png = await downloaded(page, () => page.click('#qr-png'));
  assert.equal(png.name, 'QR-stitek-Dílna.png');
  await statusIs(page, '✓ Stažen ostrý PNG obrázek (1015×1157 px).');
  assert.deepEqual(await readPng(page, png.bytes), { w: 1015, h: 1157, text: 'Ahoj' });

  const svg = await downloaded(page, () => page.click('#qr-svg'));
  assert.match(strFromU8(svg.bytes), /<text[^>]*>Dílna<\/text>/);
  await statusIs(page, '✓ Stažen vektorový SVG (QR-stitek-Dílna.svg).');

  await context.grantPermissions(['clipboard-read', 'clipboard-write']);
  await page.click('#qr-copy');
  await statusIs(page, '✓ QR obrázek zkopírován do schránky (můžeš vložit Ctrl+V).');
  const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types));
  assert.deepEqual(types, ['image/png']);
  // a clipboard that refuses, as a browser without the permission does
  await page.evaluate(() => {
    const refuse = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
    navigator.clipboard.write = refuse;
    navigator.clipboard.writeText = refuse;
  });
  await page.click('#qr-copy');
  await statusIs(page, 'Kopírování do schránky není povoleno — použij stažení PNG nebo SVG.');
  assert.deepEqual(errors, []);
});

test('the payment tab: a refused IBAN or amount gives no code and says why; a valid one is read back', { timeout: 120_000 }, async () => {
  const { page, errors } = await studio();
  await page.click('[data-qr-mode="payment"]');
  await page.fill('#qr-payment-iban', 'CZ65 0800 0000 1920 0014 5398');
  await page.fill('#qr-payment-amount', '1 250,5');
  await statusIs(page, 'Neplatný IBAN – zkontroluj číslo účtu.');
  assert.equal(await page.isDisabled('#qr-png'), true);
  assert.equal(await page.isHidden('#qr-payload'), true);
  await page.fill('#qr-payment-iban', 'CZ65 0800 0000 1920 0014 5399*AM:1.00');
  await statusIs(page, 'Neplatný IBAN – zkontroluj číslo účtu.');
  await page.fill('#qr-payment-iban', 'cz65 0800 0000 1920 0014 5399');
  await page.fill('#qr-payment-amount', '10000000');
  await statusIs(page, 'Částka je vyšší než 9 999 999,99 – QR Platba ji nepojme.');
  await page.fill('#qr-payment-amount', '1 250,5');
  await page.selectOption('#qr-payment-currency', 'EUR');
  await page.fill('#qr-payment-vs', '2026-001');
  await page.fill('#qr-payment-message', 'Držák * kamery');
  const spd = 'SPD*1.0*ACC:CZ6508000000192000145399*AM:1250.50*CC:EUR*X-VS:2026001*MSG:Drzak  kamery';
  assert.equal(await badge(page), spd);
  await page.waitForFunction(() => document.getElementById('qr-status').textContent.startsWith('QR připraven'));
  const png = await downloaded(page, () => page.click('#qr-png'));
  assert.equal((await readPng(page, png.bytes)).text, spd);
  assert.deepEqual(errors, []);
});

test('the 3D label: build, metrics, STL and two-colour 3MF; the caption bitmap', { timeout: 180_000 }, async () => {
  const { page, errors } = await studio();
  const bitmap = await page.evaluate(async () => {
    const m = await import('/qr-label.js');
    return [m.rasterizeCaption3D('Ahoj'), m.rasterizeCaption3D('   ')];
  });
  assert.ok(bitmap[0].w > 10 && bitmap[0].h > 5 && bitmap[0].h <= 24 && bitmap[0].runs.length > 10);
  assert.ok(bitmap[0].runs.every(([row, start, end]) => row >= 0 && row < bitmap[0].h && start < end && end <= bitmap[0].w));
  assert.equal(bitmap[1], null);

  await page.fill('#qr-text-text', 'https://example.org/');
  await page.fill('#qr-caption', 'Můj štítek');
  await page.click('#qr-view-3d');
  await statusIs(page, '✓ 3D model připraven (otáčej tažením).');
  assert.match(await page.textContent('#qr-metrics'), /^60 × 72,6 × 3,6 mm · ~\d+(,\d)? g PLA · 2 díly$/);
  const stl = await downloaded(page, () => page.click('#qr-stl'));
  assert.equal(stl.name, 'QR-stitek-Můj-štítek.stl');
  await statusIs(page, '✓ 3D STL model stažen.');
  await page.selectOption('#qr-style', 'stand-split');
  assert.equal(await page.isVisible('#qr-angle-field'), true);
  assert.equal(await page.isVisible('#qr-hole-field'), false);
  await statusIs(page, '✓ 3D model připraven (otáčej tažením).');
  const mf = await downloaded(page, () => page.click('#qr-3mf'));
  assert.equal(mf.name, 'QR-stojanek-2dily-Můj-štítek.3mf');
  await statusIs(page, '✓ Barevný 3MF stažen (3 oddělené barevné díly).');
  const model = strFromU8(unzipSync(mf.bytes)['3D/3dmodel.model']);
  for (const name of ['QR deska — základna', 'QR kód + rámeček', 'Stolní základna']) assert.ok(model.includes(`name="${name}"`), name);
  assert.match(model, /displaycolor="#FFFFFFFF"/);
  assert.match(model, /displaycolor="#0F172AFF"/);
  assert.deepEqual(errors, []);
});

test('a crashing worker gives its message; closing ends the worker', { timeout: 120_000 }, async () => {
  const { page, context, errors } = await studio({ init: countWorkers });
  await context.route('**/qr-label-worker.js', (route) => route.fulfill({ contentType: 'text/javascript', body: 'throw new Error("broken");' }));
  await page.fill('#qr-text-text', 'Ahoj');
  await page.click('#qr-view-3d');
  await statusIs(page, 'Generování 3D modelu se nezdařilo.');
  await context.unroute('**/qr-label-worker.js');
  // a build in flight when the dialog closes: its worker is terminated
  await page.fill('#qr-width', '200');
  await page.waitForFunction(() => window.__qrWorkers.started === 2);
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => window.__qrWorkers.ended === window.__qrWorkers.started);
  assert.equal(await page.evaluate(() => document.getElementById('designer-qr-dialog').open), false);
  assert.deepEqual(errors, []);
});
