// The clearance sample: a plate of holes that grow by a step of clearance,
// each with its value engraved beside it, and a plate of pegs that fit
// them, so a user finds which fit their printer prints. Geometry in
// millimetres, Z up (as the STL is written). Pure until `setupToleranceTest`
// is called: Node tests import the builder.

import { binarySTL } from './stl-write.js';
import { loadManifold, crossSectionOf, extrudeSection, trianglesOfSolid } from './manifold-loader.js';
import { loadFont, textLoops as fontTextLoops } from './cad-tools-text.js';
import { download } from './files.js';
import { h } from './app-dom.js';
import { countText, formatNumber, parseNumber } from './format.js';

const MAX_STEPS = 9;
const SEGMENTS = 48;
const LABEL_HEIGHT = 3.2;
const ENGRAVING = 0.6;
const HOLE_PLATE = 4;
const PEG_PLATE = 3;
const PLATE_GAP = 6;

export const TOLERANCE_DEFAULTS = Object.freeze({ diameter: 5, height: 8, from: 0.1, to: 0.5, step: 0.1 });

const round2 = (v) => Math.round(v * 100) / 100;

// The clearances of the sample: from `from` up by `step` while not above
// `to`, at most nine, each rounded to 0.01. A step finer than the rounding
// would repeat a value (and engrave the same label twice); repeats are left
// out.
export function clearanceSteps(from, to, step) {
  const ok = [from, to, step].every((v) => typeof v === 'number' && Number.isFinite(v)) && from >= 0 && to <= 2 && step > 0 && to >= from;
  if (!ok) throw new Error('Vůle zadej od 0 do 2 mm a krok větší než 0.');
  const steps = [];
  for (let i = 0; steps.length < MAX_STEPS; i++) {
    const value = from + i * step;
    if (value > to + 1e-9) break;
    const rounded = round2(value);
    if (steps.at(-1) !== rounded) steps.push(rounded);
  }
  if (steps.length < 2) throw new Error('Vzorek potřebuje aspoň dvě různé vůle.');
  return steps;
}

// ".10": the engraved label of a clearance.
export const clearanceLabel = (c) => c.toFixed(2).replace(/^0\./, '.');

function loopBounds(loops) {
  let minX = Infinity; let minY = Infinity; let maxX = -Infinity; let maxY = -Infinity;
  for (const loop of loops) {
    for (const [x, y] of loop) {
      minX = Math.min(minX, x); maxX = Math.max(maxX, x);
      minY = Math.min(minY, y); maxY = Math.max(maxY, y);
    }
  }
  return { minX, minY, maxX, maxY };
}

function checkedSettings(settings = {}) {
  const value = (key) => {
    const v = settings[key] ?? TOLERANCE_DEFAULTS[key];
    return typeof v === 'string' ? parseNumber(v) : v;
  };
  const diameter = value('diameter');
  const height = value('height');
  if (!(diameter >= 2 && diameter <= 20)) throw new Error('Průměr kolíku musí být 2 až 20 mm.');
  if (!(height >= 3 && height <= 30)) throw new Error('Výška kolíku musí být 3 až 30 mm.');
  return { diameter, height, steps: clearanceSteps(value('from'), value('to'), value('step')) };
}

// The sample as a triangle soup: {positions (x, y, z per corner, Z up),
// triangles, size [x, y, z], steps}. Every library object made on the way
// is freed, also when the run fails.
export async function buildToleranceTest(settings, font, { textLoops } = {}) {
  const { diameter, height, steps } = checkedSettings(settings);
  let layout = textLoops;
  if (!layout) {
    // the font is fetched only when a label is made
    const labelFont = font ?? await loadFont();
    layout = (text, size) => fontTextLoops(text, size, labelFont);
  }
  const labels = await Promise.all(steps.map((c) => layout(clearanceLabel(c), LABEL_HEIGHT, font)));

  const wasm = await loadManifold();
  const { Manifold } = wasm;
  const made = [];
  const keep = (object) => {
    made.push(object);
    return object;
  };
  try {
    const pitch = diameter + 2 * Math.max(...steps) + 7;
    const width = steps.length * pitch + 4;
    const holeDepth = diameter + 20;
    const pegDepth = diameter + 10;

    let holePlate = keep(Manifold.cube([width, holeDepth, HOLE_PLATE], false));
    let pegPlate = keep(keep(Manifold.cube([width, pegDepth, PEG_PLATE], false)).translate([0, -pegDepth - PLATE_GAP, 0]));
    steps.forEach((c, i) => {
      const x = 2 + pitch * (i + 0.5);
      const hole = keep(keep(Manifold.cylinder(6, diameter / 2 + c, diameter / 2 + c, SEGMENTS, false))
        .translate([x, holeDepth - diameter / 2 - 5, -1]));
      holePlate = keep(holePlate.subtract(hole));

      const { loops } = labels[i];
      if (loops.length > 0) {
        const b = loopBounds(loops);
        const section = keep(crossSectionOf(wasm, loops, 'EvenOdd'));
        const moved = keep(section.translate([x - (b.minX + b.maxX) / 2, 3 + LABEL_HEIGHT / 2 - (b.minY + b.maxY) / 2]));
        const cutter = keep(keep(extrudeSection(wasm, moved, 1)).translate([0, 0, HOLE_PLATE - ENGRAVING]));
        holePlate = keep(holePlate.subtract(cutter));
      }

      const peg = keep(keep(Manifold.cylinder(height + PEG_PLATE, diameter / 2, diameter / 2, SEGMENTS, false))
        .translate([x, -PLATE_GAP - pegDepth / 2, 0]));
      pegPlate = keep(pegPlate.add(peg));
    });
    const sample = keep(holePlate.add(pegPlate));
    if (sample.status() !== 'NoError') throw new Error('Vzorek se nepodařilo sestavit.');
    const positions = trianglesOfSolid(sample);
    const box = sample.boundingBox();
    const size = [0, 1, 2].map((k) => box.max[k] - box.min[k]);
    return { positions, triangles: positions.length / 9, size, steps };
  } finally {
    for (let i = made.length - 1; i >= 0; i--) made[i].delete();
  }
}

// A binary STL of the sample (the file is Z up, as built).
export const toleranceSTL = (positions) => binarySTL(positions);

// ---------------------------------------------------------------------------
// The dialog "Zkouška vůlí".

// The ranges are checked by the builder, which names the field at fault.
const FIELDS = [
  ['diameter', 'Průměr kolíku (mm)'],
  ['height', 'Výška kolíku (mm)'],
  ['from', 'Vůle od (mm)'],
  ['to', 'Vůle do (mm)'],
  ['step', 'Krok (mm)'],
];

function buildDialog() {
  const fields = FIELDS.map(([key, label]) => h('label', { class: 'field' },
    h('span', { text: label }),
    h('input', { id: `tolerance-${key}`, type: 'text', inputmode: 'decimal', autocomplete: 'off', value: formatNumber(TOLERANCE_DEFAULTS[key], 2) })));
  const dialog = h('dialog', { id: 'tolerance-dialog', class: 'dialog', 'aria-labelledby': 'tolerance-title' },
    h('form', { method: 'dialog' },
      h('h2', { id: 'tolerance-title', text: 'Zkouška vůlí' }),
      h('p', { class: 'dialog-text', text: 'Vytiskni desku s otvory a desku s kolíky: vůle, která jde nasadit bez násilí a nehýbe se, je ta pravá pro konfigurátory.' }),
      ...fields,
      h('p', { id: 'tolerance-status', class: 'dialog-status', role: 'status' }),
      h('div', { class: 'dialog-actions' },
        h('button', { class: 'button', type: 'submit', value: 'cancel', text: 'Zavřít' }),
        h('button', { id: 'tolerance-download', class: 'button primary', type: 'button', text: '↓ Stáhnout STL' }))));
  document.body.append(dialog);
  return dialog;
}

export function setupToleranceTest({ toast = () => {} } = {}) {
  let dialog = null;
  let busy = false;
  const input = (key) => dialog.querySelector(`#tolerance-${key}`);
  // progress and results in plain colours, failures in the error colour
  const status = (text, { error = false } = {}) => {
    const line = dialog.querySelector('#tolerance-status');
    line.textContent = text;
    line.classList.toggle('info', !error);
  };
  const read = () => Object.fromEntries(FIELDS.map(([key]) => [key, parseNumber(input(key).value)]));

  // The status line follows every input: the clearances, or what is wrong.
  function refresh() {
    const button = dialog.querySelector('#tolerance-download');
    try {
      const settings = checkedSettings(read());
      status(`Vůle na stranu: ${settings.steps.map((c) => formatNumber(c, 2)).join(' · ')} mm`);
      button.disabled = busy;
      return settings;
    } catch (e) {
      status(e.message, { error: true });
      button.disabled = true;
      return null;
    }
  }

  async function generate() {
    const settings = refresh();
    if (!settings || busy) return;
    busy = true;
    dialog.querySelector('#tolerance-download').disabled = true;
    status('Generuji vzorek…');
    try {
      const sample = await buildToleranceTest(read());
      download(toleranceSTL(sample.positions), `Zkouska-vuli-${settings.diameter}mm.stl`, 'model/stl');
      status(`Staženo: ${countText(sample.triangles, 'trojúhelník', 'trojúhelníky', 'trojúhelníků')} · ${sample.size.map((v) => formatNumber(Math.round(v), 0)).join(' × ')} mm.`);
      toast('Vzorek vůlí stažen jako STL.');
    } catch (e) {
      status(e?.message || 'Vzorek se nepodařilo vytvořit.', { error: true });
    } finally {
      busy = false;
      // the status keeps the result; the button follows the fields again
      dialog.querySelector('#tolerance-download').disabled = !valid();
    }
  }

  function valid() {
    try {
      checkedSettings(read());
      return true;
    } catch {
      return false;
    }
  }

  function open() {
    if (!dialog) {
      dialog = buildDialog();
      dialog.addEventListener('input', refresh);
      dialog.querySelector('#tolerance-download').addEventListener('click', generate);
    }
    if (!busy) refresh();
    if (!dialog.open) dialog.showModal();
  }

  document.addEventListener('plaxitor:tolerance-test', open);
  return { open };
}
