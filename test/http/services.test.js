// The services server's API over loopback: every call and its statuses,
// the revision protocol, pairing, share links, the gallery with moderation,
// telemetry, reports, rates, CORS and the request log.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import http from 'node:http';
import { startServices, call, newToken, newRecordId, SERVICES } from '../support/services.js';

let srv;
before(async () => {
  srv = await startServices();
});
after(async () => {
  await srv?.stop();
});

async function linked() {
  const token = newToken();
  assert.equal((await call(srv.api, '/link', { method: 'POST', body: { token } })).status, 201);
  return token;
}

const JPEG = `data:image/jpeg;base64,${Buffer.from([0xff, 0xd8, 0xff, 0xe0, 1, 2, 3, 4]).toString('base64')}`;
function publication(over = {}) {
  return {
    title: 'Krabička na šroubky',
    description: 'Pevná a levná',
    tags: ['box', 'dílna'],
    license: 'CC-BY-4.0',
    author: 'Jana',
    project: JSON.stringify({ format: 'nubrelko', version: 7, units: 'mm', name: 'K', bodies: [{ id: 'a' }, { id: 'b' }], comments: [{ text: 'tajné' }] }),
    thumb: JPEG,
    ...over,
  };
}

test('linking and the record revisions', { timeout: 60000 }, async () => {
  for (const token of [undefined, 'PX-AAAAAA', 'px-aaaaaa-bbbbbb-cccccc-dddddd', 'PX-AAAAA1-BBBBBB-CCCCCC-DDDDDD', 42]) {
    assert.equal((await call(srv.api, '/link', { method: 'POST', body: { token } })).status, 400, String(token));
  }
  const token = newToken();
  const first = await call(srv.api, '/link', { method: 'POST', body: { token } });
  assert.equal(first.status, 201);
  assert.equal(first.data.key, undefined);
  assert.equal((await call(srv.api, '/link', { method: 'POST', body: { token } })).status, 409);

  assert.equal((await call(srv.api, '/records?since=0')).status, 401);
  assert.equal((await call(srv.api, '/records?since=0', { token: newToken() })).status, 401);
  for (const since of ['', '-1', '1.5', 'abc', '1e3', '99999999999999999']) {
    const r = await call(srv.api, `/records?since=${since}`, { token });
    assert.equal(r.status, 400, since);
    assert.match(r.data.error, /since/);
  }
  assert.equal((await call(srv.api, '/records', { token })).status, 400);

  const a = newRecordId();
  const b = newRecordId();
  const bad = [
    { baseRev: 0, extra: 1 },
    { baseRev: -1 },
    { baseRev: '0' },
    { baseRev: 0.5 },
    { put: {} },
    { baseRev: 0, put: [] },
    { baseRev: 0, put: { short: 'aGk=' } },
    { baseRev: 0, put: { [a]: 'not base64!' } },
    { baseRev: 0, put: { [a]: 5 } },
    { baseRev: 0, del: a },
    { baseRev: 0, del: ['x'] },
    { baseRev: 0, put: { [a]: 'aGk=' }, del: [a] },
    [1, 2],
  ];
  for (const body of bad) {
    assert.equal((await call(srv.api, '/records', { method: 'POST', token, body })).status, 400, JSON.stringify(body));
  }
  let r = await call(srv.api, '/records', { method: 'POST', token, body: { baseRev: 0, put: { [a]: 'YQ==', [b]: 'Yg==' } } });
  assert.deepEqual([r.status, r.data], [200, { rev: 1 }]);
  r = await call(srv.api, '/records', { method: 'POST', token, body: { baseRev: 1, del: [a] } });
  assert.deepEqual([r.status, r.data], [200, { rev: 2 }]);
  r = await call(srv.api, '/records', { method: 'POST', token, body: { baseRev: 1, put: { [a]: 'YQ==' } } });
  assert.equal(r.status, 409);
  assert.equal(typeof r.data.error, 'string');

  const since = async (n) => (await call(srv.api, `/records?since=${n}`, { token })).data;
  assert.deepEqual(await since(0), { rev: 2, changes: { [b]: 'Yg==' }, full: true });
  assert.deepEqual(await since(1), { rev: 2, changes: { [a]: null } });
  assert.deepEqual(await since(2), { rev: 2, changes: {} });
  assert.deepEqual(await since(9), { rev: 2, changes: {} });

  r = await call(srv.api, '/records', { method: 'PUT', token, body: {} });
  assert.equal(r.status, 405);
  assert.equal((await call(srv.api, '/nothing-here')).status, 404);
  assert.equal((await call(srv.api, '/account', { method: 'DELETE', token })).status, 200);
  assert.equal((await call(srv.api, '/account', { method: 'DELETE', token })).status, 401);
  assert.equal((await call(srv.api, '/records?since=0', { token })).status, 401);
});

test('of 20 racing pushes on one revision exactly one wins', { timeout: 60000 }, async () => {
  const token = await linked();
  const results = await Promise.all(
    Array.from({ length: 20 }, () => call(srv.api, '/records', { method: 'POST', token, body: { baseRev: 0, put: { [newRecordId()]: 'eA==' } } })),
  );
  const statuses = results.map((r) => r.status).sort();
  assert.deepEqual(statuses, [200, ...Array(19).fill(409)]);
  const all = (await call(srv.api, '/records?since=0', { token })).data;
  assert.equal(all.rev, 1);
  assert.equal(Object.keys(all.changes).length, 1);
});

test('pairing: pending, one answer, the token of a space, shapes', { timeout: 60000 }, async () => {
  const token = await linked();
  const offer = await call(srv.api, '/pair', { method: 'POST', body: {} });
  assert.equal(offer.status, 201);
  assert.match(offer.data.id, /^[A-Za-z0-9_-]{22}$/);
  assert.equal(offer.data.expiresIn, 300);
  const path = `/pair/${offer.data.id}`;
  assert.deepEqual(await call(srv.api, path).then((r) => [r.status, r.data]), [202, { status: 'pending' }]);
  const answer = { pk: 'B'.repeat(87), blob: 'c'.repeat(200) };
  assert.equal((await call(srv.api, path, { method: 'POST', body: answer })).status, 401);
  assert.equal((await call(srv.api, path, { method: 'POST', token: newToken(), body: answer })).status, 401);
  for (const body of [{ pk: 'B'.repeat(101), blob: 'c' }, { pk: 'B', blob: 'c'.repeat(4097) }, { pk: 'a+b', blob: 'c' }, { pk: 'B' }, { pk: 1, blob: 'c' }]) {
    assert.equal((await call(srv.api, path, { method: 'POST', token, body })).status, 400, JSON.stringify(body).slice(0, 40));
  }
  assert.equal((await call(srv.api, path, { method: 'POST', token, body: answer })).status, 200);
  assert.equal((await call(srv.api, path, { method: 'POST', token, body: answer })).status, 409);
  assert.deepEqual(await call(srv.api, path).then((r) => [r.status, r.data]), [200, answer]);
  assert.equal((await call(srv.api, `/pair/${'A'.repeat(22)}`)).status, 404);
  assert.equal((await call(srv.api, '/pair/bad')).status, 404);
  assert.equal((await call(srv.api, `/pair/${'A'.repeat(22)}`, { method: 'POST', token, body: answer })).status, 404);
});

test('a pairing expires after --pair-ttl', { timeout: 60000 }, async () => {
  const short = await startServices({ args: ['--pair-ttl', '1'] });
  try {
    const offer = await call(short.api, '/pair', { method: 'POST', body: {} });
    assert.equal(offer.data.expiresIn, 1);
    const path = `/pair/${offer.data.id}`;
    assert.equal((await call(short.api, path)).status, 202);
    // Poll until the server itself says it expired.
    let status = 202;
    const deadline = Date.now() + 20000;
    while (status === 202 && Date.now() < deadline) {
      status = (await call(short.api, path)).status;
      if (status === 202) await new Promise((r) => setTimeout(r, 100));
    }
    assert.equal(status, 404);
    const token = newToken();
    await call(short.api, '/link', { method: 'POST', body: { token } });
    assert.equal((await call(short.api, path, { method: 'POST', token, body: { pk: 'AAAA', blob: 'BBBB' } })).status, 404);
  } finally {
    await short.stop();
  }
});

test('share links', { timeout: 60000 }, async () => {
  const token = await linked();
  assert.equal((await call(srv.api, '/share', { method: 'POST', body: { blob: 'YQ==' } })).status, 401);
  for (const body of [{}, { blob: '' }, { blob: 'not base64' }, { blob: 7 }]) {
    assert.equal((await call(srv.api, '/share', { method: 'POST', token, body })).status, 400);
  }
  const made = await call(srv.api, '/share', { method: 'POST', token, body: { blob: 'c2VjcmV0' } });
  assert.equal(made.status, 201);
  assert.match(made.data.id, /^[A-Za-z0-9_-]{22}$/);
  assert.deepEqual((await call(srv.api, `/share/${made.data.id}`)).data, { blob: 'c2VjcmV0' });
  assert.equal((await call(srv.api, `/share/${'Q'.repeat(22)}`)).status, 404);
});

test('gallery: publication rules, visibility, moderation, likes, reports, removal', { timeout: 60000 }, async () => {
  const owner = await linked();
  const stranger = await linked();
  const bad = [
    { title: ' ab ' },
    { title: 'x'.repeat(81) },
    { description: 'x'.repeat(2001) },
    { tags: Array(9).fill('a') },
    { tags: ['x'.repeat(25)] },
    { tags: 'box' },
    { license: 'MIT' },
    { project: '{"name":"no bodies"}' },
    { project: 'not json' },
    { thumb: `data:image/png;base64,${Buffer.from('\x89PNG').toString('base64')}` },
    { thumb: `data:image/jpeg;base64,${Buffer.from('GIF89a').toString('base64')}` },
    { thumb: `data:image/jpeg;base64,${Buffer.concat([Buffer.from([0xff, 0xd8, 0xff]), Buffer.alloc(512 * 1024)]).toString('base64')}` },
    { title: 5 },
    { title: 'nul\u0000byte' },
    { tags: ['a\u0000'] },
  ];
  for (const over of bad) {
    const r = await call(srv.api, '/gallery', { method: 'POST', token: owner, body: publication(over) });
    assert.equal(r.status, 400, JSON.stringify(over).slice(0, 60));
    assert.equal(typeof r.data.error, 'string');
  }
  assert.equal((await call(srv.api, '/gallery', { method: 'POST', body: publication() })).status, 401);
  const made = await call(srv.api, '/gallery', { method: 'POST', token: owner, body: publication({ title: "  Držák 100% 'ořech'_x  " }) });
  assert.equal(made.status, 201);
  assert.equal(made.data.status, 'pending');
  const { id } = made.data;

  const list = async (q = '') => (await call(srv.api, `/gallery?q=${encodeURIComponent(q)}`)).data.items.map((i) => i.id);
  assert.ok(!(await list()).includes(id), 'pending items are not listed');
  assert.equal((await call(srv.api, `/gallery/${id}`)).status, 404);
  assert.equal((await call(srv.api, `/gallery/${id}`, { token: stranger })).status, 404);
  assert.equal((await call(srv.api, `/gallery/${id}/thumb.jpg`)).status, 404);
  assert.equal((await call(srv.api, `/gallery/${id}/like`, { method: 'POST', token: stranger, body: {} })).status, 404);
  const own = await call(srv.api, `/gallery/${id}`, { token: owner });
  assert.equal(own.status, 200);
  assert.equal(own.data.title, "Držák 100% 'ořech'_x");
  assert.equal(own.data.parts, 2);
  assert.equal(own.data.downloads, 0);
  const project = JSON.parse(own.data.project);
  assert.equal(project.comments, undefined);
  assert.equal(project.bodies.length, 2);
  const mine = await call(srv.api, '/gallery/mine', { token: owner });
  assert.deepEqual(mine.data.items.map((i) => [i.id, i.status]), [[id, 'pending']]);
  assert.equal((await call(srv.api, '/gallery/mine')).status, 401);

  // Moderation from the command line while the server runs.
  const listed = execFileSync(SERVICES, ['moderate', 'list', '--data', srv.dir]).toString();
  assert.match(listed, new RegExp(`${id}\\tpending`));
  execFileSync(SERVICES, ['--data', srv.dir, 'moderate', 'approve', id]);
  assert.ok((await list()).includes(id));
  for (const [q, found] of [['%', true], ["'", true], ['_', true], ['drzak OŘECH', true], ['drzak kolo', false], ['%%', false], ['šroubky', false]]) {
    assert.equal((await list(q)).includes(id), found, q);
  }
  assert.ok((await list('pevná DÍLNA')).includes(id), 'description and tags are searched');

  const item = (await call(srv.api, '/gallery')).data.items.find((i) => i.id === id);
  assert.equal(item.project, undefined);
  assert.equal(item.thumb, `/api/gallery/${id}/thumb.jpg`);
  assert.deepEqual(item.tags, ['box', 'dílna']);
  const thumb = await fetch(srv.origin + item.thumb);
  assert.equal(thumb.headers.get('content-type'), 'image/jpeg');
  assert.equal(thumb.headers.get('x-content-type-options'), 'nosniff');
  assert.deepEqual([...new Uint8Array(await thumb.arrayBuffer())].slice(0, 3), [0xff, 0xd8, 0xff]);

  await call(srv.api, `/gallery/${id}`);
  await call(srv.api, `/gallery/${id}`, { token: stranger });
  await call(srv.api, `/gallery/${id}`, { token: owner });
  assert.equal((await call(srv.api, `/gallery/${id}`, { token: owner })).data.downloads, 2);

  let like = await call(srv.api, `/gallery/${id}/like`, { method: 'POST', token: stranger, body: {} });
  assert.deepEqual(like.data, { likes: 1, liked: true });
  like = await call(srv.api, `/gallery/${id}/like`, { method: 'POST', token: stranger, body: {} });
  assert.deepEqual(like.data, { likes: 0, liked: false });
  assert.equal((await call(srv.api, `/gallery/${id}/like`, { method: 'POST', body: {} })).status, 401);
  assert.equal((await call(srv.api, `/gallery/${id}/report`, { method: 'POST', body: {} })).status, 200);
  assert.equal((await call(srv.api, `/gallery/${id}/report`, { method: 'POST', body: {} })).status, 200);
  assert.match(execFileSync(SERVICES, ['moderate', 'list', '--data', srv.dir]).toString(), new RegExp(`${id}\\tpublic\\t1 nahlášení`));

  execFileSync(SERVICES, ['moderate', 'hide', id, '--data', srv.dir]);
  assert.ok(!(await list()).includes(id));
  assert.equal((await call(srv.api, `/gallery/${id}`, { token: stranger })).status, 404);
  assert.throws(() => execFileSync(SERVICES, ['moderate', 'approve', 'A'.repeat(22), '--data', srv.dir], { stdio: 'pipe' }));

  assert.equal((await call(srv.api, `/gallery/${id}`, { method: 'DELETE', token: stranger })).status, 404);
  assert.equal((await call(srv.api, `/gallery/${id}`, { method: 'DELETE', token: owner })).status, 200);
  assert.equal((await call(srv.api, `/gallery/${id}`, { token: owner })).status, 404);
  assert.equal((await call(srv.api, '/gallery?sort=oldest')).status, 400);
  assert.equal((await call(srv.api, '/gallery?page=-1')).status, 400);
});

test('gallery pages of 24 in the chosen order, with --auto-approve', { timeout: 60000 }, async () => {
  const auto = await startServices({ args: ['--auto-approve'] });
  try {
    const token = newToken();
    await call(auto.api, '/link', { method: 'POST', body: { token } });
    const ids = [];
    for (let i = 0; i < 25; i++) {
      const r = await call(auto.api, '/gallery', { method: 'POST', token, body: publication({ title: `Model ${i}` }) });
      assert.equal(r.data.status, 'public');
      ids.push(r.data.id);
    }
    const page0 = (await call(auto.api, '/gallery?sort=new&page=0')).data;
    const page1 = (await call(auto.api, '/gallery?sort=new&page=1')).data;
    assert.equal(page0.items.length, 24);
    assert.equal(page0.more, true);
    assert.equal(page1.items.length, 1);
    assert.equal(page1.more, false);
    assert.deepEqual(new Set([...page0.items, ...page1.items].map((i) => i.id)), new Set(ids));
    const liker = newToken();
    await call(auto.api, '/link', { method: 'POST', body: { token: liker } });
    await call(auto.api, `/gallery/${ids[3]}/like`, { method: 'POST', token: liker, body: {} });
    await call(auto.api, `/gallery/${ids[5]}`, { token: liker });
    assert.equal((await call(auto.api, '/gallery?sort=likes')).data.items[0].id, ids[3]);
    assert.equal((await call(auto.api, '/gallery?sort=popular')).data.items[0].id, ids[5]);
  } finally {
    await auto.stop();
  }
});

test('telemetry and problem reports', { timeout: 60000 }, async () => {
  const entry = { kind: 'event', event: 'app_open', meta: {}, at: 1 };
  const batch = (n) => ({ clientId: '0123456789abcdef', version: '2.40.1', platform: 'linux-pc', events: Array(n).fill(entry) });
  assert.equal((await call(srv.api, '/telemetry', { method: 'POST', body: batch(25) })).status, 204);
  assert.equal((await call(srv.api, '/telemetry', { method: 'POST', body: batch(26) })).status, 400);
  assert.equal((await call(srv.api, '/telemetry', { method: 'POST', body: {} })).status, 400);
  const report = (over) => ({ text: 'Padá to při exportu.', contact: '', image: null, ...over });
  const one = await call(srv.api, '/report', { method: 'POST', body: report() });
  const two = await call(srv.api, '/report', { method: 'POST', body: report() });
  assert.equal(one.status, 201);
  assert.equal(two.data.id, one.data.id + 1);
  for (const over of [{ text: ' abc ' }, { text: 'x'.repeat(4001) }, { image: 'x'.repeat(2500001) }, { image: 5 }]) {
    assert.equal((await call(srv.api, '/report', { method: 'POST', body: report(over) })).status, 400);
  }
});

// Sends a body in chunks until the server answers; resolves with the status.
function chunkedPost(url, total) {
  return new Promise((resolve, reject) => {
    const req = http.request(url, { method: 'POST', headers: { 'Content-Type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (d) => (text += d));
      res.on('end', () => resolve({ status: res.statusCode, text }));
    });
    req.on('error', reject);
    const piece = Buffer.alloc(64 * 1024, 0x20);
    let sent = 0;
    const pump = () => {
      while (sent < total) {
        sent += piece.length;
        if (!req.write(piece)) return req.once('drain', pump);
      }
      req.end();
    };
    pump();
  });
}

test('body caps: from Content-Length and from a chunked body, the client reads the 413', { timeout: 60000 }, async () => {
  let r = await call(srv.api, '/telemetry', { method: 'POST', body: ' '.repeat(64 * 1024 + 1) });
  assert.equal(r.status, 413);
  assert.equal(typeof r.data.error, 'string');
  r = await call(srv.api, '/link', { method: 'POST', body: ' '.repeat(1024 * 1024 + 1) });
  assert.equal(r.status, 413);
  const chunked = await chunkedPost(`${srv.api}/report`, 5 * 1024 * 1024);
  assert.equal(chunked.status, 413);
  assert.match(JSON.parse(chunked.text).error, /velký/);
  // Just under a cap is read whole (and then refused as no valid report).
  r = await call(srv.api, '/report', { method: 'POST', body: ' '.repeat(4 * 1024 * 1024 - 10) + '{}' });
  assert.equal(r.status, 400);
});

test('rates per address: X-Forwarded-For counts only from a configured proxy', { timeout: 60000 }, async () => {
  const direct = await startServices();
  const proxied = await startServices({ args: ['--trust-proxy', '127.0.0.1'] });
  try {
    const link = (s, xff) => call(s.api, '/link', { method: 'POST', body: { token: newToken() }, headers: { 'X-Forwarded-For': xff } });
    for (let i = 0; i < 20; i++) assert.equal((await link(direct, `10.0.0.${i}`)).status, 201);
    const over = await link(direct, '10.9.9.9');
    assert.equal(over.status, 429);
    assert.equal(over.data.error, 'Příliš mnoho požadavků, zkus to za chvíli.');
    assert.ok(Number(over.headers.get('retry-after')) > 0);

    for (let i = 0; i < 20; i++) assert.equal((await link(proxied, `6.6.6.${i}, 10.0.0.1`)).status, 201);
    // Forged entries left of the proxy's own do not make a new client.
    assert.equal((await link(proxied, '1.2.3.4, 10.0.0.1')).status, 429);
    assert.equal((await link(proxied, '10.0.0.1, 127.0.0.1')).status, 429);
    assert.equal((await link(proxied, '10.0.0.2')).status, 201);
    // Other calls have limits of their own.
    assert.equal((await call(proxied.api, '/gallery', { headers: { 'X-Forwarded-For': '10.0.0.1' } })).status, 200);
  } finally {
    await direct.stop();
    await proxied.stop();
  }
});

test('CORS for the allowed origins only, no cookies', { timeout: 60000 }, async () => {
  const s = await startServices({ args: ['--allow-origin', 'https://app.example.test'] });
  try {
    const preflight = (origin) =>
      fetch(`${s.api}/records`, { method: 'OPTIONS', headers: { Origin: origin, 'Access-Control-Request-Method': 'POST' } });
    for (const origin of ['http://127.0.0.1:18790', 'http://localhost:18790', 'https://app.example.test', s.origin]) {
      const r = await preflight(origin);
      assert.equal(r.status, 204, origin);
      assert.equal(r.headers.get('access-control-allow-origin'), origin);
      assert.equal(r.headers.get('access-control-allow-methods'), 'GET, POST, DELETE');
      assert.equal(r.headers.get('access-control-allow-headers'), 'Authorization, Content-Type');
      assert.equal(r.headers.get('access-control-allow-credentials'), null);
    }
    for (const origin of ['https://evil.example', 'http://127.0.0.1:18791.evil', 'null']) {
      const r = await preflight(origin);
      assert.equal(r.status, 403, origin);
      assert.equal(r.headers.get('access-control-allow-origin'), null);
      const g = await fetch(`${s.api}/gallery`, { headers: { Origin: origin } });
      assert.equal(g.headers.get('access-control-allow-origin'), null);
    }
    const g = await fetch(`${s.api}/gallery`, { headers: { Origin: 'http://127.0.0.1:18790' } });
    assert.equal(g.headers.get('access-control-allow-origin'), 'http://127.0.0.1:18790');
    assert.equal(g.headers.get('set-cookie'), null);
    assert.equal(g.headers.get('cache-control'), 'no-store');
  } finally {
    await s.stop();
  }
});

test('account deletion leaves none of its bytes in the data folder', { timeout: 60000 }, async () => {
  const s = await startServices({ args: ['--auto-approve'] });
  try {
    const token = newToken();
    await call(s.api, '/link', { method: 'POST', body: { token } });
    const marker = 'TWFya2VyT2ZBRGVsZXRlZEFjY291bnQ';
    const blob = Buffer.from(marker.repeat(200)).toString('base64');
    await call(s.api, '/records', { method: 'POST', token, body: { baseRev: 0, put: { [newRecordId()]: blob, [newRecordId()]: `${marker}AA==` } } });
    await call(s.api, '/share', { method: 'POST', token, body: { blob: `${marker}Ag==` } });
    const pair = await call(s.api, '/pair', { method: 'POST', body: {} });
    await call(s.api, `/pair/${pair.data.id}`, { method: 'POST', token, body: { pk: marker, blob: marker } });
    const pub = await call(s.api, '/gallery', { method: 'POST', token, body: publication({ title: `${marker}T`, description: marker, project: JSON.stringify({ bodies: [], name: marker }) }) });
    assert.equal(pub.status, 201);
    const scan = () =>
      readdirSync(s.dir).filter((f) => {
        const data = readFileSync(join(s.dir, f));
        return data.includes(marker) || data.includes(Buffer.from(marker.repeat(2)).toString('base64').slice(0, 40));
      });
    assert.notDeepEqual(scan(), []);
    assert.equal((await call(s.api, '/account', { method: 'DELETE', token })).status, 200);
    assert.deepEqual(scan(), []);
    assert.equal((await call(s.api, `/pair/${pair.data.id}`)).status, 404, 'the answer went with the account');
    assert.equal((await call(s.api, `/gallery/${pub.data.id}`)).status, 404);
  } finally {
    await s.stop();
  }
});

test('one log line per request, without queries, tokens or bodies', { timeout: 60000 }, async () => {
  const s = await startServices();
  try {
    const token = newToken();
    await call(s.api, '/link', { method: 'POST', body: { token } });
    await call(s.api, '/records?since=0&secret=x', { token });
    await call(s.api, '/nothing');
    const text = await s.log.shows((t) => t.split('\n').filter(Boolean).length >= 3);
    const lines = text.trim().split('\n');
    assert.equal(lines.length, 3);
    assert.match(lines[0], /^POST \/api\/link 201 [\d.]+ ms$/);
    assert.match(lines[1], /^GET \/api\/records 200 [\d.]+ ms$/);
    assert.match(lines[2], /^GET \/api\/nothing 404 [\d.]+ ms$/);
    assert.ok(!text.includes(token.slice(3)) && !text.includes('secret'));
  } finally {
    await s.stop();
  }
});

test('start-up: a busy port and a bad store end with a Czech line and 1; SIGTERM ends with 0', { timeout: 60000 }, async () => {
  const s = await startServices();
  try {
    const port = new URL(s.origin).port;
    await assert.rejects(startServices({ listen: `127.0.0.1:${port}` }), /Port \d+ .*obsazený/);
    const busy = await new Promise((resolve) => {
      const c = execFileSync('sh', ['-c', `"${SERVICES}" --listen 127.0.0.1:${port} --data ${s.dir} 2>&1; echo "rc=$?"`]).toString();
      resolve(c);
    });
    assert.match(busy, /obsazený[\s\S]*rc=1/);
    const bad = execFileSync('sh', ['-c', `mkdir -p ${s.dir}/bad && echo junk-junk-junk-junk-junk-junk-junk-junk-junk-junk-junk-junk > ${s.dir}/bad/services.sqlite3; "${SERVICES}" --listen 127.0.0.1:0 --data ${s.dir}/bad 2>&1; echo "rc=$?"`]).toString();
    assert.match(bad, /Úložiště nejde otevřít[\s\S]*rc=1/);
  } finally {
    assert.deepEqual(await s.stop(), { code: 0, signal: null });
  }
});

test('SIGTERM finishes a running request, and a new process takes the port over at once', { timeout: 60000 }, async () => {
  const s = await startServices({ data: mkdtempSync(join(tmpdir(), 'morvanel-restart-')) });
  const port = Number(new URL(s.origin).port);
  let next;
  try {
    const token = newToken();
    await call(s.api, '/link', { method: 'POST', body: { token } });
    const body = JSON.stringify({ baseRev: 0, put: { [newRecordId()]: 'eA==' } });
    let clientPort = 0;
    let written = false;
    const answer = new Promise((resolve, reject) => {
      const req = http.request({ host: '127.0.0.1', port, path: '/api/records', method: 'POST', agent: false,
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) } }, (res) => {
        let text = '';
        res.on('data', (d) => (text += d));
        res.on('end', () => resolve({ status: res.statusCode, text }));
      });
      req.on('error', reject);
      req.on('socket', (sock) => sock.on('connect', () => (clientPort = sock.localPort)));
      req.write(body.slice(0, 10), () => (written = true));
      // The rest only once the server said it is ending.
      s.errors.shows((t) => t.includes('končí')).then(() => req.end(body.slice(10)));
    });
    // The request is under way when the signal comes: the server has read
    // what the client wrote (its socket's receive queue is empty).
    await waitFor(() => written && clientPort && serverQueueEmpty(port, clientPort));
    s.child.kill('SIGTERM');
    await s.errors.shows((t) => t.includes('končí'));
    next = await startServices({ data: s.dir, listen: `127.0.0.1:${port}` });
    const r = await answer;
    assert.deepEqual([r.status, JSON.parse(r.text)], [200, { rev: 1 }]);
    assert.deepEqual(await s.exited, { code: 0, signal: null });
    assert.equal((await call(next.api, '/records?since=0', { token })).data.rev, 1, 'the write is there after the restart');
  } finally {
    await next?.stop();
    await s.stop();
    rmSync(s.dir, { recursive: true, force: true });
  }
});

// Is the server's end of the connection from clientPort fully read?
function serverQueueEmpty(port, clientPort) {
  const hex = (n) => n.toString(16).toUpperCase().padStart(4, '0');
  return readFileSync('/proc/net/tcp', 'utf8').split('\n').some((line) => {
    const f = line.trim().split(/\s+/);
    return f[1]?.endsWith(`:${hex(port)}`) && f[2]?.endsWith(`:${hex(clientPort)}`) && f[3] === '01' && f[4].endsWith(':00000000');
  });
}

async function waitFor(check, ms = 10000) {
  const end = Date.now() + ms;
  while (!check()) {
    if (Date.now() > end) throw new Error('the condition never held');
    await new Promise((r) => setTimeout(r, 10));
  }
}
