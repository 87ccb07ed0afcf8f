// The properties panel of the current body: name, colour, reference flag,
// size, position and rotation in the display unit, holes, mesh shading,
// material, live modifiers, taper, the live mirror and the reference box.
// Every edit goes through the editor's commit helper.

import { h } from './app-dom.js';
import { holeError, profileOf } from './model.js';
import { geometry as bodyGeometry } from './model-geometry.js';
import { MOD_LIMITS } from './modifiers-rules.js';
import { cutText } from './text-cut.js';
import {
  countText, formatFixed, formatNumber, fromDisplay, lengthText, parseNumber, rangeMessage, round6, UNIT_LABELS, UNITS,
} from './format.js';
import { EDITOR_MESSAGES, splitMirror, referenceBox, withModifier } from './editor-bodies.js';
import { refuse } from './editor-state.js';
import { evaluate, isExpression, sizeBindingKey } from './params.js';

const TOLERANCE = 0.000001;
const AXES = ['X', 'Y', 'Z'];
const SIZE_LABELS = ['Šířka', 'Výška', 'Hloubka'];
const MATERIAL = [['metalness', 'Kovovost', 0.12], ['roughness', 'Drsnost', 0.34], ['emissive', 'Záře', 0]];
const MODS = [['twist', 'Zkroucení (°)', MOD_LIMITS.twist, 5], ['bend', 'Ohyb (°)', MOD_LIMITS.bend, 5], ['noise', 'Šum (%)', MOD_LIMITS.noise, 1]];

export const PROPS_MESSAGES = Object.freeze({
  scale: 'Změnou měřítka by rozměry překročily rozsah 0,001 až 1 000 mm.',
  applyTooLarge: 'Výsledná síť by byla příliš velká (nejvýš 200 000 trojúhelníků).',
  applied: 'Modifikátory použity: díl je teď síť s výsledným tvarem.',
});

const ARRAY_RANGE = 'Pole může mít 1 až 20 kopií.';
const copy = (v) => JSON.parse(JSON.stringify(v));

function limitsOf(kind, body) {
  if (kind === 'size') return body.type === 'mesh' ? [0.001, 1000] : [1, 1000];
  if (kind === 'pos') return [-5000, 5000];
  return [-360, 360];
}

function field(id, label, value, { disabled = false, suffix = '' } = {}) {
  const input = h('input', { id, type: 'text', inputmode: 'decimal', value, autocomplete: 'off', spellcheck: 'false' });
  input.disabled = disabled;
  input.dataset.shown = value;
  return h('label', { class: 'prop-field' }, h('span', { text: label }), input, suffix ? h('span', { class: 'unit', text: suffix }) : null);
}

function check(id, label, checked, disabled = false) {
  const input = h('input', { id, type: 'checkbox' });
  input.checked = checked;
  input.disabled = disabled;
  return h('label', { class: 'prop-check' }, input, h('span', { text: label }));
}

function slider(id, label, value, min, max, step) {
  const input = h('input', { id, type: 'range', min, max, step, value });
  return h('label', { class: 'prop-slider' }, h('span', { text: label }), input);
}

export function setupProperties(dom, ctx) {
  const { state, settings, toast, attempt, apply, replaceBody, seams, busy } = ctx;
  let proportional = true;

  const commitBody = (body, opts) => apply(replaceBody(body), opts);
  const editable = (body) => {
    if (body.locked === true) refuse(EDITOR_MESSAGES.locked);
  };

  // A typed value of size (axis 0–2), position or rotation.
  function setValue(kind, axis, input) {
    const body = state.current();
    if (!body) return;
    const s = settings();
    const restore = () => {
      input.value = input.dataset.shown;
    };
    const text = input.value.trim();
    if (text === input.dataset.shown) return;
    const ok = attempt(() => {
      editable(body);
      const [min, max] = limitsOf(kind, body);
      // a size takes the project's parameters ("tloustka*2") and stays bound to them
      const expression = kind === 'size' && isExpression(text);
      const typed = expression ? evaluate(text) : parseNumber(text);
      const unit = kind === 'rot' ? '°' : s.unit;
      const mm = kind === 'rot' ? typed : fromDisplay(typed, s.unit);
      if (!Number.isFinite(mm) || mm < min - TOLERANCE || mm > max + TOLERANCE) refuse(rangeMessage(min, max, unit));
      const value = round6(Math.min(max, Math.max(min, mm)));
      const bindable = kind === 'size' && body.type !== 'cad' && !(body.type === 'mesh' && proportional);
      const key = sizeBindingKey(axis);
      const factor = UNITS[s.unit] ?? 1;
      const binding = bindable && expression ? (factor === 1 ? text : `(${text})*${factor}`) : undefined;
      if (value === body[kind][axis] && binding === body.bindings?.[key]) return false;
      const next = copy(body);
      if (bindable) {
        const bindings = { ...(next.bindings ?? {}) };
        if (binding === undefined) delete bindings[key];
        else bindings[key] = binding;
        if (Object.keys(bindings).length) next.bindings = bindings;
        else delete next.bindings;
      }
      if (kind === 'size' && body.type === 'mesh' && proportional) {
        const ratio = value / body.size[axis];
        next.size = body.size.map((v) => round6(v * ratio));
        if (next.size.some((v) => v < 0.001 - TOLERANCE || v > 1000 + TOLERANCE)) refuse(PROPS_MESSAGES.scale);
      } else {
        next[kind][axis] = value;
      }
      if (kind === 'size') {
        const rule = holeError(next);
        if (rule) refuse(rule);
        delete next.faceColors;
      }
      return commitBody(next);
    });
    if (!ok) restore();
  }

  function setName(input) {
    const body = state.current();
    if (!body) return;
    const name = cutText(input.value.trim(), 100);
    if (!name || name === body.name) {
      input.value = body.name;
      return;
    }
    attempt(() => commitBody({ ...copy(body), name }));
  }

  function setFlag(key, on, { lockedToo = true } = {}) {
    const body = state.current();
    if (!body) return;
    attempt(() => {
      if (!lockedToo) editable(body);
      const next = copy(body);
      if (on) next[key] = true;
      else delete next[key];
      return commitBody(next);
    });
  }

  function setMaterial(key, percent) {
    const body = state.current();
    attempt(() => commitBody({ ...copy(body), material: { ...(body.material ?? {}), [key]: Math.round(percent) / 100 } }));
  }

  function setModifier(key, value) {
    const body = state.current();
    attempt(() => {
      editable(body);
      const next = copy(body);
      const mods = withModifier(body, key, value);
      if (mods) next.mods = mods;
      else delete next.mods;
      return apply(replaceBody(next), { message: EDITOR_MESSAGES.mods });
    });
  }

  function setTaper(percent) {
    const body = state.current();
    attempt(() => {
      editable(body);
      const next = copy(body);
      const t = Math.max(-0.85, Math.min(0.85, percent / 100));
      if (Math.abs(t) < 0.001) delete next.taper;
      else next.taper = t;
      return commitBody(next);
    });
  }

  function resetModifiers() {
    const body = state.current();
    attempt(() => {
      editable(body);
      const next = copy(body);
      delete next.mods;
      commitBody(next, { done: EDITOR_MESSAGES.modsOff });
    });
  }

  function applyModifiers() {
    const body = state.current();
    attempt(() => {
      editable(body);
      // the drawn shape is a unit box scaled by the size: the mesh is made in millimetres
      const geometry = bodyGeometry(body).scale(...body.size);
      const mesh = seams.meshEdit.sculptMeshBody(geometry, body, { sculpted: false });
      geometry.dispose();
      return commitBody(mesh, { message: PROPS_MESSAGES.applyTooLarge, done: PROPS_MESSAGES.applied });
    });
  }

  function split() {
    const body = state.current();
    attempt(() => {
      const [original, twin] = splitMirror(body);
      const list = [];
      for (const b of state.bodies) {
        if (b.id === body.id) list.push(original, twin);
        else list.push(b);
      }
      return apply(list, { select: original.id, done: EDITOR_MESSAGES.split });
    });
  }

  function removeHole(index) {
    const body = state.current();
    attempt(() => {
      const next = copy(body);
      next.holes.splice(index, 1);
      delete next.faceColors;
      return commitBody(next);
    });
  }

  function makeReferenceBox(input) {
    const body = state.current();
    attempt(() => {
      const box = ctx.worldBox(body.id);
      if (!box) refuse(EDITOR_MESSAGES.refSize);
      const made = referenceBox(state.bodies, body, box, parseNumber(input.value));
      return apply(made.list, { select: made.box.id, done: EDITOR_MESSAGES.refDone });
    });
  }

  function transformFields(body, s) {
    const unit = UNIT_LABELS[s.unit] ?? 'mm';
    const noResize = body.type === 'cad' || body.type === 'preset';
    const rows = [];
    for (const [kind, labels] of [['size', SIZE_LABELS], ['pos', AXES], ['rot', AXES]]) {
      const group = h('fieldset', { class: `prop-${kind}` }, h('legend', { text: { size: 'Rozměry', pos: 'Poloha', rot: 'Natočení' }[kind] }));
      for (let axis = 0; axis < 3; axis++) {
        const value = kind === 'rot' ? formatFixed(body.rot[axis], s.precision) : lengthText(body[kind][axis], s.unit, s.precision);
        const row = field(`prop-${kind}-${axis}`, labels[axis], value, { disabled: kind === 'size' && noResize, suffix: kind === 'rot' ? '°' : unit });
        const input = row.querySelector('input');
        const bound = kind === 'size' ? body.bindings?.[sizeBindingKey(axis)] : undefined;
        if (typeof bound === 'string') {
          input.classList.add('bound');
          input.title = `Vázáno na parametry: ${bound}`;
        }
        input.addEventListener('change', () => setValue(kind, axis, input));
        group.append(row);
      }
      rows.push(group);
    }
    if (body.type === 'mesh') {
      const prop = check('prop-proportional', 'Zachovat poměr stran', proportional);
      prop.querySelector('input').addEventListener('change', (e) => { proportional = e.target.checked; });
      rows.push(prop);
    }
    return rows;
  }

  function holesList(body) {
    if (!profileOf(body) || !Array.isArray(body.holes) || !body.holes.length) return null;
    return h('ul', { id: 'prop-holes', class: 'prop-holes' }, ...body.holes.map((hole, i) => {
      const remove = h('button', { type: 'button', class: 'button small', text: 'Odebrat', 'data-hole': i });
      remove.addEventListener('click', () => removeHole(i));
      return h('li', {}, h('span', { text: `Ø ${formatNumber(hole.diameter, 2)} mm · X ${formatNumber(hole.x, 2)} · Z ${formatNumber(hole.z, 2)}` }), remove);
    }));
  }

  function modifierControls(body) {
    if (body.type === 'cad' || body.locked === true) return [];
    const mods = body.mods ?? {};
    const out = [];
    for (const [key, label, limit, step] of MODS) {
      const row = slider(`prop-mod-${key}`, label, mods[key] ?? 0, -limit, limit, step);
      if (key === 'noise') row.querySelector('input').min = '0';
      row.querySelector('input').addEventListener('change', (e) => setModifier(key, Number(e.target.value)));
      out.push(row);
    }
    const subdiv = h('select', { id: 'prop-mod-subdiv' }, ...[0, 1, 2].map((n) => h('option', { value: n, text: String(n) })));
    subdiv.value = String(mods.subdiv ?? 0);
    subdiv.addEventListener('change', () => setModifier('subdiv', Number(subdiv.value)));
    out.push(h('label', { class: 'prop-field' }, h('span', { text: 'Vyhlazení' }), subdiv));
    const count = h('input', { id: 'prop-mod-array', type: 'number', min: 1, max: 20, step: 1, value: mods.array?.count ?? 1 });
    count.addEventListener('change', () => {
      const n = Number(count.value);
      if (Number.isInteger(n) && n >= 1 && n <= 20) setModifier('arrayCount', n);
      else toast(ARRAY_RANGE);
    });
    out.push(h('label', { class: 'prop-field' }, h('span', { text: 'Pole (počet)' }), count));
    const reset = h('button', { id: 'prop-mod-reset', type: 'button', class: 'button small', text: 'Reset' });
    reset.addEventListener('click', resetModifiers);
    out.push(reset);
    if (seams.meshEdit?.sculptMeshBody) {
      const bake = h('button', { id: 'prop-mod-apply', type: 'button', class: 'button small', text: 'Apply' });
      bake.addEventListener('click', applyModifiers);
      out.push(bake);
    }
    const taper = slider('prop-taper', 'Zúžení / zkosení vrchu (Taper)', Math.round((body.taper ?? 0) * 100 / 5) * 5, -80, 80, 5);
    taper.querySelector('input').addEventListener('change', (e) => setTaper(Number(e.target.value)));
    out.push(taper);
    return out;
  }

  function render() {
    const body = state.current();
    if (!body) {
      dom.props.replaceChildren();
      return;
    }
    const s = settings();
    const name = field('prop-name', 'Název', body.name);
    name.querySelector('input').addEventListener('change', (e) => setName(e.target));
    const color = h('input', { id: 'prop-color', type: 'color', value: body.color });
    color.addEventListener('change', () => attempt(() => commitBody({ ...copy(body), color: color.value })));
    const reference = check('prop-reference', 'Podklad (neexportuje se)', body.reference === true);
    reference.querySelector('input').addEventListener('change', (e) => setFlag('reference', e.target.checked));
    const mirror = check('prop-mirror', 'Živé zrcadlo podle X', body.mirrorX === true);
    mirror.querySelector('input').addEventListener('change', (e) => setFlag('mirrorX', e.target.checked));
    const splitButton = h('button', { id: 'prop-split', type: 'button', class: 'button small', text: 'Rozdělit zrcadlo' });
    splitButton.hidden = body.mirrorX !== true;
    splitButton.addEventListener('click', split);

    const material = MATERIAL.map(([key, label, fallback]) => {
      const row = slider(`prop-${key}`, label, Math.round((body.material?.[key] ?? fallback) * 100), 0, 100, 1);
      row.querySelector('input').addEventListener('change', (e) => setMaterial(key, Number(e.target.value)));
      return row;
    });

    let meshPart = null;
    if (body.type === 'mesh') {
      const smooth = check('prop-smooth', 'Hladké stínování', body.smooth === true);
      smooth.querySelector('input').addEventListener('change', (e) => setFlag('smooth', e.target.checked));
      meshPart = h('div', { class: 'prop-mesh' }, smooth,
        h('p', { id: 'prop-mesh-note', class: 'list-note', text: `${body.sculpted === true ? 'Tvarovaná síť' : 'STL síť'} · ${countText(body.mesh.triangles, 'trojúhelník', 'trojúhelníky', 'trojúhelníků')}` }));
    }
    let presetEdit = null;
    if (body.type === 'preset') {
      presetEdit = h('button', { id: 'prop-preset-edit', type: 'button', class: 'button small', text: 'Upravit parametry tvaru' });
      presetEdit.addEventListener('click', () => ctx.openPalette(body));
    }
    const clearance = field('prop-ref-clearance', 'Přídavek (mm)', '0');
    const refButton = h('button', { id: 'prop-ref-box', type: 'button', class: 'button small', text: 'Box podle obálky' });
    refButton.addEventListener('click', () => makeReferenceBox(clearance.querySelector('input')));
    const meshTools = [];
    if (seams.meshEdit?.openShell) {
      const b = h('button', { id: 'prop-shell', type: 'button', class: 'button small', text: 'Dutý plášť' });
      b.addEventListener('click', () => seams.meshEdit.openShell(body));
      meshTools.push(b);
    }
    if (seams.meshEdit?.openTube) {
      const b = h('button', { id: 'prop-tube', type: 'button', class: 'button small', text: 'Trubka po křivce' });
      b.addEventListener('click', () => seams.meshEdit.openTube(body));
      meshTools.push(b);
    }

    dom.props.replaceChildren(...[
      h('h2', { class: 'section-title', text: 'Vlastnosti' }),
      name,
      h('label', { class: 'prop-field' }, h('span', { text: 'Barva' }), color),
      reference,
      ...transformFields(body, s),
      presetEdit,
      holesList(body),
      meshPart,
      h('fieldset', { class: 'prop-material' }, h('legend', { text: 'Materiál' }), ...material),
      h('fieldset', { class: 'prop-mods' }, h('legend', { text: 'Živé modifikátory' }), ...modifierControls(body)),
      mirror,
      splitButton,
      h('div', { class: 'prop-ref' }, clearance, refButton),
      ...meshTools,
    ].filter(Boolean));
    for (const input of dom.props.querySelectorAll('input, select, button')) {
      if (busy() && input.type !== 'checkbox') input.disabled = true;
    }
  }

  return { render };
}
