// Installation, the running instance and removal, with the real launcher in
// a temporary home. Stand-ins on PATH play the browser and the message boxes.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync, mkdirSync, statSync, readdirSync, readlinkSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { execFileSync } from 'node:child_process';
import {
  BINARY, makeHome, writeScript, sleepingBrowser, browserArgs, closeBrowser, startLauncher,
  waitForServer, waitForBrowser, waitForPortFree, sleep, install,
} from '../support/launcher.js';

// zenity stand-in: records every call; answers Yes when the home's "answer"
// file says "yes".
function messageBoxes(h) {
  writeScript(join(h.bin, 'zenity'), `#!/usr/bin/env node
const fs = require('fs');
const home = process.env.HOME;
fs.appendFileSync(home + '/zenity-calls', JSON.stringify(process.argv.slice(2)) + '\\n');
let answer = '';
try { answer = fs.readFileSync(home + '/answer', 'utf8').trim(); } catch {}
process.exit(answer === 'yes' ? 0 : 1);
`);
  h.env.DISPLAY = ':999';
  const calls = () => (existsSync(join(h.home, 'zenity-calls'))
    ? readFileSync(join(h.home, 'zenity-calls'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
    : []);
  return {
    calls,
    texts: () => calls().map((args) => args.find((a) => a.startsWith('--text=')).slice(7)),
    answer: (yes) => writeFileSync(join(h.home, 'answer'), yes ? 'yes' : 'no'),
  };
}

const ROOT_USER = process.getuid?.() === 0;

// The app window's arguments; as root Chromium needs --no-sandbox.
function appArgs(h, root = ROOT_USER) {
  return [
    '--app=http://127.0.0.1:18790/index.html',
    `--user-data-dir=${h.profileDir}`,
    '--no-first-run',
    '--no-default-browser-check',
    '--disable-features=Translate',
    '--window-size=1366,800',
    ...(root ? ['--no-sandbox'] : []),
  ];
}

async function waitFor(cond, ms, what) {
  const end = Date.now() + ms;
  while (!cond()) {
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// The installed launcher's process, found by its executable.
function runningTargets(target) {
  const out = [];
  for (const pid of readdirSafe('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSafe(`/proc/${pid}/exe`) === target) out.push(Number(pid));
    } catch { /* gone */ }
  }
  return out;
}
const readdirSafe = (d) => { try { return readdirSync(d); } catch { return []; } };
const readlinkSafe = (p) => { try { return readlinkSync(p); } catch { return ''; } };

test('install, a second install while open, uninstall refused while open, then removal', async (t) => {
  const h = makeHome();
  t.after(() => { closeBrowser(h); h.cleanup(); });
  sleepingBrowser(h);
  const boxes = messageBoxes(h);
  mkdirSync(join(h.home, 'Desktop'));

  // Started from elsewhere: installs, makes the desktop entries, starts the installed copy.
  const setup = startLauncher(h, BINARY);
  assert.equal(await setup.exited, 0);
  assert.ok(statSync(h.target).mode & 0o100);
  for (const dir of [join(h.home, '.local/share/applications'), join(h.home, 'Desktop')]) {
    const entry = readFileSync(join(dir, 'morvanel.desktop'), 'utf8');
    assert.match(entry, /^Name=Morvanel$/m);
    assert.match(entry, /^Comment=Morvanel – 3D CAD pro tisk$/m);
    assert.ok(entry.includes(`Exec="${h.target}" /uninstall\n`));
  }
  await waitForServer();
  await waitFor(() => browserArgs(h).length === appArgs(h).length, 5000, 'the browser');
  assert.deepEqual(browserArgs(h), appArgs(h));
  assert.ok(existsSync(h.profileDir));
  assert.deepEqual(boxes.calls(), []);

  // Installing again while the old version is open: installed, not started.
  const again = startLauncher(h, BINARY);
  assert.equal(await again.exited, 0);
  assert.deepEqual(boxes.texts(), ['Morvanel 2.40.1 je nainstalovaný.\n\nMorvanel je teď otevřený se starou verzí: zavři jeho okno a otevři ho znovu ze Startu nebo z plochy.']);
  assert.equal(boxes.calls()[0][0], '--info');
  assert.ok(existsSync(join(h.installDir, 'plaxitor.old')));
  assert.equal(browserArgs(h).length, appArgs(h).length);

  // Uninstalling while it is open changes nothing.
  boxes.answer(true);
  const early = startLauncher(h, h.target, ['/UNINSTALL']);
  assert.equal(await early.exited, 0);
  assert.equal(boxes.texts()[2], 'Nejdřív zavři okno Morvanelu a pak odinstaluj znovu.');
  assert.ok(existsSync(h.target));

  // Closing the window ends the launcher and frees the port, without a
  // word: the browser had asked for the page.
  closeBrowser(h);
  await waitForPortFree();
  await waitFor(() => runningTargets(h.target).length === 0, 5000, 'the launcher to end');
  assert.equal(boxes.calls().length, 3);

  // No: nothing changes.
  boxes.answer(false);
  const no = startLauncher(h, h.target, ['x', '/Uninstall']);
  assert.equal(await no.exited, 0);
  assert.equal(boxes.calls().at(-1)[0], '--question');
  assert.ok(boxes.texts().at(-1).startsWith('Odinstalovat Morvanel?\n\nProjekty a nastavení zůstanou v počítači'));
  assert.ok(existsSync(h.target));
  assert.ok(existsSync(join(h.home, '.local/share/applications/morvanel.desktop')));

  // Yes: entries go at once, the install folder about two seconds later;
  // the browser profile stays.
  boxes.answer(true);
  const yes = startLauncher(h, h.target, ['/uninstall']);
  assert.equal(await yes.exited, 0);
  assert.equal(boxes.texts().at(-1), 'Morvanel je odinstalovaný.');
  assert.ok(!existsSync(join(h.home, '.local/share/applications/morvanel.desktop')));
  assert.ok(!existsSync(join(h.home, 'Desktop/morvanel.desktop')));
  await waitFor(() => !existsSync(h.installDir), 8000, 'the install folder to go');
  assert.ok(existsSync(h.profileDir));
});

// A new home where the launcher installed itself and its installed copy
// serves, with a stand-in browser window open.
async function installedAndServing(t) {
  const h = makeHome();
  t.after(() => { closeBrowser(h); h.cleanup(); });
  sleepingBrowser(h);
  const setup = startLauncher(h, BINARY);
  assert.equal(await setup.exited, 0);
  await waitForServer();
  await waitForBrowser(h);
  return h;
}

test('the installed copy deletes the previous executable when it starts', async (t) => {
  const h = await installedAndServing(t);
  closeBrowser(h);
  await waitForPortFree();
  writeFileSync(join(h.installDir, 'plaxitor.old'), 'old');
  const run = startLauncher(h, h.target);
  await waitForServer();
  assert.ok(!existsSync(join(h.installDir, 'plaxitor.old')));
  await waitForBrowser(h, 2);
  closeBrowser(h);
  assert.equal(await run.exited, 0);
});

test('without a browser the launcher says so and frees the port', async (t) => {
  const h = makeHome();
  t.after(() => h.cleanup());
  const boxes = messageBoxes(h);
  symlinkSync(process.execPath, join(h.bin, 'node'));
  h.env.PATH = h.bin;  // no browser to find
  const setup = startLauncher(h, BINARY);
  assert.equal(await setup.exited, 0);
  await waitFor(() => boxes.calls().length === 1, 5000, 'the message');
  assert.deepEqual(boxes.calls()[0].slice(0, 2), ['--error', '--title=Morvanel']);
  assert.deepEqual(boxes.texts(), ['Morvanel potřebuje prohlížeč Microsoft Edge nebo Google Chrome']);
  await waitFor(() => runningTargets(h.target).length === 0, 5000, 'the installed copy to end');
  await waitForPortFree();
});

test('a lock left by a crashed browser does not keep the launcher alive', async (t) => {
  const h = await installedAndServing(t);
  // a crashed browser's lock: a link naming a process that does not exist
  symlinkSync('no-such-host-4242', join(h.profileDir, 'SingletonLock'));
  closeBrowser(h);
  await waitForPortFree();
  assert.ok(!existsSync(join(h.profileDir, 'SingletonLock')));
});

test('as root the browser runs without its sandbox and the launcher says so; as a user it keeps it', async (t) => {
  // Another user only when these tests may start one (they run as root).
  const users = ROOT_USER ? [{ uid: 0, root: true }, { uid: 65534, root: false }] : [{ root: false }];
  for (const user of users) {
    const h = makeHome();
    t.after(() => { closeBrowser(h); h.cleanup(); });
    install(h);
    sleepingBrowser(h);
    if (user.uid) execFileSync('chown', ['-R', `${user.uid}:${user.uid}`, h.home]);
    const note = 'Morvanel: spuštěno pod uživatelem root, prohlížeč proto běží s volbou --no-sandbox (bez svého ochranného prostředí).\n';
    const run = startLauncher(h, h.target, [], {}, user.uid === undefined ? {} : { uid: user.uid, gid: user.uid });
    await waitForServer();
    await waitFor(() => browserArgs(h).length === appArgs(h, user.root).length, 5000, 'the browser');
    assert.deepEqual(browserArgs(h), appArgs(h, user.root), `uid ${user.uid}`);
    closeBrowser(h);
    assert.equal(await run.exited, 0);
    if (user.root) await run.stderrShows((text) => text.length >= note.length);
    assert.equal(run.stderrText, user.root ? note : '', `uid ${user.uid}`);
    await waitForPortFree();
  }
});

test('a browser that ends before it asks for the page: the launcher tells why instead of ending silently', async (t) => {
  const h = makeHome();
  t.after(() => h.cleanup());
  install(h);
  const boxes = messageBoxes(h);
  // Chromium refusing to start (as it does as root without --no-sandbox).
  writeScript(join(h.bin, 'chromium'), '#!/bin/sh\necho "Running as root without --no-sandbox is not supported." >&2\nexit 21\n');
  const run = startLauncher(h, h.target);
  assert.equal(await run.exited, 0);
  assert.deepEqual(boxes.calls().map((args) => args.slice(0, 2)), [['--error', '--title=Morvanel']]);
  assert.deepEqual(boxes.texts(), [
    `Prohlížeč skončil dřív, než otevřel Morvanel (${join(h.bin, 'chromium')}, kód 21).\n\n` +
      'Zkus Morvanel spustit znovu. Když to nepomůže, aktualizuj nebo přeinstaluj prohlížeč.',
  ]);
  await waitForPortFree();
});
