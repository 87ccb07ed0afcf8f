// Texts a user reads: Czech plural forms of counts, durations, and the emoji
// of the client's labels, each drawn by a figure of the icon helper.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { countText, durationText, plural } from '../../www/format.js';
import { bodiesText } from '../../www/app-text.js';
import { summaryText } from '../../www/export-dialog.js';
import { SLICER_TEXT } from '../../www/slicer-dialog.js';
import { ICONS, EMOJI, hasEmoji, iconName, hasFigure } from '../../www/icons.js';
import { ROOT } from '../support/launcher.js';

test('counts take the Czech form of their number', () => {
  const cases = [
    // [n, one, few, many, text]
    [1, 'samostatná část', 'samostatné části', 'samostatných částí', '1 samostatná část'],
    [3, 'samostatná část', 'samostatné části', 'samostatných částí', '3 samostatné části'],
    [0, 'těleso', 'tělesa', 'těles', '0 těles'],
    [2, 'těleso', 'tělesa', 'těles', '2 tělesa'],
    [5, 'těleso', 'tělesa', 'těles', '5 těles'],
    [12_345, 'trojúhelník', 'trojúhelníky', 'trojúhelníků', '12 345 trojúhelníků'],
  ];
  for (const [n, one, few, many, text] of cases) assert.equal(countText(n, one, few, many), text);
  assert.equal(plural(4, 'a', 'b', 'c'), 'b');
  assert.deepEqual([1, 2, 5].map(bodiesText), ['1 těleso', '2 tělesa', '5 těles']);
  assert.equal(summaryText({ count: 1, triangles: 12 }), '1 těleso · 12 trojúhelníků');
  assert.equal(summaryText({ count: 2, triangles: 1 }), '2 tělesa · 1 trojúhelník');
  assert.deepEqual([1, 3, 50].map(SLICER_TEXT.layers), ['1 vrstva', '3 vrstvy', '50 vrstev']);
});

test('durations read as minutes and hours, apart from metres of filament', () => {
  for (const [minutes, text] of [[0, '0 min'], [54, '54 min'], [59.6, '1 h 0 min'], [66, '1 h 6 min'], [605, '10 h 5 min']]) {
    assert.equal(durationText(minutes), text);
  }
  assert.equal(SLICER_TEXT.done({ layerCount: 2, grams: 3.5, minutes: 54 }), 'Naslicováno: 2 vrstvy · 3,5 g · 54 min');
});

test('every emoji the client writes has a figure of its own', () => {
  const www = join(ROOT, 'www');
  const seen = new Map();
  for (const file of readdirSync(www).filter((f) => /\.(js|html)$/.test(f) && f !== 'icons.js')) {
    for (const m of readFileSync(join(www, file), 'utf8').matchAll(new RegExp(EMOJI.source, 'gu'))) {
      const e = m[0].replace(/\uFE0F/g, '');
      if (!seen.has(e)) seen.set(e, file);
    }
  }
  assert.ok(seen.size >= 10, [...seen.keys()].join(' '));
  for (const [emoji, file] of seen) assert.notEqual(iconName(emoji), 'other', `${emoji} of ${file} has no figure`);
  for (const name of new Set(Object.values(ICONS))) assert.ok(hasFigure(name), name);
  assert.ok(hasFigure('other'));
  // the marks of plain text stay text
  for (const text of ['© 2025', '⇄ Zrcadlit X', '⤓ Na podložku', '✓ Vejde se', '↶ Zpět', '✕']) assert.equal(hasEmoji(text), false, text);
  for (const text of ['🖨 Tisk…', '⚠ Přesahuje', '⚠️', '〰 Trubka']) assert.equal(hasEmoji(text), true, text);
});
