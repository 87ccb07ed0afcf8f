// The edit history of an exact part: its recipe tree read as a numbered list
// of steps (base shape first), their labels and editable fields, the tree
// edits behind "Přepočítat", "Smazat krok" and "Vrátit se sem", and the
// timeline panel. The tree functions are pure and never change their input.

import { h } from './app-dom.js';
import { isRecord } from './checks.js';
import { formatNumber, formatFixed, plural } from './format.js';
import { validBindingKey } from './cad-schema.js';
import { evaluate as evaluateParam, isExpression as isParamExpression } from './params.js';

const copy = (v) => JSON.parse(JSON.stringify(v));
const n2 = (v) => formatNumber(v, 2);

const CHAINED = new Set(['fillet', 'chamfer', 'feature', 'shell', 'draft']);

// The node one step further down: what the step was applied to.
const operandField = (node) => (node.kind === 'boolean' ? 'left' : CHAINED.has(node.kind) ? 'source' : null);

const nodeAt = (root, path) => path.reduce((node, field) => node[field], root);

// Steps of a recipe, base first: {node, path}.
export function historySteps(root) {
  const steps = [];
  let node = root;
  let path = [];
  while (isRecord(node)) {
    if (node.kind === 'transform') {
      node = node.source;
      path = [...path, 'source'];
      continue;
    }
    steps.unshift({ node, path });
    const next = operandField(node);
    if (!next) break;
    node = node[next];
    path = [...path, next];
  }
  return steps;
}

const SHAPE_NAMES = { box: 'Kvádr', cylinder: 'Válec', sphere: 'Koule', cone: 'Kužel', extrusion: 'Vytažená skica' };
const SECTION_NAMES = { circle: 'kruh', rect: 'obdélník', polygon: 'mnohoúhelník' };

// The tool of a boolean below its transforms, with the path to it and the
// path of the first transform met on the way (or null).
function booleanTool(node) {
  let tool = node.right;
  let path = ['right'];
  let placement = null;
  while (isRecord(tool) && tool.kind === 'transform') {
    if (!placement) placement = path;
    tool = tool.source;
    path = [...path, 'source'];
  }
  return { tool, path, placement };
}

const sizesText = (size) => `${size.map(n2).join(' × ')} mm`;

export function stepLabel(node) {
  switch (node?.kind) {
    case 'primitive': {
      const holes = Array.isArray(node.holes) ? node.holes.length : 0;
      const count = holes ? ` · ${holes} ${plural(holes, 'díra', 'díry', 'děr')}` : '';
      return `${SHAPE_NAMES[node.type] ?? 'Tvar'} ${sizesText(node.size)}${count}`;
    }
    case 'preset': return `Tvar „${node.shape}“`;
    case 'photo-profile': return `Díl z fotky · výška ${n2(node.height)} mm`;
    case 'sketch': {
      const taper = node.taper > 0 ? ` · zúžení ${Math.round(node.taper * 100)} %` : '';
      return `Nakreslený tvar · výška ${n2(node.height)} mm${taper}`;
    }
    case 'revolve': return `Rotační těleso · ${n2(node.angle)}°`;
    case 'loft':
      return `Přechod ${SECTION_NAMES[node.bottom?.shape] ?? ''} → ${SECTION_NAMES[node.top?.shape] ?? ''} · výška ${n2(node.height)} mm`;
    case 'draft': return `Úkos boků · ${n2(Math.abs(node.angle))}° ${node.angle < 0 ? 'dovnitř' : 'ven'}`;
    case 'shell': return `Skořepina · stěna ${n2(node.thickness)} mm`;
    case 'boolean': {
      const { tool } = booleanTool(node);
      const what = tool?.kind === 'primitive'
        ? `${(SHAPE_NAMES[tool.type] ?? 'Tvar').toLowerCase()} ${sizesText(tool.size)}` : 'jiného dílu';
      return `${node.op === 'cut' ? 'Odečtení: ' : 'Přidání: '}${what}`;
    }
    case 'fillet':
    case 'chamfer': {
      const count = node.edges.length;
      return `${node.kind === 'fillet' ? 'Zaoblení ' : 'Sražení '}${n2(node.radius)} mm · ${count} ${plural(count, 'hrana', 'hrany', 'hran')}`;
    }
    case 'feature': {
      const cut = node.mode === 'cut';
      if (node.profile === 'text') return `${cut ? 'Vyrytý' : 'Vystouplý'} text „${node.text}“`;
      if (node.profile === 'circle') {
        return cut ? `Díra Ø ${n2(node.width)} mm, hloubka ${n2(node.height)} mm` : `Válcový výstupek Ø ${n2(node.width)} mm`;
      }
      return `${cut ? 'Kapsa' : 'Výstupek'} ${n2(node.width)} × ${n2(node.depth)} mm, ${cut ? 'hloubka ' : 'výška '}${n2(node.height)} mm`;
    }
    default: return 'Krok';
  }
}

const AXES = ['X', 'Y', 'Z'];
const TOOL_AXES = ['šířka X', 'výška Y', 'hloubka Z'];

// Editable fields of a step: [field key, label, minimum, maximum].
export function stepFields(node) {
  switch (node?.kind) {
    case 'primitive':
      return [['size.0', 'Šířka X (mm)', 1, 1000], ['size.1', 'Výška Y (mm)', 1, 1000], ['size.2', 'Hloubka Z (mm)', 1, 1000]];
    case 'sketch': return [['height', 'Výška (mm)', 0.1, 1000], ['taper', 'Zúžení nahoru (0 až 0,95)', 0, 0.95]];
    case 'revolve': return [['angle', 'Úhel otočení (°)', 1, 360]];
    case 'loft':
      return [['height', 'Výška (mm)', 0.1, 1000], ['bottom.w', 'Spodek – šířka (mm)', 0.5, 1000], ['top.w', 'Vršek – šířka (mm)', 0.5, 1000]];
    case 'draft': return [['angle', 'Úhel (°, záporný = zužovat)', -45, 45]];
    case 'shell': return [['thickness', 'Tloušťka stěny (mm)', 0.1, 100]];
    case 'fillet': return [['radius', 'Poloměr (mm)', 0.05, 200]];
    case 'chamfer': return [['radius', 'Velikost (mm)', 0.05, 200]];
    case 'feature': {
      const cut = node.mode === 'cut';
      const out = [];
      if (node.profile !== 'text') out.push(['width', node.profile === 'circle' ? 'Průměr (mm)' : 'Šířka (mm)', 0.1, 1000]);
      if (node.profile === 'rectangle') out.push(['depth', 'Délka (mm)', 0.1, 1000]);
      out.push([
        'height', cut ? 'Hloubka (mm)' : 'Výška (mm)', 0.1, 20000], ['u', 'Posun vodorovně (mm)', -1000, 1000],
      ['v', 'Posun svisle (mm)', -1000, 1000]);
      return out;
    }
    case 'boolean': {
      const { tool, path, placement } = booleanTool(node);
      if (tool?.kind !== 'primitive') return [];
      const out = [0, 1, 2].map((i) => [[...path, 'size', i].join('.'), `Nástroj ${TOOL_AXES[i]} (mm)`, 1, 1000]);
      if (placement) out.push(...[0, 1, 2].map((i) => [[...placement, 'pos', i].join('.'), `Poloha ${AXES[i]} (mm)`, -10000, 10000]));
      return out;
    }
    default: return [];
  }
}

// The number at a field key of a node (undefined when there is none).
export function readField(node, key) {
  let at = node;
  for (const part of String(key).split('.')) {
    if (at === null || typeof at !== 'object' || !Object.hasOwn(at, part)) return undefined;
    at = at[part];
  }
  return at;
}

// A new root in which the step at `path` has the given field values. Only
// the keys its field list names are written, along own properties.
export function withValues(root, path, values) {
  const out = copy(root);
  const node = nodeAt(out, path);
  const allowed = new Set(stepFields(node).map((f) => f[0]));
  for (const [key, value] of Object.entries(values)) {
    if (!allowed.has(key)) continue;
    const parts = key.split('.');
    let at = node;
    for (const part of parts.slice(0, -1)) {
      if (!Object.hasOwn(at, part)) break;
      at = at[part];
    }
    const last = parts[parts.length - 1];
    if (Object.hasOwn(at, last)) at[last] = value;
  }
  return out;
}

// A new root without the step at `path`: it is replaced by what it was
// applied to.
export function withoutStep(root, path) {
  const out = copy(root);
  const step = nodeAt(out, path);
  const operand = step[operandField(step)];
  if (!path.length) return operand;
  nodeAt(out, path.slice(0, -1))[path[path.length - 1]] = operand;
  return out;
}

// A new root that ends with the step at `path`. Every transform on the way
// stays (the placements of earlier operations), so the part keeps its
// position and rotation; every later step goes.
export function upToStep(root, path) {
  const chain = [];
  let node = root;
  for (const field of path) {
    if (node.kind === 'transform') chain.push(node);
    node = node[field];
  }
  let out = copy(node);
  for (let i = chain.length - 1; i >= 0; i--) {
    out = { ...copy({ ...chain[i], source: null }), source: out };
  }
  return out;
}

// Bindings after deleting step k (later steps move down by one) or after
// going back to step k (only steps 0 to k stay).
export function shiftBindings(bindings, k, mode) {
  const out = {};
  if (!isRecord(bindings)) return out;
  for (const key of Object.keys(bindings)) {
    if (!validBindingKey(key) || typeof bindings[key] !== 'string') continue;
    const bar = key.indexOf('|');
    const n = Number(key.slice(0, bar));
    const rest = key.slice(bar);
    if (mode === 'delete') {
      if (n < k) out[key] = bindings[key];
      else if (n > k) out[`${n - 1}${rest}`] = bindings[key];
    } else if (n <= k) out[key] = bindings[key];
  }
  return out;
}

// A field's value as typed: at most 2 decimals, a decimal comma.
export const fieldText = (v) => (Number.isFinite(v) ? formatFixed(v, 2).replace(/,?0+$/, '') || '0' : '');

export const HISTORY_TEXTS = Object.freeze({
  title: 'HISTORIE ÚPRAV',
  hintMany: 'Klikni na krok a změň ho. Díl se přepočítá od začátku.',
  hintOne: 'Zatím jen základní tvar. Každá díra, zaoblení nebo text sem přidá krok.',
  fieldHint: 'Číslo, nebo výraz s parametry projektu (např. tloustka*2)',
  baseOnly: 'Základní tvar upravíš v Rozměrech výše.',
  laterHint: 'Zahodí všechny pozdější kroky',
  outOfRange: (v) => `Hodnota ${formatNumber(v, 6)} je mimo povolený rozsah.`,
  changed: (n) => `Krok ${n} změněn, díl přepočítán.`,
  deleted: (n) => `Krok ${n} smazán.`,
  wentBack: (n) => `Díl vrácen ke kroku ${n}.`,
  failed: (reason) => `Nejde přepočítat: ${String(reason).replace(/\.$/, '')}. Pozdější krok (třeba zaoblení hran) se na změněný tvar možná nedá použít – zkus ho smazat.`,
});

// ---------------------------------------------------------------------------
// The timeline panel


/*
 * setupHistory({ container, current, rebuild, toast, ask, evaluate, isExpression })
 * → { render, isBusy }. rebuild(body, root) recomputes the body (one undo
 * step) and throws on failure; ask(title, text, label) → promise of a yes.
 */
export function setupHistory({
  container, current, rebuild, toast = () => {}, ask = async () => true, evaluate = (t) => evaluateParam(t), isExpression = isParamExpression,
}) {
  let open = -1;
  let busy = false;
  let shownFor = null;
  // What the panel shows; the editor redraws often, and a field being typed
  // in must not be rebuilt under the user's hands.
  let shown = '';

  async function runRebuild(body, root, bindings, done) {
    if (busy) return false;
    busy = true;
    render();
    try {
      if ((await rebuild({ ...body, bindings }, root)) === false) return false;
      toast(done);
      open = -1;
      return true;
    } catch (e) {
      toast(HISTORY_TEXTS.failed(e?.message ?? ''));
      return false;
    } finally {
      busy = false;
      render();
    }
  }

  function recompute(body, steps, index, inputs) {
    const step = steps[index];
    const values = {};
    const bindings = { ...(body.bindings ?? {}) };
    for (const [[key, , min, max], input] of inputs) {
      const text = input.value.trim();
      let value;
      try {
        value = evaluate(text);
      } catch (e) {
        toast(`${e.message} (${text})`);
        return;
      }
      if (value < min || value > max) {
        toast(HISTORY_TEXTS.outOfRange(value));
        return;
      }
      values[key] = value;
      const bindingKey = `${index}|${key}`;
      if (isExpression(text) && validBindingKey(bindingKey)) bindings[bindingKey] = text;
      else delete bindings[bindingKey];
    }
    runRebuild(body, withValues(body.cad.root, step.path, values), bindings, HISTORY_TEXTS.changed(index + 1));
  }

  async function remove(body, steps, index) {
    if (busy || !(await ask('Smazat krok?', `„${stepLabel(steps[index].node)}“ zmizí a díl se přepočítá bez něj.`, 'Smazat krok'))) return;
    runRebuild(body, withoutStep(body.cad.root, steps[index].path), shiftBindings(body.bindings, index, 'delete'), HISTORY_TEXTS.deleted(index + 1));
  }

  async function goBack(body, steps, index) {
    const later = steps.length - 1 - index;
    const text = `Všechny kroky po „${stepLabel(steps[index].node)}“ (${later}) se zahodí. Jde to vrátit přes Zpět (Ctrl+Z).`;
    if (busy || !(await ask('Vrátit se ke kroku?', text, 'Vrátit se'))) return;
    runRebuild(body, upToStep(body.cad.root, steps[index].path), shiftBindings(body.bindings, index, 'upto'), HISTORY_TEXTS.wentBack(index + 1));
  }

  function stepEditor(body, steps, index) {
    const fields = stepFields(steps[index].node);
    const box = h('div', { class: 'history-editor' });
    const inputs = [];
    for (const field of fields) {
      const [key, label] = field;
      const bound = body.bindings?.[`${index}|${key}`];
      const input = h('input', {
        type: 'text', class: 'history-field', title: HISTORY_TEXTS.fieldHint, placeholder: HISTORY_TEXTS.fieldHint,
        value: typeof bound === 'string' ? bound : fieldText(readField(steps[index].node, key)),
      });
      input.dataset.key = key;
      const row = h('label', { class: `history-row${typeof bound === 'string' ? ' history-bound' : ''}` }, h('span', { text: label }), input);
      inputs.push([field, input]);
      box.append(row);
    }
    if (!fields.length && index === 0) box.append(h('p', { class: 'history-hint', text: HISTORY_TEXTS.baseOnly }));
    const actions = h('div', { class: 'history-actions' });
    if (fields.length) {
      const apply = h('button', { type: 'button', class: 'button history-apply', text: 'Přepočítat' });
      apply.addEventListener('click', () => !busy && recompute(body, steps, index, inputs));
      actions.append(apply);
    }
    if (index > 0) {
      const del = h('button', { type: 'button', class: 'button history-delete', text: 'Smazat krok' });
      del.addEventListener('click', () => remove(body, steps, index));
      actions.append(del);
    }
    if (index < steps.length - 1) {
      const back = h('button', { type: 'button', class: 'button history-back', text: 'Vrátit se sem', title: HISTORY_TEXTS.laterHint });
      back.addEventListener('click', () => goBack(body, steps, index));
      actions.append(back);
    }
    box.append(actions);
    return box;
  }

  function render() {
    if (!container) return;
    const body = current();
    const root = body?.type === 'cad' ? body.cad?.root : null;
    if (body?.id !== shownFor) {
      open = -1;
      shownFor = body?.id ?? null;
    }
    const state = JSON.stringify([body?.id, root, body?.bindings, open, busy]);
    if (state === shown && container.childElementCount > 0 === Boolean(root)) return;
    shown = state;
    container.hidden = !root;
    container.classList.toggle('is-busy', busy);
    container.setAttribute('aria-busy', String(busy));
    if (!root) {
      container.replaceChildren();
      return;
    }
    const steps = historySteps(root);
    const list = h('ol', { class: 'history-steps' });
    steps.forEach((step, index) => {
      const button = h('button', { type: 'button', class: 'history-step', text: stepLabel(step.node) });
      button.setAttribute('aria-expanded', String(open === index));
      button.disabled = busy;
      button.addEventListener('click', () => {
        open = open === index ? -1 : index;
        render();
      });
      const item = h('li', {}, button);
      if (open === index) item.append(stepEditor(body, steps, index));
      list.append(item);
    });
    container.replaceChildren(
      h('h3', { class: 'history-title', text: HISTORY_TEXTS.title }),
      h('p', { class: 'history-hint', text: steps.length > 1 ? HISTORY_TEXTS.hintMany : HISTORY_TEXTS.hintOne }),
      list,
    );
  }

  return { render, isBusy: () => busy };
}
