import test from 'node:test';
import assert from 'node:assert/strict';
import {
  PRINT_STATUS, FAIL_REASONS, FAIL_REASONS_SHORT, successStats, failureCauses, maintenanceFigures, maintenanceText, logFigures,
  fullSpoolGrams, gramsToPercent, deductedLeft, logEntry, logAlerts, repeatSources, quoteSources, quotePreset,
  capturedPreset, finishedProjects, matchPrinterByBrand, printerRecord, calibratedPrinter,
} from '../../www/print-log.js';
import { printerCatalog, catalogSpeed } from '../../www/printer-catalog.js';

const runs = (...statuses) => statuses.map((status) => ({ status }));

test('success rate and failure causes', () => {
  const cases = [
    // [entries, {ok, fail, cancel, total, rate}]
    [runs('ok', 'fail', 'fail', 'cancel'), { ok: 1, fail: 2, cancel: 1, total: 4, rate: 33 }],
    [runs('cancel', 'cancel'), { ok: 0, fail: 0, cancel: 2, total: 2, rate: null }],
    [[], { ok: 0, fail: 0, cancel: 0, total: 0, rate: null }],
    [[...runs('ok', 'ok', 'fail'), null, 'x'], { ok: 2, fail: 1, cancel: 0, total: 3, rate: 67 }],
  ];
  for (const [entries, want] of cases) assert.deepEqual(successStats(entries), want);

  const failed = [
    { status: 'fail', reason: 'warp' }, { status: 'fail' }, { status: 'fail', reason: 'warp' },
    { status: 'fail', reason: 'gremlins' }, { status: 'ok', reason: 'warp' },
  ];
  assert.deepEqual(failureCauses(failed), [
    { reason: 'warp', label: 'Odlepení rohu', count: 2, percent: 50 },
    { reason: 'other', label: 'Jiné', count: 1, percent: 25 },
    { reason: 'gremlins', label: 'Jiné', count: 1, percent: 25 },
  ]);
  assert.deepEqual(failureCauses(runs('ok', 'cancel')), []);
  assert.deepEqual(Object.keys(FAIL_REASONS), Object.keys(FAIL_REASONS_SHORT));
  assert.equal(PRINT_STATUS.cancel, 'Zrušený');
});

test('the maintenance cycle counts logged hours down, unreadable hours as 0', () => {
  const printer = { id: 7, name: 'MK4', serviceIntervalHours: 100, lastServiceHours: 0 };
  const log = (...hours) => hours.map((h) => ({ printerId: 7, hours: h, status: 'ok' }));
  const other = { printerId: 8, hours: 500 };
  const cases = [
    // [printer, entries, figures, text]
    [printer, [...log(40, 45), other], { total: 85, interval: 100, since: 85, remaining: 15, ratio: 85, due: false, soon: true },
      'Natištěno celkem 85 h · Údržba za 15 h (85/100 h)'],
    [printer, log(60, 40), { total: 100, interval: 100, since: 100, remaining: 0, ratio: 100, due: true, soon: false },
      '⚠ Čas na údržbu (100 / 100 h) — vyčistit podložku, promazat osy, zkontrolovat trysku'],
    [{ ...printer, lastServiceHours: 102.3 }, log(60, 40, 2.3), { total: 102.3, interval: 100, since: 0, remaining: 100, ratio: 0, due: false, soon: false },
      'Natištěno celkem 102,3 h · Údržba za 100 h (0/100 h)'],
    [{ ...printer, lastServiceHours: 102.3 }, log(60, 40, 2.3, 20.05), { total: 122.4, interval: 100, since: 20.1, remaining: 79.9, ratio: 20, due: false, soon: false },
      'Natištěno celkem 122,4 h · Údržba za 79,9 h (20,1/100 h)'],
    // entries from older versions without hours, a NaN and a negative
    [printer, [...log(30, undefined, NaN, -5, '7'), { printerId: 7 }], { total: 30, interval: 100, since: 30, remaining: 70, ratio: 30, due: false, soon: false },
      'Natištěno celkem 30 h · Údržba za 70 h (30/100 h)'],
    [{ id: 7, serviceIntervalHours: 4 }, log(12), { total: 12, interval: 10, since: 12, remaining: 0, ratio: 100, due: true, soon: false },
      '⚠ Čas na údržbu (12 / 10 h) — vyčistit podložku, promazat osy, zkontrolovat trysku'],
    [{ id: 9 }, log(12), { total: 0, interval: 100, since: 0, remaining: 100, ratio: 0, due: false, soon: false },
      'Natištěno 0 h · interval údržby 100 h'],
  ];
  for (const [p, entries, figures, line] of cases) {
    const got = maintenanceFigures(p, entries);
    assert.deepEqual(got, figures, JSON.stringify(p));
    assert.equal(maintenanceText(got), line);
    // the panel's one pass gives the same figures
    assert.deepEqual(logFigures(entries, [p]).maintenance, [figures]);
  }
});

test('one pass over the log gives every figure the separate rules give', () => {
  const printers = [{ id: 1, serviceIntervalHours: 50, lastServiceHours: 10 }, { id: 2 }, { name: 'bez id' }];
  const statuses = ['ok', 'fail', 'cancel', 'ok', 'fail', 'weird'];
  const reasons = ['warp', '', undefined, 'clog', 'gremlins'];
  const entries = [null, 'x', ...Array.from({ length: 60 }, (_, i) => ({
    status: statuses[i % 6], reason: reasons[i % 5], printerId: i % 4 === 3 ? undefined : 1 + (i % 3), hours: i % 7 === 0 ? 'NaN' : 0.35 * i,
  }))];
  assert.deepEqual(logFigures(entries, printers), {
    stats: successStats(entries), causes: failureCauses(entries), maintenance: printers.map((p) => maintenanceFigures(p, entries)),
  });
  assert.deepEqual(logFigures(undefined), { stats: successStats([]), causes: [], maintenance: [] });
});

test('grams, percentages and the deduction of a spool', () => {
  const kilo = { id: 1, net: 1000, left: 1000 };
  const sample = { id: 2, net: 50, left: 50 };
  const cases = [
    // [grams, spool, percent]
    [84, kilo, 8], [3, kilo, 1], ['84,4', kilo, 8], [5000, kilo, 100],
    [0, kilo, null], [undefined, kilo, null], ['abc', kilo, null], [NaN, kilo, null], [-20, kilo, null],
    [30, sample, 30], [30, null, 3], [30, { net: 'x' }, 3],
  ];
  for (const [grams, spool, pct] of cases) assert.equal(gramsToPercent(grams, spool), pct, `${grams} g`);
  assert.deepEqual([fullSpoolGrams(null), fullSpoolGrams(sample), fullSpoolGrams({ net: 750 })], [1000, 100, 750]);

  const deductions = [
    // [spool, pct, left]
    [{ net: 750, left: 100 }, 25, 0],
    [{ net: 1000, left: 500 }, 8, 420],
    [{ net: 1000, left: 500 }, '12,5', 375],
    [{ net: 1000, left: 500 }, 0, 500],
    [{ net: 1000, left: 500 }, 'x', 500],
    [{ net: 1000, left: 500 }, 150, 0],
    // a 50 g sample spool: 30 g logged come off as 30 g
    [{ net: 50, left: 50 }, gramsToPercent(30, sample), 20],
    [{ left: 333.333 }, 1, 323.33],
  ];
  for (const [spool, pct, left] of deductions) assert.equal(deductedLeft(spool, pct), left, JSON.stringify([spool, pct]));
});

test('a log entry from the typed form', () => {
  const now = new Date('2027-01-04T10:00:00Z');
  const spool = { id: 3, label: 'PETG černá' };
  const printer = { id: 4, name: 'Kobra 3' };
  assert.deepEqual(logEntry({ job: '  Držák  ', pct: '12,5', hours: '1,75', status: 'fail', reason: 'clog', note: ' x ' }, { spool, printer, now }), {
    createdAt: '2027-01-04T10:00:00.000Z', job: 'Držák', spoolId: 3, spoolLabel: 'PETG černá', printerId: 4, printerName: 'Kobra 3',
    pct: 12.5, hours: 1.75, status: 'fail', reason: 'clog', note: 'x',
  });
  const bare = logEntry({ job: 'a'.repeat(150), pct: '140', hours: '', status: 'ok', reason: 'clog', note: 'n'.repeat(200) }, { now });
  assert.deepEqual([bare.job.length, bare.pct, bare.hours, bare.reason, bare.note.length, bare.spoolId, bare.printerName], [100, 100, 0, '', 160, null, '']);
  assert.deepEqual([logEntry({ pct: 'x', hours: '-2', status: 'weird' }, { now })].map((e) => [e.pct, e.hours, e.status]), [[0, 0, 'ok']]);
  assert.equal(logEntry({ status: 'fail', reason: 'nonsense' }, { now }).reason, 'other');
  const fromQuote = logEntry({ job: 'Q', pct: 10, hours: '3', status: 'ok', quoteId: 77, hoursEstimate: 2.4 }, { now });
  assert.deepEqual([fromQuote.quoteId, fromQuote.hoursEstimate], [77, 2.4]);
  assert.equal('hoursEstimate' in logEntry({ hoursEstimate: 'NaN' }, { now }), false);
});

test('alerts after a save: the spool after its deduction and a due printer', () => {
  const printer = { id: 5, name: 'MK4', serviceIntervalHours: 100, lastServiceHours: 0 };
  const entries = [{ printerId: 5, hours: 100.04 }];
  assert.deepEqual(logAlerts({ spool: { id: 9, label: 'PLA bílá', net: 1000, left: 0, qty: 0 }, printer, entries, profile: {} }), [
    { key: 'notifyEmptySpool', title: '🔴 Vyprodaná cívka', text: 'PLA bílá má 0 % / vyprodáno — přidej do nákupního seznamu.', tag: 'empty-9' },
    { key: 'notifyMaintenance', title: '🔧 Čas na údržbu tiskárny', text: 'MK4: natištěno 100 h (interval 100 h).', tag: 'maint-5' },
  ]);
  assert.deepEqual(logAlerts({ spool: { id: 9, label: 'PLA', net: 1000, left: 180, qty: 3 }, profile: { minQty: 1 } }), [
    { key: 'notifyLowSpool', title: '🟠 Dochází filament', text: 'PLA: zbývá 18 % (3 ks).', tag: 'low-9' },
  ]);
  assert.deepEqual(logAlerts({ spool: { id: 9, label: 'PLA', net: 1000, left: 800, qty: 1 }, profile: { minQty: 1 } })[0].tag, 'low-9');
  assert.deepEqual(logAlerts({ spool: { id: 9, label: 'PLA', net: 1000, left: 800, qty: 4 }, printer: { ...printer, lastServiceHours: 50 }, entries, profile: {} }), []);
});

test('sources: repeats, quotes by state, finished projects', () => {
  const printed = (job, createdAt, extra = {}) => ({ job, createdAt, status: 'ok', pct: 8, hours: 1.5, spoolId: 1, printerId: 2, note: '', ...extra });
  const entries = [
    ...['01', '02', '03', '04', '05'].map((d) => printed('Držák kola', `2027-01-${d}T10:00:00Z`, { hours: Number(d) })),
    printed('držák  KOLA', '2026-12-01T10:00:00Z'),
    printed('Víčko', '2027-01-06T10:00:00Z', { status: 'fail' }),
    printed('', '2027-01-07T10:00:00Z'),
    printed('Stará', '2020-01-01T00:00:00Z', { pct: undefined, grams: 40, hours: undefined }),
  ];
  const repeats = repeatSources(entries);
  assert.deepEqual(repeats.map((r) => r.label), ['Držák kola · 8 % · 5 h', 'Stará']);
  assert.deepEqual(repeats[0].preset, { job: 'Držák kola', spoolId: 1, printerId: 2, pct: 8, hours: 5, note: '' });
  assert.equal(repeatSources(Array.from({ length: 15 }, (_, i) => printed(`Job ${i}`, `2027-01-01T00:00:${String(i).padStart(2, '0')}Z`))).length, 10);

  const quote = (id, status, createdAt, job = {}, cost = {}) => ({ id, status, createdAt, job: { job: `Q${id}`, qty: 1, ...job }, cost });
  const quotes = [
    quote(1, 'sent', '2027-01-01'), quote(2, 'paid', '2027-01-01'), quote(3, 'approved', '2027-01-01', { qty: 3 }, { used: 84.25 }),
    quote(4, 'weird', '2027-01-05', { job: '' }), quote(5, 'approved', '2027-01-02'), quote(6, 'done', '2027-01-09'),
  ];
  assert.deepEqual(quoteSources(quotes).map((s) => s.label), [
    'Q5 · Schváleno', 'Q3 (3×) · Schváleno · 84,3 g', 'Q2 · Zaplaceno', 'Q1 · Odesláno', 'Q6 · Hotovo', 'Nabídka · Návrh',
  ]);
  assert.equal(quoteSources(Array.from({ length: 30 }, (_, i) => quote(i, 'sent', '2027'))).length, 20);

  assert.deepEqual(finishedProjects([
    { id: 'a', name: 'Dílna', bodyCount: 1 }, { id: 'b', name: 'Víko', parentId: 'a', bodyCount: 3 },
    { id: 'c', name: 'Prázdný', bodyCount: 0 }, { id: 'd', name: 'Sada', bodyCount: 7 }, null,
  ]), [
    { id: 'a', name: 'Dílna', bodies: 1, label: 'Dílna (1 díl)' },
    { id: 'b', name: 'Dílna · Víko', bodies: 3, label: 'Dílna · Víko (3 díly)' },
    { id: 'd', name: 'Sada', bodies: 7, label: 'Sada (7 dílů)' },
  ]);
  assert.deepEqual(finishedProjects(undefined), []);
});

test('presets from a quote and from a captured print', () => {
  const spools = [{ id: 11, label: 'PETG', net: 1000, left: 900 }, { id: 12, label: 'Vzorek', net: 50, left: 50 }];
  const printers = [{ id: 21, name: 'Bambu Lab P1S' }, { id: 22, name: 'Anycubic Kobra 3' }];
  const quote = {
    id: 5, status: 'approved', spool: { id: 11 }, meta: { printerId: null, printerName: 'Anycubic Kobra 3' },
    job: { job: 'Držák', client: 'Jana', qty: 4, hours: 0.8, hoursRaw: 0.64 }, cost: { used: 84 },
  };
  assert.deepEqual(quotePreset(quote, { spools, printers }), {
    job: 'Držák (4×)', note: 'Zákazník: Jana', spoolId: 11, printerId: 22, pct: 8, grams: 84, hours: 3.2, hoursEstimate: 2.56, quoteId: 5,
  });
  assert.deepEqual(quotePreset({ id: 6, spool: { id: 99 }, meta: { printerId: 21 }, job: { job: 'X', qty: 0, hours: 0, hoursRaw: 0 }, cost: {} }, { spools, printers }),
    { job: 'X', note: '', printerId: 21, quoteId: 6 });

  assert.deepEqual(capturedPreset({ id: 's', brand: 'Bambu', job: 'Kolo', status: 'ok', hours: 2.2, grams: 65 }, { printers, spool: spools[0] }), {
    job: 'Kolo', note: 'Zachyceno z oznámení (Bambu)', hours: 2.2, status: 'ok', printerId: 21, pct: 7, grams: 65,
  });
  // a brandless capture keeps the printer; unclean numbers fill nothing
  for (const brand of ['', '   ', '---', undefined]) {
    assert.deepEqual(capturedPreset({ brand, job: 'A', status: 'done?', hours: -3, grams: Infinity }, { printers }), { job: 'A', note: brand?.trim() ? `Zachyceno z oznámení (${brand})` : '' });
  }
  assert.deepEqual(capturedPreset({ brand: 'Elegoo', job: { toString: () => 'obj' }, hours: '2', grams: NaN }, { printers }), { job: 'obj', note: 'Zachyceno z oznámení (Elegoo)', hours: 2 });
  assert.equal(matchPrinterByBrand(printers, 'anycubic').id, 22);
  assert.equal(matchPrinterByBrand(printers, ''), null);
  assert.equal(matchPrinterByBrand(printers, 'Prusa'), null);
});

test('the printer form record and catalogue speeds', () => {
  assert.equal(printerRecord({ name: '   ' }), null);
  assert.deepEqual(printerRecord({ name: ' Kobra ', watts: '130', wearPerHour: '11,5', bedX: '', bedY: '0', bedZ: '300', nozzle: '', speed: '900', timeFactor: '0,1', accel: '2500,6', serviceIntervalHours: '5', note: ' rychlá ' }, { first: true }), {
    name: 'Kobra', watts: 130, wearPerHour: 11.5, bedX: 255, bedY: 255, bedZ: 300, nozzle: 0.4, speed: 600, timeFactor: 0.3, accel: 2501,
    serviceIntervalHours: 10, lastServiceHours: 0, lastServiceAt: null, note: 'rychlá', isDefault: true,
  });
  const edited = { id: 3, _mod: 9, name: 'Old', lastServiceHours: 40, lastServiceAt: '2026-12-01T00:00:00.000Z', isDefault: false, extra: 'kept' };
  const saved = printerRecord({ name: 'New', speed: '', timeFactor: '', accel: '0', serviceIntervalHours: '' }, { edited, first: true });
  assert.deepEqual([saved.id, saved.extra, saved.name, saved.speed, saved.timeFactor, saved.accel, saved.serviceIntervalHours, saved.lastServiceHours, saved.lastServiceAt, saved.isDefault],
    [3, 'kept', 'New', 150, 1, 0, 100, 40, '2026-12-01T00:00:00.000Z', false]);
  assert.equal(printerRecord({ name: 'B' }, { first: false }).isDefault, false);

  const p1s = printerCatalog.find((p) => /p1s/i.test(p.name));
  assert.equal(catalogSpeed(p1s), 250);
  assert.equal(catalogSpeed({ brand: 'Generic', name: 'Desk printer' }), 150);
});

test('the time factor learns from measured prints only', () => {
  const printer = { id: 1, name: 'P', timeFactor: 1 };
  const entry = { status: 'ok', hoursEstimate: 2, hours: 2.5 };
  assert.equal(calibratedPrinter(printer, entry, true).timeFactor, 1.15);
  assert.equal(calibratedPrinter(printer, entry, true).name, 'P');
  const none = [
    [null, entry, true], [printer, { ...entry, status: 'fail' }, true], [printer, entry, false],
    [printer, { ...entry, hoursEstimate: undefined }, true], [printer, { ...entry, hours: 0 }, true], [printer, { ...entry, hours: NaN }, true],
  ];
  for (const [p, e, measured] of none) assert.equal(calibratedPrinter(p, e, measured), null);
  let p = printer;
  for (let i = 0; i < 3; i += 1) p = calibratedPrinter(p, entry, true);
  assert.equal(p.timeFactor, 1.23);
  assert.ok(Math.abs(p.timeFactor * 2 - 2.5) / 2.5 <= 0.05);
});
