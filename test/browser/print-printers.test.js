// Catalogue printers in the print and slicer dialogs, in Debian's chromium
// against the real launcher: a resin printer gets a Czech refusal instead of
// an FDM estimate or G-code, a round bed is checked by its circle, and the
// estimate names the print profile it used. The printers are picked from the
// catalogue in "Moje tiskárny", so their marks survive the workshop's record.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, createProject, box, screen } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';
import { RESIN_REFUSED } from '../../www/printer-catalog.js';

const openClient = clientsOfOneBrowser();
const body = (name, size) => ({ ...box(name, 0), size, pos: [0, size[1] / 2, 0] });
const noticeIs = (page, text) => page.waitForFunction((t) => document.querySelector('[data-stock-notice="printers"]')?.textContent === t, text);

// The printer is chosen as a user does: picked from the catalogue in
// "Moje tiskárny", added, and made the default.
async function choosePrinter(page, name) {
  await page.goto(`${ORIGIN}/index.html#settings`);
  await screen(page, 'settings');
  await page.waitForFunction(() => document.querySelector('#workshop-printer-cards .printer-card') || document.getElementById('workshop-printer-details')?.open);
  if (!(await page.$eval('#workshop-printer-details', (d) => d.open))) await page.click('#workshop-printer-details summary');
  await page.fill('#printer-picker-search', name);
  await page.click(`#printer-picker-list button:has(strong:text-is("${name}"))`);
  await page.click('#workshop-printer-save');
  await noticeIs(page, `✓ Tiskárna „${name}“ uložena.`);
  const card = page.locator('#workshop-printer-cards .printer-card', { has: page.locator(`strong:text-is("${name}")`) });
  if (await card.locator('[data-printer-action=default]').count() > 0) {
    await card.locator('[data-printer-action=default]').click();
    await noticeIs(page, `Výchozí tiskárna: ${name}.`);
  }
}

async function openProject(page, name, bodies, printer) {
  const active = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-active-printer'))?.name);
  if (active !== printer) await choosePrinter(page, printer);
  const project = await createProject(page, name, { bodies, photoDraft: null });
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
}

const rows = (page) => page.$$eval('#print-checks li', (list) => list.map((li) => `${li.className.replace('print-row ', '')} ${li.textContent}`));
const buttons = (page) => page.$$eval('#print-main, #print-gcode, #print-send', (list) => list.map((b) => b.disabled));

test('resin refused, round beds by their circle, the profile named', { timeout: 180_000 }, async () => {
  const { page, errors } = await openClient();

  // a resin printer: a bad row, closed print buttons, the refusal in place of the estimate
  await openProject(page, 'Pryskyřice', [body('Kostka', [20, 20, 20])], 'Elegoo Saturn 4');
  await page.evaluate(() => document.dispatchEvent(new Event('plaxitor:print')));
  await page.waitForFunction((t) => document.getElementById('print-status').textContent === t, RESIN_REFUSED);
  assert.equal((await rows(page))[0], `bad ✕${RESIN_REFUSED}`);
  assert.deepEqual(await buttons(page), [true, true, true]);
  assert.equal(await page.textContent('#print-profile'), '');
  await page.click('#print-close');
  // the slicer dialog refuses it too and writes no G-code
  const sliced = await page.evaluate(async () => {
    const { slicerDialog } = await import('/app.js');
    await slicerDialog().open({ modelName: 'Pryskyřice' });
    const out = { error: document.getElementById('slicer-error').textContent, result: document.getElementById('slicer-result').hidden };
    document.getElementById('slicer-dialog').close();
    return out;
  });
  assert.deepEqual(sliced, { error: RESIN_REFUSED, result: true });

  // a 200 mm square part does not fit a 260 mm round bed, a 180 mm one does
  for (const [size, level] of [[200, 'bad'], [180, 'ok']]) {
    await openProject(page, 'Delta', [body('Deska', [size, 5, size])], 'FLSUN T1');
    await page.evaluate(() => document.dispatchEvent(new Event('plaxitor:print')));
    await page.waitForFunction(() => /^Odhad: /.test(document.getElementById('print-status').textContent));
    const first = (await rows(page))[0];
    assert.ok(first.startsWith(`${level} `) && first.includes('FLSUN T1 (Ø 260×330 mm)'), first);
    assert.deepEqual(await buttons(page), Array(3).fill(level === 'bad'));
    assert.equal(await page.textContent('#print-profile'), 'Profil: FLSUN T1 · 0,20 mm Standard · PLA');
    await page.click('#print-close');
  }
  assert.deepEqual(errors, []);
});
