// The worker request helper with a small test worker and through real
// clients: failures reject every pending request with the caller's message
// and the next request gets a fresh worker; progress, transfers, refusals
// and the fallback on the page's own thread.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { clientsOfOneBrowser } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const client = clientsOfOneBrowser();
const WORKER_SOURCE = readFileSync(new URL('../fixtures/workers/rpc-worker.js', import.meta.url), 'utf8');

// A page of the client with the test worker served beside the modules and
// a factory of clients on it: window.rpc(options) → { client, workers }.
async function page(init) {
  // closed after each test by clientsOfOneBrowser
  const context = await client.shared.browser.newContext();
  if (init) await context.addInitScript(init);
  await context.route(`${ORIGIN}/test-rpc-worker.js`, (route) => route.fulfill({ status: 200, contentType: 'text/javascript', body: WORKER_SOURCE }));
  const p = await context.newPage();
  const errors = [];
  p.on('pageerror', (e) => errors.push(e));
  await p.goto(`${ORIGIN}/manifest.webmanifest`);
  await p.evaluate(async () => {
    const { createWorkerClient } = await import('/worker-rpc.js');
    window.MESSAGES = { crashed: 'Pomocník spadl.', timeout: 'Trvalo to moc dlouho.' };
    window.rpc = (options = {}) => {
      const workers = [];
      const made = createWorkerClient({
        create: () => {
          const w = new Worker('/test-rpc-worker.js', { type: 'module' });
          workers.push(w);
          return w;
        },
        messages: window.MESSAGES,
        ...options,
      });
      return { client: made, workers };
    };
    window.outcome = (promise) => promise.then((r) => ({ result: r }), (e) => ({ rejected: e.message }));
  });
  return { page: p, context, errors };
}

test('a crash, a messageerror, a time limit and an unsendable request reject every pending request; the next gets a fresh worker', { timeout: 60_000 }, async () => {
  const { page: p, errors } = await page();
  const out = await p.evaluate(async () => {
    const cases = {
      crash: (c) => c.request({ kind: 'crash' }),
      messageerror: (c, workers) => {
        const failing = c.request({ kind: 'hang' });
        workers.at(-1).dispatchEvent(new MessageEvent('messageerror'));
        return failing;
      },
      timeout: (c) => c.request({ kind: 'hang' }, { timeLimit: 100 }),
      unsendable: (c) => c.request({ kind: 'echo', value: () => 'no function crosses' }),
    };
    const out = {};
    for (const [name, fail] of Object.entries(cases)) {
      const { client, workers } = window.rpc();
      await client.request({ kind: 'echo', value: 1 }); // a live worker first
      const waiting = [client.request({ kind: 'hang' }), client.request({ kind: 'hang' })].map(window.outcome);
      const failed = await window.outcome(fail(client, workers));
      out[name] = {
        failed,
        waiting: await Promise.all(waiting),
        next: await client.request({ kind: 'echo', value: 2 }),
        workers: workers.length,
        pending: client.pending,
      };
      client.terminate();
    }
    return out;
  });
  const expected = (message) => ({
    failed: { rejected: message },
    waiting: [{ rejected: message }, { rejected: message }],
    next: { value: 2, inWorker: true },
    workers: 2,
    pending: 0,
  });
  assert.deepEqual(out, {
    crash: expected('Pomocník spadl.'),
    messageerror: expected('Pomocník spadl.'),
    timeout: expected('Trvalo to moc dlouho.'),
    unsendable: expected('Pomocník spadl.'),
  });
  assert.deepEqual(errors, []);
});

test('progress reaches its own caller, buffers move both ways, a refusal keeps the worker and a fatal one drops it', { timeout: 60_000 }, async () => {
  const { page: p } = await page();
  const out = await p.evaluate(async () => {
    const { client, workers } = window.rpc();
    const heard = { a: [], b: [] };
    const [a, b] = await Promise.all(['a', 'b'].map((tag) => client.request(
      { kind: 'progress', tag, steps: [1, 2, 3] },
      { onProgress: (value) => heard[tag].push(value) },
    )));
    const sent = new Uint8Array([1, 2, 3]).buffer;
    const back = await client.request({ kind: 'bytes', bytes: sent }, { transfer: [sent] });
    const refused = await window.outcome(client.request({ kind: 'refuse' }));
    const afterRefusal = workers.length;
    const waiting = window.outcome(client.request({ kind: 'hang' }));
    const fatal = await window.outcome(client.request({ kind: 'fatal' }));
    const result = {
      answers: [a, b],
      heard,
      sent: sent.byteLength,
      back: [...new Uint8Array(back)],
      refused,
      afterRefusal,
      fatal,
      waiting: await waiting,
      next: (await client.request({ kind: 'echo', value: 3 })).value,
      workers: workers.length,
    };
    client.terminate();
    return result;
  });
  assert.deepEqual(out, {
    answers: ['a', 'b'],
    heard: { a: ['a:1', 'a:2', 'a:3'], b: ['b:1', 'b:2', 'b:3'] },
    sent: 0,
    back: [2, 4, 6],
    refused: { rejected: 'Tohle neumím.' },
    afterRefusal: 1,
    fatal: { rejected: 'Pomocník spadl.' },
    waiting: { rejected: 'Pomocník spadl.' },
    next: 3,
    workers: 2,
  });
});

test('without Worker the fallback answers on the page, with progress', { timeout: 60_000 }, async () => {
  const { page: p } = await page(() => { delete window.Worker; });
  const out = await p.evaluate(async () => {
    const heard = [];
    const { client, workers } = window.rpc({
      fallback: (message, { progress }) => {
        progress('here');
        return { value: message.value, inWorker: typeof WorkerGlobalScope !== 'undefined' };
      },
    });
    const answer = await client.request({ kind: 'echo', value: 5 }, { onProgress: (v) => heard.push(v) });
    // without a fallback the request is refused with the caller's message
    const none = await window.outcome(window.rpc().client.request({ kind: 'echo', value: 6 }));
    return { answer, heard, workers: workers.length, none, worker: typeof Worker };
  });
  assert.deepEqual(out, { answer: { value: 5, inWorker: false }, heard: ['here'], workers: 0, none: { rejected: 'Pomocník spadl.' }, worker: 'undefined' });
});

test('the CAD client: a crashed worker rejects every pending analysis with its message; the next starts a fresh kernel', { timeout: 180_000 }, async () => {
  const { page: p, context } = await page();
  let loads = 0;
  await context.route('**/cad-worker.js', (route) => (loads++ === 0
    ? route.fulfill({ status: 200, contentType: 'text/javascript', body: 'self.onmessage = () => { setTimeout(() => { throw new Error("crash"); }, 10); };' })
    : route.continue()));
  const out = await p.evaluate(async () => {
    const { createCADClient, CAD_CLIENT_MESSAGES } = await import('/cad-client.js');
    const statuses = [];
    const cad = createCADClient({ status: (s) => statuses.push(s) });
    const box = { kind: 'primitive', type: 'box', size: [10, 20, 30] };
    const lost = await Promise.all([cad.analyze(box), cad.analyze(box)].map(window.outcome));
    const again = await cad.analyze(box);
    cad.terminate();
    return { lost, crashed: CAD_CLIENT_MESSAGES.crashed, volume: Math.round(again.volume), statuses };
  });
  assert.deepEqual(out.lost, [{ rejected: out.crashed }, { rejected: out.crashed }]);
  assert.equal(out.volume, 6000);
  assert.equal(loads, 2);
  assert.deepEqual(out.statuses, ['loading', 'loading', 'loading', 'idle', 'loading', 'loading', 'ready', 'idle']);
});
