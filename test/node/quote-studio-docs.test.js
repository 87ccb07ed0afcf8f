// The document studio's records: the templates, every template's fresh
// document, the totals with their clamps, and the merge of studio stores.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  DOC_TEMPLATES, buildDefaultDoc, computeDocTotals, mergeStudioStores, documentFromQuote, loadQuoteIntoDoc,
} from '../../www/quote-studio-docs.js';
import { nextDocNumber } from '../../www/quote-calc.js';

const DATE = new Date(2026, 2, 3, 10);
const profile = { shopName: 'Dílna Brno', contact: 'dilna@example.org', shopAddress: 'Údolní 1', shopId: 'IČO 123', vatRate: 21, note: 'Poznámka profilu' };

test('templates in gallery order with their prefixes', () => {
  assert.deepEqual(DOC_TEMPLATES.map((t) => [t.id, t.icon, t.filePrefix, t.numberPrefix]), [
    ['quote', '💰', 'Cenova-nabidka', 'NA'], ['quick', '📋', 'Rychla-nabidka', 'RN'], ['invoice', '🧾', 'Faktura', 'FA'],
    ['deposit', '⚡', 'Zalohova-vyzva', 'ZF'], ['handover', '📦', 'Predavaci-protokol', 'PP'], ['jobsheet', '🛠️', 'Zakazkovy-list', 'ZL'],
  ]);
  assert.equal(DOC_TEMPLATES[2].title, 'Faktura / Vyúčtování');
});

test('all six templates\' defaults', () => {
  const design = { validDays: 10, iban: '', showQrPayment: false, footerNote: '' };
  const table = [
    ['quote', 'Cenová nabídka 3D tisku', 'CN-2026-001', 'Platnost nabídky do', '13. 3. 2026', [false, true, false, false], 'Zakázkový 3D tisk'],
    ['quick', 'Cenová nabídka', 'RN-2026-001', 'Platnost do', '13. 3. 2026', [false, true, false, false], '3D tisk na zakázku'],
    ['invoice', 'Faktura — daňový doklad', 'FA-2026-001', 'Datum splatnosti', '17. 3. 2026', [true, true, false, false], 'Vyúčtování zakázky 3D tisku'],
    ['deposit', 'Zálohová výzva k platbě', 'ZF-2026-001', 'Splatnost zálohy', '10. 3. 2026', [true, true, false, false], 'Záloha na zakázkovou výrobu 3D tisku'],
    ['handover', 'Předávací protokol zakázky', 'PP-2026-001', 'Datum předání', '3. 3. 2026', [false, false, true, true], 'Předání hotových 3D výtisků'],
    ['jobsheet', 'Zakázkový list dílny', 'ZL-2026-001', 'Termín dokončení', '6. 3. 2026', [false, true, true, false], 'Výrobní zadání · Tiskárna: MK4'],
  ];
  for (const [id, title, number, dueLabel, dueDate, shows, subject] of table) {
    const doc = buildDefaultDoc(id, { profile: { ...profile, note: '' }, design, printerName: 'MK4', date: DATE });
    assert.deepEqual(
      [doc.templateId, doc.docTitle, doc.docNumber, doc.dueLabel, doc.issueDate, doc.dueDate, [doc.showQr, doc.showPrices, doc.showChecklist, doc.showSignatures], doc.subject],
      [id, title, number, dueLabel, '3. 3. 2026', dueDate, shows, subject], id);
    assert.deepEqual([doc.vs, doc.vatRate, doc.discountPct, doc.depositPct], ['2026001', 21, 0, 50]);
    assert.deepEqual(doc.items, [{ name: '', qty: 1, unit: 'ks', unitPrice: 0 }]);
    assert.deepEqual([doc.shopName, doc.shopContact, doc.shopAddress, doc.shopId], ['Dílna Brno', 'dilna@example.org', 'Údolní 1', 'IČO 123']);
    assert.deepEqual([doc.signLeft, doc.signRight], ['Za dílnu / Předal', 'Zákazník / Převzal']);
  }
  const quote = buildDefaultDoc('quote', { profile: { ...profile, note: '' }, design, date: DATE });
  assert.equal(quote.note, 'Platnost cenové nabídky je 10 dní. Dodací lhůta 3–5 pracovních dnů od schválení. Cena je konečná.');
  assert.equal(quote.checklistTitle, 'Kontrola zakázky');
  const handover = buildDefaultDoc('handover', { profile, design: { showQrPayment: true }, date: DATE });
  assert.equal(handover.showQr, false);
  assert.equal(handover.checklistTitle, 'Kontrola při předání');
  assert.deepEqual(handover.checklist.map((c) => c.checked), [true, true, true, false]);
  const job = buildDefaultDoc('jobsheet', { profile: {}, design: {}, date: DATE });
  assert.deepEqual([job.subject, job.intro, job.note, job.checklist.map((c) => c.checked)], ['Výrobní zadání', '', '', [true, false, false, false]]);
  assert.equal(job.dueDate, '6. 3. 2026');
  // missing validity is 14 days; no VAT gives the plain invoice title; unknown templates give the quote
  assert.equal(buildDefaultDoc('quote', { date: DATE }).dueDate, '17. 3. 2026');
  assert.equal(buildDefaultDoc('invoice', { profile: { vatRate: 0 }, date: DATE }).docTitle, 'Faktura');
  assert.equal(buildDefaultDoc('nope', { date: DATE }).templateId, 'quote');
});

test('footer, account and supplier precedence', () => {
  const supplier = { shopName: 'Sklad s.r.o.', shopAddress: '', shopId: 'IČO 9', shopContact: '', iban: 'SK31 1200 0000 1987 4263 7541' };
  const a = buildDefaultDoc('invoice', { profile, design: { iban: 'CZ65 0800 0000 1920 0014 5399', footerNote: 'Vzor' }, supplier, date: DATE });
  assert.deepEqual([a.shopName, a.shopAddress, a.shopId, a.shopContact, a.iban, a.note],
    ['Sklad s.r.o.', 'Údolní 1', 'IČO 9', 'dilna@example.org', 'CZ65 0800 0000 1920 0014 5399', 'Vzor']);
  const b = buildDefaultDoc('invoice', { profile, design: { iban: '' }, supplier, date: DATE });
  assert.deepEqual([b.iban, b.note], ['SK31 1200 0000 1987 4263 7541', 'Poznámka profilu']);
});

test('totals: the deposit example, clamps and bad numbers', () => {
  const deposit = computeDocTotals({
    templateId: 'deposit', discountPct: 10, vatRate: 21, depositPct: 50,
    items: [{ qty: 3, unitPrice: 100.5 }, { qty: 1, unitPrice: 99.5 }],
  });
  const rounded = Object.fromEntries(Object.entries(deposit).map(([k, v]) => [k, Math.round(v * 100) / 100]));
  assert.deepEqual(rounded, { subtotal: 401, discountPct: 10, discount: 40.1, afterDiscount: 360.9, vatRate: 21, vat: 75.79, grandTotal: 436.69, depositPct: 50, amountDue: 218.34 });
  assert.equal(deposit.vat, 360.9 * 21 / 100, 'unrounded');
  const table = [
    [{ vatRate: 60, items: [{ qty: 1, unitPrice: 100 }] }, { vatRate: 50, grandTotal: 150, amountDue: 150 }],
    [{ templateId: 'deposit', depositPct: 0, items: [{ qty: 2, unitPrice: 50 }] }, { depositPct: 50, amountDue: 50 }],
    [{ templateId: 'deposit', depositPct: 150, items: [{ qty: 1, unitPrice: 10 }] }, { depositPct: 100, amountDue: 10 }],
    [{ templateId: 'deposit', depositPct: -5, items: [{ qty: 1, unitPrice: 100 }] }, { depositPct: 1, amountDue: 1 }],
    [{ discountPct: 150, items: [{ qty: 1, unitPrice: 100 }] }, { discountPct: 100, afterDiscount: 0, grandTotal: 0 }],
    [{ discountPct: -10, vatRate: -3, items: [{ qty: -2, unitPrice: 100 }, { qty: 2, unitPrice: -5 }, { qty: 'x', unitPrice: 3 }, null, { qty: '2', unitPrice: '1.5' }] },
      { subtotal: 3, discountPct: 0, vatRate: 0, grandTotal: 3 }],
    [{ items: 'none' }, { subtotal: 0, amountDue: 0 }],
  ];
  for (const [doc, expected] of table) {
    const totals = computeDocTotals(doc);
    for (const [key, value] of Object.entries(expected)) assert.equal(totals[key], value, `${JSON.stringify(doc)} ${key}`);
  }
});

test('merging studio stores: the incoming record, counters never roll back', () => {
  // this device numbered FA-2026-002; an older device's newer draft arrives with FA at 1
  let local = { activeTemplate: 'invoice', counters: {} };
  for (let i = 0; i < 2; i++) local = { ...local, counters: nextDocNumber(local.counters, 'FA', DATE).counters };
  const incoming = { activeTemplate: 'quote', drafts: { quote: { docTitle: 'Nový' } }, counters: { 'FA-2026': 1, 'NA-2026': 4, 'ZF-2025': 'x' } };
  const merged = mergeStudioStores(local, incoming);
  assert.deepEqual(merged, { activeTemplate: 'quote', drafts: { quote: { docTitle: 'Nový' } }, counters: { 'FA-2026': 2, 'NA-2026': 4 } });
  assert.equal(nextDocNumber(merged.counters, 'FA', DATE).number, 'FA-2026-003');
  assert.equal(nextDocNumber(merged.counters, 'FA', new Date(2027, 0, 2)).number, 'FA-2027-001');
  assert.deepEqual(mergeStudioStores(local, null), local);
  assert.deepEqual(mergeStudioStores(null, { counters: null, activeTemplate: 'quick' }), { activeTemplate: 'quick', counters: {} });
});

const savedQuote = {
  job: { job: 'Držák', client: 'Jan', qty: 3, discount: 10 },
  spool: { label: 'PLA Černá' },
  cost: { net: 121000, shipping: 10000, total: 146410, vatRate: 21, grams: 90.4, hours: 2.5 },
  customer: { name: 'Jana Nová', address: 'Brno', ico: '12345678', email: 'jana@example.org', phone: '777' },
  parts: [{ name: 'Kryt', grams: 20.6, hours: 0.75, spool: { label: 'PETG Modrá' } }, { name: '', grams: 10, hours: 0, material: 'PLA' }],
  extras: [{ name: 'Magnet', perPiece: 2 }, { name: '', perPiece: 1 }, { name: 'Šroub' }],
  meta: { printerName: 'MK4' },
  settings: { layerHeight: 0.2, infill: 15 },
};

test('documents from saved quotes: numbers across prefixes and years, customer, items, job sheet intro', () => {
  let counters = {};
  const numbers = [];
  for (const [id, date] of [['invoice', DATE], ['invoice', DATE], ['quote', DATE], ['invoice', new Date(2027, 0, 5)]]) {
    const made = documentFromQuote(id, savedQuote, { profile, design: {}, counters, date });
    counters = made.counters;
    numbers.push([made.doc.docNumber, made.doc.vs]);
  }
  assert.deepEqual(numbers, [['FA-2026-001', '2026001'], ['FA-2026-002', '2026002'], ['NA-2026-001', '2026001'], ['FA-2027-001', '2027001']]);
  assert.equal(buildDefaultDoc('invoice', { profile, date: DATE }).docNumber, 'FA-2026-001');
  assert.equal(documentFromQuote('nope', savedQuote, {}), null);

  const { doc } = documentFromQuote('invoice', savedQuote, { profile, design: {}, counters: {}, date: DATE });
  assert.deepEqual([doc.customerName, doc.customerAddress, doc.customerContact, doc.subject, doc.vatRate, doc.discountPct],
    ['Jana Nová', 'Brno · IČO: 12345678', 'jana@example.org · 777', 'Držák', 21, 0]);
  // net 1210.00 less shipping 100.00 over 3 pieces, then shipping on its own
  assert.deepEqual(doc.items, [
    { name: '3D tisk — Držák (PETG Modrá, PLA), včetně: 2× Magnet, 1× Šroub', qty: 3, unit: 'ks', unitPrice: 370 },
    { name: 'Doprava a balné', qty: 1, unit: 'ks', unitPrice: 100 },
  ]);
  assert.equal(Math.round(computeDocTotals(doc).grandTotal * 100) / 100, 1464.1, 'the document adds VAT once');

  const sheet = documentFromQuote('jobsheet', savedQuote, { profile, design: {}, counters: {}, date: DATE }).doc;
  assert.deepEqual([sheet.subject, sheet.showPrices, sheet.intro], ['Výroba: Držák', false, 'Tiskárna: MK4 · vrstva 0,2 mm · výplň 15 % · celkem ~90 g · tisk ~2 h 30 min']);
  assert.deepEqual(sheet.items.map((i) => [i.name, i.qty, i.unitPrice]), [
    ['Kryt — PETG Modrá (~21 g, 45 min)', 3, 0], ['Díl — PLA (~10 g)', 3, 0], ['Magnet', 6, 0], ['Šroub', 3, 0],
  ]);
  // without parts, customer or net
  const bare = { job: { job: '', client: 'Petr', qty: 0 }, spool: { label: 'ASA' }, cost: { total: 5000 } };
  const handover = documentFromQuote('handover', bare, { counters: {}, date: DATE }).doc;
  assert.deepEqual([handover.customerName, handover.items], ['Petr', [{ name: '3D tisk — ASA', qty: 1, unit: 'ks', unitPrice: 0 }]]);
  assert.deepEqual(documentFromQuote('quick', bare, { counters: {}, date: DATE }).doc.items, [{ name: '3D tisk — zakázka (ASA)', qty: 1, unit: 'ks', unitPrice: 50 }]);
});

test('loading a saved quote into the open document: the net price, the document\'s own discount kept', () => {
  const open = { ...buildDefaultDoc('invoice', { profile, date: DATE }), discountPct: 5, customerName: 'Starý' };
  const loaded = loadQuoteIntoDoc(open, savedQuote);
  assert.deepEqual([loaded.customerName, loaded.subject, loaded.discountPct, loaded.items],
    ['Jan', 'Držák', 5, [{ name: 'Držák (PLA Černá)', qty: 3, unit: 'ks', unitPrice: 403.33 }]]);
  assert.equal(open.customerName, 'Starý');
  const quick = loadQuoteIntoDoc(open, { job: { qty: 2 }, cost: { total: 1001 } });
  assert.deepEqual([quick.customerName, quick.items], ['Starý', [{ name: '3D tisk', qty: 2, unit: 'ks', unitPrice: 5.01 }]]);
});
