// Text outlines of text features, with the real DejaVu Sans Bold.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadFont, textLoops, kerning, TEXT_MESSAGES as M } from '../../www/cad-tools-text.js';

const font = await loadFont();

const area = (loop) => loop.reduce((s, p, i) => {
  const q = loop[(i + 1) % loop.length];
  return s + (p[0] * q[1] - q[0] * p[1]) / 2;
}, 0);

test('capital letters are the asked height; loops are centred and clean', { timeout: 10000 }, () => {
  const out = textLoops('HEH', 10, font);
  assert.ok(Math.abs(out.height - 10) < 0.05, `height ${out.height}`);
  const xs = out.loops.flat().map((p) => p[0]), ys = out.loops.flat().map((p) => p[1]);
  assert.ok(Math.abs(Math.min(...xs) + Math.max(...xs)) <= 0.002 && Math.abs(Math.min(...ys) + Math.max(...ys)) <= 0.002);
  assert.ok(Math.abs(Math.max(...xs) - Math.min(...xs) - out.width) <= 0.002);
  for (const loop of out.loops) {
    assert.ok(loop.length > 2 && Math.abs(area(loop)) > 1e-4);
    assert.notDeepEqual(loop[0], loop[loop.length - 1]);
    for (const p of loop) for (const v of p) assert.equal(Math.round(v * 1000) / 1000, v);
  }
  assert.ok(Math.abs(textLoops('H', 20, font).height - 2 * textLoops('H', 10, font).height) <= 0.002);
});

test('white space, the 40-character cut and the refusals', { timeout: 10000 }, () => {
  assert.equal(textLoops('  a \n\t b  ', 5, font).text, 'a b');
  const long = textLoops('x'.repeat(45), 5, font);
  assert.equal(long.text.length, 40);
  assert.equal(long.loops.length, 40);
  const table = [[['   ', 5], M.empty], [['a', 0.5], M.height], [['a', 501], M.height], [['a', NaN], M.height], [[' \u00a0', 5], M.empty]];
  for (const [[text, h], message] of table) assert.throws(() => textLoops(text, h, font), { message });
  assert.throws(() => textLoops('a', 5, null), { message: M.fontPending });
  // a zero-width space has no outline
  assert.throws(() => textLoops('\u200b', 5, font), { message: M.nothing });
});

test('a holed glyph gives an outline and a hole of opposite turn', { timeout: 10000 }, () => {
  const o = textLoops('O', 10, font);
  assert.equal(o.loops.length, 2);
  const [a, b] = o.loops.map(area);
  assert.ok(Math.sign(a) !== Math.sign(b));
  assert.equal(textLoops('B', 10, font).loops.length, 3);
});

test('kerning pulls "AV" together', { timeout: 10000 }, () => {
  const g = (c) => font.charToGlyph(c);
  assert.ok(kerning(font, g('A'), g('V')) < 0);
  const pair = textLoops('AV', 10, font).width;
  const apart = textLoops('A', 10, font).width + textLoops('V', 10, font).width;
  assert.ok(pair < apart - 0.5, `${pair} vs ${apart}`);
  assert.equal(kerning(font, g('H'), g('H')), 0);
});
