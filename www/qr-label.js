// QR Studio: payloads (link, Wi-Fi, payment, business card, phone, e-mail),
// the QR matrix with its limits, the SVG picture, the 3D label's request and
// its caption bitmap, and the client of the 3D label worker. Pure parts
// import in Node; `setupQrLabel` loads the dialog (qr-label-dialog.js) on
// first use.

import { qrModules, utf8Length, QR_LEVELS } from './payment-qr.js';
import * as payment from './payment-qr.js';
import { parseNumber } from './format.js';
import { createWorkerClient } from './worker-rpc.js';

export const QR_MESSAGES = Object.freeze({
  empty: 'Zadej obsah QR kódu.',
  tooLong: 'QR kód podporuje nejvýše 500 bajtů textu.',
  crashed: 'Generování 3D modelu se nezdařilo.',
});

export const QR_MAX_BYTES = 500;
export const QR_MODES = Object.freeze(['text', 'wifi', 'payment', 'vcard', 'phone', 'email']);
export const QR_COLOR = '#0f172a';
export const QR_BACKGROUND = '#ffffff';

// The payment payload comes from payment-qr.js's builder.
export const paymentAvailable = () => typeof payment.buildSpdPaymentString === 'function';

const text = (v) => (typeof v === 'string' ? v : v === undefined || v === null ? '' : String(v));
const wifiEscape = (v) => text(v).replace(/[\\;,:"]/g, (c) => `\\${c}`);
// vCard 3.0 text values: backslash, semicolon and comma escaped, line breaks as \n
const vcardText = (v) => text(v).trim().replace(/[\\;,]/g, (c) => `\\${c}`).replace(/\r\n|\r|\n/g, '\\n');
// single-line values: trimmed, line breaks removed
const vcardLine = (v) => text(v).replace(/[\r\n]+/g, '').trim();

/*
 * buildQrPayload(mode, data) → the text the code carries; "" when there is
 * nothing to encode (no SSID, no IBAN, no digits, no recipient, …).
 */
export function buildQrPayload(mode, data = {}) {
  const d = data ?? {};
  switch (mode) {
    case 'wifi': {
      const ssid = text(d.ssid);
      if (ssid.trim() === '') return '';
      const auth = d.auth === 'WEP' || d.auth === 'nopass' ? d.auth : 'WPA';
      const password = auth === 'nopass' ? '' : wifiEscape(d.password);
      return `WIFI:T:${auth};S:${wifiEscape(ssid)};P:${password};H:${d.hidden === true ? 'true' : 'false'};;`;
    }
    case 'payment': {
      if (text(d.iban).trim() === '' || !paymentAvailable()) return '';
      const amount = typeof d.amount === 'number' ? d.amount : parseNumber(text(d.amount));
      return payment.buildSpdPaymentString({
        iban: text(d.iban), amount, currency: d.currency === 'EUR' ? 'EUR' : 'CZK', vs: text(d.vs), message: text(d.message),
      });
    }
    case 'vcard': {
      const name = vcardText(d.name), org = vcardText(d.org);
      const phone = vcardLine(d.phone), email = vcardLine(d.email), url = vcardLine(d.url), note = vcardText(d.note);
      if (!name && !org && !phone && !email) return '';
      const lines = ['BEGIN:VCARD', 'VERSION:3.0', `FN:${name || org}`];
      if (org) lines.push(`ORG:${org}`);
      if (phone) lines.push(`TEL;TYPE=CELL:${phone}`);
      if (email) lines.push(`EMAIL:${email}`);
      if (url) lines.push(`URL:${url}`);
      if (note) lines.push(`NOTE:${note}`);
      lines.push('END:VCARD');
      return lines.join('\n');
    }
    case 'phone': {
      const number = text(d.phone).replace(/[^\d+]/g, '');
      if (!/\d/.test(number)) return '';
      const sms = text(d.sms);
      return sms.trim() ? `SMSTO:${number}:${sms}` : `tel:${number}`;
    }
    case 'email': {
      const to = vcardLine(d.to);
      if (!to) return '';
      const params = [];
      if (text(d.subject)) params.push(`subject=${encodeURIComponent(text(d.subject))}`);
      if (text(d.body)) params.push(`body=${encodeURIComponent(text(d.body))}`);
      return `mailto:${to}${params.length ? `?${params.join('&')}` : ''}`;
    }
    default:
      return text(d.text).trim();
  }
}

// qrMatrix(text, level = "M") → rows of booleans (dark modules); throws the
// Czech message for an empty or too long text.
export function qrMatrix(value, level = 'M') {
  const t = text(value);
  if (t.trim() === '') throw new Error(QR_MESSAGES.empty);
  if (utf8Length(t) > QR_MAX_BYTES) throw new Error(QR_MESSAGES.tooLong);
  const matrix = qrModules(t, QR_LEVELS.includes(level) ? level : 'M');
  if (!matrix) throw new Error(QR_MESSAGES.tooLong);
  return matrix;
}

export const validColor = (c) => typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c);
const XML = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
const xml = (v) => text(v).replace(/[&<>"']/g, (c) => XML[c]);

export const QR_CAPTION_LENGTH = 48;
export const captionText = (v) => [...text(v).trim()].slice(0, QR_CAPTION_LENGTH).join('');

// buildQrSvgString(matrix, {caption, color, background}) → the SVG text, 512 px wide.
export function buildQrSvgString(matrix, { caption = '', color = QR_COLOR, background = QR_BACKGROUND } = {}) {
  const size = 512;
  const n = matrix.length;
  const fg = validColor(color) ? color : QR_COLOR;
  const bg = validColor(background) ? background : QR_BACKGROUND;
  const label = captionText(caption);
  const extra = label ? Math.round(size * 0.13) : 0;
  const total = size + extra;
  const cell = size / (n + 8);
  const f2 = (v) => v.toFixed(2);
  const out = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${total}" viewBox="0 0 ${size} ${total}" role="img" aria-label="QR kód">`,
    `<rect x="0" y="0" width="${size}" height="${total}" rx="18" fill="${bg}"/>`,
  ];
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      if (matrix[r][c]) out.push(`<rect x="${f2((c + 4) * cell)}" y="${f2((r + 4) * cell)}" width="${f2(cell + 0.08)}" height="${f2(cell + 0.08)}" fill="${fg}"/>`);
    }
  }
  if (label) {
    out.push(`<text x="${size / 2}" y="${(size + extra * 0.52).toFixed(1)}" text-anchor="middle" font-family="system-ui,-apple-system,sans-serif" font-size="${Math.round(size * 0.055)}" font-weight="700" fill="${fg}">${xml(label)}</text>`);
  }
  out.push('</svg>');
  return out.join('\n');
}

export const QR_STYLES = Object.freeze(['tag', 'stand-split', 'stand-one']);
export const HOLE_STYLES = Object.freeze(['none', 'top', 'corners']);
export const QR_PLATE = 2.6;
const NUMBERS = Object.freeze({
  width: [60, 25, 220],
  relief: [1, 0.2, 10],
  cornerRadius: [5, 1, 18],
  angle: [70, 55, 82],
});

/*
 * qrLabelSettings(input) → the worker request's settings: each number
 * (typed text with a decimal comma too) takes its default when empty, 0 or
 * no number, then its clamp; stands have no hanging hole.
 */
export function qrLabelSettings(input = {}) {
  const out = {};
  for (const [key, [fallback, lo, hi]] of Object.entries(NUMBERS)) {
    const v = typeof input[key] === 'number' ? input[key] : parseNumber(text(input[key]));
    out[key] = Math.min(hi, Math.max(lo, Number.isFinite(v) && v !== 0 ? v : fallback));
  }
  const style = QR_STYLES.includes(input.style) ? input.style : 'tag';
  return {
    ...out,
    style,
    baseT: QR_PLATE,
    showFrame: input.showFrame !== false,
    holeStyle: style === 'tag' && HOLE_STYLES.includes(input.holeStyle) ? input.holeStyle : 'none',
  };
}

/*
 * inkRuns(rgba, width, height) → {w, h, runs} of the pixels whose red value
 * is at least 115, relative to their bounding box (runs [row, start, end),
 * end exclusive), or null without ink.
 */
export function inkRuns(rgba, width, height) {
  const ink = (x, y) => rgba[(y * width + x) * 4] >= 115;
  let minX = Infinity, minY = Infinity, maxX = -1, maxY = -1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      if (!ink(x, y)) continue;
      if (x < minX) minX = x;
      if (x > maxX) maxX = x;
      if (y < minY) minY = y;
      if (y > maxY) maxY = y;
    }
  }
  if (maxX < 0) return null;
  const runs = [];
  for (let y = minY; y <= maxY; y++) {
    for (let x = minX; x <= maxX; x++) {
      if (!ink(x, y)) continue;
      const start = x;
      while (x + 1 <= maxX && ink(x + 1, y)) x++;
      runs.push([y - minY, start - minX, x + 1 - minX]);
    }
  }
  return { w: maxX - minX + 1, h: maxY - minY + 1, runs };
}

export const CAPTION_FONT = '800 18px system-ui, -apple-system, Segoe UI, sans-serif';
export const caption3DText = (v) => [...text(v).trim().toUpperCase()].slice(0, 26).join('');

function defaultCanvas(w, h) {
  if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
  const c = document.createElement('canvas');
  c.width = w;
  c.height = h;
  return c;
}

// rasterizeCaption3D(text) → {w, h, runs} of the caption drawn for the 3D
// relief, or null when it has no ink. createCanvas(w, h) is for tests.
export function rasterizeCaption3D(value, { createCanvas = defaultCanvas } = {}) {
  const t = caption3DText(value);
  if (!t) return null;
  const probe = createCanvas(24, 24).getContext('2d');
  probe.font = CAPTION_FONT;
  const width = Math.min(180, Math.max(24, Math.ceil(probe.measureText(t).width + 6)));
  const height = 24;
  const ctx = createCanvas(width, height).getContext('2d', { willReadFrequently: true });
  ctx.fillStyle = '#000000';
  ctx.fillRect(0, 0, width, height);
  ctx.fillStyle = '#ffffff';
  ctx.font = CAPTION_FONT;
  ctx.textAlign = 'center';
  ctx.textBaseline = 'middle';
  ctx.fillText(t, width / 2, height / 2 + 1, width - 4);
  return inkRuns(ctx.getImageData(0, 0, width, height).data, width, height);
}

// ---------------------------------------------------------------------------
// The 3D label client: a fresh worker per build, replies of superseded
// builds ignored.

export const QR_MODEL_TIME_LIMIT = 120_000;
const WORKER_URL = new URL('./qr-label-worker.js', import.meta.url);

export function createQrLabelClient({ create = () => new Worker(WORKER_URL, { type: 'module' }), timeLimit = QR_MODEL_TIME_LIMIT } = {}) {
  let current = null;
  let serial = 0;
  const stop = () => {
    current?.terminate();
    current = null;
  };
  return {
    // build(request) → the model, or null when a newer build (or stop) came first
    async build(request) {
      stop();
      const mine = ++serial;
      const client = createWorkerClient({ create, messages: { crashed: QR_MESSAGES.crashed, timeout: QR_MESSAGES.crashed }, timeLimit });
      current = client;
      try {
        const result = await client.request(request);
        return mine === serial ? result : null;
      } catch (e) {
        if (mine !== serial) return null;
        throw e;
      } finally {
        if (mine === serial) stop();
        else client.terminate();
      }
    },
    stop() {
      serial++;
      stop();
    },
    get running() {
      return current !== null;
    },
  };
}

// ---------------------------------------------------------------------------

export function setupQrLabel(options = {}) {
  let dialog = null;
  async function open() {
    dialog ??= import('./qr-label-dialog.js').then((m) => m.createQrDialog({ ...options, client: createQrLabelClient() }));
    (await dialog).open();
  }
  if (typeof document !== 'undefined') {
    const start = () => open().catch((e) => options.toast?.(e?.message || 'Operace se nezdařila.'));
    document.addEventListener('plaxitor:qr-studio', start);
    document.addEventListener('click', (e) => {
      if (e.target.closest?.('#qr-studio-open')) start();
    });
  }
  return { open };
}
