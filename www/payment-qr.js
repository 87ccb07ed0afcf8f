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
