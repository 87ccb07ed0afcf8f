import test from 'node:test';
import assert from 'node:assert/strict';
import { fold, matchesQuery } from '../../www/filament-catalog.js';

test('fold', () => {
  const cases = [
    ['Žluťoučký KŮŇ', 'zlutoucky kun'],
    ['Straße', 'strasse'],
    ['Łódź ŁAŃCUCH', 'lodz lancuch'],
    ['  PLA+ / silk—Mat  ', 'pla silk mat'],
    ['Prusament_PETG-HF 1.75mm', 'prusament petg hf 1 75mm'],
    ['ﬁ 😀 ａｂｃ', ''], // ligatures, emoji and full-width letters are not a–z after NFD
    ['', ''],
    [undefined, ''],
    [null, ''],
    [210, '210'],
  ];
  for (const [input, expected] of cases) assert.equal(fold(input), expected, String(input));
});

test('matchesQuery', () => {
  const cases = [
    // [query, fields, expected]
    ['', ['cokoli'], true],
    ['  --  ', [], true],
    ['kun zlutoucky', ['Žluťoučký kůň'], true],
    ['KŮŇ žluť', ['Žluťoučký', 'kůň'], true],
    ['petg černá', ['PLA', ['Prusament', ['PETG']], 'Černá'], true],
    ['petg modrá', ['PETG', 'Černá'], false],
    ['silk 215', ['PLA', 215, 'silk'], true],
    ['ab', ['a', 'b'], false], // words never join across fields
    ['ss', ['Straße'], true],
    ['x', [null, undefined, '', []], false],
  ];
  for (const [query, fields, expected] of cases) {
    assert.equal(matchesQuery(query, ...fields), expected, `${query} in ${JSON.stringify(fields)}`);
  }
});

import { brands, colors, ALIASES, names, catalogValue, hasFacet, colorHex, materialTemps } from '../../www/filament-catalog.js';

test('catalogue tables', () => {
  assert.equal(brands.length, 37);
  assert.equal(colors.length, 25);
  for (const t of [brands, colors, ALIASES, colorHex, materialTemps, ALIASES.Prusament]) assert.ok(Object.isFrozen(t));
  // Every colour folds to a key of the swatch table, in the same order.
  assert.deepEqual(colors.map(fold), Object.keys(colorHex));
  assert.match(colorHex.duhova, /^linear-gradient\(135deg, /);
  assert.match(colorHex.pruhledna, /^repeating-linear-gradient\(45deg, /);
  assert.equal(materialTemps.PETG, '230–255 °C');
  assert.deepEqual(names('Prusament'), ['Prusament', 'Prusa', 'Prusa Research']);
  assert.deepEqual(names('Bílá'), ['Bílá']);
});

test('catalogValue and hasFacet', () => {
  const values = [
    ['cerna', colors, 'Černá'],
    ['clear', colors, 'Průhledná'],
    ['  prusa research ', brands, 'Prusament'],
    ['PLASTY mladec', brands, 'Filament PM'],
    ['  Můj výrobce ', brands, 'Můj výrobce'],
    ['', brands, ''],
    [null, brands, ''],
  ];
  for (const [typedText, options, expected] of values) assert.equal(catalogValue(typedText, options), expected, typedText);

  const facets = [
    [{ label: 'PETG · Černá · Prusament' }, 'color', 'Černá', true],
    [{ label: 'PLA Tmavomodrá' }, 'color', 'Modrá', false],
    [{ label: 'PLA clear' }, 'color', 'Průhledná', true],
    [{ label: 'PLA Prusa' }, 'brand', 'Prusament', true],
    [{ label: 'Prusament PLA', color: 'Bílá' }, 'color', 'Černá', false],
    [{ color: 'cerna', label: 'Bílá' }, 'color', 'Černá', true],
    [{ label: 'cokoli' }, 'brand', '', true],
  ];
  for (const [spool, field, value, expected] of facets) assert.equal(hasFacet(spool, field, value), expected, `${spool.label} ${value}`);
});
