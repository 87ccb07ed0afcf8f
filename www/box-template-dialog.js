// The dialog of the box configurator ("box-template"): the form built from
// the design's fields, the preview cycle (mesh booleans first, the exact
// kernel as fallback), metrics, the bed-fit line and the exports. The
// drawer organiser's grid lives in box-template-grid.js.

import { h } from './app-dom.js';
import { download, share, filename } from './files.js';
import { write3MF } from './three-mf.js';
import { formatNumber, parseNumber } from './format.js';
import { loadActivePrinter, checkBedFit } from './printer-catalog.js';
import { binarySTL, meshCorners, cornersVolume, cornersBounds, zUpCorners, joinCorners } from './stl-write.js';
import { createDesignerPreview } from './designer-preview.js';
import {
  boxRecipes, boxSetRecipes, BOX_DEFAULTS, LID_TYPES, drawerRecipes, drawerPackage, DRAWER_DEFAULTS,
} from './box-template.js';
import { createTrayGrid } from './box-template-grid.js';

export const BOX_TEXT = Object.freeze({
  invalid: 'Zadej platné rozměry v milimetrech.',
  working: 'Počítám 3D náhled…',
  stopped: 'Výpočet náhledu zastaven.',
  stl: 'STL staženo.',
  threeMf: 'Barevný 3MF stažen.',
  shared: 'Barevný 3MF připraven ke sdílení.',
  setWorking: 'Generuji sadu velikostí 3MF…',
  setNone: 'Žádnou velikost ze sady se nepodařilo sestavit.',
  zip: 'Misky a plánek staženy jako ZIP.',
});

const PREVIEW_DELAY = 80;
const DIM = '0.45';

const numberField = (name, label, value, min, max, step, extra = {}) => ({ name, label, value, min, max, step, ...extra });

export const BOX_DESIGN = Object.freeze({
  name: 'Krabička',
  fields: [
    { name: 'lid', label: 'Víko', value: BOX_DEFAULTS.lid, options: LID_TYPES, tab: 'shape' },
    numberField('width', 'Šířka (mm)', 90, 10, 500, undefined, { tab: 'shape' }),
    numberField('depth', 'Hloubka (mm)', 60, 10, 500, undefined, { tab: 'shape' }),
    numberField('height', 'Výška (mm)', 35, 10, 500, undefined, { tab: 'shape' }),
    numberField('wall', 'Stěna a dno (mm)', 2, 1, 20, undefined, { tab: 'shape' }),
    numberField('dividers', 'Příčné přepážky', 0, 0, 6, 1, { tab: 'shape', kind: 'range' }),
    { name: 'bodyColor', label: 'Barva těla', value: BOX_DEFAULTS.bodyColor, kind: 'color', tab: 'colors' },
    { name: 'lidColor', label: 'Barva víka', value: BOX_DEFAULTS.lidColor, kind: 'color', tab: 'colors' },
    numberField('clearance', 'Vůle víka na každé straně (mm)', 0.3, 0, 3, 0.05, { tab: 'colors', optional: true }),
    numberField('setCount', 'Počet velikostí v sadě', 3, 2, 5, 1, { tab: 'set' }),
    numberField('setStep', 'Zmenšení každé další velikosti (%)', 12, 5, 30, 1, { tab: 'set' }),
  ],
  build: (values) => boxRecipes(values),
});

export const BOX_TABS = Object.freeze([['shape', 'Tvar & víko'], ['colors', 'Barvy & vůle'], ['set', 'Sada velikostí']]);

export function drawerDesign(grid) {
  return {
    name: 'Organizér do zásuvky',
    fields: [
      numberField('width', 'Vnitřní šířka zásuvky (mm)', 240, 40, 900),
      numberField('depth', 'Vnitřní hloubka zásuvky (mm)', 180, 40, 900),
      numberField('cols', 'Počet sloupců', 2, 1, 5, 1, { whole: true }),
      numberField('rows', 'Počet řad', 2, 1, 5, 1, { whole: true }),
      numberField('gap', 'Mezera mezi miskami a u stěny (mm)', 1, 0.1, 5),
      numberField('wall', 'Tloušťka stěn a dna (mm)', 2, 1, 6),
    ],
    build: (values) => drawerRecipes(values, grid.trays()),
    sync: (panel) => grid.sync(panel),
  };
}

function fieldControl(field) {
  const id = `box-field-${field.name}`;
  let input;
  if (field.options) {
    input = h('select', { id, 'data-field': field.name }, ...field.options.map(([value, caption]) => h('option', { value, text: caption })));
    input.value = field.value;
  } else if (field.kind === 'color') {
    input = h('input', { id, type: 'color', 'data-field': field.name, value: field.value });
  } else if (field.kind === 'range') {
    input = h('input', { id, type: 'range', 'data-field': field.name, min: field.min, max: field.max, step: field.step ?? 1, value: field.value });
  } else {
    input = h('input', { id, type: 'text', inputmode: 'decimal', autocomplete: 'off', 'data-field': field.name, value: formatNumber(field.value, 2, { group: false }) });
  }
  const label = h('label', { class: 'field', 'data-tab': field.tab ?? null }, h('span', { text: field.label }), input);
  if (field.kind === 'range') label.append(h('output', { for: id, id: `${id}-value`, text: String(field.value) }));
  return label;
}

// The fields' values: numbers as numbers, selects and colours as text; an
// empty or invalid enabled field fails (an optional one may be empty).
export function readFields(panel, fields) {
  const values = {};
  for (const field of fields) {
    const input = panel.querySelector(`[data-field="${field.name}"]`);
    if (!input || input.disabled) continue;
    const raw = input.value.trim();
    if (field.options || field.kind === 'color') {
      values[field.name] = raw;
      continue;
    }
    if (raw === '') {
      if (field.optional) {
        values[field.name] = '';
        continue;
      }
      throw new Error(BOX_TEXT.invalid);
    }
    const v = parseNumber(raw);
    if (!Number.isFinite(v) || v < field.min || v > field.max || (field.whole && !Number.isInteger(v))) throw new Error(BOX_TEXT.invalid);
    values[field.name] = v;
  }
  return values;
}

// World triangles of a prepared part, Y up: the result's mesh at its origin plus the part's offsets.
export function placed(spec, result) {
  const offset = [result.origin[0] + (spec.x ?? 0), result.origin[1], result.origin[2] + (spec.z ?? 0)];
  return { name: spec.name, color: spec.color, positions: meshCorners(result.mesh, offset) };
}

export const threeMfParts = (parts) => parts.map((p, i) => ({
  name: p.name || `Dil-${i + 1}`,
  positions: zUpCorners(p.positions),
  colors: new Array(p.positions.length / 9).fill(p.color),
}));

export function partsMetrics(parts) {
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  let volume = 0, triangles = 0;
  for (const p of parts) {
    const [a, b] = cornersBounds(p.positions) ?? [[0, 0, 0], [0, 0, 0]];
    for (let k = 0; k < 3; k++) {
      min[k] = Math.min(min[k], a[k]);
      max[k] = Math.max(max[k], b[k]);
    }
    volume += cornersVolume(p.positions);
    triangles += p.positions.length / 9;
  }
  const size = max.map((v, k) => v - min[k]);
  const cm3 = Math.abs(volume) / 1000;
  return { size, volumeCm3: cm3, grams: cm3 * 1.24, triangles };
}

export function createBoxDialog({ meshClient, onQuote = null, track = () => {} }) {
  let dialog = null;
  let design = BOX_DESIGN;
  let version = 0;
  let prepared = null;
  let metrics = null;
  let timer = 0;
  let view = null;
  let grid = null;
  let drawer = null;
  const q = (sel) => dialog.querySelector(sel);
  const status = (text) => { q('#box-template-status').textContent = text; };

  function build() {
    const tabs = h('div', { class: 'designer-tabs', role: 'tablist', id: 'box-template-tabs' },
      ...BOX_TABS.map(([id, label], i) => h('button', { type: 'button', role: 'tab', 'data-box-tab': id, 'aria-selected': i === 0 ? 'true' : 'false', text: label })));
    dialog = h('dialog', { id: 'box-template', class: 'dialog designer-dialog', 'aria-labelledby': 'box-template-title' },
      h('form', { method: 'dialog', id: 'box-template-form' },
        h('h2', { id: 'box-template-title', text: '' }),
        h('div', { class: 'designer-layout' },
          h('div', { class: 'designer-form' }, tabs, h('div', { id: 'box-template-fields', class: 'designer-fields' }),
            h('section', { id: 'box-set', class: 'designer-set', 'data-tab': 'set' },
              h('button', { id: 'box-set-download', class: 'button', type: 'button', text: '↓ Stáhnout sadu velikostí (3MF)', disabled: true })),
            h('section', { id: 'drawer-layout', class: 'drawer-layout', hidden: true })),
          h('div', { class: 'designer-side' },
            h('div', { id: 'box-template-view', class: 'designer-view' }),
            h('dl', { id: 'box-template-metrics', class: 'designer-metrics', hidden: true },
              h('dt', { text: 'Podložka' }), h('dd', { id: 'box-metric-size' }),
              h('dt', { text: 'Objem' }), h('dd', { id: 'box-metric-volume' }),
              h('dt', { text: 'PLA odhad' }), h('dd', { id: 'box-metric-grams' }),
              h('dt', { text: 'Trojúhelníky' }), h('dd', { id: 'box-metric-triangles' })),
            h('p', { id: 'box-template-fit', class: 'designer-fit', hidden: true }))),
        h('p', { id: 'box-template-status', class: 'dialog-status', role: 'status' }),
        h('div', { class: 'dialog-actions designer-actions' },
          h('button', { id: 'box-template-stop', class: 'button', type: 'button', text: 'Zastavit výpočet', hidden: true }),
          h('button', { id: 'box-template-stl', class: 'button', type: 'button', text: '↓ Stáhnout STL', disabled: true }),
          h('button', { id: 'box-template-3mf', class: 'button', type: 'button', text: '↓ Barevný 3MF', disabled: true }),
          h('button', { id: 'box-template-share', class: 'button', type: 'button', text: '📤 Sdílet 3MF (Quick Share / PC)', disabled: true }),
          h('button', { id: 'box-template-quote', class: 'button', type: 'button', text: '→ Spočítat cenu v Nabídkách', disabled: true, hidden: true }),
          h('button', { id: 'drawer-zip', class: 'button', type: 'button', text: '↓ Stáhnout misky STL a plánek (ZIP)', disabled: true, hidden: true }),
          h('button', { class: 'button', type: 'submit', value: 'cancel', text: 'Zavřít' }))));
    document.body.append(dialog);
    view = createDesignerPreview(q('#box-template-view'));
    grid = createTrayGrid(q('#drawer-layout'), { onChange: () => schedule(false) });
    drawer = drawerDesign(grid);

    dialog.addEventListener('input', (e) => {
      if (e.target.type === 'range') q(`#${e.target.id}-value`).textContent = e.target.value;
      if (e.target.closest('#drawer-layout')) return;
      schedule(false);
    });
    dialog.addEventListener('keydown', (e) => {
      if (e.key === 'Enter' && e.target.tagName === 'INPUT') {
        e.preventDefault();
        schedule(true);
      } else if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'z' && design !== BOX_DESIGN && e.target.tagName !== 'INPUT') {
        if (grid.undo()) e.preventDefault();
      }
    });
    q('#box-template-tabs').addEventListener('click', (e) => {
      const tab = e.target.closest('[data-box-tab]');
      if (tab) selectTab(tab.dataset.boxTab);
    });
    q('#box-template-stop').addEventListener('click', stop);
    q('#box-template-stl').addEventListener('click', exportSTL);
    q('#box-template-3mf').addEventListener('click', () => export3MF(false));
    q('#box-template-share').addEventListener('click', () => export3MF(true));
    q('#box-template-quote').addEventListener('click', quote);
    q('#box-set-download').addEventListener('click', exportSet);
    q('#drawer-zip').addEventListener('click', exportZip);
    dialog.addEventListener('close', closed);
  }

  function selectTab(id) {
    for (const tab of dialog.querySelectorAll('[data-box-tab]')) tab.setAttribute('aria-selected', String(tab.dataset.boxTab === id));
    for (const node of dialog.querySelectorAll('.designer-form [data-tab]')) node.hidden = design !== BOX_DESIGN || node.dataset.tab !== id;
  }

  function setDesign(next) {
    design = next;
    q('#box-template-title').textContent = next.name;
    const fields = q('#box-template-fields');
    fields.replaceChildren(...next.fields.map(fieldControl));
    const isBox = next === BOX_DESIGN;
    q('#box-template-tabs').hidden = !isBox;
    q('#box-set').hidden = !isBox;
    q('#drawer-layout').hidden = isBox;
    q('#drawer-zip').hidden = isBox;
    if (isBox) selectTab('shape');
    else grid.reset(DRAWER_DEFAULTS.cols, DRAWER_DEFAULTS.rows);
  }

  function setExports(on) {
    for (const id of ['#box-template-stl', '#box-template-3mf', '#box-template-share', '#box-set-download', '#drawer-zip']) q(id).disabled = !on;
    q('#box-template-quote').disabled = !on || !onQuote;
  }

  function hidePreview() {
    view.clear();
    q('#box-template-metrics').hidden = true;
    q('#box-template-fit').hidden = true;
  }

  function schedule(immediate) {
    clearTimeout(timer);
    version++;
    meshClient.cancel();
    prepared = null;
    setExports(false);
    const mine = version;
    let specs;
    let values;
    try {
      design.sync?.(q('.designer-form'));
      values = readFields(q('#box-template-fields'), design.fields);
      specs = design.build(values);
    } catch (e) {
      hidePreview();
      q('#box-template-view').style.opacity = '';
      q('#box-template-stop').hidden = true;
      status(e.message || BOX_TEXT.invalid);
      return;
    }
    const cached = specs.map((s) => (s.body ? s : meshClient.peek(s.root)));
    if (cached.every(Boolean)) {
      render(specs, cached, mine, values);
      return;
    }
    q('#box-template-view').style.opacity = DIM;
    status(BOX_TEXT.working);
    timer = setTimeout(() => evaluateAll(specs, mine, values), immediate ? 0 : PREVIEW_DELAY);
  }

  async function evaluateAll(specs, mine, values) {
    q('#box-template-stop').hidden = false;
    try {
      const results = [];
      for (const spec of specs) {
        const result = await meshClient.evaluate(spec.root);
        if (mine !== version) return;
        results.push(result);
      }
      render(specs, results, mine, values);
    } catch (e) {
      if (mine !== version) return;
      q('#box-template-view').style.opacity = '';
      status(e?.message || BOX_TEXT.invalid);
    } finally {
      if (mine === version) q('#box-template-stop').hidden = true;
    }
  }

  function render(specs, results, mine, values) {
    if (mine !== version) return;
    prepared = { parts: specs.map((s, i) => placed(s, results[i])), values };
    metrics = partsMetrics(prepared.parts);
    view.show(prepared.parts.map((p) => ({ ...p, roughness: 0.55 })));
    q('#box-template-view').style.opacity = '';
    const [w, hgt, d] = metrics.size;
    const mm = (v) => formatNumber(v, 1, { group: false });
    q('#box-metric-size').textContent = `${mm(w)} × ${mm(d)} × ${mm(hgt)} mm`;
    q('#box-metric-volume').textContent = `${formatNumber(metrics.volumeCm3, 1)} cm³`;
    q('#box-metric-grams').textContent = `${formatNumber(metrics.grams, 1)} g`;
    q('#box-metric-triangles').textContent = formatNumber(metrics.triangles, 0);
    q('#box-template-metrics').hidden = false;
    const fit = checkBedFit(w, hgt, d, loadActivePrinter());
    const line = q('#box-template-fit');
    line.textContent = fit.text;
    line.dataset.level = fit.level;
    line.hidden = false;
    status('');
    setExports(true);
  }

  function stop() {
    clearTimeout(timer);
    version++;
    meshClient.cancel(BOX_TEXT.stopped);
    q('#box-template-stop').hidden = true;
    q('#box-template-view').style.opacity = '';
    status(BOX_TEXT.stopped);
  }

  const exportName = () => filename(design.name);

  function exportSTL() {
    if (!prepared) return;
    download(binarySTL(joinCorners(prepared.parts.map((p) => p.positions)), { zUp: true }), `${exportName()}.stl`, 'model/stl');
    track('designer_export', { design: design.name, format: 'stl' });
    status(BOX_TEXT.stl);
  }

  async function export3MF(toShare) {
    if (!prepared) return;
    const bytes = write3MF(threeMfParts(prepared.parts), design.name);
    const name = `${exportName()}.3mf`;
    if (toShare) {
      await share(bytes, name, 'model/3mf');
      status(BOX_TEXT.shared);
    } else {
      download(bytes, name, 'model/3mf');
      status(BOX_TEXT.threeMf);
    }
    track('designer_export', { design: design.name, format: toShare ? '3mf-share' : '3mf' });
  }

  function quote() {
    if (!prepared || !onQuote) return;
    dialog.close();
    onQuote({ job: design.name, grams: metrics.grams });
  }

  async function exportSet() {
    if (!prepared || design !== BOX_DESIGN) return;
    const { values } = prepared;
    const button = q('#box-set-download');
    button.disabled = true;
    status(BOX_TEXT.setWorking);
    try {
      const set = boxSetRecipes(values, values.setCount, values.setStep);
      const parts = [];
      for (const spec of set.parts) parts.push(placed(spec, await meshClient.evaluate(spec.root)));
      if (!set.built) throw new Error(BOX_TEXT.setNone);
      const name = `Krabicka-sada-${set.built}x`;
      download(write3MF(threeMfParts(parts), name), `${name}.3mf`, 'model/3mf');
      track('designer_export', { design: design.name, format: '3mf' });
      status(set.skipped.length
        ? `Staženo ${set.built} velikostí 3MF (vynechány příliš malé: ${set.skipped.join(', ')}).`
        : `Sada ${set.built} velikostí stažena jako barevný 3MF.`);
    } catch (e) {
      status(e?.message || BOX_TEXT.setNone);
    } finally {
      button.disabled = !prepared;
    }
  }

  async function exportZip() {
    if (!prepared || design === BOX_DESIGN) return;
    const button = q('#drawer-zip');
    button.disabled = true;
    try {
      const bytes = await drawerPackage(prepared.values, grid.trays(), (root) => meshClient.evaluate(root));
      download(bytes, 'Organizer-do-zasuvky.zip', 'application/zip');
      status(BOX_TEXT.zip);
    } catch (e) {
      status(e?.message || BOX_TEXT.invalid);
    } finally {
      button.disabled = !prepared;
    }
  }

  function closed() {
    clearTimeout(timer);
    version++;
    meshClient.cancel();
    prepared = null;
    view.stop();
    view.clear();
  }

  return {
    open(kind = 'box') {
      if (!dialog) build();
      setDesign(kind === 'drawer' ? drawer : BOX_DESIGN);
      status('');
      if (!dialog.open) dialog.showModal();
      schedule(true);
    },
    get dialog() {
      return dialog;
    },
  };
}
