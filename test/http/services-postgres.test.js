// Two services processes sharing one real PostgreSQL (started here in a
// temporary folder, socket only): racing pushes across processes, the same
// answers as on SQLite, and account deletion removing the rows.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startServices, startPostgres, call, newToken, newRecordId } from '../support/services.js';
import { createHash } from 'node:crypto';

let pg;
let a;
let b;
let db;
before(async () => {
  pg = startPostgres();
  db = pg.createDatabase();
  const args = ['--store', 'postgres', '--postgres', db];
  [a, b] = await Promise.all([startServices({ args }), startServices({ args })]);
});
after(async () => {
  await a?.stop();
  await b?.stop();
  pg?.stop();
});

test('of 20 pushes racing on two processes exactly one wins', { timeout: 60000 }, async () => {
  const token = newToken();
  assert.equal((await call(a.api, '/link', { method: 'POST', body: { token } })).status, 201);
  assert.equal((await call(b.api, '/link', { method: 'POST', body: { token } })).status, 409);
  const results = await Promise.all(
    Array.from({ length: 20 }, (_, i) =>
      call((i % 2 ? a : b).api, '/records', { method: 'POST', token, body: { baseRev: 0, put: { [newRecordId()]: 'eA==' } } })),
  );
  assert.deepEqual(results.map((r) => r.status).sort(), [200, ...Array(19).fill(409)]);
  const fromA = (await call(a.api, '/records?since=0', { token })).data;
  const fromB = (await call(b.api, '/records?since=0', { token })).data;
  assert.deepEqual(fromA, fromB);
  assert.equal(fromA.rev, 1);
  const next = await call(b.api, '/records', { method: 'POST', token, body: { baseRev: 1, del: Object.keys(fromA.changes) } });
  assert.deepEqual(next.data, { rev: 2 });
  assert.deepEqual((await call(a.api, '/records?since=1', { token })).data, { rev: 2, changes: { [Object.keys(fromA.changes)[0]]: null } });
});

test('pairing started on one process is answered on the other; deletion removes the rows', { timeout: 60000 }, async () => {
  const token = newToken();
  await call(a.api, '/link', { method: 'POST', body: { token } });
  const offer = await call(a.api, '/pair', { method: 'POST', body: {} });
  assert.equal((await call(b.api, `/pair/${offer.data.id}`)).status, 202);
  assert.equal((await call(b.api, `/pair/${offer.data.id}`, { method: 'POST', token, body: { pk: 'AAAA', blob: 'BBBB' } })).status, 200);
  assert.deepEqual((await call(a.api, `/pair/${offer.data.id}`)).data, { pk: 'AAAA', blob: 'BBBB' });
  await call(a.api, '/records', { method: 'POST', token, body: { baseRev: 0, put: { [newRecordId()]: 'eA==' } } });
  await call(b.api, '/share', { method: 'POST', token, body: { blob: 'eA==' } });
  const space = createHash('sha256').update(token).digest('hex');
  const dbName = /dbname=(\S+)/.exec(db)[1];
  const count = () =>
    pg.psql(dbName, `SELECT (SELECT COUNT(*) FROM spaces WHERE space = '${space}') + (SELECT COUNT(*) FROM records WHERE space = '${space}') + (SELECT COUNT(*) FROM shares WHERE space = '${space}') + (SELECT COUNT(*) FROM pairs WHERE space = '${space}')`).trim();
  assert.equal(count(), '4');
  assert.equal(pg.psql(dbName, `SELECT COUNT(*) FROM spaces WHERE space = '${token}'`).trim(), '0', 'only the hash is stored');
  assert.equal((await call(b.api, '/account', { method: 'DELETE', token })).status, 200);
  assert.equal(count(), '0');
  assert.equal((await call(a.api, '/records?since=0', { token })).status, 401);
});
