// The print log's rules: outcomes and failure causes, the success rate,
// the printers' maintenance cycle, grams and percentages of a spool, the
// entry a save stores, the alerts after it, the sources the log dialog
// offers, the printer form's record and the time factor learnt from real
// prints. Pure: Node tests import it.

import { fold } from './filament-catalog.js';
import { calibratedFactor } from './quote-calc.js';
import { formatNumber, parseNumber, plural } from './format.js';
import { spoolPercent, spoolPieces, stockLevel } from './print-stock-rules.js';

const isPlain = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const text = (v, max) => (v === undefined || v === null ? '' : String(v).trim().slice(0, max));
const round1 = (v) => Math.round(v * 10) / 10;
const round2 = (v) => Math.round(v * 100) / 100;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
// A number as typed (decimal comma allowed) or stored; NaN when it is none.
const typed = (v) => (typeof v === 'number' ? (Number.isFinite(v) ? v : NaN) : parseNumber(typeof v === 'string' ? v : ''));
// A count of the outside world (stored, synced, captured): finite and not
// negative, else 0.
const amount = (v) => (finite(v) && v > 0 ? v : 0);
const list = (v) => (Array.isArray(v) ? v.filter(isPlain) : []);
const hoursText = (h) => formatNumber(h, 1);

export const PRINT_STATUS = Object.freeze({ ok: 'Úspěšný', fail: 'Neúspěšný', cancel: 'Zrušený' });

export const FAIL_REASONS = Object.freeze({
  adhesion: 'Špatná přilnavost',
  warp: 'Odlepení rohu (warping)',
  clog: 'Ucpání trysky',
  filament: 'Došel / zamotaný filament',
  support: 'Selhaly podpory',
  other: 'Jiná příčina',
});

export const FAIL_REASONS_SHORT = Object.freeze({
  adhesion: 'Přilnavost',
  warp: 'Odlepení rohu',
  clog: 'Ucpání trysky',
  filament: 'Filament',
  support: 'Podpory',
  other: 'Jiné',
});

export const statusLabel = (status) => PRINT_STATUS[Object.hasOwn(PRINT_STATUS, status) ? status : 'ok'];
export const reasonLabel = (reason) => (Object.hasOwn(FAIL_REASONS_SHORT, reason) ? FAIL_REASONS_SHORT[reason] : FAIL_REASONS_SHORT.other);

export function successStats(entries) {
  const rows = list(entries);
  let ok = 0;
  let fail = 0;
  let cancel = 0;
  for (const e of rows) {
    if (e.status === 'ok') ok += 1;
    else if (e.status === 'fail') fail += 1;
    else if (e.status === 'cancel') cancel += 1;
  }
  const rate = ok + fail > 0 ? Math.round(ok / (ok + fail) * 100) : null;
  return { ok, fail, cancel, total: rows.length, rate };
}

// Failed prints by cause, largest group first (a missing cause counts as
// `other`); the percentage is of all failed prints.
export function failureCauses(entries) {
  const failed = list(entries).filter((e) => e.status === 'fail');
  const counts = new Map();
  for (const e of failed) {
    const reason = typeof e.reason === 'string' && e.reason !== '' ? e.reason : 'other';
    counts.set(reason, (counts.get(reason) ?? 0) + 1);
  }
  return [...counts].map(([reason, count]) => ({
    reason, label: reasonLabel(reason), count, percent: Math.round(count / failed.length * 100),
  })).sort((a, b) => b.count - a.count);
}

// Logged hours count down a printer's maintenance interval. Entries
// without readable hours (older versions, sync) count as 0.
export function maintenanceFigures(printer, entries) {
  const id = printer?.id;
  let sum = 0;
  for (const e of list(entries)) if (id !== undefined && id !== null && e.printerId === id) sum += amount(e.hours);
  return figuresOfHours(printer, sum);
}

function figuresOfHours(printer, sum) {
  const total = round1(sum);
  const stated = Number(printer?.serviceIntervalHours);
  const interval = Math.max(10, printer?.serviceIntervalHours === undefined || printer?.serviceIntervalHours === null || !Number.isFinite(stated) ? 100 : stated);
  const since = round1(Math.max(0, total - amount(printer?.lastServiceHours)));
  const remaining = round1(Math.max(0, interval - since));
  const ratio = Math.min(100, Math.round(since / interval * 100));
  const due = since >= interval;
  return { total, interval, since, remaining, ratio, due, soon: !due && since >= 0.8 * interval };
}

// Every figure of the log in one pass over the entries: the success
// statistics, the failure causes and each printer's maintenance, as
// `successStats`, `failureCauses` and `maintenanceFigures` give them.
export function logFigures(entries, printers = []) {
  let total = 0;
  let ok = 0;
  let fail = 0;
  let cancel = 0;
  const counts = new Map();
  const hours = new Map();
  for (const e of Array.isArray(entries) ? entries : []) {
    if (!isPlain(e)) continue;
    total += 1;
    if (e.status === 'ok') ok += 1;
    else if (e.status === 'cancel') cancel += 1;
    else if (e.status === 'fail') {
      fail += 1;
      const reason = typeof e.reason === 'string' && e.reason !== '' ? e.reason : 'other';
      counts.set(reason, (counts.get(reason) ?? 0) + 1);
    }
    if (e.printerId !== undefined && e.printerId !== null) hours.set(e.printerId, (hours.get(e.printerId) ?? 0) + amount(e.hours));
  }
  const causes = [...counts].map(([reason, count]) => ({
    reason, label: reasonLabel(reason), count, percent: Math.round(count / fail * 100),
  })).sort((a, b) => b.count - a.count);
  const stats = { ok, fail, cancel, total, rate: ok + fail > 0 ? Math.round(ok / (ok + fail) * 100) : null };
  const maintenance = (Array.isArray(printers) ? printers : []).map((p) => figuresOfHours(p, isPlain(p) && p.id !== undefined && p.id !== null ? hours.get(p.id) ?? 0 : 0));
  return { stats, causes, maintenance };
}

// The printer card's maintenance line.
export function maintenanceText(f) {
  const since = hoursText(f.since);
  const interval = hoursText(f.interval);
  if (f.due) return `⚠ Čas na údržbu (${since} / ${interval} h) — vyčistit podložku, promazat osy, zkontrolovat trysku`;
  if (f.total > 0) return `Natištěno celkem ${hoursText(f.total)} h · Údržba za ${hoursText(f.remaining)} h (${since}/${interval} h)`;
  return `Natištěno 0 h · interval údržby ${interval} h`;
}

// The weight a percentage of the log counts against: the spool's net
// weight, at least 100 g (a sample spool's grams then stay grams), 1000 g
// without a spool or a usable net weight.
export function fullSpoolGrams(spool) {
  const net = Number(spool?.net);
  return Number.isFinite(net) && net > 0 ? Math.max(100, net) : 1000;
}

// Grams as a whole percentage of the spool, 1–100; null for 0, missing or
// unreadable grams (the field then keeps its value).
export function gramsToPercent(grams, spool) {
  const g = typed(grams);
  if (!(g > 0)) return null;
  return clamp(Math.round(g / fullSpoolGrams(spool) * 100), 1, 100);
}

// The grams left once a percentage is taken off, never below 0. The same
// full weight as gramsToPercent, so grams logged from a sample spool come
// off as those grams.
export function deductedLeft(spool, pct) {
  const left = amount(Number(spool?.left));
  const share = clamp(amount(typed(pct)), 0, 100);
  return round2(Math.max(0, left - fullSpoolGrams(spool) * share / 100));
}

const STATUSES = Object.keys(PRINT_STATUS);

// The entry a save stores, from the form as typed.
export function logEntry(form, { spool = null, printer = null, now = new Date() } = {}) {
  const f = isPlain(form) ? form : {};
  const status = STATUSES.includes(f.status) ? f.status : 'ok';
  const pct = typed(f.pct);
  const entry = {
    createdAt: now.toISOString(),
    job: text(f.job, 100),
    spoolId: spool?.id ?? null,
    spoolLabel: spool ? text(spool.label, 200) : '',
    printerId: printer?.id ?? null,
    printerName: printer ? text(printer.name, 80) : '',
    pct: Number.isNaN(pct) ? 0 : round2(clamp(pct, 0, 100)),
    hours: round2(amount(typed(f.hours))),
    status,
    reason: status === 'fail' ? (Object.hasOwn(FAIL_REASONS, f.reason) ? f.reason : 'other') : '',
    note: text(f.note, 160),
  };
  if (f.quoteId !== undefined && f.quoteId !== null && f.quoteId !== '') entry.quoteId = f.quoteId;
  const estimate = amount(typed(f.hoursEstimate));
  if (estimate > 0) entry.hoursEstimate = round2(estimate);
  return entry;
}

// The alerts after a save: the spool after its deduction, then the
// printer when its maintenance is due.
export function logAlerts({ spool = null, printer = null, entries = [], profile = {} } = {}) {
  const alerts = [];
  if (spool) {
    const label = text(spool.label, 200);
    const pct = spoolPercent(spool);
    const level = stockLevel(spool, profile);
    if (level === 'empty' || pct === 0) {
      alerts.push({ key: 'notifyEmptySpool', title: '🔴 Vyprodaná cívka', text: `${label} má 0 % / vyprodáno — přidej do nákupního seznamu.`, tag: `empty-${spool.id}` });
    } else if (pct <= 20 || level === 'min') {
      alerts.push({ key: 'notifyLowSpool', title: '🟠 Dochází filament', text: `${label}: zbývá ${pct} % (${spoolPieces(spool)} ks).`, tag: `low-${spool.id}` });
    }
  }
  if (printer) {
    const f = maintenanceFigures(printer, entries);
    if (f.due) {
      alerts.push({ key: 'notifyMaintenance', title: '🔧 Čas na údržbu tiskárny', text: `${text(printer.name, 80)}: natištěno ${hoursText(f.since)} h (interval ${hoursText(f.interval)} h).`, tag: `maint-${printer.id}` });
    }
  }
  return alerts;
}

const byNewest = (a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? '')) || (Number(b.id) || 0) - (Number(a.id) || 0);

// "Opakovat předchozí tisk": the newest successful entry of each job name.
export function repeatSources(entries) {
  const seen = new Set();
  const out = [];
  for (const e of list(entries).filter((r) => r.status === 'ok' && text(r.job, 100) !== '').sort(byNewest)) {
    const key = fold(e.job);
    if (seen.has(key)) continue;
    seen.add(key);
    const parts = [text(e.job, 100), finite(e.pct) ? `${formatNumber(e.pct, 2)} %` : '', amount(e.hours) > 0 ? `${hoursText(e.hours)} h` : ''];
    out.push({
      label: parts.filter(Boolean).join(' · '),
      preset: {
        job: text(e.job, 100), spoolId: e.spoolId ?? null, printerId: e.printerId ?? null,
        pct: finite(e.pct) ? e.pct : undefined, hours: amount(e.hours), note: text(e.note, 160),
      },
    });
    if (out.length === 10) break;
  }
  return out;
}

export const QUOTE_STATES = Object.freeze({
  draft: 'Návrh', sent: 'Odesláno', approved: 'Schváleno', printing: 'Tiskne se', done: 'Hotovo', paid: 'Zaplaceno',
});
const quoteState = (q) => {
  const s = q.status ?? q.state;
  return Object.hasOwn(QUOTE_STATES, s) ? s : 'draft';
};
const STATE_ORDER = ['approved', 'paid', 'sent'];
const stateRank = (q) => {
  const i = STATE_ORDER.indexOf(quoteState(q));
  return i < 0 ? STATE_ORDER.length : i;
};
const quoteJob = (q) => (isPlain(q.job) ? q.job : {});
const quotePieces = (q) => Math.max(1, Math.round(amount(Number(quoteJob(q).qty))));
const quoteGrams = (q) => amount(Number(q.cost?.used));

// "Hotové nabídky": approved, paid, sent, the rest; newest first within each.
export function quoteSources(quotes) {
  return list(quotes).slice().sort((a, b) => stateRank(a) - stateRank(b) || byNewest(a, b)).slice(0, 20).map((q) => {
    const pieces = quotePieces(q);
    const grams = quoteGrams(q);
    const label = `${text(quoteJob(q).job, 100) || 'Nabídka'}${pieces > 1 ? ` (${pieces}×)` : ''} · ${QUOTE_STATES[quoteState(q)]}${grams > 0 ? ` · ${formatNumber(grams, 1)} g` : ''}`;
    return { label, quote: q };
  });
}

// The first printer whose folded name holds the folded brand; null for an
// empty brand (which every name would contain).
export function matchPrinterByBrand(printers, brand) {
  const key = fold(brand);
  if (key === '') return null;
  return list(printers).find((p) => fold(p.name).includes(key)) ?? null;
}

// The fields a saved quote fills in. `grams` stays with the preset so that
// another spool recomputes the percentage from the same weight.
export function quotePreset(quote, { spools = [], printers = [] } = {}) {
  const q = isPlain(quote) ? quote : {};
  const job = quoteJob(q);
  const pieces = quotePieces(q);
  const name = text(job.job, 100);
  const preset = { job: pieces > 1 ? `${name} (${pieces}×)` : name, note: text(job.client, 100) ? `Zákazník: ${text(job.client, 100)}` : '' };
  const spoolId = q.spool?.id;
  const spool = spoolId === undefined || spoolId === null ? null : list(spools).find((s) => s.id === spoolId) ?? null;
  if (spool) preset.spoolId = spool.id;
  const printerId = q.meta?.printerId;
  const printerName = text(q.meta?.printerName, 80);
  const printer = list(printers).find((p) => (printerId !== undefined && printerId !== null && p.id === printerId)
    || (printerName !== '' && p.name === printerName));
  if (printer) preset.printerId = printer.id;
  const grams = quoteGrams(q);
  const pct = gramsToPercent(grams, spool);
  if (pct !== null) {
    preset.pct = pct;
    preset.grams = grams;
  }
  const hours = round1(amount(Number(job.hours)) * pieces);
  if (hours > 0) preset.hours = hours;
  const estimate = amount(Number(job.hoursRaw)) * pieces;
  if (estimate > 0) preset.hoursEstimate = round2(estimate);
  if (q.id !== undefined && q.id !== null) preset.quoteId = q.id;
  return preset;
}

const CAPTURED_STATUSES = new Set(STATUSES);

// The fields a print captured from a printer app's notification fills in.
// Its texts and numbers come from another app: texts are cut, numbers
// kept only when finite and above 0.
export function capturedPreset(captured, { printers = [], spool = null } = {}) {
  const c = isPlain(captured) ? captured : {};
  const brand = text(c.brand, 60);
  const preset = { job: text(c.job, 100), note: brand ? `Zachyceno z oznámení (${brand})` : '' };
  const hours = amount(Number(c.hours));
  if (hours > 0) preset.hours = round2(hours);
  if (CAPTURED_STATUSES.has(c.status)) preset.status = c.status;
  const printer = matchPrinterByBrand(printers, brand);
  if (printer) preset.printerId = printer.id;
  const grams = amount(Number(c.grams));
  const pct = gramsToPercent(grams, spool);
  if (pct !== null) {
    preset.pct = pct;
    preset.grams = grams;
  }
  return preset;
}

// Projects with at least one body, a sub-project named after its parent.
export function finishedProjects(summaries) {
  const rows = list(summaries);
  const names = new Map(rows.map((s) => [s.id, text(s.name, 200)]));
  return rows.filter((s) => amount(s.bodyCount) >= 1).map((s) => {
    const own = text(s.name, 200);
    const parent = s.parentId !== undefined && s.parentId !== null ? names.get(s.parentId) : undefined;
    const name = parent ? `${parent} · ${own}` : own;
    const bodies = Math.round(s.bodyCount);
    return { id: s.id, name, bodies, label: `${name} (${bodies} ${plural(bodies, 'díl', 'díly', 'dílů')})` };
  });
}

const typedOr = (v, fallback) => {
  if (v === undefined || v === null || (typeof v === 'string' && v.trim() === '')) return fallback;
  const n = typed(v);
  return Number.isNaN(n) ? fallback : n;
};

// The printer form's record; null without a name. An edited printer keeps
// its other fields, its maintenance marks and whether it is the default.
export function printerRecord(form, { edited = null, first = false } = {}) {
  const f = isPlain(form) ? form : {};
  const name = text(f.name, 80);
  if (name === '') return null;
  const size = (v, fallback) => {
    const n = typedOr(v, 0);
    return n > 0 ? clamp(n, 50, 2000) : fallback;
  };
  const accel = typedOr(f.accel, 0);
  const record = {
    name,
    watts: Math.max(0, typedOr(f.watts, 0)),
    wearPerHour: Math.max(0, typedOr(f.wearPerHour, 0)),
    bedX: size(f.bedX, 255),
    bedY: size(f.bedY, 255),
    bedZ: size(f.bedZ, 260),
    nozzle: (() => {
      const n = typedOr(f.nozzle, 0.4);
      return n > 0 ? clamp(n, 0.1, 2) : 0.4;
    })(),
    speed: clamp(typedOr(f.speed, 150), 20, 600),
    timeFactor: clamp(typedOr(f.timeFactor, 1), 0.3, 3),
    accel: accel > 0 ? Math.round(accel) : 0,
    serviceIntervalHours: Math.max(10, typedOr(f.serviceIntervalHours, 100)),
    lastServiceHours: edited ? amount(Number(edited.lastServiceHours)) : 0,
    lastServiceAt: edited ? edited.lastServiceAt ?? null : null,
    note: text(f.note, 100),
    isDefault: edited ? edited.isDefault === true : first === true,
  };
  return edited ? { ...edited, ...record } : record;
}

// The printer with its time factor refined by a real print: an `ok` entry
// with an estimate (before any correction) and a measured time. Null when
// the entry teaches nothing (no printer, another outcome, the prefilled
// estimate rather than a measurement).
export function calibratedPrinter(printer, entry, measured) {
  if (!isPlain(printer) || !isPlain(entry) || measured !== true || entry.status !== 'ok') return null;
  const estimate = amount(entry.hoursEstimate);
  const hours = amount(entry.hours);
  if (!(estimate > 0 && hours > 0)) return null;
  return { ...printer, timeFactor: calibratedFactor(printer.timeFactor, estimate, hours) };
}

// Grams the log entries of a quote have already taken off its spools.
export function deductedForQuote(entries, quoteId) {
  if (quoteId === undefined || quoteId === null) return 0;
  return round2(list(entries).filter((e) => e.quoteId === quoteId).reduce((n, e) => n + amount(e.deductedGrams), 0));
}

// The notice after a save, with the printer's new time factor when the
// print refined it.
export function savedNotice({ entry, printer, previousFactor } = {}) {
  const base = 'Tisk zapsán do deníku.';
  if (!entry?.calibrated || !printer) return base;
  const factor = (v) => formatNumber(Number(v), 2);
  return `${base} Korekce času tiskárny ${text(printer.name, 80)}: ${factor(previousFactor)} → ${factor(printer.timeFactor)}.`;
}
