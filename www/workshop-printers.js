// "Moje tiskárny" on the settings tab "Tiskárny": the workshop's printers
// with their power, wear, build volume and maintenance, the form that adds
// and edits them, the default printer, and the active printer of the rest
// of the client kept equal to it.

import { h } from './app-dom.js';
import { formatNumber } from './format.js';
import { saveActivePrinter, loadActivePrinter, printerCatalog, printerBrands, catalogSpeed, bedText } from './printer-catalog.js';
import { matchesQuery } from './filament-catalog.js';
import { logFigures, maintenanceFigures, maintenanceText, printerRecord } from './print-log.js';

const byId = (id) => document.getElementById(id);
const num = (v, d = 2) => formatNumber(Number(v), d, { group: false });

const FIELDS = Object.freeze([
  ['name', 'Název / model', 'text'], ['watts', 'Příkon (W)', 'decimal'], ['wearPerHour', 'Opotřebení (Kč/h)', 'decimal'],
  ['bedX', 'Podložka X (mm)', 'decimal'], ['bedY', 'Podložka Y (mm)', 'decimal'], ['bedZ', 'Výška Z (mm)', 'decimal'],
  ['nozzle', 'Tryska (mm)', 'decimal'], ['speed', 'Rychlost (mm/s)', 'decimal'], ['timeFactor', 'Korekce času', 'decimal'],
  ['accel', 'Zrychlení (mm/s²)', 'decimal'], ['serviceIntervalHours', 'Údržba po (h)', 'decimal'], ['note', 'Poznámka', 'text'],
]);
const DEFAULTS = Object.freeze({ watts: 130, wearPerHour: 11, bedX: 255, bedY: 255, bedZ: 260, nozzle: 0.4, speed: 150, timeFactor: 1, serviceIntervalHours: 100 });

const NO_MATCH = 'Žádná tiskárna v katalogu neodpovídá hledání — zadej ji ručně níže.';
const PRUSA_WORDS = 'Průša Prusa Research';
const catalogLine = (p) => `${bedText(p)} · ${formatNumber(p.watts)} W · ${formatNumber(p.wearPerHour)} Kč/h`;

// The catalogue entries of a brand (every brand when empty) that the search
// matches, with their index in the catalogue.
export function catalogMatches(brand, query) {
  const out = [];
  printerCatalog.forEach((p, index) => {
    if (brand && p.brand !== brand) return;
    if (matchesQuery(query, p.brand, p.model, p.name, p.note, p.brand === 'Prusa' ? PRUSA_WORDS : '')) out.push({ entry: p, index });
  });
  return out;
}

// The form's values for a catalogue entry: a new printer with its figures,
// no correction yet and the typical speed of its kind.
export function catalogForm(entry) {
  return {
    name: entry.name, watts: entry.watts, wearPerHour: entry.wearPerHour, bedX: entry.bedX, bedY: entry.bedY, bedZ: entry.bedZ,
    nozzle: entry.nozzle, note: entry.note ?? '', timeFactor: 1, speed: catalogSpeed(entry),
  };
}

// A round bed and a resin printer stay marked on the workshop's record, so
// the fit check and the print dialog keep treating them as such.
const catalogMarks = (entry) => ({
  ...(entry?.bedShape === 'round' ? { bedShape: 'round' } : {}),
  ...(entry?.technology === 'resin' ? { technology: 'resin' } : {}),
});

export const defaultPrinter = (printers) => printers.find((p) => p?.isDefault) ?? printers[0] ?? null;

function buildSection() {
  const panel = byId('settings-panel-printers');
  if (!panel) return null;
  const form = h('form', { id: 'workshop-printer-form', class: 'settings-form', novalidate: true },
    h('div', { class: 'stock-form-grid' }, ...FIELDS.map(([name, label, mode]) => h('label', {}, `${label} `,
      h('input', { name, type: 'text', inputmode: mode === 'decimal' ? 'decimal' : null, maxlength: name === 'name' ? '80' : name === 'note' ? '100' : null, autocomplete: 'off' })))),
    h('div', { class: 'form-actions' },
      h('button', { type: 'button', class: 'button', id: 'workshop-printer-cancel', text: 'Zrušit úpravu', hidden: true }),
      h('button', { type: 'submit', class: 'button primary', id: 'workshop-printer-save', text: 'Přidat tiskárnu' })));
  const picker = h('fieldset', { class: 'printer-picker', id: 'workshop-printer-picker' },
    h('legend', { text: 'Vybrat z katalogu' }),
    h('div', { class: 'printer-picker-filters' },
      h('select', { id: 'printer-picker-brand', 'aria-label': 'Značka' },
        h('option', { value: '', text: `Všechny značky (${printerBrands.length})` }),
        ...printerBrands.map((b) => h('option', { value: b, text: b }))),
      h('input', { id: 'printer-picker-search', type: 'search', placeholder: 'Hledat model…', 'aria-label': 'Hledat v katalogu', autocomplete: 'off', spellcheck: 'false' })),
    h('ul', { id: 'printer-picker-list', class: 'printer-picker-list' }),
    h('p', { id: 'printer-picker-status', class: 'stock-notice', role: 'status' }));
  const details = h('details', { id: 'workshop-printer-details' }, h('summary', { text: '＋ Přidat tiskárnu' }), picker, form);
  const section = h('section', { id: 'workshop-printers', class: 'panel-card' },
    h('h2', { text: 'Moje tiskárny' }),
    h('div', { id: 'workshop-printer-cards', class: 'print-log-list' }),
    details,
    h('p', { class: 'stock-notice', 'data-stock-notice': 'printers', role: 'status' }));
  panel.prepend(section);
  return section;
}

export function setupWorkshopPrinters(services) {
  const { state } = services;
  const section = buildSection();
  if (!section) return null;
  const form = byId('workshop-printer-form');
  const field = (name) => form.elements.namedItem(name);
  let editing = null;
  let picked = null;
  let adopted = false;

  function fillPicker() {
    const rows = catalogMatches(byId('printer-picker-brand').value, byId('printer-picker-search').value).map(({ entry, index }) => h('li', {},
      h('button', { type: 'button', 'data-catalog-index': String(index) }, h('strong', { text: entry.name }), h('small', { text: catalogLine(entry) }))));
    byId('printer-picker-list').replaceChildren(...(rows.length > 0 ? rows : [h('li', { class: 'printer-picker-empty', text: NO_MATCH })]));
  }
  byId('printer-picker-brand').addEventListener('change', fillPicker);
  byId('printer-picker-search').addEventListener('input', fillPicker);
  byId('printer-picker-list').addEventListener('click', (event) => {
    const button = event.target.closest('[data-catalog-index]');
    if (!button) return;
    const entry = printerCatalog[Number(button.dataset.catalogIndex)];
    resetForm();
    picked = entry;
    for (const [name, value] of Object.entries(catalogForm(entry))) field(name).value = typeof value === 'number' ? num(value, 3) : value;
    byId('printer-picker-status').textContent = `Vybrána tiskárna ${entry.name} — klikni Přidat tiskárnu.`;
    field('name').focus();
  });
  fillPicker();

  function resetForm() {
    editing = null;
    picked = null;
    byId('printer-picker-status').textContent = '';
    form.reset();
    byId('workshop-printer-save').textContent = 'Přidat tiskárnu';
    byId('workshop-printer-cancel').hidden = true;
  }

  function edit(printer) {
    editing = printer;
    for (const [name] of FIELDS) {
      const value = printer[name] ?? DEFAULTS[name];
      field(name).value = value === undefined || value === null ? '' : typeof value === 'number' ? num(value, 3) : String(value);
    }
    if (!(Number(printer.accel) > 0)) field('accel').value = '';
    byId('workshop-printer-save').textContent = 'Uložit změny';
    byId('workshop-printer-cancel').hidden = false;
    byId('workshop-printer-details').open = true;
    field('name').focus();
  }

  const write = (fn) => services.changeStores(['printers'], ({ printers }) => fn(printers));

  async function run(fn, text) {
    try {
      await fn();
      await services.refresh();
      if (text) services.notice('printers', text);
    } catch (e) {
      services.notice('printers', e.message);
    }
  }

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const typed = Object.fromEntries(FIELDS.map(([name]) => [name, field(name).value]));
    const typedRecord = printerRecord(typed, { edited: editing, first: state.printers.length === 0 });
    if (!typedRecord) return;
    const record = editing ? typedRecord : { ...typedRecord, ...catalogMarks(picked) };
    const updated = editing !== null;
    run(async () => {
      await write((printers) => printers.put(record));
      resetForm();
    }, updated ? `✓ Tiskárna „${record.name}“ aktualizována.` : `✓ Tiskárna „${record.name}“ uložena.`);
  });
  byId('workshop-printer-cancel').addEventListener('click', resetForm);

  section.addEventListener('click', (event) => {
    const button = event.target.closest('[data-printer-action]');
    if (!button) return;
    const printer = state.printers.find((p) => String(p.id) === button.dataset.printerId);
    if (!printer) return;
    const action = button.dataset.printerAction;
    if (action === 'default') {
      run(() => write(async (printers) => {
        for (const p of state.printers) await printers.put({ ...p, isDefault: p.id === printer.id });
      }), `Výchozí tiskárna: ${printer.name}.`);
    } else if (action === 'service') {
      const { total } = maintenanceFigures(printer, state.prints);
      run(() => write((printers) => printers.put({ ...printer, lastServiceHours: total, lastServiceAt: new Date().toISOString() })),
        `Údržba tiskárny ${printer.name} zaznamenána.`);
    } else if (action === 'edit') {
      edit(printer);
    } else if (action === 'delete') {
      services.confirm(`Smazat tiskárnu „${printer.name}“?`, 'Tiskárna bude odebrána ze seznamu.', () => run(
        () => write((printers) => printers.delete(printer.id)), 'Tiskárna odstraněna.',
      ), 'Smazat tiskárnu');
    }
  });

  function card(p, f) {
    const line = `${num(p.watts ?? 0)} W · ${num(p.wearPerHour ?? 0)} Kč/h · ${num(p.bedX ?? 255)}×${num(p.bedY ?? 255)}×${num(p.bedZ ?? 260)} mm · Ø ${num(p.nozzle ?? 0.4)} mm${p.note ? ` · ${p.note}` : ''}`;
    const bar = h('span', { class: 'print-log-bar maintenance-bar', hidden: !(f.since > 0) }, h('span'));
    bar.firstChild.style.width = `${f.ratio}%`;
    bar.classList.toggle('due', f.due);
    bar.classList.toggle('soon', f.soon);
    const action = (name, text) => h('button', { type: 'button', class: 'button small', 'data-printer-action': name, 'data-printer-id': String(p.id), text });
    return h('div', { class: `printer-card${f.due ? ' low' : ''}`, 'data-id': String(p.id) },
      h('strong', { text: `${p.name}${p.isDefault ? ' ★' : ''}` }),
      h('small', { text: line }),
      h('small', { class: 'maintenance-line', text: maintenanceText(f) }),
      bar,
      h('div', { class: 'form-actions' },
        p.isDefault ? null : action('default', 'Výchozí'),
        f.since > 0 ? action('service', '✓ Údržba hotova') : null,
        action('edit', 'Upravit'),
        action('delete', 'Smazat')));
  }

  // An active printer chosen before the workshop had printers becomes its
  // first printer, so nobody loses it.
  async function adoptActive() {
    adopted = true;
    const active = loadActivePrinter();
    // a stored 0 W or 0 Kč/h means the record had none: the form's defaults
    const filled = Object.fromEntries(Object.entries(active).filter(([, v]) => v !== 0));
    const record = printerRecord({ ...DEFAULTS, ...filled }, { first: true });
    if (record) await run(() => write((printers) => printers.put({ ...record, ...catalogMarks(active) })));
  }

  function render() {
    if (!state.ready) return;
    if (state.printers.length === 0 && !adopted && loadActivePrinter()) {
      adoptActive();
      return;
    }
    const { maintenance } = logFigures(state.prints, state.printers);
    byId('workshop-printer-cards').replaceChildren(...state.printers.map((p, i) => card(p, maintenance[i])));
    byId('workshop-printer-details').open = state.printers.length === 0 || editing !== null || byId('workshop-printer-details').open;
    // Without workshop printers the active printer stays the one chosen below.
    if (state.printers.length > 0) saveActivePrinter(defaultPrinter(state.printers));
  }

  // The tab shows the workshop's printers without a visit to the workshop
  // first, whether it is chosen or opens with the settings screen.
  const panel = byId('settings-panel-printers');
  const shown = () => !panel.hidden && !panel.closest('[data-screen]')?.hidden;
  const load = () => { if (shown()) services.whenReady().catch(() => {}); };
  const watch = new MutationObserver(load);
  for (const node of [panel, panel.closest('[data-screen]')]) if (node) watch.observe(node, { attributes: true, attributeFilter: ['hidden'] });
  load();

  return { render };
}
