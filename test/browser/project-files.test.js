// Project backups and imports, files dropped on the window and the pictures
// of the project cards, in Debian's chromium against the real launcher.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { clientsOfOneBrowser, screen, text, toastSays, repo, doc, box, createProject, DESKTOP } from '../support/client.js';

const client = clientsOfOneBrowser();

const projectNames = (page) => repo(page, async (r) => (await r.list()).map((p) => p.name).sort());

test('a backed-up project comes back from its file as a new project with the same document', async () => {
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
    const seen = [];
    fire('dragenter');
    fire('dragenter', document.getElementById('project-list') ?? document.body);
    seen.push(!overlay.hidden);
    fire('dragleave');
    seen.push(!overlay.hidden);
    const cancelled = fire('drop');
    seen.push(!overlay.hidden);
    return { seen, cancelled };
  }, files);
}

test('dropped files are routed by kind; only the first file counts', async () => {
  const { context, page, errors } = await client();
  await screen(page, 'projects');
  await page.evaluate(() => {
    window.dropped = [];
    for (const name of ['plaxitor:import-file', 'plaxitor:underlay-file', 'plaxitor:outline-file']) {
      document.addEventListener(name, (e) => window.dropped.push({
        name, file: (e.detail.file ?? e.detail).name, preferNew: e.detail.preferNew,
      }));
    }
  });
  const dropped = () => page.evaluate(() => window.dropped.splice(0));

  // the overlay shows while the drag is over any element and goes with the drop
  const stl = await drop(page, [{ name: 'DRŽÁK.STL' }, { name: 'zaloha.json', text: '{}' }]);
  assert.deepEqual(stl, { seen: [true, true, false], cancelled: true });
  assert.deepEqual(await dropped(), [{ name: 'plaxitor:import-file', file: 'DRŽÁK.STL', preferNew: true }]);

  await drop(page, [{ name: 'archiv.zip', type: 'application/zip' }]);
  await toastSays(page, 'Soubor „archiv.zip“ neumím přetáhnout. Podporované: obrázky (podklad), STL, STEP a záloha projektu (.json).');
  await drop(page, [{ name: 'fotka.JPG' }]);
  await toastSays(page, 'Podklad vložíš v otevřeném projektu: otevři projekt a přetáhni obrázek znovu.');
  assert.deepEqual(await dropped(), []);

  // a project file becomes a project
  const file = JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'Z přetažení', ...doc('Víko') });
  await drop(page, [{ name: 'z-pretazeni.morvanel.JSON', text: file }]);
  await toastSays(page, 'Záloha načtena jako nový projekt „Z přetažení“.');
  await screen(page, 'editor');
  assert.deepEqual(await projectNames(page), ['Z přetažení']);

  // in the editor a model goes into the open project, pictures to the underlay
  await drop(page, [{ name: 'díl.step' }]);
  await drop(page, [{ name: 'obrys.svg', type: 'image/svg+xml' }]);
  assert.deepEqual(await dropped(), [
    { name: 'plaxitor:import-file', file: 'díl.step', preferNew: false },
    { name: 'plaxitor:outline-file', file: 'obrys.svg', preferNew: undefined },
  ]);

  // an open dialog other than the underlay's takes no drops
  await page.click('#project-rename');
  await page.waitForSelector('#name-dialog[open]');
  const blocked = await drop(page, [{ name: 'fotka.png', type: 'image/png' }]);
  assert.deepEqual(blocked.seen, [false, false, false]);
  assert.deepEqual(await dropped(), []);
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
  await context.close();
});

// Renders pictures in the page with its own renderer and a CAD client that
// counts its requests; answers what the test asks for each picture.
function pictures(page, bodyLists) {
  return page.evaluate(async (lists) => {
    const THREE = await import('/vendor/three.module.js');
    const { setupProjectThumbnails } = await import('/project-files.js');
    const { createCADClient } = await import('/cad-client.js');
    const log = [];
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
    await new Promise((resolve) => { setTimeout(resolve, 700); });
    return { out, log };
  }, bodyLists);
}

test('card pictures: preview geometry, kernel meshes, painted faces and the picture worker', async () => {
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

test('cards get pictures near the viewport, one at a time, stored with the current generation', async () => {
  const { context, page, errors } = await client({ ...DESKTOP, viewport: { width: 900, height: 700 } });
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

  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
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
