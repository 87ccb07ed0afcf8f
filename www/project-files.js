// Project backups and imports, and the size of the pictures on the project
// cards.
// Importing this module touches no page; the setup functions do.

import { download, filename, readProjectFile } from './files.js';
import { parseProject, serializeProject } from './projects.js';
import { setupExportDialog } from './export-dialog.js';

export const BACKUP_READY = 'Záloha projektu připravena ke stažení';
export const NO_PROJECT = 'Nejdřív vytvoř nebo otevři projekt.';

// The project file of a project ({ name, document }) as a download.
export function backupName(project) {
  return `${filename(project?.name)}.morvanel.json`;
}

/*
 * setupProjectFiles({ getProject, editor, importProject, onQuote, run, toast })
 * binds the backup buttons (`save`, `error-backup`), the import button
 * (`import-project` with the file input `file`) and the event
 * "plaxitor:import-backup" of dropped project files. The export dialog
 * uses `editor` (and the optional `bedFit` and `slice` hooks); the slicer
 * dialog uses `onQuote`.
 */
export function setupProjectFiles({ getProject, editor, importProject, run, toast, bedFit = null, slice = null }) {
  const byId = (id) => document.getElementById(id);

  function backup() {
    const project = getProject();
    if (!project) {
      toast(NO_PROJECT);
      return;
    }
    download(serializeProject(project), backupName(project), 'application/json');
    toast(BACKUP_READY);
  }

  // A chosen or dropped project file becomes a new project, in turn with
  // every other action.
  const importFile = (file) => run(async () => importProject(await readProjectFile(file, parseProject)));

  for (const id of ['save', 'error-backup']) byId(id)?.addEventListener('click', backup);
  const input = byId('file');
  byId('import-project')?.addEventListener('click', () => input?.click());
  input?.addEventListener('change', () => {
    const file = input.files?.[0];
    input.value = '';
    if (file) importFile(file);
  });
  document.addEventListener('plaxitor:import-backup', (event) => {
    if (event.detail) importFile(event.detail);
  });
  const exportDialog = setupExportDialog({ getProject, editor, toast, run, bedFit, slice });
  return { backup, importFile, exportDialog };
}

// ---------------------------------------------------------------------------
// Card pictures: their size and the version of their drawing (the drawing
// itself is in project-pictures.js)

export const THUMBNAIL_VERSION = 2;
export const THUMBNAIL_WIDTH = 240;
export const THUMBNAIL_HEIGHT = 200;
