// The customer pages of the workshop (the branded quote or job card, and the
// studio's documents) open as windows of the app's own origin, so nothing of
// a record may run there: every inserted text goes through the one escape,
// colours and logos pass strict patterns, and the head starts with a policy
// that allows inline styles, data: pictures and the print button's one
// script (by its hash) and nothing else. Pure: no DOM.

import { LOGO } from './print-stock-profile.js';
import { formatDate } from './app-text.js';
import { cleanQuoteDesign, loadQuoteDesign } from './quote-design.js';
import { buildSpdPaymentString, makeQrSvg } from './payment-qr.js';

const ESCAPES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
// The one HTML escape of the pages, for text and attribute values alike.
export const escapeHtml = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => ESCAPES[c]);

// A colour only as # and six hex digits, else the neutral grey.
export const safeColor = (value, fallback = '#64748b') => (typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value : fallback);
// A logo only as an inline picture of the allowed types, else none.
export const safeLogo = (value) => (typeof value === 'string' && LOGO.test(value) ? value : '');

// The print button's script; the policy names it by this hash (checked by the tests).
export const PRINT_SCRIPT = "document.getElementById('print-page').addEventListener('click', () => window.print());";
export const PRINT_SCRIPT_HASH = 'sha256-2K7EQnJ9UM1kXWj6mKzhwefyD1EMGbHKdgbNgha/mFc=';
export const PAGE_POLICY = `default-src 'none'; img-src data:; style-src 'unsafe-inline'; script-src '${PRINT_SCRIPT_HASH}'; base-uri 'none'; form-action 'none'`;

/* pageHead(title, css) → the document's start up to the open body: the
 * policy first in the head, then charset, viewport, title and styles. The
 * styles are the page's own (no outside text in them). */
export function pageHead(title, css) {
  return '<!DOCTYPE html>\n<html lang="cs">\n<head>\n'
    + `<meta http-equiv="Content-Security-Policy" content="${escapeHtml(PAGE_POLICY)}">\n`
    + '<meta charset="utf-8">\n<meta name="viewport" content="width=device-width, initial-scale=1">\n'
    + `<title>${escapeHtml(title)}</title>\n<style>${css}</style>\n</head>\n<body>\n`;
}

// The print button and its one script; print media hides it.
export const PRINT_BUTTON = '<button type="button" id="print-page" class="print-button">🖨️ Tisk / Uložit jako PDF</button>\n'
  + `<script>${PRINT_SCRIPT}</script>\n`;

const DAY_MS = 86_400_000;
const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
const text = (v) => (typeof v === 'string' ? v.trim() : typeof v === 'number' && Number.isFinite(v) ? String(v) : '');
const own = (o, key) => (typeof o === 'object' && o !== null && Object.hasOwn(o, key) ? o[key] : undefined);

function variantCss(template, accent) {
  switch (template) {
    case 'minimal':
      return `.head{border-bottom:1.5px solid #1e293b}.total td{border-top:2px solid #1e293b}.note{background:#fff;border:1px solid #cbd5e1;border-left:3px solid ${accent}}`;
    case 'craft':
      return `.head{background:#0f172a;color:#f8fafc;border-radius:12px;padding:16px 20px;border-bottom:4px solid ${accent}}.head .contact{color:#cbd5e1}`;
    case 'compact':
      return `main{max-width:30rem}.head{border-bottom:2px solid ${accent};padding-bottom:6px}h1{font-size:1.25rem}td,th{padding:4px 6px}.note{padding:8px 10px}`;
    default:
      return `.head{border-bottom:3px solid ${accent}}.total td{border-top:2px solid ${accent}}h2{color:${accent}}`;
  }
}

const pageCss = (template, accent) => '@page{size:A4;margin:15mm}'
  + 'body{margin:0;background:#fff;color:#1e293b;font:15px/1.5 system-ui,-apple-system,"Segoe UI",Roboto,sans-serif}'
  + 'main{max-width:44rem;margin:0 auto;padding:16px}'
  + '.head{display:flex;align-items:center;gap:14px;padding-bottom:10px;margin-bottom:14px}'
  + '.head.center{flex-direction:column;text-align:center}.head.right{flex-direction:row-reverse;text-align:right}'
  + '.head img{max-width:240px;max-height:120px}.shop{font-weight:700;font-size:1.15rem}.contact{color:#475569}'
  + 'h1{font-size:1.5rem;margin:0 0 4px}.dates{color:#475569;margin:0 0 12px}h2{font-size:1.15rem;margin:12px 0 4px}'
  + '.dot{display:inline-block;width:.8em;height:.8em;border-radius:50%;vertical-align:-.05em;margin-right:4px;border:1px solid #cbd5e1}'
  + 'table{width:100%;border-collapse:collapse;margin:12px 0}td{padding:6px 8px;border-bottom:1px solid #e2e8f0}'
  + '.amount{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}'
  + '.total td{font-weight:700;font-size:1.1rem;border-bottom:0}'
  + '.pay{display:flex;gap:14px;align-items:center;border:1px solid #e2e8f0;border-radius:10px;padding:10px;margin:12px 0}'
  + '.mono{font-family:ui-monospace,Menlo,Consolas,monospace}'
  + '.pill{display:inline-block;border-radius:999px;padding:6px 12px;background:#f1f5f9;margin:8px 0}'
  + `.note{white-space:pre-line;background:#f8fafc;border-left:3px solid ${accent};padding:10px 14px;margin:12px 0}`
  + `.print-button{margin:16px 0;padding:10px 18px;border:0;border-radius:8px;background:${accent};color:#fff;font:inherit;cursor:pointer}`
  + '@media print{.print-button{display:none}main{padding:0}}'
  + variantCss(template, accent);

const row = (label, amount, cls = '') => `<tr${cls ? ` class="${cls}"` : ''}><td>${escapeHtml(label)}</td><td class="amount">${escapeHtml(amount)}</td></tr>\n`;

/*
 * renderBrandedQuoteHtml({...}) → the customer's page of a saved quote as one
 * HTML document: a price quote, or with `isHandover` the card of the finished
 * job. Amounts of `cost` are hundredths, shown by `formatCurrency`.
 */
export function renderBrandedQuoteHtml({
  spool, job, cost, createdAt, meta, design, formatCurrency, formatGrams, currencyCode = 'CZK', isHandover = false, isCustomerModel = false,
} = {}) {
  const d = cleanQuoteDesign(design === undefined ? loadQuoteDesign() : design);
  const money = (cents) => String(formatCurrency(num(cents)));
  const grams = (g) => String(formatGrams(num(g)));
  const issuedAt = createdAt === undefined || createdAt === null || Number.isNaN(new Date(createdAt).getTime()) ? Date.now() : new Date(createdAt).getTime();
  const issued = formatDate(issuedAt), validUntil = formatDate(issuedAt + d.validDays * DAY_MS);
  const accent = d.template === 'minimal' ? '#111827' : d.accent;

  const shopName = text(own(meta, 'shopName')), contact = text(own(meta, 'contact')), logo = safeLogo(own(meta, 'logo'));
  const jobName = text(own(job, 'job')) || '3D tisk', client = text(own(job, 'client'));
  const pieces = Math.max(1, Math.round(num(Number(own(job, 'qty')))) || 1);
  const heading = isHandover ? 'Karta dokončené zakázky 3D tisku' : 'Cenová nabídka 3D tisku';
  const total = num(own(cost, 'total'));

  let body = '<main>\n';
  if (shopName || logo || contact) {
    const align = d.logoAlign === 'left' ? '' : ` ${d.logoAlign}`;
    body += `<header class="head${align}">${logo ? `<img src="${escapeHtml(logo)}" alt="Logo dílny">` : ''}`
      + `<div><div class="shop">${escapeHtml(shopName || '3D tisková dílna')}</div>${contact ? `<div class="contact">${escapeHtml(contact)}</div>` : ''}</div></header>\n`;
  }
  body += `<h1>${escapeHtml(heading)}</h1>\n<p class="dates">${isHandover
    ? `Dokončeno: ${escapeHtml(issued)}`
    : `Vystaveno: ${escapeHtml(issued)} · Platnost do: ${escapeHtml(validUntil)}`}</p>\n`;
  body += `<h2>${escapeHtml(jobName)}</h2>\n`;
  if (client) body += `<p>Zákazník: ${escapeHtml(client)}</p>\n`;
  const facts = [`${pieces} ks`, `<span class="dot" style="background:${safeColor(own(spool, 'colorHex'))}"></span>${escapeHtml(text(own(spool, 'label')) || 'Filament')}`];
  if (d.showTechInfo) {
    const used = own(cost, 'used');
    facts.push(escapeHtml(`${grams(typeof used === 'number' ? used : own(cost, 'grams'))} celkem`));
    const printer = text(own(meta, 'printerName'));
    if (printer) facts.push(`Tiskárna: ${escapeHtml(printer)}`);
  }
  body += `<p>${facts.join(' · ')}</p>\n`;

  const discountPct = text(own(job, 'discount'));
  let rows = '';
  if (d.showBreakdown) {
    // every part of the total, so the rows add up to it
    const parts = ['material', 'energy', 'wear', 'labor', 'extras', 'markup', 'shipping'].map((k) => num(own(cost, k)));
    const discount = num(own(cost, 'discount')), vat = num(own(cost, 'vat'));
    // a job priced up to the lowest price carries its net; the difference is its own row
    const net = own(cost, 'net');
    const topUp = typeof net === 'number' ? num(net) - (parts.reduce((s, v) => s + v, 0) - discount) : 0;
    const [material, energy, wear, labor, extras, markup, shipping] = parts;
    rows += row('Materiál (filament)', money(material)) + row('Elektřina', money(energy));
    if (wear) rows += row('Opotřebení tiskárny', money(wear));
    rows += row('Příprava a práce', money(labor));
    if (extras) rows += row('Další položky', money(extras));
    if (markup) rows += row('Přirážka', money(markup));
    if (shipping) rows += row('Doprava a balné', money(shipping));
    if (discount) rows += row(`Sleva (${discountPct || '0'} %)`, `−${money(discount)}`);
    if (topUp) rows += row('Doplatek do nejnižší ceny zakázky', money(topUp));
    const vatRate = own(cost, 'vatRate') ?? own(own(cost, 'rates'), 'vatRate');
    if (vat) rows += row(`DPH (${text(vatRate) || '0'} %)`, money(vat));
  } else {
    rows += row(`${jobName} (${pieces} ks)`, money(total));
    if (pieces > 1) rows += row('Cena za 1 kus', money(Math.round(total / pieces)));
    if (num(own(cost, 'discount'))) rows += row(`Zahrnutá sleva (${discountPct || '0'} %)`, `−${money(own(cost, 'discount'))}`);
  }
  body += `<table>\n<tbody>\n${rows}</tbody>\n<tfoot>\n${row('Celkem za zakázku', money(total), 'total')}</tfoot>\n</table>\n`;

  if (d.showQrPayment && d.iban) {
    const spd = buildSpdPaymentString({ iban: d.iban, amount: total / 100, currency: currencyCode, message: jobName });
    const svg = spd ? makeQrSvg(spd, 112) : '';
    if (svg) {
      body += `<div class="pay">${svg}<div><strong>QR Platba</strong><div class="mono">${escapeHtml(d.iban)}</div>`
        + `<div>Částka: ${escapeHtml(money(total))}</div></div></div>\n`;
    }
  }
  if (isHandover) {
    body += `<p class="pill">${isCustomerModel
      ? '📦 Součástí předávacího balíčku je i zákazníkův 3D model.'
      : '✓ Zakázka dokončena a předána (výrobní 3D model zůstává v archivu dílny).'}</p>\n`;
  }
  const notes = [d.footerNote, text(own(meta, 'note')), isHandover ? d.zipThankYou : ''].filter((n) => n);
  if (notes.length) body += `<div class="note">${notes.map(escapeHtml).join('\n')}</div>\n`;
  body += `${PRINT_BUTTON}</main>\n</body>\n</html>\n`;
  return pageHead(`${heading} — ${jobName}`, pageCss(d.template, accent)) + body;
}
