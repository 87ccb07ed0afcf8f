// Serving benchmark: the launcher beside nginx serving the same
// pre-compressed client tree (gzip_static), in one run, after checking that
// both send the same bytes for every file.
//  1. the whole tree loaded the way a browser does: every file once, gzip
//     accepted, 6 keep-alive connections (median of several rounds), with
//     the largest file alone and the rest without it beside it, to show
//     where the time goes;
//  2. a small-file request storm with wrk (its own threads, so the load
//     generator is not the bottleneck), several runs per side;
//  3. a load test: 1,000 slow connections held open (headers trickling in,
//     bodies stalled) while the browser-like client loads the tree; the
//     launcher must keep serving with bounded memory.
// nginx runs at its best: a worker per core, sendfile, tcp_nopush,
// tcp_nodelay, open_file_cache, reuseport. (This nginx's worker_processes
// auto counts the machine's cores even under taskset, so it is given the
// count of the cores it may run on, which is what auto gives unbound.)
// Run after the build, inside a network namespace of its own:
//   node bench/serve/run.js                  (every core)
//   taskset -c 0,1 node bench/serve/run.js   (2 cores: the launcher, nginx,
//                                             wrk and this client alike)
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readdirSync, readFileSync, statSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { createHash } from 'node:crypto';
import { join } from 'node:path';
import http from 'node:http';
import { serving, ROOT, sleep } from '../../test/support/launcher.js';
import { median, cores } from '../ratio.js';

const TREE = join(ROOT, 'build', 'launcher', 'www-tree', 'www');
const NGINX_PORT = 18795;
const ROUNDS = 9;
const WRK_RUNS = 3;
const SLOW = 1000;

function served(dir, rel = '') {
  const out = [];
  for (const name of readdirSync(dir).sort()) {
    const full = join(dir, name);
    const r = rel ? `${rel}/${name}` : name;
    if (statSync(full).isDirectory()) out.push(...served(full, r));
    else out.push('/' + r.replace(/\.gz$/, ''));
  }
  return out;
}

async function loadTree(port, host, paths) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
  let bytes = 0;
  const start = process.hrtime.bigint();
  await Promise.all(paths.map((p) => new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: encodeURI(p), agent, headers: { Host: host, 'Accept-Encoding': 'gzip, deflate, br' } }, (res) => {
      if (res.statusCode !== 200) reject(new Error(`${p}: ${res.statusCode}`));
      res.on('data', (c) => { bytes += c.length; });
      res.on('end', resolve);
    }).on('error', reject);
  })));
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  agent.destroy();
  return { ms, bytes };
}

// Each file's bytes as sent (compressed where the tree holds them so).
async function digests(port, host, paths) {
  const agent = new http.Agent({ keepAlive: true, maxSockets: 6 });
  const out = new Map();
  await Promise.all(paths.map((p) => new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: encodeURI(p), agent, headers: { Host: host, 'Accept-Encoding': 'gzip, deflate, br' } }, (res) => {
      const hash = createHash('sha256');
      res.on('data', (c) => hash.update(c));
      res.on('end', () => {
        out.set(p, `${res.statusCode} ${res.headers['content-encoding'] ?? ''} ${hash.digest('hex')}`);
        resolve();
      });
    }).on('error', reject);
  })));
  agent.destroy();
  return out;
}

// The worker processes nginx started, and the
// threads of the launcher, for the report.
function nginxWorkers(pidFile) {
  const master = readFileSync(pidFile, 'utf8').trim();
  return readdirSync('/proc').filter((e) => /^\d+$/.test(e)).filter((e) => {
    try {
      const stat = readFileSync(`/proc/${e}/stat`, 'utf8');
      return stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1] === master;
    } catch {
      return false;
    }
  }).length;
}

const threadsOf = (pid) => readdirSync(`/proc/${pid}/task`).length;

function wrk(port, host) {
  const out = execFileSync('wrk', ['-t2', '-c64', '-d5s', '-H', `Host: ${host}`, '-H', 'Accept-Encoding: gzip',
    `http://127.0.0.1:${port}/updater.js`], { encoding: 'utf8' });
  const m = out.match(/Requests\/sec:\s+([\d.]+)/);
  if (!m) throw new Error(out);
  return Number(m[1]);
}

// Resident memory of a process, in KiB.
function rssKiB(pid) {
  const m = readFileSync(`/proc/${pid}/status`, 'utf8').match(/VmRSS:\s+(\d+)/);
  return m ? Number(m[1]) : NaN;
}

// Opens n connections that each send part of a request and then trickle or
// stall: a third trickle header bytes, a third stall in a declared body, a
// third send nothing at all. Resolves with a close() for them all.
async function slowConnections(n) {
  const socks = [];
  const timers = [];
  for (let i = 0; i < n; i++) {
    const sock = net.connect(18790, '127.0.0.1');
    sock.on('error', () => {});
    socks.push(sock);
    await new Promise((resolve) => { sock.once('connect', resolve); sock.once('error', resolve); });
    if (i % 3 === 0) {
      sock.write('GET /index.html HTTP/1.1\r\n');
      timers.push(setInterval(() => sock.write('X'), 1000));
    } else if (i % 3 === 1) {
      sock.write('POST /__quelpo/backup HTTP/1.1\r\nHost: 127.0.0.1:18790\r\nContent-Length: 100000000\r\n\r\n{');
    }
  }
  return {
    open: () => socks.filter((s) => !s.destroyed).length,
    close() {
      for (const t of timers) clearInterval(t);
      for (const s of socks) s.destroy();
    },
  };
}

async function loadTest(app, paths) {
  const rssBefore = rssKiB(app.proc.pid);
  const slow = await slowConnections(SLOW);
  const times = [];
  let rssPeak = rssKiB(app.proc.pid);
  for (let i = 0; i < ROUNDS; i++) {
    times.push((await loadTree(18790, '127.0.0.1:18790', paths)).ms);
    rssPeak = Math.max(rssPeak, rssKiB(app.proc.pid));
  }
  const stillOpen = slow.open();
  slow.close();
  const alive = app.proc.exitCode === null;
  return { rssBefore, rssPeak, median: median(times), stillOpen, alive };
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-bench-'));
  writeFileSync(join(dir, 'nginx.conf'), `
worker_processes ${cores};
daemon off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  open_file_cache max=1000 inactive=60s;
  open_file_cache_valid 60s;
  open_file_cache_min_uses 1;
  open_file_cache_errors on;
  keepalive_requests 100000;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${NGINX_PORT} reuseport;
    root ${TREE};
    gzip_static always;
    gunzip on;
    add_header Cache-Control no-store;
    add_header X-Content-Type-Options nosniff;
  }
}
`);
  const nginx = spawn('nginx', ['-c', join(dir, 'nginx.conf'), '-p', dir], { stdio: 'inherit' });
  const app = await serving();
  try {
    await sleep(500);
    const paths = served(TREE);
    const lHost = '127.0.0.1:18790';
    const nHost = `127.0.0.1:${NGINX_PORT}`;
    // the same bytes from both, file by file
    const [ld, nd] = [await digests(18790, lHost, paths), await digests(NGINX_PORT, nHost, paths)];
    const differ = paths.filter((p) => ld.get(p) !== nd.get(p));
    if (differ.length) throw new Error(`the servers send different bytes for ${differ.slice(0, 5).join(', ')}: ${ld.get(differ[0])} / ${nd.get(differ[0])}`);
    const sizes = paths.map((p) => statSync(join(TREE, p.slice(1) + (ld.get(p).includes('gzip') ? '.gz' : ''))).size);
    const largest = paths[sizes.indexOf(Math.max(...sizes))];
    const rest = paths.filter((p) => p !== largest);
    const sides = [[18790, lHost], [NGINX_PORT, nHost]];
    // warm both once
    for (const [port, host] of sides) await loadTree(port, host, paths);
    const l = [], n = [], lBig = [], nBig = [], lRest = [], nRest = [];
    let bytes = 0;
    for (let i = 0; i < ROUNDS; i++) {
      const a = await loadTree(18790, lHost, paths);
      const b = await loadTree(NGINX_PORT, nHost, paths);
      l.push(a.ms);
      n.push(b.ms);
      bytes = a.bytes;
      lBig.push((await loadTree(18790, lHost, [largest])).ms);
      nBig.push((await loadTree(NGINX_PORT, nHost, [largest])).ms);
      lRest.push((await loadTree(18790, lHost, rest)).ms);
      nRest.push((await loadTree(NGINX_PORT, nHost, rest)).ms);
    }
    const lr = [], nr = [];
    for (let i = 0; i < WRK_RUNS; i++) {
      lr.push(wrk(18790, lHost));
      nr.push(wrk(NGINX_PORT, nHost));
    }
    const treeRatio = median(l) / median(n);
    const stormRatio = median(nr) / median(lr);
    const f = (v) => v.toFixed(1);
    console.log(`serve benchmark: ${cores} cores; launcher ${threadsOf(app.proc.pid)} threads, nginx ${nginxWorkers(join(dir, 'nginx.pid'))} worker processes`);
    console.log(`full tree: ${paths.length} files, ${(bytes / 1048576).toFixed(1)} MiB on the wire, 6 connections, the same bytes from both`);
    console.log(`  launcher ${f(median(l))} ms, nginx ${f(median(n))} ms (median of ${ROUNDS} after a warm-up)`);
    console.log(`  ratio launcher/nginx: ${treeRatio.toFixed(2)} (target <= 1) ${treeRatio <= 1 ? 'ok' : 'MISSED'}`);
    console.log(`  the largest file alone (${largest}, one connection): launcher ${f(median(lBig))} ms, nginx ${f(median(nBig))} ms`);
    console.log(`  the other ${rest.length} files: launcher ${f(median(lRest))} ms, nginx ${f(median(nRest))} ms`);
    console.log(`small-file storm (wrk -t2 -c64 -d5s /updater.js, median of ${WRK_RUNS} runs per side):`);
    console.log(`  launcher ${median(lr).toFixed(0)} req/s (${lr.map((v) => v.toFixed(0)).join(', ')}), nginx ${median(nr).toFixed(0)} req/s (${nr.map((v) => v.toFixed(0)).join(', ')})`);
    console.log(`  ratio of the times, launcher/nginx: ${stormRatio.toFixed(2)} (target <= 1.5) ${stormRatio <= 1.5 ? 'ok' : 'MISSED'}`);

    const load = await loadTest(app, paths);
    console.log(`load: ${SLOW} slow connections while the tree loads (${ROUNDS} rounds)`);
    console.log(`  full tree ${load.median.toFixed(1)} ms (median; ${median(l).toFixed(1)} ms without them)`);
    console.log(`  launcher RSS ${(load.rssBefore / 1024).toFixed(1)} MiB before, ${(load.rssPeak / 1024).toFixed(1)} MiB at most`);
    console.log(`  slow connections still open at the end: ${load.stillOpen}; launcher alive: ${load.alive}`);
    if (!load.alive) throw new Error('the launcher ended under load');
    if (treeRatio > 1 || stormRatio > 1.5) process.exitCode = 1;
  } finally {
    await app.stop();
    nginx.kill();
    await sleep(200);
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
