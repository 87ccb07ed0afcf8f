// Workshop benchmark in Debian's chromium against the real launcher, with
// 5 000 spools, 20 000 prints, 2 000 quotes and 20 printers:
// (a) `quoteApi.refresh()` until the stock tab is drawn, against one
//     read-only transaction with getAll on the four stores;
// (b) a search keystroke until the cards are drawn, against filtering the
//     spools with `matchesQuery` over the searched fields;
// (c) "−1 ks" until its card shows the new count, against one put plus
//     getAll('spools').
// The visible ids of (b) equal the floor's first ones. In Node: computeQuote
// of a 20-line job with 5 extra items against a hand-written loop of the
// same arithmetic (same totals), in quotes per second.
// Run: node bench/workshop/run.js (needs the built launcher).
import assert from 'node:assert/strict';
import { availableParallelism, loadavg } from 'node:os';
import { launchChromium } from '../../test/support/browser.js';
import { servingAlone, ORIGIN } from '../../test/support/launcher.js';
import { median, report, missed } from '../ratio.js';
import { computeQuote } from '../../www/quote-calc.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 9);
const WARM = 2;

// --- Node: the price of a job ------------------------------------------------

const JOB = {
  parts: Array.from({ length: 20 }, (_, i) => ({ name: `Díl ${i}`, grams: 12.5 + i, hours: 0.4 + i / 10, ...(i % 3 ? { material: 'PETG' } : { spool: { id: i, priceCents: 59900, net: 1000, left: 800 } }) })),
  extras: Array.from({ length: 5 }, (_, i) => ({ name: `Položka ${i}`, priceCents: 250 + i, perPiece: 1 + i, stockId: null })),
  qty: 3,
  printer: { watts: 140, wearPerHour: 12, timeFactor: 1.1 },
  rates: { kwh: 6, labor: 100, markup: 30, discount: 5, shipping: 99, vatRate: 21 },
};

// The same arithmetic written out for this job's clean inputs.
function handQuote({ parts, extras, qty, printer, rates }) {
  const n = qty;
  let material = 0;
  let hours = 0;
  for (const p of parts) {
    hours += p.hours * printer.timeFactor;
    material += p.spool ? Math.round(p.spool.priceCents * p.grams / p.spool.net) : Math.round(550 * p.grams / 1000 * 100);
  }
  material *= n;
  hours *= n;
  const energy = Math.round(hours * printer.watts / 1000 * rates.kwh * 100);
  const wear = Math.round(hours * printer.wearPerHour * 100);
  const labor = Math.round(rates.labor * 100);
  let extraSum = 0;
  for (const e of extras) extraSum += e.priceCents * e.perPiece * n;
  const subtotal = material + energy + wear + labor + Math.round(extraSum);
  const markup = Math.round(subtotal * rates.markup / 100);
  const before = subtotal + markup + Math.round(rates.shipping * 100);
  const net = before - Math.round(before * rates.discount / 100);
  return net + Math.round(net * rates.vatRate / 100);
}

// Both sides' totals are summed, so neither loop can be skipped.
let sink = 0;
// The same result record built by hand for this job's clean inputs: the
// lines and extra items copied with their fields, the totals as above.
function handRecord(job) {
  const { parts, extras, qty: n, printer, rates } = job;
  const lines = [];
  let gramsPiece = 0;
  let hoursPiece = 0;
  let materialPiece = 0;
  for (const p of parts) {
    const line = Object.assign({}, p);
    line.hours = p.hours * printer.timeFactor;
    line.materialCents = p.spool ? Math.round(p.spool.priceCents * p.grams / p.spool.net) : Math.round(550 * p.grams / 1000 * 100);
    gramsPiece += p.grams;
    hoursPiece += line.hours;
    materialPiece += line.materialCents;
    lines.push(line);
  }
  const extraLines = [];
  let extraSum = 0;
  for (const e of extras) {
    extraLines.push(Object.assign({}, e));
    extraSum += e.priceCents * e.perPiece * n;
  }
  const material = materialPiece * n;
  const hours = hoursPiece * n;
  const energy = Math.round(hours * printer.watts / 1000 * rates.kwh * 100);
  const wear = Math.round(hours * printer.wearPerHour * 100);
  const labor = Math.round(rates.labor * 100);
  const extrasCents = Math.round(extraSum);
  const subtotal = material + energy + wear + labor + extrasCents;
  const markup = Math.round(subtotal * rates.markup / 100);
  const shipping = Math.round(rates.shipping * 100);
  const before = subtotal + markup + shipping;
  const discount = Math.round(before * rates.discount / 100);
  const net = before - discount;
  const vat = Math.round(net * rates.vatRate / 100);
  const total = net + vat;
  return {
    qty: n, lines, extraLines, gramsPiece, hoursPiece, grams: gramsPiece * n, hours, material, energy, wear, labor,
    extras: extrasCents, markup, shipping, discount, minApplied: false, net, vat, total, unitPrice: Math.round(total / n),
    rates: { kwh: rates.kwh, labor: rates.labor, laborHour: 0, markup: rates.markup, discount: rates.discount, shipping: rates.shipping, minPrice: 0, vatRate: rates.vatRate, validDays: 14 },
  };
}

function perSecond(fn, ms = 300) {
  let count = 0;
  const end = performance.now() + ms;
  while (performance.now() < end) {
    for (let i = 0; i < 200; i++) sink += fn(JOB);
    count += 200;
  }
  return count / (ms / 1000);
}

if (computeQuote(JOB).total !== handQuote(JOB)) throw new Error(`totals differ: ${computeQuote(JOB).total} ≠ ${handQuote(JOB)}`);
assert.deepEqual(handRecord(JOB), computeQuote(JOB));
for (let i = 0; i < WARM; i++) { perSecond((j) => computeQuote(j).total, 100); perSecond(handQuote, 100); perSecond((j) => handRecord(j).total, 100); }
const ours = [];
const floor = [];
const records = [];
for (let i = 0; i < RUNS; i++) {
  ours.push(perSecond((j) => computeQuote(j).total));
  floor.push(perSecond(handQuote));
  records.push(perSecond((j) => handRecord(j).total));
}

console.log(`workshop benchmark, medians of ${RUNS} samples after ${WARM} warm-ups, load average ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores`);
const q = median(ours);
const f = median(floor);
console.log(`computeQuote (20 lines, 5 extra items): ${Math.round(q)} quotes/s; hand-written loop: ${Math.round(f)} quotes/s; ratio ${(f / q).toFixed(2)} (target ≤ 3) ${f / q <= 3 ? 'ok' : 'MISSED'}`);
const r = median(records);
console.log(`    the same result record built by hand (lines and extra items copied): ${Math.round(r)} quotes/s; ratio ${(r / q).toFixed(2)} (reported)`);
const nodeMissed = f / q > 3;
if (!Number.isFinite(sink)) throw new Error('no totals');

// --- chromium: the screen ----------------------------------------------------

if (process.env.NODE_ONLY) process.exit(nodeMissed ? 1 : 0);
const app = await servingAlone();
const browser = await launchChromium();
try {
  const context = await browser.newContext({ viewport: { width: 1366, height: 800 } });
  const page = await context.newPage();
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.evaluate(async () => {
    const { changeStores } = await import('/print-stock-db.js');
    const { brands, colors } = await import('/filament-catalog.js');
    const materials = ['PLA', 'PETG', 'ABS', 'ASA', 'TPU'];
    await changeStores(['spools', 'prints', 'quotes', 'printers'], async (h) => {
      const puts = [];
      for (let i = 0; i < 5000; i++) {
        const material = materials[i % 5];
        const color = colors[i % colors.length];
        const brand = brands[(i * 7) % brands.length];
        puts.push(h.spools.put({
          id: 1000 + i, label: `${material} · ${color} · ${brand}`, material, color, brand, qty: 50 + (i % 9), left: 100 + (i % 900), net: 1000,
          priceCents: 40000 + i, finish: ['lesk', 'mat', 'silk'][i % 3], quality: 'good', printTemp: '210–230 °C', note: i % 10 ? '' : 'sušit před tiskem',
        }));
      }
      for (let i = 0; i < 20000; i++) puts.push(h.prints.put({ id: 100000 + i, spoolId: 1000 + (i % 5000), grams: 20 + (i % 50), status: 'ok', name: `Tisk ${i}` }));
      for (let i = 0; i < 2000; i++) puts.push(h.quotes.put({ id: 200000 + i, name: `Nabídka ${i}`, total: 10000 + i, state: 'new', lines: [{ grams: 20, hours: 1 }] }));
      for (let i = 0; i < 20; i++) puts.push(h.printers.put({ id: 300000 + i, name: `Tiskárna ${i}`, watts: 140 }));
      await Promise.all(puts);
    });
  });
  await page.goto(`${ORIGIN}/index.html#stock`);
  await page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);
  await page.click('#stock-tab-spools');
  await page.waitForSelector('#stock-cards .spool-card');
  const result = await page.evaluate(async ({ RUNS, WARM }) => {
    const { stockApi } = await import('/app.js');
    const { matchesQuery, names } = await import('/filament-catalog.js');
    const api = stockApi();
    const med = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
    const db = await new Promise((resolve, reject) => {
      const o = indexedDB.open('plaxitor-filament');
      o.onsuccess = () => resolve(o.result);
      o.onerror = () => reject(o.error);
    });
    const getAll = (stores) => new Promise((resolve, reject) => {
      const tx = db.transaction(stores, 'readonly');
      const out = {};
      for (const s of stores) tx.objectStore(s).getAll().onsuccess = (e) => { out[s] = e.target.result; };
      tx.oncomplete = () => resolve(out);
      tx.onerror = () => reject(tx.error);
    });
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const sample = async (fn) => {
      const xs = [];
      for (let i = 0; i < WARM + RUNS; i++) {
        await frame();
        const t = performance.now();
        await fn(i);
        const dt = performance.now() - t;
        if (i >= WARM) xs.push(dt);
      }
      return med(xs);
    };
    const out = {};
    // (a)
    out.refresh = await sample(() => api.refresh());
    out.readAll = await sample(() => getAll(['spools', 'quotes', 'prints', 'printers']));
    // (b)
    const queries = ['petg cerna', 'pla', 'modra prusa', 'silk', 'susit', 'asa hneda', 'nic takoveho'];
    const search = document.getElementById('stock-search');
    const FINISH = { lesk: 'Lesk', mat: 'Mat', silk: 'Hedvábí' };
    const spools = (await getAll(['spools'])).spools;
    const floorFilter = (q) => spools.filter((s) => matchesQuery(q, s.label, s.material, FINISH[s.finish], s.finish === 'silk' ? 'silk' : '', s.printTemp, names(s.brand), names(s.color), s.note));
    out.search = await sample((i) => {
      search.value = queries[i % queries.length];
      search.dispatchEvent(new Event('input'));
      document.getElementById('stock-cards').getBoundingClientRect();
    });
    out.filter = await sample((i) => { floorFilter(queries[i % queries.length]); });
    out.sameIds = queries.every((q) => {
      search.value = q;
      search.dispatchEvent(new Event('input'));
      const shown = [...document.querySelectorAll('#stock-cards .spool-card')].map((c) => Number(c.dataset.id));
      const expected = floorFilter(q).map((s) => s.id).slice(0, shown.length);
      return JSON.stringify(shown) === JSON.stringify(expected);
    });
    search.value = '';
    search.dispatchEvent(new Event('input'));
    // (c)
    out.step = await sample(async () => {
      const card = document.querySelector('#stock-cards .spool-card');
      const id = card.dataset.id;
      const before = card.querySelector('.spool-count strong').textContent;
      const changed = new Promise((resolve) => {
        const check = () => {
          const now = document.querySelector(`#stock-cards .spool-card[data-id="${id}"] .spool-count strong`)?.textContent;
          if (now && now !== before) {
            observer.disconnect();
            resolve();
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.getElementById('stock-cards'), { childList: true, subtree: true, characterData: true });
      });
      card.querySelector('[data-act=minus]').click();
      await changed;
    });
    out.putGetAll = await sample(async (i) => {
      await new Promise((resolve, reject) => {
        const tx = db.transaction('spools', 'readwrite');
        tx.objectStore('spools').put({ ...spools[1], qty: 10 + i, _mod: Date.now() });
        tx.oncomplete = resolve;
        tx.onerror = () => reject(tx.error);
      });
      await getAll(['spools']);
    });
    db.close();
    return out;
  }, { RUNS, WARM });
  report('(a) refresh until the stock tab is drawn', result.refresh, 'one read-only getAll of the four stores', result.readAll, 1.5);
  report('(b) search keystroke until the cards are drawn', result.search, 'matchesQuery filter', result.filter, 1.0);
  console.log(`    visible ids equal the floor's first: ${result.sameIds ? 'yes' : 'NO'}`);
  report('(c) "−1 ks" until its card shows the new count', result.step, 'one put plus getAll(spools)', result.putGetAll, 2);
  await context.close();
} finally {
  await browser.close();
  await app.stop();
}
process.exitCode = missed() || nodeMissed ? 1 : 0;
