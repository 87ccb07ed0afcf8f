// The filament catalogue. For now it holds the text folding and the search
// matcher that every search field of the client uses: accents, case and
// punctuation never decide whether a record is found.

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
