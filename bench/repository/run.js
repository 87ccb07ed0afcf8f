// Project repository benchmark in Debian's chromium against the real
// launcher, with an on-disk browser profile like the user's: 200 projects,
// 20 of them holding a 100 000-triangle mesh. Measures `save` of a small
// document (with the name, as the autosave sends it) beside a plain
// IndexedDB write of the same record with its summary in one transaction
// (the same persisted work without the guard that keeps another tab's
// write from being overwritten), the listing of the projects screen
// (`listSummaries`, and the full `list` for comparison) and `create`. A
// plain put of the record alone is shown for information.
// Run: node bench/repository/run.js (needs the built launcher).
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir, availableParallelism } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { CHROMIUM, CHROMIUM_ARGS } from '../../test/support/browser.js';
import { servingAlone, ORIGIN } from '../../test/support/launcher.js';

const RUNS = Number(process.env.RUNS) || 15;
const BLOCK = 20;
const TARGETS = { ratio: 1.5, list: 150, create: 100 };

// Only one launcher can serve the port: wait for another engineer's run to
// end, and make sure the pages below talk to this build.
const app = await servingAlone();
const profile = mkdtempSync(join(tmpdir(), 'morvanel-bench-profile-'));
let context;
try {
  context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto(`${ORIGIN}/manifest.webmanifest`); // a plain file: the app shell stays out of the way
  const result = await page.evaluate(async ({ RUNS, BLOCK }) => {
    const { openRepository, projectSummary } = await import('/projects.js');
    const { encodePositions } = await import('/mesh-data.js');
    const repo = await openRepository();
    const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    const box = (n, id = `b${n}`) => ({ id, type: 'box', name: 'Kvádr', color: '#63b5a0', size: [10 + (n % 50), 10, 10], pos: [n % 100, 5, 0], rot: [0, 0, 0] });

    // 100 000 triangles spanning the unit cube; every mesh differs.
    const mesh = (seed) => {
      const f = new Float32Array(100_000 * 9);
      let x = seed * 7919 + 1;
      for (let i = 0; i < f.length; i++) {
        x = (x * 1103515245 + 12345) % 2147483648;
        f[i] = x / 2147483648 - 0.5;
      }
      f.set([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.5, -0.5, 0.5]);
      return { encoding: 'float32-le', triangles: 100_000, positions: encodePositions(f) };
    };

    // 180 small projects of a few boxes and 20 with a mesh, through the repository.
    const ids = [];
    const t0 = performance.now();
    for (let i = 0; i < 180; i++) {
      const bodies = Array.from({ length: 1 + (i % 5) }, (_, k) => box(i + k, `b${k}`));
      ids.push((await repo.create({ name: `Projekt ${i}`, document: { bodies, photoDraft: null } })).id);
    }
    const tSmall = performance.now();
    for (let i = 0; i < 20; i++) {
      const body = { ...box(i, 'm'), type: 'mesh', name: 'Síť', size: [80, 40, 60], mesh: mesh(i) };
      await repo.create({ name: `Síť ${i}`, document: { bodies: [body], photoDraft: null } });
    }
    const tSetup = performance.now();
    // every card has its picture, about as large as a rendered one
    const picture = `data:image/jpeg;base64,${'A'.repeat(16_000)}`;
    for (const entry of await repo.listSummaries()) await repo.cacheThumbnail(entry, picture, 2);

    const raw = await new Promise((resolve, reject) => {
      const o = indexedDB.open('nubrelko');
      o.onsuccess = () => resolve(o.result);
      o.onerror = () => reject(o.error);
    });
    const plainPut = (record) => new Promise((resolve, reject) => {
      const tx = raw.transaction('projects', 'readwrite');
      tx.objectStore('projects').put(record);
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });
    // the same with the record's summary beside it, as every write of a
    // project stores both (reported beside the target, for comparison)
    const plainPair = (record) => new Promise((resolve, reject) => {
      const tx = raw.transaction(['projects', 'summaries'], 'readwrite');
      tx.objectStore('projects').put(record);
      tx.objectStore('summaries').put(projectSummary(record));
      tx.oncomplete = resolve;
      tx.onabort = () => reject(tx.error);
    });

    // save: a small document, changed every time (so each save also moves
    // one version into the recovery list); the plain put writes the very
    // record that save produced, in its own read-write transaction. The
    // page's clock is coarse, so each sample is the mean of a block of
    // BLOCK calls one after another, and blocks of both kinds alternate.
    const id = ids[0];
    let record = await repo.get(id);
    let n = 0;
    const saves = [];
    const puts = [];
    const pairs = [];
    for (let round = 0; round < RUNS + 2; round++) {
      let t = performance.now();
      for (let k = 0; k < BLOCK; k++, n++) {
        record = await repo.save(id, record.revision, { document: { bodies: [box(n), box(n + 1)], photoDraft: null }, name: record.name });
      }
      const s = (performance.now() - t) / BLOCK;
      t = performance.now();
      for (let k = 0; k < BLOCK; k++) await plainPut(record);
      const p = (performance.now() - t) / BLOCK;
      t = performance.now();
      for (let k = 0; k < BLOCK; k++) await plainPair(record);
      const pair = (performance.now() - t) / BLOCK;
      if (round >= 2) { // the first rounds warm up all three
        saves.push(s);
        puts.push(p);
        pairs.push(pair);
      }
    }

    const timed = async (times, fn) => {
      const out = [];
      await fn(); // warm-up
      for (let i = 0; i < times; i++) {
        const t = performance.now();
        await fn();
        out.push(performance.now() - t);
      }
      return out;
    };
    let count = 0;
    const lists = await timed(RUNS, async () => { count = (await repo.listSummaries()).length; });
    const fullLists = await timed(3, () => repo.list());
    // a root project whose name is taken: every root name is looked at
    const creates = await timed(RUNS, () => repo.create({ name: 'Projekt 0' }));
    raw.close();
    return {
      create: median(creates),
      save: median(saves),
      put: median(puts),
      pair: median(pairs),
      list: median(lists),
      listMin: Math.min(...lists),
      fullList: median(fullLists),
      count,
      setupSmall: tSmall - t0,
      setupMeshes: tSetup - tSmall,
      usage: (await navigator.storage.estimate()).usage,
    };
  }, { RUNS, BLOCK });

  const version = context.browser()?.version() ?? 'chromium';
  const ms = (v) => `${v.toFixed(2)} ms`;
  const ratio = result.save / result.pair;
  const verdict = (ok) => (ok ? 'ok' : 'MISSED');
  const missed = [ratio > TARGETS.ratio, result.list > TARGETS.list, result.create > TARGETS.create];
  console.log(`repository benchmark, ${version}, ${availableParallelism()} cores, ${result.count} projects (20 × 100 000 triangles), ${(result.usage / 1e6).toFixed(0)} MB stored, medians of ${RUNS} samples after a warm-up`);
  console.log(`setup: 180 small projects ${ms(result.setupSmall)}, 20 mesh projects ${ms(result.setupMeshes)}`);
  console.log(`save of a small document with its name (blocks of ${BLOCK}): ${ms(result.save)}; plain write of the same record with its summary: ${ms(result.pair)}; ratio ${ratio.toFixed(2)} (target ≤ ${TARGETS.ratio}) ${verdict(!missed[0])}`);
  console.log(`  for information: plain put of the record alone ${ms(result.put)} (save against it: ${(result.save / result.put).toFixed(2)})`);
  console.log(`list of ${result.count} project summaries: ${ms(result.list)} (fastest ${ms(result.listMin)}; target ≤ ${TARGETS.list} ms) ${verdict(!missed[1])}; full records: ${ms(result.fullList)}`);
  console.log(`create of a root project whose name is taken: ${ms(result.create)} (target ≤ ${TARGETS.create} ms) ${verdict(!missed[2])}`);
  if (missed.some(Boolean)) process.exitCode = 1;
} finally {
  await context?.close();
  rmSync(profile, { recursive: true, force: true });
  await app.stop();
}
