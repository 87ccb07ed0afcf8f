// The technical drawing dialog in Debian's chromium against the real
// launcher: the preview, the SVG and DXF downloads, the print window and
// the messages for no project, no parts and a blocked window.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { clientsOfOneBrowser, screen, toastSays, box, createProject } from '../support/client.js';

const client = clientsOfOneBrowser();

async function openEditor(page, name, bodies) {
  const project = await createProject(page, name, { bodies, photoDraft: null });
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');
}

const drawing = (page) => page.evaluate(() => document.dispatchEvent(new Event('plaxitor:drawing')));

test('a box drawn on the sheet, saved as SVG and DXF and printed', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Dílna', [{ ...box('Držák / levý'), size: [40, 10, 20] }, { ...box('Pomocný', 60), reference: true }]);
  await drawing(page);
  await page.waitForSelector('#drawing-dialog[open] #drawing-preview:not([hidden])');
  // The preview is the sheet as a picture, loaded; none of its markup is in the page.
  await page.waitForFunction(() => document.getElementById('drawing-preview').naturalWidth > 0);
  assert.equal(await page.$eval('#drawing-preview', (img) => img.src.startsWith('blob:')), true);
  assert.equal(await page.$$eval('.title-block, [viewBox="0 0 297 210"]', (list) => list.length), 0);
  assert.deepEqual(await page.$$eval('#drawing-scope option', (list) => list.map((o) => o.textContent)), ['Celý model', 'Držák / levý']);
  await page.selectOption('#drawing-scope', 'b-Držák / levý');

  const [svgFile] = await Promise.all([page.waitForEvent('download'), page.click('#drawing-svg')]);
  assert.equal(svgFile.suggestedFilename(), 'Držák-levý-vykres.svg');
  const svg = readFileSync(await svgFile.path(), 'utf8');
  assert.match(svg, /font-weight="bold">Držák \/ levý<\/text>/);
  assert.match(svg, />Rozměry: 40 × 10 × 20 mm</);

  const [dxfFile] = await Promise.all([page.waitForEvent('download'), page.click('#drawing-dxf')]);
  assert.equal(dxfFile.suggestedFilename(), 'Držák-levý.dxf');
  const dxf = readFileSync(await dxfFile.path(), 'utf8');
  assert.match(dxf, /^0\nSECTION\n2\nHEADER\n9\n\$INSUNITS\n70\n4\n/);
  assert.equal(dxf.match(/\nLINE\n/g).length, 12);

  // Print: a window holding only the sheet on an A4 landscape page.
  const [popup] = await Promise.all([page.waitForEvent('popup'), page.click('#drawing-print')]);
  await popup.waitForSelector('svg');
  assert.match(await popup.evaluate(() => document.head.innerHTML), /size: A4 landscape; margin: 0/);
  assert.equal(await popup.evaluate(() => document.body.children.length), 1);
  await popup.close();

  // A blocked window says so.
  await page.evaluate(() => {
    window.open = () => null;
  });
  await page.click('#drawing-print');
  await toastSays(page, 'Prohlížeč zablokoval okno tisku. Stáhni SVG a vytiskni ho.');
  await page.keyboard.press('Escape');
  await page.waitForFunction(() => !document.getElementById('drawing-dialog').open);
  assert.deepEqual(errors, []);
});

test('while exact geometry is computed the preview waits and tries again', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Čekání', [box('Díl')]);
  // The kernel's state as the dialog sees it, held busy by the test.
  await page.evaluate(async () => {
    const { shell } = await import('/app-state.js');
    const real = shell.editor.outputPending;
    window.asked = 0;
    window.kernelBusy = true;
    shell.editor.outputPending = (id) => {
      window.asked += 1;
      return window.kernelBusy || real(id);
    };
  });
  await drawing(page);
  await page.waitForFunction(() => document.getElementById('drawing-status').textContent === 'Počítám přesnou geometrii…');
  await page.waitForFunction(() => window.asked >= 3); // asked again every 600 ms
  assert.equal(await page.$eval('#drawing-svg', (b) => b.disabled), true);
  await page.evaluate(() => {
    window.kernelBusy = false;
  });
  await page.waitForSelector('#drawing-preview:not([hidden])');
  assert.equal(await page.$eval('#drawing-svg', (b) => b.disabled), false);
  assert.deepEqual(errors, []);
});

test('nothing to draw, and no project', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Prázdný', []);
  await drawing(page);
  await page.waitForFunction(() => document.getElementById('drawing-status').textContent === 'Model zatím nemá žádný díl.');
  assert.equal(await page.$eval('#drawing-print', (b) => b.disabled), true);
  assert.equal(await page.$eval('#drawing-preview', (img) => img.hidden), true);
  await page.click('#drawing-close');
  await page.waitForFunction(() => !document.getElementById('drawing-dialog').open);
  // The drawing is also offered in the export dialog.
  assert.equal(await page.$eval('#export-drawing', (b) => b.textContent.includes('Technický výkres')), true);
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  await page.evaluate(async () => {
    const { shell } = await import('/app-state.js');
    shell.current = null;
  });
  await drawing(page);
  await toastSays(page, 'Nejdřív otevři projekt.');
  assert.deepEqual(errors, []);
});

test('dimension labels: placed over the view, texts, tap to edit, off again', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Kóty', [{ ...box('Krabička'), size: [30, 10, 20] }]);
  await page.click('.part-choose:has-text("Krabička")');
  const labels = () => page.$$eval('.model-dimension:not(.measure)', (list) => list.map((b) => ({
    text: b.textContent, hidden: b.hidden, disabled: b.disabled, x: parseFloat(b.style.left), y: parseFloat(b.style.top),
  })));
  assert.ok((await labels()).every((l) => l.hidden), 'off at first');
  await page.click('#editor-tool-dimensions');
  assert.equal(await page.getAttribute('#editor-tool-dimensions', 'aria-pressed'), 'true');
  await page.waitForFunction(() => [...document.querySelectorAll('.model-dimension:not(.measure)')].filter((b) => !b.hidden).length >= 2);
  const view = await page.$eval('#editor-view', (v) => ({ width: v.clientWidth, height: v.clientHeight }));
  const shown = (await labels()).filter((l) => !l.hidden);
  for (const l of shown) {
    assert.ok(l.x >= 46 && l.x <= view.width - 46 && l.y >= 24 && l.y <= view.height - 24, JSON.stringify(l));
    assert.equal(l.disabled, false);
  }
  assert.ok(shown.some((l) => l.text === '30,0 mm') && shown.some((l) => l.text === '10,0 mm'), JSON.stringify(shown));
  // Measuring hides them until its second point.
  await page.click('#pick-measure');
  await page.waitForFunction(() => document.querySelector('.model-dimensions').hidden);
  await page.click('#pick-measure');
  await page.waitForFunction(() => !document.querySelector('.model-dimensions').hidden);
  // Tapping the width opens the size field.
  await page.click('.model-dimension[data-axis="0"]');
  await page.waitForFunction(() => document.activeElement?.closest?.('#prop-size-0') || document.activeElement?.id === 'prop-size-0');
  await page.click('#editor-tool-dimensions');
  await page.waitForFunction(() => document.querySelector('.model-dimensions').hidden);
  assert.deepEqual(errors, []);
});

test('a measurement is drawn by the dimension layer, also with the size labels off', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Měření', [{ ...box('Deska'), size: [60, 10, 40] }]);
  await page.click('.part-choose:has-text("Deska")');
  await page.keyboard.press('f');
  await page.click('#pick-measure');
  const v = await page.locator('#editor-view canvas').first().boundingBox();
  await page.mouse.click(v.x + v.width / 2 - 40, v.y + v.height / 2);
  await page.mouse.click(v.x + v.width / 2 + 40, v.y + v.height / 2);
  await page.waitForSelector('.model-dimension.measure:not([hidden])');
  assert.match(await page.textContent('.model-dimension.measure'), /^\d+(,\d+)? mm$/);
  assert.ok(await page.$$eval('.model-dimension:not(.measure)', (list) => list.every((b) => b.hidden)), 'the size labels stay off');
  assert.equal(await page.isVisible('#pick-measure-label'), false);
  await page.click('#pick-measure');
  await page.waitForFunction(() => document.querySelector('.model-dimension.measure').hidden || document.querySelector('.model-dimensions').hidden);
  assert.deepEqual(errors, []);
});

test('outline files in the page: a hostile SVG runs and fetches nothing; the page reads a real file as Node does', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  const requests = [];
  page.on('request', (r) => requests.push(new URL(r.url()).pathname));
  const hostile = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="window.ran = 1">
    <script>window.ran = 2</script>
    <image href="/hostile-image.png" onerror="window.ran = 3" width="900" height="900"/>
    <image xlink:href="/hostile-xlink.png" width="900" height="900"/>
    <use href="/hostile-use.svg#x"/><style>@import url("/hostile-style.css");</style>
    <foreignObject width="800" height="800"><img xmlns="http://www.w3.org/1999/xhtml" src="/hostile-html.png" onerror="window.ran = 4"/></foreignObject>
    <rect width="10" height="20"/></svg>`;
  const real = readFileSync('/usr/share/openscad/testdata/svg/svg-spec/spec-paths-arcs01.svg', 'utf8');
  const out = await page.evaluate(async ([h, r]) => {
    const { outlineFromSVG } = await import('/drawing-outline.js');
    const a = outlineFromSVG(h);
    const b = outlineFromSVG(r);
    // A request after the parsing: every request the parsing made comes before it.
    await fetch('/manifest.webmanifest?after-parsing');
    return { a, b, ran: window.ran ?? null };
  }, [hostile, real]);
  assert.equal(out.ran, null);
  assert.deepEqual(out.a.points, [[0, 0], [10, 0], [10, 20], [0, 20]]);
  assert.ok(requests.includes('/manifest.webmanifest'));
  assert.deepEqual(requests.filter((p) => p.startsWith('/hostile')), []);
  const { DOMParser } = await import('@xmldom/xmldom');
  const { outlineFromSVG } = await import('../../www/drawing-outline.js');
  const node = outlineFromSVG(real, { DOMParser });
  assert.equal(out.b.points.length, node.points.length);
  out.b.points.forEach((p, i) => assert.ok(Math.abs(p[0] - node.points[i][0]) < 1e-9 && Math.abs(p[1] - node.points[i][1]) < 1e-9));
  assert.deepEqual(errors, []);
});

test('an exact part: drawn with the kernel edges, its labels disabled', { timeout: 240_000 }, async () => {
  const { page, errors } = await client();
  await openEditor(page, 'Přesný díl', []);
  await page.evaluate(async () => {
    const { editor } = await import('/app.js');
    const root = { kind: 'primitive', type: 'cylinder', size: [20, 8, 20] };
    if (!editor().insertParts([{ id: 'c', type: 'cad', name: 'Váleček', color: '#5b8def', size: [20, 8, 20], pos: [0, 4, 0], rot: [0, 0, 0], cad: { version: 1, engine: 'replicad-1.2.1', root } }])) throw new Error('refused');
  });
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => {
    const ed = editor();
    const body = ed.bodiesSnapshot().at(-1);
    return Boolean(body && ed.cadTools.dataFor(body)) && !ed.outputPending('');
  }), null, { timeout: 180_000 });
  await drawing(page);
  await page.waitForSelector('#drawing-preview:not([hidden])');
  const [svgFile] = await Promise.all([page.waitForEvent('download'), page.click('#drawing-svg')]);
  const svg = readFileSync(await svgFile.path(), 'utf8');
  // The kernel's circles: the top view is a round outline of many segments, 20 mm across.
  assert.match(svg, />Rozměry: 20 × 8 × 20 mm</);
  const top = /class="view-top" d="([^"]*)"/.exec(svg)[1];
  assert.ok(top.split('M').length > 20, 'the circle is drawn as many segments');
  await page.click('#drawing-close');
  await page.click('.part-choose:has-text("Váleček")');
  // a new part is framed with the whole bed: F frames the part, so its sizes have room
  await page.keyboard.press('f');
  await page.click('#editor-tool-dimensions');
  await page.waitForSelector('.model-dimension:not(.measure):not([hidden])');
  assert.ok(await page.$$eval('.model-dimension:not(.measure):not([hidden])', (list) => list.every((b) => b.disabled)));
  assert.deepEqual(errors, []);
});
