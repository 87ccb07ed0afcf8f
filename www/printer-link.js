// The link to a network printer (OctoPrint or Moonraker): its kind, address
// and whether a sent print starts at once, kept in local storage. The
// OctoPrint API key never lies there in plain text: it is sealed with
// AES-GCM by a key that this device makes once, cannot export and keeps in
// a database of its own ("plaxitor-device"). The link stays on the device:
// it is neither synchronised nor part of backups.

import { DEVICE_DB, DEVICE_KEYS, openDatabase, request, transact } from './idb.js';

export const PRINTER_LINK_KEY = 'plaxitor-printer-link';
export const PRINTER_KINDS = Object.freeze(['', 'octoprint', 'moonraker']);

const LINK_KEY_ID = 'printer-link';
const SEALED_FOR = new TextEncoder().encode(PRINTER_LINK_KEY);

export const EMPTY_LINK = Object.freeze({ kind: '', url: '', key: '', start: true });

// The device's sealing key: read, or made and stored on first use. Two
// first uses at once agree on one key (the write keeps the first stored).
async function deviceKey({ create }) {
  const db = await openDatabase(DEVICE_DB);
  try {
    const found = await transact(db, [DEVICE_KEYS], 'readonly', (tx) => request(tx.objectStore(DEVICE_KEYS).get(LINK_KEY_ID)));
    if (found instanceof CryptoKey || !create) return found instanceof CryptoKey ? found : null;
    const made = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    return await transact(db, [DEVICE_KEYS], 'readwrite', async (tx) => {
      const store = tx.objectStore(DEVICE_KEYS);
      const existing = await request(store.get(LINK_KEY_ID));
      if (existing instanceof CryptoKey) return existing;
      await request(store.put(made, LINK_KEY_ID));
      return made;
    }, { source: 'device' });
  } finally {
    db.close();
  }
}

const toBase64 = (bytes) => btoa(String.fromCharCode(...bytes));
const fromBase64 = (text) => Uint8Array.from(atob(text), (c) => c.charCodeAt(0));

async function seal(key) {
  const cryptoKey = await deviceKey({ create: true });
  const iv = crypto.getRandomValues(new Uint8Array(12));
  const data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv, additionalData: SEALED_FOR }, cryptoKey, new TextEncoder().encode(key));
  return { iv: toBase64(iv), data: toBase64(new Uint8Array(data)) };
}

async function unseal(sealed) {
  try {
    if (!sealed || typeof sealed.iv !== 'string' || typeof sealed.data !== 'string') return '';
    const cryptoKey = await deviceKey({ create: false });
    if (!cryptoKey) return '';
    const plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: fromBase64(sealed.iv), additionalData: SEALED_FOR }, cryptoKey, fromBase64(sealed.data));
    return new TextDecoder().decode(plain);
  } catch {
    // another device's key, a cleared device database, a damaged record
    return '';
  }
}

const cleanKind = (kind) => (PRINTER_KINDS.includes(kind) ? kind : '');
const cleanText = (text) => (typeof text === 'string' ? text.trim() : '');

function readRecord(storage) {
  try {
    const record = JSON.parse(storage.getItem(PRINTER_LINK_KEY));
    return record && typeof record === 'object' && !Array.isArray(record) ? record : null;
  } catch {
    return null;
  }
}

// The stored link, the key unsealed; a missing or damaged record reads as
// the empty link, a key that cannot be unsealed as an empty key.
export async function loadPrinterLink(storage = globalThis.localStorage) {
  const record = readRecord(storage);
  if (!record) return { ...EMPTY_LINK };
  return {
    kind: cleanKind(record.kind),
    url: cleanText(record.url),
    key: await unseal(record.key),
    start: record.start !== false,
  };
}

let saving = Promise.resolve();

// Stores the link. Saves run one after another in the order they were
// asked for, so the last change always wins. Fails (with the plain fields
// stored and no key) when the device cannot seal the key.
export function savePrinterLink(link, storage = globalThis.localStorage) {
  const run = async () => {
    const plain = { kind: cleanKind(link?.kind), url: cleanText(link?.url), start: link?.start !== false };
    const key = cleanText(link?.key);
    let sealed = null;
    let failure = null;
    if (key) {
      try {
        sealed = await seal(key);
      } catch {
        failure = new Error('API klíč se nepodařilo bezpečně uložit v tomto zařízení.');
      }
    }
    storage.setItem(PRINTER_LINK_KEY, JSON.stringify(sealed ? { ...plain, key: sealed } : plain));
    if (failure) throw failure;
  };
  const next = saving.then(run, run);
  saving = next.catch(() => {});
  return next;
}
