// Small checks shared by the rules of stored and received records.

// A plain object (not null, not a list).
export const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

export const finite = (v) => typeof v === 'number' && Number.isFinite(v);

// A finite number within lo..hi, both included.
export const inRange = (v, lo, hi) => finite(v) && v >= lo && v <= hi;

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));
