// The library screen (saved parts and projects with tags), its item menu
// and dialogs, and saving parts of the open project to the library.

import { matchesQuery } from './filament-catalog.js';
import { $, h, icon } from './app-dom.js';
import { bodiesText, bodyCount, bodyName, formatDate, jsonCopy, messageOf, parseTags, plural } from './app-text.js';
import { shell } from './app-state.js';
import { confirmDialog, run, toast } from './app-dialogs.js';
import { openProject } from './app-save.js';
import { registerScreen } from './app-screens.js';
import { toggleMenu } from './app-menus.js';
import { picture, pictureOf, unwatchPictures, watchPicture } from './app-pictures.js';

const TEXT = Object.freeze({
  itemGone: 'Položka už v Knihovně není.',
  removeText: 'Smaže se uložená kopie v Knihovně.',
  removeButton: 'Odebrat z Knihovny',
  itemName: 'Zadej název položky.',
  pickBody: 'Vyber alespoň jeden díl.',
  noBodies: 'Nejdřív vytvoř nebo otevři díl.',
  partsSaved: 'Díly uloženy do Knihovny.',
});

let libraryItems = [];
const selectedTags = new Set();

export async function renderLibrary(reload) {
  if (reload) libraryItems = await shell.repo.listLibrary();
  const tags = [...new Set(libraryItems.flatMap((i) => (Array.isArray(i.tags) ? i.tags : [])))]
    .filter((t) => typeof t === 'string')
    .sort((a, b) => a.localeCompare(b, 'cs'));
  for (const t of [...selectedTags]) if (!tags.includes(t)) selectedTags.delete(t);
  $('library-tags').replaceChildren(...tags.map((tag) => h('button', {
    type: 'button', 'data-tag': tag, 'aria-pressed': selectedTags.has(tag) ? 'true' : 'false', text: tag,
  })));
  const query = $('library-search').value;
  const shown = libraryItems.filter((item) => {
    const itemTags = Array.isArray(item.tags) ? item.tags : [];
    return matchesQuery(query, item.name, itemTags) && [...selectedTags].every((t) => itemTags.includes(t));
  });
  $('library-search-row').hidden = libraryItems.length === 0;
  $('library-count').textContent = libraryItems.length
    ? `${libraryItems.length} ${plural(libraryItems.length, 'položka', 'položky', 'položek')}` : '';
  const list = $('library-list');
  unwatchPictures(list);
  if (!libraryItems.length) {
    list.replaceChildren(h('div', { class: 'empty-state list-note' },
      icon('library', 'empty-icon'),
      h('h2', { text: 'Knihovna je zatím prázdná' }),
      h('p', { text: 'Ulož sem projekt přes nabídku ⋯ na jeho kartě a použij ho znovu, kdykoli budeš chtít.' })));
    return;
  }
  if (!shown.length) {
    list.replaceChildren(h('p', { class: 'list-note', text: 'Hledání nic nenašlo.' }));
    return;
  }
  list.replaceChildren(...shown.map((item) => {
    const itemTags = Array.isArray(item.tags) ? item.tags.filter((t) => typeof t === 'string') : [];
    const card = h('article', { class: 'card library-card', 'data-id': item.id },
      h('button', { type: 'button', class: 'card-open', 'data-open-item': item.id },
        picture(item),
        h('span', { class: 'card-body' },
          h('span', { class: 'card-name', text: item.name || 'Bez názvu' }),
          h('span', { class: 'card-meta', text: `${bodiesText(bodyCount(item.document))} · ${formatDate(item.savedAt)}` }),
          itemTags.length ? h('span', { class: 'chips' }, ...itemTags.map((t) => h('span', { class: 'chip', text: t }))) : null)),
      h('button', {
        type: 'button', class: 'menu-button', 'data-item-menu': item.id, 'aria-haspopup': 'menu', 'aria-expanded': 'false',
        'aria-label': `Možnosti položky ${item.name}`, title: 'Možnosti',
      }, icon('more')));
    watchPicture(card, item);
    return card;
  }));
}

// The item's bodies join the open project as one undo step in the editor.
async function insertLibraryItem(id) {
  const item = await shell.repo.getLibraryItem(id);
  if (!item) throw new Error(TEXT.itemGone);
  const bodies = Array.isArray(item.document?.bodies) ? item.document.bodies : [];
  if (!shell.current) return;
  const editor = await loadEditor();
  if (shell.current && editor?.insertParts(bodies)) await showScreen('editor');
}

async function openLibraryItem(id) {
  const item = await shell.repo.getLibraryItem(id);
  if (!item) throw new Error(TEXT.itemGone);
  const record = await shell.repo.create({
    name: item.name,
    document: item.document,
    thumbnail: pictureOf(item),
    thumbnailVersion: pictureOf(item) ? item.thumbnailVersion ?? 0 : 0,
  });
  await openProject(record.id);
}

function libraryMenu(id) {
  const item = libraryItems.find((i) => i.id === id);
  if (!item) return [];
  // before the editor is loaded it counts as there (a browser without 3D
  // finds out on the first use)
  const insert = shell.current && shell.editor?.available !== false
    ? [{ label: `Vložit do projektu „${shell.current.name}“`, action: () => run(() => insertLibraryItem(item.id)) }] : [];
  return [
    ...insert,
    { label: 'Název a štítky', action: () => openItemDialog(item) },
    null,
    {
      label: 'Odebrat',
      danger: true,
      action: () => confirmDialog(`Odebrat „${item.name}“?`, TEXT.removeText, async () => {
        await shell.repo.removeFromLibrary(item.id);
        if (shell.active === 'library') await renderLibrary(true);
      }, TEXT.removeButton),
    },
  ];
}

let editingItem = null;

function openItemDialog(item) {
  editingItem = item;
  $('library-item-name').value = item.name ?? '';
  $('library-item-tags').value = (Array.isArray(item.tags) ? item.tags : []).join(', ');
  $('library-item-status').textContent = '';
  $('library-item-dialog').showModal();
  $('library-item-name').focus();
}

function bindLibraryDialogs() {
  const itemDialog = $('library-item-dialog');
  $('library-item-cancel').addEventListener('click', () => itemDialog.close());
  $('library-item-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const item = editingItem;
    if (!item) return;
    const name = $('library-item-name').value.trim();
    const status = $('library-item-status');
    if (!name) {
      status.textContent = TEXT.itemName;
      return;
    }
    run(async () => {
      try {
        await shell.repo.editLibraryItem(item.id, name, parseTags($('library-item-tags').value));
      } catch (e) {
        status.textContent = messageOf(e);
        return;
      }
      itemDialog.close();
      if (shell.active === 'library') await renderLibrary(true);
    });
  });

  const saveDialog = $('library-save-dialog');
  $('library-save-cancel').addEventListener('click', () => saveDialog.close());
  $('library-save-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const status = $('library-save-status');
    const project = shell.current;
    if (!project) {
      saveDialog.close();
      return;
    }
    const name = $('library-save-name').value.trim();
    if (!name) {
      status.textContent = TEXT.itemName;
      return;
    }
    const ticked = new Set([...saveDialog.querySelectorAll('input[data-body]:checked')].map((c) => c.dataset.body));
    const bodies = project.document.bodies.filter((b) => ticked.has(b.id));
    if (!bodies.length) {
      status.textContent = TEXT.pickBody;
      return;
    }
    run(async () => {
      try {
        await shell.repo.storeLibraryParts({ name, tags: parseTags($('library-save-tags').value), bodies: jsonCopy(bodies) });
      } catch (e) {
        status.textContent = messageOf(e);
        return;
      }
      saveDialog.close();
      toast(TEXT.partsSaved);
    });
  });
}

// Saving parts of the open project to the library; the selected body is
// ticked (every body when none is selected).
function openLibrarySave(selectedId = null) {
  const { current } = shell;
  const bodies = Array.isArray(current?.document?.bodies) ? current.document.bodies : [];
  if (!current || !bodies.length) throw new Error(TEXT.noBodies);
  const anySelected = bodies.some((b) => b.id === selectedId);
  $('library-save-bodies').replaceChildren(...bodies.map((body) => {
    const box = h('input', { type: 'checkbox', 'data-body': body.id });
    box.checked = anySelected ? body.id === selectedId : true;
    return h('label', { class: 'check' }, box, h('span', { text: bodyName(body) }));
  }));
  $('library-save-name').value = current.name;
  $('library-save-tags').value = '';
  $('library-save-status').textContent = '';
  $('library-save-dialog').showModal();
}

let loadEditor = async () => shell.editor;
let showScreen = async () => {};

// loadEditor(): a promise of the 3D editor, loaded on first use; show(name):
// the shell's switch of screens.
export function bindLibrary(options = {}) {
  if (options.loadEditor) loadEditor = options.loadEditor;
  if (options.show) showScreen = options.show;
  registerScreen('library', { enter: () => renderLibrary(true) });
  bindLibraryDialogs();
  $('library-search').addEventListener('input', () => renderLibrary(false));
  $('library-tags').addEventListener('click', (event) => {
    const button = event.target.closest('[data-tag]');
    if (!button) return;
    const tag = button.dataset.tag;
    if (selectedTags.has(tag)) selectedTags.delete(tag);
    else selectedTags.add(tag);
    renderLibrary(false);
  });
  $('library-list').addEventListener('click', (event) => {
    const menuButton = event.target.closest('[data-item-menu]');
    if (menuButton) {
      toggleMenu(menuButton, libraryMenu(menuButton.dataset.itemMenu));
      return;
    }
    const open = event.target.closest('[data-open-item]');
    if (open) run(() => openLibraryItem(open.dataset.openItem));
  });
  $('library-save-open').addEventListener('click', () => run(() => openLibrarySave()));
}
