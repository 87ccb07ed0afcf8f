// The record rules every workshop screen shares: pieces and percentage of
// a spool, the traffic light of the stock, swatches, the steps of a spool
// card, the records of the add and detail dialogs, the shopping list and
// the workshop backup file. Pure: Node tests import it.

import { fold, colorHex, brands, colors, catalogValue } from './filament-catalog.js';
import { cleanNumber, typedCents } from './quote-calc.js';
import { formatMoney, parseNumber } from './format.js';
import { STOCK_STORES } from './idb.js';

const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const isPlain = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const round2 = (v) => Math.round(v * 100) / 100;
const text = (v, max) => (v === undefined || v === null ? '' : String(v).trim().slice(0, max));
// A typed number with a decimal comma allowed; NaN when it is none.
const typed = (v) => (typeof v === 'number' ? v : parseNumber(typeof v === 'string' ? v : ''));

export const HEX = /^#[0-9a-f]{6}$/i;
export const FALLBACK_SWATCH = '#2dd4bf';
export const FINISHES = Object.freeze(['lesk', 'mat', 'silk']);
export const QUALITIES = Object.freeze(['good', 'medium', 'bad']);
export const spoolFinish = (spool) => (FINISHES.includes(spool?.finish) ? spool.finish : 'lesk');
export const spoolQuality = (spool) => (QUALITIES.includes(spool?.quality) ? spool.quality : 'good');

// Spools of this kind in stock; a record without `qty` is one piece while
// grams are left.
export function spoolPieces(spool) {
  if (finite(spool?.qty)) return Math.max(0, Math.round(spool.qty));
  return Number(spool?.left) > 0 ? 1 : 0;
}

export function spoolPercent(spool) {
  const net = Number(spool?.net);
  const left = Number(spool?.left);
  if (!(net > 0) || !Number.isFinite(net) || !Number.isFinite(left)) return 0;
  return Math.min(100, Math.max(0, Math.round(left / net * 100)));
}

// The red and amber limits in pieces.
export function stockLimits(profile) {
  const empty = Math.max(0, cleanNumber(profile?.emptyQty ?? 0, -Infinity, Infinity, 0));
  const min = Math.max(empty, cleanNumber(profile?.minQty ?? 1, -Infinity, Infinity, 1));
  return { empty, min };
}

export function stockLevel(spool, profile) {
  const pieces = spoolPieces(spool);
  const { empty, min } = stockLimits(profile);
  if (pieces <= empty) return 'empty';
  if (pieces <= min) return 'min';
  return 'ok';
}

export const LEVEL_COLORS = Object.freeze({ ok: '#22c55e', min: '#f59e0b', empty: '#ef4444' });

export const isLowSpool = (spool, profile) => spoolPercent(spool) <= 20 || stockLevel(spool, profile) !== 'ok';

const COLOR_KEYS = Object.keys(colorHex);

// The swatch of a spool: its own hex, its colour's, the first colour named
// in its label, else the teal of the workshop.
export function spoolSwatch(spool) {
  if (typeof spool?.hex === 'string' && HEX.test(spool.hex)) return spool.hex;
  const color = fold(spool?.color);
  if (color !== '' && Object.hasOwn(colorHex, color)) return colorHex[color];
  const label = fold(spool?.label);
  const key = COLOR_KEYS.find((k) => label.includes(k));
  return key ? colorHex[key] : FALLBACK_SWATCH;
}

// "＋1 ks" / "−1 ks": a changed copy. Removing the last piece empties the
// spool; adding one to an empty spool opens a fresh one.
export function stepPieces(spool, delta) {
  const qty = Math.max(0, spoolPieces(spool) + (delta > 0 ? 1 : -1));
  let left = Number.isFinite(Number(spool.left)) ? Number(spool.left) : 0;
  if (qty === 0) left = 0;
  else if (left === 0 && delta > 0) left = Number(spool.net) > 0 ? Number(spool.net) : 1000;
  return { ...spool, qty, left };
}

const leftOf = (net, percent) => round2(net * percent / 100);
const netOf = (spool) => (Number(spool?.net) > 0 ? Number(spool.net) : 1000);

// "−10 %": a changed copy.
export function stepPercent(spool, delta = -10) {
  const percent = Math.min(100, Math.max(0, spoolPercent(spool) + delta));
  return { ...spool, left: leftOf(netOf(spool), percent) };
}

// The record of the add dialog from the values as typed.
export function spoolFromForm(form) {
  const material = text(form.material, 40) || 'PLA';
  const brand = catalogValue(text(form.brand, 80), brands).slice(0, 80);
  const color = catalogValue(text(form.color, 80), colors).slice(0, 80);
  const label = text(form.label, 80) || [material, color, brand].filter(Boolean).join(' · ').slice(0, 80) || material;
  const chosen = typed(form.net);
  const net = chosen > 0 ? chosen : 1000;
  const count = typed(form.pieces);
  const pieces = Number.isFinite(count) ? Math.max(0, Math.round(count)) : 0;
  const slider = typed(form.percent);
  const percent = pieces === 0 ? 0 : Math.min(100, Math.max(0, Number.isFinite(slider) ? slider : 100));
  const price = typed(form.price);
  return {
    label,
    material,
    brand,
    color,
    printTemp: text(form.printTemp, 40),
    hex: typeof form.hex === 'string' && HEX.test(form.hex) ? form.hex : '',
    finish: spoolFinish(form),
    quality: spoolQuality(form),
    qty: pieces,
    net,
    left: leftOf(net, percent),
    priceCents: Number.isFinite(price) ? Math.max(0, typedCents(price)) : 0,
    note: text(form.note, 400),
  };
}

export const CALIBRATION = Object.freeze({
  nozzle: [0, 450], bed: [0, 160], flow: [50, 150], pa: [0, 2], retract: [0, 20],
});

// "Uložit změny": the fields the form holds; `percent` null (untouched)
// keeps the grams as they are, so a note-only edit never rounds them to
// the slider's step.
export function editedSpool(spool, form) {
  const out = { ...spool };
  // A spool without a positive net weight has no percentage to set.
  if (form.percent !== null && form.percent !== undefined && Number(spool.net) > 0) {
    const p = typed(form.percent);
    if (Number.isFinite(p)) out.left = leftOf(Number(spool.net), Math.min(100, Math.max(0, p)));
  }
  if (form.pieces !== undefined) {
    const n = typed(form.pieces);
    if (Number.isFinite(n)) out.qty = Math.max(0, Math.round(n));
  }
  if (form.finish !== undefined) out.finish = spoolFinish(form);
  if (form.quality !== undefined) out.quality = spoolQuality(form);
  if (form.printTemp !== undefined) out.printTemp = text(form.printTemp, 40);
  if (form.note !== undefined) out.note = text(form.note, 400);
  if (isPlain(form.calibration)) {
    const calibration = {};
    for (const [key, [min, max]] of Object.entries(CALIBRATION)) {
      const raw = form.calibration[key];
      const n = raw === '' || raw === null || raw === undefined ? NaN : typed(raw);
      calibration[key] = Number.isFinite(n) ? Math.min(max, Math.max(min, n)) : null;
    }
    out.calibration = calibration;
  }
  return out;
}

// Spools below their limits with what to buy and its estimated price.
export function shoppingList(spools, profile) {
  const { min } = stockLimits(profile);
  const currency = profile?.currency;
  const rows = [];
  for (const spool of Array.isArray(spools) ? spools : []) {
    if (stockLevel(spool, profile) === 'ok') continue;
    const need = Math.max(1, min + 1 - spoolPieces(spool));
    rows.push({ spool, need, estimate: need * Math.round(cleanNumber(spool.priceCents)) });
  }
  const sum = rows.reduce((s, r) => s + r.estimate, 0);
  const lines = ['Nákupní seznam filamentů (Morvanel)'];
  for (const { spool, need, estimate } of rows) {
    const details = [spool.material, spool.brand, spool.color].map((v) => text(v, 80)).filter(Boolean).join(', ');
    lines.push(`- ${need}× ${text(spool.label, 80)}${details ? ` (${details})` : ''} — skladem ${spoolPieces(spool)} ks, cca ${formatMoney(estimate, currency)}`);
  }
  lines.push(`Odhad celkem: ${formatMoney(sum, currency)}`);
  return { rows, sum, text: lines.join('\n') };
}

export const BACKUP_FORMAT = 'plaxitor-print-workshop';
export const NOT_A_BACKUP = 'Soubor není platná záloha dílny Morvanel.';

export const isWorkshopBackup = (doc) => isPlain(doc) && doc.format === BACKUP_FORMAT
  && Array.isArray(doc.spools) && Array.isArray(doc.printers);

const validId = (id) => id === undefined || finite(id) || (typeof id === 'string' && id !== '');

// "" when every row of the backup can be restored, else the Czech message.
export function workshopBackupError(doc) {
  if (!isWorkshopBackup(doc)) return NOT_A_BACKUP;
  for (const store of STOCK_STORES) {
    const rows = doc[store] ?? [];
    if (!Array.isArray(rows)) return NOT_A_BACKUP;
    if (!rows.every((row) => isPlain(row) && validId(row.id))) return `Záloha dílny je poškozená: neplatný záznam v seznamu „${store}“.`;
  }
  return '';
}

export function workshopBackup({ profile, quoteDesign, stores, now = new Date() } = {}) {
  const doc = {
    format: BACKUP_FORMAT,
    version: 1,
    exportedAt: now.toISOString(),
    profile: profile ?? {},
    quoteDesign: quoteDesign ?? null,
  };
  for (const store of ['spools', 'printers', 'quotes', 'prints']) doc[store] = Array.isArray(stores?.[store]) ? stores[store] : [];
  return doc;
}

export const workshopBackupName = (date = new Date()) => `Morvanel-dilna-zaloha-${date.toISOString().slice(0, 10)}.json`;
