// The editor screen in the shell: the summary of the open project (and its
// plain parts list for browsers without 3D), and the editing modules (3D
// editor, exports, slicer, print dialog, STL import) loaded the first time
// they are used: entering the editor screen, a card picture to draw, or one
// of their buttons and events. Until then the start of the page loads none
// of them.

import { $, h } from './app-dom.js';
import { bodiesText, bodyKind, bodyName, formatDate } from './app-text.js';
import { shell } from './app-state.js';
import { run } from './app-dialogs.js';
import { registerScreen } from './app-screens.js';

let workbench = null; // the loaded app-editor.js once set up
let loading = null;
let showScreen = async () => {};

// The events and buttons that the editing modules answer. Before they are
// loaded, the first of them loads them and is then handed to them: a model
// file straight to the import, the others sent again.
const EDITING_EVENTS = {
  'plaxitor:import-file': (detail) => (detail?.file ? () => workbench.importFile(detail.file, detail.preferNew ?? true) : null),
  'plaxitor:print': null,
  'plaxitor:params': null,
  'plaxitor:screenshot': null,
  'plaxitor:mesh-edit': null,
  'plaxitor:cut-plane': null,
  'plaxitor:shell': null,
  'plaxitor:draft': null,
  'plaxitor:loft': null,
  'plaxitor:view-request': null,
  'plaxitor:poly-sketch': null,
  'plaxitor:drawing': null,
};
const EDITING_BUTTONS = '#header-export, #header-print, #export-print-btn, [data-import-stl]';

// Loads and sets up the editing modules once; answers the editor.
export function loadEditing() {
  loading ??= import('./app-editor.js').then((module) => {
    module.setupEditing({ show: showScreen });
    workbench = module;
    module.loadIntoEditor();
    return shell.editor;
  }, (e) => {
    loading = null;
    throw e;
  });
  return loading;
}

export const editingLoaded = () => workbench !== null;

// The open project's bodies go into the editor, once it is there.
export function intoEditor() {
  workbench?.loadIntoEditor();
}

export function editorVisible(flag) {
  shell.editor?.setVisible(flag && shell.current !== null);
}

export function renderEditor() {
  const { current } = shell;
  $('editor-empty').hidden = current !== null;
  $('editor-panel').hidden = current === null;
  if (!current) return;
  const bodies = Array.isArray(current.document?.bodies) ? current.document.bodies : [];
  $('editor-name').textContent = current.name;
  $('editor-meta').textContent = `${bodiesText(bodies.length)} · upraveno ${formatDate(current.updatedAt, true)}`;
  const list = $('editor-bodies');
  // With the 3D editor the parts list is its own; the plain list stays for
  // browsers without 3D.
  list.hidden = shell.editor?.available === true;
  if (!list.hidden) editorVisible(shell.active === 'editor');
  if (!bodies.length) {
    list.replaceChildren(h('li', { class: 'list-note', text: 'Projekt zatím nemá žádná tělesa.' }));
    return;
  }
  list.replaceChildren(...bodies.map((body) => {
    const swatch = h('span', { class: 'swatch' });
    if (typeof body.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(body.color)) swatch.style.background = body.color;
    return h('li', {}, swatch,
      h('span', { text: bodyName(body) }),
      h('span', { class: 'body-kind', text: bodyKind(body) }));
  }));
}

/*
 * deferUntilLoaded(load, { events, buttons, loaded })
 * Until loaded() holds, an event of `events` (on document; type → null or
 * take(detail)) or a click on a button matching `buttons` runs load() and
 * then goes on. An event with `take` counts as taken (when take(detail)
 * answers a function, which is called once loaded) and other listeners
 * still see it; one without is held back and sent again once loaded. A
 * button is clicked again.
 */
export function deferUntilLoaded(load, { events = {}, buttons = '', loaded }) {
  const again = (send) => run(async () => {
    await load();
    send();
  });
  for (const [type, take] of Object.entries(events)) {
    document.addEventListener(type, (event) => {
      if (loaded()) return;
      if (take) {
        const handOver = take(event.detail);
        if (!handOver) return;
        event.preventDefault();
        again(handOver);
        return;
      }
      event.preventDefault();
      event.stopImmediatePropagation();
      const { detail, cancelable } = event;
      again(() => document.dispatchEvent(new CustomEvent(type, { detail, cancelable })));
    });
  }
  if (!buttons) return;
  document.addEventListener('click', (event) => {
    const button = event.target instanceof Element ? event.target.closest(buttons) : null;
    if (!button || loaded()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    again(() => {
      if (!button.disabled && !button.hidden) button.click();
    });
  }, true);
}

// Registers the editor screen and holds back the editing modules' events
// and buttons until they are loaded; show(name) is the shell's switch of
// screens, handed to the editing modules.
export function setupEditorScreen({ show } = {}) {
  if (show) showScreen = show;
  registerScreen('editor', {
    async enter() {
      renderEditor();
      await loadEditing();
      editorVisible(shell.active === 'editor');
      renderEditor();
    },
    leave: () => editorVisible(false),
    refresh: renderEditor,
  });
  deferUntilLoaded(loadEditing, { events: EDITING_EVENTS, buttons: EDITING_BUTTONS, loaded: editingLoaded });
}
