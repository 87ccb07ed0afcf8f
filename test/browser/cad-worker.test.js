// The CAD kernel worker through createCADClient in Debian's chromium,
// served by the real launcher: request order, cancelling, time limits and
// the STEP jobs of the worker itself.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serving, ORIGIN } from '../support/launcher.js';
import { launchChromium } from '../support/browser.js';

let app;
let browser;
let page;

before(async () => {
  app = await serving();
  browser = await launchChromium();
  page = await (await browser.newContext()).newPage();
  await page.goto(`${ORIGIN}/index.html`);
  // Count the workers the page starts.
  await page.evaluate(() => {
    const Original = window.Worker;
    window.workersStarted = 0;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        window.workersStarted += 1;
      }
    };
  });
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

test('three requests are answered in order 1, 2, 3; a refusal leaves the worker running', async () => {
  const out = await page.evaluate(async () => {
    const { createCADClient } = await import('/cad-client.js');
    const statuses = [];
    const client = createCADClient({ status: (s) => statuses.push(s) });
    const box = (x) => ({ kind: 'primitive', type: 'box', size: [x, 10, 10] });
    const order = [];
    const started = window.workersStarted;
    const results = await Promise.all([10, 20, 30].map((x, i) => client.analyze(box(x)).then((r) => {
      order.push(i + 1);
      return r.volume;
    })));
    const refused = await client.analyze({ kind: 'primitive', type: 'box', size: [0, 10, 10] }).catch((e) => e.message);
    const afterRefusal = [...statuses];
    const fine = await client.analyze(box(5), { normalizeResult: true });
    client.terminate();
    return { order, results, refused, statuses: afterRefusal, tail: statuses.slice(afterRefusal.length), fine: fine.size, workers: window.workersStarted - started };
  });
  assert.deepEqual(out.order, [1, 2, 3]);
  assert.deepEqual(out.results.map((v) => Math.round(v)), [1000, 2000, 3000]);
  assert.equal(out.refused, 'Neplatná nebo příliš složitá CAD operace.');
  assert.deepEqual(out.statuses, ['loading', 'loading', 'loading', 'loading', 'working', 'working', 'ready', 'working', 'error']);
  assert.deepEqual(out.tail, ['working', 'ready', 'idle']);
  assert.deepEqual(out.fine, [5, 10, 10]);
  assert.equal(out.workers, 1);
});

test('cancel rejects every pending request; the next request starts a fresh worker', async () => {
  const out = await page.evaluate(async () => {
    const { createCADClient } = await import('/cad-client.js');
    const statuses = [];
    const client = createCADClient({ status: (s) => statuses.push(s) });
    const started = window.workersStarted;
    client.cancel(); // nothing pending: nothing happens
    const box = { kind: 'primitive', type: 'box', size: [10, 10, 10] };
    const pending = [1, 2, 3].map(() => client.analyze(box).then(() => 'answered', (e) => e.message));
    await new Promise((r) => setTimeout(r, 50));
    client.cancel();
    const messages = await Promise.all(pending);
    const cancelled = [...statuses];
    const again = await client.analyze(box);
    const custom = client.analyze(box).catch((e) => e.message);
    client.terminate('Zavřeno.');
    return { messages, cancelled, volume: again.volume, custom: await custom, workers: window.workersStarted - started };
  });
  assert.deepEqual(out.messages, Array(3).fill('Výpočet zrušen. Původní model zůstal zachovaný.'));
  assert.deepEqual(out.cancelled, ['loading', 'loading', 'loading', 'loading', 'idle']);
  assert.equal(Math.round(out.volume), 1000);
  assert.equal(out.custom, 'Zavřeno.');
  assert.equal(out.workers, 2);
});

test('a request over its time limit resets the client with all its requests', async () => {
  const out = await page.evaluate(async () => {
    const { createCADClient } = await import('/cad-client.js');
    const statuses = [];
    // The first answer needs the kernel loaded: far more than 50 ms.
    const client = createCADClient({ status: (s) => statuses.push(s), firstTimeLimit: 50, timeLimit: 50 });
    const box = { kind: 'primitive', type: 'box', size: [10, 10, 10] };
    const messages = await Promise.all([client.analyze(box), client.analyze(box)].map((p) => p.then(() => 'answered', (e) => e.message)));
    return { messages, statuses };
  });
  assert.deepEqual(out.messages, Array(2).fill('Výpočet trval příliš dlouho a byl zastaven. Zkus jednodušší tvar nebo menší poloměr.'));
  assert.deepEqual(out.statuses, ['loading', 'loading', 'loading', 'idle']);
});

test('the worker writes and reads STEP files', async () => {
  const out = await page.evaluate(async () => {
    const { createCADClient } = await import('/cad-client.js');
    const client = createCADClient();
    const file = await client.analyze({ kind: 'primitive', type: 'cylinder', size: [20, 10, 20] }, { exportStep: true });
    client.terminate();
    const bytes = new Uint8Array(await file.arrayBuffer());
    const worker = new Worker('/cad-worker.js', { type: 'module' });
    const ask = (message, transfer) => new Promise((resolve) => {
      worker.addEventListener('message', (e) => e.data.id === message.id && resolve(e.data));
      worker.postMessage(message, transfer);
    });
    const wasmURL = new URL('/vendor/cad/replicad_single.wasm', location.href).href;
    const init = await ask({ id: 1, type: 'init', wasmURL });
    const read = await ask({ id: 2, type: 'import-step', root: bytes, options: { tolerance: 0.1 }, wasmURL }, [bytes.buffer]);
    const junk = await ask({ id: 3, type: 'import-step', root: new TextEncoder().encode('nothing'), wasmURL });
    worker.terminate();
    return {
      blob: file instanceof Blob,
      sent: bytes.byteLength,
      init,
      parts: read.result.parts.length,
      typed: read.result.parts[0].positions instanceof Float32Array,
      size: read.result.rawSize.map((v) => Math.round(v * 10) / 10), // chords of the mesh
      junk,
    };
  });
  assert.equal(out.blob, true);
  assert.equal(out.sent, 0, 'the bytes were transferred');
  assert.deepEqual(out.init, { id: 1, result: true });
  assert.equal(out.parts, 1);
  assert.equal(out.typed, true);
  assert.deepEqual(out.size, [20, 10, 20]);
  assert.deepEqual(out.junk, { id: 3, error: 'Soubor STEP neobsahuje žádnou platnou 3D geometrii.' });
});
