// The workshop's notifications: the preferences (shared with the phone
// shell), quiet hours, the alert every workshop screen raises, the prints
// captured from printer apps' notifications (the shell's queue and a local
// list for tests and devices without the shell) and the two daily
// reminders. Pure apart from the guarded bridge calls of native.js and the
// browser's Notification; clock and storage come as the last argument.

import * as native from './native.js';
import { formatNumber, plural } from './format.js';
import { spoolPieces } from './print-stock-rules.js';

const isPlain = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v, max) => (v === undefined || v === null ? '' : String(v).trim().slice(0, max));
const amount = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

function defaultStorage() {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function readJson(storage, key) {
  try {
    const raw = storage?.getItem(key);
    return raw === null || raw === undefined ? null : JSON.parse(raw);
  } catch {
    return null;
  }
}

function writeText(storage, key, value) {
  try {
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export const NOTIF_PREFS_KEY = 'plaxitor-notif-prefs-v1';

export const NOTIF_BRANDS = Object.freeze({
  anycubic: 'Anycubic', bambu: 'Bambu Handy', prusa: 'Prusa App', creality: 'Creality Cloud', elegoo: 'Elegoo / QIDI', klipper: 'Octo / Klipper',
});

export const NOTIF_DEFAULTS = Object.freeze({
  captureEnabled: false,
  captureDone: true,
  captureFail: true,
  brands: Object.freeze(Object.fromEntries(Object.keys(NOTIF_BRANDS).map((k) => [k, true]))),
  notifyCapturedPrint: true,
  notifyEmptySpool: true,
  notifyLowSpool: true,
  notifyMaintenance: true,
  notifyDrying: false,
  notifyPendingQuotes: false,
  quietEnabled: false,
  quietStart: '22:00',
  quietEnd: '07:00',
});

const freshDefaults = () => ({ ...NOTIF_DEFAULTS, brands: { ...NOTIF_DEFAULTS.brands } });

// The stored preferences over the defaults, their brands over the default
// brands key by key; a stored value of another type than its default is
// ignored, anything unreadable gives the defaults.
export function loadNotifPrefs(storage = defaultStorage()) {
  const prefs = freshDefaults();
  const stored = readJson(storage, NOTIF_PREFS_KEY);
  if (!isPlain(stored)) return prefs;
  for (const [key, fallback] of Object.entries(NOTIF_DEFAULTS)) {
    if (key === 'brands' || !Object.hasOwn(stored, key)) continue;
    if (typeof stored[key] === typeof fallback) prefs[key] = stored[key];
  }
  if (isPlain(stored.brands)) {
    for (const key of Object.keys(prefs.brands)) if (typeof stored.brands[key] === 'boolean') prefs.brands[key] = stored.brands[key];
  }
  return prefs;
}

// Stores the preferences and hands them to the phone shell; false when
// storage refused them (the shell still gets them).
export function saveNotifPrefs(prefs, storage = defaultStorage()) {
  const json = JSON.stringify(isPlain(prefs) ? prefs : freshDefaults());
  const stored = writeText(storage, NOTIF_PREFS_KEY, json);
  native.saveNotificationPrefs(json);
  return stored;
}

// Minutes after midnight of "HH:MM", else null.
function minutesOf(value) {
  const m = /^\s*(\d{1,2}):(\d{2})\s*$/.exec(typeof value === 'string' ? value : '');
  if (!m) return null;
  const h = Number(m[1]);
  const min = Number(m[2]);
  return h < 24 && min < 60 ? h * 60 + min : null;
}

// Quiet hours in local time; over midnight when the start is after the end.
export function isQuietTime(prefs, date = new Date()) {
  if (!prefs?.quietEnabled) return false;
  const start = minutesOf(prefs.quietStart) ?? 22 * 60;
  const end = minutesOf(prefs.quietEnd) ?? 7 * 60;
  const now = date.getHours() * 60 + date.getMinutes();
  if (start === end) return false;
  if (start < end) return now >= start && now < end;
  return now >= start || now < end;
}

// Raises one workshop alert: through the phone shell, else as a browser
// notification when permission is granted. Answers how it went out
// ('shell', 'browser') or null; never throws.
export function maybeSendWorkshopAlert(key, title, body, tag, { now = new Date(), storage = defaultStorage() } = {}) {
  try {
    const prefs = loadNotifPrefs(storage);
    if (!Object.hasOwn(NOTIF_DEFAULTS, key) || prefs[key] !== true || isQuietTime(prefs, now)) return null;
    if (native.hasBridge()) {
      native.sendLocalNotification(String(title), String(body), tag ? String(tag) : key);
      return 'shell';
    }
    const N = globalThis.Notification;
    if (typeof N === 'function' && N.permission === 'granted') {
      new N(String(title), { body: String(body) });
      return 'browser';
    }
  } catch {
    // alerts are a courtesy: a failing service leaves them silent
  }
  return null;
}

export const CAPTURED_KEY = 'plaxitor-captured-local-v1';
const CAPTURED_KEPT = 30;

export function loadLocalCaptured(storage = defaultStorage()) {
  const list = readJson(storage, CAPTURED_KEY);
  return Array.isArray(list) ? list.filter(isPlain) : [];
}

const storeCaptured = (list, storage) => writeText(storage, CAPTURED_KEY, JSON.stringify(list.slice(0, CAPTURED_KEPT)));

// Puts a captured print first in the local list (30 kept).
export function addLocalCaptured(entry, storage = defaultStorage()) {
  return storeCaptured([entry, ...loadLocalCaptured(storage)], storage);
}

export function dismissCaptured(id, storage = defaultStorage()) {
  native.dismissCapturedPrint(String(id));
  const list = loadLocalCaptured(storage);
  const kept = list.filter((c) => c.id !== id);
  if (kept.length !== list.length) storeCaptured(kept, storage);
}

export function clearCaptured(storage = defaultStorage()) {
  native.clearCapturedPrints();
  writeText(storage, CAPTURED_KEY, '[]');
}

const hasId = (c) => isPlain(c) && ((typeof c.id === 'string' && c.id !== '') || (typeof c.id === 'number' && Number.isFinite(c.id)));
const createdMs = (c) => (typeof c.createdAt === 'number' && Number.isFinite(c.createdAt) ? c.createdAt : 0);

// The shell's queue, then the local list: entries without an id and
// repeated ids dropped, newest first.
export function mergeCapturedPrints(shellList, localList) {
  const seen = new Set();
  const out = [];
  for (const c of [...(Array.isArray(shellList) ? shellList : []), ...(Array.isArray(localList) ? localList : [])]) {
    if (!hasId(c) || seen.has(String(c.id))) continue;
    seen.add(String(c.id));
    out.push(c);
  }
  return out.map((c, i) => [c, i]).sort((a, b) => createdMs(b[0]) - createdMs(a[0]) || a[1] - b[1]).map(([c]) => c);
}

export const capturedPrints = (storage = defaultStorage()) => mergeCapturedPrints(native.getCapturedPrints(), loadLocalCaptured(storage));

export function badgeText(n) {
  const count = amount(n);
  if (count < 1) return '';
  return count > 9 ? '9+' : String(Math.floor(count));
}

// The sample print of "🧪 Vyzkoušet zachycení".
export function testCapture(printerName, now = new Date()) {
  const brand = text(printerName, 80).split(/\s+/)[0] || 'Anycubic';
  const ms = now.getTime();
  return { id: `sim-${ms}`, createdAt: ms, brand, job: 'Testovací výtisk (Kobra)', status: 'ok', hours: 2.2, grams: 65 };
}

export function capturedAlert(entry) {
  const brand = text(entry?.brand, 60);
  const job = text(entry?.job, 100) || `Tisk ${brand}`.trim();
  const hours = amount(Number(entry?.hours));
  return {
    key: 'notifyCapturedPrint',
    title: `Dokončený tisk · ${brand}`,
    text: `${job}${hours > 0 ? ` (${formatNumber(hours, 1)} h)` : ''} — připraven k zapsání.`,
    tag: 'captured',
  };
}

const DRYING_MATERIALS = new Set(['PETG', 'TPU', 'PA', 'ASA', 'ABS', 'PC']);
const DRYING_AGE = 14 * 86_400_000;

// The first spool in stock of a material that takes up moisture and was
// never dried, or last dried more than 14 days ago.
export function dryingCandidate(spools, now = new Date()) {
  const list = Array.isArray(spools) ? spools.filter(isPlain) : [];
  return list.find((s) => {
    if (!DRYING_MATERIALS.has(text(s.material, 40).toUpperCase()) || spoolPieces(s) < 1) return false;
    const dried = typeof s.driedAt === 'string' ? Date.parse(s.driedAt) : NaN;
    return !Number.isFinite(dried) || now.getTime() - dried > DRYING_AGE;
  }) ?? null;
}

export function pendingQuoteCount(quotes) {
  return (Array.isArray(quotes) ? quotes : []).filter((q) => isPlain(q) && ['sent', 'approved'].includes(q.status ?? q.state)).length;
}

export const DRY_MARK_KEY = 'plaxitor-dry-rem';
export const QUOTE_MARK_KEY = 'plaxitor-quote-rem';

function readMark(storage, key) {
  try {
    return storage?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

const openQuotesText = (n) => `Máš ${n} ${plural(n, 'neuzavřenou nabídku', 'neuzavřené nabídky', 'neuzavřených nabídek')} (odeslané nebo schválené).`;

// The drying and open-quote reminders, each at most once a UTC day;
// answers the alerts it raised (quiet hours may still keep them silent).
export function dailyReminders({ spools = [], quotes = [], now = new Date(), storage = defaultStorage() } = {}) {
  const prefs = loadNotifPrefs(storage);
  const today = now.toISOString().slice(0, 10);
  const raised = [];
  const raise = (alert) => {
    raised.push(alert);
    maybeSendWorkshopAlert(alert.key, alert.title, alert.text, alert.tag, { now, storage });
  };
  if (prefs.notifyDrying && readMark(storage, DRY_MARK_KEY) !== today) {
    const spool = dryingCandidate(spools, now);
    if (spool) {
      writeText(storage, DRY_MARK_KEY, today);
      raise({ key: 'notifyDrying', title: '☀ Připomínka sušení filamentu', text: `${text(spool.label, 200)} (${text(spool.material, 40)}) nebyl přes 14 dní sušen.`, tag: 'dry-reminder' });
    }
  }
  if (prefs.notifyPendingQuotes && readMark(storage, QUOTE_MARK_KEY) !== today) {
    const n = pendingQuoteCount(quotes);
    if (n > 0) {
      writeText(storage, QUOTE_MARK_KEY, today);
      raise({ key: 'notifyPendingQuotes', title: '📋 Otevřené cenové nabídky', text: openQuotesText(n), tag: 'quote-reminder' });
    }
  }
  return raised;
}
