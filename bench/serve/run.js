// Serving benchmark: the launcher beside nginx serving the same
// pre-compressed client tree (gzip_static), in one run.
//  1. the whole tree loaded the way a browser does: every file once, gzip
//     accepted, 6 keep-alive connections (median of several rounds);
//  2. a small-file request storm with wrk (its own threads, so the load
//     generator is not the bottleneck);
//  3. a load test: 1,000 slow connections held open (headers trickling in,
//     bodies stalled) while the browser-like client loads the tree; the
//     launcher must keep serving with bounded memory.
// nginx gets as many worker processes as the launcher runs serving threads.
// Prints the ratios and the load figures. Run after the build, inside a
// network namespace of its own: node bench/serve/run.js
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readdirSync, readFileSync, statSync, rmSync } from 'node:fs';
import net from 'node:net';
import { availableParallelism } from 'node:os';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { serving, ROOT, sleep } from '../../test/support/launcher.js';

const TREE = join(ROOT, 'build', 'launcher', 'www-tree', 'www');
const NGINX_PORT = 18795;
const ROUNDS = 7;
// The launcher's serving threads: one per processor, at least two.
const THREADS = Math.max(2, availableParallelism());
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

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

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
worker_processes ${THREADS};
daemon off;
pid ${dir}/nginx.pid;
error_log ${dir}/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  sendfile on;
  keepalive_requests 100000;
  client_body_temp_path ${dir}/body;
  proxy_temp_path ${dir}/proxy;
  fastcgi_temp_path ${dir}/fastcgi;
  uwsgi_temp_path ${dir}/uwsgi;
  scgi_temp_path ${dir}/scgi;
  server {
    listen 127.0.0.1:${NGINX_PORT};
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
    // warm both once
    await loadTree(18790, lHost, paths);
    await loadTree(NGINX_PORT, nHost, paths);
    const l = [], n = [];
    let bytes = 0;
    for (let i = 0; i < ROUNDS; i++) {
      const a = await loadTree(18790, lHost, paths);
      const b = await loadTree(NGINX_PORT, nHost, paths);
      l.push(a.ms);
      n.push(b.ms);
      bytes = a.bytes;
    }
    const lr = wrk(18790, lHost);
    const nr = wrk(NGINX_PORT, nHost);
    const treeRatio = median(l) / median(n);
    const stormRatio = nr / lr;
    console.log(`full tree: ${paths.length} files, ${(bytes / 1048576).toFixed(1)} MiB on the wire, 6 connections`);
    console.log(`  launcher ${median(l).toFixed(1)} ms, nginx ${median(n).toFixed(1)} ms (median of ${ROUNDS})`);
    console.log(`  ratio launcher/nginx: ${treeRatio.toFixed(2)} (target <= 1)`);
    console.log(`small-file storm (wrk -t2 -c64 -d5s /updater.js):`);
    console.log(`  launcher ${lr.toFixed(0)} req/s, nginx ${nr.toFixed(0)} req/s`);
    console.log(`  ratio nginx/launcher: ${stormRatio.toFixed(2)} (target <= 2)`);
    console.log(`serving threads: launcher ${THREADS}, nginx worker processes ${THREADS}`);

    const load = await loadTest(app, paths);
    console.log(`load: ${SLOW} slow connections while the tree loads (${ROUNDS} rounds)`);
    console.log(`  full tree ${load.median.toFixed(1)} ms (median; ${median(l).toFixed(1)} ms without them)`);
    console.log(`  launcher RSS ${(load.rssBefore / 1024).toFixed(1)} MiB before, ${(load.rssPeak / 1024).toFixed(1)} MiB at most`);
    console.log(`  slow connections still open at the end: ${load.stillOpen}; launcher alive: ${load.alive}`);
    if (!load.alive) throw new Error('the launcher ended under load');
  } finally {
    await app.stop();
    nginx.kill();
    await sleep(200);
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
