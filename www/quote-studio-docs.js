// The document studio's records: the six templates, a template's fresh
// document, the totals of a document and the merge of two studio stores.
// Amounts are currency units with decimals. Pure: no DOM.

import { formatDate } from './app-text.js';
import { durationText } from './format.js';
import { nextDocNumber } from './quote-calc.js';
import { isRecord } from './checks.js';

export const DOC_TEMPLATES = Object.freeze([
  ['quote', '💰', 'Nabídka', 'Cenová nabídka', 'Podrobná nabídka 3D tisku nebo zakázky s položkami, slevou a platností.', 'Cenova-nabidka', 'NA'],
  ['quick', '📋', 'Rychlá', 'Rychlý ceník / nabídka', 'Čistá krátká nabídka jen s jasnou cenou, termínem a kontaktem.', 'Rychla-nabidka', 'RN'],
  ['invoice', '🧾', 'Doklad', 'Faktura / Vyúčtování', 'Úplné vyúčtování zakázky s IČO, splatností, VS, DPH a QR Platbou.', 'Faktura', 'FA'],
  ['deposit', '⚡', 'Záloha', 'Zálohová výzva', 'Výzva k úhradě zálohy před tiskem s automatickým QR kódem.', 'Zalohova-vyzva', 'ZF'],
  ['handover', '📦', 'Protokol', 'Předávací protokol', 'Předání hotových výtisků s kontrolou kvality, péčí a podpisy.', 'Predavaci-protokol', 'PP'],
  ['jobsheet', '🛠️', 'Dílna', 'Zakázkový list', 'Výrobní karta zakázky pro dílnu (tiskárna, filament, parametry, checklist).', 'Zakazkovy-list', 'ZL'],
].map(([id, icon, badge, title, description, filePrefix, numberPrefix]) => Object.freeze({ id, icon, badge, title, description, filePrefix, numberPrefix })));

export const docTemplate = (id) => DOC_TEMPLATES.find((t) => t.id === id) ?? null;

const DAY_MS = 86_400_000;
const text = (v) => (typeof v === 'string' ? v.trim() : '');
const finite = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : Number.isFinite(Number(v)) && v !== '' && v !== null ? Number(v) : 0);
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

const HANDOVER_CHECKS = [
  ['Počet kusů a rozměry odpovídají zadání', true],
  ['Povrch bez vad, podložky a podpory očištěny', true],
  ['Zákazník seznámen s péčí o materiál (teplotní limit)', true],
  ['Předán zdrojový 3D model (.STL / .3MF)', false],
];
const JOB_CHECKS = [
  ['Model zkontrolován a naslicován (orientace, podpory)', true],
  ['Filament vysušen a zkontrolována zásoba na cívce', false],
  ['První vrstva a rozměrová kontrola OK', false],
  ['Očištěno, zabaleno a připraveno k odeslání', false],
];
const checks = (list) => list.map(([label, checked]) => ({ label, checked }));

// What each template sets over the common defaults.
function templateDefaults(id, { validDays, vatRate, printerName }) {
  switch (id) {
    case 'quick':
      return { docTitle: 'Cenová nabídka', display: 'RN', dueLabel: 'Platnost do', days: validDays, subject: '3D tisk na zakázku',
        intro: 'Dobrý den, zasílám rychlou cenovou nabídku na výrobu vašeho dílu. Dodací lhůta 2–4 pracovní dny od potvrzení.',
        footer: 'Cena je konečná. V případě zájmu stačí potvrdit e-mailem nebo zprávou.' };
    case 'invoice':
      return { docTitle: vatRate > 0 ? 'Faktura — daňový doklad' : 'Faktura', display: 'FA', dueLabel: 'Datum splatnosti', days: 14, showQr: true,
        subject: 'Vyúčtování zakázky 3D tisku', intro: 'Fakturujeme Vám za zhotovení a dodání následujících položek:',
        footer: 'Prosíme o úhradu převodem na uvedený účet pod variabilním symbolem. Děkujeme za vaši zakázku!' };
    case 'deposit':
      return { docTitle: 'Zálohová výzva k platbě', display: 'ZF', dueLabel: 'Splatnost zálohy', days: 7, showQr: true, depositPct: 50,
        subject: 'Záloha na zakázkovou výrobu 3D tisku',
        intro: 'Po připsání zálohy zahájíme okamžitě tisk vaší zakázky. Doplatek uhradíte při předání hotových dílů.',
        footer: 'Zálohová výzva není daňovým dokladem. Po dokončení zakázky vystavíme konečné vyúčtování.' };
    case 'handover':
      return { docTitle: 'Předávací protokol zakázky', display: 'PP', dueLabel: 'Datum předání', days: 0, showQr: false, showPrices: false,
        showChecklist: true, showSignatures: true, checklistTitle: 'Kontrola při předání', checklist: checks(HANDOVER_CHECKS),
        subject: 'Předání hotových 3D výtisků',
        intro: 'Tímto potvrzujeme předání a převzetí níže uvedených zhotovených dílů v požadovaném množství a kvalitě.',
        footer: 'Péče o výtisk: PLA nevystavujte teplotám nad 55 °C (přímé slunce / auto), PETG do 75 °C. Čistěte vlažnou vodou.' };
    case 'jobsheet':
      return { docTitle: 'Zakázkový list dílny', display: 'ZL', dueLabel: 'Termín dokončení', days: 3, showQr: false, showChecklist: true,
        checklistTitle: 'Výrobní kontrolní seznam', checklist: checks(JOB_CHECKS),
        subject: printerName ? `Výrobní zadání · Tiskárna: ${printerName}` : 'Výrobní zadání', intro: '', footer: '' };
    default:
      return { docTitle: 'Cenová nabídka 3D tisku', display: 'CN', dueLabel: 'Platnost nabídky do', days: validDays, subject: 'Zakázkový 3D tisk',
        intro: 'Na základě vaší poptávky předkládáme nezávaznou cenovou nabídku na zhotovení 3D výtisků včetně přípravy a kontroly.',
        footer: `Platnost cenové nabídky je ${validDays} dní. Dodací lhůta 3–5 pracovních dnů od schválení. Cena je konečná.` };
  }
}

/*
 * buildDefaultDoc(templateId, {profile, design, printerName, supplier, date})
 * → a fresh document of the template (an unknown id gives the quote's): the
 * workshop profile's details with the stored supplier's laid over them, the
 * design's account (else the supplier's), validity and footer note.
 */
export function buildDefaultDoc(templateId, { profile, design, printerName, supplier, date = new Date() } = {}) {
  const id = docTemplate(templateId) ? templateId : 'quote';
  const p = isRecord(profile) ? profile : {}, d = isRecord(design) ? design : {}, s = isRecord(supplier) ? supplier : {};
  const today = date instanceof Date && Number.isFinite(date.getTime()) ? date : new Date();
  const validDays = typeof d.validDays === 'number' && Number.isFinite(d.validDays) ? d.validDays : 14;
  const vatRate = finite(p.vatRate);
  const t = templateDefaults(id, { validDays, vatRate, printerName: text(printerName) });
  const year = today.getFullYear();
  const designIban = text(d.iban);
  return {
    templateId: id,
    shopName: text(s.shopName) || text(p.shopName),
    shopAddress: text(s.shopAddress) || text(p.shopAddress),
    shopId: text(s.shopId) || text(p.shopId),
    shopContact: text(s.shopContact) || text(p.contact),
    customerName: '', customerAddress: '', customerContact: '',
    docTitle: t.docTitle,
    docNumber: `${t.display}-${year}-001`,
    issueDate: formatDate(today),
    dueDate: formatDate(today.getTime() + t.days * DAY_MS),
    dueLabel: t.dueLabel,
    vs: `${year}001`,
    iban: designIban || text(s.iban),
    showQr: t.showQr ?? d.showQrPayment === true,
    showPrices: t.showPrices ?? true,
    showChecklist: t.showChecklist ?? false,
    showSignatures: t.showSignatures ?? false,
    vatRate,
    discountPct: 0,
    depositPct: t.depositPct ?? 50,
    subject: t.subject,
    intro: t.intro,
    note: text(d.footerNote) || text(p.note) || t.footer,
    items: [{ name: '', qty: 1, unit: 'ks', unitPrice: 0 }],
    checklistTitle: t.checklistTitle ?? 'Kontrola zakázky',
    checklist: t.checklist ?? [],
    signLeft: 'Za dílnu / Předal',
    signRight: 'Zákazník / Převzal',
  };
}

/*
 * computeDocTotals(doc) → {subtotal, discountPct, discount, afterDiscount,
 * vatRate, vat, grandTotal, depositPct, amountDue}, unrounded; negative
 * quantities and prices count as 0, the rates are clamped.
 */
export function computeDocTotals(doc) {
  const d = isRecord(doc) ? doc : {};
  const items = Array.isArray(d.items) ? d.items : [];
  const subtotal = items.reduce((sum, item) => sum + Math.max(0, finite(item?.qty)) * Math.max(0, finite(item?.unitPrice)), 0);
  const discountPct = clamp(finite(d.discountPct), 0, 100);
  const discount = subtotal * discountPct / 100;
  const afterDiscount = Math.max(0, subtotal - discount);
  const vatRate = clamp(finite(d.vatRate), 0, 50);
  const vat = afterDiscount * vatRate / 100;
  const grandTotal = afterDiscount + vat;
  const deposit = finite(d.depositPct);
  const depositPct = deposit === 0 ? 50 : clamp(deposit, 1, 100);
  const amountDue = d.templateId === 'deposit' ? grandTotal * depositPct / 100 : grandTotal;
  return { subtotal, discountPct, discount, afterDiscount, vatRate, vat, grandTotal, depositPct, amountDue };
}

/*
 * mergeStudioStores(local, incoming) → the incoming studio record with each
 * numbering counter at the larger of both, so numbers never roll back when
 * an older device's record wins a sync or a restore.
 */
export function mergeStudioStores(local, incoming) {
  const base = isRecord(incoming) ? incoming : isRecord(local) ? local : {};
  const counters = {};
  for (const source of [local?.counters, incoming?.counters]) {
    if (!isRecord(source)) continue;
    for (const [key, value] of Object.entries(source)) {
      const n = Number(value);
      if (Number.isFinite(n) && n > (counters[key] ?? -Infinity)) counters[key] = Math.max(0, Math.floor(n));
    }
  }
  return { ...base, counters };
}

const round2 = (v) => Math.round(v * 100) / 100;
const pieces = (quote) => Math.max(1, Math.round(finite(quote?.job?.qty)) || 1);
const join = (list, sep) => list.filter((v) => v).join(sep);
const decimalComma = (v) => String(v).replace('.', ',');

// A part's material name: its spool's label, else its material, else the quote's spool.
const materialOf = (part, quote) => text(part?.spool?.label) || text(part?.material) || text(quote?.spool?.label);

function extraItems(quote, n) {
  const extras = Array.isArray(quote?.extras) ? quote.extras : [];
  return extras.filter((e) => text(e?.name)).map((e) => ({
    name: text(e.name), qty: Math.ceil((e.perPiece === undefined || e.perPiece === null ? 1 : finite(e.perPiece)) * n), unit: 'ks', unitPrice: 0,
  }));
}

/* quoteItems(templateId, quote) → the document's items from a saved quote;
 * priced documents take the quote's net price (already discounted, without
 * VAT) less shipping per piece, and shipping as its own row. */
export function quoteItems(templateId, quote) {
  const n = pieces(quote);
  const parts = (Array.isArray(quote?.parts) ? quote.parts : []).filter(isRecord);
  const job = text(quote?.job?.job);
  if (templateId === 'handover' || templateId === 'jobsheet') {
    const items = parts.map((part) => {
      let name = join([text(part.name) || 'Díl', materialOf(part, quote)], ' — ');
      if (templateId === 'jobsheet') {
        const minutes = finite(part.hours) * 60;
        name += ` (~${Math.round(finite(part.grams))} g${Math.round(minutes) > 0 ? `, ${durationText(minutes)}` : ''})`;
      }
      return { name, qty: n, unit: 'ks', unitPrice: 0 };
    });
    if (!items.length) items.push({ name: join([job || '3D tisk', text(quote?.spool?.label)], ' — '), qty: n, unit: 'ks', unitPrice: 0 });
    return [...items, ...extraItems(quote, n)];
  }
  const materials = [...new Set(parts.map((part) => materialOf(part, quote)).filter((m) => m))];
  const materialText = materials.length ? materials.join(', ') : text(quote?.spool?.label);
  const extras = (Array.isArray(quote?.extras) ? quote.extras : []).filter((e) => text(e?.name));
  let name = `3D tisk — ${job || 'zakázka'}${materialText ? ` (${materialText})` : ''}`;
  if (extras.length) name += `, včetně: ${extras.map((e) => `${e.perPiece === undefined || e.perPiece === null ? 1 : finite(e.perPiece)}× ${text(e.name)}`).join(', ')}`;
  const cost = quote?.cost ?? {};
  const net = finite(cost.net !== undefined && cost.net !== null ? cost.net : cost.total) / 100;
  const shipping = Math.max(0, finite(cost.shipping) / 100);
  const items = [{ name, qty: n, unit: 'ks', unitPrice: round2((net - shipping) / n) }];
  if (shipping > 0) items.push({ name: 'Doprava a balné', qty: 1, unit: 'ks', unitPrice: shipping });
  return items;
}

/*
 * documentFromQuote(templateId, quote, {profile, design, printerName,
 * supplier, date, counters}) → {doc, counters}: a fresh document of the
 * template numbered by the stored counters and filled from the saved quote;
 * null for an unknown template.
 */
export function documentFromQuote(templateId, quote, { counters, ...context } = {}) {
  const template = docTemplate(templateId);
  if (!template) return null;
  const date = context.date instanceof Date && Number.isFinite(context.date.getTime()) ? context.date : new Date();
  const doc = buildDefaultDoc(templateId, { ...context, date });
  const numbered = nextDocNumber(counters, template.numberPrefix, date);
  doc.docNumber = numbered.number;
  doc.vs = numbered.number.replace(/\D/g, '').slice(-10);
  const q = isRecord(quote) ? quote : {};
  const customer = isRecord(q.customer) ? q.customer : {};
  const ico = text(customer.ico);
  doc.customerName = text(customer.name) || text(q.job?.client);
  doc.customerAddress = join([text(customer.address), ico ? `IČO: ${ico}` : ''], ' · ');
  doc.customerContact = join([text(customer.email), text(customer.phone)], ' · ');
  const job = text(q.job?.job);
  if (job) doc.subject = templateId === 'jobsheet' ? `Výroba: ${job}` : job;
  doc.items = quoteItems(templateId, q);
  doc.vatRate = finite(q.cost?.vatRate);
  doc.discountPct = 0;
  if (templateId === 'jobsheet') {
    doc.showPrices = false;
    const printer = text(q.meta?.printerName), layer = finite(q.settings?.layerHeight), infill = finite(q.settings?.infill);
    const grams = finite(q.cost?.grams ?? q.cost?.used), minutes = finite(q.cost?.hours) * 60;
    doc.intro = join([
      printer ? `Tiskárna: ${printer}` : '', layer > 0 ? `vrstva ${decimalComma(layer)} mm` : '', infill > 0 ? `výplň ${infill} %` : '',
      grams > 0 ? `celkem ~${Math.round(grams)} g` : '', Math.round(minutes) > 0 ? `tisk ~${durationText(minutes)}` : '',
    ], ' · ');
  }
  return { doc, counters: numbered.counters };
}

/* loadQuoteIntoDoc(doc, quote) → the open document with the saved quote's
 * client, job and price: one item at the quote's net price (its total only
 * without a net) per piece; the document's discount stays, as the quote's
 * price is already discounted. */
export function loadQuoteIntoDoc(doc, quote) {
  const q = isRecord(quote) ? quote : {};
  const n = pieces(q);
  const next = { ...doc };
  const client = text(q.job?.client), job = text(q.job?.job), label = text(q.spool?.label);
  if (client) next.customerName = client;
  if (job) next.subject = job;
  const cost = q.cost ?? {};
  const price = finite(cost.net !== undefined && cost.net !== null ? cost.net : cost.total);
  next.items = [{ name: `${job || '3D tisk'}${label ? ` (${label})` : ''}`, qty: n, unit: 'ks', unitPrice: round2(price / 100 / n) }];
  return next;
}
