// Project parameters: named numbers of the open project that timeline fields
// may use in arithmetic expressions ("tloustka*2"). Expressions go through
// the small parser below; nothing typed is ever run as code. The pure part
// (names, lists, evaluation) touches no DOM, so Node imports it.

import { validParameters } from './projects.js';
import { h } from './app-dom.js';
import { formatNumber, parseNumber } from './format.js';

export const PARAM_MESSAGES = Object.freeze({
  incomplete: 'Výraz je neúplný.',
  noClose: 'Chybí zavírací závorka.',
  unknown: (name) => `Parametr „${name}“ neexistuje.`,
  unexpected: (token) => `Nečekaný znak „${token}“.`,
  divideByZero: 'Dělení nulou.',
  notNumber: 'Výsledek není číslo.',
  noProject: 'Nejdřív otevři projekt.',
  badList: 'Názvy musí začínat písmenem, být bez mezer a nesmí se opakovat; hodnoty musí být čísla.',
  someFailed: (first) => `Některé díly nejde přepočítat – ${first}`,
  recomputed: (n) => `Přepočítáno dílů: ${n}.`,
  saved: 'Parametry uloženy.',
});

const NAME = /^[\p{L}_][\p{L}\p{N}_]{0,31}$/u;

export const validName = (text) => typeof text === 'string' && NAME.test(text);

// An absent list is valid; otherwise the repository's rule.
export const validParams = (list) => list === undefined || validParameters(list);

let current = [];
const copyList = (list) => list.map((p) => ({ name: p.name, value: p.value }));

export function setParams(list) {
  current = Array.isArray(list) && validParameters(list) ? copyList(list) : [];
}

export const getParams = () => copyList(current);

// One whole plain number: optional sign, digits with a decimal point or
// comma, an optional exponent.
const PLAIN_NUMBER = /[+-]?(?:\d+(?:[.,]\d*)?|[.,]\d+)(?:[eE][+-]?\d+)?/;

// True when something beyond one plain number remains that makes the text
// a formula ("2*3", "tloustka", "(4)"); "-5" and "1e3" are plain numbers.
export function isExpression(text) {
  if (typeof text !== 'string') return false;
  const rest = text.trim().replace(PLAIN_NUMBER, '');
  return /[\p{L}_()*/+]/u.test(rest);
}

const TOKEN = /\s*(?:(\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?)|([\p{L}_][\p{L}\p{N}_]*)|(\S))/uy;

function tokenize(text) {
  const out = [];
  TOKEN.lastIndex = 0;
  for (;;) {
    const start = TOKEN.lastIndex;
    const m = TOKEN.exec(text);
    if (!m) {
      if (text.slice(start).trim() !== '') throw new Error(PARAM_MESSAGES.incomplete);
      return out;
    }
    if (m[1] !== undefined) out.push({ type: 'number', text: m[1], value: Number(m[1]) });
    else if (m[2] !== undefined) out.push({ type: 'name', text: m[2] });
    else out.push({ type: 'char', text: m[3] });
  }
}

const fail = (message) => {
  throw new Error(message);
};

// Deeper nesting than this is no formula anyone types; it would only run
// the parser out of stack.
const MAX_NESTING = 200;

/*
 * evaluate(text, list = the current parameters) → a number rounded to 6
 * decimals, or throws an error with the Czech message. Grammar:
 *   sum = product {(+|-) product};  product = primary {(*|/) primary};
 *   primary = ( sum ) | - primary | + primary | number | name
 */
export function evaluate(text, list = current) {
  let source = String(text ?? '').trim();
  if (source.startsWith('=')) source = source.slice(1);
  source = source.replaceAll(',', '.');
  const tokens = tokenize(source);
  const values = Array.isArray(list) ? list : [];
  let i = 0;
  let depth = 0;
  const peek = () => tokens[i];
  const isChar = (t, c) => t !== undefined && t.type === 'char' && t.text === c;

  function primary() {
    const t = tokens[i];
    if (t === undefined) fail(PARAM_MESSAGES.incomplete);
    if (++depth > MAX_NESTING) fail(PARAM_MESSAGES.unexpected(t.text));
    try {
      if (isChar(t, '(')) {
        i++;
        const v = sum();
        if (!isChar(peek(), ')')) fail(PARAM_MESSAGES.noClose);
        i++;
        return v;
      }
      if (isChar(t, '-')) {
        i++;
        return -primary();
      }
      if (isChar(t, '+')) {
        i++;
        return primary();
      }
      if (t.type === 'number') {
        i++;
        return t.value;
      }
      if (t.type === 'name') {
        i++;
        const p = values.find((q) => q && q.name === t.text);
        if (!p) fail(PARAM_MESSAGES.unknown(t.text));
        return Number(p.value);
      }
      return fail(PARAM_MESSAGES.unexpected(t.text));
    } finally {
      depth--;
    }
  }

  function product() {
    let v = primary();
    while (isChar(peek(), '*') || isChar(peek(), '/')) {
      const op = tokens[i++].text;
      const r = primary();
      if (op === '*') v *= r;
      else {
        if (r === 0) fail(PARAM_MESSAGES.divideByZero);
        v /= r;
      }
    }
    return v;
  }

  function sum() {
    let v = product();
    while (isChar(peek(), '+') || isChar(peek(), '-')) {
      const op = tokens[i++].text;
      const r = product();
      v = op === '+' ? v + r : v - r;
    }
    return v;
  }

  const value = sum();
  if (i < tokens.length) fail(PARAM_MESSAGES.unexpected(tokens[i].text));
  if (!Number.isFinite(value)) fail(PARAM_MESSAGES.notNumber);
  return Math.round(value * 1e6) / 1e6 + 0;
}

// ---------------------------------------------------------------------------
// Recompute after a parameter change (pure apart from the callbacks)

// The binding of a simple part's size on one axis: the same key its base
// step takes once the part turns exact ("0|size.1").
export const sizeBindingKey = (axis) => `0|size.${axis}`;

// A simple part's size from its bound expressions (millimetres), or null
// when none of them changes it.
export function boundSize(body, params = current) {
  const size = [...body.size];
  let changed = false;
  for (const axis of [0, 1, 2]) {
    const text = body.bindings?.[sizeBindingKey(axis)];
    if (typeof text !== 'string') continue;
    const value = Math.round(evaluate(text, params) * 1e6) / 1e6;
    if (value !== size[axis]) {
      size[axis] = value;
      changed = true;
    }
  }
  return changed ? size : null;
}

/*
 * recomputeBodies(bodies, params, { historySteps, withValues, readField, rebuildBody })
 * For every cad body with bindings, in list order: bound fields whose value
 * changed are written, and the part is rebuilt once; a simple part with
 * bound sizes is resized. → {count, errors}
 */
export async function recomputeBodies(bodies, params, { steps, withValues, readField, rebuildBody, resizeBody }) {
  let count = 0;
  const errors = [];
  for (const body of bodies) {
    if (body && body.type !== 'cad' && body.bindings && resizeBody) {
      try {
        const size = boundSize(body, params);
        if (size && (await resizeBody(body, size))) count++;
      } catch (e) {
        errors.push(`${body.name}: ${e?.message ?? ''}`);
      }
      continue;
    }
    if (body?.type !== 'cad' || !body.cad?.root || !body.bindings) continue;
    try {
      let root = body.cad.root;
      let changed = false;
      for (const key of Object.keys(body.bindings)) {
        const bar = key.indexOf('|');
        const number = Number(key.slice(0, bar));
        const field = key.slice(bar + 1);
        const step = steps(root)[number];
        if (!step) continue;
        const value = evaluate(body.bindings[key], params);
        if (readField(step.node, field) !== value) {
          root = withValues(root, step.path, { [field]: value });
          changed = true;
        }
      }
      if (changed && (await rebuildBody(body, root))) count++;
    } catch (e) {
      errors.push(`${body.name}: ${e?.message ?? ''}`);
    }
  }
  return { count, errors };
}

// ---------------------------------------------------------------------------
// The dialog "Parametry projektu"


/*
 * setupParams({ getProject, saveParams, editor, toast, run, history, dialog })
 * → { open, recompute }. `history` brings the timeline's tree functions
 * (historySteps, withValues, readField).
 */
export function setupParams({ getProject, saveParams, editor, toast = () => {}, run = (t) => t(), history, dialog } = {}) {
  const box = dialog ?? document.getElementById('params-dialog');
  const rows = box?.querySelector('#params-rows');
  const status = box?.querySelector('#params-status');

  function addRow(name, value) {
    const row = h('div', { class: 'params-row' });
    const nameField = h('input', { type: 'text', maxLength: 32, placeholder: 'název', value: name, class: 'params-name' });
    const valueField = h('input', { type: 'text', inputMode: 'decimal', value: formatNumber(value, 6).replace(/\s/g, ''), class: 'params-value' });
    const remove = h('button', { type: 'button', class: 'button params-remove', text: '✕', title: 'Odebrat' });
    remove.addEventListener('click', () => row.remove());
    row.append(nameField, h('span', { text: '=' }), valueField, remove);
    rows.append(row);
  }

  function open() {
    if (!getProject()) {
      toast(PARAM_MESSAGES.noProject);
      return false;
    }
    rows.replaceChildren();
    const list = getParams();
    if (list.length) for (const p of list) addRow(p.name, p.value);
    else addRow('tloustka', 2);
    status.textContent = '';
    if (!box.open) box.showModal();
    return true;
  }

  async function recompute() {
    const { count, errors } = await recomputeBodies(editor.bodiesSnapshot(), getParams(), {
      steps: history.historySteps,
      withValues: history.withValues,
      readField: history.readField,
      rebuildBody: (body, root) => editor.rebuildBody(body, root),
      resizeBody: (body, size) => editor.resizeBody?.(body.id, size) ?? false,
    });
    if (errors.length) toast(PARAM_MESSAGES.someFailed(errors[0]));
    else if (count) toast(PARAM_MESSAGES.recomputed(count));
    else toast(PARAM_MESSAGES.saved);
    return { count, errors };
  }

  function submit() {
    const list = [];
    for (const row of rows.querySelectorAll('.params-row')) {
      const name = row.querySelector('.params-name').value.trim();
      if (!name) continue;
      list.push({ name, value: parseNumber(row.querySelector('.params-value').value) });
    }
    if (!validParameters(list)) {
      status.textContent = PARAM_MESSAGES.badList;
      return;
    }
    setParams(list);
    saveParams(getParams());
    box.close();
    return run(() => recompute());
  }

  if (box) {
    box.querySelector('#params-add')?.addEventListener('click', () => addRow('', 0));
    box.querySelector('#params-save')?.addEventListener('click', (event) => {
      event.preventDefault();
      submit();
    });
    box.querySelector('#params-cancel')?.addEventListener('click', () => box.close());
    document.addEventListener('plaxitor:params', () => open());
  }
  return { open, recompute };
}
