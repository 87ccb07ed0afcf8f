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
  dialog: 'Soubor teď nejde vložit: nejdřív zavři otevřené okno a pak ho přetáhni znovu.',
  // Said while no feature takes the file: the feature that does marks the
  // event as handled (preventDefault).
  missing: Object.freeze({
    'plaxitor:import-file': 'Import STL a STEP zatím není k dispozici.',
    'plaxitor:outline-file': 'Import obrysů ze SVG a DXF zatím není k dispozici.',
    'plaxitor:underlay-file': 'Podklad pod model zatím není k dispozici.',
  }),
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
// outline tools. While a dialog is open only the underlay dialog takes a
// picture; anything else gets a message saying why nothing happened.
export function classifyDrop(files, { editor = false, dialog = null } = {}) {
  const file = files?.[0];
  if (!file) return { ignore: true };
  const ext = extensionOf(file.name);
  const type = String(file.type ?? '').toLowerCase();
  const outline = OUTLINE_EXT.has(ext) || type === 'image/svg+xml';
  const picture = !outline && (type.startsWith('image/') || PICTURE_EXT.has(ext));
  if (dialog) {
    if (dialog === 'underlay' && picture) return { event: 'plaxitor:underlay-file', detail: file };
    return { toast: DROP_TEXT.dialog };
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

// A file drag is always taken by the page, also while a dialog keeps it
// from being used: a file left to the browser would replace the app.
export function setupFileDrop({ toast, screen }) {
  const overlay = document.getElementById('file-drop-overlay');
  let depth = 0;
  const hide = () => {
    depth = 0;
    if (overlay) overlay.hidden = true;
  };
  const usable = () => openDialog() === null || openDialog() === 'underlay';

  window.addEventListener('dragenter', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (!usable()) return;
    depth += 1;
    if (overlay && openDialog() === null) overlay.hidden = false;
  });
  window.addEventListener('dragover', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer) event.dataTransfer.dropEffect = 'copy';
  });
  window.addEventListener('dragleave', (event) => {
    if (!carriesFiles(event) || !usable()) return;
    depth = Math.max(0, depth - 1);
    if (depth === 0) hide();
  });
  window.addEventListener('drop', (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    hide();
    const action = classifyDrop(event.dataTransfer?.files, { editor: screen() === 'editor', dialog: openDialog() });
    if (action.event) {
      const taken = !document.dispatchEvent(new CustomEvent(action.event, { detail: action.detail, cancelable: true }));
      if (!taken && DROP_TEXT.missing[action.event]) toast(DROP_TEXT.missing[action.event]);
    } else if (action.toast) {
      toast(action.toast);
    }
  });
  return { hide };
}
