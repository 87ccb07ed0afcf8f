// The editor on a phone: a bottom bar ("Přidat", "Vybrat", "Díly") over
// the 3D view opens a sheet with one task group at a time, whose buttons
// press the tools of the registry; the part's properties are split into
// task sections with one open at a time; a dimension-edit request opens the
// size field of the precise panel; while the CAD edge dialog is open the
// editor cannot be left.

import { h } from './app-dom.js';
import { GROUPS, TOOLS, pressTool, toolPresent, toolEnabled } from './editor-tools.js';

const BAR = Object.freeze([
  ['add', 'Přidat', ['add']],
  ['pick', 'Vybrat', ['pick']],
  ['parts', 'Díly', ['parts', 'edit']],
]);

// The task sections of the properties and the boxes each one shows.
export const SECTIONS = Object.freeze([
  ['place', 'Poloha a rozměr'],
  ['shape', 'Tvar a úpravy'],
  ['colors', 'Barvy a materiál'],
  ['measure', 'Měření a reference'],
  ['part', 'Díl a historie'],
]);

const byId = (id) => document.getElementById(id);
const isPc = () => document.documentElement.classList.contains('pc');

/*
 * setupMobileEditor({ available, openSculpt }) → { openSheet, closeSheet, sheet }
 */
export function setupMobileEditor({ available = true, openSculpt = null } = {}) {
  const panel = byId('editor-panel');
  if (!available || !panel) return { openSheet() {}, closeSheet() {}, sheet: () => null };
  let current = null;

  const title = h('h2', { id: 'mobile-sheet-title', class: 'mobile-sheet-title' });
  const list = h('div', { id: 'mobile-sheet-tools', class: 'mobile-sheet-tools' });
  const close = h('button', { type: 'button', id: 'mobile-sheet-close', class: 'button small', text: 'Zavřít' });
  const sheet = h('section', { id: 'mobile-sheet', class: 'mobile-sheet', 'aria-labelledby': 'mobile-sheet-title' }, title, list, close);
  sheet.hidden = true;
  const buttons = BAR.map(([id, label]) => {
    const b = h('button', { type: 'button', id: `mobile-${id}`, class: 'mobile-bar-button', text: label, 'aria-expanded': 'false' });
    b.addEventListener('click', () => (current === id ? closeSheet() : openSheet(id)));
    return b;
  });
  const bar = h('nav', { id: 'mobile-bar', class: 'mobile-bar', 'aria-label': 'Editor' }, ...buttons);
  close.addEventListener('click', () => closeSheet());

  function render() {
    if (!current) return;
    const [, , groups] = BAR.find(([id]) => id === current);
    title.textContent = GROUPS[groups[0]];
    const rows = [];
    for (const group of groups) {
      if (group !== groups[0]) rows.push(h('h3', { class: 'mobile-sheet-sub', text: GROUPS[group] }));
      for (const tool of TOOLS.filter((t) => t.group === group && toolPresent(t, { layout: 'phone' }))) {
        const b = h('button', { type: 'button', class: 'button small', 'data-tool': tool.id, text: tool.label });
        b.disabled = !toolEnabled(tool, { layout: 'phone' });
        b.addEventListener('click', () => pressTool(tool, { layout: 'phone' }));
        rows.push(b);
      }
    }
    if (current === 'add' && openSculpt) {
      const b = h('button', { type: 'button', class: 'button small', 'data-tool': 'sculpt', text: 'Štětce (tvarování)' });
      b.addEventListener('click', () => openSculpt());
      rows.push(b);
    }
    list.replaceChildren(...rows);
  }

  function openSheet(id) {
    current = id;
    sheet.hidden = false;
    for (const b of buttons) b.setAttribute('aria-expanded', String(b.id === `mobile-${id}`));
    render();
  }
  function closeSheet() {
    current = null;
    sheet.hidden = true;
    for (const b of buttons) b.setAttribute('aria-expanded', 'false');
  }

  // The bar sits right under the 3D view; the sheet slides over the page.
  const view = byId('editor-view');
  if (view) view.after(bar);
  else panel.append(bar);
  panel.append(sheet);

  // Task sections of the properties: one open at a time.
  const sectionBar = h('div', { id: 'mobile-sections', class: 'mobile-sections', role: 'tablist', 'aria-label': 'Úkoly' },
    ...SECTIONS.map(([id, label]) => {
      const b = h('button', { type: 'button', role: 'tab', class: 'mobile-section', 'data-section': id, text: label, 'aria-selected': String(id === 'place') });
      b.addEventListener('click', () => openSection(id));
      return b;
    }));
  function openSection(id) {
    const side = byId('editor-3d')?.querySelector('.editor-side') ?? byId('editor-3d');
    side?.setAttribute('data-section', id);
    for (const b of sectionBar.children) b.setAttribute('aria-selected', String(b.dataset.section === id));
  }
  const props = byId('editor-props');
  props?.before(sectionBar);
  openSection('place');

  // On the phone a request to edit one dimension opens the precise panel's
  // size field for that axis.
  document.addEventListener('plaxitor:edit-dimension', (event) => {
    if (isPc()) return;
    const axis = Number(event.detail?.axis ?? event.detail);
    if (![0, 1, 2].includes(axis)) return;
    openSection('place');
    byId('tt-mode-size')?.click();
    byId(`tt-axis-${axis}`)?.click();
    const field = byId('tt-value');
    field?.scrollIntoView?.({ block: 'nearest' });
    field?.focus();
    field?.select?.();
  });

  // Leaving the editor while the edge dialog of the CAD tools is open.
  document.addEventListener('click', (event) => {
    if (isPc() || !byId('cad-edge-dialog')?.open) return;
    if (event.target instanceof Element && event.target.closest('[data-nav], #header-back, .brand')) {
      event.preventDefault();
      event.stopImmediatePropagation();
    }
  }, true);

  return { openSheet, closeSheet, sheet: () => current };
}
