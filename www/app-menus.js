// Card menus: one open at a time, placed below its button (or above when it
// does not fit), kept between the header and a fixed navigation bar, closed
// on scrolling, resizing, Escape or a press outside.

import { $, h } from './app-dom.js';

let menuOwner = null;

export function closeMenu() {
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

// items: { label, action, danger } or null for a separator.
export function toggleMenu(button, items) {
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

export function bindMenuClosing() {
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
