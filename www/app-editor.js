// The 3D editor in the shell: its edits become the open document's bodies,
// every document the shell opens or replaces is loaded into it, and its
// keyboard shortcuts work on the editor screen.

import { setupEditor } from './editor.js';
import { $ } from './app-dom.js';
import { shell } from './app-state.js';
import { openModal, toast, plaxitorAsk, run } from './app-dialogs.js';
import { editDocument } from './app-save.js';
import { setupHistory, historySteps, withValues, readField } from './history.js';
import { setupParams, setParams } from './params.js';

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
    onChange(bodies) {
      if (shell.current) editDocument({ ...shell.current.document, bodies });
    },
    toast,
    getSettings: () => shell.settings,
    timeline,
    ...options,
  });
  if (shell.editor.available) {
    setupParams({
      getProject: () => shell.current,
      saveParams: (list) => shell.current && editDocument({ ...shell.current.document, parameters: list }),
      editor: shell.editor, toast, run, history: { historySteps, withValues, readField },
    });
  }
  bindShortcuts();
  return shell.editor;
}

// The open project's bodies go into the editor (open, reload, a restored
// version, sync, import): each starts a new undo history.
export function loadIntoEditor() {
  setParams(shell.current?.document?.parameters);
  shell.editor?.load(documentBodies(shell.current));
}

export function editorVisible(flag) {
  shell.editor?.setVisible(flag && shell.current !== null);
}

const press = (id) => {
  const button = $(id);
  if (!button || button.disabled || button.hidden || button.closest('[hidden]')) return false;
  button.click();
  return true;
};

function inTextField(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest('textarea, select, [contenteditable="true"], [contenteditable=""]')) return true;
  const input = target.closest('input');
  return Boolean(input) && !['checkbox', 'radio', 'button', 'range', 'color'].includes(input.type);
}

function bindShortcuts() {
  document.addEventListener('keydown', (event) => {
    if (shell.active !== 'editor' || !shell.current || !shell.editor?.available) return;
    if (event.defaultPrevented || inTextField(event.target) || openModal() || event.altKey) return;
    const mod = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    let handled = false;
    if (mod && key === 'z') handled = press(event.shiftKey ? 'editor-redo' : 'editor-undo');
    else if (mod && key === 'y') handled = press('editor-redo');
    else if (mod && key === 'd') handled = press('editor-multi-duplicate') || press('editor-duplicate');
    else if (!mod && (event.key === 'Delete' || event.key === 'Backspace')) handled = press('editor-multi-delete') || press('editor-remove');
    else if (!mod && !event.shiftKey && key === 'f') handled = press('editor-fit');
    else if (!mod && !event.shiftKey && ['g', 'r', 's'].includes(key)) handled = press(`gizmo-${{ g: 'move', r: 'rotate', s: 'scale' }[key]}`);
    if (handled || (mod && ['z', 'y', 'd'].includes(key))) event.preventDefault();
  });
}
