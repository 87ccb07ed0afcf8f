// The document studio's records: the six templates, a template's fresh
// document, the totals of a document and the merge of two studio stores.
// Amounts are currency units with decimals. Pure: no DOM.

import { formatDate } from './app-text.js';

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
const isRecord = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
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
