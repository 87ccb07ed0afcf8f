// The client shell's start-up and wiring: opens the repository, sets up the
// feature modules with the shell's callbacks (toast, run, flush, show,
// openProject, editDocument), binds the navigation and the page's life
// cycle. The screens, the save loop, the dialogs and the lists live in the
// app-*.js modules; each screen registers itself with app-screens.js. The
// editing, print and tool modules load on first use, not at start.

import { APP_VERSION_CODE } from './updater.js';
import { openRepository } from './projects.js';
import { hasBridge, hasRecoveredPhoto, clearRecoveredPhoto } from './native.js';
import { desktopBackup, noticeRecordKeys } from './sync.js';
import { onWrite } from './idb.js';
import { setupFileDrop } from './file-drop.js';
import { setupProjectFiles } from './project-files.js';
import { $, recall, remember } from './app-dom.js';
import { messageOf } from './app-text.js';
import { shell, signedIn, onDesktop } from './app-state.js';
import { bindDialogs, confirmDialog, plaxitorAsk, run, toast } from './app-dialogs.js';
import {
  ACTIVE_KEY, editDocument, flush, hasUnsavedEdits, importProject, loadProject, openProject, openVersions, refreshHeader,
  reloadStored, setSaveHooks, setSaveStatus,
} from './app-save.js';
import { registerScreen, setScreenHooks, show } from './app-screens.js';
import { bindMenuClosing } from './app-menus.js';
import { bindProjects, openNameDialog, renderProjects } from './app-projects.js';
import { bindLibrary, renderLibrary } from './app-library.js';
import { bindSettings, selectSettingsTab } from './app-settings.js';
import {
  deferUntilLoaded, intoEditor, loadEditing, renderEditor, setupEditorScreen,
} from './app-editor-screen.js';
import { setPictureSource } from './app-pictures.js';
import { setupReducedMotion } from './reduced-motion.js';
import { setupLocalSample } from './local-sample.js';
import { isDesktopLayout } from './desktop-keys.js';
import { watchIcons } from './icons.js';
import { loadActivePrinter, checkBedFit } from './printer-catalog.js';
import { setupPrintStock } from './print-stock.js';
import { setupDrawing } from './drawing-dialog.js';
import { download } from './files.js';

export { SCREENS } from './app-state.js';
export { toast, run, plaxitorAsk, confirmDialog, editDocument, flush, show, openProject, importProject };

// The 3D editor of the page (for tests and the screenshot tool), once the
// editor screen or another editing action has loaded it.
export const editor = () => shell.editor;
// The workshop's stock operations (for tests and the screenshot tool).
export const stockApi = () => shell.stock?.quoteApi;
// The slicer dialog of the page ({open}); before the editing modules are
// loaded, opening it loads them.
export const slicerDialog = () => shell.slicer ?? {
  open: async (options) => {
    await loadEditing();
    return shell.slicer.open(options);
  },
};
// The print dialog of the page ({open, setQuote}), when the editor has 3D.
export const printDialog = () => shell.print;

const FIRST_BACKUP_DELAY = 30_000;
const CAPTURE_KEY = 'plaxitor-capture-input';
const RECOVERED_PHOTO = './__native/recovered-photo.jpg';

const TEXT = Object.freeze({
  reloadTitle: 'Načíst poslední uložený stav?',
  reloadText: 'Neuložené změny budou zahozeny. Před pokračováním si stáhni zálohu.',
  reloadButton: 'Načíst uložený stav',
  photoRecovered: 'Fotka z fotoaparátu byla obnovena.',
});

// ---------------------------------------------------------------------------
// Phone shell: camera photo taken before the shell restarted the page

function rememberCaptureInputs() {
  document.addEventListener('click', (event) => {
    const input = event.target;
    if (input instanceof HTMLInputElement && input.type === 'file' && input.hasAttribute('capture') && input.id) {
      remember(CAPTURE_KEY, input.id);
    }
  }, true);
}

async function recoverCameraPhoto() {
  if (!hasRecoveredPhoto()) return;
  try {
    const response = await fetch(RECOVERED_PHOTO, { cache: 'no-store' });
    if (!response.ok) return;
    const blob = await response.blob();
    const input = $(recall(CAPTURE_KEY) || 'photo-camera') ?? $('photo-camera');
    if (!(input instanceof HTMLInputElement) || input.type !== 'file') return;
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], 'fotka.jpg', { type: 'image/jpeg' }));
    input.files = transfer.files;
    input.dispatchEvent(new Event('change', { bubbles: true }));
    toast(TEXT.photoRecovered);
  } catch { /* the photo could not be taken over */ } finally {
    clearRecoveredPhoto();
  }
}

// ---------------------------------------------------------------------------
// Start-up

// The page is laid out for a desktop window while the viewport is wide, the
// pointer is fine and there is no phone shell.
function bindHostClass() {
  const wide = matchMedia('(min-width: 1000px)');
  const coarse = matchMedia('(pointer: coarse)');
  const update = () => {
    const desktop = isDesktopLayout({ width: innerWidth, coarsePointer: coarse.matches, bridge: hasBridge() });
    document.documentElement.classList.toggle('pc', desktop);
    setSaveStatus();
  };
  update();
  wide.addEventListener('change', update);
  coarse.addEventListener('change', update);
}

async function askPersistentStorage() {
  try {
    const storage = navigator.storage;
    if (storage?.persisted && storage.persist && !(await storage.persisted())) await storage.persist();
  } catch { /* the browser decides; storage works either way */ }
}

function afterWrite() {
  shell.backup.schedule();
}

// Every committed write of this page's records (projects, library,
// workshop) schedules a desktop backup; a new card picture does not.
// Records written by another page, a restore or sync rebuild the list on
// the screen.
function watchWrites() {
  onWrite((notice) => {
    const keys = noticeRecordKeys(notice);
    if (keys.length === 0 || notice.source === 'picture') return;
    if (notice.local) afterWrite();
    if (notice.local && notice.source !== 'sync' && notice.source !== 'restore') return;
    if (shell.active === 'projects' && keys.some((k) => k.startsWith('p:'))) run(() => renderProjects(true));
    if (shell.active === 'library' && keys.some((k) => k.startsWith('l:'))) run(() => renderLibrary(true));
  });
}

async function restoreActive() {
  const id = recall(ACTIVE_KEY);
  if (!id) return;
  const record = await shell.repo.get(id);
  if (record) loadProject(record);
}

// A project made from outside contents ({ name, document }), opened in the
// editor.
async function createAndOpen(project) {
  const record = await shell.repo.create({ name: project.name, document: project.document });
  await openProject(record.id);
  return record;
}

function bindNavigation() {
  for (const button of document.querySelectorAll('[data-nav]')) {
    button.addEventListener('click', () => run(() => show(button.dataset.nav)));
  }
  const newProject = () => run(() => openNameDialog({ mode: 'create', from: shell.active }));
  $('new-project').addEventListener('click', newProject);
  $('editor-new-project').addEventListener('click', newProject);
  $('header-back').addEventListener('click', () => run(() => show('projects')));
  $('open-editor').addEventListener('click', () => run(() => show('editor')));
  document.querySelector('.brand').addEventListener('click', (event) => {
    event.preventDefault();
    run(() => show('projects'));
  });
  $('header-wiki').addEventListener('click', () => run(() => show('wiki')));
  $('header-settings').addEventListener('click', () => run(() => show('settings')));
  $('project-list').addEventListener('click', (event) => {
    if (event.target.closest('[data-action="new-project"]')) newProject();
  });
}

const projectFile = () => (shell.current ? { name: shell.current.name, document: shell.current.document } : null);

// The screens and the save loop reach the editor screen through callbacks.
function wireScreens() {
  setScreenHooks({ flush, switched: refreshHeader });
  setSaveHooks({ intoEditor, renderEditor });
  setupEditorScreen({ show });
  setPictureSource(loadEditing);
  bindProjects();
  bindLibrary({ loadEditor: loadEditing, show });
  bindSettings();
}

// A tool module loaded on first use: load() imports it and sets it up
// once; ready() tells whether that is done.
function onFirstUse(importer, setup) {
  let loading = null;
  let done = false;
  return {
    load() {
      loading ??= importer().then((m) => {
        setup(m);
        done = true;
      }, (e) => {
        loading = null;
        throw e;
      });
      return loading;
    },
    ready: () => done,
  };
}

// The tools: the clearance sample, the box and drawer templates, QR Studio.
function deferTools() {
  const tolerance = onFirstUse(() => import('./tolerance-test.js'), (m) => m.setupToleranceTest({ toast }));
  deferUntilLoaded(tolerance.load, { events: { 'plaxitor:tolerance-test': null }, loaded: tolerance.ready });
  const boxes = onFirstUse(() => import('./box-template.js'), (m) => m.setupBoxTemplate({ toast }));
  deferUntilLoaded(boxes.load, { buttons: '#box-template-open, #drawer-open', loaded: boxes.ready });
  const qr = onFirstUse(() => import('./qr-label.js'), (m) => m.setupQrLabel({ toast }));
  deferUntilLoaded(qr.load, { events: { 'plaxitor:qr-studio': null }, buttons: '#qr-studio-open', loaded: qr.ready });
}

// The export dialog is bound at start and reaches the editor only when it
// opens, which its button lets happen once the editor is loaded.
const loadedEditor = new Proxy({}, {
  get(target, key) {
    const value = shell.editor?.[key];
    return typeof value === 'function' ? value.bind(shell.editor) : value;
  },
});

function bindControls() {
  // the drawing dialog, like the export dialog, reaches the editor when it opens
  setupDrawing({ editor: loadedEditor, getProject: () => shell.current, toast, download });
  setupProjectFiles({
    getProject: projectFile,
    editor: loadedEditor,
    importProject,
    onQuote: null,
    run,
    toast,
    bedFit: ([width, height, depth]) => checkBedFit(width, height, depth, loadActivePrinter()),
    slice: (bodyId, modelName) => shell.slicer?.open({ bodyId, modelName }),
  });
  deferTools();
  bindDialogs();
  watchIcons(document.body);
  bindMenuClosing();

  $('save-now').addEventListener('click', () => run(() => flush()));
  $('save-error-retry').addEventListener('click', () => run(() => flush()));
  $('save-error-reload').addEventListener('click', () => {
    confirmDialog(TEXT.reloadTitle, TEXT.reloadText, () => reloadStored(), TEXT.reloadButton);
  });
  $('versions-open').addEventListener('click', () => run(() => openVersions()));

  document.addEventListener('morvanel:account', (event) => {
    run(() => show(event.detail?.linked ? 'projects' : 'login'));
  });
  document.addEventListener('plaxitor:show-settings', (event) => {
    const tab = typeof event.detail === 'string' ? event.detail : 'quotes';
    run(async () => {
      await show('settings');
      selectSettingsTab(tab);
    });
  });
}

function bindLifecycle() {
  window.addEventListener('beforeunload', (event) => {
    if (hasUnsavedEdits()) {
      event.preventDefault();
      event.returnValue = '';
    }
  });
  const storeNow = () => {
    if (hasUnsavedEdits()) flush().catch(() => { /* shown in the banner */ });
  };
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') storeNow();
  });
  window.addEventListener('pagehide', storeNow);
  window.addEventListener('hashchange', () => run(() => show(location.hash.slice(1))));
}

function bootFailed(e) {
  $('app').hidden = true;
  $('boot').hidden = false;
  $('boot-message').textContent = messageOf(e);
  $('boot-retry').hidden = false;
}

async function start() {
  document.documentElement.dataset.version = String(APP_VERSION_CODE);
  $('boot-retry').addEventListener('click', () => location.reload());
  bindHostClass();
  setupReducedMotion({ toggle: $('reduced-motion') });
  try {
    await askPersistentStorage();
    const repository = await openRepository();
    await repository.migrate();
    shell.repo = repository;
    shell.backup = desktopBackup({ enabled: onDesktop() });
    watchWrites();
    window.addEventListener('plaxitor-local-change', afterWrite);
    shell.backup.schedule(FIRST_BACKUP_DELAY);
    shell.settings = await shell.repo.settings();
    // Feature modules are set up here, each with the callbacks it needs.
    wireScreens();
    shell.stock = setupPrintStock({
      confirm: confirmDialog,
      toast,
      onImportStl: (file) => document.dispatchEvent(new CustomEvent('plaxitor:import-file', { detail: { file, preferNew: true } })),
      onImportProject: (project) => run(() => importProject(project)),
      onOpenStock: (tab) => run(async () => {
        await show('stock');
        shell.stock.openTab(tab);
      }),
    });
    registerScreen('stock', { enter: () => shell.stock?.open() });
    setupFileDrop({ toast, screen: () => (shell.active === 'editor' && shell.current ? 'editor' : shell.active) });
    setupLocalSample({ run, create: createAndOpen });
    $('tolerance-test-open').addEventListener('click', () => document.dispatchEvent(new Event('plaxitor:tolerance-test')));
    await restoreActive();
    bindNavigation();
    $('boot').hidden = true;
    $('app').hidden = false;
    const first = signedIn() ? location.hash.slice(1) : 'login';
    run(() => show(first)).then(() => performance.mark('morvanel-ready'));
    if (hasBridge()) {
      rememberCaptureInputs();
      run(recoverCameraPhoto);
    }
    bindControls();
    bindLifecycle();
  } catch (e) {
    bootFailed(e);
  }
}

globalThis.plaxitorAsk = plaxitorAsk;
start();
