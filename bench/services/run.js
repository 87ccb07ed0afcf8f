// Services benchmark, our server beside its peers in one run:
//  1. POST /records (10 records of 4 KiB per push, 8 keep-alive clients)
//     against the same transactions run directly: a C++ program on SQLite
//     with the server's pragmas, and pgbench running our store's statements
//     on PostgreSQL. The timed pushes come from a C++ client with a thread
//     per connection. Target: ours ≤ 1.3 × the direct time on both.
//  2. wrk on the update manifest and on a 50 MiB bundle against nginx
//     (sendfile, the same files, as many workers as our threads).
//     Targets: ≥ 1.0 × nginx's requests/s and ≥ 0.9 × its throughput.
// Every pair's outputs are compared before any time counts; 7 samples after
// a warm-up. Run after the build, inside a network namespace of one's own:
//   node bench/services/run.js
import { execFile, execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync, mkdirSync, chmodSync } from 'node:fs';
import { createHash, randomBytes } from 'node:crypto';
import { availableParallelism, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import net from 'node:net';
import assert from 'node:assert/strict';
import { startServices, startPostgres, pgBin } from '../../test/support/services.js';
import { median, missed } from '../ratio.js';

const HERE = dirname(fileURLToPath(import.meta.url));
const SAMPLES = 7;
const CLIENTS = 8;
const PUSHES = 40; // per client and sample
const THREADS = Math.min(4, availableParallelism());
const NGINX_PORT = 18796;

const tokens = Array.from({ length: CLIENTS }, (_, c) => `PX-AAAAAA-AAAAAA-AAAAAA-AAAAA${'ABCDEFGH'[c]}`);
const spaces = tokens.map((t) => createHash('sha256').update(t).digest('hex'));
const id = (k) => `record${k}`.padEnd(32, 'x');
const blob = (k) => String.fromCharCode(65 + k).repeat(4096);

// One keep-alive connection per client for the links, answers read by
// their Content-Length.
function connect(port) {
  return new Promise((resolve, reject) => {
    const sock = net.connect({ host: '127.0.0.1', port, noDelay: true }, () => resolve(sock));
    sock.once('error', reject);
  });
}

function exchange(sock, head, body) {
  return new Promise((resolve, reject) => {
    let got = Buffer.alloc(0);
    const onData = (d) => {
      got = got.length ? Buffer.concat([got, d]) : d;
      const end = got.indexOf('\r\n\r\n');
      if (end < 0) return;
      const header = got.subarray(0, end).toString('latin1');
      const length = Number(/\r\ncontent-length: *(\d+)/i.exec(header)?.[1] ?? 0);
      if (got.length < end + 4 + length) return;
      sock.off('data', onData);
      sock.off('error', reject);
      resolve({ status: Number(header.slice(9, 12)), text: got.subarray(end + 4, end + 4 + length).toString() });
    };
    sock.on('data', onData);
    sock.once('error', reject);
    sock.write(Buffer.concat([Buffer.from(head), body]));
  });
}

function post(sock, path, token, value) {
  const body = Buffer.from(JSON.stringify(value));
  const head = `POST ${path} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: ${body.length}\r\n` +
    (token ? `Authorization: Bearer ${token}\r\n` : '') + '\r\n';
  return exchange(sock, head, body);
}

// Our side: a fresh server, the spaces linked, then the timed pushes.
async function ours(args) {
  const data = mkdtempSync(join(tmpdir(), 'morvanel-bench-data-'));
  const srv = await startServices({ data, args: ['--limits', LIMITS, ...args] });
  const port = Number(new URL(srv.origin).port);
  const socks = await Promise.all(tokens.map(() => connect(port)));
  try {
    for (const [c, t] of tokens.entries()) assert.equal((await post(socks[c], '/api/link', null, { token: t })).status, 201);
    // The timed pushes come from a C++ client with a thread per connection,
    // as pgbench's clients do: the client's own cost stays out of ours.
    const out = await new Promise((resolve, reject) => {
      execFile(DIRECT, ['post', String(port), String(PUSHES), ...tokens], { encoding: 'utf8' }, (err, stdout, stderr) =>
        (err ? reject(new Error(`push: ${stderr}`)) : resolve(stdout)));
    });
    return { ms: Number(out), srv };
  } finally {
    for (const s of socks) s.destroy();
    await srv.stop();
  }
}

// The state a run leaves: per space its revision and records, sorted.
function sqliteState(file) {
  return execFileSync(DIRECT, ['dump', file], { maxBuffer: 1 << 28 }).toString();
}

function pgState(pg, db) {
  const rows = pg.psql(db, `SELECT s.rev || ' ' || (SELECT string_agg(id || ':' || rev || ':' || md5(blob), ',' ORDER BY id) FROM records r WHERE r.space = s.space) FROM spaces s ORDER BY 1`);
  return rows.trim().split('\n').sort().join('\n');
}

let DIRECT;
let LIMITS;

async function sqliteBench(dir) {
  const ourTimes = [];
  const directTimes = [];
  for (let i = 0; i <= SAMPLES; i++) {
    const run = await ours([]);
    const theirs = join(dir, `direct-${i}.sqlite3`);
    const ms = Number(execFileSync(DIRECT, ['push', theirs, ...spaces, String(PUSHES)]).toString());
    if (i === 0) {
      // Outputs first: the same spaces, revisions and records on both sides.
      const a = sqliteState(join(run.srv.dir, 'services.sqlite3'));
      const b = sqliteState(theirs);
      assert.equal(a, b, 'the server and the direct program left different data');
      assert.match(a, new RegExp(`space ${spaces[0]} ${PUSHES}\\n`));
      rmSync(run.srv.dir, { recursive: true, force: true });
      continue; // the warm-up
    }
    ourTimes.push(run.ms);
    directTimes.push(ms);
    rmSync(run.srv.dir, { recursive: true, force: true });
  }
  return { ours: median(ourTimes), peer: median(directTimes) };
}

async function pgBench(pg, dir) {
  const script = join(dir, 'push.sql');
  // The statements our store runs for a push, in the same order: the
  // token's space looked up, then the revision checked and moved and every
  // record written in one statement, within one transaction. The revision
  // a client expects is the one its previous push made.
  const sql = [
    "SELECT 1 FROM spaces WHERE space = 'c' || :client_id;",
    'BEGIN;',
    "UPDATE spaces SET rev = rev + 1 WHERE space = 'c' || :client_id AND rev = :base RETURNING rev AS next \\gset",
    "INSERT INTO records(space, id, blob, rev) SELECT 'c' || :client_id, i, b, :next FROM unnest(:ids::text[], :blobs::text[]) AS t(i, b)" +
      ' ON CONFLICT(space, id) DO UPDATE SET blob = excluded.blob, rev = excluded.rev;',
    'COMMIT;',
    '\\set base :next',
    '',
  ].join('\n');
  writeFileSync(script, sql);
  const list = (xs) => `{${xs.map((x) => `"${x}"`).join(',')}}`;
  const ids = Array.from({ length: 10 }, (_, k) => id(k));
  const defines = ['-D', 'base=0', '-D', `ids=${list(ids)}`, '-D', `blobs=${list(ids.map((_, k) => blob(k)))}`];
  const ourTimes = [];
  const peerTimes = [];
  for (let i = 0; i <= SAMPLES; i++) {
    const dbOurs = pg.createDatabase();
    const run = await ours(['--store', 'postgres', '--postgres', dbOurs]);
    rmSync(run.srv.dir, { recursive: true, force: true });
    const dbPeer = pg.createDatabase();
    const peerName = /dbname=(\S+)/.exec(dbPeer)[1];
    // The schema as the server makes it, then the peer's spaces.
    const once = await startServices({ args: ['--store', 'postgres', '--postgres', dbPeer] });
    await once.stop();
    pg.psql(peerName, `INSERT INTO spaces(space, rev, created) SELECT 'c' || g, 0, 0 FROM generate_series(0, ${CLIENTS - 1}) g`);
    const out = execFileSync(pgBin('pgbench'), ['-h', pg.dir, '-U', 'postgres', '-n', '-M', 'prepared', '-c', String(CLIENTS), '-j', String(CLIENTS),
      '-t', String(PUSHES), '-f', script, ...defines, peerName], { maxBuffer: 1 << 24 }).toString();
    const tps = Number(/tps = ([\d.]+) \(without initial connection time\)/.exec(out)[1]);
    if (i === 0) {
      const a = pgState(pg, /dbname=(\S+)/.exec(dbOurs)[1]);
      const b = pgState(pg, peerName);
      assert.equal(a, b, 'the server and pgbench left different data');
      continue;
    }
    ourTimes.push(run.ms);
    peerTimes.push(((CLIENTS * PUSHES) / tps) * 1000);
  }
  return { ours: median(ourTimes), peer: median(peerTimes) };
}

// Run without blocking: our server's log is read from a pipe meanwhile.
async function wrk(url) {
  const out = await new Promise((resolve, reject) => {
    execFile('wrk', ['-t2', '-c32', '-d2s', url], { encoding: 'utf8' }, (err, stdout) => (err ? reject(err) : resolve(stdout)));
  });
  const rps = Number(/Requests\/sec:\s+([\d.]+)/.exec(out)[1]);
  const [, n, unit] = /Transfer\/sec:\s+([\d.]+)(\w+)/.exec(out);
  const scale = { B: 1, KB: 1024, MB: 1 << 20, GB: 1 << 30 }[unit];
  return { rps, bytes: Number(n) * scale };
}

async function webBench(dir) {
  // nginx's workers drop root: they must be able to read the folder.
  chmodSync(dir, 0o755);
  const web = join(dir, 'data', 'web');
  mkdirSync(join(web, 'pc'), { recursive: true });
  writeFileSync(join(web, 'pc', 'web-latest.json'), JSON.stringify({ version: '2.41.0', versionCode: 56, url: 'https://x.invalid/pc/web.tar.gz', sha256: '0'.repeat(64) }) + '\n');
  writeFileSync(join(web, 'pc', 'web.tar.gz'), randomBytes(50 * 1024 * 1024));
  writeFileSync(join(dir, 'nginx.conf'), `
worker_processes ${THREADS};
daemon off;
pid ${dir}/nginx.pid;
error_log ${dir}/nginx-error.log;
events { worker_connections 4096; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 1000000;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${NGINX_PORT};
    root ${web};
    location ~ \\.json$ { add_header Cache-Control no-store; }
  }
}
`);
  const nginx = spawn('nginx', ['-c', join(dir, 'nginx.conf'), '-p', dir], { stdio: 'inherit' });
  const srv = await startServices({ data: join(dir, 'data'), args: ['--limits', LIMITS] });
  try {
    const nginxBase = `http://127.0.0.1:${NGINX_PORT}`;
    for (let i = 0; i < 50; i++) {
      try {
        await fetch(`${nginxBase}/pc/web-latest.json`);
        break;
      } catch {
        await new Promise((r) => setTimeout(r, 50));
      }
    }
    // Outputs first: the same bytes from both.
    for (const path of ['/pc/web-latest.json', '/pc/web.tar.gz']) {
      const a = Buffer.from(await (await fetch(srv.origin + path)).arrayBuffer());
      const b = Buffer.from(await (await fetch(nginxBase + path)).arrayBuffer());
      assert.ok(a.equals(b), `${path} differs: ${a.length} bytes from ours, ${b.length} from nginx: ${b.subarray(0, 80)}`);
    }
    const results = {};
    for (const path of ['/pc/web-latest.json', '/pc/web.tar.gz']) {
      await wrk(srv.origin + path);
      await wrk(nginxBase + path);
      const o = [];
      const n = [];
      for (let i = 0; i < SAMPLES; i++) {
        o.push(await wrk(srv.origin + path));
        n.push(await wrk(nginxBase + path));
      }
      results[path] = { ours: o, nginx: n };
    }
    return results;
  } finally {
    await srv.stop();
    nginx.kill();
    await new Promise((r) => setTimeout(r, 200));
  }
}

let anyMiss = false;
function line(label, ours, peer, target, higherIsBetter) {
  const ratio = ours / peer;
  const ok = higherIsBetter ? ratio >= target : ratio <= target;
  if (!ok) anyMiss = true;
  console.log(`${label}: ratio ${ratio.toFixed(2)} (target ${higherIsBetter ? '≥' : '≤'} ${target}) ${ok ? 'ok' : 'MISSED'}`);
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-bench-services-'));
  DIRECT = join(dir, 'direct');
  LIMITS = join(dir, 'limits.json');
  writeFileSync(LIMITS, JSON.stringify({ threads: THREADS }));
  execFileSync('g++', ['-O2', '-std=c++20', '-o', DIRECT, join(HERE, 'direct.cpp'), '-lsqlite3']);
  console.log(`cores: ${availableParallelism()}; server threads and nginx workers: ${THREADS}; ${SAMPLES} samples after a warm-up`);
  const pg = startPostgres();
  try {
    // BENCH_ONLY=sqlite|postgres|web runs one part.
    const only = process.env.BENCH_ONLY;
    if (!only || only === 'sqlite') {
    const s = await sqliteBench(dir);
    console.log(`POST /records on SQLite (${CLIENTS} clients × ${PUSHES} pushes of 10 × 4 KiB): ours ${s.ours.toFixed(1)} ms, direct C++ ${s.peer.toFixed(1)} ms`);
    line('  ours / direct SQLite', s.ours, s.peer, 1.3, false);
    }
    if (!only || only === 'postgres') {
    const p = await pgBench(pg, dir);
    console.log(`POST /records on PostgreSQL: ours ${p.ours.toFixed(1)} ms, pgbench ${p.peer.toFixed(1)} ms`);
    line('  ours / pgbench', p.ours, p.peer, 1.3, false);
    }
    if (!only || only === 'web') {
    const w = await webBench(dir);
    const m = w['/pc/web-latest.json'];
    const b = w['/pc/web.tar.gz'];
    const med = (xs, k) => median(xs.map((x) => x[k]));
    console.log(`manifest (wrk -t2 -c32): ours ${med(m.ours, 'rps').toFixed(0)} req/s, nginx ${med(m.nginx, 'rps').toFixed(0)} req/s`);
    line('  ours / nginx requests per second', med(m.ours, 'rps'), med(m.nginx, 'rps'), 1.0, true);
    console.log(`50 MiB bundle: ours ${(med(b.ours, 'bytes') / 2 ** 20).toFixed(0)} MiB/s, nginx ${(med(b.nginx, 'bytes') / 2 ** 20).toFixed(0)} MiB/s`);
    line('  ours / nginx throughput', med(b.ours, 'bytes'), med(b.nginx, 'bytes'), 0.9, true);
    }
  } finally {
    pg.stop();
    rmSync(dir, { recursive: true, force: true });
  }
  if (anyMiss || missed()) process.exitCode = 1;
}

await main();
