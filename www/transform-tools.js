// The panel of precise transforms ("PŘESNÉ ÚPRAVY") beside the part's
// properties: a typed position, angle or size per axis with step buttons,
// the placement fixtures and the alignment to another part. The rules
// themselves are pure and live in transform-math.js.

import { h } from './app-dom.js';
import { formatNumber, fromDisplay, parseNumber, toDisplay, UNIT_LABELS } from './format.js';
import {
  TRANSFORM_MESSAGES as M, FIXTURES, LETTERS, alignedBody, limitsOf, stepError, transformedBody,
} from './transform-math.js';

export * from './transform-math.js';

const AXIS_LABELS = ['X', 'Y ↑', 'Z'];
const MODE_LABELS = Object.freeze({ pos: 'Posun', rot: 'Otočení', size: 'Rozměr' });
const REPORT_LABELS = Object.freeze({ pos: 'Pozice', rot: 'Otočení', size: 'Rozměr' });
const AXIS_WAYS = ['do strany', 'nahoru a dolů', 'dopředu a dozadu'];
const SIZE_NAMES = ['Šířka', 'Výška', 'Hloubka'];
const QUICK = Object.freeze({ length: [0.1, 1, 10], angle: [1, 15, 90] });
const ANCHOR_LABELS = Object.freeze({
  center: 'Středu',
  min: 'Dolního okraje osy',
  max: 'Horního okraje osy',
  after: 'Přiložit na doraz (+)',
  before: 'Přiložit na doraz (−)',
});
const FIXTURE_BUTTONS = [
  ['bed', 'tt-bed', '⤓ Na podložku'],
  ['axisX', 'tt-axis-x', '⌖ Na osu X'],
  ['centre', 'tt-centre', '⊞ Na střed'],
  ['turn', 'tt-turn', '↻ Otočit +90°'],
  ['zero', 'tt-zero', '↺ Nulovat úhel'],
  ['mirror', 'tt-mirror', '⇄ Zrcadlit X'],
];

// A number of the messages: grouped, with the minus sign of the texts.
const signedText = (v) => formatNumber(v, 4).replace(/^-/, '−');

const button = (id, text, props = {}) => h('button', { id, type: 'button', class: 'button small', text, ...props });

// The description line of a mode and axis.
export function axisDescription(mode, axis) {
  const letter = LETTERS[axis];
  if (mode === 'rot') return `Otočení kolem osy ${letter} ve stupních.`;
  if (mode === 'size') return `${SIZE_NAMES[axis]} dílu podél jeho vlastní osy ${letter}.`;
  return `Poloha dílu od nuly pracovní plochy. Osa ${letter} vede ${AXIS_WAYS[axis]}. Tlačítka − a + posunou díl o zadaný krok.`;
}

/*
 * setupTransformTools({ current, commit, toast, getSettings, isBusy,
 *   boundsFor, getBodies, mirror }) → { refresh, element }
 * commit(body) stores the changed current body as one undo step and
 * returns false when the editor refused; boundsFor(body) gives its world
 * box { min, max } or null while an exact body waits for its geometry;
 * mirror() runs the editor's mirror copy.
 */
export function setupTransformTools(options) {
  const {
    current, commit, toast = () => {}, getSettings = () => ({}), isBusy = () => false, boundsFor, getBodies = () => [], mirror,
  } = options;
  const ui = { mode: 'pos', axis: 0, stepMm: 1, stepDeg: 15, anchor: 'center', axes: new Set([0]), proportional: true };
  const unit = () => (getSettings()?.unit in UNIT_LABELS ? getSettings().unit : 'mm');
  const angular = () => ui.mode === 'rot';
  const unitLabel = () => (angular() ? '°' : UNIT_LABELS[unit()]);
  // typed numbers are in the display unit (degrees for angles)
  const toMm = (v) => (angular() ? v : fromDisplay(v, unit()));
  const shown = (mm) => (angular() ? mm : toDisplay(mm, unit()));

  const element = h('section', { id: 'transform-panel', class: 'transform-panel', 'aria-label': 'Přesné úpravy' });
  const modeButtons = Object.keys(MODE_LABELS).map((mode) => button(`tt-mode-${mode}`, MODE_LABELS[mode], { 'data-mode': mode }));
  const axisButtons = AXIS_LABELS.map((text, axis) => button(`tt-axis-${axis}`, text, { 'data-axis': axis }));
  const description = h('p', { id: 'tt-desc', class: 'list-note' });
  const value = h('input', { id: 'tt-value', type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false' });
  const valueUnit = h('span', { class: 'unit' });
  const apply = button('tt-apply', 'Použít');
  const step = h('input', { id: 'tt-step', type: 'text', inputmode: 'decimal', autocomplete: 'off', spellcheck: 'false' });
  const stepUnit = h('span', { class: 'unit' });
  const minus = button('tt-minus', '−', { title: 'O krok méně' });
  const plus = button('tt-plus', '＋', { title: 'O krok více' });
  const quick = h('div', { class: 'tt-quick' });
  const proportional = h('input', { id: 'tt-proportional', type: 'checkbox' });
  proportional.checked = ui.proportional;
  proportional.addEventListener('change', () => { ui.proportional = proportional.checked; });
  const proportionalRow = h('label', { class: 'prop-check' }, proportional, h('span', { text: 'Zachovat poměr stran' }));
  const range = h('p', { id: 'tt-range', class: 'list-note' });
  const status = h('p', { id: 'tt-status', class: 'tt-status', role: 'status' });
  const fixtures = FIXTURE_BUTTONS.map(([kind, id, text]) => button(id, text, { 'data-fixture': kind }));
  const refSelect = h('select', { id: 'tt-align-ref' });
  const anchorSelect = h('select', { id: 'tt-align-anchor' },
    ...Object.entries(ANCHOR_LABELS).map(([v, text]) => h('option', { value: v, text })));
  const axisChecks = LETTERS.map((letter, i) => {
    const input = h('input', { id: `tt-align-${letter.toLowerCase()}`, type: 'checkbox' });
    input.checked = ui.axes.has(i);
    input.addEventListener('change', () => {
      if (input.checked) ui.axes.add(i);
      else ui.axes.delete(i);
    });
    return h('label', { class: 'prop-check' }, input, h('span', { text: letter }));
  });
  const alignButton = button('tt-align', 'Zarovnat');

  element.append(
    h('h2', { class: 'section-title', text: 'PŘESNÉ ÚPRAVY' }),
    h('div', { class: 'tt-row', role: 'group', 'aria-label': 'Úprava' }, ...modeButtons),
    h('div', { class: 'tt-row', role: 'group', 'aria-label': 'Osa' }, ...axisButtons),
    description,
    h('div', { class: 'tt-row' }, h('label', { class: 'prop-field' }, h('span', { text: 'Hodnota' }), value, valueUnit), apply),
    h('div', { class: 'tt-row' }, h('label', { class: 'prop-field' }, h('span', { text: 'Krok' }), step, stepUnit), minus, plus),
    quick,
    proportionalRow,
    range,
    status,
    h('div', { class: 'tt-row tt-fixtures' }, ...fixtures),
    h('fieldset', { class: 'tt-align' },
      h('legend', { text: 'Zarovnat podle jiného dílu' }),
      h('label', { class: 'prop-field' }, h('span', { text: 'Podle dílu' }), refSelect),
      h('label', { class: 'prop-field' }, h('span', { text: 'Zarovnat ke' }), anchorSelect),
      h('div', { class: 'tt-row' }, ...axisChecks),
      alignButton),
  );

  function say(text) {
    status.textContent = text;
    if (text) toast(text);
  }

  // The current body when it may change, or null with the message shown.
  function editable() {
    const body = current();
    if (!body) return null;
    if (body.locked === true) {
      say(M.locked);
      return null;
    }
    return body;
  }

  function stepValue() {
    return angular() ? ui.stepDeg : ui.stepMm;
  }

  function store(next, report) {
    if (!commit(next)) return false;
    if (report) say(report);
    return true;
  }

  function reportOf(body) {
    const v = body[ui.mode][ui.axis];
    return `${REPORT_LABELS[ui.mode]} ${LETTERS[ui.axis]}: ${formatNumber(shown(v), 6)}${angular() ? '°' : ` ${unitLabel()}`}`;
  }

  // A new value of the chosen mode and axis, in millimetres or degrees.
  function setTo(mm) {
    const body = editable();
    if (!body) return;
    let next;
    try {
      next = transformedBody(body, { mode: ui.mode, axis: ui.axis, value: mm, proportional: body.type === 'mesh' && ui.proportional });
    } catch (e) {
      say(e.message);
      return;
    }
    if (JSON.stringify(next) === JSON.stringify(body)) return;
    store(next, reportOf(next));
  }

  function applyTyped() {
    const typed = parseNumber(value.value);
    setTo(Number.isFinite(typed) ? toMm(typed) : Number.NaN);
  }

  function nudge(sign) {
    const body = current();
    if (!body) return;
    const s = stepValue();
    const error = stepError(s, ui.mode);
    if (error) {
      say(error);
      return;
    }
    setTo(body[ui.mode][ui.axis] + sign * s);
  }

  function setStep(text) {
    const typed = parseNumber(text);
    const mm = Number.isFinite(typed) ? toMm(typed) : Number.NaN;
    const error = stepError(mm, ui.mode);
    if (error) {
      say(error);
      render();
      return;
    }
    if (angular()) ui.stepDeg = mm;
    else ui.stepMm = mm;
    render();
  }

  function fixture(kind) {
    // a locked part stays as it is, the mirror included
    const body = editable();
    if (!body) return;
    if (kind === 'mirror') {
      mirror?.();
      return;
    }
    if (isBusy()) {
      say('Počkej na dokončení CAD výpočtu.');
      return;
    }
    const box = kind === 'turn' || kind === 'zero' ? null : boundsFor(body);
    if (!box && kind !== 'turn' && kind !== 'zero') {
      say(M.waitExact);
      return;
    }
    let next;
    try {
      next = FIXTURES[kind](body, box, ui.axis);
    } catch (e) {
      say(e.message);
      return;
    }
    if (!next) {
      if (kind === 'bed') say(M.alreadyOnBed);
      return;
    }
    store(next, kind === 'bed' ? M.onBed : '');
  }

  function align() {
    const body = editable();
    if (!body) return;
    const ref = getBodies().find((b) => b.id === refSelect.value && b.id !== body.id);
    let next;
    try {
      next = alignedBody(body, boundsFor(body), ref ? boundsFor(ref) : null, anchorSelect.value, [...ui.axes]);
    } catch (e) {
      say(e.message);
      return;
    }
    store(next, M.aligned);
  }

  for (const b of modeButtons) {
    b.addEventListener('click', () => {
      ui.mode = b.dataset.mode;
      status.textContent = '';
      render();
    });
  }
  for (const b of axisButtons) {
    b.addEventListener('click', () => {
      ui.axis = Number(b.dataset.axis);
      render();
    });
  }
  apply.addEventListener('click', applyTyped);
  value.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    event.preventDefault();
    applyTyped();
  });
  step.addEventListener('change', () => setStep(step.value));
  minus.addEventListener('click', () => nudge(-1));
  plus.addEventListener('click', () => nudge(1));
  for (const b of fixtures) b.addEventListener('click', () => fixture(b.dataset.fixture));
  anchorSelect.addEventListener('change', () => { ui.anchor = anchorSelect.value; });
  alignButton.addEventListener('click', align);

  function render() {
    const body = current();
    element.hidden = !body;
    if (!body) return;
    for (const b of modeButtons) b.setAttribute('aria-pressed', String(b.dataset.mode === ui.mode));
    for (const b of axisButtons) b.setAttribute('aria-pressed', String(Number(b.dataset.axis) === ui.axis));
    description.textContent = axisDescription(ui.mode, ui.axis);
    const label = unitLabel();
    valueUnit.textContent = label;
    stepUnit.textContent = label;
    if (document.activeElement !== value) value.value = formatNumber(shown(body[ui.mode][ui.axis]), 6, { group: false });
    step.value = formatNumber(shown(stepValue()), 6, { group: false });
    quick.replaceChildren(...(angular() ? QUICK.angle : QUICK.length).map((q) => {
      const b = button(`tt-quick-${String(q).replace('.', '-')}`, `${formatNumber(q)}${angular() ? '°' : ''}`, { 'data-step': q });
      b.addEventListener('click', () => setStep(String(q)));
      return b;
    }));
    proportionalRow.hidden = !(ui.mode === 'size' && body.type === 'mesh');
    const noSize = ui.mode === 'size' && (body.type === 'cad' || body.type === 'preset');
    const [lo, hi] = limitsOf(ui.mode, body);
    range.textContent = noSize
      ? (body.type === 'cad' ? M.cadSize : M.presetSize)
      : `Rozsah ${signedText(shown(lo))} až ${signedText(shown(hi))} ${label}`;
    // a locked part keeps its buttons: pressing one says why nothing moves
    for (const b of [apply, minus, plus, value]) b.disabled = isBusy() || noSize;
    for (const b of fixtures) b.disabled = isBusy();
    const others = getBodies().filter((b) => b.id !== body.id);
    const keep = refSelect.value;
    refSelect.replaceChildren(...others.map((b) => h('option', { value: b.id, text: b.name })));
    if (others.some((b) => b.id === keep)) refSelect.value = keep;
    anchorSelect.value = ui.anchor;
    alignButton.disabled = !others.length || isBusy();
  }

  render();
  return { refresh: render, element };
}
