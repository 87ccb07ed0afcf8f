import test from 'node:test';
import assert from 'node:assert/strict';
import {
  spoolPieces, spoolPercent, stockLimits, stockLevel, LEVEL_COLORS, isLowSpool, spoolSwatch, stepPieces, stepPercent,
  spoolFromForm, editedSpool, shoppingList, isWorkshopBackup, workshopBackupError, workshopBackup, workshopBackupName,
} from '../../www/print-stock-rules.js';
import { PROFILE_KEY, PROFILE_DEFAULTS, loadProfile, saveProfile } from '../../www/print-stock-profile.js';
import { EXTRAS_KEY, loadExtras, saveExtras, upsertExtra } from '../../www/quote-wizard.js';

const memory = (entries = {}) => {
  const map = new Map(Object.entries(entries));
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), removeItem: (k) => map.delete(k), map };
};
const refusing = (entries) => ({ ...memory(entries), setItem: () => { throw new Error('QuotaExceededError'); } });

test('pieces, percentage and the traffic light with custom limits', () => {
  const cases = [
    // [spool, profile, pieces, percent, level]
    [{ qty: 3, left: 500, net: 1000 }, {}, 3, 50, 'ok'],
    [{ left: 10, net: 1000 }, {}, 1, 1, 'min'],
    [{ left: 0, net: 1000 }, {}, 0, 0, 'empty'],
    [{ qty: 2.6, left: 1200, net: 1000 }, {}, 3, 100, 'ok'],
    [{ qty: -4, left: 5, net: 0 }, {}, 0, 0, 'empty'],
    [{ qty: 2, left: 500, net: 1000 }, { emptyQty: 2, minQty: 1 }, 2, 50, 'empty'],
    [{ qty: 3, left: 500, net: 1000 }, { emptyQty: 2, minQty: 1 }, 3, 50, 'ok'],
    [{ qty: 3, left: 500, net: 1000 }, { emptyQty: 0, minQty: 3 }, 3, 50, 'min'],
    [{ qty: 1, left: 'x', net: 1000 }, { minQty: 'x' }, 1, 0, 'min'],
  ];
  for (const [spool, profile, pieces, percent, level] of cases) {
    assert.deepEqual([spoolPieces(spool), spoolPercent(spool), stockLevel(spool, profile)], [pieces, percent, level], JSON.stringify([spool, profile]));
  }
  assert.deepEqual(stockLimits({ emptyQty: 2, minQty: 1 }), { empty: 2, min: 2 });
  assert.deepEqual(stockLimits(undefined), { empty: 0, min: 1 });
  assert.equal(LEVEL_COLORS.empty, '#ef4444');
  assert.equal(isLowSpool({ qty: 5, left: 200, net: 1000 }, {}), true);
  assert.equal(isLowSpool({ qty: 5, left: 210, net: 1000 }, {}), false);
});

test('swatch order: hex, colour, colour in the label, fallback', () => {
  const cases = [
    [{ hex: '#AABBCC', color: 'Černá' }, '#AABBCC'],
    [{ hex: 'red', color: 'Černá' }, '#22262e'],
    [{ hex: '#abc', color: 'Duhová' }, 'linear-gradient(135deg, #f43f5e, #f59e0b, #10b981, #3b82f6)'],
    [{ label: 'PETG Modrá · Žlutá' }, '#3b82f6'],
    [{ color: 'Neznámá', label: 'PLA' }, '#2dd4bf'],
    [{}, '#2dd4bf'],
  ];
  for (const [spool, expected] of cases) assert.equal(spoolSwatch(spool), expected, JSON.stringify(spool));
});

test('card steps', () => {
  const spool = { id: 1, qty: 1, left: 430, net: 1000, note: 'n' };
  assert.deepEqual(stepPieces(spool, -1), { ...spool, qty: 0, left: 0 });
  assert.deepEqual(stepPieces({ ...spool, qty: 0, left: 0 }, 1), { ...spool, qty: 1, left: 1000 });
  assert.deepEqual(stepPieces(spool, 1), { ...spool, qty: 2, left: 430 });
  assert.deepEqual(stepPieces({ ...spool, qty: 0, left: 0 }, -1), { ...spool, qty: 0, left: 0 });
  assert.equal(spool.qty, 1); // a copy
  assert.deepEqual(stepPieces({ id: 2, net: 750 }, 1), { id: 2, net: 750, qty: 1, left: 750 }); // no `left`: an empty spool
  assert.deepEqual(stepPieces({ id: 2, left: 'x', qty: 2 }, -1), { id: 2, qty: 1, left: 0 });
  assert.equal(stepPercent(spool, -10).left, 330);
  assert.equal(stepPercent({ ...spool, left: 50 }, -10).left, 0);
  assert.equal(stepPercent({ ...spool, net: 750, left: 750 }).left, 675);
});

test('the add dialog record', () => {
  const form = {
    material: 'PETG', brand: 'prusa research', color: 'cerna', label: '', net: '750', pieces: '2', percent: '85',
    price: '499,90', printTemp: ' 230–255 °C ', hex: '#112233', finish: 'silk', quality: 'medium', note: '  sušit ',
  };
  assert.deepEqual(spoolFromForm(form), {
    label: 'PETG · Černá · Prusament', material: 'PETG', brand: 'Prusament', color: 'Černá', printTemp: '230–255 °C',
    hex: '#112233', finish: 'silk', quality: 'medium', qty: 2, net: 750, left: 637.5, priceCents: 49990, note: 'sušit',
  });
  const cases = [
    // [change, field, expected]
    [{ pieces: '0', percent: '85' }, 'left', 0],
    [{ net: '0' }, 'net', 1000],
    [{ net: 'abc' }, 'net', 1000],
    [{ material: '', brand: '', color: '' }, 'label', 'PLA'],
    [{ label: '  Moje  ' }, 'label', 'Moje'],
    [{ brand: '  Nějaká firma ' }, 'brand', 'Nějaká firma'],
    [{ color: 'clear' }, 'color', 'Průhledná'],
    [{ price: '1,005' }, 'priceCents', 101],
    [{ hex: 'javascript:alert(1)' }, 'hex', ''],
    [{ finish: 'x', quality: 'y' }, 'finish', 'lesk'],
    [{ pieces: '-3' }, 'qty', 0],
  ];
  for (const [change, field, expected] of cases) assert.equal(spoolFromForm({ ...form, ...change })[field], expected, JSON.stringify(change));
});

test('"Uložit změny": a note-only edit keeps the grams; a changed percentage sets them', () => {
  const spool = { id: 7, qty: 1, left: 612, net: 1000, note: '', finish: 'mat', calibration: { nozzle: 215 } };
  const noteOnly = editedSpool(spool, { percent: null, pieces: '1', finish: 'mat', quality: 'good', printTemp: '', note: ' nová ' });
  assert.equal(noteOnly.left, 612);
  assert.equal(noteOnly.note, 'nová');
  assert.deepEqual(noteOnly.calibration, { nozzle: 215 }); // absent fields keep their values
  assert.equal(editedSpool(spool, { percent: 60 }).left, 600);
  const calibrated = editedSpool(spool, { calibration: { nozzle: '', bed: '65', flow: '200', pa: '0,04', retract: 'x' } });
  assert.deepEqual(calibrated.calibration, { nozzle: null, bed: 65, flow: 150, pa: 0.04, retract: null });
  assert.equal(editedSpool(spool, { pieces: '-2' }).qty, 0);
  assert.equal(editedSpool({ ...spool, net: 0 }, { percent: 50 }).left, 612); // no net, no percentage
});

test('shopping list with cs-CZ money', () => {
  const spools = [
    { id: 1, label: 'PLA · Černá', material: 'PLA', color: 'Černá', qty: 0, left: 0, net: 1000, priceCents: 49900 },
    { id: 2, label: 'PETG', material: 'PETG', qty: 5, left: 1000, net: 1000, priceCents: 59900 },
    { id: 3, label: 'ASA Bílá', material: 'ASA', brand: 'Prusament', qty: 1, left: 100, net: 1000, priceCents: 65050 },
  ];
  const list = shoppingList(spools, { minQty: 1, currency: 'CZK' });
  assert.deepEqual(list.rows.map((r) => [r.spool.id, r.need, r.estimate]), [[1, 2, 99800], [3, 1, 65050]]);
  assert.equal(list.sum, 164850);
  assert.equal(list.text, [
    'Nákupní seznam filamentů (Morvanel)',
    '- 2× PLA · Černá (PLA, Černá) — skladem 0 ks, cca 998,00\u00a0Kč',
    '- 1× ASA Bílá (ASA, Prusament) — skladem 1 ks, cca 650,50\u00a0Kč',
    'Odhad celkem: 1\u00a0648,50\u00a0Kč',
  ].join('\n'));
  assert.match(shoppingList(spools, { currency: 'EUR' }).text, /Odhad celkem: 1\u00a0648,50\u00a0€$/);
  assert.deepEqual(shoppingList([], {}).rows, []);
});

test('workshop backup: validity, contents and its UTC file name', () => {
  const good = { format: 'plaxitor-print-workshop', version: 1, spools: [{ id: 1 }, { id: 'a' }, {}], printers: [] };
  const cases = [
    [good, true, ''],
    [{ ...good, printers: undefined }, false, 'Soubor není platná záloha dílny Morvanel.'],
    [{ ...good, format: 'plaxitor-full-backup' }, false, 'Soubor není platná záloha dílny Morvanel.'],
    [[], false, 'Soubor není platná záloha dílny Morvanel.'],
    [null, false, 'Soubor není platná záloha dílny Morvanel.'],
    [{ ...good, quotes: 'x' }, true, 'Soubor není platná záloha dílny Morvanel.'],
    [{ ...good, spools: [{ id: 1 }, null] }, true, 'Záloha dílny je poškozená: neplatný záznam v seznamu „spools“.'],
    [{ ...good, prints: [{ id: '' }] }, true, 'Záloha dílny je poškozená: neplatný záznam v seznamu „prints“.'],
    [{ ...good, printers: [{ id: Infinity }] }, true, 'Záloha dílny je poškozená: neplatný záznam v seznamu „printers“.'],
    [{ ...good, quotes: [[1]] }, true, 'Záloha dílny je poškozená: neplatný záznam v seznamu „quotes“.'],
  ];
  for (const [doc, isBackup, error] of cases) {
    assert.equal(isWorkshopBackup(doc), isBackup, JSON.stringify(doc));
    assert.equal(workshopBackupError(doc), error, JSON.stringify(doc));
  }
  const now = new Date('2026-12-31T23:30:00Z');
  const doc = workshopBackup({ profile: { shopName: 'Dílna' }, quoteDesign: { t: 1 }, stores: { spools: [{ id: 1 }], prints: [{ id: 2 }] }, now });
  assert.deepEqual(doc, {
    format: 'plaxitor-print-workshop', version: 1, exportedAt: '2026-12-31T23:30:00.000Z', profile: { shopName: 'Dílna' },
    quoteDesign: { t: 1 }, spools: [{ id: 1 }], printers: [], quotes: [], prints: [{ id: 2 }],
  });
  assert.equal(workshopBackupError(doc), '');
  assert.equal(workshopBackupName(now), 'Morvanel-dilna-zaloha-2026-12-31.json');
  assert.equal(workshopBackupName(new Date('2027-01-01T00:30:00+02:00')), 'Morvanel-dilna-zaloha-2026-12-31.json');
});

test('profile: stored record, legacy record, unreadable and refusing storage', () => {
  assert.deepEqual(loadProfile(memory()), PROFILE_DEFAULTS);
  assert.deepEqual(loadProfile(memory({ [PROFILE_KEY]: '{"shopName":"Dílna","kwh":7}' })), { ...PROFILE_DEFAULTS, shopName: 'Dílna', kwh: 7 });
  assert.deepEqual(loadProfile(memory({ [PROFILE_KEY]: '[1]' })), PROFILE_DEFAULTS);
  assert.deepEqual(loadProfile(memory({ [PROFILE_KEY]: '{nope' })), PROFILE_DEFAULTS);
  const legacy = memory({ 'plaxitor-print-defaults': '{"kwh":5.5,"labor":"40","markup":25,"shopName":"X"}' });
  assert.deepEqual(loadProfile(legacy), { ...PROFILE_DEFAULTS, kwh: 5.5, labor: 0, markup: 25 });
  assert.deepEqual(loadProfile({ getItem: () => { throw new Error('SecurityError'); } }), PROFILE_DEFAULTS);

  const store = memory({ [PROFILE_KEY]: '{"shopName":"Dílna","vatRate":21}' });
  const { profile, saved } = saveProfile({ currency: 'EUR' }, store);
  assert.equal(saved, true);
  assert.deepEqual(JSON.parse(store.map.get(PROFILE_KEY)), { ...PROFILE_DEFAULTS, shopName: 'Dílna', vatRate: 21, currency: 'EUR' });
  assert.equal(profile.currency, 'EUR');
  // A logo is kept only as an inline PNG, JPEG, GIF or WebP picture.
  const logos = [
    ['data:image/png;base64,iVBORw0KGgo=', 'data:image/png;base64,iVBORw0KGgo='],
    ['data:image/svg+xml;base64,PHN2Zz4=', ''],
    ['javascript:alert(1)', ''],
    ['data:image/png;base64,AAA" onerror="x', ''],
    [42, ''],
  ];
  for (const [logo, kept] of logos) {
    assert.equal(loadProfile(memory({ [PROFILE_KEY]: JSON.stringify({ logo }) })).logo, kept, String(logo));
    assert.equal(saveProfile({ logo }, memory()).profile.logo, kept, String(logo));
  }
  const refused = saveProfile({ currency: 'EUR' }, refusing({ [PROFILE_KEY]: '{"shopName":"Dílna"}' }));
  assert.deepEqual([refused.saved, refused.profile.shopName, refused.profile.currency], [false, 'Dílna', 'EUR']);
});

test('extra items', () => {
  const store = memory({ [EXTRAS_KEY]: JSON.stringify([{ id: 'a', name: 'Magnet 6×3', priceCents: 300, stock: 10 }, { name: '' }, 7]) });
  assert.deepEqual(loadExtras(store).map((i) => i.name), ['Magnet 6×3']);
  const same = upsertExtra('MAGNET 6×3', 350, store);
  assert.deepEqual(same, { id: 'a', name: 'Magnet 6×3', priceCents: 350, stock: 10 });
  const added = upsertExtra('  Šroub M3 ', 120.6, store);
  assert.deepEqual([added.name, added.priceCents, added.stock, typeof added.id], ['Šroub M3', 121, null, 'string']);
  assert.deepEqual(loadExtras(store).map((i) => i.name), ['Šroub M3', 'Magnet 6×3']);
  assert.equal(saveExtras(Array.from({ length: 600 }, (_, i) => ({ id: String(i), name: `x${i}`, priceCents: 1, stock: null })), store), true);
  assert.equal(loadExtras(store).length, 500);
  assert.equal(saveExtras([], refusing()), false);
  assert.deepEqual(loadExtras(memory({ [EXTRAS_KEY]: '{' })), []);
});
