// The desktop endpoints (backups, print files, printer uploads) through the
// real launcher in a temporary home. Network printers are stand-ins on
// 127.0.0.1 that read the multipart form the way a printer does.
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { randomBytes } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { serving, request, writeScript, sleep, ORIGIN, PORT, WINE } from '../support/launcher.js';
import { parseMultipart } from '../support/printers.js';

// Is the port held by the process pid (and not by a launcher of someone else)?
function holdsPort(pid) {
  const hexPort = PORT.toString(16).toUpperCase().padStart(4, '0');
  const inodes = readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1).map((l) => l.trim().split(/\s+/))
    .filter((f) => f[1] === `0100007F:${hexPort}` && f[3] === '0A').map((f) => `socket:[${f[9]}]`);
  const fds = readdirSync(`/proc/${pid}/fd`).map((fd) => { try { return readlinkSync(`/proc/${pid}/fd/${fd}`); } catch { return ''; } });
  return inodes.some((i) => fds.includes(i));
}

// The launcher's clock starts at noon of a fixed day (libfaketime), so the
// daily backup file cannot change its name between two posts at midnight.
const FAKETIME_LIB = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';
const FAKE_DAY = '2024-06-15';
const fakeClock = !WINE && existsSync(FAKETIME_LIB);

let app;
before(async () => {
  app = await serving(fakeClock ? { LD_PRELOAD: FAKETIME_LIB, FAKETIME: `@${FAKE_DAY} 12:00:00`, FAKETIME_DONT_FAKE_MONOTONIC: '1' } : {});
  assert.ok(holdsPort(app.proc.pid), `another launcher serves port ${PORT}`);
});
after(async () => { await app?.stop(); });

const post = (path, body, headers = {}) => request(path, { method: 'POST', body, headers: { Origin: ORIGIN, ...headers } });
const json = (r) => JSON.parse(r.body.toString());

async function waitFor(cond, what, ms = 5000) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(25);
  }
}

test('the origin rule: a page of any other origin is refused before anything else', async () => {
  const backups = join(app.home, 'Morvanel zálohy');
  for (const path of ['/__quelpo/backup', '/__quelpo/print', '/__quelpo/printer-upload']) {
    for (const origin of ['http://localhost:18790', 'null', `${ORIGIN}/`, 'http://127.0.0.1:18791']) {
      // localhost:18790 passes the host check, so only the origin stops it
      const r = await post(path, 'PK{"format":"plaxitor-full-backup","records":{}}', {
        Origin: origin,
        'X-Printer-Kind': 'octoprint',
        'X-Printer-Url': 'http://127.0.0.1:9',
      });
      assert.equal(r.status, 403, `${path} ${origin}`);
      assert.equal(r.body.toString(), 'Cizí stránka\n');
      assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
    }
  }
  assert.equal(existsSync(backups), false);
  // a request without Origin (not sent by a page) passes the rule
  const r = await request('/__quelpo/print', { method: 'POST', body: 'not a zip' });
  assert.equal(r.status, 400);
});

test('declared lengths: none, zero or over 300 MiB are refused', async () => {
  for (const path of ['/__quelpo/backup', '/__quelpo/print']) {
    for (const headers of [{ 'Transfer-Encoding': 'chunked' }, { 'Content-Length': '0' }, { 'Content-Length': '314572801' }]) {
      const r = await post(path, headers['Content-Length'] === '0' ? '' : 'PK', headers);
      assert.equal(r.status, 413, `${path} ${JSON.stringify(headers)}`);
      assert.equal(r.body.toString(), 'Velikost\n');
    }
  }
  // a printer upload has no length rule but needs a body
  const r = await post('/__quelpo/printer-upload', '', { 'X-Printer-Kind': 'moonraker', 'X-Printer-Url': 'http://127.0.0.1:9' });
  assert.equal(r.status, 413);
  assert.equal(r.body.toString(), 'Velikost\n');
});

test('backups: full backups only, one file a day, the 14 newest kept, a failed write keeps them all', async () => {
  const dir = join(app.home, 'Morvanel zálohy');
  const backup = (records, extra = '') => `{"format":"plaxitor-full-backup","records":${records}${extra}}`;
  for (const body of [backup('null'), backup('[]'), '{"format":"plaxitor-backup","records":{}}', 'not json', backup('{}', ',')]) {
    const r = await post('/__quelpo/backup', body);
    assert.equal(r.status, 400, body);
    assert.equal(r.body.toString(), 'Neplatná záloha\n');
  }
  assert.equal(existsSync(dir), false, 'nothing is created for a refused backup');

  const listing = () => readdirSync(dir).sort();
  const first = backup('{}');
  let r = await post('/__quelpo/backup', first);
  assert.equal(r.status, 204);
  assert.equal(r.body.length, 0);
  const [today] = listing();
  assert.match(today, /^morvanel-zaloha-\d{4}-\d{2}-\d{2}\.json$/);
  if (fakeClock) assert.equal(today, `morvanel-zaloha-${FAKE_DAY}.json`);
  assert.equal(readFileSync(join(dir, today), 'utf8'), first);

  // the same day again: replaced, stored exactly as sent
  const second = ` ${backup('{"p:1":{"name":"Držák <&>"}}')}\n`;
  r = await post('/__quelpo/backup', second);
  assert.equal(r.status, 204);
  assert.deepEqual(listing(), [today]);
  assert.equal(readFileSync(join(dir, today), 'utf8'), second);

  // fourteen older days and the user's own file: the oldest backup goes
  const old = Array.from({ length: 14 }, (_, i) => `morvanel-zaloha-2001-01-${String(i + 1).padStart(2, '0')}.json`);
  for (const name of old) writeFileSync(join(dir, name), 'old');
  writeFileSync(join(dir, 'poznámky.txt'), 'mine');
  r = await post('/__quelpo/backup', first);
  assert.equal(r.status, 204);
  assert.deepEqual(listing(), [...old.slice(1), today, 'poznámky.txt'].sort());

  // today's name taken by a folder: the write fails, nothing is pruned and
  // no temporary file is left behind
  writeFileSync(join(dir, old[0]), 'old');
  rmSync(join(dir, today));
  mkdirSync(join(dir, today, 'inside'), { recursive: true });
  const before = listing();
  r = await post('/__quelpo/backup', first);
  assert.equal(r.status, 500);
  assert.equal(r.headers['content-type'], 'text/plain; charset=utf-8');
  assert.match(r.body.toString(), /^rename .+\n$/);
  assert.deepEqual(listing(), before);
  rmSync(join(dir, today), { recursive: true });

  // a clock set back: today's backup sorts first but is never the one deleted
  for (const name of old) rmSync(join(dir, name));
  const ahead = old.map((name) => name.replace('2001', '2099'));
  for (const name of ahead) writeFileSync(join(dir, name), 'ahead');
  r = await post('/__quelpo/backup', first);
  assert.equal(r.status, 204);
  assert.deepEqual(listing(), [today, ...ahead.slice(1), 'poznámky.txt'].sort());
});

test('print files: names cleaned and cut, saved whole, opened with the desktop opener', async () => {
  // the former folder name moves to the new one on the first print
  mkdirSync(join(app.home, 'Plaxitor tisk'));
  writeFileSync(join(app.home, 'Plaxitor tisk', 'starý.3mf'), 'PK old');
  writeScript(join(app.bin, 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/opened"\n');
  const dir = join(app.home, 'Morvanel tisk');
  const opened = join(app.home, 'opened');

  const rows = [
    // [X-File-Name as sent, saved name]
    [encodeURIComponent('Držák č. 5, verze (2)+_-.3mf'), 'Držák č. 5, verze (2)+_-.3mf'],
    [encodeURIComponent('Krabička 10–20/víko'), 'Krabička 10_20_víko.3mf'],
    [encodeURIComponent('../../etc/cron.d/x'), '.._.._etc_cron.d_x.3mf'],
    [encodeURIComponent('x'.repeat(100)), `${'x'.repeat(80)}.3mf`],
    [encodeURIComponent('ž'.repeat(100)), `${'ž'.repeat(80)}.3mf`],
    [encodeURIComponent('Víko.3MF'), 'Víko.3MF'],
    [encodeURIComponent('  mezery kolem  '), 'mezery kolem.3mf'],
    ['plus+je+mezera', 'plus je mezera.3mf'],
    ['%zz', 'model.3mf'],
    [undefined, 'model.3mf'],
  ];
  for (const [header, saved] of rows) {
    rmSync(opened, { force: true });
    const zip = Buffer.concat([Buffer.from('PK\x03\x04'), randomBytes(5000)]);
    const r = await post('/__quelpo/print', zip, header === undefined ? {} : { 'X-File-Name': header });
    assert.equal(r.status, 200, saved);
    assert.equal(r.headers['content-type'], 'application/json');
    const path = join(dir, saved);
    assert.equal(r.body.toString(), `${JSON.stringify({ opened: true, path })}\n`);
    assert.ok(readFileSync(path).equals(zip), saved);
    // the shell creates the file before its printf has written the line
    await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n'), 'the opener');
    assert.equal(readFileSync(opened, 'utf8'), `${path}\n`);
  }
  assert.equal(existsSync(join(app.home, 'Plaxitor tisk')), false);
  assert.equal(readFileSync(join(dir, 'starý.3mf'), 'utf8'), 'PK old');
  assert.ok(!readdirSync(dir).some((n) => n.endsWith('.tmp')));

  // a body that is not a ZIP container
  for (const body of ['P', 'not a zip', '\x00PK']) {
    const r = await post('/__quelpo/print', body, { 'X-File-Name': 'zly' });
    assert.equal(r.status, 400, body);
    assert.equal(r.body.toString(), 'Neplatný 3MF\n');
  }
  assert.equal(existsSync(join(dir, 'zly.3mf')), false);

  // no program for 3MF (xdg-open's status 3), or an opener that cannot run:
  // the file is saved and the reply says it was not opened
  for (const script of ['#!/bin/sh\nexit 3\n', '#!/nonexistent/sh\n']) {
    writeScript(join(app.bin, 'xdg-open'), script);
    const r = await post('/__quelpo/print', Buffer.from('PK\x03\x04'), { 'X-File-Name': 'bez' });
    assert.equal(r.body.toString(), `${JSON.stringify({ opened: false, path: join(dir, 'bez.3mf') })}\n`, script);
    assert.ok(existsSync(join(dir, 'bez.3mf')));
  }
  // the print folder shown on request, without a body
  writeScript(join(app.bin, 'xdg-open'), '#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$HOME/opened"\n');
  rmSync(opened, { force: true });
  const shown = await post('/__quelpo/print', '', { 'X-Print-Action': 'show-folder' });
  assert.equal(shown.body.toString(), `${JSON.stringify({ opened: true, path: dir })}\n`);
  await waitFor(() => existsSync(opened) && readFileSync(opened, 'utf8').endsWith('\n'), 'the opener');
  assert.equal(readFileSync(opened, 'utf8'), `${dir}\n`);
});

// ------------------------------------------------------------ printers

// A stand-in printer: OctoPrint takes files at /api/files/local, Moonraker
// at /server/files/upload; both answer 201 unless told another status.
async function standInPrinter(kind) {
  const uploadPath = kind === 'octoprint' ? '/api/files/local' : '/server/files/upload';
  const printer = { received: [], status: 201 };
  printer.server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (req.method !== 'POST' || req.url !== uploadPath) {
        res.writeHead(404).end();
        return;
      }
      const form = parseMultipart(req.headers['content-type'], Buffer.concat(chunks));
      printer.received.push({ headers: req.headers, ...form });
      res.writeHead(printer.status, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ done: true, files: { local: { name: 'x' } } }));
    });
  });
  await new Promise((resolve) => printer.server.listen(0, '127.0.0.1', resolve));
  printer.port = printer.server.address().port;
  printer.close = () => new Promise((resolve) => printer.server.close(resolve));
  return printer;
}

function upload(printer, kind, gcode, headers) {
  return post('/__quelpo/printer-upload', gcode, { 'X-Printer-Kind': kind, 'X-Printer-Url': `http://127.0.0.1:${printer.port}`, ...headers });
}

test('printer uploads: the form each kind expects, with and without start and key', async (t) => {
  const printers = { octoprint: await standInPrinter('octoprint'), moonraker: await standInPrinter('moonraker') };
  t.after(() => Promise.all(Object.values(printers).map((p) => p.close())));
  // G-code with bytes that look like a boundary line inside
  const gcode = Buffer.concat([Buffer.from('G28\r\n--\r\n'), randomBytes(300000), Buffer.from('\r\n--x--\r\nM84\n')]);
  const rows = [
    // [kind, start header, key, file name header, fields, file name]
    ['octoprint', '1', 'OCTO-KEY-1', encodeURIComponent('Díl č. 1 – víko.gcode'), [['print', 'true'], ['select', 'true']], 'Díl č. 1 _ víko.gcode'],
    ['octoprint', '0', '', encodeURIComponent('a.gcode'), [['print', 'false']], 'a.gcode'],
    ['moonraker', '1', 'moon-key', encodeURIComponent('b.gcode'), [['print', 'true']], 'b.gcode'],
    ['moonraker', undefined, undefined, undefined, [['print', 'false']], 'morvanel.gcode'],
  ];
  const boundaries = new Set();
  for (const [kind, start, key, name, fields, filename] of rows) {
    const headers = {};
    if (start !== undefined) headers['X-Printer-Start'] = start;
    if (key !== undefined) headers['X-Printer-Key'] = key;
    if (name !== undefined) headers['X-File-Name'] = name;
    const r = await upload(printers[kind], kind, gcode, headers);
    const what = `${kind} start=${start} key=${key}`;
    assert.equal(r.status, 200, what);
    assert.equal(r.headers['content-type'], 'application/json');
    assert.equal(r.body.toString(), `{"ok":true,"started":${start === '1'}}\n`, what);

    const got = printers[kind].received.pop();
    assert.deepEqual(got.parts.slice(0, -1).map((p) => [p.name, p.data.toString()]), fields, what);
    const file = got.parts.at(-1);
    assert.equal(file.name, 'file');
    assert.equal(file.filename, filename);
    assert.equal(file.type, 'application/octet-stream');
    assert.ok(file.data.equals(gcode), what);
    assert.equal(got.headers['x-api-key'], key || undefined, what);
    assert.equal(got.headers.host, `127.0.0.1:${printers[kind].port}`);
    boundaries.add(got.boundary);
  }
  assert.equal(boundaries.size, rows.length, 'a new boundary for every upload');
});

test('printer uploads: addresses by name with trailing slashes, refusals, printer errors', async (t) => {
  const printer = await standInPrinter('moonraker');
  t.after(() => printer.close());
  const gcode = 'G28\nG1 X10\n';

  // a name is looked up; trailing slashes go
  let r = await upload(printer, 'moonraker', gcode, { 'X-Printer-Url': `http://localhost:${printer.port}///` });
  assert.equal(r.status, 200);
  assert.equal(printer.received.pop().headers.host, `localhost:${printer.port}`);

  // addresses off the home network and unknown kinds: refused, nothing sent
  const refusal = `${JSON.stringify({ error: 'Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50).' })}\n`;
  for (const [kind, url] of [
    ['moonraker', `http://user:heslo@127.0.0.1:${printer.port}`],
    ['moonraker', 'http://93.184.216.34'],
    ['moonraker', `http://127.0.0.1.nip.io:${printer.port}`],
    ['moonraker', ''],
    ['Moonraker', `http://127.0.0.1:${printer.port}`],
    ['prusalink', `http://127.0.0.1:${printer.port}`],
    [undefined, `http://127.0.0.1:${printer.port}`],
  ]) {
    const headers = { 'X-Printer-Url': url };
    if (kind !== undefined) headers['X-Printer-Kind'] = kind;
    r = await post('/__quelpo/printer-upload', gcode, headers);
    assert.equal(r.status, 400, `${kind} ${url}`);
    assert.equal(r.headers['content-type'], 'application/json');
    assert.equal(r.body.toString(), refusal);
  }
  assert.equal(printer.received.length, 0);

  // the printer refuses the file
  printer.status = 409;
  r = await upload(printer, 'moonraker', gcode, {});
  assert.equal(r.status, 502);
  assert.equal(r.body.toString(), '{"error":"Tiskárna odpověděla HTTP 409"}\n');
  printer.status = 201;

  // nobody listens on the port
  const closed = http.createServer();
  await new Promise((resolve) => closed.listen(0, '127.0.0.1', resolve));
  const port = closed.address().port;
  await new Promise((resolve) => closed.close(resolve));
  r = await post('/__quelpo/printer-upload', gcode, { 'X-Printer-Kind': 'octoprint', 'X-Printer-Url': `http://127.0.0.1:${port}` });
  assert.equal(r.status, 502);
  assert.match(json(r).error, /^Tiskárna nepřijala soubor: .*refused/);
});

test('printer uploads: an https address and a key with control characters are refused with their reason', async (t) => {
  const printer = await standInPrinter('octoprint');
  t.after(() => printer.close());
  const target = `https://127.0.0.1:${printer.port}/api/files/local`;
  let r = await post('/__quelpo/printer-upload', 'G28\n', { 'X-Printer-Kind': 'octoprint', 'X-Printer-Url': `https://127.0.0.1:${printer.port}` });
  assert.equal(r.status, 502);
  assert.equal(json(r).error, `Tiskárna nepřijala soubor: Post "${target}": https: this build has no TLS client`);

  // a key with control characters never reaches the printer: the request
  // itself is refused
  for (const key of ['abc\x01def', 'abc\x7f', 'a\x00b']) {
    r = await rawUpload(printer.port, key);
    assert.match(r, /^HTTP\/1\.1 400 [^]*\r\n\r\n400 Bad Request\n$/, JSON.stringify(key));
  }
  assert.equal(printer.received.length, 0);
});

// A printer upload sent byte for byte, for header values that a regular
// client would refuse to send.
function rawUpload(port, key) {
  return new Promise((resolve, reject) => {
    const sock = net.connect(PORT, '127.0.0.1');
    const chunks = [];
    sock.on('connect', () => sock.end(Buffer.from(`POST /__quelpo/printer-upload HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nOrigin: ${ORIGIN}\r\n` +
      `X-Printer-Kind: octoprint\r\nX-Printer-Url: http://127.0.0.1:${port}\r\nX-Printer-Key: ${key}\r\nContent-Length: 4\r\nConnection: close\r\n\r\nG28\n`, 'latin1')));
    sock.on('data', (c) => chunks.push(c));
    sock.on('error', reject);
    sock.on('close', () => resolve(Buffer.concat(chunks).toString()));
  });
}

test('print files named as Windows devices are refused on every platform', async () => {
  const dir = join(app.home, 'Morvanel tisk');
  for (const name of ['COM3', 'NUL', 'con.gcode', 'LPT1', 'AUX', 'PRN', 'prn.3mf', 'Com9.tar.gz', 'nul ']) {
    const r = await post('/__quelpo/print', Buffer.from('PK\x03\x04'), { 'X-File-Name': encodeURIComponent(name) });
    assert.equal(r.status, 400, name);
    assert.equal(r.body.toString(), 'Tento název souboru Windows nedovolí, zvol jiný.\n', name);
  }
  const saved = existsSync(dir) ? readdirSync(dir) : [];
  assert.ok(!saved.some((n) => /^(com\d|nul|con|lpt\d|aux|prn)(\.| |$)/i.test(n)), saved.join(', '));
});
