// The reduced-motion switch: "plaxitor-reduced-motion" holds "1" (on) or
// "0" (off); while it is unset the system's preference decides. On, the
// root element gets the class `reduce-motion`, which turns the page's
// transitions and animations off.

import { recall, remember } from './app-dom.js';

export const REDUCED_MOTION_KEY = 'plaxitor-reduced-motion';
export const REDUCED_MOTION_CLASS = 'reduce-motion';

// Whether motion is reduced, from the stored choice and the system's
// preference.
export function motionReduced(stored, systemPrefers) {
  if (stored === '1') return true;
  if (stored === '0') return false;
  return systemPrefers === true;
}

// toggle: the switch (a checkbox) in the settings, when there is one.
export function setupReducedMotion({ toggle = null } = {}) {
  const system = matchMedia('(prefers-reduced-motion: reduce)');
  const apply = () => {
    const on = motionReduced(recall(REDUCED_MOTION_KEY), system.matches);
    document.documentElement.classList.toggle(REDUCED_MOTION_CLASS, on);
    if (toggle) toggle.checked = on;
    return on;
  };
  apply();
  system.addEventListener('change', apply);
  toggle?.addEventListener('change', () => {
    remember(REDUCED_MOTION_KEY, toggle.checked ? '1' : '0');
    apply();
  });
  return { apply };
}
