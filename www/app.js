// The client shell: start-up, screens, the serial work queue, the save loop
// of the open project, the projects and library screens, the saved versions
// and the settings form. Feature modules get the shell's callbacks (toast,
// run, flush, show, openProject, editDocument) when they are set up.

import { APP_VERSION_CODE } from './updater.js';
import { openRepository, defaults, validDocument } from './projects.js';
import { names as BODY_NAMES } from './model.js';
import { matchesQuery } from './filament-catalog.js';
import { hasBridge, hasRecoveredPhoto, clearRecoveredPhoto } from './native.js';
import { desktopBackup } from './sync.js';
import { setupFileDrop } from './file-drop.js';
import { setupProjectFiles, setupProjectThumbnails, THUMBNAIL_VERSION } from './project-files.js';
import { WebGLRenderer } from './vendor/three.module.js';

export const SCREENS = Object.freeze(['projects', 'editor', 'photo', 'designer', 'library', 'stock', 'inbox', 'settings', 'wiki', 'login']);
const SETTINGS_TABS = Object.freeze(['sync', 'printers', 'quotes', 'notifications', 'cad', 'about']);

const SAVE_DELAY = 350;
const TOAST_TIME = 4500;
const FIRST_BACKUP_DELAY = 30_000;
const ACTIVE_KEY = 'nubrelko-active';
const CAPTURE_KEY = 'plaxitor-capture-input';
const RECOVERED_PHOTO = './__native/recovered-photo.jpg';

const TEXT = Object.freeze({
  failed: 'Operace se nezdařila.',
  saving: 'Ukládám…',
  saved: 'Uloženo v zařízení',
  unsaved: 'Neuloženo · stáhni zálohu',
  onComputer: 'Projekty se ukládají v počítači',
  onPhone: 'Projekty se ukládají v telefonu',
  gone: 'Projekt už neexistuje.',
  itemGone: 'Položka už v Knihovně není.',
  invalidVersion: 'Model obsahuje neplatné údaje.',
  reloadTitle: 'Načíst poslední uložený stav?',
  reloadText: 'Neuložené změny budou zahozeny. Před pokračováním si stáhni zálohu.',
  reloadButton: 'Načíst uložený stav',
  copied: 'Vytvořena kopie: ',
  toLibrary: 'Kopie projektu uložena do Knihovny',
  deleteButton: 'Smazat projekt',
  deleteText: 'Smaže se tento projekt včetně jeho uložených verzí. Stažené zálohy zůstanou zachované.',
  newTitle: 'Nový projekt',
  renameTitle: 'Přejmenovat projekt',
  createButton: 'Vytvořit a otevřít',
  renameButton: 'Uložit název',
  removeText: 'Smaže se uložená kopie v Knihovně.',
  removeButton: 'Odebrat z Knihovny',
  itemName: 'Zadej název položky.',
  pickBody: 'Vyber alespoň jeden díl.',
  noBodies: 'Nejdřív vytvoř nebo otevři díl.',
  partsSaved: 'Díly uloženy do Knihovny.',
  versionRestored: 'Starší verze obnovena. Předchozí stav je uložený ve verzích.',
  settingsSaved: 'Nastavení uloženo',
  photoRecovered: 'Fotka z fotoaparátu byla obnovena.',
  ask: 'Pokračovat',
  confirm: 'Potvrdit',
  imported: (name) => `Záloha načtena jako nový projekt „${name}“.`,
});

// ---------------------------------------------------------------------------
// State

let repo = null;
let settings = { ...defaults };
let current = null; // the open project record, its document possibly ahead of the stored one
let active = 'projects';
let sequence = 0; // edits made to the open project
let savedSequence = 0; // edits stored
let saveTimer = null;
let saving = null; // the running save loop
let saveFailed = false;
let queue = Promise.resolve();
let projectRecords = [];
let projectTree = { roots: [], subs: new Map(), byId: new Map() };
let libraryItems = [];
const selectedTags = new Set();
let backup = desktopBackup({ enabled: false });

// Until the sign-in gate exists every device counts as signed in.
const signedIn = () => true;

const onDesktop = () => location.hostname === '127.0.0.1' && location.port === '18790';
const isPc = () => document.documentElement.classList.contains('pc');

// ---------------------------------------------------------------------------
// Small helpers

const $ = (id) => document.getElementById(id);
const messageOf = (e) => (e && typeof e.message === 'string' && e.message) || TEXT.failed;
const jsonCopy = (v) => JSON.parse(JSON.stringify(v));

function h(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (value === undefined || value === null || value === false) continue;
    if (key === 'class') node.className = value;
    else if (key === 'text') node.textContent = value;
    else node.setAttribute(key, value === true ? '' : String(value));
  }
  for (const child of children) if (child !== null && child !== undefined && child !== false) node.append(child);
  return node;
}

function icon(name, className = 'icon') {
  const svg = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
  svg.setAttribute('class', className);
  svg.setAttribute('aria-hidden', 'true');
  const use = document.createElementNS('http://www.w3.org/2000/svg', 'use');
  use.setAttribute('href', `#i-${name}`);
  svg.append(use);
  return svg;
}

function recall(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

function remember(key, value) {
  try {
    if (value === null) localStorage.removeItem(key);
    else localStorage.setItem(key, value);
  } catch { /* storage refused: the choice is only not remembered */ }
}

// Czech plural forms: 1 / 2–4 / 5 and more (and 0).
const plural = (n, one, few, many) => (n === 1 ? one : n >= 2 && n <= 4 ? few : many);
const bodyCount = (doc) => (Array.isArray(doc?.bodies) ? doc.bodies.length : 0);
// Bodies of a card's entry: a project summary counts them, a library item has its document.
const entryBodies = (entry) => (typeof entry?.bodyCount === 'number' ? entry.bodyCount : bodyCount(entry?.document));
function bodiesText(n) {
  return n === 0 ? 'prázdný' : `${n} ${plural(n, 'těleso', 'tělesa', 'těles')}`;
}

const dateFormat = new Intl.DateTimeFormat('cs-CZ', { day: 'numeric', month: 'numeric', year: 'numeric' });
const timeFormat = new Intl.DateTimeFormat('cs-CZ', {
  day: 'numeric', month: 'numeric', year: 'numeric', hour: 'numeric', minute: '2-digit',
});
function formatDate(iso, withTime = false) {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return '';
  return (withTime ? timeFormat : dateFormat).format(d);
}

// Comma-separated tags: trimmed, in Czech lower case, without repeats.
function parseTags(text) {
  const tags = [];
  for (const part of String(text ?? '').split(',')) {
    const tag = part.trim().toLocaleLowerCase('cs');
    if (tag && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

const pictureOf = (entry) => (typeof entry?.thumbnail === 'string' && entry.thumbnail.startsWith('data:image/') ? entry.thumbnail : null);

function pictureImage(src) {
  return h('img', { class: 'card-picture', src, alt: '', decoding: 'async' });
}

// The card's picture: the stored one, else a placeholder ("◇" with bodies,
// "＋" without). A picture of an older generation is shown until its
// successor is rendered.
function picture(entry) {
  const src = pictureOf(entry);
  if (src) return pictureImage(src);
  const empty = entryBodies(entry) === 0;
  return h('span', { class: `card-picture placeholder${empty ? ' empty' : ''}`, 'aria-hidden': 'true', text: empty ? '＋' : '◇' });
}

// ---------------------------------------------------------------------------
// Card pictures: rendered when a card with bodies and no current picture
// comes near the viewport, one at a time, cached in the repository. A
// project card holds a summary: its stored picture is read when the card
// comes near, its document only when a picture must be rendered.

let thumbnail; // the card-picture renderer; null without 3D, undefined until asked
let pictureObserver = null;
let pictures = Promise.resolve();
const watchedCards = new WeakMap(); // card → project record or library item

function pictureRenderer() {
  if (thumbnail === undefined) {
    try {
      const renderer = new WebGLRenderer({ canvas: document.createElement('canvas'), antialias: false, alpha: false });
      thumbnail = setupProjectThumbnails(renderer);
    } catch {
      thumbnail = null;
    }
  }
  return thumbnail;
}

const unloadedPicture = (entry) => entry?.hasThumbnail === true && !pictureOf(entry);
const needsPicture = (entry) => entryBodies(entry) > 0
  && !(entry.thumbnailVersion === THUMBNAIL_VERSION && (pictureOf(entry) || unloadedPicture(entry)));

async function loadCardPicture(card, entry) {
  if (unloadedPicture(entry)) {
    try {
      const src = await repo.getThumbnail(entry.id);
      if (src && !pictureOf(entry)) {
        entry.thumbnail = src;
        card.querySelector('.card-picture')?.replaceWith(pictureImage(src));
      }
    } catch { /* the placeholder stays */ }
  }
  if (needsPicture(entry)) renderCardPicture(card, entry);
}

// A card that left the page or sits in a hidden screen gets no picture.
const cardShown = (card) => card.isConnected && card.getClientRects().length > 0;

function renderCardPicture(card, entry) {
  pictures = pictures.then(async () => {
    if (!cardShown(card) || !needsPicture(entry) || !pictureRenderer()) return;
    card.dataset.picture = 'rendering';
    try {
      // a project card holds a summary: its document is read only now
      const source = entry.document ? entry : await repo.get(entry.id);
      if (source?.revision !== entry.revision) return;
      const src = await thumbnail(source.document.bodies);
      if (!src) return;
      if (await repo.cacheThumbnail(entry, src, THUMBNAIL_VERSION)) {
        entry.thumbnail = src;
        entry.thumbnailVersion = THUMBNAIL_VERSION;
      }
      card.querySelector('.card-picture')?.replaceWith(pictureImage(src));
    } catch {
      // the placeholder stays
    } finally {
      delete card.dataset.picture;
    }
  });
}

function watchPicture(card, entry) {
  if (typeof IntersectionObserver !== 'function') return;
  if (!unloadedPicture(entry) && (!needsPicture(entry) || pictureRenderer() === null)) return;
  pictureObserver ??= new IntersectionObserver((entries) => {
    for (const { target, isIntersecting } of entries) {
      if (!isIntersecting) continue;
      pictureObserver.unobserve(target);
      const watched = watchedCards.get(target);
      watchedCards.delete(target);
      if (watched) loadCardPicture(target, watched);
    }
  }, { rootMargin: '120px' });
  watchedCards.set(card, entry);
  pictureObserver.observe(card);
}

// Cards of a list that is rebuilt are no longer watched.
function unwatchPictures(list) {
  if (!pictureObserver) return;
  for (const card of list.querySelectorAll('.card')) {
    if (watchedCards.delete(card)) pictureObserver.unobserve(card);
  }
}

// ---------------------------------------------------------------------------
// Toast line, work queue, dialogs

let toastTimer = null;

function openModal() {
  for (const dialog of document.querySelectorAll('dialog[open]')) {
    try {
      if (dialog.matches(':modal')) return dialog;
    } catch {
      return dialog;
    }
  }
  return null;
}

// Shows a text for 4.5 seconds, inside the open modal dialog when there is
// one (anything outside it is behind the dialog), else on the page.
export function toast(text) {
  const line = $('toast');
  (openModal() ?? document.body).append(line);
  line.textContent = String(text);
  line.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { line.hidden = true; }, TOAST_TIME);
}

// Appends a task to the work queue. Tasks run one after another; a failing
// task shows its message and the queue goes on. The answer is the task's
// result (undefined when it failed).
export function run(task) {
  const step = queue.then(() => task()).then(undefined, (e) => {
    toast(messageOf(e));
    return undefined;
  });
  queue = step;
  return step;
}

let question = null; // { resolve, action, confirmed }

function finishQuestion(confirmed) {
  const q = question;
  if (!q) return;
  question = null;
  q.confirmed = confirmed;
  const dialog = $('confirm-dialog');
  if (dialog.open) dialog.close();
  q.resolve(confirmed);
}

function ask(title, text, label, style, action = null) {
  finishQuestion(false);
  $('confirm-title').textContent = title;
  $('confirm-text').textContent = text;
  $('confirm-text').hidden = !text;
  $('confirm-status').textContent = '';
  const ok = $('confirm-ok');
  ok.textContent = label;
  ok.className = `button ${style}`;
  ok.disabled = false;
  return new Promise((resolve) => {
    question = { resolve, action, confirmed: false };
    $('confirm-dialog').showModal();
  });
}

// The page's question: true when confirmed, false when closed otherwise.
export function plaxitorAsk(title, text = '', label = TEXT.ask) {
  return ask(String(title), String(text ?? ''), String(label ?? TEXT.ask), 'primary');
}

// A question about a destructive action: confirming runs the action through
// the work queue and closes the dialog afterwards.
export function confirmDialog(title, text, action, label = TEXT.confirm) {
  return ask(String(title), String(text ?? ''), String(label ?? TEXT.confirm), 'danger', action);
}

function bindConfirmDialog() {
  const dialog = $('confirm-dialog');
  $('confirm-ok').addEventListener('click', async (event) => {
    event.preventDefault();
    const q = question;
    if (!q) return;
    if (!q.action) {
      finishQuestion(true);
      return;
    }
    q.confirmed = true;
    $('confirm-ok').disabled = true;
    await run(q.action);
    if (question === q) finishQuestion(true);
  });
  dialog.querySelector('[value="cancel"]').addEventListener('click', (event) => {
    event.preventDefault();
    finishQuestion(false);
  });
  dialog.addEventListener('cancel', () => finishQuestion(question?.confirmed ?? false));
  dialog.addEventListener('close', () => {
    if (question && !dialog.open) finishQuestion(question.confirmed);
  });
}

// ---------------------------------------------------------------------------
// Header and save status

function setSaveStatus() {
  const status = $('saved');
  let text;
  let kind = '';
  if (saveFailed) {
    text = TEXT.unsaved;
    kind = 'error';
  } else if (current && sequence !== savedSequence) {
    text = TEXT.saving;
    kind = 'busy';
  } else if (current) {
    text = TEXT.saved;
  } else {
    text = isPc() ? TEXT.onComputer : TEXT.onPhone;
  }
  status.textContent = text;
  status.classList.toggle('error', kind === 'error');
  status.classList.toggle('busy', kind === 'busy');
}

function refreshHeader() {
  const title = current ? current.name : 'Morvanel';
  $('project-title').textContent = title;
  document.title = current ? `${current.name} – Morvanel` : 'Morvanel';
  $('header-back').hidden = active === 'projects';
  $('project-rename').hidden = !current;
  $('save-now').hidden = !current;
  $('open-editor').hidden = !current || active === 'editor';
  setSaveStatus();
}

// ---------------------------------------------------------------------------
// Editing and saving

function planSave() {
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = null;
    flush().catch(() => { /* shown in the banner */ });
  }, SAVE_DELAY);
}

function markEdited() {
  sequence += 1;
  saveFailed = false;
  setSaveStatus();
  planSave();
}

// A module reports a new document of the open project; it is stored a
// moment after the last edit.
export function editDocument(document) {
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
  while (current && sequence !== savedSequence) {
    const project = current;
    const taken = sequence;
    const name = project.name;
    const document = jsonCopy(project.document);
    let stored;
    try {
      stored = await repo.save(project.id, project.revision, { document, name });
    } catch (e) {
      if (project === current) showSaveError(e);
      throw e;
    }
    if (project !== current) return;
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
    if (active === 'editor') renderEditor();
  }
}

async function settleSaving() {
  while (saving) {
    try {
      await saving;
    } catch { /* the caller decides what is still pending */ }
  }
}

// Stores pending edits now. Fails when the save fails (the edits stay in
// memory and the banner offers a backup).
export async function flush() {
  clearTimeout(saveTimer);
  saveTimer = null;
  await settleSaving();
  if (!current || sequence === savedSequence) return;
  const task = saveLoop();
  saving = task;
  try {
    await task;
  } finally {
    if (saving === task) saving = null;
  }
}

function loadProject(record) {
  clearTimeout(saveTimer);
  saveTimer = null;
  current = record;
  sequence = 0;
  savedSequence = 0;
  hideSaveError();
  renderEditor();
  refreshHeader();
}

function closeProject() {
  loadProject(null);
  remember(ACTIVE_KEY, null);
}

// Drops the pending edits and takes the stored record again.
async function reloadStored() {
  if (!current) return;
  const id = current.id;
  clearTimeout(saveTimer);
  saveTimer = null;
  await settleSaving();
  const record = await repo.get(id);
  if (!record) {
    closeProject();
    await show('projects');
    throw new Error(TEXT.gone);
  }
  loadProject(record);
}

// ---------------------------------------------------------------------------
// Screens

const sections = () => document.querySelectorAll('[data-screen]');

function setFragment(name) {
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
    setFragment(active);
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
  active = screen;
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
}

export async function openProject(id, screen = 'editor') {
  await flush();
  const record = await repo.get(id);
  if (!record) throw new Error(TEXT.gone);
  loadProject(record);
  remember(ACTIVE_KEY, record.id);
  await show(screen);
}

// A project read from a file ({ name, document }) becomes a new root
// project, opened in the editor.
export async function importProject(project) {
  await flush();
  const record = await repo.create({ name: project.name, document: project.document });
  await openProject(record.id);
  toast(TEXT.imported(record.name));
  return record;
}

// ---------------------------------------------------------------------------
// Projects screen

// Roots and their sub-projects. A project is a sub-project when its parent
// exists and is itself a root; anything else is shown as a root, so no
// record is ever left out of the list.
function buildTree(records) {
  const byId = new Map(records.map((r) => [r.id, r]));
  const parentOf = (r) => (typeof r.parentId === 'string' && r.parentId !== r.id ? byId.get(r.parentId) : undefined);
  const subs = new Map();
  const roots = [];
  for (const r of records) {
    const parent = parentOf(r);
    if (parent && !parentOf(parent)) {
      if (!subs.has(parent.id)) subs.set(parent.id, []);
      subs.get(parent.id).push(r);
    } else {
      roots.push(r);
    }
  }
  const byCreation = (a, b) => String(a.createdAt).localeCompare(String(b.createdAt));
  for (const list of subs.values()) list.sort(byCreation);
  // A root moves up when any of its sub-projects changed.
  const latest = (r) => (subs.get(r.id) ?? []).reduce((t, s) => (String(s.updatedAt) > t ? String(s.updatedAt) : t), String(r.updatedAt));
  const order = new Map(roots.map((r) => [r.id, latest(r)]));
  roots.sort((a, b) => (order.get(a.id) < order.get(b.id) ? 1 : order.get(a.id) > order.get(b.id) ? -1 : 0));
  return { roots, subs, byId };
}

function projectMeta(record) {
  return `${formatDate(record.updatedAt)} · ${bodiesText(entryBodies(record))}`;
}

function projectCard(root, subs) {
  const isOpen = current?.id === root.id;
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
      const subOpen = current?.id === sub.id;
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

async function renderProjects(reload) {
  if (reload) {
    projectRecords = await repo.listSummaries();
    projectTree = buildTree(projectRecords);
  }
  const query = $('project-search').value;
  const { roots, subs } = projectTree;
  $('project-search-row').hidden = projectRecords.length < 2 && query.trim() === '';
  const subTotal = projectRecords.length - roots.length;
  $('project-count').textContent = projectRecords.length === 0 ? ''
    : `${roots.length} ${plural(roots.length, 'projekt', 'projekty', 'projektů')}`
      + (subTotal ? ` · ${subTotal} ${plural(subTotal, 'podprojekt', 'podprojekty', 'podprojektů')}` : '');

  const out = document.createDocumentFragment();
  for (const root of roots) {
    const children = subs.get(root.id) ?? [];
    if (matchesQuery(query, root.name)) out.append(projectCard(root, children));
    else {
      const found = children.filter((s) => matchesQuery(query, s.name));
      if (found.length) out.append(projectCard(root, found));
    }
  }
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

async function refreshProjectViews() {
  if (active === 'projects') await renderProjects(true);
  else if (active === 'editor') renderEditor();
}

async function renameProject(id, name) {
  if (current?.id === id) {
    current.name = String(name).trim() || current.name;
    markEdited();
    await flush();
  } else {
    const record = await repo.get(id);
    if (!record) throw new Error(TEXT.gone);
    await repo.save(id, record.revision, { name });
  }
  await refreshProjectViews();
}

async function copyProject(id) {
  if (current?.id === id) await flush();
  const record = await repo.get(id);
  if (!record) throw new Error(TEXT.gone);
  const copy = await repo.create({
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
  if (current?.id === id) await flush();
  await repo.saveToLibrary(id);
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
  const closing = current !== null && (current.id === id || current.parentId === id);
  if (closing) {
    clearTimeout(saveTimer);
    saveTimer = null;
    await settleSaving();
  }
  try {
    await repo.remove(id);
  } catch (e) {
    if (closing && current && sequence !== savedSequence) planSave();
    throw e;
  }
  if (closing) closeProject();
  await refreshProjectViews();
}

// ---------------------------------------------------------------------------
// Card menus: one open at a time, kept between the header and a fixed
// navigation bar.

let menuOwner = null;

function closeMenu() {
  const menu = $('card-menu');
  if (!menu || menu.hidden) return;
  menu.hidden = true;
  menu.replaceChildren();
  menuOwner?.setAttribute('aria-expanded', 'false');
  menuOwner = null;
}

function placeMenu(menu, button) {
  const margin = 6;
  const anchor = button.getBoundingClientRect();
  let top = document.querySelector('.app-header').getBoundingClientRect().bottom;
  const banner = $('save-error');
  if (!banner.hidden) top = Math.max(top, banner.getBoundingClientRect().bottom);
  top += margin;
  const nav = document.querySelector('.app-nav').getBoundingClientRect();
  const navAtBottom = nav.width > nav.height && nav.top > window.innerHeight / 2;
  const bottom = (navAtBottom ? nav.top : window.innerHeight) - margin;
  menu.style.maxHeight = '';
  menu.style.top = '0px';
  menu.style.left = '0px';
  let height = menu.offsetHeight;
  if (height > bottom - top) {
    menu.style.maxHeight = `${Math.max(80, bottom - top)}px`;
    height = menu.offsetHeight;
  }
  let y = anchor.bottom + 4;
  if (y + height > bottom) {
    const above = anchor.top - 4 - height;
    y = above >= top ? above : Math.max(top, bottom - height);
  }
  const width = menu.offsetWidth;
  const x = Math.min(Math.max(margin, anchor.right - width), window.innerWidth - width - margin);
  menu.style.top = `${Math.round(y)}px`;
  menu.style.left = `${Math.round(Math.max(margin, x))}px`;
}

function toggleMenu(button, items) {
  if (menuOwner === button) {
    closeMenu();
    return;
  }
  closeMenu();
  if (!items.length) return;
  const menu = $('card-menu');
  menu.replaceChildren(...items.map((item) => (item === null ? h('hr')
    : h('button', { type: 'button', role: 'menuitem', class: item.danger ? 'danger' : null, text: item.label }))));
  const buttons = items.filter((i) => i !== null);
  menu.querySelectorAll('button').forEach((b, i) => b.addEventListener('click', () => {
    closeMenu();
    buttons[i].action();
  }));
  menu.hidden = false;
  menuOwner = button;
  button.setAttribute('aria-expanded', 'true');
  placeMenu(menu, button);
  menu.querySelector('button')?.focus({ preventScroll: true });
}

function bindMenuClosing() {
  const menu = $('card-menu');
  document.addEventListener('pointerdown', (event) => {
    if (menu.hidden) return;
    if (menu.contains(event.target) || menuOwner?.contains(event.target)) return;
    closeMenu();
  }, true);
  window.addEventListener('scroll', (event) => {
    if (!menu.hidden && !menu.contains(event.target)) closeMenu();
  }, true);
  window.addEventListener('resize', closeMenu);
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && !menu.hidden) {
      const owner = menuOwner;
      closeMenu();
      owner?.focus();
    }
  });
}

// ---------------------------------------------------------------------------
// Name dialog

let naming = null; // { mode: 'create' | 'sub' | 'rename', root, project, from, proposed }

function openNameDialog(state) {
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
        else record = await repo.create({ name, parentId: state.mode === 'sub' ? state.root.id : null });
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

// ---------------------------------------------------------------------------
// Editor screen (the summary of the open project until the 3D editor arrives)

function renderEditor() {
  $('editor-empty').hidden = current !== null;
  $('editor-panel').hidden = current === null;
  if (!current) return;
  const bodies = Array.isArray(current.document?.bodies) ? current.document.bodies : [];
  $('editor-name').textContent = current.name;
  $('editor-meta').textContent = `${bodiesText(bodies.length)} · upraveno ${formatDate(current.updatedAt, true)}`;
  const list = $('editor-bodies');
  if (!bodies.length) {
    list.replaceChildren(h('li', { class: 'list-note', text: 'Projekt zatím nemá žádná tělesa.' }));
    return;
  }
  list.replaceChildren(...bodies.map((body) => {
    const swatch = h('span', { class: 'swatch' });
    if (typeof body.color === 'string' && /^#[0-9a-fA-F]{6}$/.test(body.color)) swatch.style.background = body.color;
    return h('li', {}, swatch,
      h('span', { text: typeof body.name === 'string' && body.name ? body.name : BODY_NAMES[body.type] ?? 'Těleso' }),
      h('span', { class: 'body-kind', text: BODY_NAMES[body.type] ?? '' }));
  }));
}

// ---------------------------------------------------------------------------
// Saved versions

function openVersions() {
  if (!current) throw new Error(TEXT.gone);
  const entries = Array.isArray(current.recovery) ? current.recovery : [];
  const list = $('versions-list');
  $('versions-status').textContent = '';
  if (!entries.length) {
    list.replaceChildren(h('li', { class: 'dialog-text', text: 'Zatím tu nejsou žádné uložené verze.' }));
  } else {
    const project = current;
    list.replaceChildren(...entries.map((entry) => {
      const info = `${bodyCount(entry?.document)} těles${entry?.source === 'sync' ? ' · z druhého zařízení' : ''}`;
      const button = h('button', { type: 'button' },
        h('span', { text: formatDate(entry?.savedAt, true) || '—' }),
        h('span', { class: 'version-info', text: info }));
      button.addEventListener('click', () => run(() => restoreVersion(project, entry)));
      return h('li', {}, button);
    }));
  }
  $('versions-dialog').showModal();
}

async function restoreVersion(project, entry) {
  if (current !== project) throw new Error(TEXT.gone);
  if (!validDocument(entry?.document)) {
    $('versions-status').textContent = TEXT.invalidVersion;
    return;
  }
  $('versions-dialog').close();
  editDocument(jsonCopy(entry.document));
  await flush();
  renderEditor();
  toast(TEXT.versionRestored);
}

// ---------------------------------------------------------------------------
// Library

async function renderLibrary(reload) {
  if (reload) libraryItems = await repo.listLibrary();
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

async function openLibraryItem(id) {
  const item = await repo.getLibraryItem(id);
  if (!item) throw new Error(TEXT.itemGone);
  const record = await repo.create({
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
  // "Vložit do projektu" joins this menu with the 3D editor.
  return [
    { label: 'Název a štítky', action: () => openItemDialog(item) },
    null,
    {
      label: 'Odebrat',
      danger: true,
      action: () => confirmDialog(`Odebrat „${item.name}“?`, TEXT.removeText, async () => {
        await repo.removeFromLibrary(item.id);
        if (active === 'library') await renderLibrary(true);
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
        await repo.editLibraryItem(item.id, name, parseTags($('library-item-tags').value));
      } catch (e) {
        status.textContent = messageOf(e);
        return;
      }
      itemDialog.close();
      if (active === 'library') await renderLibrary(true);
    });
  });

  const saveDialog = $('library-save-dialog');
  $('library-save-cancel').addEventListener('click', () => saveDialog.close());
  $('library-save-form').addEventListener('submit', (event) => {
    event.preventDefault();
    const status = $('library-save-status');
    const project = current;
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
        await repo.storeLibraryParts({ name, tags: parseTags($('library-save-tags').value), bodies: jsonCopy(bodies) });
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
  const bodies = Array.isArray(current?.document?.bodies) ? current.document.bodies : [];
  if (!current || !bodies.length) throw new Error(TEXT.noBodies);
  const anySelected = bodies.some((b) => b.id === selectedId);
  $('library-save-bodies').replaceChildren(...bodies.map((body) => {
    const box = h('input', { type: 'checkbox', 'data-body': body.id });
    box.checked = anySelected ? body.id === selectedId : true;
    return h('label', { class: 'check' }, box,
      h('span', { text: typeof body.name === 'string' && body.name ? body.name : BODY_NAMES[body.type] ?? 'Těleso' }));
  }));
  $('library-save-name').value = current.name;
  $('library-save-tags').value = '';
  $('library-save-status').textContent = '';
  $('library-save-dialog').showModal();
}

// ---------------------------------------------------------------------------
// Settings

function selectSettingsTab(name) {
  const tab = SETTINGS_TABS.includes(name) ? name : 'printers';
  for (const button of document.querySelectorAll('[data-settings-tab]')) {
    const selected = button.dataset.settingsTab === tab;
    button.setAttribute('aria-selected', selected ? 'true' : 'false');
    button.tabIndex = selected ? 0 : -1;
  }
  for (const panel of document.querySelectorAll('[data-settings-panel]')) panel.hidden = panel.dataset.settingsPanel !== tab;
}

function fillSettingsForm() {
  for (const key of Object.keys(defaults)) {
    const control = $(`setting-${key}`);
    if (!control) continue;
    if (control.type === 'checkbox') control.checked = settings[key] === true;
    else control.value = String(settings[key]);
  }
  $('about-version').textContent = String(APP_VERSION_CODE);
  $('about-storage').textContent = `${isPc() ? TEXT.onComputer : TEXT.onPhone}.`;
}

// Every member of the defaults from its control "setting-" + name; the
// repository cleans the result.
function readSettingsForm() {
  const out = { ...settings };
  for (const [key, fallback] of Object.entries(defaults)) {
    const control = $(`setting-${key}`);
    if (!control) continue;
    if (control.type === 'checkbox') out[key] = control.checked;
    else if (typeof fallback === 'boolean') out[key] = control.value === 'true';
    // An emptied number field falls back to the default, not to 0.
    else if (typeof fallback === 'number') out[key] = control.value.trim() === '' ? Number.NaN : Number(control.value);
    else out[key] = control.value;
  }
  return out;
}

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
    document.documentElement.classList.toggle('pc', wide.matches && !coarse.matches && !hasBridge());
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
  backup.schedule();
}

// Every completed write of the repository schedules a desktop backup.
function withWriteHooks(repository) {
  const wrapped = { ...repository };
  for (const name of ['create', 'save', 'remove', 'saveToLibrary', 'storeLibraryParts', 'editLibraryItem', 'removeFromLibrary']) {
    wrapped[name] = async (...args) => {
      const result = await repository[name](...args);
      afterWrite();
      return result;
    };
  }
  return wrapped;
}

async function restoreActive() {
  const id = recall(ACTIVE_KEY);
  if (!id) return;
  const record = await repo.get(id);
  if (record) loadProject(record);
}

function bindNavigation() {
  for (const button of document.querySelectorAll('[data-nav]')) {
    button.addEventListener('click', () => run(() => show(button.dataset.nav)));
  }
  const newProject = () => run(() => openNameDialog({ mode: 'create', from: active }));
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

function bindControls() {
  setupProjectFiles({
    getProject: () => (current ? { name: current.name, document: current.document } : null),
    editor: null,
    importProject,
    onQuote: null,
    run,
    toast,
  });
  bindConfirmDialog();
  bindNameDialog();
  bindLibraryDialogs();
  bindMenuClosing();

  $('project-rename').addEventListener('click', () => {
    if (current) run(() => openNameDialog({ mode: 'rename', project: current }));
  });
  $('save-now').addEventListener('click', () => run(() => flush()));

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

  $('save-error-retry').addEventListener('click', () => run(() => flush()));
  $('save-error-reload').addEventListener('click', () => {
    confirmDialog(TEXT.reloadTitle, TEXT.reloadText, () => reloadStored(), TEXT.reloadButton);
  });

  $('versions-open').addEventListener('click', () => run(() => openVersions()));
  $('library-save-open').addEventListener('click', () => run(() => openLibrarySave()));

  $('settings-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run(async () => {
      settings = await repo.saveSettings(readSettingsForm());
      fillSettingsForm();
      toast(TEXT.settingsSaved);
    });
  });
  for (const tab of document.querySelectorAll('[data-settings-tab]')) {
    tab.addEventListener('click', () => selectSettingsTab(tab.dataset.settingsTab));
  }
  selectSettingsTab('printers');

  // Toasts shown inside a dialog go back to the page when it closes.
  document.addEventListener('close', () => {
    const line = $('toast');
    if (line.parentElement !== document.body && !line.closest('dialog[open]')) document.body.append(line);
  }, true);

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
    if (current && sequence !== savedSequence) {
      event.preventDefault();
      event.returnValue = '';
    }
  });
  const storeNow = () => {
    if (current && sequence !== savedSequence) flush().catch(() => { /* shown in the banner */ });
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
  try {
    await askPersistentStorage();
    const repository = await openRepository();
    await repository.migrate();
    repo = withWriteHooks(repository);
    backup = desktopBackup({ enabled: onDesktop() });
    window.addEventListener('plaxitor-local-change', afterWrite);
    backup.schedule(FIRST_BACKUP_DELAY);
    settings = await repo.settings();
    // Feature modules are set up here, each with the callbacks it needs.
    setupFileDrop({ toast, screen: () => (active === 'editor' && current ? 'editor' : active) });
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
