// Card pictures of the projects and library screens: the stored picture or
// a placeholder, and a new picture rendered when a card with bodies and no
// current picture comes near the viewport, one at a time, cached in the
// repository. A project card holds a summary: its stored picture is read
// when the card comes near, its document only when a picture must be
// rendered.

import { THUMBNAIL_VERSION } from './project-files.js';
import { h } from './app-dom.js';
import { entryBodies } from './app-text.js';
import { shell } from './app-state.js';

export const pictureOf = (entry) => (typeof entry?.thumbnail === 'string' && entry.thumbnail.startsWith('data:image/') ? entry.thumbnail : null);

function pictureImage(src) {
  return h('img', { class: 'card-picture', src, alt: '', decoding: 'async' });
}

// The card's picture: the stored one, else a placeholder ("◇" with bodies,
// "＋" without). A picture of an older generation is shown until its
// successor is rendered.
export function picture(entry) {
  const src = pictureOf(entry);
  if (src) return pictureImage(src);
  const empty = entryBodies(entry) === 0;
  return h('span', { class: `card-picture placeholder${empty ? ' empty' : ''}`, 'aria-hidden': 'true', text: empty ? '＋' : '◇' });
}

let thumbnail; // the editor's card-picture renderer; null without 3D, undefined until asked
let pictureObserver = null;
let pictures = Promise.resolve();
const watchedCards = new WeakMap(); // card → project record or library item
let loadEditor = async () => shell.editor;

// loadEditor(): a promise of the 3D editor, which is loaded the first time
// a picture must be drawn.
export function setPictureSource(load) {
  loadEditor = load;
}

async function pictureRenderer() {
  // the pictures are drawn by the editor's one renderer
  if (thumbnail === undefined) {
    let editor;
    try {
      editor = shell.editor ?? await loadEditor();
    } catch {
      return null; // not loaded now; the next picture asks again
    }
    if (!editor) return null;
    thumbnail = editor.available && typeof editor.thumbnail === 'function' ? editor.thumbnail : null;
  }
  return thumbnail;
}

const unloadedPicture = (entry) => entry?.hasThumbnail === true && !pictureOf(entry);
const needsPicture = (entry) => entryBodies(entry) > 0
  && !(entry.thumbnailVersion === THUMBNAIL_VERSION && (pictureOf(entry) || unloadedPicture(entry)));

async function loadCardPicture(card, entry) {
  if (unloadedPicture(entry)) {
    try {
      const src = await shell.repo.getThumbnail(entry.id);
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
    if (!cardShown(card) || !needsPicture(entry) || !(await pictureRenderer())) return;
    card.dataset.picture = 'rendering';
    try {
      // a project card holds a summary: its document is read only now
      const source = entry.document ? entry : await shell.repo.get(entry.id);
      if (source?.revision !== entry.revision) return;
      const src = await thumbnail(source.document.bodies);
      if (!src) return;
      if (await shell.repo.cacheThumbnail(entry, src, THUMBNAIL_VERSION)) {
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

export function watchPicture(card, entry) {
  if (typeof IntersectionObserver !== 'function') return;
  if (!unloadedPicture(entry) && (!needsPicture(entry) || thumbnail === null)) return;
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
export function unwatchPictures(list) {
  if (!pictureObserver) return;
  for (const card of list.querySelectorAll('.card')) {
    if (watchedCards.delete(card)) pictureObserver.unobserve(card);
  }
}
