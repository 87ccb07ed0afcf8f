import test from 'node:test';
import assert from 'node:assert/strict';
import {
  printerCatalog, printerBrands, ACTIVE_PRINTER_KEY, saveActivePrinter, loadActivePrinter, checkBedFit, catalogSpeed,
} from '../../www/printer-catalog.js';

const BRAND_COUNTS = [
  ['Prusa', 17], ['Bambu Lab', 16], ['Anycubic', 30], ['Creality', 33], ['Elegoo', 17], ['Flashforge', 7], ['QIDI', 7],
  ['Sovol', 9], ['Voron', 7], ['Artillery', 5], ['FLSUN', 5], ['Snapmaker', 4], ['UltiMaker', 4], ['Raise3D', 3],
  ['RatRig', 4], ['AnkerMake', 2], ['Kingroon', 2], ['TwoTrees', 2], ['Biqu', 2], ['Geeetech', 2], ['Tronxy', 1],
  ['Mingda', 2], ['Flying Bear', 1], ['Phrozen', 2], ['LulzBot', 1],
];

test('catalogue: 185 rows, brands in blocks of the listed sizes and order', { timeout: 10_000 }, () => {
  assert.equal(printerCatalog.length, 185);
  const blocks = [];
  for (const p of printerCatalog) {
    if (blocks.at(-1)?.[0] === p.brand) blocks.at(-1)[1]++;
    else blocks.push([p.brand, 1]);
  }
  assert.deepEqual(blocks, BRAND_COUNTS);
  // the order inside a brand is the listed one
  const models = (brand) => printerCatalog.filter((p) => p.brand === brand).map((p) => p.model);
  assert.deepEqual(models('Voron'), ['V0.2', 'Switchwire', 'Trident 250', 'Trident 300', '2.4 (250 mm)', '2.4 (300 mm)', '2.4 (350 mm)']);
  assert.deepEqual(models('Snapmaker'), ['U1', 'Artisan', 'J1s', '2.0 A350T']);
  assert.equal(models('Creality').at(-1), 'Halot-X1');
  assert.equal(models('Anycubic')[24], 'Photon Mono 4');
  assert.ok(Object.isFrozen(printerCatalog) && Object.isFrozen(printerCatalog[0]));
});

test('catalogue: telling rows exactly, names unique and made of brand and model', { timeout: 10_000 }, () => {
  const rows = [
    ['Anycubic', 'Kobra 3 V2', 130, 11, 255, 255, 260, 0.4, 'Nová V2, 720p kamera, LeviQ 3.0'],
    ['Anycubic', 'Kobra 3 V2 Combo', 140, 12, 255, 255, 260, 0.4, 'Kobra 3 V2 + ACE Pro (až 8 barev)'],
    ['Prusa', 'SL1S SPEED', 60, 18, 127, 80, 150, 0.05, 'MSLA pryskyřice', 'PrusaSlicer PrusaResearch.ini printer_model:SL1S', 'rect', 'resin'],
    ['Elegoo', 'OrangeStorm Giga', 650, 55, 800, 800, 1000, 0.6, 'Obří velkoformátová'],
    ['Geeetech', 'M1', 75, 7, 100, 100, 100, 0.4, 'Mini tiskárna'],
    ['LulzBot', 'TAZ Pro', 220, 30, 282, 286, 286, 0.5, 'Dvoutrysková', 'cura lulzbot_taz_pro_dual.def.json'],
    ['TwoTrees', 'SK1', 145, 13, 256, 256, 256, 0.4, 'CoreXY Klipper'],
    ['FLSUN', 'T1', 160, 12, 260, 260, 330, 0.4, 'Delta, Ø 260 mm, 1000 mm/s', 'maker', 'round'],
  ];
  for (const [brand, model, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note, source = 'maker', bedShape = 'rect', technology = 'fdm'] of rows) {
    const found = printerCatalog.find((p) => p.brand === brand && p.model === model);
    assert.deepEqual({ ...found }, {
      brand, model, name: `${brand} ${model}`, watts, wearPerHour, bedX, bedY, bedZ, nozzle, note, source, bedShape, technology,
    });
  }
  const names = printerCatalog.map((p) => p.name);
  assert.equal(new Set(names).size, names.length);
  for (const p of printerCatalog) assert.equal(p.name, `${p.brand} ${p.model}`);
});

test('catalogue: figures within the ranges, resin printers at 0.05 mm', { timeout: 10_000 }, () => {
  for (const p of printerCatalog) {
    assert.ok(p.watts >= 50 && p.watts <= 650, `${p.name} ${p.watts} W`);
    assert.ok(p.wearPerHour >= 7 && p.wearPerHour <= 65, `${p.name} ${p.wearPerHour} Kč/h`);
    for (const size of [p.bedX, p.bedY, p.bedZ]) assert.ok(size >= 50 && size <= 2000, `${p.name} bed ${size}`);
    const resin = /MSLA/.test(p.note);
    assert.equal(p.nozzle === 0.05, resin, `${p.name} nozzle ${p.nozzle}`);
    if (!resin) assert.ok(p.nozzle >= 0.2 && p.nozzle <= 1, p.name);
    assert.ok(typeof p.note === 'string' && p.note.length > 0, p.name);
  }
  const resinNames = printerCatalog.filter((p) => p.nozzle === 0.05).map((p) => p.name);
  for (const name of ['Prusa SL1S SPEED', 'Anycubic Photon Mono M7 Max', 'Creality Halot-X1', 'Elegoo Saturn 4 Ultra 16K', 'Phrozen Sonic Mighty Revo']) {
    assert.ok(resinNames.includes(name), name);
  }
  assert.equal(resinNames.length, 17); // Prusa 1, Anycubic 6, Creality 2, Elegoo 6, Phrozen 2
});

test('brands: distinct and in Czech order', { timeout: 10_000 }, () => {
  assert.deepEqual([...printerBrands], [
    'AnkerMake', 'Anycubic', 'Artillery', 'Bambu Lab', 'Biqu', 'Creality', 'Elegoo', 'Flashforge', 'FLSUN', 'Flying Bear',
    'Geeetech', 'Kingroon', 'LulzBot', 'Mingda', 'Phrozen', 'Prusa', 'QIDI', 'Raise3D', 'RatRig', 'Snapmaker', 'Sovol',
    'Tronxy', 'TwoTrees', 'UltiMaker', 'Voron',
  ]);
});

test('catalogSpeed', { timeout: 10_000 }, () => {
  const byName = (name) => printerCatalog.find((p) => p.name === name);
  const cases = [
    [byName('Bambu Lab P1S'), 250],
    [byName('Anycubic Kobra 3 V2'), 250],
    [byName('Prusa MK4S'), 250],
    [byName('Prusa CORE One L'), 250],
    [byName('TwoTrees SK1'), 250], // "CoreXY" in the note
    [byName('Geeetech M1'), 150],
    [byName('Anycubic Kobra 2 Neo'), 150],
    [{ brand: 'Domácí', model: 'Stavba', note: 'RYCHLÁ' }, 250],
    [{ brand: 'Domácí', name: 'Core XY speciál' }, 250],
    [{}, 150],
    [null, 150],
  ];
  for (const [entry, speed] of cases) assert.equal(catalogSpeed(entry), speed, JSON.stringify(entry));
});

test('checkBedFit', { timeout: 10_000 }, () => {
  const bed = { name: 'Testovací', bedX: 300, bedY: 200, bedZ: 200 };
  const kobra = { name: 'Anycubic Kobra 3 V2', bedX: 255, bedY: 255, bedZ: 260 };
  const giga = { name: 'Giga', bedX: 800, bedY: 800, bedZ: 1000 };
  const resin = { name: 'Pryskyřice', bedX: 153.4, bedY: 87, bedZ: 165 };
  const cases = [
    // [width, height, depth, printer, fits, rotated, level, text]
    [10, 10, 10, null, true, false, 'none', 'Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky.'],
    [150, 100, 280, bed, true, true, 'ok', '✓ Vejde se na Testovací (300×200×200 mm) · otoč o 90°'],
    [280, 100, 150, bed, true, false, 'ok', '✓ Vejde se na Testovací (300×200×200 mm)'],
    [150, 100, 150, bed, true, false, 'ok', '✓ Vejde se na Testovací (300×200×200 mm)'],
    [310, 100, 100, bed, false, false, 'warn', '⚠ Přesahuje podložku Testovací (300×200×200 mm) — zmenši rozměr nebo rozděl na podprojekty'],
    [150, 200.06, 150, bed, false, false, 'warn', '⚠ Přesahuje podložku Testovací (300×200×200 mm) — zmenši rozměr nebo rozděl na podprojekty'],
    [255.04, 260.05, 255, kobra, true, false, 'ok', '✓ Vejde se na Anycubic Kobra 3 V2 (255×255×260 mm)'],
    [255.06, 100, 100, kobra, false, false, 'warn', '⚠ Přesahuje podložku Anycubic Kobra 3 V2 (255×255×260 mm) — zmenši rozměr nebo rozděl na podprojekty'],
    [10, 10, 10, giga, true, false, 'ok', '✓ Vejde se na Giga (800×800×1000 mm)'],
    [80, 10, 150, resin, true, true, 'ok', '✓ Vejde se na Pryskyřice (153,4×87×165 mm) · otoč o 90°'],
    [Number.NaN, 10, 10, bed, false, false, 'warn', '⚠ Přesahuje podložku Testovací (300×200×200 mm) — zmenši rozměr nebo rozděl na podprojekty'],
  ];
  for (const [w, h, d, printer, fits, rotated, level, text] of cases) {
    assert.deepEqual(checkBedFit(w, h, d, printer), { fits, rotated, level, text }, `${w}×${h}×${d}`);
  }
});

function memoryStorage(initial = {}) {
  const data = new Map(Object.entries(initial));
  return {
    data,
    getItem: (k) => (data.has(k) ? data.get(k) : null),
    setItem: (k, v) => { data.set(k, String(v)); },
    removeItem: (k) => { data.delete(k); },
  };
}

test('active printer: save fills defaults, load refuses unusable records, none removes', { timeout: 10_000 }, () => {
  assert.equal(ACTIVE_PRINTER_KEY, 'plaxitor-active-printer');
  const storage = memoryStorage();
  assert.equal(loadActivePrinter(storage), null);

  saveActivePrinter({ name: ' Prusa MK4S ', bedX: 250, bedY: 210, bedZ: 220, speed: 250, timeFactor: 1.1, accel: 4000, watts: 110, wearPerHour: 12, nozzle: 0.6, note: 'navíc' }, storage);
  assert.deepEqual(JSON.parse(storage.data.get(ACTIVE_PRINTER_KEY)), {
    name: 'Prusa MK4S', bedX: 250, bedY: 210, bedZ: 220, speed: 250, timeFactor: 1.1, accel: 4000, watts: 110, wearPerHour: 12, nozzle: 0.6,
  });
  assert.equal(loadActivePrinter(storage).timeFactor, 1.1);

  // missing, zero, negative and non-numeric fields take the defaults; numbers typed as text count
  saveActivePrinter({ name: 'Doma', bedX: 0, bedY: 'abc', bedZ: -5, speed: '180', timeFactor: null, accel: Number.NaN, watts: Infinity }, storage);
  assert.deepEqual(loadActivePrinter(storage), {
    name: 'Doma', bedX: 256, bedY: 256, bedZ: 256, speed: 180, timeFactor: 1, accel: 0, watts: 0, wearPerHour: 0, nozzle: 0.4,
  });

  for (const none of [null, undefined]) {
    saveActivePrinter({ name: 'X' }, storage);
    saveActivePrinter(none, storage);
    assert.equal(storage.data.has(ACTIVE_PRINTER_KEY), false);
    assert.equal(loadActivePrinter(storage), null);
  }

  const corrupt = [
    '{nejde to',
    'null',
    '42',
    '"Prusa"',
    '[]',
    JSON.stringify({ bedX: 200, bedY: 200, bedZ: 200 }),
    JSON.stringify({ name: '   ', bedX: 200, bedY: 200, bedZ: 200 }),
    JSON.stringify({ name: 'A', bedX: 0, bedY: 200, bedZ: 200 }),
    JSON.stringify({ name: 'A', bedX: 200, bedY: -1, bedZ: 200 }),
    JSON.stringify({ name: 'A', bedX: 200, bedY: 200, bedZ: '200' }),
    JSON.stringify({ name: 'A', bedX: 200, bedY: 200 }),
  ];
  for (const text of corrupt) assert.equal(loadActivePrinter(memoryStorage({ [ACTIVE_PRINTER_KEY]: text })), null, text);
  // an older record without the later fields reads with their defaults
  assert.deepEqual(loadActivePrinter(memoryStorage({ [ACTIVE_PRINTER_KEY]: JSON.stringify({ name: 'Stará', bedX: 220, bedY: 220, bedZ: 250 }) })), {
    name: 'Stará', bedX: 220, bedY: 220, bedZ: 250, speed: 150, timeFactor: 1, accel: 0, watts: 0, wearPerHour: 0, nozzle: 0.4,
  });
});

test('active printer: a throwing storage is ignored on save and reads as none', { timeout: 10_000 }, () => {
  const throwing = {
    getItem() { throw new Error('SecurityError'); },
    setItem() { throw new Error('QuotaExceededError'); },
    removeItem() { throw new Error('SecurityError'); },
  };
  assert.doesNotThrow(() => saveActivePrinter({ name: 'A' }, throwing));
  assert.doesNotThrow(() => saveActivePrinter(null, throwing));
  assert.equal(loadActivePrinter(throwing), null);
  // without any storage at all (a worker, Node)
  assert.doesNotThrow(() => saveActivePrinter({ name: 'A' }, undefined));
  assert.equal(loadActivePrinter(undefined), null);
});
