// The worker shell half of the request helper, on a stand-in worker scope.
import test from 'node:test';
import assert from 'node:assert/strict';
import { serveWorker } from '../../www/worker-rpc.js';

// A worker scope: send(data) delivers a request, `posted` holds the replies
// with their transfer lists; a reply with a function in it cannot be posted.
function scope() {
  const target = new EventTarget();
  target.posted = [];
  target.postMessage = (message, transfer = []) => {
    if (typeof message.result === 'function') throw new Error('could not be cloned');
    target.posted.push({ message, transfer });
  };
  target.send = (data) => target.dispatchEvent(Object.assign(new Event('message'), { data }));
  target.replies = (n) => new Promise((resolve) => {
    const check = () => (target.posted.length >= n ? resolve(target.posted) : setImmediate(check));
    check();
  });
  return target;
}

test('replies: results with their transfers, progress, errors with the failed text, fatal ones marked', async () => {
  const s = scope();
  const buffer = new ArrayBuffer(8);
  serveWorker(async (request, { progress, transfer }) => {
    switch (request.kind) {
      case 'bytes':
        progress(0.5);
        transfer([buffer]);
        return buffer;
      case 'refuse': throw new Error('Neumím.');
      case 'silent': throw new Error('');
      case 'fatal': throw Object.assign(new Error('Knihovna chybí.'), { fatal: true });
      default: return () => 'not cloneable';
    }
  }, { scope: s, failed: 'Nepovedlo se.' });
  for (const [id, kind] of [[1, 'bytes'], [2, 'refuse'], [3, 'silent'], [4, 'fatal'], [5, 'function']]) s.send({ id, kind });
  const replies = await s.replies(6);
  const byId = (id) => replies.filter((r) => r.message.id === id);
  assert.deepEqual(byId(1).map((r) => r.message), [{ id: 1, progress: 0.5 }, { id: 1, result: buffer }]);
  assert.deepEqual(byId(1)[1].transfer, [buffer]);
  assert.deepEqual(byId(2).map((r) => r.message), [{ id: 2, error: 'Neumím.' }]);
  assert.deepEqual(byId(3).map((r) => r.message), [{ id: 3, error: 'Nepovedlo se.' }]);
  assert.deepEqual(byId(4).map((r) => r.message), [{ id: 4, error: 'Knihovna chybí.', fatal: true }]);
  assert.deepEqual(byId(5).map((r) => r.message), [{ id: 5, error: 'Nepovedlo se.' }]);
});

test('serial requests run one after another in arrival order; others overlap', async () => {
  for (const serial of [true, false]) {
    const s = scope();
    const log = [];
    serveWorker(async ({ id, wait }) => {
      log.push(`start ${id}`);
      await new Promise((resolve) => setTimeout(resolve, wait));
      log.push(`end ${id}`);
      return id;
    }, { scope: s, serial });
    s.send({ id: 1, wait: 30 });
    s.send({ id: 2, wait: 1 });
    await s.replies(2);
    assert.deepEqual(log, serial ? ['start 1', 'end 1', 'start 2', 'end 2'] : ['start 1', 'start 2', 'end 2', 'end 1'], `serial ${serial}`);
  }
});
