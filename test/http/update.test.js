// Client bundle updates end to end: the launcher built by
// scripts/build-update-test.sh (loopback update host, test keys) against a
// stand-in of the update host over real HTTPS on 127.0.0.1.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { gzipSync } from 'node:zlib';
import { ROOT, makeHome, installBinary, sleepingBrowser, closeBrowser, startLauncher, waitForServer, request, sleep } from '../support/launcher.js';
import { WEB_PREFIX, IP_PREFIX, HOST_PORT, signEd25519, signMLDSA } from '../support/update-channel.js';
import { startUpdateHost, startStaticHost } from '../support/update-host.js';
import { tarGz } from '../support/tar.js';
import { startServices } from '../support/services.js';

const BINARY = process.env.MORVANEL_UPDATE_BINARY || join(ROOT, 'build-update', 'launcher', 'morvanel');
const BUNDLE_PATH = '/pc/web-2.41.0.tar.gz';
const FOREIGN = `https://127.0.0.2:${HOST_PORT}/pc/web-2.41.0.tar.gz`;

let host;
let EMBEDDED_INDEX;
before(async () => {
  assert.ok(existsSync(BINARY), `no update-test launcher at ${BINARY} (bash scripts/build-update-test.sh)`);
  host = await startUpdateHost();
  // The page of the client tree built into this launcher.
  const h = home();
  try {
    await launch(h, { env: { PLAXITOR_NO_UPDATE: '1' } });
    EMBEDDED_INDEX = await servedIndex();
  } finally {
    await finish(h);
  }
});
after(async () => { await host?.close(); });

// A temporary home whose launcher checks for updates.
function home() {
  const h = makeHome();
  delete h.env.PLAXITOR_NO_UPDATE;
  h.web = join(h.home, '.cache', 'Plaxitor', 'web');
  h.stops = [];
  return h;
}

// Installs the update-test launcher in the home and starts it serving;
// resolves to a function that closes the window and waits for the exit.
async function launch(h, { env = {}, trustCA = true } = {}) {
  installBinary(h, BINARY);
  sleepingBrowser(h);
  const proc = startLauncher(h, h.target, [], { ...(trustCA ? { SSL_CERT_FILE: host.caFile } : {}), ...env });
  const stop = async () => {
    closeBrowser(h);
    const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
    await proc.exited;
    clearTimeout(timer);
  };
  h.stops.push(stop);
  await waitForServer();
  return stop;
}

// Ends whatever launcher of the home still runs (after a failed check), then
// removes the home.
async function finish(h) {
  for (const stop of h.stops) await stop();
  h.cleanup();
}

function logLines(h) {
  const f = join(h.web, 'update.log');
  return existsSync(f) ? readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
}

// The messages of update.log once it holds n lines, each checked for the
// time stamp in front.
async function waitLog(h, n = 1, ms = 20000) {
  const end = Date.now() + ms;
  while (logLines(h).length < n) {
    if (Date.now() > end) throw new Error(`update.log stayed at ${logLines(h).length} lines; requests: ${host.requests.join(' ')}`);
    await sleep(50);
  }
  return logLines(h).map((line) => {
    const m = /^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d (.*)$/.exec(line);
    assert.ok(m, `log line format: ${line}`);
    return m[1];
  });
}

const sha256 = (b) => createHash('sha256').update(b).digest('hex');

function bundleOf(code, extra = []) {
  return tarGz([
    { name: './', type: '5' },
    { name: './index.html', data: `<!doctype html><title>Morvanel ${code}</title>\n` },
    { name: './updater.js', data: `export const APP_VERSION_CODE = ${code};\n` },
    { name: 'vendor/', type: '5' },
    { name: 'vendor/lib.js.gz', data: gzipSync('export const lib = 1;\n') },
    ...extra,
  ]);
}

const manifestFor = (bundle, over = {}) => ({
  version: '2.41.0', versionCode: 56, url: `${IP_PREFIX}${BUNDLE_PATH.slice(1)}`, sha256: sha256(bundle), ...over,
});

// Puts a manifest with its two signature files (unless replaced or left
// out with null) and any other files on the stand-in.
function publish(manifest, { edSig, dsaSig, files = {} } = {}) {
  host.reset();
  const bytes = Buffer.isBuffer(manifest) ? manifest : Buffer.from(JSON.stringify(manifest, null, 2) + '\n');
  host.files.set('/pc/web-latest.json', { body: bytes });
  if (edSig !== null) host.files.set('/pc/web-latest.json.sig', { body: edSig ?? signEd25519(bytes) });
  if (dsaSig !== null) host.files.set('/pc/web-latest.json.mldsa', { body: dsaSig ?? signMLDSA(bytes) });
  for (const [path, f] of Object.entries(files)) host.files.set(path, f);
}

// A manifest of exactly size bytes.
function manifestOfSize(fields, size) {
  const text = (pad) => JSON.stringify({ ...fields, pad }) + '\n';
  return Buffer.from(text('x'.repeat(size - text('').length)));
}

async function servedIndex() {
  return (await request('/')).body;
}

// Every file both ways: chunked, and with Content-Length as static servers
// and CDNs send it.
const FRAMINGS = ['chunked', 'length'];

for (const framing of FRAMINGS) test(`a good update lands in next and is served at the next start (${framing})`, async () => {
  const h = home();
  const bundle = bundleOf(56);
  // The manifest names the web host, which sends the download on to the
  // vendor's second host: both prefixes, both kinds of certificate name.
  publish(manifestFor(bundle, { url: `${WEB_PREFIX}dl/latest.tar.gz` }), {
    files: {
      '/dl/latest.tar.gz': { status: 302, headers: { Location: `${IP_PREFIX}${BUNDLE_PATH.slice(1)}` } },
      [BUNDLE_PATH]: { body: bundle },
    },
  });
  host.framing = framing;
  try {
    let stop = await launch(h);
    assert.deepEqual(await waitLog(h), ['verze 2.41.0 připravena, použije se při dalším spuštění']);
    assert.deepEqual(host.requests, ['/pc/web-latest.json', '/pc/web-latest.json.sig', '/pc/web-latest.json.mldsa', '/dl/latest.tar.gz', BUNDLE_PATH]);
    assert.deepEqual(await servedIndex(), EMBEDDED_INDEX, 'the running launcher keeps its tree');
    assert.ok(existsSync(join(h.web, 'next', 'index.html')));
    assert.ok(!existsSync(join(h.web, 'staging')));
    await stop();

    host.requests.length = 0;
    stop = await launch(h);
    assert.equal((await servedIndex()).toString(), '<!doctype html><title>Morvanel 56</title>\n');
    assert.match((await request('/updater.js')).body.toString(), /APP_VERSION_CODE = 56/);
    const lib = await request('/vendor/lib.js');
    assert.equal(lib.status, 200);
    assert.equal(lib.body.toString(), 'export const lib = 1;\n');
    assert.ok(existsSync(join(h.web, 'current', 'index.html')));
    assert.ok(!existsSync(join(h.web, 'next')) && !existsSync(join(h.web, 'current.old')));
    // The same manifest again finds the served tree at its code and fetches
    // nothing more: the synchronous check proves that in the GoogleTest
    // UpdateCheck.NothingNewerFetchesNoBundleAndLogsNothing.
    await stop();
  } finally {
    await finish(h);
  }
});

// The published files of a good update in a folder, as a static host keeps them.
function writeSite(site, bundle) {
  const manifest = Buffer.from(JSON.stringify(manifestFor(bundle)) + '\n');
  mkdirSync(join(site, 'pc'), { recursive: true });
  writeFileSync(join(site, 'pc', 'web-latest.json'), manifest);
  writeFileSync(join(site, 'pc', 'web-latest.json.sig'), signEd25519(manifest));
  writeFileSync(join(site, 'pc', 'web-latest.json.mldsa'), signMLDSA(manifest));
  writeFileSync(join(site, BUNDLE_PATH.slice(1)), bundle);
}

test('a plain static file server as the update host', async () => {
  // Debian's Python serves the published files from a folder, as any static
  // server or CDN would: every reply with Content-Length.
  const h = home();
  const site = join(h.home, 'site');
  const bundle = bundleOf(56);
  writeSite(site, bundle);
  await host.pause();
  let server;
  try {
    server = await startStaticHost(site, host);
    const stop = await launch(h);
    assert.deepEqual(await waitLog(h), ['verze 2.41.0 připravena, použije se při dalším spuštění']);
    await server.logged(BUNDLE_PATH);
    assert.deepEqual(server.requests, ['/pc/web-latest.json', '/pc/web-latest.json.sig', '/pc/web-latest.json.mldsa', BUNDLE_PATH]);
    assert.equal(readFileSync(join(h.web, 'next', 'index.html'), 'utf8'), '<!doctype html><title>Morvanel 56</title>\n');
    await stop();
  } finally {
    await server?.close();
    await host.resume();
    await finish(h);
  }
});

test('the services server as the update host', async () => {
  // Our own services server publishes the channel from its web root over
  // TLS, on the update host's port.
  const h = home();
  const data = join(h.home, 'services');
  const site = join(data, 'web');
  const bundle = bundleOf(56);
  writeSite(site, bundle);
  await host.pause();
  let server;
  try {
    server = await startServices({
      data, listen: `127.0.0.1:${HOST_PORT}`, args: ['--tls-cert', host.certFile, '--tls-key', host.keyFile],
    });
    const stop = await launch(h);
    assert.deepEqual(await waitLog(h), ['verze 2.41.0 připravena, použije se při dalším spuštění']);
    await server.log.shows((text) => text.includes(`GET ${BUNDLE_PATH} 200`));
    const served = [...server.log.text.matchAll(/^GET (\S+) 200 /gm)].map((m) => m[1]);
    assert.deepEqual(served, ['/pc/web-latest.json', '/pc/web-latest.json.sig', '/pc/web-latest.json.mldsa', BUNDLE_PATH]);
    assert.equal(readFileSync(join(h.web, 'next', 'index.html'), 'utf8'), '<!doctype html><title>Morvanel 56</title>\n');
    await stop();
  } finally {
    await server?.stop();
    await host.resume();
    await finish(h);
  }
});

// A chain of n redirects on the web host that ends at the bundle.
function redirects(n) {
  const files = {};
  for (let i = 0; i < n; i++) {
    files[`/r/${i}`] = { status: i % 2 ? 301 : 307, headers: { Location: i + 1 < n ? `/r/${i + 1}` : `${IP_PREFIX}${BUNDLE_PATH.slice(1)}` } };
  }
  return files;
}

for (const framing of FRAMINGS) test(`refused updates leave the served tree as it was and log why (${framing})`, async () => {
  const good = bundleOf(56);
  const cases = [
    { what: 'ML-DSA-65 signature missing', set: () => publish(manifestFor(good), { dsaSig: null }), line: 'HTTP 404' },
    {
      what: 'ML-DSA-65 signature of other bytes',
      set: () => publish(manifestFor(good), { dsaSig: signMLDSA(Buffer.from('other')), files: { [BUNDLE_PATH]: { body: good } } }),
      line: 'postkvantový podpis aktualizace NEPLATÍ',
    },
    {
      what: 'Ed25519 signature of other bytes',
      set: () => publish(manifestFor(good), { edSig: signEd25519(Buffer.from('other')) }),
      line: 'podpis aktualizace NEPLATÍ',
      never: '/pc/web-latest.json.mldsa',
    },
    {
      what: 'sha256 in uppercase',
      set: () => publish(manifestFor(good, { sha256: sha256(good).toUpperCase() }), { files: { [BUNDLE_PATH]: { body: good } } }),
      line: 'kontrolní součet nesedí',
    },
    {
      what: 'bundle on a foreign host',
      set: () => publish(manifestFor(good, { url: FOREIGN }), { files: { [BUNDLE_PATH]: { body: good } } }),
      line: 'cizí adresa',
    },
    {
      what: 'redirect to a foreign host',
      set: () => publish(manifestFor(good, { url: `${WEB_PREFIX}dl/latest.tar.gz` }), {
        files: { '/dl/latest.tar.gz': { status: 302, headers: { Location: FOREIGN } }, [BUNDLE_PATH]: { body: good } },
      }),
      line: 'cizí adresa',
    },
    {
      what: 'manifest of 8193 bytes',
      set: () => publish(manifestOfSize(manifestFor(good), 8193), { files: { [BUNDLE_PATH]: { body: good } } }),
      line: 'příliš velké',
      never: '/pc/web-latest.json.sig',
    },
    {
      what: 'manifest of 8192 bytes passes the limit',
      set: () => publish(manifestOfSize(manifestFor(good, { sha256: '0'.repeat(64) }), 8192), { files: { [BUNDLE_PATH]: { body: good } } }),
      line: 'kontrolní součet nesedí',
    },
    {
      what: 'symbolic link in the bundle',
      bundle: bundleOf(56, [{ name: 'evil', type: '2', link: '/etc/passwd' }]),
      line: 'nepodporovaná položka "evil"',
    },
    {
      what: 'entry climbing out of the bundle',
      bundle: bundleOf(56, [{ name: 'a/../../x', data: 'outside' }]),
      line: 'nebezpečná položka "a/../../x"',
    },
    { what: 'bundle of another code', bundle: bundleOf(57), line: 'balíček je neúplný' },
    {
      what: 'nine redirects are followed',
      set: () => publish(manifestFor(bundleOf(57), { url: `${WEB_PREFIX}r/0` }), { files: { ...redirects(9), [BUNDLE_PATH]: { body: bundleOf(57) } } }),
      line: 'balíček je neúplný',
    },
    {
      what: 'the tenth redirect is not followed',
      set: () => publish(manifestFor(good, { url: `${WEB_PREFIX}r/0` }), { files: { ...redirects(11), [BUNDLE_PATH]: { body: good } } }),
      line: `Get "${WEB_PREFIX}r/9": příliš mnoho přesměrování`,
      never: '/r/10',
    },
    {
      what: 'certificate from an unknown CA',
      set: () => publish(manifestFor(good)),
      trustCA: false,
      line: /^Get "https:\/\/localhost:18793\/pc\/web-latest\.json": certificate verify failed/,
      never: '/pc/web-latest.json',
    },
    {
      what: 'certificate for another name',
      set: () => { publish(manifestFor(good)); host.wrongName(true); },
      line: /^Get "https:\/\/localhost:18793\/pc\/web-latest\.json": certificate verify failed/,
      never: '/pc/web-latest.json',
    },
  ];
  for (const c of cases) {
    if (c.bundle) publish(manifestFor(c.bundle), { files: { [BUNDLE_PATH]: { body: c.bundle } } });
    else c.set();
    host.framing = framing;
    const h = home();
    try {
      const stop = await launch(h, { trustCA: c.trustCA ?? true });
      const [message, ...more] = await waitLog(h);
      const prefix = 'kontrola aktualizace: ';
      assert.ok(message.startsWith(prefix), `${c.what}: ${message}`);
      if (c.line instanceof RegExp) assert.match(message.slice(prefix.length), c.line, c.what);
      else assert.equal(message.slice(prefix.length), c.line, c.what);
      assert.deepEqual(more, [], c.what);
      assert.deepEqual(await servedIndex(), EMBEDDED_INDEX, c.what);
      for (const slot of ['next', 'staging', 'current', 'x']) assert.ok(!existsSync(join(h.web, slot)), `${c.what}: ${slot}`);
      assert.ok(!existsSync(join(h.home, '.cache', 'Plaxitor', 'x')), c.what);
      if (c.never) assert.ok(!host.requests.includes(c.never), `${c.what}: ${c.never} was requested`);
      if (['cizí adresa'].includes(c.line)) assert.ok(!host.requests.includes(BUNDLE_PATH), c.what);
      await stop();
    } finally {
      await finish(h);
    }
  }
});

// Only exactly "1" switches the check off: that value is decided in the
// GoogleTest UpdateSwitch; here other values still start the check.
test('PLAXITOR_NO_UPDATE other than "1" leaves the check on', async () => {
  for (const value of ['true', '']) {
    publish(manifestFor(bundleOf(56)), { dsaSig: null });
    const h = home();
    try {
      const stop = await launch(h, { env: { PLAXITOR_NO_UPDATE: value } });
      assert.deepEqual(await waitLog(h), ['kontrola aktualizace: HTTP 404'], value);
      await stop();
    } finally {
      await finish(h);
    }
  }
});

test('a bundle on disk: read at each request, damaged .gz gives 500, links never leave it', async () => {
  const h = home();
  const current = join(h.web, 'current');
  mkdirSync(current, { recursive: true });
  writeFileSync(join(current, 'index.html'), 'first\n');
  writeFileSync(join(current, 'updater.js'), 'export const APP_VERSION_CODE = 56;\n');
  writeFileSync(join(current, 'broken.js.gz'), 'this is not gzip');
  const whole = gzipSync('x'.repeat(100000));
  writeFileSync(join(current, 'cut.js.gz'), whole.subarray(0, whole.length - 20));
  writeFileSync(join(h.home, 'secret.txt'), 'SECRET outside the bundle');
  symlinkSync(join(h.home, 'secret.txt'), join(current, 'secret.txt'));
  symlinkSync(h.home, join(current, 'up'));
  try {
    const stop = await launch(h, { env: { PLAXITOR_NO_UPDATE: '1' } });
    assert.equal((await servedIndex()).toString(), 'first\n');
    writeFileSync(join(current, 'index.html'), 'second\n');
    assert.equal((await servedIndex()).toString(), 'second\n');

    const broken = await request('/broken.js');
    assert.equal(broken.status, 500);
    assert.equal(broken.body.toString(), 'gzip: invalid header\n');
    assert.equal(broken.headers['content-type'], 'text/plain; charset=utf-8');
    const passed = await request('/broken.js', { headers: { 'Accept-Encoding': 'gzip' } });
    assert.equal(passed.status, 200);
    assert.equal(passed.body.toString(), 'this is not gzip');
    const cut = await request('/cut.js');
    assert.equal(cut.status, 500);
    assert.equal(cut.body.toString(), 'gzip: unexpected EOF\n');

    for (const path of ['/secret.txt', '/up/secret.txt', '/up/', '/up']) {
      const r = await request(path);
      assert.equal(r.status, 404, path);
      assert.ok(!r.body.toString().includes('SECRET'), path);
    }
    await stop();
  } finally {
    await finish(h);
  }
});
