// Serving benchmark: the launcher beside nginx serving the same
// pre-compressed client tree (gzip_static), in one run.
//  1. the whole tree loaded the way a browser does: every file once, gzip
//     accepted, 6 keep-alive connections (median of several rounds);
//  2. a small-file request storm with wrk.
// Prints the ratios. Run after the build: node bench/serve/run.js
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readdirSync, statSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import http from 'node:http';
import { serving, ROOT, sleep } from '../../test/support/launcher.js';

const TREE = join(ROOT, 'build', 'launcher', 'www-tree', 'www');
const NGINX_PORT = 18795;
const ROUNDS = 7;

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
  const out = execFileSync('wrk', ['-t2', '-c32', '-d5s', '-H', `Host: ${host}`, '-H', 'Accept-Encoding: gzip',
    `http://127.0.0.1:${port}/updater.js`], { encoding: 'utf8' });
  const m = out.match(/Requests\/sec:\s+([\d.]+)/);
  if (!m) throw new Error(out);
  return Number(m[1]);
}

async function main() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-bench-'));
  writeFileSync(join(dir, 'nginx.conf'), `
worker_processes 1;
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
    console.log(`small-file storm (wrk -t2 -c32 -d5s /updater.js):`);
    console.log(`  launcher ${lr.toFixed(0)} req/s, nginx ${nr.toFixed(0)} req/s`);
    console.log(`  ratio nginx/launcher: ${stormRatio.toFixed(2)} (target <= 2)`);
  } finally {
    await app.stop();
    nginx.kill();
    await sleep(200);
    rmSync(dir, { recursive: true, force: true });
  }
}

await main();
