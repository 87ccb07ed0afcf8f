// The estimate's shared worker in Debian's chromium, served by the real
// launcher: concurrent requests, the moved buffer, no workers at all, and a
// worker whose module cannot load.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serving, ORIGIN } from '../support/launcher.js';
import { launchChromium } from '../support/browser.js';
import { estimatePrint } from '../../www/print-estimate.js';

// A box standing on the bed, world mm, Y up, outward faces.
function box(sx, sy, sz) {
  const v = (i) => [(i & 1) * sx, ((i >> 1) & 1) * sy, ((i >> 2) & 1) * sz];
  const quads = [[0, 4, 6, 2], [1, 3, 7, 5], [0, 1, 5, 4], [2, 6, 7, 3], [0, 2, 3, 1], [4, 5, 7, 6]];
  return quads.flatMap(([a, b, c, d]) => [a, b, c, a, c, d].flatMap(v));
}

// What this thread computes for the same triangles: result and progress.
async function expected(tris) {
  const progress = [];
  const result = await estimatePrint(new Float32Array(tris), undefined, { onProgress: (f) => progress.push(f) });
  return { result, progress };
}

const CUBE = box(20, 20, 20);
const TOWER = box(10, 30, 12);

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

// A fresh page on the client's origin; `prepare` may change the context first.
async function withPage(prepare, run) {
  const context = await browser.newContext();
  try {
    await prepare?.(context);
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/index.html`);
    await page.evaluate(() => {
      const Original = window.Worker;
      window.workersStarted = 0;
      if (Original) {
        window.Worker = class extends Original {
          constructor(...args) {
            super(...args);
            window.workersStarted += 1;
          }
        };
      }
    });
    return await run(page);
  } finally {
    await context.close();
  }
}

test('two requests in flight get their own results and progress; the buffer moves to the worker', { timeout: 120000 }, async () => {
  const out = await withPage(null, (page) => page.evaluate(async ([cube, tower]) => {
    const { estimateInWorker } = await import('/print-estimate.js');
    const a = new Float32Array(cube);
    const b = new Float32Array(tower);
    const progress = { a: [], b: [] };
    const results = await Promise.all([
      estimateInWorker(a, undefined, (f) => progress.a.push(f)),
      estimateInWorker(b, undefined, (f) => progress.b.push(f)),
    ]);
    return { results, progress, detached: [a.buffer.byteLength, b.buffer.byteLength], workers: window.workersStarted };
  }, [CUBE, TOWER]));
  const [cube, tower] = [await expected(CUBE), await expected(TOWER)];
  assert.deepEqual(out.results, [cube.result, tower.result]);
  assert.deepEqual(out.progress, { a: cube.progress, b: tower.progress });
  assert.notEqual(cube.result.layers, tower.result.layers);
  assert.deepEqual(out.detached, [0, 0]);
  assert.equal(out.workers, 1);
});

test('without workers the page computes the same estimate itself', { timeout: 120000 }, async () => {
  const out = await withPage(
    (context) => context.addInitScript(() => { delete window.Worker; }),
    (page) => page.evaluate(async (cube) => {
      const { estimateInWorker } = await import('/print-estimate.js');
      const progress = [];
      const result = await estimateInWorker(new Float32Array(cube), undefined, (f) => progress.push(f));
      return { result, progress, worker: typeof Worker };
    }, CUBE),
  );
  const cube = await expected(CUBE);
  assert.equal(out.worker, 'undefined');
  assert.deepEqual(out.result, cube.result);
  assert.deepEqual(out.progress, cube.progress);
});

test('a worker that cannot load rejects its request with a message; the next runs on the page', { timeout: 120000 }, async () => {
  const out = await withPage(
    (context) => context.route('**/print-estimate-worker.js', (route) => route.abort()),
    (page) => page.evaluate(async (cube) => {
      const { estimateInWorker } = await import('/print-estimate.js');
      const failed = await estimateInWorker(new Float32Array(cube)).then(() => 'answered', (e) => e.message);
      const result = await estimateInWorker(new Float32Array(cube));
      return { failed, result, workers: window.workersStarted };
    }, CUBE),
  );
  assert.equal(out.failed, 'Výpočet odhadu se přerušil.');
  assert.deepEqual(out.result, (await expected(CUBE)).result);
  assert.equal(out.workers, 1);
});

test('a worker that crashes after answering rejects every waiting request; the next call starts a fresh one', { timeout: 120000 }, async () => {
  // The first worker answers with progress and then dies of an uncaught error;
  // later loads get the real worker.
  const crashing = `self.onmessage = (e) => {
    self.postMessage({ id: e.data.id, progress: 0 });
    setTimeout(() => { throw new Error('crash'); }, 20);
  };`;
  const out = await withPage(
    async (context) => {
      let loads = 0;
      await context.route('**/print-estimate-worker.js', (route) => (loads++ === 0
        ? route.fulfill({ status: 200, contentType: 'text/javascript', body: crashing })
        : route.continue()));
    },
    (page) => page.evaluate(async (cube) => {
      const { estimateInWorker } = await import('/print-estimate.js');
      const progress = [];
      const lost = await Promise.all([1, 2].map(() => estimateInWorker(new Float32Array(cube), undefined, (f) => progress.push(f))
        .then(() => 'answered', (e) => e.message)));
      const result = await estimateInWorker(new Float32Array(cube));
      return { lost, progress, result, workers: window.workersStarted };
    }, CUBE),
  );
  assert.deepEqual(out.lost, ['Výpočet odhadu se přerušil.', 'Výpočet odhadu se přerušil.']);
  assert.deepEqual(out.progress, [0, 0]);
  assert.deepEqual(out.result, (await expected(CUBE)).result);
  assert.equal(out.workers, 2);
});
