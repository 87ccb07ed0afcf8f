// The CAD client with a stand-in worker that speaks the worker's protocol,
// for what a real kernel cannot be made to do on demand: fail to load.
import test from 'node:test';
import assert from 'node:assert/strict';

// Answers jobs one after another, like the worker; `answer(message)` gives
// each job's reply. Every instance is kept so the test can see which ran.
class StandInWorker extends EventTarget {
  static made = [];
  static answer = null;

  constructor(url, options) {
    super();
    this.url = String(url);
    this.options = options;
    this.jobs = [];
    this.terminated = false;
    this.queue = Promise.resolve();
    StandInWorker.made.push(this);
  }

  postMessage(message) {
    this.queue = this.queue.then(async () => {
      await new Promise((resolve) => setImmediate(resolve));
      if (this.terminated) return;
      this.jobs.push(message.id);
      const event = new Event('message');
      event.data = StandInWorker.answer(message);
      this.dispatchEvent(event);
    });
  }

  terminate() {
    this.terminated = true;
  }
}

globalThis.Worker = StandInWorker;
const { createCADClient, CAD_CLIENT_MESSAGES: C } = await import('../../www/cad-client.js');
const box = { kind: 'primitive', type: 'box', size: [10, 10, 10] };

test('a kernel that fails to load resets the client once, with every pending request', { timeout: 10000 }, async () => {
  StandInWorker.made = [];
  StandInWorker.answer = ({ id }) => ({ id, error: 'CAD jádro se nepodařilo spustit. Zkus operaci znovu.', fatal: true });
  const statuses = [];
  const client = createCADClient({ status: (s) => statuses.push(s) });
  const outcomes = await Promise.all([1, 2, 3].map(() => client.analyze(box).then(() => 'answered', (e) => e.message)));
  assert.deepEqual(outcomes, Array(3).fill(C.crashed));
  const [worker] = StandInWorker.made;
  assert.equal(worker.terminated, true);
  assert.deepEqual(worker.jobs, [1], 'the jobs behind the failed load never ran');
  assert.deepEqual(statuses, ['loading', 'loading', 'loading', 'loading', 'idle']);

  // The next request gets a fresh worker, which loads the kernel again.
  StandInWorker.answer = ({ id }) => ({ id, result: { volume: 1000 } });
  assert.deepEqual(await client.analyze(box), { volume: 1000 });
  assert.equal(StandInWorker.made.length, 2);
  client.terminate();
});

test('an ordinary refusal rejects only its own request and keeps the worker', { timeout: 10000 }, async () => {
  StandInWorker.made = [];
  StandInWorker.answer = ({ id }) => (id === 1 ? { id, error: 'Neplatná nebo příliš složitá CAD operace.' } : { id, result: id });
  const client = createCADClient();
  const outcomes = await Promise.all([1, 2].map(() => client.analyze(box).then((r) => r, (e) => e.message)));
  assert.deepEqual(outcomes, ['Neplatná nebo příliš složitá CAD operace.', 2]);
  assert.equal(StandInWorker.made[0].terminated, false);
  client.terminate();
});

test('a kernel module that fails to compile makes the load fail instead of hang', { timeout: 60000 }, async () => {
  const { loadKernel } = await import('../../www/cad-kernel.js');
  const none = Promise.reject(new Error('no module'));
  none.catch(() => {});
  await assert.rejects(loadKernel(undefined, { compiled: none }), /no module/);
  const junk = WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0])); // an empty module: imports do not match
  await assert.rejects(loadKernel(undefined, { compiled: junk }));
});
