// The local server, over real HTTP on loopback, against the built launcher.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { serving, request, ROOT, DEVICE_PREFIX } from '../support/launcher.js';

let app;
before(async () => { app = await serving(); });
after(async () => { await app?.stop(); });

const index = readFileSync(join(ROOT, 'www', 'index.html'));

test('every reply carries no-store and nosniff, error replies included', async () => {
  for (const [path, opts] of [['/__quelpo/ping', {}], ['/missing.js', {}], ['/', { host: 'evil.example' }], ['/', { method: 'DELETE' }]]) {
    const r = await request(path, opts);
    assert.equal(r.headers['cache-control'], 'no-store', path);
    assert.equal(r.headers['x-content-type-options'], 'nosniff', path);
  }
});

test('the host check admits exactly the two names with the port', async () => {
  assert.equal((await request('/__quelpo/ping', { host: 'localhost:18790' })).status, 200);
  for (const host of ['127.0.0.1', 'localhost', 'evil.example:18790', '127.0.0.1:80', 'LOCALHOST:18790']) {
    const r = await request('/index.html', { host });
    assert.equal(r.status, 403, host);
    assert.equal(r.body.toString(), 'Zakázáno\n');
    assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
  }
});

test('route table', async () => {
  const rows = [
    // [method, path, status, body or check]
    ['GET', '/__quelpo/ping', 200, 'plaxitor-pc'],
    ['POST', '/__quelpo/ping', 200, 'plaxitor-pc'],
    ['DELETE', '/__quelpo/ping', 200, 'plaxitor-pc'],
    ['POST', '/__quelpo/sync-key', 204, ''],
    ['GET', '/__quelpo/sync-key', 404, null],
    ['PUT', '/__quelpo/backup', 405, 'Nepodporováno\n'],
    ['GET', '/__quelpo/backup', 404, null],
    ['HEAD', '/__quelpo/print', 404, ''],
    ['DELETE', '/index.html', 405, 'Nepodporováno\n'],
    ['GET', '/__quelpo/ping/', 404, null],
    ['GET', '/__QUELPO/ping', 404, null],
  ];
  for (const [method, path, status, body] of rows) {
    const r = await request(path, { method, body: method === 'POST' ? 'secret-key-material' : undefined });
    assert.equal(r.status, status, `${method} ${path}`);
    if (body !== null) assert.equal(r.body.toString(), body, `${method} ${path}`);
  }
  const ping = await request('/__quelpo/ping');
  assert.equal(ping.headers['content-type'], 'text/plain');

  const dev = await request('/__quelpo/device-id');
  assert.equal(dev.status, 200);
  assert.equal(dev.headers['content-type'], 'application/json');
  assert.match(dev.body.toString(), new RegExp(`^\\{"id":"(${DEVICE_PREFIX}[0-9a-f]{64})?"\\}\\n$`));
});

test('the page: "/" and "/index.html" are the same file', async () => {
  for (const path of ['/', '/index.html']) {
    const r = await request(path);
    assert.equal(r.status, 200);
    assert.equal(r.headers['content-type'], 'text/html; charset=utf-8');
    assert.deepEqual(r.body, index);
  }
});

test('compressed files: passed through to gzip clients, decompressed for the rest', async () => {
  const plain = readFileSync(join(ROOT, 'www', 'vendor', 'three.module.js'));
  const gz = await request('/vendor/three.module.js', { headers: { 'Accept-Encoding': 'gzip, deflate' } });
  assert.equal(gz.status, 200);
  assert.equal(gz.headers['content-encoding'], 'gzip');
  assert.equal(gz.headers['content-type'], 'application/javascript');
  assert.equal(Number(gz.headers['content-length']), gz.body.length);
  assert.ok(gz.body.length < plain.length);
  assert.deepEqual(gunzipSync(gz.body), plain);

  const head = await request('/vendor/three.module.js', { method: 'HEAD', headers: { 'Accept-Encoding': 'gzip' } });
  assert.equal(head.status, 200);
  assert.equal(head.headers['content-length'], gz.headers['content-length']);
  assert.equal(head.body.length, 0);

  const raw = await request('/vendor/three.module.js');
  assert.equal(raw.headers['content-encoding'], undefined);
  assert.equal(raw.headers['content-length'], undefined);
  assert.deepEqual(raw.body, plain);

  const rawHead = await request('/vendor/three.module.js', { method: 'HEAD' });
  assert.equal(rawHead.status, 200);
  assert.equal(rawHead.body.length, 0);
});

test('content types of the table', async () => {
  for (const [path, type] of [
    ['/manifest.webmanifest', 'application/manifest+json'],
    ['/vendor/cad/replicad_single.wasm', 'application/wasm'],
    ['/vendor/fonts/DejaVuSans-Bold.ttf', 'font/ttf'],
    ['/logo.png', 'image/png'],
    ['/updater.js', 'application/javascript'],
  ]) {
    const r = await request(path, { method: 'HEAD', headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(r.status, 200, path);
    assert.equal(r.headers['content-type'], type, path);
  }
});

test('no path leaves the tree', async () => {
  const attempts = [
    '/../../../../etc/passwd', '/..%2f..%2f..%2fetc%2fpasswd', '/%2e%2e/%2e%2e/%2e%2e/etc/passwd',
    '/vendor/..%5c..%5c..%5cetc%5cpasswd', '/..\\..\\etc\\passwd', '//etc/passwd', '/vendor/../../../../etc/passwd',
    '/%2e%2e%2f%2e%2e%2fetc/hostname', '/%00', '/%zz',
  ];
  for (const path of attempts) {
    const r = await request(path);
    assert.ok([400, 404].includes(r.status), `${path} → ${r.status}`);
    assert.ok(!r.body.toString().includes('root:'), path);
  }
  // ".." is cleaned inside the tree: this names the page itself
  const inside = await request('/vendor/../index.html');
  assert.deepEqual(inside.body, index);
});

function* filesUnder(dir, rel = '') {
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const r = rel ? `${rel}/${name}` : name;
    if (statSync(full).isDirectory()) yield* filesUnder(full, r);
    else yield [r, full];
  }
}

test('the executable serves every file of the client tree byte for byte', async () => {
  let count = 0;
  for (const [rel, full] of filesUnder(join(ROOT, 'www'))) {
    const want = readFileSync(full);
    const gz = await request('/' + rel.split('/').map(encodeURIComponent).join('/'), { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(gz.status, 200, rel);
    const body = gz.headers['content-encoding'] === 'gzip' ? gunzipSync(gz.body) : gz.body;
    assert.ok(body.equals(want), rel);
    if (want.length > 16 * 1024 && !/\.(png|mp4)$/i.test(rel)) assert.equal(gz.headers['content-encoding'], 'gzip', rel);
    count++;
  }
  assert.ok(count > 20);
});
