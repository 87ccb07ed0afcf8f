// The filament catalogue: makers, colours with their swatches, aliases,
// nozzle temperatures, and the text folding and search matcher that every
// search field of the client uses: accents, case and punctuation never
// decide whether a record is found.

// Folded text: plain a–z and 0–9 words separated by single spaces.
export function fold(text) {
  if (text === undefined || text === null) return '';
  return String(text)
    .replace(/ß/g, 'ss')
    .replace(/[łŁ]/g, 'l')
    .normalize('NFD')
    .replace(/[\u0300-\u036f]/g, '')
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, ' ')
    .trim();
}

const filled = (v) => v !== undefined && v !== null && v !== '';

// True when every word of the query occurs, in any order, somewhere in the
// fields (lists are flattened). An empty query matches everything.
export function matchesQuery(query, ...fields) {
  const q = fold(query);
  if (q === '') return true;
  const haystack = fold(fields.flat(Infinity).filter(filled).join(' '));
  return q.split(' ').every((word) => haystack.includes(word));
}

export const brands = Object.freeze([
  '3DJAKE', '3DLabPrint', '3DPower', '3DXTECH', 'ABAFLEX', 'Alzament', 'Anycubic', 'Aurapol', 'Bambu Lab', 'C-TECH',
  'colorFabb', 'Creality', 'Devil Design', 'Elegoo', 'eSUN', 'FENIX Trading', 'Fiberlogy', 'Filament PM', 'Filkemp',
  'Fillamentum', 'Flashforge', 'Gearlab', 'Gembird', 'igus', 'Innovatefil', 'Landu', 'Materialpro3D', 'Polymaker',
  'Print With Smile', 'Prof. Lab', 'Prusament', 'Recreus', 'Smart Print', 'Smartfil', 'Spectrum', 'SUNLU', 'Verbatim',
]);

export const colors = Object.freeze([
  'Army', 'Béžová', 'Bílá', 'Bronzová', 'Černá', 'Červená', 'Duhová', 'Fialová', 'Hnědá', 'Limetková', 'Měděná',
  'Mentolová', 'Meruňková', 'Modrá', 'Oranžová', 'Průhledná', 'Přírodní', 'Růžová', 'Stříbrná', 'Šedá', 'Tělová',
  'Vícebarevná', 'Zelená', 'Zlatá', 'Žlutá',
]);

// Other names under which a catalogue value is recognised.
export const ALIASES = Object.freeze({
  'Filament PM': Object.freeze(['Plasty Mladeč', 'Filament-PM']),
  Prusament: Object.freeze(['Prusa', 'Prusa Research']),
  'Prof. Lab': Object.freeze(['Professional Lab']),
  Průhledná: Object.freeze(['transparentní', 'clear']),
  Přírodní: Object.freeze(['natural']),
  Vícebarevná: Object.freeze(['multicolor']),
  Tělová: Object.freeze(['kůže']),
});

// Swatches by folded colour name; three are CSS gradients.
export const colorHex = Object.freeze({
  army: '#556b46',
  bezova: '#d8c7a3',
  bila: '#f1f5f9',
  bronzova: '#9c6b3d',
  cerna: '#22262e',
  cervena: '#e04b53',
  duhova: 'linear-gradient(135deg, #f43f5e, #f59e0b, #10b981, #3b82f6)',
  fialova: '#8b5cf6',
  hneda: '#7c4d2e',
  limetkova: '#84cc16',
  medena: '#c86d42',
  mentolova: '#5eead4',
  merunkova: '#fb923c',
  modra: '#3b82f6',
  oranzova: '#f97316',
  pruhledna: 'repeating-linear-gradient(45deg, #cbd5e1 0 3px, #64748b 3px 6px)',
  prirodni: '#e7dec8',
  ruzova: '#ec4899',
  stribrna: '#b8c2cf',
  seda: '#7c8798',
  telova: '#e2b798',
  vicebarevna: 'linear-gradient(135deg, #2dd4bf, #f59e0b, #ec4899)',
  zelena: '#22c55e',
  zlata: '#eab308',
  zluta: '#facc15',
});

// Nozzle temperatures that prefill a new spool.
export const materialTemps = Object.freeze({
  PLA: '195–220 °C',
  PETG: '230–255 °C',
  ABS: '240–260 °C',
  ASA: '245–265 °C',
  TPU: '210–230 °C',
  PA: '250–280 °C',
  PC: '260–290 °C',
  Jiný: '200–240 °C',
});

// A value followed by its aliases.
export const names = (value) => [value, ...(typeof value === 'string' && Object.hasOwn(ALIASES, value) ? ALIASES[value] : [])];

// The catalogue's spelling of a typed value ("prusa research" → "Prusament"),
// else the typed text trimmed.
export function catalogValue(typed, options) {
  const text = typed === undefined || typed === null ? '' : String(typed).trim();
  const key = fold(text);
  if (key !== '') {
    for (const option of options ?? []) {
      if (names(option).some((n) => fold(n) === key)) return option;
    }
  }
  return text;
}

// Whether a spool belongs to a brand or colour filter value: by its field
// when it has one, else by whole words of its label.
export function hasFacet(spool, field, value) {
  if (!filled(value)) return true;
  const own = spool?.[field];
  if (filled(own)) return fold(own) === fold(value);
  const label = ` ${fold(spool?.label)} `;
  return names(value).some((n) => {
    const word = fold(n);
    return word !== '' && label.includes(` ${word} `);
  });
}
