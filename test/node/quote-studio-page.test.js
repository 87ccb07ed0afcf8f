// The studio's document page: hostile text in every field stays text under
// the page policy, the totals rows of a deposit request, the QR box only
// with prices, QR, an account and an amount, and a handover without prices.
import test from 'node:test';
import assert from 'node:assert/strict';
import { DOMParser } from '@xmldom/xmldom';
import { buildStudioDocumentHtml } from '../../www/quote-studio-page.js';
import { buildDefaultDoc } from '../../www/quote-studio-docs.js';
import { PRINT_SCRIPT, PAGE_POLICY } from '../../www/quote-page.js';
import { buildSpdPaymentString, makeQrSvg } from '../../www/payment-qr.js';
import { formatMoney } from '../../www/format.js';

const EVIL = `"'><img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>`;
const IBAN = 'CZ65 0800 0000 1920 0014 5399';
const DATE = new Date(2026, 2, 3, 10);
const parse = (html) => new DOMParser({ onError: () => {} }).parseFromString(html, 'text/html');
const all = (doc, tag) => [...doc.getElementsByTagName(tag)];
const byClass = (doc, cls) => all(doc, '*').filter((e) => (e.getAttribute('class') ?? '').split(' ').includes(cls));

test('hostile text in every field stays text; one script; the policy first', () => {
  const doc = buildDefaultDoc('invoice', { date: DATE });
  for (const key of Object.keys(doc)) if (typeof doc[key] === 'string' && key !== 'templateId' && key !== 'iban') doc[key] = EVIL;
  Object.assign(doc, {
    items: [{ name: EVIL, qty: EVIL, unit: EVIL, unitPrice: EVIL }], checklist: [{ label: EVIL, checked: true }],
    showChecklist: true, showSignatures: true, iban: IBAN,
  });
  for (const template of ['modern', 'craft', 'minimal', 'compact']) {
    const html = buildStudioDocumentHtml(doc, { template, accent: '#dc2626', logoAlign: EVIL }, `data:image/png;base64,AA${EVIL}`, EVIL);
    const page = parse(html);
    assert.deepEqual(all(page, 'script').map((s) => s.textContent), [PRINT_SCRIPT]);
    assert.equal(all(all(page, 'head')[0], '*')[0].getAttribute('content'), PAGE_POLICY);
    assert.deepEqual(all(page, 'img'), []);
    for (const el of all(page, '*')) for (const a of [...el.attributes]) assert.doesNotMatch(a.name, /^on/i);
    assert.equal(all(page, 'h1')[0].textContent, EVIL);
    assert.equal(all(page, 'title')[0].textContent, `${EVIL} ${EVIL}`);
    assert.equal(html.includes('#dc2626'), template !== 'minimal');
  }
});

test('a deposit request: totals rows and the QR of the amount to pay', () => {
  const doc = {
    ...buildDefaultDoc('deposit', { design: { iban: IBAN }, date: DATE }), docNumber: 'ZF-2026-007', vs: '2026007', subject: 'Držák',
    discountPct: 10, vatRate: 21, depositPct: 50, items: [{ name: 'A', qty: 3, unit: 'ks', unitPrice: 100.5 }, { name: 'B', qty: 1, unit: 'ks', unitPrice: 99.5 }],
  };
  const html = buildStudioDocumentHtml(doc, {}, '', 'CZK');
  const page = parse(html);
  const rows = byClass(page, 'totals')[0];
  const pairs = all(rows, 'div').map((d) => all(d, 'span').map((s) => s.textContent));
  const m = (v) => formatMoney(v, 'CZK');
  assert.deepEqual(pairs, [['Mezisoučet', m(40100)], ['Sleva (10 %)', `−${m(4010)}`], ['Základ daně', m(36090)], ['DPH (21 %)', m(7579)],
    ['Celková cena zakázky', m(43669)], ['Záloha k úhradě (50 %)', m(21834)]]);
  const spd = buildSpdPaymentString({ iban: IBAN, amount: 436.689 / 2, currency: 'CZK', vs: '2026007', message: 'ZF-2026-007 Držák' });
  assert.equal(spd, 'SPD*1.0*ACC:CZ6508000000192000145399*AM:218.34*CC:CZK*X-VS:2026007*MSG:ZF-2026-007 Drzak');
  assert.ok(html.includes(makeQrSvg(spd, 112)));
  assert.match(byClass(page, 'qr')[0].textContent, /VS: 2026007K úhradě: /);
  const head = all(page, 'th').map((t) => t.textContent);
  assert.deepEqual(head, ['#', 'Položka / popis', 'Množství', 'Jedn. cena', 'Celkem']);
  // no account or nothing to pay: no code
  assert.equal(buildStudioDocumentHtml({ ...doc, iban: '' }, {}, '').includes('<svg'), false);
  assert.equal(buildStudioDocumentHtml({ ...doc, items: [] }, {}, '').includes('<svg'), false);
});

test('a handover protocol: no prices, no QR, checklist and signatures', () => {
  const doc = { ...buildDefaultDoc('handover', { design: { iban: IBAN, showQrPayment: true }, date: DATE }), showQr: true, items: [{ name: 'Kryt', qty: 2, unit: 'ks', unitPrice: 50 }] };
  const html = buildStudioDocumentHtml(doc, { showQrPayment: true, iban: IBAN }, 'data:image/png;base64,AAAA');
  const page = parse(html);
  assert.equal(html.includes('<svg'), false);
  assert.deepEqual(byClass(page, 'totals'), []);
  assert.deepEqual(all(page, 'th').map((t) => t.textContent), ['#', 'Předávaný díl / popis', 'Množství']);
  assert.deepEqual(all(page, 'li').map((l) => l.textContent.startsWith('✓')), [true, true, true, false]);
  assert.deepEqual(byClass(page, 'signs')[0] && all(byClass(page, 'signs')[0], 'div').map((d) => d.textContent), ['Za dílnu / Předal', 'Zákazník / Převzal']);
  assert.equal(all(page, 'img')[0].getAttribute('alt'), 'Logo dílny');
});
