// Runs the real launcher in a temporary home, with stand-ins for the
// programs it starts (the browser, message boxes) first on PATH.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync, copyFileSync, chmodSync, rmSync, existsSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BINARY = process.env.MORVANEL_BINARY || join(ROOT, 'build', 'launcher', 'morvanel');
export const PORT = 18790;
export const ORIGIN = `http://127.0.0.1:${PORT}`;

// A fresh home folder with an empty stand-in bin folder first on PATH.
export function makeHome() {
  const home = mkdtempSync(join(tmpdir(), 'morvanel-home-'));
  const bin = join(home, 'bin');
  mkdirSync(bin);
  const env = {
    HOME: home,
    PATH: `${bin}:/usr/local/bin:/usr/bin:/bin`,
    PLAXITOR_NO_UPDATE: '1',
    LANG: 'C.UTF-8',
  };
  const installDir = join(home, '.local', 'share', 'Plaxitor', 'bin');
  return {
    home,
    bin,
    env,
    installDir,
    target: join(installDir, 'plaxitor'),
    profileDir: join(home, '.local', 'share', 'Plaxitor', 'profile'),
    cleanup: () => rmSync(home, { recursive: true, force: true }),
  };
}

export function writeScript(path, text) {
  writeFileSync(path, text);
  chmodSync(path, 0o755);
}

// A browser stand-in that records its arguments and stays open until
// closeBrowser (its pid is kept in the home).
export function sleepingBrowser(h) {
  writeScript(join(h.bin, 'chromium'), `#!/bin/sh
printf '%s\\n' "$@" >> "$HOME/browser-args"
echo $$ >> "$HOME/browser-pids"
exec sleep 100000
`);
}

export function browserArgs(h) {
  const f = join(h.home, 'browser-args');
  return existsSync(f) ? readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
}

export function closeBrowser(h) {
  const f = join(h.home, 'browser-pids');
  if (!existsSync(f)) return;
  for (const pid of readFileSync(f, 'utf8').split('\n').filter(Boolean)) {
    try { process.kill(Number(pid)); } catch { /* already gone */ }
  }
}

// Starts the launcher binary at path with the home's environment.
export function startLauncher(h, path = h.target, args = [], extraEnv = {}) {
  const child = spawn(path, args, { env: { ...h.env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'] });
  child.stderrText = '';
  child.stderr.on('data', (d) => { child.stderrText += d; });
  child.stdout.resume();
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

export function install(h) {
  mkdirSync(h.installDir, { recursive: true });
  copyFileSync(BINARY, h.target);
  chmodSync(h.target, 0o755);
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Plain HTTP on loopback with full control of the Host header.
export function request(path, { method = 'GET', headers = {}, body, host = `127.0.0.1:${PORT}` } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port: PORT, method, path, headers: { Host: host, ...headers }, agent: false }, (res) => {
      const chunks = [];
      res.on('data', (c) => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks) }));
      res.on('error', reject);
    });
    req.on('error', reject);
    req.setTimeout(15000, () => req.destroy(new Error(`no answer to ${method} ${path}`)));
    if (body !== undefined) req.end(body);
    else req.end();
  });
}

export async function waitForServer(ms = 10000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      const r = await request('/__quelpo/ping');
      if (r.body.toString() === 'plaxitor-pc') return;
    } catch { /* not yet */ }
    if (Date.now() > end) throw new Error('the launcher did not start serving');
    await sleep(50);
  }
}

export async function waitForPortFree(ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    try {
      await request('/__quelpo/ping');
    } catch {
      return;
    }
    if (Date.now() > end) throw new Error('the port stayed taken');
    await sleep(100);
  }
}

// The installed launcher serving in a temporary home, with a browser
// stand-in that stays open; stop() closes the "window" and waits for exit.
export async function serving(extraEnv = {}) {
  const h = makeHome();
  install(h);
  sleepingBrowser(h);
  const proc = startLauncher(h, h.target, [], extraEnv);
  await waitForServer();
  return {
    ...h,
    proc,
    async stop() {
      closeBrowser(h);
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
      await proc.exited;
      clearTimeout(timer);
      h.cleanup();
    },
  };
}
