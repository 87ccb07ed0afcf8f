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
