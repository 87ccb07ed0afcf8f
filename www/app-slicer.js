// The slicer dialog in the shell: it slices the editor's output meshes for
// the active printer. The price hand-off waits for the workshop's quick
// calculator (its button stays hidden until then); the export dialog opens
// it with `open`.

import { setupSlicerDialog } from './slicer-dialog.js';
import { shell } from './app-state.js';
import { toast } from './app-dialogs.js';

const NO_EDITOR = 'Nejdřív dokonči načtení přesné geometrie.';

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
  return shell.slicer;
}
