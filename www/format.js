// Czech number texts: decimal comma, thousands grouped with a plain space
// (as the messages are written), parsing of typed numbers with a decimal
// comma, the length units of the settings and Czech plural forms. Pure:
// Node tests and workers import it.

export const UNITS = Object.freeze({ mm: 1, cm: 10, in: 25.4 });
export const UNIT_LABELS = Object.freeze({ mm: 'mm', cm: 'cm', in: 'in' });

const unitFactor = (unit) => (Object.hasOwn(UNITS, unit) ? UNITS[unit] : 1);
export const round6 = (v) => Math.round(v * 1e6) / 1e6;

// Czech plural forms: 1 / 2–4 / 5 and more (and 0).
export const plural = (n, one, few, many) => (n === 1 ? one : n >= 2 && n <= 4 ? few : many);

// A count with its word in the right form: "1 těleso", "2 tělesa", "5 těles"
// (the number grouped in thousands).
export const countText = (n, one, few, many) => `${formatNumber(n, 0)} ${plural(n, one, few, many)}`;

// A duration in whole minutes as the dialogs write it: "54 min", "1 h 6 min".
export const durationText = (minutes) => {
  const m = Math.max(0, Math.round(minutes));
  return m >= 60 ? `${Math.floor(m / 60)} h ${m % 60} min` : `${m} min`;
};

function groupThousands(digits) {
  return digits.replace(/\B(?=(\d{3})+(?!\d))/g, ' ');
}

function withComma(fixed, group) {
  const negative = fixed.startsWith('-');
  const [whole, fraction] = (negative ? fixed.slice(1) : fixed).split('.');
  const text = (group ? groupThousands(whole) : whole) + (fraction ? `,${fraction}` : '');
  return negative && /[1-9]/.test(text) ? `-${text}` : text;
}

// A value with exactly `decimals` decimals; a non-zero value that would
// read as 0 is given with 3 significant digits instead. Fields pass
// group false, so what is shown can be typed back as it stands.
export function formatFixed(value, decimals = 1, { group = false } = {}) {
  if (!Number.isFinite(value)) return '';
  const d = Math.max(0, Math.min(6, Math.trunc(decimals)));
  let fixed = value.toFixed(d);
  if (value !== 0 && Number(fixed) === 0) fixed = Number(value.toPrecision(3)).toString();
  if (/e/i.test(fixed)) fixed = value.toFixed(6);
  return withComma(fixed, group);
}

// A value with at most `decimals` decimals and no trailing zeros, grouped:
// the form of numbers inside messages ("1 000", "0,001", "2,5"). Sizes
// written as "800×800×1000 mm" pass group false.
export function formatNumber(value, decimals = 3, { group = true } = {}) {
  if (!Number.isFinite(value)) return '';
  const d = Math.max(0, Math.min(6, Math.trunc(decimals)));
  let fixed = value.toFixed(d);
  if (value !== 0 && Number(fixed) === 0) fixed = Number(value.toPrecision(3)).toString();
  if (/e/i.test(fixed)) fixed = value.toFixed(6);
  if (fixed.includes('.')) fixed = fixed.replace(/\.?0+$/, '');
  return withComma(fixed, group);
}

const NUMBER = /^[-+−]?(\d+([.,]\d*)?|[.,]\d+)$/;

// A typed number: spaces ignored, a decimal comma or point, the minus sign
// of the messages accepted; rounded to 6 decimals. NaN when it is no number.
export function parseNumber(text) {
  if (typeof text === 'number') return Number.isFinite(text) ? round6(text) : NaN;
  if (typeof text !== 'string') return NaN;
  const compact = text.replace(/[\s\u00a0\u202f]/g, '');
  if (!NUMBER.test(compact)) return NaN;
  const value = Number(compact.replace('−', '-').replace(',', '.'));
  return Number.isFinite(value) ? round6(value) : NaN;
}

// Millimetres in the display unit and back (the latter rounded to 6 decimals).
export const toDisplay = (mm, unit) => mm / unitFactor(unit);
export const fromDisplay = (value, unit) => round6(value * unitFactor(unit));

// A length field's text in the display unit with the settings' precision.
export const lengthText = (mm, unit, precision) => formatFixed(toDisplay(mm, unit), precision);

// "Hodnota musí být v rozsahu 1 až 1 000 mm." with the limits (given in
// millimetres, or in degrees when unit is "°") turned into the display unit.
export function rangeMessage(min, max, unit) {
  if (unit === '°') return `Hodnota musí být v rozsahu ${formatNumber(min)} až ${formatNumber(max)} °.`;
  const label = UNIT_LABELS[unit] ?? 'mm';
  return `Hodnota musí být v rozsahu ${formatNumber(toDisplay(min, unit), 4)} až ${formatNumber(toDisplay(max, unit), 4)} ${label}.`;
}

// Money from hundredths in the Czech currency format of CZK or EUR
// ("1 234,50 Kč"): the one money text of the workshop.
const moneyFormats = new Map();
export function formatMoney(cents, currency = 'CZK') {
  const code = currency === 'EUR' ? 'EUR' : 'CZK';
  let format = moneyFormats.get(code);
  if (!format) moneyFormats.set(code, format = new Intl.NumberFormat('cs-CZ', { style: 'currency', currency: code }));
  const n = Number(cents);
  return format.format(Number.isFinite(n) ? n / 100 : 0);
}

// Grams in the Czech number format with at most two decimals: "1 234,5 g".
const gramsFormat = new Intl.NumberFormat('cs-CZ', { maximumFractionDigits: 2 });
export function formatGrams(grams) {
  const n = Number(grams);
  return `${gramsFormat.format(Number.isFinite(n) ? n : 0)} g`;
}
