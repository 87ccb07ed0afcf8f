// Plain text helpers of the shell: failure messages, Czech plurals, body
// counts, dates and tags. Pure: Node tests import this module.

import { plural } from './format.js';
import { names as BODY_NAMES } from './model.js';

export const FAILED = 'Operace se nezdařila.';

export const messageOf = (e) => (e && typeof e.message === 'string' && e.message) || FAILED;
export const jsonCopy = (v) => JSON.parse(JSON.stringify(v));

export { plural };
export const bodyCount = (doc) => (Array.isArray(doc?.bodies) ? doc.bodies.length : 0);
// Bodies of a card's entry: a project summary counts them, a library item has its document.
export const entryBodies = (entry) => (typeof entry?.bodyCount === 'number' ? entry.bodyCount : bodyCount(entry?.document));
export const bodyName = (body) => (typeof body.name === 'string' && body.name ? body.name : BODY_NAMES[body.type] ?? 'Těleso');
export const bodyKind = (body) => BODY_NAMES[body.type] ?? '';
export function bodiesText(n) {
  return n === 0 ? 'prázdný' : `${n} ${plural(n, 'těleso', 'tělesa', 'těles')}`;
}

const dateFormat = new Intl.DateTimeFormat('cs-CZ', { day: 'numeric', month: 'numeric', year: 'numeric' });
const timeFormat = new Intl.DateTimeFormat('cs-CZ', {
  day: 'numeric', month: 'numeric', year: 'numeric', hour: 'numeric', minute: '2-digit',
});
export function formatDate(iso, withTime = false) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return (withTime ? timeFormat : dateFormat).format(d);
}

// Comma-separated tags: trimmed, in Czech lower case, without repeats.
export function parseTags(text) {
  const tags = [];
  for (const part of String(text ?? '').split(',')) {
    const tag = part.trim().toLocaleLowerCase('cs');
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}
