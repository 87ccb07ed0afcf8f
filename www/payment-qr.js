// QR codes of the client: one encoder (qrcode-generator) with its UTF-8
// byte conversion installed, so Czech text encodes right. Pure: Node and
// workers import it.

import qrcode from './vendor/qrcode/qrcode.mjs';
import { stringToBytes } from './vendor/qrcode/qrcode_UTF8.mjs';

qrcode.stringToBytes = stringToBytes;

export const QR_LEVELS = Object.freeze(['L', 'M', 'Q', 'H']);

/*
 * qrModules(text, level = "M") → the dark modules as rows of booleans, in
 * byte mode with the smallest version that holds the UTF-8 bytes, or null
 * when no version holds them. An unknown level counts as M.
 */
export function qrModules(text, level = 'M') {
  const qr = qrcode(0, QR_LEVELS.includes(level) ? level : 'M');
  try {
    qr.addData(String(text), 'Byte');
    qr.make();
  } catch {
    return null;
  }
  const n = qr.getModuleCount();
  const rows = [];
  for (let r = 0; r < n; r++) {
    const row = new Array(n);
    for (let c = 0; c < n; c++) row[c] = qr.isDark(r, c);
    rows.push(row);
  }
  return rows;
}

// UTF-8 byte length of a text, as the encoder counts it.
export const utf8Length = (text) => stringToBytes(String(text)).length;

// IBAN lengths by country (the IBAN registry); a country not listed only
// needs 15–34 characters.
const IBAN_LENGTHS = {
  AD: 24, AE: 23, AL: 28, AT: 20, AZ: 28, BA: 20, BE: 16, BG: 22, BH: 22, BR: 29, BY: 28, CH: 21, CR: 22, CY: 28,
  CZ: 24, DE: 22, DK: 18, DO: 28, EE: 20, EG: 29, ES: 24, FI: 18, FO: 18, FR: 27, GB: 22, GE: 22, GI: 23, GL: 18,
  GR: 27, GT: 28, HR: 21, HU: 28, IE: 22, IL: 23, IQ: 23, IS: 26, IT: 27, JO: 30, KW: 30, KZ: 20, LB: 28, LC: 32,
  LI: 21, LT: 20, LU: 20, LV: 21, MC: 27, MD: 24, ME: 22, MK: 19, MR: 27, MT: 31, MU: 30, NL: 18, NO: 15, PK: 24,
  PL: 28, PS: 29, PT: 25, QA: 29, RO: 24, RS: 22, SA: 24, SC: 31, SE: 24, SI: 19, SK: 24, SM: 27, ST: 25, SV: 28,
  TL: 23, TN: 24, TR: 26, UA: 29, VA: 22, VG: 24, XK: 20,
};

const compact = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v)).replace(/\s+/g, '').toUpperCase();

/*
 * validIban(text) → true when the text, with white space removed and upper-
 * cased, is an IBAN: country letters, two check digits, letters and digits,
 * the country's length (15–34 where unknown) and the remainder 1 modulo 97.
 */
export function validIban(text) {
  const iban = compact(text);
  if (!/^[A-Z]{2}\d{2}[A-Z0-9]{11,30}$/.test(iban)) return false;
  const length = IBAN_LENGTHS[iban.slice(0, 2)];
  if (length !== undefined && iban.length !== length) return false;
  let rest = 0;
  for (const ch of iban.slice(4) + iban.slice(0, 4)) {
    const digits = ch <= '9' ? ch : String(ch.charCodeAt(0) - 55);
    for (const d of digits) rest = (rest * 10 + (d.charCodeAt(0) - 48)) % 97;
  }
  return rest === 1;
}

/*
 * paymentAccount(text) → the account as the payment text carries it: the
 * IBAN, optionally "+" and a BIC of 8 or 11 characters, white space removed
 * and upper-cased; "" when it is not that (so nothing else reaches the text).
 */
export function paymentAccount(text) {
  const account = compact(text);
  const [iban, bic, extra] = account.split('+');
  if (extra !== undefined || !validIban(iban)) return '';
  if (bic !== undefined && !/^[A-Z]{4}[A-Z]{2}[A-Z0-9]{2}([A-Z0-9]{3})?$/.test(bic)) return '';
  return account;
}

// The largest amount the payment format writes (ten characters).
export const MAX_PAYMENT_AMOUNT = 9999999.99;

const plainLetters = (v) => String(v ?? '').normalize('NFD').replace(/[\u0300-\u036f]/g, '');

/*
 * buildSpdPaymentString({iban, amount, currency, message, vs}) → the Czech
 * short payment descriptor ("QR Platba", version 1.0), or "" when there is no
 * valid account, the currency is not three capital letters or the amount is
 * above the format's limit. Amount in currency units.
 */
export function buildSpdPaymentString({ iban, amount, currency = 'CZK', message = '', vs = '' } = {}) {
  const account = paymentAccount(iban);
  if (!account) return '';
  const code = currency === undefined || currency === null ? 'CZK' : currency;
  if (typeof code !== 'string' || !/^[A-Z]{3}$/.test(code)) return '';
  const value = typeof amount === 'number' && Number.isFinite(amount) ? Math.max(0, amount) : 0;
  const am = value.toFixed(2);
  if (Number(am) > MAX_PAYMENT_AMOUNT) return '';
  const symbol = String(vs ?? '').replace(/\D/g, '').slice(0, 10);
  const msg = plainLetters(message).replace(/[^A-Za-z0-9 ._-]/g, '').slice(0, 60);
  return `SPD*1.0*ACC:${account}*AM:${am}*CC:${code}${symbol ? `*X-VS:${symbol}` : ''}${msg ? `*MSG:${msg}` : ''}`;
}

/*
 * makeQrSvg(text, size = 112) → the code as SVG markup, size × size px with a
 * quiet zone of two modules, or "" when the text fits no QR version.
 */
export function makeQrSvg(text, size = 112) {
  const px = typeof size === 'number' && Number.isFinite(size) && size > 0 ? size : 112;
  const modules = qrModules(text, 'M');
  if (!modules) return '';
  const n = modules.length, cell = px / (n + 4), side = (cell + 0.08).toFixed(2);
  const s = Number(px.toFixed(2));
  const rects = [];
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      if (modules[r][c]) rects.push(`<rect x="${((c + 2) * cell).toFixed(2)}" y="${((r + 2) * cell).toFixed(2)}" width="${side}" height="${side}"/>`);
    }
  }
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${s}" height="${s}" viewBox="0 0 ${s} ${s}" role="img" aria-label="QR Platba">`
    + `<rect width="${s}" height="${s}" rx="6" fill="#ffffff"/><g fill="#0f172a">${rects.join('')}</g></svg>`;
}
