// Screens: the shell's register of screens and the switch between them. A
// screen module registers itself (name, enter, leave, refresh); the shell
// switches by name. This module imports no screen: the save loop's flush
// and the header come in as callbacks (`setScreenHooks`).

import { shell, SCREENS, signedIn } from './app-state.js';
import { closeMenu } from './app-menus.js';

const screens = new Map();
const hooks = {
  flush: async () => {},
  switched: () => {},
};

const sections = () => document.querySelectorAll('[data-screen]');

/*
 * registerScreen(name, { enter, leave, refresh })
 * enter(): draws the screen when it is shown (may be async; the section is
 * busy until it settles); leave(): when another screen is shown instead;
 * refresh(): redraws it in place after its data changed (refreshActive).
 * A screen without a module (a section of index.html only) needs no entry.
 */
export function registerScreen(name, { enter = () => {}, leave = () => {}, refresh = null } = {}) {
  screens.set(name, { enter, leave, refresh });
}

// flush(): stores pending edits (a failure keeps the current screen);
// switched(): after the active screen changed, before it is drawn.
export function setScreenHooks({ flush, switched } = {}) {
  if (flush) hooks.flush = flush;
  if (switched) hooks.switched = switched;
}

const known = (name) => SCREENS.includes(name) || screens.has(name);

export function setFragment(name) {
  history.replaceState(history.state, '', `${location.pathname}${location.search}#${name}`);
}

// Switches screens. Pending edits are stored first; when that fails the
// current screen stays and the failure goes to the caller.
export async function show(name) {
  let screen = known(name) ? name : 'projects';
  if (!signedIn()) screen = 'login';
  else if (screen === 'login') screen = 'projects';
  try {
    await hooks.flush();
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
  const previous = shell.active;
  shell.active = screen;
  for (const [other, entry] of screens) {
    if (other !== screen) entry.leave(previous === other);
  }
  hooks.switched(screen);
  try {
    await screens.get(screen)?.enter();
  } finally {
    setFragment(screen);
    window.scrollTo(0, 0);
    section.removeAttribute('aria-busy');
  }
}

// Redraws the active screen in place, when it has a refresh.
export async function refreshActive() {
  await screens.get(shell.active)?.refresh?.();
}
