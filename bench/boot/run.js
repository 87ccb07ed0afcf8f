// Boot benchmark: time from navigation to the interactive projects screen,
// with 0 and with 200 stored projects, beside the floor: the time chromium
// takes to load a static page of the same size (the finished projects screen
// without scripts, fetching the same files) from the same server.
// Median of several runs each, in one run of this script. Also reports the
// files (script modules, and bytes of every file) fetched before the
// projects screen is interactive, and the core count.
//
//   node bench/boot/run.js                    (after the launcher is built)
//   taskset -c 0,1 node bench/boot/run.js     (on 2 cores)
import { serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { cores, report, missed } from '../ratio.js';

const ROUNDS = 9;
const TARGET = 1.2;
const FLOOR_PATH = '/bench-floor.html';

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const readyAt = (page) => page.evaluate(async () => {
  while (!performance.getEntriesByName('morvanel-ready').length) await new Promise((r) => setTimeout(r, 5));
  return performance.getEntriesByName('morvanel-ready')[0].startTime;
});

// The files the page had fetched when it became interactive: script
// modules, and the bytes of every file (the page itself included), as
// they travelled.
const fetchedBefore = (page) => page.evaluate(() => {
  const ready = performance.getEntriesByName('morvanel-ready')[0].startTime;
  const entries = performance.getEntriesByType('resource').filter((e) => e.responseEnd <= ready);
  const nav = performance.getEntriesByType('navigation')[0];
  const size = (e) => e.transferSize || e.encodedBodySize || 0;
  return {
    modules: entries.filter((e) => /\.m?js$/.test(new URL(e.name).pathname)).length,
    bytes: entries.reduce((sum, e) => sum + size(e), size(nav)),
  };
});

// The page as the user sees it once booted, without scripts, with every
// script file the boot fetched preloaded so the same bytes travel.
const snapshot = (page) => page.evaluate(() => {
  const scripts = performance.getEntriesByType('resource')
    .filter((e) => e.initiatorType === 'script' || e.initiatorType === 'other' || /\.m?js$/.test(new URL(e.name).pathname))
    .map((e) => new URL(e.name).pathname)
    .filter((p, i, all) => p.endsWith('.js') && all.indexOf(p) === i);
  const root = document.documentElement.cloneNode(true);
  for (const s of root.querySelectorAll('script')) s.remove();
  const head = root.querySelector('head');
  for (const path of scripts) {
    const link = document.createElement('link');
    link.rel = 'preload';
    link.as = 'script';
    link.href = path;
    head.append(link);
  }
  return { html: `<!doctype html>\n${root.outerHTML}`, scripts: scripts.length };
});

const floorAt = (page) => page.evaluate(async () => {
  if (document.readyState !== 'complete') await new Promise((r) => addEventListener('load', r, { once: true }));
  await new Promise((r) => setTimeout(r, 50));
  const nav = performance.getEntriesByType('navigation')[0];
  const ends = performance.getEntriesByType('resource').map((e) => e.responseEnd);
  return Math.max(nav.loadEventEnd, ...ends);
});

async function seed(page, count) {
  await page.evaluate(async (n) => {
    const { openRepository } = await import('/projects.js');
    const repo = await openRepository();
    const box = (name, x) => ({
      id: crypto.randomUUID(), type: 'box', name, color: '#63b5a0', size: [20, 10, 20], pos: [x, 5, 0], rot: [0, 0, 0],
    });
    const roots = [];
    for (let i = 0; i < n; i++) {
      const parent = i % 5 === 4 ? roots[roots.length - 1] : null;
      const record = await repo.create({
        name: `Projekt ${String(i + 1).padStart(3, '0')}`,
        parentId: parent ? parent.id : null,
        document: { bodies: [box('Deska', 0), box('Noha', 30), box('Noha', 60)], photoDraft: null },
      });
      if (!parent) roots.push(record);
    }
    repo.close();
  }, count);
}

async function measure(browser, count) {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 } });
  let floor = null;
  // The floor page comes through the same route mechanism as nothing else
  // does; the route is in place for both kinds of load alike.
  await context.route(`**${FLOOR_PATH}`, (route) => route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: floor.html }));
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/index.html`);
  await readyAt(page);
  if (count) await seed(page, count);
  await page.goto(`${ORIGIN}/index.html`);
  await readyAt(page);
  floor = await snapshot(page);
  const cards = await page.$$eval('#project-list .card-open, #project-list .subproject', (n) => n.length);
  const app = [];
  const still = [];
  let fetched = null;
  // one round of each first, not counted
  for (let i = -1; i < ROUNDS; i++) {
    const a = await context.newPage();
    await a.goto(`${ORIGIN}/index.html#projects`);
    const at = await readyAt(a);
    fetched = await fetchedBefore(a);
    await a.close();
    const f = await context.newPage();
    await f.goto(`${ORIGIN}${FLOOR_PATH}`);
    const floorTime = await floorAt(f);
    await f.close();
    if (i < 0) continue;
    app.push(at);
    still.push(floorTime);
  }
  await context.close();
  return {
    count, cards, bytes: floor.html.length, scripts: floor.scripts, fetched, app: median(app), floor: median(still),
  };
}

async function main() {
  const app = await serving();
  const browser = await launchChromium();
  try {
    const results = [];
    for (const count of [0, 200]) results.push(await measure(browser, count));
    console.log(`boot to the interactive projects screen, ${cores} cores, median of ${ROUNDS} after one warm-up (ms from navigation)`);
    for (const r of results) {
      console.log(`  ${String(r.count).padStart(3)} projects (${r.cards} entries, page ${(r.bytes / 1024).toFixed(0)} KiB):`
        + ` fetched before interactive: ${r.fetched.modules} script modules, ${(r.fetched.bytes / 1024).toFixed(0)} KiB`);
      if (r.count === 200) report('    client', r.app, 'same static page', r.floor, TARGET);
      else console.log(`    client: ${r.app.toFixed(1)} ms; same static page: ${r.floor.toFixed(1)} ms; ratio ${(r.app / r.floor).toFixed(2)}`);
    }
  } finally {
    await browser.close();
    await app.stop();
  }
}

await main();
if (missed()) process.exitCode = 1;
