// The rules of live modifiers: their limits and validation, for the body
// rules and the editor's pure modules (no three.js here; the drawing is in
// modifiers.js).

import { isRecord } from './checks.js';

export const MOD_LIMITS = Object.freeze({ twist: 720, bend: 180, arrayCount: 20, arrayOffset: 1000, subdiv: 2, noise: 20 });

const within = (v, lim) => typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= lim;

export function modsError(mods) {
  if (mods === undefined) return '';
  if (!isRecord(mods)) return 'Neplatné modifikátory.';
  for (const k of ['twist', 'bend', 'noise']) {
    if (mods[k] !== undefined && !within(mods[k], MOD_LIMITS[k])) return 'Modifikátor je mimo povolený rozsah.';
  }
  if (mods.subdiv !== undefined && !(Number.isInteger(mods.subdiv) && mods.subdiv >= 0 && mods.subdiv <= MOD_LIMITS.subdiv)) {
    return 'Vyhlazení může mít 0 až 2 úrovně.';
  }
  if (mods.array !== undefined) {
    const a = mods.array;
    if (!isRecord(a) || !(Number.isInteger(a.count) && a.count >= 1 && a.count <= MOD_LIMITS.arrayCount)) return 'Pole může mít 1 až 20 kopií.';
    for (const k of ['dx', 'dy', 'dz']) {
      if (a[k] !== undefined && !within(a[k], MOD_LIMITS.arrayOffset)) return 'Rozestup pole je mimo rozsah.';
    }
  }
  return '';
}

const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export function hasLiveMods(mods) {
  if (!isRecord(mods)) return false;
  return num(mods.twist) !== 0 || num(mods.bend) !== 0 || num(mods.noise) !== 0 || num(mods.subdiv) > 0
    || (isRecord(mods.array) && num(mods.array.count) > 1);
}
