// The workshop profile: one record in local storage shared by the whole
// workshop (name, contact, logo, currency, default rates, stock limits).
// Storage is injectable; unreadable storage gives the defaults.

import { announceStorageWrite } from './idb.js';

export const PROFILE_KEY = 'plaxitor-print-profile';
const LEGACY_KEY = 'plaxitor-print-defaults';

export const PROFILE_DEFAULTS = Object.freeze({
  shopName: '',
  contact: '',
  logo: '',
  currency: 'CZK',
  kwh: 0,
  labor: 0,
  markup: 0,
  discount: 0,
  emptyQty: 0,
  minQty: 1,
  note: '',
});

const defaultStorage = () => globalThis.localStorage;
const isPlain = (v) => typeof v === 'object' && v !== null && !Array.isArray(v);
const numberOr0 = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// A logo reaches pages only as an inline picture of these types.
export const LOGO = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+/=]*$/;
const withSafeLogo = (profile) => (typeof profile.logo === 'string' && (profile.logo === '' || LOGO.test(profile.logo)) ? profile : { ...profile, logo: '' });

export function loadProfile(storage = defaultStorage()) {
  try {
    const stored = storage.getItem(PROFILE_KEY);
    if (stored !== null && stored !== undefined) {
      const record = JSON.parse(stored);
      return isPlain(record) ? withSafeLogo({ ...PROFILE_DEFAULTS, ...record }) : { ...PROFILE_DEFAULTS };
    }
    const legacy = JSON.parse(storage.getItem(LEGACY_KEY));
    if (!isPlain(legacy)) return { ...PROFILE_DEFAULTS };
    return { ...PROFILE_DEFAULTS, kwh: numberOr0(legacy.kwh), labor: numberOr0(legacy.labor), markup: numberOr0(legacy.markup) };
  } catch {
    return { ...PROFILE_DEFAULTS };
  }
}

// Lays a patch over the stored profile and stores the whole record.
// `saved` is false when storage refused it (the profile is still the new
// one for this run); a stored profile is announced as a workshop write.
// With `replace` the patch is laid over the defaults instead (a restore).
export function saveProfile(patch, storage = defaultStorage(), { replace = false } = {}) {
  const profile = withSafeLogo({ ...(replace ? PROFILE_DEFAULTS : loadProfile(storage)), ...(isPlain(patch) ? patch : {}) });
  let saved = false;
  try {
    storage.setItem(PROFILE_KEY, JSON.stringify(profile));
    saved = true;
  } catch { /* reported through `saved` */ }
  if (saved && storage === globalThis.localStorage) announceStorageWrite([PROFILE_KEY]);
  return { profile, saved };
}
