// The editing modules in the shell, loaded on first use (app-editor-screen.js):
// the 3D editor, whose edits become the open document's bodies, every
// document the shell opens or replaces loaded into it, and its project
// parameters from their button; its writers, the slicer and print dialogs
// and the STL/STEP import. The keyboard shortcuts live in desktop-shell.js.

import { setupEditor } from './editor.js';
import { setupViewport } from './viewport.js';
import { setupPicking } from './picking.js';
import { loadActivePrinter } from './printer-catalog.js';
import { $ } from './app-dom.js';
import { shell } from './app-state.js';
import { toast, plaxitorAsk, run } from './app-dialogs.js';
import { editDocument, flush, openProject, refreshHeader } from './app-save.js';
import { meshEditSeam, planeCutSeam, patternsSeam } from './mesh-edit-seams.js';
import { setupShellSlicer } from './app-slicer.js';
import { setupPrint } from './print.js';
import { setupDesktopShell } from './desktop-shell.js';
import { setupMobileEditor } from './mobile-editor.js';
import { setupQuickTools } from './quick-tools.js';
import { export3MF, triangleParts } from './three-mf.js';
import { exportMeshesToGLB, glbEntries } from './glb-exporter.js';
import { sliceMeshesToGcode } from './slicer.js';
import { setupSTLImport } from './stl-import.js';
import { setupHistory, historySteps, withValues, readField } from './history.js';
import { setupParams, setParams } from './params.js';
import { transformSeam } from './transform-seam.js';
import { sketchSeam } from './sketch-seam.js';
import { dimensionsSeam } from './model-dimensions.js';

const IMPORT_MESSAGES = Object.freeze({
  gone: 'Původní projekt už není otevřený. Vyber nový projekt.',
  noEditor: 'Pro vložení do editoru je potřeba podpora WebGL.',
  refused: 'Model se nepodařilo vložit do projektu.',
});

// The editor's writers: 3MF parts from its output triangles, GLB entries
// from its output meshes.
const writers = (context) => ({
  export3MF: (name, id, { entries }) => export3MF(triangleParts(entries, context.dataFor), name),
  sliceMeshesToGcode(meshes, options) {
    try {
      return sliceMeshesToGcode(meshes, options);
    } finally {
      for (const mesh of meshes) mesh.geometry.dispose();
    }
  },
  exportMeshesToGLB(meshes, options) {
    try {
      return exportMeshesToGLB(glbEntries(meshes, context.bodies()), options);
    } finally {
      for (const mesh of meshes) mesh.geometry.dispose();
    }
  },
});

// The edit-history timeline in the part's properties.
const timeline = (ctx) => {
  const history = setupHistory({
    container: ctx.timelinePanel, current: ctx.current, rebuild: (body, root) => ctx.tools.rebuild(body, root), toast, ask: plaxitorAsk,
  });
  return {
    render: history.render,
    open() {
      history.render();
      ctx.timelinePanel?.scrollIntoView?.({ block: 'nearest' });
    },
  };
};

const documentBodies = (record) => (Array.isArray(record?.document?.bodies) ? record.document.bodies : []);

export function setupShellEditor(options = {}) {
  shell.editor = setupEditor({
    meshEdit: meshEditSeam,
    planeCut: planeCutSeam,
    patterns: patternsSeam,
    gizmo: transformSeam,
    sketch: sketchSeam,
    onChange(bodies) {
      if (shell.current) editDocument({ ...shell.current.document, bodies });
    },
    toast,
    getSettings: () => shell.settings,
    view: (context) => setupViewport(context, { getPrinter: loadActivePrinter }),
    picking: (context) => setupPicking(context),
    writers,
    timeline,
    dimensions: dimensionsSeam,
    ...options,
  });
  if (shell.editor.available) {
    shell.params = setupParams({
      getProject: () => shell.current,
      saveParams: (list) => shell.current && editDocument({ ...shell.current.document, parameters: list }),
      editor: shell.editor, toast, run, history: { historySteps, withValues, readField },
    });
    $('params-open')?.addEventListener('click', () => shell.params.open());
  }
  return shell.editor;
}

// Imported bodies go into a new project, or into the open one through the
// editor ("new" or that project's id).
export async function insertImported(bodies, destination) {
  const list = Array.isArray(bodies) ? bodies : [bodies];
  if (destination === 'new') {
    await flush();
    const record = await shell.repo.create({ name: list[0]?.name, document: { bodies: list, photoDraft: null } });
    await openProject(record.id);
    return;
  }
  if (!shell.current || shell.current.id !== destination) throw new Error(IMPORT_MESSAGES.gone);
  if (!shell.editor?.available) throw new Error(IMPORT_MESSAGES.noEditor);
  await showScreen('editor');
  if (!shell.editor.insertParts(list, { free: true })) throw new Error(IMPORT_MESSAGES.refused);
}

let importer = null;

// A model file goes to the import dialog (as the event "plaxitor:import-file" does).
export const importFile = (file, preferNew) => importer?.open(file, preferNew);

export function setupShellImport() {
  importer = setupSTLImport({
    getProject: () => (shell.current ? { id: shell.current.id, name: shell.current.name } : null),
    toast,
    insert: insertImported,
  });
  return importer;
}

// The open project's bodies go into the editor (open, reload, a restored
// version, sync, import): each starts a new undo history.
export function loadIntoEditor() {
  setParams(shell.current?.document?.parameters);
  shell.editor?.load(documentBodies(shell.current));
}

let showScreen = async () => {};

// Sets up the editor, the slicer and print dialogs and the STL/STEP import
// (the export dialog is the shell's from the start); show(name) is the
// shell's switch of screens.
export function setupEditing({ show } = {}) {
  if (show) showScreen = show;
  setupShellEditor();
  if (shell.editor.available) {
    // the phone's bar goes under the 3D view before the desktop frame may take the view
    setupMobileEditor({ available: true });
    setupQuickTools({ workspace: $('editor-view'), available: true, busy: () => shell.editor.isBusy() });
    shell.desktop = setupDesktopShell({ toast });
  }
  setupShellSlicer({ getPrinter: loadActivePrinter });
  if (shell.editor.available) {
    shell.print = setupPrint({
      editor: shell.editor, getProject: () => shell.current, toast, run, openSlicer: (options) => shell.slicer?.open(options),
      getSpools: shell.stock?.quoteApi?.getSpools,
    });
  }
  setupShellImport();
  refreshHeader();
}
