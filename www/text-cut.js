// Cutting a text to a length in UTF-16 units without splitting a character.
// No imports: every module that stores names can use it.

// Cut to n UTF-16 units without leaving half of a surrogate pair at the end.
export function cutText(text, n) {
  if (text.length <= n) return text;
  let end = n;
  const last = text.charCodeAt(end - 1);
  if (last >= 0xd800 && last <= 0xdbff) end -= 1;
  return text.slice(0, end);
}
