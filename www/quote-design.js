// The quote design: the workshop's look of quotes, cards and documents
// (template, accent, logo position, what is shown, the payment account and
// the order package's defaults). One record in local storage; every read and
// every write passes the cleaning, so a design is always complete and valid.
// Storage is injectable; unreadable storage gives the defaults.

import { announceStorageWrite } from './idb.js';

export const QUOTE_DESIGN_KEY = 'plaxitor-quote-design';

export const QUOTE_TEMPLATES = Object.freeze([
  Object.freeze({ id: 'modern', label: 'Moderní dílna (barevná hlavička)' }),
  Object.freeze({ id: 'minimal', label: 'Minimalistická (černobílá / úsporný tisk)' }),
  Object.freeze({ id: 'craft', label: 'Prémiová tmavá hlavička' }),
  Object.freeze({ id: 'compact', label: 'Kompaktní karta / rychlý souhrn' }),
]);

const DEFAULTS = Object.freeze({
  template: 'modern',
  accent: '#0f766e',
  logoAlign: 'left',
  showBreakdown: true,
  showTechInfo: true,
  showQrPayment: false,
  iban: '',
  validDays: 14,
  footerNote: '',
  zipFolder: 'Zakazka-{nazev}',
  zipIncludeQuote: true,
  zipIncludeCare: true,
  zipIncludeStl: true,
  zipInclude3mf: false,
  zipIncludePreview: true,
  zipThankYou: 'Děkujeme za zakázku! V případě potřeby dotisku nebo úprav se kdykoli ozvěte.',
});

const BOOLEANS = ['showBreakdown', 'showTechInfo', 'showQrPayment', 'zipIncludeQuote', 'zipIncludeCare', 'zipIncludeStl', 'zipInclude3mf', 'zipIncludePreview'];

export const defaultQuoteDesign = () => ({ ...DEFAULTS });

const defaultStorage = () => globalThis.localStorage;
const textCut = (v, max) => (typeof v === 'string' ? v.trim().slice(0, max) : '');

/* cleanQuoteDesign(record) → a complete, valid design; every damaged or
 * missing field takes its default. */
export function cleanQuoteDesign(record) {
  const d = typeof record === 'object' && record !== null && !Array.isArray(record) ? record : {};
  const design = defaultQuoteDesign();
  if (QUOTE_TEMPLATES.some((t) => t.id === d.template)) design.template = d.template;
  if (typeof d.accent === 'string' && /^#[0-9a-fA-F]{6}$/.test(d.accent)) design.accent = d.accent;
  if (['left', 'center', 'right'].includes(d.logoAlign)) design.logoAlign = d.logoAlign;
  for (const key of BOOLEANS) if (typeof d[key] === 'boolean') design[key] = d[key];
  design.iban = textCut(d.iban, 48);
  // numbers convert the usual way: "" and null count as 0 (so 1 day), a missing value keeps 14
  const days = typeof d.validDays === 'object' && d.validDays !== null ? Number.NaN : Number(d.validDays);
  if (d.validDays === null || Number.isFinite(days)) design.validDays = Math.min(365, Math.max(1, Math.round(days || 0)));
  design.footerNote = textCut(d.footerNote, 500);
  const folder = textCut(d.zipFolder, 80);
  if (folder) design.zipFolder = folder;
  if (typeof d.zipThankYou === 'string') design.zipThankYou = textCut(d.zipThankYou, 500);
  return design;
}

/* loadQuoteDesign(storage) → the cleaned stored design, or the defaults. */
export function loadQuoteDesign(storage = defaultStorage()) {
  try {
    return cleanQuoteDesign(JSON.parse(storage.getItem(QUOTE_DESIGN_KEY)));
  } catch {
    return defaultQuoteDesign();
  }
}

/* saveQuoteDesign(design, storage) → the cleaned design, stored when the
 * storage takes it (its errors are ignored) and announced as a write. */
export function saveQuoteDesign(design, storage = defaultStorage()) {
  const clean = cleanQuoteDesign(design);
  try {
    storage.setItem(QUOTE_DESIGN_KEY, JSON.stringify(clean));
    if (storage === globalThis.localStorage) announceStorageWrite([QUOTE_DESIGN_KEY]);
  } catch { /* the design still holds for this run */ }
  return clean;
}
