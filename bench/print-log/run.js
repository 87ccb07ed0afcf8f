// Print log benchmark in Debian's chromium against the real launcher, with
// 20 000 logged prints and 20 printers:
// (a) "Uložit záznam tisku" until the log panel shows the new entry,
//     against one bare transaction (the spool put, the entry added) plus
//     getAll('prints');
// (b) the panel's figures (success rate, failure causes, the maintenance
//     of every printer) against one hand-written pass over the entries,
//     with the same figures compared first.
// The time factor's hold-out against the firmware is calibration.js beside it.
// Run: node bench/print-log/run.js (needs the built launcher).
import assert from 'node:assert/strict';
import { loadavg } from 'node:os';
import { launchChromium } from '../../test/support/browser.js';
import { servingAlone, ORIGIN } from '../../test/support/launcher.js';
import { header, report, missed } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 9);
const WARM = 2;

header('print log benchmark', RUNS);
console.log(`load average ${loadavg()[0].toFixed(1)}`);
const app = await servingAlone();
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.evaluate(async () => {
    const { changeStores } = await import('/print-stock-db.js');
    const reasons = ['adhesion', 'warp', 'clog', 'spaghetti', '', 'other'];
    const statuses = ['ok', 'ok', 'ok', 'ok', 'fail', 'cancel', 'ok', 'fail'];
    const day = 86_400_000;
    const start = Date.now() - 1100 * day;
    await changeStores(['spools', 'prints', 'printers'], async (h) => {
      const puts = [];
      for (let i = 0; i < 20; i++) {
        puts.push(h.printers.put({
          id: 300000 + i, name: `Tiskárna ${i}`, watts: 140, wearPerHour: 12, bedX: 256, bedY: 256, bedZ: 256, nozzle: 0.4, speed: 250,
          timeFactor: 1, accel: 0, serviceIntervalHours: 100 + i * 10, lastServiceHours: i * 5, lastServiceAt: null, note: '', isDefault: i === 0,
        }));
      }
      for (let i = 0; i < 10; i++) {
        puts.push(h.spools.put({ id: 1000 + i, label: `PETG · Černá · Značka ${i}`, material: 'PETG', color: 'Černá', brand: `Značka ${i}`, qty: 1000, left: 1000, net: 1000, priceCents: 59900 }));
      }
      for (let i = 0; i < 20000; i++) {
        const status = statuses[i % statuses.length];
        puts.push(h.prints.put({
          id: 100000 + i, createdAt: new Date(start + i * day / 20).toISOString(), job: `Tisk ${i}`, spoolId: 1000 + (i % 10), spoolLabel: `PETG · Černá · Značka ${i % 10}`,
          printerId: 300000 + (i % 20), printerName: `Tiskárna ${i % 20}`, pct: 1 + (i % 30), hours: i % 97 === 0 ? undefined : 0.5 + (i % 13) / 4,
          status, reason: status === 'fail' ? reasons[i % reasons.length] : '', note: '',
        }));
      }
      await Promise.all(puts);
    });
  });
  await page.goto(`${ORIGIN}/index.html#stock`);
  await page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);
  await page.click('#stock-tab-quotes');
  await page.waitForSelector('#print-log-list .print-log-row');

  const result = await page.evaluate(async ({ RUNS, WARM }) => {
    const med = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const db = await new Promise((resolve, reject) => {
      const o = indexedDB.open('plaxitor-filament');
      o.onsuccess = () => resolve(o.result);
      o.onerror = () => reject(o.error);
    });
    const done = (tx) => new Promise((resolve, reject) => {
      tx.oncomplete = resolve;
      tx.onerror = () => reject(tx.error);
      tx.onabort = () => reject(tx.error);
    });
    const request = (r) => new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const out = {};

    // (a) the save through the dialog, until the panel's newest row is the new entry
    const saves = [];
    for (let i = 0; i < WARM + RUNS; i++) {
      document.getElementById('print-log-open').click();
      await new Promise((resolve) => {
        const wait = () => (document.getElementById('print-log-dialog').open && document.getElementById('print-log-form').elements.job.value === '' ? resolve() : requestAnimationFrame(wait));
        wait();
      });
      const form = document.getElementById('print-log-form');
      const job = `Měřený tisk ${i}`;
      form.elements.job.value = job;
      form.elements.pct.value = '1';
      await frame();
      const shown = new Promise((resolve) => {
        const check = () => {
          if (document.querySelector('#print-log-list .print-log-row strong')?.textContent === job) {
            observer.disconnect();
            resolve();
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.getElementById('print-log-list'), { childList: true, subtree: true, characterData: true });
      });
      const t = performance.now();
      form.requestSubmit();
      await shown;
      const dt = performance.now() - t;
      if (i >= WARM) saves.push(dt);
    }
    out.save = med(saves);
    out.rows = (await request(db.transaction('prints').objectStore('prints').count()));

    const bare = [];
    for (let i = 0; i < WARM + RUNS; i++) {
      await frame();
      const t = performance.now();
      const tx = db.transaction(['spools', 'prints'], 'readwrite');
      const spools = tx.objectStore('spools');
      const spool = await request(spools.get(1000));
      spools.put({ ...spool, left: spool.left - 1, _mod: Date.now() });
      tx.objectStore('prints').add({ id: 900000 + i, createdAt: new Date().toISOString(), job: `Holý zápis ${i}`, spoolId: 1000, status: 'ok', pct: 1, hours: 1, _mod: Date.now() });
      await done(tx);
      await request(db.transaction('prints').objectStore('prints').getAll());
      const dt = performance.now() - t;
      if (i >= WARM) bare.push(dt);
    }
    out.bare = med(bare);

    // (b) the panel's figures against one pass
    const { logFigures, successStats, failureCauses, maintenanceFigures, FAIL_REASONS_SHORT } = await import('/print-log.js');
    const entries = await request(db.transaction('prints').objectStore('prints').getAll());
    const printers = await request(db.transaction('printers').objectStore('printers').getAll());
    db.close();
    // what the log panel and the printer cards draw from
    const ours = () => logFigures(entries, printers);
    const separate = JSON.stringify({ stats: successStats(entries), causes: failureCauses(entries), maintenance: printers.map((p) => maintenanceFigures(p, entries)) });
    if (JSON.stringify(ours()) !== separate) throw new Error('logFigures differs from the separate rules');
    const r1 = (v) => Math.round(v * 10) / 10;
    const hand = () => {
      let ok = 0;
      let fail = 0;
      let cancel = 0;
      const causes = new Map();
      const hours = new Map();
      for (const e of entries) {
        if (e.status === 'ok') ok++;
        else if (e.status === 'fail') {
          fail++;
          const reason = e.reason || 'other';
          causes.set(reason, (causes.get(reason) ?? 0) + 1);
        } else if (e.status === 'cancel') cancel++;
        const h = typeof e.hours === 'number' && e.hours > 0 ? e.hours : 0;
        hours.set(e.printerId, (hours.get(e.printerId) ?? 0) + h);
      }
      return {
        stats: { ok, fail, cancel, total: entries.length, rate: ok + fail > 0 ? Math.round(ok / (ok + fail) * 100) : null },
        causes: [...causes].map(([reason, count]) => ({ reason, label: FAIL_REASONS_SHORT[reason] ?? FAIL_REASONS_SHORT.other, count, percent: Math.round(count / fail * 100) })).sort((a, b) => b.count - a.count),
        maintenance: printers.map((p) => {
          const total = r1(hours.get(p.id) ?? 0);
          const interval = Math.max(10, p.serviceIntervalHours ?? 100);
          const since = r1(Math.max(0, total - (p.lastServiceHours ?? 0)));
          const due = since >= interval;
          return { total, interval, since, remaining: r1(Math.max(0, interval - since)), ratio: Math.min(100, Math.round(since / interval * 100)), due, soon: !due && since >= 0.8 * interval };
        }),
      };
    };
    out.same = JSON.stringify(ours()) === JSON.stringify(hand());
    if (!out.same) out.diff = [JSON.stringify(ours()).slice(0, 600), JSON.stringify(hand()).slice(0, 600)];
    const time = (fn) => {
      const xs = [];
      let sink = 0;
      for (let i = 0; i < WARM + RUNS; i++) {
        const t = performance.now();
        for (let k = 0; k < 5; k++) sink += fn().stats.total;
        const dt = (performance.now() - t) / 5;
        if (i >= WARM) xs.push(dt);
      }
      if (!sink) throw new Error('no figures');
      return med(xs);
    };
    time(ours);
    time(hand);
    out.figures = time(ours);
    out.hand = time(hand);
    return out;
  }, { RUNS, WARM });
  if (!result.same) console.log(result.diff);
  assert.ok(result.same, 'the figures differ from the hand-written pass');
  console.log(`    ${result.rows} entries in the log after the saves; figures equal the hand-written pass: yes`);
  report('(a) log save until the panel shows the entry', result.save, 'one put + one add, then getAll(prints)', result.bare, 1.5);
  report('(b) the panel\'s figures (stats, causes, 20 printers\' maintenance)', result.figures, 'one hand-written pass', result.hand, 1.5);
  await context.close();
} finally {
  await browser.close();
  await app.stop();
}
process.exitCode = missed() ? 1 : 0;
