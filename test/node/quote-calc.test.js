import test from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import {
  GENERIC_MATERIALS, DEFAULT_RATES, cleanRates, materialCents, computeQuote, nextDocNumber, stockShortages,
  deductions, extraDeductions, calibratedFactor, calculatePrint, toCents, typedCents,
} from '../../www/quote-calc.js';
import { formatMoney, formatGrams } from '../../www/format.js';

const EXAMPLE = {
  parts: [{ name: 'Držák', grams: 50, hours: 2, material: 'PLA', bodyId: 'b1' }],
  extras: [{ name: 'Magnet', priceCents: 1500, perPiece: 2, stockId: null }],
  qty: 2,
  printer: { watts: 120, wearPerHour: 3, timeFactor: 1.1 },
  rates: { kwh: 6, labor: 100, markup: 30, discount: 10, shipping: 80, vatRate: 21 },
};

test('the worked example, to the hundredth', () => {
  const q = computeQuote(EXAMPLE);
  assert.equal(q.lines[0].materialCents, 2500);
  assert.equal(q.lines[0].bodyId, 'b1'); // further fields carried through
  const picked = Object.fromEntries(['material', 'energy', 'wear', 'labor', 'extras', 'markup', 'shipping', 'discount', 'net', 'vat', 'total', 'unitPrice', 'qty'].map((k) => [k, q[k]]));
  assert.deepEqual(picked, {
    material: 5000, energy: 317, wear: 1320, labor: 10000, extras: 6000, markup: 6791, shipping: 8000,
    discount: 3743, net: 33685, vat: 7074, total: 40759, unitPrice: 20380, qty: 2,
  });
  assert.ok(Math.abs(q.hours - 4.4) < 1e-9);
  assert.equal(q.gramsPiece, 50);
  assert.equal(q.grams, 100);
  assert.equal(q.minApplied, false);
  assert.equal(q.material + q.energy + q.wear + q.labor + q.extras + q.markup + q.shipping - q.discount, q.net);
});

test('tables are frozen and in order', () => {
  assert.deepEqual(Object.keys(GENERIC_MATERIALS), ['PLA', 'PETG', 'ABS', 'ASA', 'TPU']);
  assert.ok(Object.isFrozen(GENERIC_MATERIALS) && Object.isFrozen(GENERIC_MATERIALS.PLA) && Object.isFrozen(DEFAULT_RATES));
  assert.deepEqual(DEFAULT_RATES, { kwh: 6, labor: 0, laborHour: 0, markup: 30, discount: 0, shipping: 0, minPrice: 0, vatRate: 0, validDays: 14 });
});

test('cleanRates: absent keys default, null is absent, text and out-of-range values', () => {
  const cases = [
    [undefined, DEFAULT_RATES],
    [{ kwh: null, markup: undefined }, DEFAULT_RATES],
    [{ kwh: '', markup: 'abc', discount: 150, vatRate: -5, validDays: Infinity, extra: 1 },
      { ...DEFAULT_RATES, kwh: 0, markup: 30, discount: 100, vatRate: 0, validDays: 14 }],
    [{ kwh: '7.5', labor: 1e12, markup: 2000 }, { ...DEFAULT_RATES, kwh: 7.5, labor: 10_000_000, markup: 1000 }],
    [{ kwh: Symbol('x'), laborHour: NaN }, DEFAULT_RATES],
  ];
  for (const [raw, expected] of cases) assert.deepEqual(cleanRates(raw), expected, JSON.stringify(raw));
});

test('quantity, time factor, materials and extra items', () => {
  const base = { parts: [{ grams: 100, hours: 1 }], printer: { watts: 1000 }, rates: { kwh: 1, markup: 0 } };
  const cases = [
    // [change, field, expected]
    [{ qty: 0 }, 'qty', 1],
    [{ qty: '' }, 'qty', 1],
    [{ qty: 'tři' }, 'qty', 1],
    [{ qty: 2.5 }, 'qty', 3],
    [{ qty: 1e9 }, 'qty', 100_000],
    [{ printer: { watts: 1000, timeFactor: 5 } }, 'hours', 3],
    [{ printer: { watts: 1000, timeFactor: 0.1 } }, 'hours', 0.3],
    [{ printer: { watts: 1000 } }, 'hours', 1],
    [{ printer: { watts: 1000, timeFactor: null } }, 'hours', 0.3], // null converts to 0, clamped
    [{ parts: [{ grams: 100, hours: 1, spool: { id: 1, priceCents: 60000, net: 0 }, material: 'TPU' }] }, 'material', 9000],
    [{ parts: [{ grams: 100, hours: 1, spool: { id: 1, priceCents: 60000 }, material: 'nic' }] }, 'material', 5000],
    [{ parts: [{ grams: 100, hours: 1, spool: { id: 1, priceCents: 60000, net: 1000 } }] }, 'material', 6000],
    [{ parts: [{ grams: 2e6, hours: 1 }] }, 'gramsPiece', 1_000_000],
    [{ parts: [{ grams: 100, hours: 'x' }] }, 'hours', 0],
    [{ rates: { kwh: 1, markup: 0, genericPrices: { PLA: 1000 } } }, 'material', 10000],
    [{ parts: [{ grams: 100, hours: 1, material: 'PETG' }], rates: { kwh: 1, markup: 0, genericPrices: { PLA: 1000 } } }, 'material', 5500],
    [{ extras: [{ priceCents: 500 }, { name: '', priceCents: 500 }] }, 'extras', 0],
    [{ extras: [{ name: 'Šroub', priceCents: 250.4 }] }, 'extras', 250],
    [{ extras: [{ name: 'Šroub', priceCents: 250, perPiece: 0 }] }, 'extras', 0],
    [{ extras: [{ name: 'Šroub', priceCents: 100, perPiece: 3 }], qty: 2 }, 'extras', 600],
  ];
  for (const [change, field, expected] of cases) {
    const q = computeQuote({ ...base, ...change });
    assert.ok(Math.abs(q[field] - expected) < 1e-9, `${JSON.stringify(change)} ${field}: ${q[field]}`);
  }
  assert.equal(computeQuote({ extras: [{ name: 'A' }, null, { name: 'B' }] }).extraLines.length, 2);
  assert.deepEqual(computeQuote().lines, []);
  assert.equal(computeQuote().total, 0);
  assert.equal(materialCents({ grams: 50 }, {}), 2500);
  assert.equal(materialCents({ grams: 50, material: 'toString' }, { genericPrices: { toString: 1 } }), 2500);
});

test('step order: markup before shipping, discount after it, the lowest price before VAT', () => {
  const job = (rates) => computeQuote({ parts: [{ grams: 100 }], rates: { markup: 0, ...rates } }); // material 5000
  assert.equal(job({ markup: 10, shipping: 10 }).net, 5000 + 500 + 1000);
  assert.equal(job({ discount: 10, shipping: 10 }).net, 6000 - 600);
  const low = job({ discount: 50, minPrice: 40, vatRate: 21 });
  assert.deepEqual([low.net, low.minApplied, low.vat, low.total], [4000, true, 840, 4840]);
  const free = job({ discount: 100 });
  assert.deepEqual([free.net, free.minApplied], [0, false]);
  assert.equal(job({ discount: 100, minPrice: 12.5 }).net, 1250);
});

test('both conversions at 1.005 and at other edges', () => {
  const cases = [
    [1.005, 100, 101],
    [1.015, 101, 102],
    [8.575, 857, 857], // the step above 1 is too small for larger amounts
    [0, 0, 0],
    [499, 49900, 49900],
    ['12,5', 0, 0], // a typed comma is the caller's to parse
    ['12.5', 1250, 1250],
    [null, 0, 0],
    [undefined, 0, 0],
    [Infinity, 0, 0],
  ];
  for (const [amount, cents, typed] of cases) {
    assert.equal(toCents(amount), cents, `toCents ${amount}`);
    assert.equal(typedCents(amount), typed, `typedCents ${amount}`);
  }
});

test('document numbers', () => {
  const date = new Date(2026, 5, 1);
  assert.deepEqual(nextDocNumber(undefined, 'NA', date), { number: 'NA-2026-001', counters: { 'NA-2026': 1 } });
  const old = { 'NA-2026': 999, 'FA-2026': 4, 'NA-2025': 77 };
  const next = nextDocNumber(old, 'NA', date);
  assert.equal(next.number, 'NA-2026-1000');
  assert.deepEqual(next.counters, { 'NA-2026': 1000, 'FA-2026': 4, 'NA-2025': 77 });
  assert.equal(old['NA-2026'], 999); // the old map is not changed
  assert.equal(nextDocNumber({ 'NA-2026': 'x' }, 'NA', date).number, 'NA-2026-001');
  assert.equal(nextDocNumber({ 'NA-2026': '41' }, 'NA', date).number, 'NA-2026-042');
});

test('document numbers follow the local new year', () => {
  // 2026-12-31 23:30 UTC is already 2027 in Prague and still 2026 in New York.
  const script = `import('${new URL('../../www/quote-calc.js', import.meta.url)}').then((m) => {
    const c = { 'NA-2026': 41 };
    process.stdout.write(m.nextDocNumber(c, 'NA', new Date(Date.UTC(2026, 11, 31, 23, 30))).number);
  });`;
  const cases = [['Europe/Prague', 'NA-2027-001'], ['America/New_York', 'NA-2026-042'], ['UTC', 'NA-2026-042']];
  for (const [tz, expected] of cases) {
    const run = spawnSync(process.execPath, ['--input-type=module', '-e', script], { env: { ...process.env, TZ: tz }, encoding: 'utf8' });
    assert.equal(run.stdout, expected, `${tz}: ${run.stderr}`);
  }
});

test('stock helpers', () => {
  const a = { id: 1, label: 'PETG Černá', left: 100 };
  const lines = [{ grams: 30, spool: a }, { grams: 25.5, spool: { ...a, left: 100.9 } }, { grams: 500, material: 'PLA' }];
  assert.deepEqual(stockShortages(lines, 2), [{ spoolId: 1, label: 'PETG Černá', need: 111, left: 100 }]);
  assert.deepEqual(stockShortages(lines, 1), []);
  assert.deepEqual(stockShortages([{ grams: 10, spool: { id: 2, label: 'X', left: 'x' } }], 1), [{ spoolId: 2, label: 'X', need: 10, left: 0 }]);

  const parts = [{ grams: 12.34, spool: { id: 5 } }, { grams: 0.02, spool: { id: 5 } }, { grams: 3, spool: { id: 9 } }, { grams: 7 }];
  assert.deepEqual(deductions(parts, 0), [{ spoolId: 5, grams: 12.4 }, { spoolId: 9, grams: 3 }]);
  assert.deepEqual(deductions(parts, 2), [{ spoolId: 5, grams: 24.7 }, { spoolId: 9, grams: 6 }]);

  const extras = [{ stockId: 'm', perPiece: 0.5 }, { stockId: 's' }, { stockId: 'm', perPiece: 0.1 }, { stockId: null, perPiece: 9 }];
  assert.deepEqual(extraDeductions(extras, 3), [{ stockId: 'm', count: 3 }, { stockId: 's', count: 3 }]);
  assert.deepEqual(extraDeductions([{ stockId: 'm', perPiece: 0.5 }], 3), [{ stockId: 'm', count: 2 }]);
});

test('calibratedFactor', () => {
  const cases = [
    [1, 2, 3, 1.3],
    [1.2, undefined, 3, 1.2],
    [1.2, 2, null, 1.2],
    [1.2, 0.01, 3, 1.2],
    [1, 1, 10, 2.2], // ten times the estimate counts as 3
    [1, 10, 1, 0.58],
    [9, 'x', 1, 3],
    [undefined, 2, 2, 1],
  ];
  for (const [old, est, act, expected] of cases) assert.equal(calibratedFactor(old, est, act), expected, `${old} ${est} ${act}`);
});

test('calculatePrint by weight and by length', () => {
  const spool = { priceCents: 50000, net: 1000 };
  const job = { amount: 50, unit: 'g', qty: 2, hours: 1.5, watts: 120, wear: 2, kwh: 6, labor: 1.005, markup: 20, discount: 10, diameter: 1.75, density: 1.24 };
  assert.deepEqual(calculatePrint(spool, job), {
    used: 100, material: 5000, energy: 216, wear: 600, labor: 101, markup: 1183, discount: 710, total: 6390,
  });
  const byLength = calculatePrint(spool, { ...job, unit: 'm', amount: 10, qty: 1, hours: 0, labor: 0, markup: 0, discount: 0 });
  assert.ok(Math.abs(byLength.used - 10 * Math.PI * 0.875 ** 2 * 1.24) < 1e-9);
  assert.equal(byLength.material, Math.round(500 * byLength.used / 10));
  const noPower = calculatePrint(spool, { ...job, watts: undefined, kwh: undefined, discount: 250 });
  assert.equal(noPower.energy, 0);
  assert.equal(noPower.total, 0); // discount clamped to 100 %
});

test('money and grams texts', () => {
  const cases = [
    [formatMoney(123450, 'CZK'), '1\u00a0234,50\u00a0Kč'],
    [formatMoney(99, 'EUR'), '0,99\u00a0€'],
    [formatMoney(100, 'USD'), '1,00\u00a0Kč'],
    [formatMoney(NaN), '0,00\u00a0Kč'],
    [formatGrams(612), '612 g'],
    [formatGrams(1234.567), '1\u00a0234,57 g'],
    [formatGrams(0.5), '0,5 g'],
    [formatGrams('x'), '0 g'],
  ];
  for (const [got, expected] of cases) assert.equal(got, expected);
});
