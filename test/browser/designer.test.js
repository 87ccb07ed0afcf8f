// The designer screen in Debian's chromium against the real launcher: the
// tiles, the box configurator's preview cycle with the real mesh worker and
// its fallback to the exact kernel, the exports caught as downloads, the
// set of sizes and the drawer organiser's grid.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { unzipSync, strFromU8 } from 'fflate';
import { clientsOfOneBrowser, screen } from '../support/client.js';

const openClient = clientsOfOneBrowser();

async function designer(settings) {
  const c = await openClient(settings);
  await c.page.click('[data-nav="designer"]');
  await screen(c.page, 'designer');
  return c;
}

// The bytes and name of the download `action` starts.
async function downloaded(page, action) {
  const [file] = await Promise.all([page.waitForEvent('download'), action()]);
  return { name: file.suggestedFilename(), bytes: new Uint8Array(await readFile(await file.path())) };
}

const stlTriangles = (bytes) => new DataView(bytes.buffer, bytes.byteOffset).getUint32(80, true);
const statusIs = (page, id, text) => page.waitForFunction(([i, t]) => document.getElementById(i)?.textContent === t, [id, text]);
const previewed = (page) => page.waitForFunction(() => document.querySelector('#box-template-stl')?.disabled === false);

test('the tiles open the box, the drawer organiser, QR Studio and the tolerance test', { timeout: 120_000 }, async () => {
  const { page, errors } = await designer();
  const tiles = await page.$$eval('#designer-tiles .designer-tile strong', (all) => all.map((n) => n.textContent));
  assert.deepEqual(tiles, ['Krabička', 'Organizér do zásuvky', 'Otevřít QR Studio', 'Zkouška vůlí']);
  await page.click('#box-template-open');
  await page.waitForSelector('#box-template[open]');
  assert.equal(await page.textContent('#box-template-title'), 'Krabička');
  await page.keyboard.press('Escape');
  await page.waitForSelector('#box-template:not([open])', { state: 'attached' });
  await page.click('#drawer-open');
  await page.waitForSelector('#box-template[open]');
  assert.equal(await page.textContent('#box-template-title'), 'Organizér do zásuvky');
  await page.keyboard.press('Escape');
  await page.click('#qr-studio-open');
  await page.waitForSelector('#designer-qr-dialog[open]');
  await page.keyboard.press('Escape');
  await page.click('#tolerance-test-open');
  await page.waitForSelector('#tolerance-dialog[open]');
  assert.deepEqual(errors, []);
});

test('box preview: metrics, one final preview for fast typing, exports caught at download', { timeout: 180_000 }, async () => {
  const { page, errors } = await designer();
  await page.evaluate(() => {
    window.__workerPosts = 0;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (...args) {
      if (args[0]?.root) window.__workerPosts++;
      return post.apply(this, args);
    };
  });
  await page.click('#box-template-open');
  await previewed(page);
  assert.equal(await page.textContent('#box-metric-size'), '186 × 60 × 35 mm');
  assert.match(await page.textContent('#box-metric-volume'), /^\d+,\d cm³$/);
  assert.match(await page.textContent('#box-template-fit'), /Nastav tiskárnu|Vejde se|Přesahuje/);

  // fast typing: every key starts a new preview cycle; only the last reaches the worker
  const before = await page.evaluate(() => window.__workerPosts);
  await page.fill('#box-field-width', '');
  await page.type('#box-field-width', '123,5', { delay: 5 });
  await previewed(page);
  assert.equal(await page.textContent('#box-metric-size'), '253 × 60 × 35 mm');
  assert.equal(await page.evaluate(() => window.__workerPosts) - before, 2);

  // back to a setting seen before: drawn at once from the cache
  await page.fill('#box-field-width', '90');
  assert.equal(await page.evaluate(() => !document.querySelector('#box-template-stl').disabled), true);

  const stl = await downloaded(page, () => page.click('#box-template-stl'));
  assert.equal(stl.name, 'Krabička.stl');
  assert.equal(stl.bytes.length, 84 + 50 * stlTriangles(stl.bytes));
  await statusIs(page, 'box-template-status', 'STL staženo.');
  const mf = await downloaded(page, () => page.click('#box-template-3mf'));
  assert.equal(mf.name, 'Krabička.3mf');
  const model = strFromU8(unzipSync(mf.bytes)['3D/3dmodel.model']);
  assert.match(model, /name="Krabička"/);
  assert.match(model, /name="Víko"/);
  assert.match(model, /displaycolor="#3B82F6FF"|displaycolor="#3b82f6FF"/i);
  await statusIs(page, 'box-template-status', 'Barevný 3MF stažen.');
  assert.equal(await page.isVisible('#box-template-quote'), false);

  // refusals show their message and disable the exports
  await page.fill('#box-field-width', '20');
  await page.selectOption('#box-field-lid', 'none');
  await page.fill('#box-field-dividers', '6');
  await statusIs(page, 'box-template-status', 'Příliš mnoho přepážek pro zadanou šířku. Zvětši šířku nebo sniž počet přepážek.');
  assert.equal(await page.isDisabled('#box-template-stl'), true);
  await page.fill('#box-field-width', '');
  await statusIs(page, 'box-template-status', 'Zadej platné rozměry v milimetrech.');
  assert.deepEqual(errors, []);
});

test('the set of sizes downloads one coloured 3MF and names what was skipped', { timeout: 180_000 }, async () => {
  const { page, errors } = await designer();
  await page.click('#box-template-open');
  await page.fill('#box-field-depth', '10');
  await page.fill('#box-field-wall', '3');
  await previewed(page);
  await page.click('[data-box-tab="set"]');
  const set = await downloaded(page, () => page.click('#box-set-download'));
  assert.equal(set.name, 'Krabicka-sada-2x.3mf');
  const model = strFromU8(unzipSync(set.bytes)['3D/3dmodel.model']);
  for (const name of ['Krabička (1)', 'Víko (1)', 'Krabička (2)', 'Víko (2)']) assert.ok(model.includes(`name="${name}"`), name);
  assert.ok(!model.includes('(3)'));
  await statusIs(page, 'box-template-status', 'Staženo 2 velikostí 3MF (vynechány příliš malé: #3).');
  assert.deepEqual(errors, []);
});

test('a crashing mesh worker falls back silently to the exact kernel', { timeout: 240_000 }, async () => {
  const { page, context, errors } = await designer();
  let broken = 0;
  await context.route('**/manifold-csg-worker.js', (route) => {
    broken++;
    return route.fulfill({ contentType: 'text/javascript', body: 'throw new Error("broken");' });
  });
  await page.click('#box-template-open');
  await page.fill('#box-field-width', '50');
  await page.waitForFunction(() => !document.querySelector('#box-template-stl').disabled, null, { timeout: 200_000 });
  assert.equal(await page.textContent('#box-metric-size'), '106 × 60 × 35 mm');
  assert.equal(await page.textContent('#box-template-status'), '');
  assert.ok(broken >= 1, 'the mesh worker was asked for');
  assert.deepEqual(errors, []);
});

test('a slow kernel fallback can be stopped; Enter previews again', { timeout: 240_000 }, async () => {
  const { page, context, errors } = await designer();
  await context.route('**/manifold-csg-worker.js', (route) => route.fulfill({ contentType: 'text/javascript', body: 'throw new Error("broken");' }));
  // the kernel's wasm is held back until the test lets it go: a slow fallback
  let release;
  const held = new Promise((resolve) => { release = resolve; });
  let asked;
  const kernelAsked = new Promise((resolve) => { asked = resolve; });
  await context.route('**/replicad_single.wasm', async (route) => {
    asked();
    await held;
    await route.continue();
  });
  await page.click('#box-template-open');
  await kernelAsked;
  await page.waitForSelector('#box-template-stop:not([hidden])');
  assert.equal(await page.textContent('#box-template-status'), 'Počítám 3D náhled…');
  await page.click('#box-template-stop');
  await statusIs(page, 'box-template-status', 'Výpočet náhledu zastaven.');
  assert.equal(await page.isDisabled('#box-template-stl'), true);
  release();
  await page.focus('#box-field-height');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('#box-template-stl')?.disabled === false, null, { timeout: 200_000 });
  assert.equal(await page.evaluate(() => document.getElementById('box-template').open), true, 'Enter keeps the dialog open');
  assert.deepEqual(errors, []);
});

test('drawer organiser: merge, split, undo and the ZIP of trays', { timeout: 180_000 }, async () => {
  const { page, errors } = await designer();
  await page.click('#drawer-open');
  await previewed(page);
  const trays = () => page.$$eval('#drawer-grid [data-tray]', (all) => all.map((b) => `${b.textContent}${b.getAttribute('aria-pressed') === 'true' ? '*' : ''}`));
  assert.deepEqual(await trays(), ['Miska 01*', 'Miska 02', 'Miska 03', 'Miska 04']);
  // a diagonal pair cannot merge
  await page.click('[data-tray="3"]');
  assert.equal(await page.isDisabled('#drawer-merge'), true);
  // Space on a focused tray selects it: a fresh selection, then a side-by-side pair
  await page.click('[data-tray="3"]');
  await page.click('[data-tray="0"]');
  assert.deepEqual(await trays(), ['Miska 01', 'Miska 02', 'Miska 03', 'Miska 04']);
  await page.focus('[data-tray="0"]');
  await page.keyboard.press('Space');
  await page.focus('[data-tray="1"]');
  await page.keyboard.press('Space');
  assert.equal(await page.isDisabled('#drawer-merge'), false);
  await page.click('#drawer-merge');
  assert.deepEqual(await trays(), ['Miska 01*', 'Miska 02', 'Miska 03']);
  await previewed(page);
  await page.fill('#drawer-tray-height', '45');
  await previewed(page);
  assert.equal(await page.isDisabled('#drawer-split'), false);
  await page.click('#drawer-split');
  assert.deepEqual(await trays(), ['Miska 01', 'Miska 02', 'Miska 03', 'Miska 04']);
  await page.focus('#drawer-grid [data-tray="0"]');
  await page.keyboard.press('Control+z');
  assert.deepEqual(await trays(), ['Miska 01*', 'Miska 02', 'Miska 03']);
  await previewed(page);
  const zip = await downloaded(page, () => page.click('#drawer-zip'));
  assert.equal(zip.name, 'Organizer-do-zasuvky.zip');
  const files = unzipSync(zip.bytes);
  assert.deepEqual(Object.keys(files).sort(), ['Miska 01.stl', 'Miska 02.stl', 'Miska 03.stl', 'Planek.svg']);
  assert.match(strFromU8(files['Planek.svg']), /width="240mm"/);
  // a new column count starts the grid over
  await page.fill('#box-field-cols', '3');
  await previewed(page);
  assert.equal((await trays()).length, 6);
  assert.deepEqual(errors, []);
});
