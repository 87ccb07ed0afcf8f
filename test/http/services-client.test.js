// www/services.js in Node against the real services server: which calls
// carry the token, no caching, lenient JSON, the byte limit, time-outs and
// refused connections, picture addresses, and https only off loopback.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import { writeFileSync, mkdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  callService, serviceError, thumbUrl, servicesProblem, SYNC_MESSAGES, SERVICE_MESSAGES, SYNC_SALT, LOGIN_SALT, PAIR_SALT, SYNC_URL, WEB_HOST,
} from '../../www/services.js';
import { buildSettings } from '../../tools/assemble.mjs';
import { startServices, newToken, newRecordId } from '../support/services.js';
import { ROOT } from '../support/launcher.js';

let srv;
let base;
before(async () => {
  srv = await startServices({ args: ['--auto-approve'] });
  base = srv.api;
  mkdirSync(join(srv.dir, 'web'), { recursive: true });
  writeFileSync(join(srv.dir, 'web', 'page.txt'), 'not json');
});
after(async () => {
  await srv?.stop();
});

// Records what each call handed to fetch.
function watchFetch() {
  const seen = [];
  const real = globalThis.fetch;
  globalThis.fetch = (url, init) => {
    seen.push({ url, init });
    return real(url, init);
  };
  return { seen, restore: () => (globalThis.fetch = real) };
}

test('the calls of the services with and without the token', { timeout: 60000 }, async () => {
  const token = newToken();
  const jpeg = `data:image/jpeg;base64,${Buffer.from([0xff, 0xd8, 0xff, 0xe0]).toString('base64')}`;
  const watch = watchFetch();
  try {
    const go = (path, o = {}) => callService(path, { base, ...o });
    assert.equal((await go('/link', { method: 'POST', body: { token } })).status, 201);
    const pair = await go('/pair', { method: 'POST', body: {}, messages: SERVICE_MESSAGES });
    const share = await go('/share', { method: 'POST', token, body: { blob: 'eA==' } });
    const pub = await go('/gallery', {
      method: 'POST', token, body: { title: 'Háček', license: 'CC0-1.0', project: '{"bodies":[]}', thumb: jpeg },
    });
    const id = pub.data.id;
    // [path, options, status with the token where it takes one, status without]
    const table = [
      ['/records?since=0', {}, 200, 401],
      ['/records', { method: 'POST', body: { baseRev: 0, put: { [newRecordId()]: 'eA==' } } }, 200, 401],
      [`/pair/${pair.data.id}`, {}, null, 202],
      [`/pair/${pair.data.id}`, { method: 'POST', body: { pk: 'AAAA', blob: 'BBBB' } }, 200, 401],
      [`/share/${share.data.id}`, {}, null, 200],
      ['/gallery?q=hacek&sort=new&page=0', {}, null, 200],
      ['/gallery/mine', {}, 200, 401],
      [`/gallery/${id}`, {}, 200, 200],
      [`/gallery/${id}/like`, { method: 'POST', body: {} }, 200, 401],
      [`/gallery/${id}/report`, { method: 'POST', body: {} }, null, 200],
      ['/telemetry', { method: 'POST', body: { events: [] } }, null, 204],
      ['/report', { method: 'POST', body: { text: 'Něco se pokazilo.' } }, null, 201],
      [`/gallery/${id}`, { method: 'DELETE' }, 200, 401],
      ['/account', { method: 'DELETE' }, 200, 401],
    ];
    for (const [path, o, withToken, without] of table) {
      watch.seen.length = 0;
      const anonymous = await go(path, o);
      assert.equal(anonymous.status, without, `${o.method || 'GET'} ${path} without a token`);
      assert.equal(watch.seen[0].init.headers.Authorization, undefined);
      if (withToken !== null) {
        const signed = await go(path, { ...o, token });
        assert.equal(signed.status, withToken, `${o.method || 'GET'} ${path} with the token`);
        assert.equal(watch.seen[1].init.headers.Authorization, `Bearer ${token}`);
      }
      for (const { init } of watch.seen) {
        assert.equal(init.cache, 'no-store');
        assert.equal(init.headers['Content-Type'], o.body === undefined ? undefined : 'application/json');
        assert.equal(typeof init.body, o.body === undefined ? 'undefined' : 'string');
      }
    }
    assert.equal(pair.data.expiresIn, 300);
  } finally {
    watch.restore();
  }
});

test('replies that are no JSON, error texts and the byte limit', { timeout: 60000 }, async () => {
  const web = srv.origin;
  assert.deepEqual((await callService('/page.txt', { base: web })).data, null);
  assert.deepEqual((await callService('/page.txt', { base: web, messages: SERVICE_MESSAGES })).data, {});
  const missing = await callService('/nothing', { base });
  assert.equal(missing.status, 404);
  assert.equal(serviceError(missing.data, 'x'), 'Nenalezeno.');
  for (const data of [null, {}, { error: '' }, { error: 5 }, 'text']) assert.equal(serviceError(data, 'Náhradní.'), 'Náhradní.');
  const list = await callService('/gallery', { base, limit: 1 << 20 });
  assert.equal(list.status, 200);
  await assert.rejects(callService('/gallery', { base, limit: 10 }), (e) => e.message === SYNC_MESSAGES.tooLarge && e.code === 'too-large');
});

test('time-out and refused connection texts', { timeout: 60000 }, async () => {
  // A peer that takes the connection and never answers.
  const silent = net.createServer(() => {});
  await new Promise((r) => silent.listen(0, '127.0.0.1', r));
  const port = silent.address().port;
  try {
    await assert.rejects(callService('/records', { base: `http://127.0.0.1:${port}`, timeout: 300 }), { message: 'Server neodpověděl včas.' });
  } finally {
    silent.close();
  }
  // A port with no listener (the one just closed).
  await assert.rejects(callService('/records', { base: `http://127.0.0.1:${port}` }), { message: 'Bez připojení k internetu nebo k serveru.' });
  await assert.rejects(callService('/pair', { base: `http://127.0.0.1:${port}`, messages: SERVICE_MESSAGES }), {
    message: 'Nejde se připojit k serveru. Zkontroluj internet.',
  });
});

test('https only, except this computer; picture addresses on the sync origin only', { timeout: 60000 }, async () => {
  for (const [url, ok] of [
    ['https://sync.example.test/api', true], ['http://127.0.0.1:18791/api', true], ['http://localhost:9/api', true], ['http://[::1]:9/api', true],
    ['http://127.0.0.9/api', true], ['http://sync.example.test/api', false], ['http://127.0.0.1.example.test/api', false], ['ftp://x/api', false],
    ['javascript:alert(1)', false], ['', false],
  ]) {
    assert.equal(servicesProblem(url) === '', ok, url);
  }
  await assert.rejects(callService('/records', { base: 'http://sync.example.test/api' }), (e) => e.code === 'off' && /https/.test(e.message));
  const api = 'https://sync.example.test/api';
  assert.equal(thumbUrl('/api/gallery/x/thumb.jpg', api), 'https://sync.example.test/api/gallery/x/thumb.jpg');
  for (const t of ['https://evil.test/x.jpg', '//evil.test/x.jpg', 'javascript:alert(1)', 'data:image/jpeg;base64,AAAA', '', null, 5]) {
    assert.equal(thumbUrl(t, api), '', String(t));
  }
  assert.equal(thumbUrl('/api/gallery/x/thumb.jpg'), `${new URL(SYNC_URL).origin}/api/gallery/x/thumb.jpg`);
});

test('build settings: loopback defaults, written from the build variables, fixed salts', async () => {
  assert.equal(SYNC_URL, 'http://127.0.0.1:18791/api');
  assert.equal(WEB_HOST, 'http://127.0.0.1:18791');
  assert.deepEqual([SYNC_SALT.length, LOGIN_SALT.length, PAIR_SALT.length], [13, 18, 16]);
  for (const s of [SYNC_SALT, LOGIN_SALT, PAIR_SALT]) assert.match(s, /^[\x20-\x7e]+$/);
  const source = readFileSync(join(ROOT, 'www', 'build-settings.js'), 'utf8');
  assert.equal(buildSettings(source, {}), source, 'a default build serves the file as it is');
  const text = buildSettings(source, { MORVANEL_SYNC_URL: "https://sync.example.test/api'", MORVANEL_WEB_HOST: '', MORVANEL_UPDATE_COMMAND: 'x' });
  assert.match(text, /^export const SYNC_URL = "https:\/\/sync.example.test\/api'";$/m);
  assert.match(text, /^export const WEB_HOST = 'http:\/\/127.0.0.1:18791';$/m);
  assert.match(text, /^export const UPDATE_COMMAND = "x";$/m);
  const settings = await import(`data:text/javascript,${encodeURIComponent(text)}`);
  assert.equal(settings.SYNC_URL, "https://sync.example.test/api'");
});
