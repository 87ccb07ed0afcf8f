// The services server against hostile and crowding clients, and its web
// host: malformed requests, traversal, symbolic links, compressed files,
// many idle or trickling connections, TLS with a test CA.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync, symlinkSync, readFileSync, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { gzipSync } from 'node:zlib';
import { execFileSync } from 'node:child_process';
import net from 'node:net';
import https from 'node:https';
import { startServices, call, newToken } from '../support/services.js';

const SECRET = 'secret-outside-the-web-root';
const BIG = 'export const x = 1;\n'.repeat(2000);
let srv;
let port;

function webTree(dir) {
  const web = join(dir, 'web');
  mkdirSync(join(web, 'pc'), { recursive: true });
  mkdirSync(join(web, 'app'), { recursive: true });
  writeFileSync(join(dir, 'secret.txt'), SECRET);
  writeFileSync(join(web, 'latest.json'), '{"version":"2.41.0","versionCode":56}');
  writeFileSync(join(web, 'pc', 'web-latest.json'), '{"version":"2.41.0"}\n');
  writeFileSync(join(web, 'pc', 'web-latest.json.sig'), 'c2ln\n');
  writeFileSync(join(web, 'index.html'), '<!doctype html><title>Morvanel</title>');
  writeFileSync(join(web, 'prihlasit.html'), '<!doctype html><title>Přihlásit</title>');
  writeFileSync(join(web, 'app', 'index.html'), '<!doctype html><title>app</title>');
  writeFileSync(join(web, 'app', 'big.js.gz'), gzipSync(BIG));
  writeFileSync(join(web, '.hidden'), SECRET);
  symlinkSync(join(dir, 'secret.txt'), join(web, 'link-out'));
  symlinkSync('/etc', join(web, 'etc'));
  symlinkSync(join(web, 'index.html'), join(web, 'link-in.html'));
}

before(async () => {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-services-'));
  webTree(dir);
  srv = await startServices({ data: dir });
  port = Number(new URL(srv.origin).port);
});
after(async () => {
  await srv?.stop();
  rmSync(srv.dir, { recursive: true, force: true });
});

// Sends raw bytes; resolves with what came back once the server closed.
function raw(bytes, ms = 10000) {
  return new Promise((resolve, reject) => {
    const s = net.connect(port, '127.0.0.1');
    let got = '';
    const timer = setTimeout(() => {
      s.destroy();
      reject(new Error(`no close after ${ms} ms; got ${JSON.stringify(got.slice(0, 200))}`));
    }, ms);
    s.on('data', (d) => (got += d.toString('latin1')));
    s.on('error', () => {});
    s.on('close', () => {
      clearTimeout(timer);
      resolve(got);
    });
    s.write(bytes);
  });
}
const statusOf = (text) => Number(/^HTTP\/1\.1 (\d{3})/.exec(text)?.[1] ?? 0);

async function stillServes() {
  const r = await fetch(`${srv.origin}/latest.json`);
  assert.equal(r.status, 200);
  assert.equal((await r.json()).versionCode, 56);
}

test('malicious clients get an error and the server serves on', { timeout: 120000 }, async () => {
  const post = (path, body, extra = '') =>
    `POST ${path} HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: ${Buffer.byteLength(body)}\r\n${extra}\r\n${body}`;
  const deep = (n) => `{"events":[],"x":${'['.repeat(n - 1)}${']'.repeat(n - 1)}}`;
  const cases = [
    ['broken JSON', post('/api/telemetry', '{"events":[}'), 400],
    ['JSON nested 65 deep', post('/api/telemetry', deep(65)), 400],
    ['JSON nested 64 deep is fine', post('/api/telemetry', deep(64)), 204],
    ['bad UTF-8', Buffer.concat([Buffer.from(post('/api/telemetry', '{"events":[],"x":"ab"}').slice(0, -4)), Buffer.from([0xc3, 0x28, 0x22, 0x7d])]), 400],
    ['lone surrogate escape', post('/api/telemetry', '{"events":[],"x":"\\ud800"}'), 400],
    ['wrong types', post('/api/records', '{"baseRev":"0"}', `Authorization: Bearer ${newToken()}\r\n`), 401],
    ['two Content-Lengths', 'POST /api/telemetry HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 30\r\n\r\n{}', 400],
    ['huge headers', `GET /latest.json HTTP/1.1\r\nHost: x\r\nX-Big: ${'a'.repeat(17 * 1024)}\r\n\r\n`, 431],
    ['garbage request line', 'GARBAGE\r\n\r\n', 400],
    ['binary noise', Buffer.from([0, 1, 2, 3, 0xff, 0xfe, 13, 10, 13, 10]), 400],
    ['a body on the web host', post('/latest.json', '{}'), 405],
    ['chunked body to a file', 'GET /x HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n', 413],
    ['bad chunk size', 'POST /api/telemetry HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n', 400],
  ];
  for (const [name, bytes, want] of cases) {
    const text = await raw(bytes);
    assert.equal(statusOf(text), want, `${name}: ${text.slice(0, 80)}`);
    await stillServes();
  }
});

test('the web root is confined: traversal in any encoding, dot-files, links out', { timeout: 60000 }, async () => {
  const paths = [
    '/../secret.txt', '/%2e%2e/secret.txt', '/%2E%2E%2Fsecret.txt', '/..%2fsecret.txt', '/app/..%2f..%2fsecret.txt',
    '/app/%2e%2e/%2e%2e/secret.txt', '/%5c..%5csecret.txt', '/app\\..\\..\\secret.txt', '/.hidden', '/%2ehidden',
    '/link-out', '/etc/passwd', '/etc/hostname', '/%00', '/index.html%00.json', '/%252e%252e/secret.txt', '//secret.txt',
    '/a/../../secret.txt', '/app/./index.html', '/%',
  ];
  for (const p of paths) {
    const text = await raw(`GET ${p} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    assert.ok([400, 404].includes(statusOf(text)), `${p}: ${text.slice(0, 60)}`);
    assert.ok(!text.includes(SECRET) && !text.includes('root:'), p);
  }
  const inside = await fetch(`${srv.origin}/link-in.html`);
  assert.equal(inside.status, 200, 'a link within the root is served');
});

test('web host: compressed siblings, HEAD, pages and no-store for JSON', { timeout: 60000 }, async () => {
  const gz = readFileSync(join(srv.dir, 'web', 'app', 'big.js.gz'));
  const zipped = await raw(`GET /app/big.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip, br\r\nConnection: close\r\n\r\n`);
  assert.match(zipped, /Content-Encoding: gzip/i);
  assert.match(zipped, /Content-Type: application\/javascript/i);
  assert.ok(zipped.endsWith(gz.toString('latin1')), 'the stored bytes as they are');
  const plain = await raw(`GET /app/big.js HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
  assert.doesNotMatch(plain, /Content-Encoding/i);
  assert.ok(plain.endsWith(BIG));

  const head = await raw(`HEAD /pc/web-latest.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
  assert.equal(statusOf(head), 200);
  assert.match(head, /Content-Length: 21\r\n/i);
  assert.match(head, /Cache-Control: no-store/i);
  assert.ok(head.endsWith('\r\n\r\n'), 'no body after HEAD');
  const sig = await fetch(`${srv.origin}/pc/web-latest.json.sig`);
  assert.equal(await sig.text(), 'c2ln\n');
  for (const [path, text] of [['/', 'Morvanel'], ['/prihlasit', 'Přihlásit'], ['/app/', 'app'], ['/app', 'app']]) {
    const r = await fetch(srv.origin + path);
    assert.equal(r.status, 200, path);
    assert.match(r.headers.get('content-type'), /text\/html/);
    assert.ok((await r.text()).includes(text), path);
  }
  const json = await fetch(`${srv.origin}/latest.json`);
  assert.equal(json.headers.get('cache-control'), 'no-store');
  assert.equal((await fetch(`${srv.origin}/nothing.txt`)).status, 404);
});

function rssKiB(pid) {
  return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]);
}

test('1,000 idle and trickling connections are held while another client is served', { timeout: 120000 }, async () => {
  const before = rssKiB(srv.child.pid);
  const sockets = [];
  const opened = [];
  for (let i = 0; i < 1000; i++) {
    const s = net.connect(port, '127.0.0.1');
    s.on('error', () => {});
    opened.push(new Promise((resolve) => s.once('connect', resolve)));
    sockets.push(s);
  }
  await Promise.all(opened);
  const tricklers = sockets.slice(0, 500);
  for (const s of tricklers) s.write('GET /latest.json HTTP/1.1\r\nHost: x\r\nX-Slow: ');
  const drip = setInterval(() => {
    for (const s of tricklers) s.write('a');
  }, 200);
  try {
    const token = newToken();
    const started = Date.now();
    assert.equal((await call(srv.api, '/link', { method: 'POST', body: { token } })).status, 201);
    await stillServes();
    assert.ok(Date.now() - started < 5000, 'served at once');
    const grown = rssKiB(srv.child.pid) - before;
    assert.ok(grown < 64 * 1024, `memory grew by ${grown} KiB`);
    assert.ok(sockets.every((s) => !s.destroyed), 'all connections are still open');
  } finally {
    clearInterval(drip);
    for (const s of sockets) s.destroy();
  }
  await stillServes();
});

test('a header that trickles past the header time-out is cut', { timeout: 60000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-limits-'));
  writeFileSync(join(dir, 'limits.json'), JSON.stringify({ headerTimeoutMs: 500 }));
  const s = await startServices({ args: ['--limits', join(dir, 'limits.json')] });
  try {
    const sock = net.connect(Number(new URL(s.origin).port), '127.0.0.1');
    sock.on('error', () => {});
    sock.write('GET / HTTP/1.1\r\nHost: x\r\n');
    const drip = setInterval(() => sock.write('X-A: b\r\n'), 50);
    await new Promise((resolve) => sock.on('close', resolve));
    clearInterval(drip);
  } finally {
    await s.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('TLS with a test CA', { timeout: 60000 }, async () => {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-tls-'));
  const ssl = (...args) => execFileSync('openssl', args, { cwd: dir, stdio: 'pipe' });
  ssl('req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Morvanel test CA');
  ssl('req', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:P-256', '-nodes', '-keyout', 'server.key', '-out', 'server.csr', '-subj', '/CN=localhost');
  writeFileSync(join(dir, 'ext.cnf'), 'subjectAltName=DNS:localhost,IP:127.0.0.1\n');
  ssl('x509', '-req', '-in', 'server.csr', '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial', '-out', 'server.pem', '-days', '2', '-extfile', 'ext.cnf');
  const s = await startServices({ args: ['--tls-cert', join(dir, 'server.pem'), '--tls-key', join(dir, 'server.key')] });
  try {
    assert.match(s.origin, /^https:\/\/127\.0\.0\.1:\d+$/);
    const p = new URL(s.origin).port;
    const get = (ca, path) =>
      new Promise((resolve, reject) => {
        https
          .get({ host: 'localhost', port: p, path, ca }, (res) => {
            let text = '';
            res.on('data', (d) => (text += d));
            res.on('end', () => resolve({ status: res.statusCode, text }));
          })
          .on('error', reject);
      });
    const ca = readFileSync(join(dir, 'ca.pem'));
    const r = await get(ca, '/api/gallery');
    assert.equal(r.status, 200);
    assert.deepEqual(JSON.parse(r.text), { items: [], more: false });
    await assert.rejects(get(undefined, '/api/gallery'), /self.signed|unable to verify|certificate/i);
    const plainText = await new Promise((resolve) => {
      const sock = net.connect(Number(p), '127.0.0.1');
      let got = '';
      sock.on('data', (d) => (got += d));
      sock.on('error', () => resolve(got));
      sock.on('close', () => resolve(got));
      sock.write('GET /api/gallery HTTP/1.1\r\nHost: x\r\n\r\n');
    });
    assert.ok(!plainText.includes('"items"'), 'no answer in the clear');
    assert.equal((await get(ca, '/api/gallery')).status, 200);
  } finally {
    await s.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});
