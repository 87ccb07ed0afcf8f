// Editing and saving the open project: the header and its save status, the
// save loop with its banner, opening, loading and closing the open project,
// and the saved versions. The editor comes in as callbacks (`setSaveHooks`),
// so this module imports no screen above it.

import { validDocument } from './projects.js';
import { $, h, remember } from './app-dom.js';
import { bodyCount, formatDate, jsonCopy, messageOf } from './app-text.js';
import { countText } from './format.js';
import { shell, isPc, STORAGE_TEXT } from './app-state.js';
import { run, toast } from './app-dialogs.js';
import { show } from './app-screens.js';

const SAVE_DELAY = 350;
export const ACTIVE_KEY = 'nubrelko-active';

const TEXT = Object.freeze({
  saving: 'Ukládám…',
  saved: 'Uloženo v zařízení',
  unsaved: 'Neuloženo · stáhni zálohu',
  gone: 'Projekt už neexistuje.',
  imported: (name) => `Záloha načtena jako nový projekt „${name}“.`,
  invalidVersion: 'Model obsahuje neplatné údaje.',
  versionRestored: 'Starší verze obnovena. Předchozí stav je uložený ve verzích.',
});

let sequence = 0; // edits made to the open project
let savedSequence = 0; // edits stored
let saveTimer = null;
let saving = null; // the running save loop
let saveFailed = false;

// intoEditor(): the open document goes into the editor (open, reload, a
// restored version); renderEditor(): the editor screen's summary is redrawn.
const hooks = {
  intoEditor: () => {},
  renderEditor: () => {},
};

export function setSaveHooks({ intoEditor, renderEditor } = {}) {
  if (intoEditor) hooks.intoEditor = intoEditor;
  if (renderEditor) hooks.renderEditor = renderEditor;
}

export const hasUnsavedEdits = () => shell.current !== null && sequence !== savedSequence;

// ---------------------------------------------------------------------------
// Header and save status

export function setSaveStatus() {
  const status = $('saved');
  let text;
  let kind = '';
  if (saveFailed) {
    text = TEXT.unsaved;
    kind = 'error';
  } else if (shell.current && sequence !== savedSequence) {
    text = TEXT.saving;
    kind = 'busy';
  } else if (shell.current) {
    text = TEXT.saved;
  } else {
    text = isPc() ? STORAGE_TEXT.onComputer : STORAGE_TEXT.onPhone;
  }
  status.textContent = text;
  status.classList.toggle('error', kind === 'error');
  status.classList.toggle('busy', kind === 'busy');
}

export function refreshHeader() {
  const { current, active } = shell;
  const title = current ? current.name : 'Morvanel';
  $('project-title').textContent = title;
  document.title = current ? `${current.name} – Morvanel` : 'Morvanel';
  $('header-back').hidden = active === 'projects';
  $('project-rename').hidden = !current;
  $('save-now').hidden = !current;
  // before the editing modules are loaded (on the first press) the buttons
  // count on 3D; a browser without it hides them once they are
  $('header-export').hidden = !current || shell.editor?.available === false;
  $('header-print').hidden = !current || (shell.editor !== null && !shell.print);
  $('open-editor').hidden = !current || active === 'editor';
  setSaveStatus();
}

// ---------------------------------------------------------------------------
// Editing and saving

export function planSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    flush().catch(() => { /* shown in the banner */ });
  }, SAVE_DELAY);
}

export function markEdited() {
  sequence += 1;
  saveFailed = false;
  setSaveStatus();
  planSave();
}

// A module reports a new document of the open project; it is stored a
// moment after the last edit.
export function editDocument(document) {
  const { current } = shell;
  if (!current) return;
  const text = JSON.stringify(document);
  if (typeof text !== 'string' || text === JSON.stringify(current.document)) return;
  current.document = JSON.parse(text);
  markEdited();
}

function showSaveError(e) {
  saveFailed = true;
  $('save-error-message').textContent = messageOf(e);
  $('save-error').hidden = false;
  setSaveStatus();
}

function hideSaveError() {
  saveFailed = false;
  $('save-error').hidden = true;
}

// Stores the open project until every edit made so far is stored; edits
// made during a save go with the next pass.
async function saveLoop() {
  while (shell.current && sequence !== savedSequence) {
    const project = shell.current;
    const taken = sequence;
    const name = project.name;
    const document = jsonCopy(project.document);
    let stored;
    try {
      stored = await shell.repo.save(project.id, project.revision, { document, name });
    } catch (e) {
      if (project === shell.current) showSaveError(e);
      throw e;
    }
    if (project !== shell.current) return;
    project.revision = stored.revision;
    project.updatedAt = stored.updatedAt;
    project.recovery = stored.recovery;
    project.thumbnail = stored.thumbnail;
    project.thumbnailVersion = stored.thumbnailVersion;
    // The repository may have made the name unique; a rename typed during
    // the save wins and goes with the next pass.
    if (project.name === name) project.name = stored.name;
    savedSequence = taken;
    hideSaveError();
    refreshHeader();
    if (shell.active === 'editor') hooks.renderEditor();
  }
}

export async function settleSaving() {
  while (saving) {
    try {
      await saving;
    } catch { /* the caller decides what is still pending */ }
  }
}

export function cancelPlannedSave() {
  clearTimeout(saveTimer);
  saveTimer = null;
}

// Stores pending edits now. Fails when the save fails (the edits stay in
// memory and the banner offers a backup). The save is marked as running
// before this returns, so two flushes in one turn share one save loop
// instead of storing the same revision twice.
export function flush() {
  cancelPlannedSave();
  if (saving) {
    // Wait for the running save, then store whatever is still pending.
    return saving.then(() => flush(), () => flush());
  }
  if (!hasUnsavedEdits()) return Promise.resolve();
  const task = saveLoop();
  saving = task;
  const done = () => {
    if (saving === task) saving = null;
  };
  task.then(done, done);
  return task;
}

export function loadProject(record) {
  cancelPlannedSave();
  shell.current = record;
  sequence = 0;
  savedSequence = 0;
  hideSaveError();
  hooks.intoEditor();
  hooks.renderEditor();
  refreshHeader();
}

export function closeProject() {
  loadProject(null);
  remember(ACTIVE_KEY, null);
}

// Drops the pending edits and takes the stored record again.
export async function reloadStored() {
  if (!shell.current) return;
  const id = shell.current.id;
  cancelPlannedSave();
  await settleSaving();
  const record = await shell.repo.get(id);
  if (!record) {
    closeProject();
    await show('projects');
    throw new Error(TEXT.gone);
  }
  loadProject(record);
}

// ---------------------------------------------------------------------------
// Opening projects

// Pending edits are stored in the project they were made in before the
// next one is read; an edit that arrives while it is read is stored too
// before the switch, so none is dropped.
export async function openProject(id, screen = 'editor') {
  let record;
  do {
    await flush();
    record = await shell.repo.get(id);
  } while (hasUnsavedEdits());
  if (!record) throw new Error(TEXT.gone);
  loadProject(record);
  remember(ACTIVE_KEY, record.id);
  await show(screen);
}

// A project read from a file ({ name, document }) becomes a new root
// project, opened in the editor.
export async function importProject(project) {
  await flush();
  const record = await shell.repo.create({ name: project.name, document: project.document });
  await openProject(record.id);
  toast(TEXT.imported(record.name));
  return record;
}

// ---------------------------------------------------------------------------
// Saved versions

export function openVersions() {
  const { current } = shell;
  if (!current) throw new Error(TEXT.gone);
  const entries = Array.isArray(current.recovery) ? current.recovery : [];
  const list = $('versions-list');
  $('versions-status').textContent = '';
  if (!entries.length) {
    list.replaceChildren(h('li', { class: 'dialog-text', text: 'Zatím tu nejsou žádné uložené verze.' }));
  } else {
    const project = current;
    list.replaceChildren(...entries.map((entry) => {
      const info = `${countText(bodyCount(entry?.document), 'těleso', 'tělesa', 'těles')}${entry?.source === 'sync' ? ' · z druhého zařízení' : ''}`;
      const button = h('button', { type: 'button' },
        h('span', { text: formatDate(entry?.savedAt, true) || '—' }),
        h('span', { class: 'version-info', text: info }));
      button.addEventListener('click', () => run(() => restoreVersion(project, entry)));
      return h('li', {}, button);
    }));
  }
  $('versions-dialog').showModal();
}

// The chosen version becomes the current document. Pending edits are stored
// first, so they stay among the saved versions; when that fails, nothing is
// restored and the edits stay as they were, ready for the backup download.
async function restoreVersion(project, entry) {
  if (shell.current !== project) throw new Error(TEXT.gone);
  if (!validDocument(entry?.document)) {
    $('versions-status').textContent = TEXT.invalidVersion;
    return;
  }
  try {
    await flush();
  } catch (e) {
    $('versions-status').textContent = messageOf(e);
    throw e;
  }
  if (shell.current !== project) throw new Error(TEXT.gone);
  $('versions-dialog').close();
  editDocument(jsonCopy(entry.document));
  hooks.intoEditor();
  await flush();
  hooks.renderEditor();
  toast(TEXT.versionRestored);
}
