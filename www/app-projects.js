// The projects screen: the list of cards with sub-projects and search, the
// project actions of the card menus, and the name dialog (new project, new
// sub-project, rename).

import { matchesQuery } from './filament-catalog.js';
import { $, h, icon } from './app-dom.js';
import { bodiesText, entryBodies, formatDate, messageOf, plural } from './app-text.js';
import { shell } from './app-state.js';
import { confirmDialog, run, toast } from './app-dialogs.js';
import {
  cancelPlannedSave, closeProject, flush, hasUnsavedEdits, markEdited, openProject, planSave, settleSaving,
} from './app-save.js';
import { refreshActive, registerScreen } from './app-screens.js';
import { toggleMenu } from './app-menus.js';
import { picture, unwatchPictures, watchPicture } from './app-pictures.js';
import { buildTree, searchTree } from './project-tree.js';

const TEXT = Object.freeze({
  gone: 'Projekt už neexistuje.',
  copied: 'Vytvořena kopie: ',
  toLibrary: 'Kopie projektu uložena do Knihovny',
  deleteButton: 'Smazat projekt',
  deleteText: 'Smaže se tento projekt včetně jeho uložených verzí. Stažené zálohy zůstanou zachované.',
  newTitle: 'Nový projekt',
  renameTitle: 'Přejmenovat projekt',
  createButton: 'Vytvořit a otevřít',
  renameButton: 'Uložit název',
});

let projectRecords = [];
let projectTree = { roots: [], subs: new Map(), byId: new Map() };

function projectMeta(record) {
  return `${formatDate(record.updatedAt)} · ${bodiesText(entryBodies(record))}`;
}

function projectCard(root, subs) {
  const isOpen = shell.current?.id === root.id;
  const card = h('article', { class: `card project-card${isOpen ? ' is-open' : ''}`, 'data-id': root.id });
  const open = h('button', { type: 'button', class: 'card-open', 'data-open': root.id },
    picture(root),
    h('span', { class: 'card-body' },
      h('span', { class: 'card-name', text: root.name }),
      h('span', { class: 'card-meta', text: projectMeta(root) }),
      isOpen ? h('span', { class: 'card-badge', text: 'Otevřený' }) : null));
  const menu = h('button', {
    type: 'button', class: 'menu-button', 'data-menu': root.id, 'aria-haspopup': 'menu', 'aria-expanded': 'false',
    'aria-label': `Možnosti projektu ${root.name}`, title: 'Možnosti',
  }, icon('more'));
  card.append(open, menu);
  if (subs.length) {
    const list = h('ul');
    for (const sub of subs) {
      const subOpen = shell.current?.id === sub.id;
      list.append(h('li', { class: `subproject${subOpen ? ' is-open' : ''}`, 'data-id': sub.id },
        h('button', { type: 'button', class: 'subproject-open', 'data-open': sub.id },
          h('span', { class: 'card-name', text: sub.name }),
          h('span', { class: 'card-meta', text: projectMeta(sub) })),
        h('button', {
          type: 'button', class: 'menu-button', 'data-menu': sub.id, 'aria-haspopup': 'menu', 'aria-expanded': 'false',
          'aria-label': `Možnosti podprojektu ${sub.name}`, title: 'Možnosti',
        }, icon('more'))));
    }
    card.append(h('div', { class: 'subprojects' }, h('h3', { text: `Podprojekty / platy (${subs.length})` }), list));
  }
  watchPicture(card, root);
  return card;
}

export async function renderProjects(reload) {
  if (reload) {
    projectRecords = await shell.repo.listSummaries();
    projectTree = buildTree(projectRecords);
  }
  const query = $('project-search').value;
  const { roots } = projectTree;
  $('project-search-row').hidden = projectRecords.length < 2 && query.trim() === '';
  const subTotal = projectRecords.length - roots.length;
  $('project-count').textContent = projectRecords.length === 0 ? ''
    : `${roots.length} ${plural(roots.length, 'projekt', 'projekty', 'projektů')}`
      + (subTotal ? ` · ${subTotal} ${plural(subTotal, 'podprojekt', 'podprojekty', 'podprojektů')}` : '');

  const out = document.createDocumentFragment();
  for (const [root, children] of searchTree(projectTree, query, matchesQuery)) out.append(projectCard(root, children));
  const list = $('project-list');
  unwatchPictures(list);
  if (projectRecords.length === 0) {
    list.replaceChildren(h('div', { class: 'empty-state projects-empty list-note' },
      icon('cube', 'empty-icon'),
      h('h2', { text: 'Zatím tu nejsou žádné projekty' }),
      h('p', { text: 'Založ první projekt a začni navrhovat díly pro 3D tisk. Všechno se ukládá přímo v tomto zařízení.' }),
      h('button', { type: 'button', class: 'button primary', 'data-action': 'new-project' }, icon('plus'), h('span', { text: 'Nový projekt' }))));
  } else if (!out.childNodes.length) {
    list.replaceChildren(h('p', { class: 'list-note', text: `Hledání „${query.trim()}“ nic nenašlo.` }));
  } else {
    list.replaceChildren(out);
  }
}

function projectMenu(id) {
  const record = projectTree.byId.get(id);
  if (!record) return [];
  const isRoot = projectTree.roots.includes(record);
  const subs = isRoot ? projectTree.subs.get(id) ?? [] : [];
  const items = [];
  if (isRoot) {
    items.push({ label: '＋ Podprojekt', action: () => run(() => openNameDialog({ mode: 'sub', root: record, proposed: `Plate ${subs.length + 1}` })) });
  }
  items.push(
    { label: 'Přejmenovat', action: () => run(() => openNameDialog({ mode: 'rename', project: record })) },
    { label: 'Kopie', action: () => run(() => copyProject(id)) },
    { label: 'Uložit do knihovny', action: () => run(() => projectToLibrary(id)) },
    null,
    { label: 'Smazat', danger: true, action: () => askDelete(record) },
  );
  return items;
}

// The projects screen or the editor's summary shows the change.
export const refreshProjectViews = () => refreshActive();

async function renameProject(id, name) {
  const { current } = shell;
  if (current?.id === id) {
    current.name = String(name).trim() || current.name;
    markEdited();
    await flush();
  } else {
    const record = await shell.repo.get(id);
    if (!record) throw new Error(TEXT.gone);
    await shell.repo.save(id, record.revision, { name });
  }
  await refreshProjectViews();
}

async function copyProject(id) {
  if (shell.current?.id === id) await flush();
  const record = await shell.repo.get(id);
  if (!record) throw new Error(TEXT.gone);
  const copy = await shell.repo.create({
    name: record.name,
    parentId: typeof record.parentId === 'string' ? record.parentId : null,
    document: record.document,
    thumbnail: record.thumbnail ?? null,
    thumbnailVersion: record.thumbnailVersion ?? 0,
  });
  toast(`${TEXT.copied}${copy.name}`);
  await refreshProjectViews();
}

async function projectToLibrary(id) {
  if (shell.current?.id === id) await flush();
  await shell.repo.saveToLibrary(id);
  toast(TEXT.toLibrary);
}

function askDelete(record) {
  const subCount = projectRecords.filter((r) => r.parentId === record.id && r.id !== record.id).length;
  const text = subCount
    ? `Smaže se tento projekt včetně jeho ${subCount} podprojektů a uložených verzí. Stažené zálohy zůstanou zachované.`
    : TEXT.deleteText;
  confirmDialog(`Smazat „${record.name}“?`, text, () => deleteProject(record.id), TEXT.deleteButton);
}

async function deleteProject(id) {
  const { current } = shell;
  const closing = current !== null && (current.id === id || current.parentId === id);
  if (closing) {
    cancelPlannedSave();
    await settleSaving();
  }
  try {
    await shell.repo.remove(id);
  } catch (e) {
    if (closing && hasUnsavedEdits()) planSave();
    throw e;
  }
  if (closing) closeProject();
  await refreshProjectViews();
}

// ---------------------------------------------------------------------------
// Name dialog

let naming = null; // { mode: 'create' | 'sub' | 'rename', root, project, from, proposed }

export function openNameDialog(state) {
  naming = state;
  const title = state.mode === 'sub' ? `Nový podprojekt (${state.root.name})`
    : state.mode === 'rename' ? TEXT.renameTitle : TEXT.newTitle;
  $('name-title').textContent = title;
  $('name-submit').textContent = state.mode === 'rename' ? TEXT.renameButton : TEXT.createButton;
  $('name-submit').disabled = false;
  $('name-status').textContent = '';
  const input = $('name-input');
  input.value = state.mode === 'rename' ? state.project.name : state.mode === 'sub' ? state.proposed : TEXT.newTitle;
  $('name-dialog').showModal();
  input.focus();
  input.select();
}

function bindNameDialog() {
  const dialog = $('name-dialog');
  $('name-cancel').addEventListener('click', () => dialog.close());
  dialog.addEventListener('close', () => { naming = null; });
  $('name-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const state = naming;
    if (!state) return;
    const name = $('name-input').value;
    const submit = $('name-submit');
    submit.disabled = true;
    run(async () => {
      let record = null;
      try {
        if (state.mode === 'rename') await renameProject(state.project.id, name);
        else record = await shell.repo.create({ name, parentId: state.mode === 'sub' ? state.root.id : null });
      } catch (e) {
        if (naming === state) $('name-status').textContent = messageOf(e);
        return;
      } finally {
        submit.disabled = false;
      }
      if (naming === state) dialog.close();
      if (record) await openProject(record.id, state.from === 'photo' ? 'photo' : 'editor');
    });
  });
}

// The controls of the projects screen and the header's rename button.
export function bindProjects() {
  registerScreen('projects', { enter: () => renderProjects(true), refresh: () => renderProjects(true) });
  bindNameDialog();
  $('project-rename').addEventListener('click', () => {
    if (shell.current) run(() => openNameDialog({ mode: 'rename', project: shell.current }));
  });
  $('project-search').addEventListener('input', () => renderProjects(false));
  $('project-list').addEventListener('click', (event) => {
    const menuButton = event.target.closest('[data-menu]');
    if (menuButton) {
      toggleMenu(menuButton, projectMenu(menuButton.dataset.menu));
      return;
    }
    const open = event.target.closest('[data-open]');
    if (open) run(() => openProject(open.dataset.open));
  });
}
