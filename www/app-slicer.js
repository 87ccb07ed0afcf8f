// The slicer dialog in the shell: it slices the editor's output meshes for
// the active printer. The price hand-off waits for the workshop's quick
// calculator (its button stays hidden until then); the export dialog opens
// it with `open`. The dialogs that lead to a slice (export, print) warm the
// slicer's worker pool as they open, so the slice meets running workers.

import { setupSlicerDialog } from './slicer-dialog.js';
import { shell } from './app-state.js';
import { toast } from './app-dialogs.js';
import { warmPool } from './slicer-pool.js';

const NO_EDITOR = 'Nejdřív dokonči načtení přesné geometrie.';
const LEADS_TO_SLICE = new Set(['export-dialog', 'print-dialog']);

function warmOnOpen() {
  if (typeof MutationObserver === 'undefined' || !document.body) return;
  new MutationObserver((changes) => {
    if (changes.some((c) => c.target.open && LEADS_TO_SLICE.has(c.target.id))) warmPool();
  }).observe(document.body, { subtree: true, attributes: true, attributeFilter: ['open'] });
}

export function setupShellSlicer({ getPrinter = () => null, onQuote } = {}) {
  shell.slicer = setupSlicerDialog({
    getMeshes(id) {
      if (!shell.editor?.outputMeshes) throw new Error(NO_EDITOR);
      return shell.editor.outputMeshes(id);
    },
    getPrinter,
    toast,
    onQuote,
  });
  warmOnOpen();
  return shell.slicer;
}
