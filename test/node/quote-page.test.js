// The branded quote page: hostile text in every field stays text on the
// parsed page, the policy's hash is the print script's, the four variants,
// the breakdown adding up to the total with real prices, the payment box.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { DOMParser } from '@xmldom/xmldom';
import {
  escapeHtml, safeColor, safeLogo, renderBrandedQuoteHtml, PRINT_SCRIPT, PRINT_SCRIPT_HASH, PAGE_POLICY,
} from '../../www/quote-page.js';
import { computeQuote } from '../../www/quote-calc.js';
import { formatMoney, formatGrams } from '../../www/format.js';
import { buildSpdPaymentString, makeQrSvg } from '../../www/payment-qr.js';

const EVIL = `"'><img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>&amp;</textarea>`;
const formatCurrency = (c) => formatMoney(c, 'CZK');
const IBAN = 'CZ65 0800 0000 1920 0014 5399';
const parse = (html) => new DOMParser({ onError: () => {} }).parseFromString(html, 'text/html');
const all = (doc, tag) => [...doc.getElementsByTagName(tag)];
const rows = (doc) => all(doc, 'tr').map((tr) => all(tr, 'td').map((td) => td.textContent));
const cents = (money) => Math.round(Number(money.replace(/[^\d,−-]/g, '').replace(',', '.').replace('−', '-')) * 100);

function hostilePage(extra = {}) {
  return renderBrandedQuoteHtml({
    spool: { label: EVIL, material: EVIL, colorHex: 'red;background:url(javascript:x)' },
    job: { job: EVIL, client: EVIL, qty: 2, discount: EVIL },
    cost: { material: 10000, energy: 100, wear: 50, labor: 2000, markup: 500, discount: 1000, total: 11650, used: 120 },
    createdAt: Date.UTC(2026, 2, 3, 10),
    meta: { shopName: EVIL, contact: EVIL, logo: 'data:image/png;base64,AAAA" onload="x', note: EVIL, printerName: EVIL },
    design: { footerNote: EVIL, zipThankYou: EVIL, showQrPayment: true, iban: IBAN, accent: '#123456"><script>' },
    formatCurrency: (c) => `${EVIL}${c}`,
    formatGrams: () => EVIL,
    ...extra,
  });
}

test('the escape, colours and logos', () => {
  assert.equal(escapeHtml(`a&b<c>d"e'f`), 'a&amp;b&lt;c&gt;d&quot;e&#39;f');
  assert.equal(escapeHtml(null), '');
  for (const [v, out] of [['#A1b2C3', '#A1b2C3'], ['#12345', '#64748b'], ['red', '#64748b'], ['#123456;x', '#64748b'], [7, '#64748b']]) assert.equal(safeColor(v), out);
  const table = [
    ['data:image/png;base64,iVBORw0KGgo=', true], ['data:image/jpeg;base64,/9j/4AAQ', true], ['data:image/webp;base64,UklG', true],
    ['data:image/gif;base64,R0lG', true], ['data:image/svg+xml;base64,PHN2Zz4=', false], ['data:image/png;base64,AAAA"onload="x', false],
    ['data:image/png;base64,AAAA\n', false], ['javascript:alert(1)', false], ['https://example.org/logo.png', false], [{}, false],
  ];
  for (const [v, ok] of table) assert.equal(safeLogo(v), ok ? v : '', String(v));
});

test('hostile text in every field stays text; one script, hashed by the policy', () => {
  for (const extra of [{}, { isHandover: true, isCustomerModel: true }, { design: { showBreakdown: false, template: 'craft', footerNote: EVIL } }]) {
    const html = hostilePage(extra);
    const doc = parse(html);
    const scripts = all(doc, 'script');
    assert.equal(scripts.length, 1);
    assert.equal(scripts[0].textContent, PRINT_SCRIPT);
    assert.equal(`sha256-${createHash('sha256').update(scripts[0].textContent).digest('base64')}`, PRINT_SCRIPT_HASH);
    const head = doc.getElementsByTagName('head')[0];
    const first = all(head, '*')[0];
    assert.equal(first.getAttribute('http-equiv'), 'Content-Security-Policy');
    assert.equal(first.getAttribute('content'), PAGE_POLICY);
    assert.equal(PAGE_POLICY, `default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src '${PRINT_SCRIPT_HASH}'; base-uri 'none'; form-action 'none'`);
    for (const el of all(doc, '*')) {
      for (const attr of [...el.attributes]) assert.doesNotMatch(attr.name, /^on/i, `${el.tagName} ${attr.name}`);
      if (el.hasAttribute('style')) assert.match(el.getAttribute('style'), /^background:#64748b$/);
    }
    assert.deepEqual(all(doc, 'img'), [], 'the damaged logo is left out');
    assert.deepEqual(all(doc, 'textarea'), []);
    assert.equal(all(doc, 'title')[0].textContent, `${extra.isHandover ? 'Karta dokončené zakázky 3D tisku' : 'Cenová nabídka 3D tisku'} — ${EVIL}`);
    assert.equal(all(doc, 'h2')[0].textContent, EVIL);
    assert.ok(html.includes('#0f766e') || extra.design?.template === 'craft');
    assert.doesNotMatch(html, /#123456/);
  }
});

test('the four variants and the minimal never showing the accent; logo alignment', () => {
  const base = { job: { job: 'Držák' }, cost: { total: 1000 }, meta: { shopName: 'Dílna', logo: 'data:image/png;base64,AAAA' }, formatCurrency, formatGrams };
  const table = [
    ['modern', /\.head\{border-bottom:3px solid #dc2626\}/],
    ['minimal', /\.head\{border-bottom:1\.5px solid #1e293b\}/],
    ['craft', /\.head\{background:#0f172a;[^}]*border-bottom:4px solid #dc2626\}/],
    ['compact', /main\{max-width:30rem\}\.head\{border-bottom:2px solid #dc2626/],
  ];
  for (const [template, css] of table) {
    const html = renderBrandedQuoteHtml({ ...base, design: { template, accent: '#dc2626', logoAlign: 'right' } });
    assert.match(html, css, template);
    assert.equal(html.includes('#dc2626'), template !== 'minimal', template);
    const doc = parse(html);
    assert.equal(all(doc, 'header')[0].getAttribute('class'), 'head right');
    assert.equal(all(doc, 'img')[0].getAttribute('alt'), 'Logo dílny');
  }
  assert.match(renderBrandedQuoteHtml({ ...base, design: { template: 'minimal' } }), /\.print-button\{[^}]*background:#111827/);
  // no name, logo or contact: no header; an empty job is "3D tisk"
  const bare = parse(renderBrandedQuoteHtml({ ...base, job: {}, meta: {}, design: {} }));
  assert.deepEqual(all(bare, 'header'), []);
  assert.equal(all(bare, 'h2')[0].textContent, '3D tisk');
});

test('dates, facts, handover texts and notes', () => {
  const common = {
    spool: { label: 'Prusament PLA Galaxy', colorHex: '#1a2B3c' }, job: { job: 'Kryt', client: 'Jana Nová', qty: 3 },
    cost: { total: 30000, used: 1234.5 }, createdAt: '2026-03-03T10:00:00Z', meta: { printerName: 'MK4', note: 'Poznámka dílny' },
    design: { validDays: 14, footerNote: 'Platí do vyprodání.' }, formatCurrency, formatGrams,
  };
  const quote = parse(renderBrandedQuoteHtml(common));
  const p = all(quote, 'p').map((x) => x.textContent);
  assert.ok(p.includes('Vystaveno: 3. 3. 2026 · Platnost do: 17. 3. 2026'), p.join('|'));
  assert.ok(p.includes('Zákazník: Jana Nová'));
  assert.ok(p.includes(`3 ks · Prusament PLA Galaxy · ${formatGrams(1234.5)} celkem · Tiskárna: MK4`), p.join('|'));
  assert.equal(all(quote, 'span')[0].getAttribute('style'), 'background:#1a2B3c');
  assert.equal(all(quote, 'div').find((d) => d.getAttribute('class') === 'note').textContent, 'Platí do vyprodání.\nPoznámka dílny');

  const card = (isCustomerModel) => parse(renderBrandedQuoteHtml({ ...common, isHandover: true, isCustomerModel, design: { showTechInfo: false, zipThankYou: 'Díky!' } }));
  const own = card(true);
  const texts = all(own, 'p').map((x) => x.textContent);
  assert.ok(texts.includes('Dokončeno: 3. 3. 2026'));
  assert.ok(texts.includes('3 ks · Prusament PLA Galaxy'));
  assert.ok(texts.includes('📦 Součástí předávacího balíčku je i zákazníkův 3D model.'));
  assert.equal(all(own, 'h1')[0].textContent, 'Karta dokončené zakázky 3D tisku');
  assert.equal(all(own, 'div').find((d) => d.getAttribute('class') === 'note').textContent, 'Poznámka dílny\nDíky!');
  assert.ok(all(card(false), 'p').some((x) => x.textContent === '✓ Zakázka dokončena a předána (výrobní 3D model zůstává v archivu dílny).'));
});

test('the breakdown adds up to the total with real prices; the summary without it', () => {
  const parts = [{ grams: 120, hours: 3, spool: { net: 1000, priceCents: 60000 } }];
  const printer = { watts: 150, wearPerHour: 2 };
  const cases = [
    [{ kwh: 6, labor: 50, markup: 20, discount: 10, shipping: 99, vatRate: 21 }, [{ name: 'Magnet', priceCents: 500, perPiece: 2 }], 2],
    [{ kwh: 6, labor: 0, markup: 0, minPrice: 900, vatRate: 12 }, [], 1], // priced up to the lowest price
    [{ kwh: 0, labor: 0, markup: 30 }, [], 4],
  ];
  for (const [rates, extras, qty] of cases) {
    const cost = computeQuote({ parts, extras, qty, printer, rates });
    const doc = parse(renderBrandedQuoteHtml({ job: { job: 'Kryt', qty, discount: rates.discount }, cost, formatCurrency, formatGrams, design: {} }));
    const table = rows(doc);
    const [label, total] = table.at(-1);
    assert.equal(label, 'Celkem za zakázku');
    assert.equal(cents(total), cost.total);
    const sum = table.slice(0, -1).reduce((s, [, amount]) => s + cents(amount), 0);
    assert.equal(sum, cost.total, JSON.stringify(table));
    const labels = table.map(([l]) => l);
    if (cost.minApplied) assert.ok(labels.includes('Doplatek do nejnižší ceny zakázky'));
    if (cost.vat) assert.ok(labels.includes(`DPH (${rates.vatRate} %)`));
    if (cost.shipping) assert.ok(labels.includes('Doprava a balné'));
    if (cost.extras) assert.ok(labels.includes('Další položky'));
    if (cost.discount) assert.ok(labels.includes('Sleva (10 %)'));
    assert.equal(labels.includes('Přirážka'), cost.markup > 0);
  }
  const summary = rows(parse(renderBrandedQuoteHtml({
    job: { job: 'Kryt', qty: 3, discount: 10 }, cost: { total: 10000, discount: 1111 }, formatCurrency, formatGrams, design: { showBreakdown: false },
  })));
  assert.deepEqual(summary, [['Kryt (3 ks)', formatCurrency(10000)], ['Cena za 1 kus', formatCurrency(3333)], ['Zahrnutá sleva (10 %)', `−${formatCurrency(1111)}`], ['Celkem za zakázku', formatCurrency(10000)]]);
});

test('the payment box: only with the QR setting and a valid account', () => {
  const input = { job: { job: '' }, cost: { total: 40759 }, formatCurrency, formatGrams, currencyCode: 'CZK' };
  const html = renderBrandedQuoteHtml({ ...input, design: { showQrPayment: true, iban: IBAN } });
  const spd = buildSpdPaymentString({ iban: IBAN, amount: 407.59, currency: 'CZK', message: '3D tisk' });
  assert.equal(spd, 'SPD*1.0*ACC:CZ6508000000192000145399*AM:407.59*CC:CZK*MSG:3D tisk');
  assert.ok(html.includes(makeQrSvg(spd, 112)));
  const box = all(parse(html), 'div').find((d) => d.getAttribute('class') === 'pay');
  assert.match(box.textContent, new RegExp(`QR Platba${IBAN}Částka: ${formatCurrency(40759)}$`));
  for (const design of [{ showQrPayment: false, iban: IBAN }, { showQrPayment: true, iban: '' }, { showQrPayment: true, iban: 'CZ65 0800 0000 1920 0014 5398' }]) {
    const page = renderBrandedQuoteHtml({ ...input, design });
    assert.equal(page.includes('<svg'), false, JSON.stringify(design));
  }
  assert.equal(renderBrandedQuoteHtml({ ...input, cost: { total: 1_000_000_000 }, design: { showQrPayment: true, iban: IBAN } }).includes('<svg'), false);
});
