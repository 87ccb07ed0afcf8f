// Files dropped from the desktop onto the window: an overlay while a file
// drag is over the page, and routing of the first dropped file to the
// feature that takes it.

const PICTURE_EXT = new Set(['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp', 'avif', 'heic', 'heif']);
const MODEL_EXT = new Set(['stl', 'step', 'stp']);
const OUTLINE_EXT = new Set(['svg', 'dxf']);

export const DROP_TEXT = Object.freeze({
  picture: 'Podklad vložíš v otevřeném projektu: otevři projekt a přetáhni obrázek znovu.',
  outline: 'Obrys ze SVG / DXF vložíš v otevřeném projektu: otevři projekt a přetáhni soubor znovu.',
  unknown: (name) => `Soubor „${name}“ neumím přetáhnout. Podporované: obrázky (podklad), STL, STEP a záloha projektu (.json).`,
});

const extensionOf = (name) => {
  const match = /\.([^.]+)$/.exec(String(name ?? ''));
  return match ? match[1].toLowerCase() : '';
};

// What a drop does, as a plain record: { event, detail } for a document
// event, { toast } for a message, or { ignore: true }.
//   files: the dropped files (only the first counts)
//   editor: true while a project is open in the editor
//   dialog: null, 'underlay' when the underlay dialog is open, or any other
//           text for another open dialog
// An outline is tested before a picture, so an SVG image goes to the
// outline tools.
export function classifyDrop(files, { editor = false, dialog = null } = {}) {
  const file = files?.[0];
  if (!file) return { ignore: true };
  const ext = extensionOf(file.name);
  const type = String(file.type ?? '').toLowerCase();
  const outline = OUTLINE_EXT.has(ext) || type === 'image/svg+xml';
  const picture = !outline && (type.startsWith('image/') || PICTURE_EXT.has(ext));
  if (dialog) {
    return dialog === 'underlay' && picture ? { event: 'plaxitor:underlay-file', detail: file } : { ignore: true };
  }
  if (outline) return editor ? { event: 'plaxitor:outline-file', detail: file } : { toast: DROP_TEXT.outline };
  if (picture) return editor ? { event: 'plaxitor:underlay-file', detail: file } : { toast: DROP_TEXT.picture };
  if (MODEL_EXT.has(ext) || type === 'model/stl') return { event: 'plaxitor:import-file', detail: { file, preferNew: !editor } };
  if (ext === 'json' || type === 'application/json') return { event: 'plaxitor:import-backup', detail: file };
  return { toast: DROP_TEXT.unknown(file.name) };
}

const carriesFiles = (event) => [...(event.dataTransfer?.types ?? [])].includes('Files');

// The open dialog: 'underlay' for the underlay dialog, its id (or 'dialog')
// for any other, null when none is open.
function openDialog() {
  const dialog = document.querySelector('dialog[open]');
  if (!dialog) return null;
  return dialog.id === 'underlay-dialog' ? 'underlay' : dialog.id || 'dialog';
}

export function setupFileDrop({ toast, screen }) {
  const overlay = document.getElementById('file-drop-overlay');
  let depth = 0;
  const hide = () => {
    depth = 0;
    if (overlay) overlay.hidden = true;
  };
  const counts = (event) => carriesFiles(event) && (openDialog() === null || openDialog() === 'underlay');

  window.addEventListener('dragenter', (event) => {
    if (!counts(event)) return;
    event.preventDefault();
    depth += 1;
    if (overlay && openDialog() === null) overlay.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (!counts(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', (event) => {
    if (!counts(event)) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) hide();
  });
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    hide();
    const action = classifyDrop(event.dataTransfer?.files, { editor: screen() === 'editor', dialog: openDialog() });
    if (action.event) document.dispatchEvent(new CustomEvent(action.event, { detail: action.detail }));
    else if (action.toast) toast(action.toast);
  });
  return { hide };
}
