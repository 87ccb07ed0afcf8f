// Small file utilities shared by many modules: downloads, the system share
// sheet, safe file names and reading project files with a size limit.
// Nothing here touches the page at import time, so Node can import it.

import { MAX_PROJECT_BYTES } from './mesh-data.js';

const LINK_LIFETIME = 60_000;
const STEM_LENGTH = 90;
export const TOO_LARGE = 'Projekt je příliš velký (nejvýše 32 MB).';

const asBlob = (content, type) => (content instanceof Blob ? content : new Blob([content], { type }));

// Saves the content through a temporary object URL and a link with a
// download name; the URL is revoked a minute after the click.
export function download(content, name, type = 'application/octet-stream') {
  const url = URL.createObjectURL(asBlob(content, type));
  const link = document.createElement('a');
  link.href = url;
  link.download = String(name);
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), LINK_LIFETIME);
}

// Offers the file to the system share sheet when the browser can share
// files. False only when the user cancelled; any other failure falls back to
// a download.
export async function share(content, name, type = 'application/octet-stream') {
  try {
    const file = new File([asBlob(content, type)], String(name), { type });
    if (typeof navigator !== 'undefined' && navigator.share && navigator.canShare?.({ files: [file] })) {
      await navigator.share({ files: [file], title: String(name) });
      return true;
    }
  } catch (e) {
    if (e?.name === 'AbortError') return false;
  }
  download(content, name, type);
  return true;
}

// A file-name stem: every run of characters other than letters, digits, "_"
// and "-" becomes one "-", hyphens at both ends go, at most 90 characters;
// a stem without any letter or digit is "projekt".
export function filename(name) {
  const trim = (text) => text.replace(/^-+|-+$/g, '');
  const stem = trim([...trim(String(name ?? '').replace(/[^\p{L}\p{N}_-]+/gu, '-'))].slice(0, STEM_LENGTH).join(''));
  return /[\p{L}\p{N}]/u.test(stem) ? stem : 'projekt';
}

// Reads a chosen or dropped project file: too large a file is refused before
// any of it is read, otherwise its text goes to the parser.
export async function readProjectFile(file, parser) {
  if (!file || typeof file.size !== 'number' || file.size > MAX_PROJECT_BYTES) throw new Error(TOO_LARGE);
  return parser(await file.text());
}
