// The quote design: cleaning field by field, and loading and saving through
// an injected storage (damaged records, refusing storage).
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  QUOTE_TEMPLATES, QUOTE_DESIGN_KEY, defaultQuoteDesign, cleanQuoteDesign, loadQuoteDesign, saveQuoteDesign,
} from '../../www/quote-design.js';

const DEFAULTS = {
  template: 'modern', accent: '#0f766e', logoAlign: 'left', showBreakdown: true, showTechInfo: true, showQrPayment: false,
  iban: '', validDays: 14, footerNote: '', zipFolder: 'Zakazka-{nazev}', zipIncludeQuote: true, zipIncludeCare: true,
  zipIncludeStl: true, zipInclude3mf: false, zipIncludePreview: true,
  zipThankYou: 'Děkujeme za zakázku! V případě potřeby dotisku nebo úprav se kdykoli ozvěte.',
};

function memoryStorage(initial = {}, { refuse = false } = {}) {
  const map = new Map(Object.entries(initial));
  return {
    map,
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => {
      if (refuse) throw new DOMException('full', 'QuotaExceededError');
      map.set(k, String(v));
    },
  };
}

test('templates in order and the defaults', () => {
  assert.deepEqual(QUOTE_TEMPLATES.map((t) => t.id), ['modern', 'minimal', 'craft', 'compact']);
  assert.equal(QUOTE_TEMPLATES[1].label, 'Minimalistická (černobílá / úsporný tisk)');
  assert.deepEqual(defaultQuoteDesign(), DEFAULTS);
  const a = defaultQuoteDesign();
  a.template = 'craft';
  assert.equal(defaultQuoteDesign().template, 'modern');
  for (const bad of [undefined, null, 'x', 7, [], [1, 2]]) assert.deepEqual(cleanQuoteDesign(bad), DEFAULTS, String(bad));
});

test('cleaning field by field', () => {
  const table = [
    ['template', 'craft', 'craft'], ['template', 'Craft', 'modern'], ['template', 'toString', 'modern'],
    ['accent', '#D97706', '#D97706'], ['accent', 'red', '#0f766e'], ['accent', '#12345', '#0f766e'],
    ['accent', '#0f766e;background:url(x)', '#0f766e'], ['accent', '#0f766e\n', '#0f766e'],
    ['logoAlign', 'right', 'right'], ['logoAlign', 'middle', 'left'],
    ['showBreakdown', false, false], ['showBreakdown', 'false', true], ['showQrPayment', true, true], ['showQrPayment', 1, false],
    ['zipInclude3mf', true, true], ['zipIncludePreview', false, false],
    ['iban', '  CZ65 0800 0000 1920 0014 5399 ', 'CZ65 0800 0000 1920 0014 5399'], ['iban', 'x'.repeat(60), 'x'.repeat(48)], ['iban', 42, ''],
    ['validDays', 30, 30], ['validDays', 29.6, 30], ['validDays', '45', 45], ['validDays', 0, 1], ['validDays', -3, 1],
    ['validDays', 400, 365], ['validDays', '', 1], ['validDays', null, 1], ['validDays', undefined, 14],
    ['validDays', 'abc', 14], ['validDays', Number.NaN, 14], ['validDays', Infinity, 14], ['validDays', {}, 14], ['validDays', [], 14],
    ['footerNote', ' Díky! ', 'Díky!'], ['footerNote', 'n'.repeat(600), 'n'.repeat(500)], ['footerNote', false, ''],
    ['zipFolder', ' {Zakaznik}_{DATUM} ', '{Zakaznik}_{DATUM}'], ['zipFolder', '   ', 'Zakazka-{nazev}'], ['zipFolder', 'f'.repeat(90), 'f'.repeat(80)],
    ['zipFolder', 3, 'Zakazka-{nazev}'],
    ['zipThankYou', '', ''], ['zipThankYou', '  Díky  ', 'Díky'], ['zipThankYou', null, DEFAULTS.zipThankYou],
  ];
  for (const [field, value, expected] of table) {
    const design = cleanQuoteDesign({ [field]: value });
    assert.deepEqual(design, { ...DEFAULTS, [field]: expected }, `${field} = ${JSON.stringify(value)}`);
  }
  // unknown fields do not survive
  assert.equal('logo' in cleanQuoteDesign({ logo: 'data:x', extra: 1 }), false);
});

test('load and save through the storage: cleaned both ways, damage and refusal', () => {
  assert.deepEqual(loadQuoteDesign(memoryStorage()), DEFAULTS);
  assert.deepEqual(loadQuoteDesign(memoryStorage({ [QUOTE_DESIGN_KEY]: '{broken' })), DEFAULTS);
  assert.deepEqual(loadQuoteDesign(memoryStorage({ [QUOTE_DESIGN_KEY]: '"text"' })), DEFAULTS);
  assert.deepEqual(loadQuoteDesign({ getItem: () => { throw new Error('denied'); } }), DEFAULTS);
  assert.deepEqual(loadQuoteDesign(memoryStorage({ [QUOTE_DESIGN_KEY]: JSON.stringify({ template: 'minimal', accent: 'blue', validDays: 0 }) })),
    { ...DEFAULTS, template: 'minimal', validDays: 1 });

  const storage = memoryStorage();
  const saved = saveQuoteDesign({ template: 'compact', accent: '#ZZZZZZ', iban: ' CZ65 ', evil: '<script>' }, storage);
  assert.deepEqual(saved, { ...DEFAULTS, template: 'compact', iban: 'CZ65' });
  assert.deepEqual(JSON.parse(storage.map.get(QUOTE_DESIGN_KEY)), saved);
  assert.deepEqual(loadQuoteDesign(storage), saved);
  assert.deepEqual(saveQuoteDesign({ template: 'craft' }, memoryStorage({}, { refuse: true })), { ...DEFAULTS, template: 'craft' });
});
