// Runs the real launcher in a temporary home, with stand-ins for the
// programs it starts (the browser, message boxes) first on PATH.
//
// With MORVANEL_WINE=1 the binary is the Windows executable, run under wine
// in the prefix WINEPREFIX: it is installed under the prefix's local
// application folder, and the stand-in browser (MORVANEL_WINE_BROWSER, a
// Windows program) is placed as Chrome under the prefix's Program Files.
import { spawn } from 'node:child_process';
import {
  mkdtempSync, mkdirSync, writeFileSync, copyFileSync, chmodSync, rmSync, existsSync, readFileSync, readdirSync, readlinkSync,
  renameSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import http from 'node:http';
import { streamText } from './stream-text.js';

export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WINE = process.env.MORVANEL_WINE === '1';
export const BINARY = process.env.MORVANEL_BINARY || join(ROOT, 'build', 'launcher', 'morvanel');
export const PORT = 18790;
export const ORIGIN = `http://127.0.0.1:${PORT}`;
// The prefix of the machine identifier the launcher answers with.
export const DEVICE_PREFIX = WINE ? 'windows-' : 'linux-';

// ---------------------------------------------------------------- wine

// The prefix's drive C: and the user folder wine made in it.
function wineDrive() {
  const prefix = process.env.WINEPREFIX;
  if (!prefix) throw new Error('MORVANEL_WINE=1 needs WINEPREFIX');
  const driveC = join(prefix, 'drive_c');
  const user = readdirSync(join(driveC, 'users')).find((u) => u !== 'Public');
  if (!user) throw new Error(`no user folder in ${driveC}`);
  return { driveC, user };
}

// The Windows path of a Linux path: drive C: inside the prefix, Z: elsewhere.
export function windowsPath(path) {
  const full = resolve(path);
  const { driveC } = wineDrive();
  const inside = full === driveC || full.startsWith(driveC + '/');
  const rest = inside ? full.slice(driveC.length) : full;
  return (inside ? 'C:' : 'Z:') + (rest || '/').replaceAll('/', '\\');
}

function wineHome() {
  const { driveC, user } = wineDrive();
  const home = mkdtempSync(join(tmpdir(), 'morvanel-home-'));
  const localAppData = join(driveC, 'users', user, 'AppData', 'Local');
  const installDir = join(localAppData, 'Programs', 'Plaxitor');
  const browserDir = join(driveC, 'Program Files', 'Google', 'Chrome', 'Application');
  const profileDir = join(localAppData, 'Plaxitor', 'profile');
  const env = { ...process.env, WINEDEBUG: '-all', WINEDLLOVERRIDES: 'mscoree=;mshtml=', PLAXITOR_NO_UPDATE: '1', LANG: 'C.UTF-8' };
  delete env.DISPLAY; // no message box may wait for a click
  delete env.WAYLAND_DISPLAY;
  return {
    home,
    bin: browserDir,
    env,
    installDir,
    target: join(installDir, 'Plaxitor.exe'),
    profileDir,
    cleanup: () => {
      for (const p of [home, installDir, profileDir, browserDir]) rmSync(p, { recursive: true, force: true });
    },
  };
}

// Seconds until no socket of this machine (in any state, TIME_WAIT included)
// uses the port: wine refuses to bind a port that still has closed connections.
export async function waitForPortQuiet(ms = 90000) {
  const hex = `:${PORT.toString(16).toUpperCase().padStart(4, '0')} `;
  const end = Date.now() + ms;
  for (;;) {
    let busy = false;
    for (const f of ['/proc/net/tcp', '/proc/net/tcp6']) {
      if (!existsSync(f)) continue;
      for (const line of readFileSync(f, 'utf8').split('\n').slice(1)) {
        const local = line.trim().split(/\s+/)[1] || '';
        if ((local + ' ').endsWith(hex)) busy = true;
      }
    }
    if (!busy) return;
    if (Date.now() > end) throw new Error(`port ${PORT} stayed in use`);
    await sleep(500);
  }
}

// ---------------------------------------------------------------- homes

// A fresh home folder with an empty stand-in bin folder first on PATH.
export function makeHome() {
  if (WINE) return wineHome();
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

// A browser stand-in that asks for the page of its --app window as a
// browser does, then records its arguments (so a test that saw them knows
// the page was asked for) and stays open until closeBrowser (its pid is kept
// in the home).
export function sleepingBrowser(h) {
  if (WINE) {
    mkdirSync(h.bin, { recursive: true });
    for (const f of ['browser-args', 'browser-stop']) rmSync(join(h.bin, f), { force: true });
    copyFileSync(process.env.MORVANEL_WINE_BROWSER, join(h.bin, 'chrome.exe'));
    return;
  }
  writeScript(join(h.bin, 'chromium'), `#!/bin/sh
echo $$ >> "$HOME/browser-pids"
for a; do
  case $a in --app=*) node -e 'fetch(process.argv[1]).then((r) => r.arrayBuffer()).catch(() => {})' "\${a#--app=}" ;; esac
done
printf '%s\\n' "$@" >> "$HOME/browser-args"
exec sleep 100000
`);
}

export function browserArgs(h) {
  const f = join(WINE ? h.bin : h.home, 'browser-args');
  return existsSync(f) ? readFileSync(f, 'utf8').split('\n').filter(Boolean) : [];
}

// Waits until the stand-in browser has been started `count` times in this
// home (its pid is written before anything else), so closing it cannot race
// the launcher starting it after its server answers.
export async function waitForBrowser(h, count = 1, ms = 10000) {
  if (WINE) return;
  const f = join(h.home, 'browser-pids');
  const end = Date.now() + ms;
  while (!existsSync(f) || readFileSync(f, 'utf8').split('\n').filter(Boolean).length < count) {
    if (Date.now() > end) throw new Error('the stand-in browser did not start');
    await sleep(20);
  }
}

export function closeBrowser(h) {
  if (WINE) {
    writeFileSync(join(h.bin, 'browser-stop'), '');
    return;
  }
  const f = join(h.home, 'browser-pids');
  if (!existsSync(f)) return;
  for (const pid of readFileSync(f, 'utf8').split('\n').filter(Boolean)) {
    try { process.kill(Number(pid)); } catch { /* already gone */ }
  }
}

// Starts the launcher binary at path with the home's environment (as
// another user with options { uid, gid }).
export function startLauncher(h, path = h.target, args = [], extraEnv = {}, options = {}) {
  const [exe, argv] = WINE ? ['wine', [windowsPath(path), ...args]] : [path, args];
  const child = spawn(exe, argv, { env: { ...h.env, ...extraEnv }, stdio: ['ignore', 'pipe', 'pipe'], ...options });
  // A browser the launcher started may hold the pipe open after the
  // launcher ends: tests wait for the text itself (stderrShows).
  const stderr = streamText(child.stderr);
  Object.defineProperty(child, 'stderrText', { get: () => stderr.text });
  child.stderrShows = stderr.shows;
  child.stdout.resume();
  child.exited = new Promise((resolve) => child.on('exit', (code) => resolve(code)));
  return child;
}

// Installs the binary at from as the home's launcher the way the installer
// does: written under a temporary name beside the target, then renamed over
// it. Writing over the installed file in place fails with ETXTBSY while the
// kernel still holds the image of a launcher that just ended; the rename
// leaves that image alone.
export function installBinary(h, from = BINARY) {
  mkdirSync(h.installDir, { recursive: true });
  const temporary = `${h.target}.${process.pid}.new`;
  copyFileSync(from, temporary);
  chmodSync(temporary, 0o755);
  renameSync(temporary, h.target);
}

export function install(h) {
  installBinary(h);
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
// The port is fixed and another run may hold it: wait for it to be free,
// and make sure the launcher answering is this one (a second instance ends
// at once after opening its window onto the first).
export async function serving(extraEnv = {}) {
  for (;;) {
    await waitForPortFree(120000);
    const app = await startServing(extraEnv);
    if (await servedBy(app.proc)) return app;
    await app.stop();
  }
}

// For a benchmark: waits for another run's launcher to let the port go,
// then serves this build, and makes sure the pages talk to it.
export async function servingAlone() {
  await waitForPortFree(600_000);
  const app = await serving();
  await sleep(300);
  if (app.proc.exitCode !== null) {
    app.cleanup();
    throw new Error('another launcher took the port; run the benchmark again');
  }
  return app;
}

// The ids of the sockets listening on the port, from the kernel's tables.
function listeningInodes() {
  const hex = `:${PORT.toString(16).toUpperCase().padStart(4, '0')}`;
  const inodes = new Set();
  for (const f of ['/proc/net/tcp', '/proc/net/tcp6']) {
    if (!existsSync(f)) continue;
    for (const line of readFileSync(f, 'utf8').split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols[1]?.endsWith(hex) && cols[3] === '0A') inodes.add(cols[9]);
    }
  }
  return inodes;
}

// Whether the process or one of its descendants holds a socket of the set.
function holdsSocket(rootPid, inodes) {
  const parent = new Map();
  const holders = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      parent.set(Number(entry), Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]));
      for (const fd of readdirSync(`/proc/${entry}/fd`)) {
        const m = /^socket:\[(\d+)\]$/.exec(readlinkSync(`/proc/${entry}/fd/${fd}`));
        if (m && inodes.has(m[1])) holders.push(Number(entry));
      }
    } catch { /* gone, or not ours to read */ }
  }
  return holders.some((pid) => {
    for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === rootPid) return true;
    return false;
  });
}

// Answers whether the launcher started as proc is the one serving: it holds
// the listening socket (a second instance ends at once instead). Where the
// socket's holder cannot be seen (wine keeps sockets in its own server),
// a launcher still running after the wait counts.
async function servedBy(proc, ms = 20000) {
  const end = Date.now() + ms;
  for (;;) {
    if (proc.exitCode !== null) return false;
    const inodes = listeningInodes();
    if (inodes.size && holdsSocket(proc.pid, inodes)) return true;
    if (Date.now() > end) return proc.exitCode === null;
    await sleep(50);
  }
}

async function startServing(extraEnv) {
  const h = makeHome();
  install(h);
  sleepingBrowser(h);
  if (WINE) await waitForPortQuiet();
  const proc = startLauncher(h, h.target, [], extraEnv);
  await waitForServer(WINE ? 60000 : 10000);
  await waitForBrowser(h);
  return {
    ...h,
    proc,
    async stop() {
      closeBrowser(h);
      // Under wine the stand-in removes the stop file as it ends; it must end
      // before its folder goes (it also holds the launcher's output pipes).
      for (let i = 0; WINE && i < 200 && existsSync(join(h.bin, 'browser-stop')); i++) await sleep(50);
      const timer = setTimeout(() => proc.kill('SIGKILL'), 10000);
      await proc.exited;
      clearTimeout(timer);
      h.cleanup();
    },
  };
}
