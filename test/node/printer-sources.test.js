// The printer catalogue against its published sources: every row that names
// a slicer package's profile carries that profile's bed, height, shape and
// nozzle (the committed extract in test/fixtures/printer-sources.json), and
// where the packages are on this machine the extract is read again from
// their own files. Round beds in the fit check.
import test from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import {
  printerCatalog, checkBedFit, bedText, saveActivePrinter, loadActivePrinter, isResinPrinter, RESIN_REFUSED,
} from '../../www/printer-catalog.js';
import { printChecks } from '../../www/print-checks.js';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { slicerPrinter } from '../../www/slicer-dialog.js';
import { buildScene } from '../../www/viewport-scene.js';

const FIXTURE = JSON.parse(readFileSync(new URL('../fixtures/printer-sources.json', import.meta.url), 'utf8'));
const FIGURES = FIXTURE.figures;
const PRUSA_PROFILES = process.env.MORVANEL_PRUSA_PROFILES || '/usr/share/PrusaSlicer/profiles';
const CURA_RESOURCES = process.env.MORVANEL_CURA_RESOURCES || '/usr/share/cura/resources';

test('every row names its source; rows from a slicer profile carry its figures', { timeout: 10_000 }, () => {
  const used = new Set();
  for (const p of printerCatalog) {
    assert.ok(p.source === 'maker' || Object.hasOwn(FIGURES, p.source), `${p.name}: source ${p.source}`);
    if (p.source === 'maker') continue;
    used.add(p.source);
    const f = FIGURES[p.source];
    assert.deepEqual([p.bedX, p.bedY, p.bedZ], [f.bedX, f.bedY, f.bedZ], `${p.name} (${p.source})`);
    assert.equal(p.bedShape, f.shape === 'round' ? 'round' : 'rect', `${p.name} bed shape`);
    assert.equal(p.technology, f.technology === 'SLA' ? 'resin' : 'fdm', `${p.name} technology`);
    if (f.nozzles.length && p.technology === 'fdm') assert.ok(f.nozzles.includes(p.nozzle), `${p.name}: nozzle ${p.nozzle} of ${f.nozzles}`);
  }
  assert.deepEqual([...used].sort(), Object.keys(FIGURES).sort(), 'every extracted profile is used by a row');
  // rows the packages know, by name (and a few the makers' own figures mend)
  const row = (name) => printerCatalog.find((p) => p.name === name);
  const cases = [
    ['Creality Ender-3', [225, 225, 250], 'rect', 'PrusaSlicer Creality.ini printer_model:ENDER3'],
    ['Anycubic Vyper', [250, 255, 265], 'rect', 'cura anycubic_vyper.def.json'],
    ['Voron 2.4 (350 mm)', [350, 350, 350], 'rect', 'PrusaSlicer Voron.ini printer_model:Voron_v2_350'],
    ['FLSUN Super Racer (SR)', [264, 264, 320], 'round', 'cura flsun_sr.def.json'],
    ['Prusa SL1S SPEED', [127, 80, 150], 'rect', 'PrusaSlicer PrusaResearch.ini printer_model:SL1S'],
    ['Flashforge Creator 5', [256, 256, 300], 'rect', 'maker'],
    ['Anycubic Kobra 4', [260, 260, 260], 'rect', 'maker'],
    ['RatRig V-Core 4 (400)', [400, 400, 300], 'rect', 'maker'],
    ['Bambu Lab H2C', [330, 320, 325], 'rect', 'maker'],
    ['Prusa Pro HT90', [300, 300, 300], 'round', 'maker'],
  ];
  for (const [name, bed, shape, source] of cases) {
    const p = row(name);
    assert.deepEqual([p.bedX, p.bedY, p.bedZ, p.bedShape, p.source], [...bed, shape, source], name);
  }
  // every delta is round; resin rows are marked and kept in their place
  for (const p of printerCatalog.filter((x) => /Delta/.test(x.note))) assert.equal(p.bedShape, 'round', p.name);
  const resin = printerCatalog.filter((p) => p.technology === 'resin');
  assert.equal(resin.length, 17);
  for (const p of resin) assert.ok(/MSLA/.test(p.note) && p.nozzle === 0.05 && isResinPrinter(p), p.name);
});

// ---- the packages' own files -------------------------------------------------

// PrusaSlicer's vendor bundle: [printer:…] sections with `inherits` (a ';'
// list, later parents overriding earlier ones, the section itself last).
function prusaPrinters(text) {
  const sections = new Map();
  let current = null;
  for (const raw of text.split('\n')) {
    const line = raw.trimEnd();
    const head = /^\[(.+)\]$/.exec(line);
    if (head) {
      current = new Map();
      sections.set(head[1], current);
    } else if (current && !line.startsWith('#') && line.includes('=')) {
      const at = line.indexOf('=');
      current.set(line.slice(0, at).trim(), line.slice(at + 1).trim());
    }
  }
  const resolve = (name) => {
    const own = sections.get(`printer:${name}`);
    if (!own) return new Map();
    const out = new Map();
    for (const parent of (own.get('inherits') ?? '').split(';').map((s) => s.trim()).filter(Boolean)) {
      for (const [k, v] of resolve(parent)) out.set(k, v);
    }
    for (const [k, v] of own) out.set(k, v);
    return out;
  };
  return [...sections.keys()].filter((k) => k.startsWith('printer:') && !k.startsWith('printer:*')).map((k) => resolve(k.slice(8)));
}

function prusaFigures(file, model) {
  const printers = prusaPrinters(readFileSync(join(PRUSA_PROFILES, file), 'utf8')).filter((p) => p.get('printer_model') === model);
  assert.ok(printers.length > 0, `${file}: no printer of model ${model}`);
  const points = printers[0].get('bed_shape').split(',').map((pt) => pt.split('x').map(Number));
  const extent = (k) => Math.max(...points.map((pt) => pt[k])) - Math.min(...points.map((pt) => pt[k]));
  const nozzles = [...new Set(printers.map((p) => p.get('nozzle_diameter')).filter(Boolean).map((v) => Number(v.split(',')[0])))].sort((a, b) => a - b);
  const out = {
    bedX: extent(0), bedY: extent(1), bedZ: Number(printers[0].get('max_print_height')), nozzles, shape: points.length > 8 ? 'round' : 'rectangular',
  };
  if (printers[0].get('printer_technology') === 'SLA') out.technology = 'SLA';
  return out;
}

// A cura definition's setting through its `inherits` chain.
function curaSetting(dir, name, key) {
  for (let id = name; id;) {
    const path = join(CURA_RESOURCES, dir, `${id}.def.json`);
    if (!existsSync(path)) return undefined;
    const def = JSON.parse(readFileSync(path, 'utf8'));
    const o = def.overrides?.[key];
    // a plain `value` stands where a definition gives no default
    if (o && ('default_value' in o || typeof o.value === 'number')) return o.default_value ?? o.value;
    if (key === 'machine_extruder_trains' && def.metadata?.[key]) return def.metadata[key];
    id = def.inherits;
  }
  return undefined;
}

function curaFigures(file) {
  const id = file.replace(/\.def\.json$/, '');
  const train = curaSetting('definitions', id, 'machine_extruder_trains')?.['0'];
  const nozzle = train ? curaSetting('extruders', train, 'machine_nozzle_size') : curaSetting('definitions', id, 'machine_nozzle_size');
  return {
    bedX: curaSetting('definitions', id, 'machine_width'),
    bedY: curaSetting('definitions', id, 'machine_depth'),
    bedZ: curaSetting('definitions', id, 'machine_height'),
    nozzles: typeof nozzle === 'number' ? [nozzle] : [],
    shape: curaSetting('definitions', id, 'machine_shape') === 'elliptic' ? 'round' : 'rectangular',
  };
}

test('the extract equals the packages\' own files where they are installed', { timeout: 30_000 }, (t) => {
  const kinds = [
    ['PrusaSlicer', PRUSA_PROFILES, (f) => prusaFigures(f.file.split('/').at(-1), f.key.replace(/^printer_model:/, ''))],
    ['cura', join(CURA_RESOURCES, 'definitions'), (f) => curaFigures(f.file.split('/').at(-1))],
  ];
  for (const [kind, dir, read] of kinds) {
    if (!existsSync(dir)) {
      t.diagnostic(`${kind}: ${dir} is not on this machine; the committed extract stands`);
      continue;
    }
    for (const [source, f] of Object.entries(FIGURES).filter(([s]) => s.startsWith(`${kind} `))) {
      const { file, key, ...figures } = f;
      assert.deepEqual(read(f), figures, `${source} (${file}, ${key})`);
    }
  }
});

test('round beds: the footprint\'s diagonal fits the diameter', { timeout: 10_000 }, () => {
  const round = { name: 'Delta', bedX: 260, bedY: 260, bedZ: 330, bedShape: 'round' };
  const cases = [
    // [width, height, depth, fits]
    [200, 50, 200, false], // 283 mm diagonal
    [180, 50, 180, true], // 255 mm
    [259, 10, 10, true],
    [250, 10, 80, false],
    [183.8, 330, 183.8, true],
    [10, 330.06, 10, false],
  ];
  for (const [w, h, d, fits] of cases) {
    const fit = checkBedFit(w, h, d, round);
    assert.equal(fit.fits, fits, `${w}×${h}×${d}`);
    assert.equal(fit.rotated, false);
    assert.ok(fit.text.includes('(Ø 260×330 mm)'), fit.text);
  }
  // the same sizes on the square bed of that width fit
  assert.equal(checkBedFit(200, 50, 200, { ...round, bedShape: undefined }).fits, true);
  assert.equal(bedText(printerCatalog.find((p) => p.name === 'FLSUN S1')), 'Ø 320×430 mm');
  // the viewport draws the circle of the bed, and the rectangle again after it
  const world = buildScene();
  const outline = () => {
    const p = world.scene.getObjectByName('bed-outline').geometry.getAttribute('position');
    return Array.from({ length: p.count }, (_, i) => [p.getX(i), p.getZ(i)]);
  };
  world.setBed([260, 260], 'round');
  const circle = outline();
  assert.ok(circle.length > 64);
  for (const [x, z] of circle) assert.ok(Math.abs(Math.hypot(x, z) - 130) < 1e-3, `${x}, ${z}`);
  world.setBed([260, 260]);
  assert.deepEqual(outline().map(([x, z]) => [Math.abs(x), Math.abs(z)]), Array(5).fill([130, 130]));
  // the active printer keeps the marks, and an older record reads as a square FDM printer
  const data = new Map();
  const storage = { getItem: (k) => data.get(k) ?? null, setItem: (k, v) => data.set(k, String(v)), removeItem: (k) => data.delete(k) };
  for (const name of ['FLSUN T1', 'Elegoo Saturn 4', 'Prusa MK4S']) {
    const p = printerCatalog.find((x) => x.name === name);
    saveActivePrinter(p, storage);
    const back = loadActivePrinter(storage);
    assert.equal(back.bedShape === 'round', p.bedShape === 'round', name);
    assert.equal(isResinPrinter(back), p.technology === 'resin', name);
  }
  saveActivePrinter({ name: 'Starý', bedX: 200, bedY: 200, bedZ: 200, bedShape: 'ellipse', technology: 'laser' }, storage);
  assert.equal(Object.hasOwn(loadActivePrinter(storage), 'bedShape') || Object.hasOwn(loadActivePrinter(storage), 'technology'), false);
});

test('a resin printer is refused by the print checks and the slicer, in Czech', { timeout: 10_000 }, () => {
  const saturn = printerCatalog.find((p) => p.name === 'Elegoo Saturn 4');
  const report = { errors: [], warnings: [], dimensions: [20, 20, 20] };
  const checks = printChecks(report, saturn, null);
  assert.equal(checks.blocked, true);
  assert.deepEqual(checks.rows[0], { level: 'bad', text: RESIN_REFUSED });
  assert.equal(printChecks(report, printerCatalog.find((p) => p.name === 'Prusa MK4S'), null).blocked, false);
  const cube = { geometry: { attributes: { position: { array: new Float32Array([0, 0, 0, 10, 0, 0, 0, 10, 0]), itemSize: 3 } } } };
  const dialog = slicerPrinter(saturn);
  assert.equal(dialog.technology, 'resin');
  assert.throws(() => sliceMeshesToGcode([cube], { technology: dialog.technology, printerName: saturn.name }), { message: RESIN_REFUSED });
  assert.equal(slicerPrinter(printerCatalog.find((p) => p.name === 'Prusa MK4S')).technology, 'fdm');
  assert.match(RESIN_REFUSED, /^Pryskyřičná \(MSLA\) tiskárna netiskne z G-code\./);
});
