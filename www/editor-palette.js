// The palette dialog of preset shapes: choose a shape, set its size and
// parameters, insert it or re-edit a preset body; it also offers the ship
// kits, which insert at once.

import { h } from './app-dom.js';
import { PRESETS, presetDefaults, presetError, presetBody } from './presets.js';
import { formatNumber, parseNumber } from './format.js';
import { SHIP_KITS } from './editor-bodies.js';

const PARAMS = [
  ['points', 'Počet cípů', ['star']],
  ['inner', 'Poměr vnitřního poloměru', ['star']],
  ['sides', 'Počet stran průřezu', ['polygon', 'hull', 'spike']],
  ['wall', 'Tloušťka stěny (mm)', ['tube']],
  ['radius', 'Poloměr zaoblení (mm)', ['rounded']],
  ['tube', 'Průměr průřezu (mm)', ['torus']],
  ['chamfer', 'Zkosení hran (0–0,45)', ['hull', 'blade', 'spike']],
  ['nose', 'Délka přídě (0,05–0,9 délky)', ['hull']],
  ['tail', 'Šířka zádě (0,1–1)', ['hull']],
  ['ridge', 'Výška hřbetu (0,3–2)', ['hull']],
  ['tip', 'Šířka špičky (0 = ostrá)', ['hull', 'blade', 'spike']],
  ['bend', 'Ohyb (−1 až 1)', ['blade', 'spike']],
  ['curl', 'Zakřivení ke špičce (1–4)', ['blade', 'spike']],
];
const SIZE_FIELDS = [['width', 'Šířka (mm)'], ['height', 'Výška (mm)'], ['depth', 'Hloubka (mm)']];
const TITLE_NEW = 'Vyber tvar a nastav rozměry';
const TITLE_EDIT = 'Upravit parametry tvaru';

const numberText = (v) => (Number.isFinite(v) ? formatNumber(v, 6).replace(/\s/g, '') : '');

export function setupPalette(dom, { onInsert, onReplace, onKit }) {
  const inputs = {};
  const input = (key, label) => {
    inputs[key] = h('input', { id: `palette-${key}`, type: 'text', inputmode: 'decimal', autocomplete: 'off' });
    return h('label', { class: 'prop-field', 'data-field': key }, h('span', { text: label }), inputs[key]);
  };
  const shapes = PRESETS.map((p) => {
    const b = h('button', { type: 'button', class: 'palette-shape', 'data-shape': p.id, 'aria-pressed': 'false' },
      h('span', { class: 'palette-icon', text: p.icon }), h('span', { text: p.name }));
    b.addEventListener('click', () => choose(p.id));
    return b;
  });
  const title = h('h2', { id: 'palette-title' });
  const message = h('p', { id: 'palette-message', class: 'dialog-status', role: 'status' });
  const submit = h('button', { id: 'palette-submit', type: 'submit', class: 'button primary' });
  const cancel = h('button', { id: 'palette-cancel', type: 'button', class: 'button', text: 'Zavřít' });
  const nameField = input('name', 'Název');
  inputs.name.inputMode = 'text';
  const sizeFields = SIZE_FIELDS.map(([key, label]) => input(key, label));
  const paramFields = PARAMS.map(([key, label]) => input(key, label));
  const kits = Object.entries(SHIP_KITS).map(([id, kit]) => {
    const b = h('button', { type: 'button', class: 'button small', 'data-kit': id, text: kit.label });
    b.addEventListener('click', () => {
      dialog.close();
      onKit(id);
    });
    return b;
  });
  const form = h('form', { method: 'dialog', class: 'palette-form' },
    title,
    h('div', { class: 'palette-shapes' }, ...shapes),
    nameField, ...sizeFields, ...paramFields,
    message,
    h('div', { class: 'dialog-actions' }, cancel, submit),
    h('h3', { class: 'section-title', text: 'Sady dílů lodi' }),
    h('div', { class: 'palette-kits' }, ...kits));
  const dialog = h('dialog', { id: 'preset-dialog', class: 'dialog palette-dialog' }, form);
  dom.root.append(dialog);

  let shape = PRESETS[0].id;
  let editing = null;
  let params = {};

  const usedBy = (key) => PARAMS.find((p) => p[0] === key)[2];

  function read() {
    const size = ['width', 'height', 'depth'].map((k) => parseNumber(inputs[k].value));
    const next = { ...params };
    for (const [key, , shapes] of PARAMS) if (shapes.includes(shape)) next[key] = parseNumber(inputs[key].value);
    if (shape === 'torus') {
      size[1] = next.tube;
      size[2] = size[0];
    }
    return { size, params: next, name: inputs.name.value.trim() };
  }

  function validate() {
    const { size, params: p } = read();
    if (shape === 'torus') {
      inputs.height.value = numberText(size[1]);
      inputs.depth.value = numberText(size[2]);
    }
    const error = presetError(shape, size, p);
    message.textContent = error;
    submit.disabled = error !== '';
    return error;
  }

  function show(values) {
    for (const b of shapes) b.setAttribute('aria-pressed', b.dataset.shape === shape ? 'true' : 'false');
    for (const row of paramFields) row.hidden = !usedBy(row.dataset.field).includes(shape);
    inputs.height.disabled = shape === 'torus';
    inputs.depth.disabled = shape === 'torus';
    ['width', 'height', 'depth'].forEach((k, i) => { inputs[k].value = numberText(values.size[i]); });
    for (const [key] of PARAMS) inputs[key].value = numberText(values.params[key]);
    validate();
  }

  function choose(id) {
    const previous = PRESETS.find((p) => p.id === shape);
    const preset = PRESETS.find((p) => p.id === id);
    if (!editing || inputs.name.value.trim() === previous.name) inputs.name.value = preset.name;
    shape = id;
    params = presetDefaults(id);
    show({ size: [...preset.size], params });
  }

  function open(body) {
    editing = body ?? null;
    title.textContent = editing ? TITLE_EDIT : TITLE_NEW;
    submit.textContent = editing ? 'Uložit tvar' : 'Vložit tvar';
    if (editing) {
      shape = editing.preset.shape;
      params = { ...presetDefaults(shape), ...editing.preset.params };
      inputs.name.value = editing.name;
      show({ size: editing.size, params });
    } else {
      inputs.name.value = '';
      shape = PRESETS[0].id;
      choose(shape);
    }
    dialog.showModal();
  }

  form.addEventListener('input', validate);
  cancel.addEventListener('click', () => dialog.close());
  form.addEventListener('submit', (event) => {
    event.preventDefault();
    if (validate()) return;
    const { size, params: p, name } = read();
    const made = presetBody(shape, size, p, name);
    let done;
    if (editing) {
      const kept = { ...made, id: editing.id, pos: [...editing.pos], rot: [...editing.rot], color: editing.color };
      if (editing.reference === true) kept.reference = true;
      done = onReplace(kept);
    } else {
      done = onInsert(made);
    }
    if (done) dialog.close();
  });

  return { open, dialog };
}
