// The app window end to end: the installed launcher opens Debian's chromium
// (a real windowed browser on a virtual X display), a second start opens one
// more window onto the running instance, and closing every window ends the
// launcher. Playwright attaches to the browser over its debugging port.
import test from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { chromium } from 'playwright-core';
import {
  BINARY, makeHome, writeScript, startLauncher, waitForServer, waitForPortFree, install, sleep,
} from '../support/launcher.js';
import { CHROMIUM, CHROMIUM_ARGS } from '../support/browser.js';
import { join } from 'node:path';
import { existsSync } from 'node:fs';

const APP_URL = 'http://127.0.0.1:18790/index.html';

async function startXvfb() {
  for (let display = 90; display < 110; display++) {
    if (existsSync(`/tmp/.X${display}-lock`)) continue;
    const proc = spawn('Xvfb', [`:${display}`, '-screen', '0', '1400x900x24', '-nolisten', 'tcp'], { stdio: 'ignore' });
    const exited = new Promise((resolve) => proc.once('exit', () => resolve(true)));
    // Up when its socket appears; a display taken meanwhile ends it at once.
    const up = await until(async () => (existsSync(`/tmp/.X11-unix/X${display}`) ? 'up'
      : (await Promise.race([exited, sleep(50).then(() => false)])) && 'ended'), 20000, 'the X server');
    if (up === 'up') return { display: `:${display}`, stop: () => proc.kill() };
  }
  throw new Error('no free X display');
}

function freePort() {
  return new Promise((resolve) => {
    const s = net.createServer().listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

async function until(fn, ms, what) {
  const end = Date.now() + ms;
  for (;;) {
    const v = await fn();
    if (v) return v;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

const appPages = (browser) => browser.contexts().flatMap((c) => c.pages()).filter((p) => p.url().split('#')[0] === APP_URL);

test('the app window lives as long as its windows', { timeout: 180_000 }, async (t) => {
  const x = await startXvfb();
  const h = makeHome();
  const cdp = await freePort();
  t.after(() => { x.stop(); h.cleanup(); });
  h.env.DISPLAY = x.display;
  // The browser stand-in starts the real chromium with a debugging port.
  const flags = CHROMIUM_ARGS.filter((a) => !a.startsWith('--no-first-run')).join(' ');
  writeScript(join(h.bin, 'chromium'), `#!/bin/sh\nexec ${CHROMIUM} ${flags} --remote-debugging-port=${cdp} "$@"\n`);

  // Installed from elsewhere; the installed copy opens the window.
  assert.equal(await startLauncher(h, BINARY).exited, 0);
  await waitForServer();
  const browser = await until(() => chromium.connectOverCDP(`http://127.0.0.1:${cdp}`).catch(() => null), 20000, 'the browser');
  t.after(() => browser.close().catch(() => {}));
  const first = await until(() => appPages(browser)[0], 20000, 'the app window');
  await first.waitForLoadState('load');
  assert.equal(await first.title(), 'Morvanel');
  await first.waitForSelector('[data-screen="projects"]:not([hidden])');

  // A second start opens one more window onto the running instance and ends at once.
  const started = Date.now();
  const second = startLauncher(h, h.target);
  assert.equal(await second.exited, 0);
  assert.ok(Date.now() - started < 5000);
  await until(() => appPages(browser).length === 2, 20000, 'the second window');

  // Closing every window ends the browser, then the launcher; the port is free.
  for (const p of appPages(browser)) await p.close();
  await waitForPortFree(20000);
});

test('another program on the port gets the port message', { timeout: 60_000 }, async (t) => {
  const h = makeHome();
  t.after(() => h.cleanup());
  const squatter = net.createServer((sock) => sock.end('HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nnot-us'));
  await new Promise((r) => squatter.listen(18790, '127.0.0.1', r));
  t.after(() => squatter.close());
  install(h);
  const run = startLauncher(h, h.target);
  assert.equal(await run.exited, 0);
  const message = /port 18790 používá jiný program\. Morvanel potřebuje právě tento port \(jinak by nenašel uložené projekty\)\. Ukonči ten program a spusť Morvanel znovu/;
  assert.match(await run.stderrShows((text) => message.test(text)), message);
});
