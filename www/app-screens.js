// Screens: switching between them, opening and importing projects, and the
// editor screen (the summary of the open project until the 3D editor
// arrives).

import { names as BODY_NAMES } from './model.js';
import { $, h, remember } from './app-dom.js';
import { bodiesText, formatDate } from './app-text.js';
import { shell, SCREENS, signedIn } from './app-state.js';
import { toast } from './app-dialogs.js';
import { ACTIVE_KEY, flush, hasUnsavedEdits, loadProject, refreshHeader } from './app-save.js';
import { closeMenu } from './app-menus.js';
import { renderProjects } from './app-projects.js';
import { renderLibrary } from './app-library.js';
import { fillSettingsForm } from './app-settings.js';
import { editorVisible } from './app-editor.js';

const GONE = 'Projekt už neexistuje.';
const imported = (name) => `Záloha načtena jako nový projekt „${name}“.`;

const sections = () => document.querySelectorAll('[data-screen]');

export function setFragment(name) {
  history.replaceState(history.state, '', `${location.pathname}${location.search}#${name}`);
}

// Switches screens. Pending edits are stored first; when that fails the
// current screen stays and the failure goes to the caller.
export async function show(name) {
  let screen = SCREENS.includes(name) ? name : 'projects';
  if (!signedIn()) screen = 'login';
  else if (screen === 'login') screen = 'projects';
  try {
    await flush();
  } catch (e) {
    setFragment(shell.active);
    throw e;
  }
  closeMenu();
  let section = null;
  for (const s of sections()) {
    if (s.dataset.screen === screen) section = s;
    else s.hidden = true;
  }
  section.setAttribute('aria-busy', 'true');
  section.hidden = false;
  for (const button of document.querySelectorAll('.app-nav [data-nav]')) {
    if (button.dataset.nav === screen) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  shell.active = screen;
  editorVisible(screen === 'editor');
  refreshHeader();
  try {
    await enter(screen);
  } finally {
    setFragment(screen);
    window.scrollTo(0, 0);
    section.removeAttribute('aria-busy');
  }
}

async function enter(screen) {
  if (screen === 'projects') await renderProjects(true);
  else if (screen === 'library') await renderLibrary(true);
  else if (screen === 'editor') renderEditor();
  else if (screen === 'settings') fillSettingsForm();
  else if (screen === 'stock') await shell.stock?.open();
}

// Pending edits are stored in the project they were made in before the
// next one is read; an edit that arrives while it is read is stored too
// before the switch, so none is dropped.
export async function openProject(id, screen = 'editor') {
  let record;
  do {
    await flush();
    record = await shell.repo.get(id);
  } while (hasUnsavedEdits());
  if (!record) throw new Error(GONE);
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
  toast(imported(record.name));
  return record;
}

export const bodyName = (body) => (typeof body.name === 'string' && body.name ? body.name : BODY_NAMES[body.type] ?? 'Těleso');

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
      h('span', { class: 'body-kind', text: BODY_NAMES[body.type] ?? '' }));
  }));
}
