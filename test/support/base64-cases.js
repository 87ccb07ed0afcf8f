// Texts for the Base64 decoders of the mesh data: valid ones, and texts of
// the length of `base` (a valid text of at least 48 characters) with one
// character outside the standard alphabet put in.
export const VALID_BASE64 = [
  '////////////////',
  'AAAAAAAAAAAAAAAA',
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/',
];

export function invalidBase64(base) {
  const at = (i, ch) => base.slice(0, i) + ch + base.slice(i + ch.length);
  return [
    ['padding at the end', at(47, '=')], ['two paddings at the end', at(46, '==')], ['padding inside', at(20, '=')],
    ['URL-safe minus', at(5, '-')], ['URL-safe underscore', at(5, '_')], ['space', at(0, ' ')], ['line break', at(30, '\n')],
    ['tab', at(47, '\t')], ['NUL', at(9, '\0')], ['dot', at(9, '.')], ['Latin-1 letter', at(3, '\u00c1')],
    ['code unit whose low byte is "A"', at(0, '\u0141')], ['code unit whose low byte is "+"', at(11, '\u012b')],
    ['lone surrogate', at(12, '\ud800')], ['emoji', at(12, '\u{1f600}')],
  ];
}
