// The slicer dialog in Debian's chromium, served by the real launcher: the
// shell's dialog on an empty scene, then a large model sliced in the worker
// while the page keeps running, the figures, the layer slider, the download,
// the price hand-off and the error line that keeps the last result.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { serving, ORIGIN } from '../support/launcher.js';
import { launchChromium } from '../support/browser.js';
import { ready } from '../support/client.js';

let app;
let browser;

before(async () => {
  app = await serving();
  browser = await launchChromium();
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test('the slicer dialog: worker, progress, figures, slider, download, quote and errors', { timeout: 300000 }, async () => {
  const context = await browser.newContext({ acceptDownloads: true });
  try {
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(`${ORIGIN}/index.html`);
    await ready(page);

    // the shell's dialog slices the editor's output: nothing in the scene yet
    const empty = await page.evaluate(async () => {
      const { slicerDialog } = await import('/app.js');
      await slicerDialog().open({ modelName: 'Projekt' });
      const dialog = document.getElementById('slicer-dialog');
      const out = { open: dialog.open, error: document.getElementById('slicer-error').textContent, info: document.getElementById('slicer-printer-info').textContent, quote: document.getElementById('slicer-quote').hidden };
      dialog.close();
      return out;
    });
    assert.deepEqual(empty, { open: true, error: 'Ve scéně nejsou žádné díly ke slicování.', info: 'Tiskárna: Anycubic Kobra 3 V2 (255×255×260 mm) · Profil: Anycubic Kobra 3 V2 · 0,20 mm Standard · PLA', quote: true });

    // a fresh copy of the dialog (no listeners) driven with our own seams
    const run = await page.evaluate(async () => {
      const THREE = await import('/vendor/three.module.js');
      const { setupSlicerDialog } = await import('/slicer-dialog.js');
      const { sliceMeshesToGcode } = await import('/slicer.js');
      const old = document.getElementById('slicer-dialog');
      old.replaceWith(old.cloneNode(true));
      const knot = new THREE.Mesh(new THREE.TorusKnotGeometry(30, 9, 1000, 48));
      knot.rotation.x = 0.3;
      knot.updateMatrixWorld();
      window.slicerTest = { quotes: [], toasts: [], meshes: [knot] };
      const dialog = setupSlicerDialog({
        getMeshes: () => window.slicerTest.meshes,
        getPrinter: () => ({ name: 'Dílna\nM104 S300', bedX: 220, bedY: 230, bedZ: 250 }),
        toast: (text) => window.slicerTest.toasts.push(text),
        onQuote: (record) => window.slicerTest.quotes.push(record),
      });
      window.slicerTest.dialog = dialog;
      const progress = [];
      new MutationObserver(() => progress.push(document.getElementById('slicer-progress').textContent))
        .observe(document.getElementById('slicer-progress'), { childList: true, characterData: true, subtree: true });
      let last = performance.now();
      let gap = 0;
      const gaps = [];
      const timer = setInterval(() => {
        const now = performance.now();
        gap = Math.max(gap, now - last);
        if (now - last > 50) gaps.push([Math.round(now - started), Math.round(now - last), progress.at(-1)]);
        last = now;
      }, 10);
      // tasks of the page itself from the opening on (the one building the model
      // came before): a busy machine also delays timers while the page is idle
      const tasks = [];
      const taskTimes = [];
      const observer = new PerformanceObserver((list) => list.getEntries().filter((e) => e.startTime >= started).forEach((e) => {
        tasks.push(Math.round(e.duration));
        taskTimes.push(Math.round(e.startTime - started));
      }));
      observer.observe({ type: 'longtask' });
      const started = performance.now();
      // the dialog starts from the printer's profile with the material asked for
      // (walls and infill within PETG's 10 mm³/s: 111 mm/s)
      await dialog.open({ modelName: 'Uzel / test', material: 'PETG' });
      clearInterval(timer);
      await new Promise((r) => setTimeout(r, 0));
      observer.disconnect();
      const seconds = (performance.now() - started) / 1000;
      const expected = sliceMeshesToGcode([knot], {
        material: 'PETG', layerHeight: 0.2, walls: 2, infillPct: 15, speed: 111, accel: 10000, brim: false, bedX: 220, bedZ: 230,
        printerName: 'Dílna\nM104 S300', modelName: 'Uzel / test',
      });
      const hash = async (text) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text)))]
        .map((b) => b.toString(16).padStart(2, '0')).join('');
      const canvas = document.getElementById('slicer-canvas');
      const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      let painted = 0;
      for (let i = 0; i < pixels.length; i += 4) if (pixels[i] > 100 || pixels[i + 1] > 100) painted++;
      const text = (id) => document.getElementById(id).textContent;
      return {
        seconds, gap, gaps, tasks, taskTimes, progress, painted, stats: expected.stats, hash: await hash(expected.gcode), toasts: window.slicerTest.toasts,
        shown: { time: text('slicer-time'), usage: text('slicer-usage'), layers: text('slicer-layers'), label: text('slicer-slider-label'), error: text('slicer-error') },
        slider: { min: document.getElementById('slicer-slider').min, max: document.getElementById('slicer-slider').max, value: document.getElementById('slicer-slider').value },
        triangles: knot.geometry.index.count / 3,
      };
    });
    const n = run.stats.layerCount;
    const mid = Math.floor(n / 2);
    assert.ok(run.triangles > 90000, `${run.triangles} triangles`);
    assert.ok(run.progress.some((t) => /^Slicuji… ([1-9]\d?) %$/.test(t)), run.progress.join(' | '));
    assert.ok(run.progress.includes('Slicuji… 0 %'));
    assert.ok(run.tasks.every((ms) => ms < 100), `page tasks of ${run.tasks} ms at ${run.taskTimes} while slicing for ${run.seconds} s (timer gaps ${JSON.stringify(run.gaps)})`);
    const duration = (m) => (m >= 60 ? `${Math.floor(m / 60)} h ${m % 60} min` : `${m} min`);
    assert.equal(run.shown.time, duration(run.stats.minutes));
    assert.equal(run.shown.usage, `${String(run.stats.grams).replace('.', ',')} g (${String(run.stats.meters).replace('.', ',')} m)`);
    assert.ok(n > 4, `${n} layers`);
    assert.equal(run.shown.layers, `${n} vrstev`);
    assert.deepEqual(run.slider, { min: '0', max: String(n - 1), value: String(mid) });
    assert.equal(run.shown.label, `${mid + 1} / ${n} (Z = ${((mid + 1) * 0.2).toFixed(2).replace('.', ',')} mm)`);
    assert.equal(run.shown.error, '');
    assert.ok(run.painted > 1000);
    assert.deepEqual(run.toasts, [`Naslicováno: ${n} vrstev · ${String(run.stats.grams).replace('.', ',')} g · ${duration(run.stats.minutes)}`]);

    // the slider moves through the layers
    const label = await page.evaluate(() => {
      const slider = document.getElementById('slicer-slider');
      slider.value = '0';
      slider.dispatchEvent(new Event('input'));
      return document.getElementById('slicer-slider-label').textContent;
    });
    assert.equal(label, `1 / ${n} (Z = 0,20 mm)`);

    // the download is the result's G-code under the model's file name
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#slicer-download')]);
    assert.equal(download.suggestedFilename(), 'Uzel-test.gcode');
    const saved = readFileSync(await download.path());
    assert.equal(createHash('sha256').update(saved).digest('hex'), run.hash);
    assert.ok(saved.toString('utf8').includes('\n; printer_model = Dílna M104 S300\n'));

    // too tall a model: the error shows, the last result stays
    const tall = await page.evaluate(async () => {
      const THREE = await import('/vendor/three.module.js');
      const tower = new THREE.Mesh(new THREE.BoxGeometry(5, 250, 5));
      window.slicerTest.meshes = [tower];
      document.getElementById('slicer-layer').value = '0.12';
      document.getElementById('slicer-run').click();
      const error = document.getElementById('slicer-error');
      while (!error.textContent) await new Promise((r) => setTimeout(r, 20));
      return { error: error.textContent, layers: document.getElementById('slicer-layers').textContent, hidden: document.getElementById('slicer-result').hidden };
    });
    assert.deepEqual(tall, { error: 'Model by měl víc než 1 800 vrstev. Zvol větší výšku vrstvy nebo model rozděl.', layers: `${n} vrstev`, hidden: false });

    // the price hand-off takes the last result and closes the dialog
    const quote = await page.evaluate(() => {
      document.getElementById('slicer-quote').click();
      return { quotes: window.slicerTest.quotes, open: document.getElementById('slicer-dialog').open };
    });
    assert.deepEqual(quote, { quotes: [{ title: 'Uzel / test', grams: run.stats.grams, hours: Math.round((run.stats.minutes / 60) * 100) / 100, material: 'PETG' }], open: false });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the slicer worker: live buffers stay, a new request supersedes, a lost worker rejects and is replaced', { timeout: 300000 }, async () => {
  const crashing = 'self.onmessage = () => { setTimeout(() => { throw new Error("crash"); }, 10); };';
  const context = await browser.newContext();
  try {
    let loads = 0;
    await context.route('**/slicer-worker.js', (route) => (loads++ === 0
      ? route.fulfill({ status: 200, contentType: 'text/javascript', body: crashing })
      : route.continue()));
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/index.html`);
    const out = await page.evaluate(async () => {
      const THREE = await import('/vendor/three.module.js');
      const { sliceInWorker, sliceMeshesToGcode } = await import('/slicer.js');
      const big = new THREE.Mesh(new THREE.TorusKnotGeometry(20, 6, 400, 32));
      const small = new THREE.Mesh(new THREE.BoxGeometry(10, 10, 10));
      const lost = await sliceInWorker([small], {}).then(() => 'answered', (e) => e.message);
      const again = await sliceInWorker([small], {});
      const first = sliceInWorker([big], {}).then(() => 'answered', (e) => (e.superseded ? 'superseded' : e.message));
      const second = sliceInWorker([small], { material: 'ABS' });
      const [a, b] = await Promise.all([first, second]);
      return {
        a, same: b.gcode === sliceMeshesToGcode([small], { material: 'ABS' }).gcode, lost, again: again.stats.layerCount,
        live: [big.geometry.attributes.position.array.byteLength > 0, small.geometry.index.array.byteLength > 0],
      };
    });
    assert.deepEqual(out, { a: 'superseded', same: true, lost: 'Slicování se nepodařilo.', again: 50, live: [true, true] });
  } finally {
    await context.close();
  }
});
