// Prices of print jobs, document numbers, stock needs and deductions, and
// the printer's time correction. Pure functions: money is an integer count
// of hundredths (haléře, cents), rates are typed in whole currency units,
// rounding is half up. No function throws on bad numbers: every number is
// cleaned into its range first.

const freezeTable = (rows) => Object.freeze(Object.fromEntries(rows.map(([key, row]) => [key, Object.freeze(row)])));

// The materials of parts not printed from a spool in stock, in the order the
// quote wizard lists them.
export const GENERIC_MATERIALS = freezeTable([
  ['PLA', { label: 'PLA (obecné)', pricePerKg: 500, density: 1.24 }],
  ['PETG', { label: 'PETG (obecné)', pricePerKg: 550, density: 1.27 }],
  ['ABS', { label: 'ABS (obecné)', pricePerKg: 550, density: 1.04 }],
  ['ASA', { label: 'ASA (obecné)', pricePerKg: 650, density: 1.07 }],
  ['TPU', { label: 'TPU (obecné)', pricePerKg: 900, density: 1.21 }],
]);

const BIG = 10_000_000;
// key → [default, min, max], in the order of the rates form.
const RATE_RANGES = Object.freeze({
  kwh: [6, 0, BIG],
  labor: [0, 0, BIG],
  laborHour: [0, 0, BIG],
  markup: [30, 0, 1000],
  discount: [0, 0, 100],
  shipping: [0, 0, BIG],
  minPrice: [0, 0, BIG],
  vatRate: [0, 0, 100],
  validDays: [14, 0, BIG],
});

export const DEFAULT_RATES = Object.freeze(Object.fromEntries(Object.entries(RATE_RANGES).map(([k, [d]]) => [k, d])));

// A number in [min, max]; anything not finite after conversion (missing,
// text, NaN, infinite) is the fallback. An empty text and null convert to 0.
export function cleanNumber(value, min = 0, max = 1_000_000_000, fallback = 0) {
  let n = value;
  if (typeof n !== 'number') {
    try {
      n = Number(value);
    } catch {
      n = NaN; // symbols and objects whose conversion throws
    }
  }
  if (!Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

// Math.round rounds halves up and, unlike floor(v + 0.5), keeps 267.49999999999997 at 267.
const roundHalfUp = (v) => Math.round(v);

// Hundredths of an amount in currency units, as the prices convert.
export const toCents = (amount) => roundHalfUp(cleanNumber(amount, -Number.MAX_VALUE, Number.MAX_VALUE) * 100);

// Hundredths of an amount a person typed (or recognition read): 1.005
// becomes 101, not the 100 its binary value would round to.
export const typedCents = (amount) => roundHalfUp((cleanNumber(amount, -Number.MAX_VALUE, Number.MAX_VALUE) + 2 ** -52) * 100);

const isObject = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const own = (record, key) => (isObject(record) && Object.hasOwn(record, key) ? record[key] : undefined);

// A complete rates record: each key of DEFAULT_RATES, absent (null or
// undefined) values taking the default; other keys dropped.
const RATE_LIST = Object.entries(RATE_RANGES);
export function cleanRates(raw) {
  const out = {};
  for (const [key, [fallback, min, max]] of RATE_LIST) {
    const v = own(raw, key);
    out[key] = cleanNumber(v ?? fallback, min, max, fallback);
  }
  return out;
}

// Material price of one piece of a part line, in hundredths.
export function materialCents(part, rates) {
  const g = cleanNumber(own(part, 'grams'), 0, 1_000_000);
  const spool = own(part, 'spool');
  const net = cleanNumber(own(spool, 'net'), 0, Number.MAX_VALUE);
  if (net > 0) return roundHalfUp(cleanNumber(own(spool, 'priceCents')) * g / net);
  const material = own(part, 'material');
  const key = typeof material === 'string' && Object.hasOwn(GENERIC_MATERIALS, material) ? material : 'PLA';
  const table = GENERIC_MATERIALS[key].pricePerKg;
  const perKg = cleanNumber(own(own(rates, 'genericPrices'), key), 0, 100_000, table);
  return toCents(perKg * g / 1000);
}

const quantity = (qty) => Math.max(1, roundHalfUp(cleanNumber(qty, 1, 100_000, 1)));
const list = (v) => (Array.isArray(v) ? v : []);

// The price of a job: the part lines and extra items per product, the
// number of products, the printer and the rates.
export function computeQuote({ parts, extras, qty, printer, rates } = {}) {
  const used = cleanRates(rates);
  const generic = own(rates, 'genericPrices');
  if (generic !== undefined) used.genericPrices = generic;
  const n = quantity(qty);
  const factor = cleanNumber(own(printer, 'timeFactor'), 0.3, 3, 1);

  // Copies with the cleaned fields set afterwards (much faster than a spread
  // with overrides; quotes are priced on every keystroke of the wizard).
  const lines = [];
  let gramsPiece = 0;
  let hoursPiece = 0;
  let materialPiece = 0;
  for (const part of list(parts)) {
    if (!isObject(part)) continue;
    const line = Object.assign({}, part);
    line.grams = cleanNumber(part.grams, 0, 1_000_000);
    line.hours = cleanNumber(part.hours, 0, 10_000) * factor;
    line.materialCents = materialCents(part, used);
    gramsPiece += line.grams;
    hoursPiece += line.hours;
    materialPiece += line.materialCents;
    lines.push(line);
  }
  const material = materialPiece * n;
  const hours = hoursPiece * n;
  const energy = toCents(hours * cleanNumber(own(printer, 'watts')) / 1000 * used.kwh);
  const wear = toCents(hours * cleanNumber(own(printer, 'wearPerHour')));
  const labor = toCents(used.labor + used.laborHour * hours);

  const extraLines = list(extras)
    .filter((e) => isObject(e) && e.name !== undefined && e.name !== null && String(e.name) !== '')
    .map((e) => {
      const line = Object.assign({}, e);
      line.priceCents = roundHalfUp(cleanNumber(e.priceCents));
      line.perPiece = cleanNumber(e.perPiece, 0, 10_000, 1);
      return line;
    });
  const extrasCents = roundHalfUp(extraLines.reduce((s, e) => s + e.priceCents * e.perPiece * n, 0));

  const subtotal = material + energy + wear + labor + extrasCents;
  const markup = roundHalfUp(subtotal * used.markup / 100);
  const shipping = toCents(used.shipping);
  const beforeDiscount = subtotal + markup + shipping;
  const discount = roundHalfUp(beforeDiscount * used.discount / 100);
  let net = beforeDiscount - discount;
  let minApplied = false;
  const lowest = toCents(used.minPrice);
  if (net < lowest) {
    net = lowest;
    minApplied = true;
  }
  const vat = roundHalfUp(net * used.vatRate / 100);
  const total = net + vat;
  return {
    qty: n,
    lines,
    extraLines,
    gramsPiece,
    hoursPiece,
    grams: gramsPiece * n,
    hours,
    material,
    energy,
    wear,
    labor,
    extras: extrasCents,
    markup,
    shipping,
    discount,
    minApplied,
    net,
    vat,
    total,
    unitPrice: roundHalfUp(total / n),
    rates: used,
  };
}

// The next number of a document series: "NA-2026-001". Each prefix counts
// per local calendar year; the caller stores the returned counters.
export function nextDocNumber(counters, prefix, date = new Date()) {
  const when = date instanceof Date && Number.isFinite(date.getTime()) ? date : new Date();
  const year = when.getFullYear();
  const key = `${prefix ?? ''}-${year}`;
  const old = isObject(counters) ? counters : {};
  const stored = Number(own(old, key));
  const next = (Number.isFinite(stored) ? Math.max(0, Math.floor(stored)) : 0) + 1;
  return { number: `${key}-${String(next).padStart(3, '0')}`, counters: { ...old, [key]: next } };
}

// Guards whole-number rounding against binary noise (0.1 × 3).
const EPS = 1e-9;
const spoolId = (line) => {
  const id = own(own(line, 'spool'), 'id');
  return id === undefined || id === null || id === '' ? null : id;
};

// The spools in stock that hold less than a job needs.
export function stockShortages(lines, qty) {
  const n = quantity(qty);
  const needs = new Map();
  for (const line of list(lines)) {
    const id = spoolId(line);
    if (id === null) continue;
    const had = needs.get(id);
    needs.set(id, { spool: line.spool, need: (had?.need ?? 0) + cleanNumber(line.grams, 0, 1_000_000) * n });
  }
  const out = [];
  for (const [id, { spool, need }] of needs) {
    const left = cleanNumber(spool.left, 0, 10_000_000);
    if (left < need) {
      out.push({ spoolId: id, label: spool.label, need: Math.ceil(need - EPS), left: Math.floor(left + EPS) });
    }
  }
  return out;
}

// What a finished job takes off each spool, in grams to 0.1 g.
export function deductions(parts, qty) {
  const n = Math.max(1, cleanNumber(qty, 0, 100_000, 1));
  const grams = new Map();
  for (const part of list(parts)) {
    const id = spoolId(part);
    if (id === null) continue;
    grams.set(id, (grams.get(id) ?? 0) + cleanNumber(part.grams, 0, 1_000_000) * n);
  }
  return [...grams].map(([id, g]) => ({ spoolId: id, grams: roundHalfUp(g * 10) / 10 }));
}

// What a finished job takes off the extra-items stock, in whole units
// (rounded up per item line).
export function extraDeductions(extras, qty) {
  const n = Math.max(1, cleanNumber(qty, 0, 100_000, 1));
  const counts = new Map();
  for (const extra of list(extras)) {
    const id = own(extra, 'stockId');
    if (id === undefined || id === null || id === '') continue;
    const count = Math.ceil(cleanNumber(extra.perPiece, 0, 10_000, 1) * n - EPS);
    counts.set(id, (counts.get(id) ?? 0) + count);
  }
  return [...counts].map(([id, count]) => ({ stockId: id, count }));
}

// The printer's time correction refined by one real print: 40 % of the old
// factor, 60 % of the measured ratio (estimate taken before any correction).
export function calibratedFactor(old, estimate, actual) {
  const factor = cleanNumber(old, 0.3, 3, 1);
  const est = cleanNumber(estimate);
  const act = cleanNumber(actual);
  if (!(est > 0.01 && act > 0.01)) return factor;
  const measured = Math.min(3, Math.max(0.3, act / est));
  return roundHalfUp((factor * 0.4 + measured * 0.6) * 100) / 100;
}

// The quick calculator of one spool. The caller passes a spool with a
// positive `net` and a job whose fields passed the form's checks.
export function calculatePrint(spool, job) {
  const num = (v) => (Number.isFinite(Number(v)) ? Number(v) : 0);
  const piece = job.unit === 'm'
    ? num(job.amount) * Math.PI * (num(job.diameter) / 2) ** 2 * num(job.density)
    : num(job.amount);
  const qty = num(job.qty);
  const used = piece * qty;
  const material = roundHalfUp(num(spool.priceCents) * used / num(spool.net));
  const hours = qty * num(job.hours);
  const energy = typedCents(hours * num(job.watts) / 1000 * num(job.kwh));
  const wear = typedCents(hours * num(job.wear));
  const labor = typedCents(num(job.labor));
  const subtotal = material + energy + wear + labor;
  const markup = roundHalfUp(subtotal * num(job.markup) / 100);
  const beforeDiscount = subtotal + markup;
  const discount = roundHalfUp(beforeDiscount * Math.min(100, Math.max(0, num(job.discount))) / 100);
  return { used, material, energy, wear, labor, markup, discount, total: beforeDiscount - discount };
}
