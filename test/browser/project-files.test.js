// Project backups and imports, files dropped on the window and the pictures
// of the project cards, in Debian's chromium against the real launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { clientsOfOneBrowser, screen, text, toastSays, repo, doc, box, createProject, DESKTOP } from '../support/client.js';

const client = clientsOfOneBrowser();

const projectNames = (page) => repo(page, async (r) => (await r.list()).map((p) => p.name).sort());

test('a backed-up project comes back from its file as a new project with the same document', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await client();
  const original = {
    ...doc('Deska', 'Noha'),
    parameters: [{ name: 'šířka', value: 20 }],
  };
  const project = await createProject(page, 'Stůl / dílna č. 2', original);
  await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);
  await screen(page, 'editor');

  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  assert.equal(download.suggestedFilename(), 'Stůl-dílna-č-2.morvanel.json');
  await toastSays(page, 'Záloha projektu připravena ke stažení');
  const path = await download.path();

  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-project')]);
  await chooser.setFiles(path);
  await toastSays(page, 'Záloha načtena jako nový projekt „Stůl / dílna č. 2(1)“.');
  await screen(page, 'editor');
  assert.equal(await text(page, '#project-title'), 'Stůl / dílna č. 2(1)');

  const stored = await repo(page, (r) => r.list());
  assert.equal(stored.length, 2);
  const imported = stored.find((p) => p.id !== project.id);
  assert.deepEqual(imported.document, project.document);
  assert.equal(imported.parentId, null);
  // the same file chosen again is read again
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  const [again] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-project')]);
  await again.setFiles(path);
  await toastSays(page, 'Záloha načtena jako nový projekt „Stůl / dílna č. 2(2)“.');

  // a file that is no project is refused with the parser's message
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');
  const [bad] = await Promise.all([page.waitForEvent('filechooser'), page.click('#import-project')]);
  await bad.setFiles({ name: 'x.json', mimeType: 'application/json', buffer: Buffer.from('{"format":"jiný"}') });
  await toastSays(page, 'Soubor není platný projekt Morvanel.');
  assert.equal((await projectNames(page)).length, 3);
  assert.deepEqual(errors, []);
  assert.ok(readFileSync(path, 'utf8').includes('"format": "nubrelko"'));
  await context.close();
});

// Drags and drops a list of files ({ name, type, text }) on the page.
// Answers whether the overlay showed at each step, whether the page took
// the drag over and the drop from the browser (else the browser would open
// the file in place of the app), and the toast the drop showed, if any.
function drop(page, files) {
  return page.evaluate((list) => {
    const transfer = new DataTransfer();
    for (const f of list) transfer.items.add(new File([f.text ?? ''], f.name, { type: f.type ?? '' }));
    const fire = (type, target = document.body) => {
      const event = new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true });
      target.dispatchEvent(event);
      return event.defaultPrevented;
    };
    const overlay = document.getElementById('file-drop-overlay');
    const line = document.getElementById('toast');
    line.hidden = true;
    line.textContent = '';
    const seen = [];
    fire('dragenter');
    fire('dragenter', document.getElementById('project-list') ?? document.body);
    seen.push(!overlay.hidden);
    const over = fire('dragover');
    fire('dragleave');
    seen.push(!overlay.hidden);
    const cancelled = fire('drop');
    seen.push(!overlay.hidden);
    return { seen, over, cancelled, toast: line.hidden ? null : line.textContent };
  }, files);
}

// Real outline files of Debian's openscad-testing-data (scripts/setup.sh).
const OPENSCAD_DATA = '/usr/share/openscad/testdata';

const NOT_YET = {
  underlay: 'Podklad pod model zatím není k dispozici.',
};

test('dropped files are routed by kind; only the first file counts', { timeout: 120_000 }, async () => {
  const { page, errors } = await client();
  await screen(page, 'projects');
  // The features that take files mark the event as handled; `taking` lists
  // the ones present for the moment.
  await page.evaluate(() => {
    window.dropped = [];
    window.taking = new Set();
    for (const name of ['plaxitor:import-file', 'plaxitor:underlay-file', 'plaxitor:outline-file']) {
      document.addEventListener(name, (e) => {
        window.dropped.push({ name, file: (e.detail.file ?? e.detail).name, preferNew: e.detail.preferNew });
        if (window.taking.has(name)) e.preventDefault();
      });
    }
  });
  const dropped = () => page.evaluate(() => window.dropped.splice(0));
  const taking = (names) => page.evaluate((n) => { window.taking = new Set(n); }, names);

  // the overlay shows while the drag is over any element and goes with the drop
  await taking(['plaxitor:import-file']);
  const stl = await drop(page, [{ name: 'DRŽÁK.STL' }, { name: 'zaloha.json', text: '{}' }]);
  assert.deepEqual(stl, { seen: [true, true, false], over: true, cancelled: true, toast: null });
  assert.deepEqual(await dropped(), [{ name: 'plaxitor:import-file', file: 'DRŽÁK.STL', preferNew: true }]);
  // the import takes models itself: its dialog opens
  const closeImport = async (title) => {
    await page.waitForSelector('#stl-dialog[open]');
    assert.equal(await text(page, '#stl-title'), title);
    await page.click('#stl-cancel');
    await page.waitForSelector('#stl-dialog:not([open])', { state: 'attached' });
  };
  await closeImport('Import STL');
  await taking([]);
  assert.equal((await drop(page, [{ name: 'díl.stp' }])).toast, null);
  assert.deepEqual(await dropped(), [{ name: 'plaxitor:import-file', file: 'díl.stp', preferNew: true }]);
  await closeImport('Import STEP → 3D / STL');

  assert.equal((await drop(page, [{ name: 'archiv.zip', type: 'application/zip' }])).toast,
    'Soubor „archiv.zip“ neumím přetáhnout. Podporované: obrázky (podklad), STL, STEP a záloha projektu (.json).');
  assert.equal((await drop(page, [{ name: 'fotka.JPG' }])).toast, 'Podklad vložíš v otevřeném projektu: otevři projekt a přetáhni obrázek znovu.');
  assert.deepEqual(await dropped(), []);

  // a project file becomes a project
  const file = JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Z přetažení', ...doc('Víko') });
  await drop(page, [{ name: 'z-pretazeni.morvanel.JSON', text: file }]);
  await toastSays(page, 'Záloha načtena jako nový projekt „Z přetažení“.');
  await screen(page, 'editor');
  assert.deepEqual(await projectNames(page), ['Z přetažení']);

  // in the editor a model goes into the open project, outlines and pictures to their tools
  await taking(['plaxitor:import-file', 'plaxitor:outline-file', 'plaxitor:underlay-file']);
  await drop(page, [{ name: 'díl.step' }]);
  await closeImport('Import STEP → 3D / STL');
  await drop(page, [{ name: 'obrys.svg', type: 'image/svg+xml' }]);
  assert.equal((await drop(page, [{ name: 'podklad.webp' }])).toast, null);
  assert.deepEqual(await dropped(), [
    { name: 'plaxitor:import-file', file: 'díl.step', preferNew: false },
    { name: 'plaxitor:outline-file', file: 'obrys.svg', preferNew: undefined },
    { name: 'plaxitor:underlay-file', file: 'podklad.webp', preferNew: undefined },
  ]);
  await taking([]);
  assert.equal((await drop(page, [{ name: 'podklad.png' }])).toast, NOT_YET.underlay);
  // outlines are taken by the dimensioned sketch: a file with no closed
  // shape says why, a real SVG and a real DXF open as sketches
  assert.equal((await drop(page, [{ name: 'obrys.DXF' }])).toast, null);
  await toastSays(page, 'V DXF jsem nenašel uzavřený obrys (LWPOLYLINE, CIRCLE nebo spojené čáry).');
  for (const [name, type] of [['simple.svg', 'image/svg+xml'], ['polygon-concave-hole.dxf', '']]) {
    const dir = name.endsWith('.svg') ? 'svg' : 'dxf';
    await drop(page, [{ name, type, text: readFileSync(join(OPENSCAD_DATA, dir, name), 'utf8') }]);
    await page.waitForSelector('#poly-sketch-dialog[open]');
    assert.ok(await page.$$eval('#poly-sides li', (items) => items.length) >= 3, name);
    await page.keyboard.press('Escape');
    await page.waitForSelector('#poly-sketch-dialog:not([open])', { state: 'attached' });
  }
  await dropped();

  // an open dialog other than the underlay's takes no drops, but the page
  // still takes the drag from the browser and says why nothing happened
  await page.click('#project-rename');
  await page.waitForSelector('#name-dialog[open]');
  const blocked = await drop(page, [{ name: 'fotka.png', type: 'image/png' }]);
  assert.deepEqual(blocked, {
    seen: [false, false, false], over: true, cancelled: true,
    toast: 'Soubor teď nejde vložit: nejdřív zavři otevřené okno a pak ho přetáhni znovu.',
  });
  assert.deepEqual(await dropped(), []);
  assert.equal(await page.isVisible('#name-dialog'), true);
  // drags that carry no files are left to the page
  const plain = await page.evaluate(() => {
    const transfer = new DataTransfer();
    transfer.setData('text/plain', 'text');
    const event = new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    return event.defaultPrevented;
  });
  assert.equal(plain, false);
  assert.deepEqual(errors, []);
});

// Renders pictures in the page with its own renderer and a CAD client that
// counts its requests; answers what the test asks for each picture.
function pictures(page, bodyLists) {
  return page.evaluate(async (lists) => {
    const THREE = await import('/vendor/three.module.js');
    const { setupProjectThumbnails } = await import('/project-pictures.js');
    const { createCADClient } = await import('/cad-client.js');
    const log = [];
    let closed;
    const terminated = new Promise((resolve) => { closed = resolve; });
    const createClient = (options) => {
      const real = createCADClient(options);
      log.push('start');
      return {
        analyze: (root, o) => {
          log.push(`analyze ${root.kind} ${root.type ?? ''}`.trim());
          return real.analyze(root, o);
        },
        terminate: () => {
          log.push('terminate');
          real.terminate();
          closed();
        },
      };
    };
    const renderer = new THREE.WebGLRenderer({ canvas: document.createElement('canvas') });
    const render = setupProjectThumbnails(renderer, () => null, { createClient, idleTime: 400 });
    const decode = async (src) => {
      const image = new Image();
      image.src = src;
      await image.decode();
      const canvas = document.createElement('canvas');
      canvas.width = image.width;
      canvas.height = image.height;
      const context = canvas.getContext('2d');
      context.drawImage(image, 0, 0);
      const { data } = context.getImageData(0, 0, image.width, image.height);
      let red = 0;
      let background = 0;
      for (let i = 0; i < data.length; i += 4) {
        if (data[i] > 150 && data[i + 1] < 90 && data[i + 2] < 90) red += 1;
        if (Math.abs(data[i] - 0x16) < 8 && Math.abs(data[i + 1] - 0x21) < 8 && Math.abs(data[i + 2] - 0x32) < 8) background += 1;
      }
      return { width: image.width, height: image.height, red, background: background / (data.length / 4), corner: [...data.slice(0, 3)] };
    };
    const out = [];
    for (const bodies of lists) {
      const src = await render(bodies);
      out.push(src === null ? null : { jpeg: src.startsWith('data:image/jpeg;base64,'), src, ...(await decode(src)) });
    }
    log.push('rendered');
    // the picture worker ends after its idle time; the log shows what ran before
    await terminated;
    return { out, log };
  }, bodyLists);
}

test('card pictures: preview geometry, kernel meshes, painted faces and the picture worker', { timeout: 180_000 }, async () => {
  const { context, page, errors } = await client();
  const cadCylinder = {
    id: 'c1', type: 'cad', name: 'Válec', color: '#63b5a0', size: [20, 30, 20], pos: [0, 15, 0], rot: [0, 0, 0],
    cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'cylinder', size: [20, 30, 20] } },
  };
  const plainBox = { ...box('Kvádr'), size: [20, 30, 20], pos: [0, 15, 0] };
  const { out, log } = await pictures(page, [
    [plainBox],
    [],
    [cadCylinder],
    [{ ...plainBox, faceColors: { 'm:0': '#ff0000' } }],
    // every kernel face of the box, so the visible ones are red whatever their order
    [{ ...plainBox, faceColors: Object.fromEntries([0, 1, 2, 3, 4, 5].map((i) => [`c:${i}`, '#ff0000'])) }],
  ]);
  const [boxPicture, empty, cylinder, meshPainted, cadPainted] = out;
  for (const picture of [boxPicture, cylinder, meshPainted, cadPainted]) {
    assert.equal(picture.jpeg, true);
    assert.deepEqual([picture.width, picture.height], [240, 200]);
    // the background fills the margins around the framed body
    assert.ok(picture.corner.every((v, i) => Math.abs(v - [0x16, 0x21, 0x32][i]) < 8), String(picture.corner));
    assert.ok(picture.background > 0.3 && picture.background < 0.95, String(picture.background));
  }
  assert.equal(empty, null);
  // the cad body is drawn from the kernel's mesh, not the unit box of its preview
  assert.notEqual(cylinder.src, boxPicture.src);
  assert.ok(Math.abs(cylinder.background - boxPicture.background) > 0.01);
  assert.equal(boxPicture.red, 0);
  assert.ok(meshPainted.red > 200, String(meshPainted.red));
  assert.ok(cadPainted.red > 200, String(cadPainted.red));
  // one picture worker for both kernel bodies, closed after the idle time
  assert.deepEqual(log, ['start', 'analyze primitive cylinder', 'analyze primitive box', 'rendered', 'terminate']);
  assert.deepEqual(errors, []);
  await context.close();
});

test('cards get pictures near the viewport, one at a time, stored with the current generation', { timeout: 180_000 }, async () => {
  const { context, page, errors } = await client({ options: { ...DESKTOP, viewport: { width: 900, height: 700 } } });
  assert.deepEqual(await page.evaluate(() => [innerWidth, innerHeight]), [900, 700]);
  const current = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
  await repo(page, async (r, a) => {
    for (let i = 0; i < 24; i += 1) {
      await r.create({ name: `Díl ${String(i).padStart(2, '0')}`, document: a.doc, thumbnail: i === 0 ? a.current : null, thumbnailVersion: i === 0 ? 2 : 0 });
    }
    await r.create({ name: 'Prázdný' });
    const stale = await r.create({ name: 'Starý obrázek', document: a.doc, thumbnail: a.current, thumbnailVersion: 1 });
    await r.saveToLibrary(stale.id);
  }, { doc: doc('Kvádr'), current });
  await page.evaluate(() => {
    window.atOnce = 0;
    window.most = 0;
    new MutationObserver(() => {
      window.atOnce = document.querySelectorAll('[data-picture="rendering"]').length;
      window.most = Math.max(window.most, window.atOnce);
    }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['data-picture'] });
  });
  await page.click('[data-nav="library"]');
  await screen(page, 'library');
  await page.click('[data-nav="projects"]');
  await screen(page, 'projects');

  const cards = () => page.$$eval('#project-list .project-card', (all) => all.map((c) => {
    const picture = c.querySelector('.card-picture');
    const box = c.getBoundingClientRect();
    return { name: c.querySelector('.card-name').textContent, src: picture.getAttribute('src'), text: picture.textContent, top: box.top };
  }));
  const rendered = (list) => list.filter((c) => c.src?.startsWith('data:image/jpeg'));
  await page.waitForFunction(() => document.querySelectorAll('#project-list img.card-picture[src^="data:image/jpeg"]').length >= 2);
  await page.waitForFunction(() => !document.querySelector('[data-picture]'));
  let list = await cards();
  assert.equal(list.find((c) => c.name === 'Prázdný').text, '＋');
  // cards far below the viewport wait
  const far = list.filter((c) => c.top > 700 + 120 + 10);
  assert.ok(far.length > 0);
  assert.ok(far.every((c) => !c.src?.startsWith('data:image/jpeg')), JSON.stringify(far.map((c) => c.name)));
  assert.ok(rendered(list).every((c) => c.top < 700 + 120 + 10));

  // Scrolled down a screen at a time, every card that comes near gets its picture.
  const nearCardsDrawn = () => page.waitForFunction(() => [...document.querySelectorAll('#project-list .project-card')]
    .filter((c) => c.querySelector('.card-name').textContent !== 'Prázdný')
    .filter((c) => {
      const r = c.getBoundingClientRect();
      return r.bottom > -100 && r.top < innerHeight + 100;
    })
    .every((c) => c.querySelector('img.card-picture')));
  for (;;) {
    const moved = await page.evaluate(() => {
      const before = scrollY;
      window.scrollBy(0, innerHeight - 100);
      return scrollY !== before;
    });
    if (!moved) break;
    await nearCardsDrawn();
  }
  await page.waitForFunction(() => [...document.querySelectorAll('#project-list .project-card')]
    .filter((c) => c.querySelector('.card-name').textContent !== 'Prázdný')
    .every((c) => c.querySelector('img.card-picture')));
  await page.waitForFunction(() => !document.querySelector('[data-picture]'));
  list = await cards();
  assert.equal(await page.evaluate(() => window.most), 1);
  // a stored picture of the current generation is shown, never rendered again
  assert.equal(list.find((c) => c.name === 'Díl 00').src, current);

  const stored = await repo(page, (r) => r.list());
  for (const card of list.filter((c) => c.name !== 'Prázdný')) {
    const record = stored.find((p) => p.name === card.name);
    assert.equal(record.thumbnailVersion, 2, card.name);
    assert.equal(record.thumbnail, card.src, card.name);
  }
  assert.equal(stored.find((p) => p.name === 'Díl 00').thumbnail, current);

  // the library card of an older picture is redrawn too
  await page.click('[data-nav="library"]');
  await screen(page, 'library');
  await page.waitForSelector('#library-list img.card-picture[src^="data:image/jpeg"]');
  const [item] = await repo(page, (r) => r.listLibrary());
  assert.equal(item.thumbnailVersion, 2);
  assert.ok(item.thumbnail.startsWith('data:image/jpeg'));
  assert.deepEqual(errors, []);
  await context.close();
});
