// The local server, over real HTTP on loopback, against the built launcher.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { gunzipSync } from 'node:zlib';
import net from 'node:net';
import { serving, request, ROOT, DEVICE_PREFIX, ORIGIN, PORT } from '../support/launcher.js';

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

// ---------------------------------------------------------------- raw connections

// One connection that sends the given pieces and collects everything until
// the launcher closes it.
function raw(pieces, { halfClose = false, onData } = {}) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(PORT, '127.0.0.1');
    const chunks = [];
    const started = Date.now();
    sock.on('connect', async () => {
      for (const p of pieces) {
        if (typeof p === 'function') await p(sock, () => Buffer.concat(chunks));
        else sock.write(p);
      }
      if (halfClose) sock.end();
    });
    sock.on('data', (c) => { chunks.push(c); onData?.(sock, Buffer.concat(chunks)); });
    sock.on('error', reject);
    sock.on('close', () => resolve({ text: Buffer.concat(chunks).toString('latin1'), ms: Date.now() - started }));
  });
}

const HOST = `Host: 127.0.0.1:${PORT}\r\n`;

test('an HTTP/1.0 client gets every reply framed without chunks', { timeout: 30000 }, async () => {
  const plain = readFileSync(join(ROOT, 'www', 'vendor', 'three.module.js'));
  // stored compressed, sent decompressed: no length known, so the close ends it
  const r = await raw([`GET /vendor/three.module.js HTTP/1.0\r\n${HOST}\r\n`]);
  const [head, ...rest] = r.text.split('\r\n\r\n');
  assert.match(head, /^HTTP\/1\.0 200 /);
  assert.doesNotMatch(head, /transfer-encoding/i);
  assert.ok(Buffer.from(rest.join('\r\n\r\n'), 'latin1').equals(plain));
  // plain and error replies carry their length
  const ping = await raw([`GET /__quelpo/ping HTTP/1.0\r\n${HOST}\r\n`]);
  const [pingHead, pingBody] = ping.text.split('\r\n\r\n');
  assert.match(pingHead, /^HTTP\/1\.0 200 [^]*\r\nContent-Length: 11(\r\n|$)/i);
  assert.equal(pingBody, 'plaxitor-pc');
});

test('"Expect: 100-continue" is answered before the body, or with the final status', { timeout: 30000 }, async () => {
  const body = '{"format":"plaxitor-full-backup","records":{}}';
  const headers = `POST /__quelpo/backup HTTP/1.1\r\n${HOST}Origin: ${ORIGIN}\r\nExpect: 100-continue\r\nConnection: close\r\n`;
  // the body goes only after the interim answer
  const ok = await raw([`${headers}Content-Length: ${body.length}\r\n\r\n`], {
    onData: (sock, got) => { if (got.toString().startsWith('HTTP/1.1 100 Continue\r\n\r\n') && !sock.sent) { sock.sent = true; sock.write(body); } },
  });
  assert.match(ok.text, /^HTTP\/1\.1 100 Continue\r\n\r\nHTTP\/1\.1 204 /);
  // too large: refused at once, no interim answer, the body never asked for
  const big = await raw([`${headers}Content-Length: 314572801\r\n\r\n`]);
  assert.match(big.text, /^HTTP\/1\.1 413 [^]*\r\n\r\nVelikost\n$/);
});

test('a backup whose body is cut off mid-way is answered "Čtení"', { timeout: 30000 }, async () => {
  const r = await raw([`POST /__quelpo/backup HTTP/1.1\r\n${HOST}Origin: ${ORIGIN}\r\nContent-Length: 5000\r\n\r\n{"format":"plaxitor-full-`], { halfClose: true });
  assert.match(r.text, /^HTTP\/1\.1 400 [^]*\r\n\r\n/);
  assert.equal(Buffer.from(r.text.split('\r\n\r\n')[1], 'latin1').toString(), 'Čtení\n');
});

test('a client that never finishes its request header is let go after 10 s', { timeout: 30000 }, async () => {
  const r = await raw(['GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:1']);
  assert.equal(r.text, '');
  assert.ok(r.ms >= 9500 && r.ms < 20000, `${r.ms} ms`);
  // the launcher serves on
  assert.equal((await request('/__quelpo/ping')).status, 200);
});
