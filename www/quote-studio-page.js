// The document studio's page: one self-contained HTML file of a document
// (quote, invoice, deposit request, handover protocol, job sheet) in the
// workshop's design, under the customer pages' policy. Pure: no DOM.

import { escapeHtml, pageHead, PRINT_BUTTON, safeLogo } from './quote-page.js';
import { cleanQuoteDesign } from './quote-design.js';
import { buildSpdPaymentString, makeQrSvg } from './payment-qr.js';
import { formatMoney } from './format.js';
import { computeDocTotals } from './quote-studio-docs.js';

const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const num = (v) => (Number.isFinite(Number(v)) && v !== '' && v !== null ? Number(v) : 0);
const pct = (v) => String(Math.round(v * 100) / 100).replace('.', ',');

function variantCss(template, accent) {
  switch (template) {
    case 'craft': return `.head{background:#0f172a;color:#f8fafc;border-radius:12px;padding:16px 20px;border-bottom:4px solid ${accent}}.head .muted{color:#cbd5e1}`;
    case 'minimal': return '.head{border-bottom:1.5px solid #1e293b}.note{background:#fff;border:1px solid #cbd5e1}';
    case 'compact': return `main{max-width:34rem}.head{border-bottom:2px solid ${accent}}`;
    default: return `.head{border-bottom:3px solid ${accent}}`;
  }
}

const pageCss = (template, accent) => '@page{size:A4;margin:14mm}'
  + 'body{margin:0;background:#fff;color:#1e293b;font:14px/1.48 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}'
  + 'main{max-width:48rem;margin:0 auto;padding:16px}'
  + '.head{display:flex;justify-content:space-between;align-items:center;gap:14px;padding-bottom:10px;margin-bottom:14px}'
  + '.brand{display:flex;align-items:center;gap:12px}.brand.center{flex-direction:column;text-align:center}.brand.right{flex-direction:row-reverse;text-align:right}'
  + '.brand img{max-width:240px;max-height:120px}.shop{font-weight:700;font-size:1.1rem}.muted{color:#475569}'
  + `.title{text-align:right}.title h1{color:${accent};font-size:1.35rem;margin:0}`
  + '.label{text-transform:uppercase;font-size:.72rem;letter-spacing:.04em;color:#64748b}'
  + '.two{display:grid;grid-template-columns:1fr 1fr;gap:14px}.box{border:1px solid #e2e8f0;border-radius:8px;padding:10px 12px}'
  + '.strip{display:flex;flex-wrap:wrap;gap:18px;margin:12px 0}'
  + `table{width:100%;border-collapse:collapse;margin:12px 0}th{text-align:left;border-bottom:2px solid ${accent};padding:6px}td{padding:6px;border-bottom:1px solid #e2e8f0}`
  + '.amount{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}'
  + '.totals div{display:flex;justify-content:space-between;gap:12px}.totals .due{font-weight:700;font-size:1.1rem}'
  + '.checks{columns:2;list-style:none;padding:0}.checks span{display:inline-block;width:1.1em;border:1px solid #475569;margin-right:6px;text-align:center}'
  + '.note{white-space:pre-line;background:#f8fafc;padding:10px 14px;margin:12px 0}'
  + '.signs{display:grid;grid-template-columns:1fr 1fr;gap:40px;margin-top:48px}.signs div{border-top:1px solid #475569;padding-top:4px;text-align:center}'
  + `.print-button{margin:16px 0;padding:10px 18px;border:0;border-radius:8px;background:${accent};color:#fff;font:inherit;cursor:pointer}`
  + '@media (max-width:600px){.two,.signs{grid-template-columns:1fr}}@media print{.print-button{display:none}main{padding:0}}'
  + variantCss(template, accent);

const lines = (list) => list.filter((v) => v).map((v) => `<div>${escapeHtml(v)}</div>`).join('');

/*
 * buildStudioDocumentHtml(doc, design, logo, currencyCode) → the document as
 * one HTML page; amounts are currency units.
 */
export function buildStudioDocumentHtml(doc, design, logo, currencyCode = 'CZK') {
  const d = cleanQuoteDesign(design);
  const o = typeof doc === 'object' && doc !== null ? doc : {};
  const code = currencyCode === 'EUR' ? 'EUR' : 'CZK';
  const money = (v) => formatMoney(Math.round(num(v) * 100), code);
  const accent = d.template === 'minimal' ? '#111827' : d.accent;
  const picture = safeLogo(logo);
  const title = text(o.docTitle) || 'Dokument', number = text(o.docNumber);
  const totals = computeDocTotals(o);
  const deposit = o.templateId === 'deposit';
  const prices = o.showPrices !== false;
  const vs = text(o.vs), iban = text(o.iban);

  let body = '<main>\n<header class="head">';
  body += `<div class="brand${d.logoAlign === 'left' ? '' : ` ${d.logoAlign}`}">${picture ? `<img src="${escapeHtml(picture)}" alt="Logo dílny">` : ''}`
    + `<div><div class="shop">${escapeHtml(text(o.shopName))}</div><div class="muted">${escapeHtml(text(o.shopContact))}</div></div></div>`;
  body += `<div class="title"><h1>${escapeHtml(title)}</h1>${number ? `<div>č. ${escapeHtml(number)}</div>` : ''}</div></header>\n`;
  body += `<section class="two"><div class="box"><div class="label">Dodavatel</div>${lines([text(o.shopName), text(o.shopAddress), text(o.shopId), text(o.shopContact)])}</div>`
    + `<div class="box"><div class="label">Zákazník / Odběratel</div>${lines([text(o.customerName), text(o.customerAddress), text(o.customerContact)])}</div></section>\n`;
  const strip = [['Vystaveno', text(o.issueDate)], [text(o.dueLabel) || 'Platnost do', text(o.dueDate)]];
  if (o.templateId === 'invoice' || deposit || o.showQr === true) strip.push(['Variabilní symbol', vs]);
  if (prices) strip.push(['Účet / IBAN', iban]);
  body += `<section class="strip">${strip.filter(([, v]) => v).map(([l, v]) => `<div><div class="label">${escapeHtml(l)}</div>${escapeHtml(v)}</div>`).join('')}</section>\n`;
  if (text(o.subject)) body += `<h2>${escapeHtml(text(o.subject))}</h2>\n`;
  if (text(o.intro)) body += `<p>${escapeHtml(text(o.intro))}</p>\n`;

  const items = Array.isArray(o.items) ? o.items.filter((i) => typeof i === 'object' && i !== null) : [];
  const head = prices ? ['#', 'Položka / popis', 'Množství', 'Jedn. cena', 'Celkem'] : ['#', 'Předávaný díl / popis', 'Množství'];
  body += `<table>\n<thead><tr>${head.map((h, i) => `<th${i > 1 ? ' class="amount"' : ''}>${escapeHtml(h)}</th>`).join('')}</tr></thead>\n<tbody>\n`;
  items.forEach((item, i) => {
    const qty = `${text(item.qty) || '0'} ${text(item.unit) || 'ks'}`;
    body += `<tr><td>${i + 1}.</td><td>${escapeHtml(text(item.name))}</td><td class="amount">${escapeHtml(qty)}</td>`;
    if (prices) body += `<td class="amount">${escapeHtml(money(item.unitPrice))}</td><td class="amount">${escapeHtml(money(Math.max(0, num(item.qty)) * Math.max(0, num(item.unitPrice))))}</td>`;
    body += '</tr>\n';
  });
  body += '</tbody>\n</table>\n';

  if (prices) {
    let qr = '';
    if (o.showQr === true && iban && totals.amountDue > 0) {
      const spd = buildSpdPaymentString({ iban, amount: totals.amountDue, currency: code, vs, message: `${number} ${text(o.subject)}`.trim() });
      const svg = spd ? makeQrSvg(spd, 112) : '';
      if (svg) {
        qr = `<div class="box qr">${svg}<div><strong>QR Platba</strong></div><div>${escapeHtml(iban)}</div>${vs ? `<div>VS: ${escapeHtml(vs)}</div>` : ''}`
          + `<div>K úhradě: ${escapeHtml(money(totals.amountDue))}</div></div>`;
      }
    }
    const rows = [];
    if (totals.discount > 0 || totals.vat > 0 || deposit) rows.push(['Mezisoučet', money(totals.subtotal)]);
    if (totals.discount > 0) rows.push([`Sleva (${pct(totals.discountPct)} %)`, `−${money(totals.discount)}`]);
    if (totals.vatRate > 0) rows.push(['Základ daně', money(totals.afterDiscount)], [`DPH (${pct(totals.vatRate)} %)`, money(totals.vat)]);
    if (deposit) rows.push(['Celková cena zakázky', money(totals.grandTotal)], [`Záloha k úhradě (${pct(totals.depositPct)} %)`, money(totals.amountDue), 'due']);
    else rows.push(['Celkem k úhradě', money(totals.grandTotal), 'due']);
    body += `<section class="two"><div>${qr}</div><div class="box totals">${rows.map(([l, v, cls]) => `<div${cls ? ` class="${cls}"` : ''}><span>${escapeHtml(l)}</span><span class="amount">${escapeHtml(v)}</span></div>`).join('')}</div></section>\n`;
  }
  const checklist = Array.isArray(o.checklist) ? o.checklist.filter((c) => typeof c === 'object' && c !== null) : [];
  if (o.showChecklist === true && checklist.length) {
    body += `<h3>${escapeHtml(text(o.checklistTitle) || 'Kontrola')}</h3>\n<ul class="checks">${checklist.map((c) => `<li><span>${c.checked === true ? '✓' : '&nbsp;'}</span>${escapeHtml(text(c.label))}</li>`).join('')}</ul>\n`;
  }
  if (text(o.note)) body += `<div class="note">${escapeHtml(text(o.note))}</div>\n`;
  if (o.showSignatures === true) body += `<section class="signs"><div>${escapeHtml(text(o.signLeft))}</div><div>${escapeHtml(text(o.signRight))}</div></section>\n`;
  body += `${PRINT_BUTTON}</main>\n</body>\n</html>\n`;
  return pageHead(number ? `${title} ${number}` : title, pageCss(d.template, accent)) + body;
}
