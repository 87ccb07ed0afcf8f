// The quote wizard. For now: the extra items (magnets, screws, inserts)
// that quotes add to a product, a list in local storage, newest first.
// Storage is injectable; unreadable storage gives an empty list.

import { announceStorageWrite } from './idb.js';

export const EXTRAS_KEY = 'plaxitor-extras';
const MAX_EXTRAS = 500;

const defaultStorage = () => globalThis.localStorage;
const named = (item) => typeof item === 'object' && item !== null && typeof item.name === 'string' && item.name.trim() !== '';

export function loadExtras(storage = defaultStorage()) {
  try {
    const list = JSON.parse(storage.getItem(EXTRAS_KEY));
    return Array.isArray(list) ? list.filter(named) : [];
  } catch {
    return [];
  }
}

// Stores the first 500 items; false when storage refused them.
export function saveExtras(list, storage = defaultStorage()) {
  try {
    storage.setItem(EXTRAS_KEY, JSON.stringify((Array.isArray(list) ? list : []).filter(named).slice(0, MAX_EXTRAS)));
  } catch {
    return false;
  }
  if (storage === globalThis.localStorage) announceStorageWrite([EXTRAS_KEY]);
  return true;
}

const newItemId = () => (typeof globalThis.crypto?.randomUUID === 'function' ? globalThis.crypto.randomUUID() : String(Date.now()));
const cents = (v) => (Number.isFinite(Number(v)) ? Math.max(0, Math.round(Number(v))) : 0);

// The item of that name (any case) gets the new price; otherwise a new
// item with untracked stock goes first. Answers the item.
export function upsertExtra(name, priceCents, storage = defaultStorage()) {
  const clean = String(name ?? '').trim().slice(0, 80);
  const list = loadExtras(storage);
  const key = clean.toLocaleLowerCase('cs');
  const found = list.find((item) => item.name.trim().toLocaleLowerCase('cs') === key);
  let item;
  if (found) {
    item = { ...found, priceCents: cents(priceCents) };
    list[list.indexOf(found)] = item;
  } else {
    item = { id: newItemId(), name: clean, priceCents: cents(priceCents), stock: null };
    list.unshift(item);
  }
  saveExtras(list, storage);
  return item;
}
