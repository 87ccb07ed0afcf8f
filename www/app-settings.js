// The settings screen: its tabs and the settings form.

import { APP_VERSION_CODE } from './updater.js';
import { defaults } from './projects.js';
import { $, h } from './app-dom.js';
import { shell, isPc, STORAGE_TEXT } from './app-state.js';
import { run, toast } from './app-dialogs.js';
import { registerScreen } from './app-screens.js';
import { printerCatalog, printerBrands, loadActivePrinter, saveActivePrinter, catalogSpeed, bedText } from './printer-catalog.js';
import { matchesQuery } from './filament-catalog.js';
import { formatNumber, parseNumber } from './format.js';
import { clamp } from './checks.js';

export const SETTINGS_TABS = Object.freeze(['sync', 'printers', 'quotes', 'notifications', 'cad', 'about']);
const SAVED = 'Nastavení uloženo';

// The settings read from their controls: for every member of `fallbacks`,
// controlOf(name) gives its control ({ type, checked, value }) or nothing. A
// checkbox gives a boolean; for a boolean default a select gives true when
// its value is "true"; for a number default the value becomes a number (an
// emptied field NaN, so cleaning takes the default, not 0); otherwise the
// text. Members without a control keep their value from `base`. The
// repository cleans the result.
export function settingsFromControls(fallbacks, base, controlOf) {
  const out = { ...base };
  for (const [key, fallback] of Object.entries(fallbacks)) {
    const control = controlOf(key);
    if (!control) continue;
    if (control.type === 'checkbox') out[key] = control.checked === true;
    else if (typeof fallback === 'boolean') out[key] = control.value === 'true';
    else if (typeof fallback === 'number') out[key] = String(control.value).trim() === '' ? Number.NaN : Number(control.value);
    else out[key] = control.value;
  }
  return out;
}

export function selectSettingsTab(name) {
  const tab = SETTINGS_TABS.includes(name) ? name : 'printers';
  for (const button of document.querySelectorAll('[data-settings-tab]')) {
    const selected = button.dataset.settingsTab === tab;
    button.setAttribute('aria-selected', selected ? 'true' : 'false');
    button.tabIndex = selected ? 0 : -1;
  }
  for (const panel of document.querySelectorAll('[data-settings-panel]')) panel.hidden = panel.dataset.settingsPanel !== tab;
  // the active printer may have changed elsewhere (another tab, the workshop)
  if (tab === 'printers' && printersBound) {
    fillActivePrinter();
    fillPrinterPicker();
  }
}

export function fillSettingsForm() {
  for (const key of Object.keys(defaults)) {
    const control = $(`setting-${key}`);
    if (!control) continue;
    if (control.type === 'checkbox') control.checked = shell.settings[key] === true;
    else control.value = String(shell.settings[key]);
  }
  $('about-version').textContent = String(APP_VERSION_CODE);
  $('about-storage').textContent = `${isPc() ? STORAGE_TEXT.onComputer : STORAGE_TEXT.onPhone}.`;
}

export function bindSettings() {
  registerScreen('settings', { enter: fillSettingsForm });
  $('settings-form').addEventListener('submit', (event) => {
    event.preventDefault();
    run(async () => {
      shell.settings = await shell.repo.saveSettings(settingsFromControls(defaults, shell.settings, (key) => $(`setting-${key}`)));
      fillSettingsForm();
      shell.editor?.setSettings();
      toast(SAVED);
    });
  });
  for (const tab of document.querySelectorAll('[data-settings-tab]')) {
    tab.addEventListener('click', () => selectSettingsTab(tab.dataset.settingsTab));
  }
  bindPrinterSettings();
  selectSettingsTab('printers');
}

// "Tiskárny": the active printer (bed, speed, acceleration and time
// correction editable) and the catalogue to pick it from.

const PRINTER_FIELDS = ['bedX', 'bedY', 'bedZ', 'speed', 'accel', 'timeFactor'];
const NO_PRINTER = 'Zatím není vybraná žádná tiskárna. Vyber ji z katalogu níže; bez ní se nekontroluje, zda se model vejde na podložku.';
const fieldNumber = (v) => formatNumber(v, 3, { group: false });

export function fillActivePrinter() {
  const printer = loadActivePrinter();
  $('active-printer-summary').textContent = printer ? `${printer.name} · ${bedText(printer)}` : NO_PRINTER;
  $('active-printer-fields').disabled = !printer;
  $('active-printer-save').disabled = !printer;
  $('active-printer-clear').disabled = !printer;
  for (const key of PRINTER_FIELDS) {
    const value = printer?.[key];
    $(`active-printer-${key}`).value = printer && !(key === 'accel' && value === 0) ? fieldNumber(value) : '';
  }
  $('active-printer-status').textContent = '';
}

// The edited figures, or a Czech message of what is wrong. Empty speed,
// correction and acceleration take their defaults; speed and correction
// are held to the ranges the workshop's printer form uses.
export function printerFieldsError(texts) {
  const n = Object.fromEntries(PRINTER_FIELDS.map((key) => [key, String(texts[key] ?? '').trim() === '' ? null : parseNumber(texts[key])]));
  if (PRINTER_FIELDS.some((key) => Number.isNaN(n[key]))) return { error: 'Hodnoty zadej jako čísla, desetinná místa oddel čárkou.' };
  if (['bedX', 'bedY', 'bedZ'].some((key) => n[key] === null || n[key] < 50 || n[key] > 2000)) return { error: 'Rozměry podložky zadej od 50 do 2000 mm.' };
  return {
    values: {
      bedX: n.bedX,
      bedY: n.bedY,
      bedZ: n.bedZ,
      speed: clamp(n.speed ?? 150, 20, 600),
      timeFactor: clamp(n.timeFactor ?? 1, 0.3, 3),
      accel: n.accel > 0 ? Math.round(n.accel) : 0,
    },
  };
}

const catalogLine = (p) => `${bedText(p)} · ${formatNumber(p.watts)} W · ${formatNumber(p.wearPerHour)} Kč/h`;
const PRUSA_WORDS = 'Průša Prusa Research';

function fillPrinterPicker() {
  const brand = $('printer-picker-brand').value;
  const query = $('printer-picker-search').value;
  const current = loadActivePrinter()?.name;
  const list = $('printer-picker-list');
  const rows = [];
  printerCatalog.forEach((p, index) => {
    if (brand && p.brand !== brand) return;
    if (!matchesQuery(query, p.brand, p.model, p.name, p.note, p.brand === 'Prusa' ? PRUSA_WORDS : '')) return;
    const button = h('button', { type: 'button', 'data-catalog-index': index, 'aria-current': p.name === current ? 'true' : null },
      h('strong', { text: p.name }), h('small', { text: catalogLine(p) }));
    rows.push(h('li', {}, button));
  });
  if (rows.length === 0) {
    rows.push(h('li', { class: 'printer-picker-empty', text: 'Žádná tiskárna v katalogu neodpovídá hledání — zadej ji ručně níže.' }));
  }
  list.replaceChildren(...rows);
}

function pickCatalogPrinter(entry) {
  const { name, bedX, bedY, bedZ, nozzle, watts, wearPerHour, bedShape, technology } = entry;
  saveActivePrinter({ name, bedX, bedY, bedZ, nozzle, watts, wearPerHour, bedShape, technology, speed: catalogSpeed(entry), timeFactor: 1, accel: 0 });
  fillActivePrinter();
  fillPrinterPicker();
  toast(`Aktivní tiskárna: ${name}.`);
}

let printersBound = false;

function bindPrinterSettings() {
  printersBound = true;
  const brands = $('printer-picker-brand');
  const all = new Option(`Všechny značky (${printerBrands.length})`, '');
  brands.replaceChildren(all, ...printerBrands.map((b) => new Option(b, b)));
  brands.addEventListener('change', fillPrinterPicker);
  $('printer-picker-search').addEventListener('input', fillPrinterPicker);
  $('printer-picker-list').addEventListener('click', (event) => {
    const button = event.target.closest('[data-catalog-index]');
    if (button) pickCatalogPrinter(printerCatalog[Number(button.dataset.catalogIndex)]);
  });
  $('active-printer-panel').addEventListener('submit', (event) => {
    event.preventDefault();
    const printer = loadActivePrinter();
    if (!printer) return;
    const { error, values } = printerFieldsError(Object.fromEntries(PRINTER_FIELDS.map((key) => [key, $(`active-printer-${key}`).value])));
    if (error) {
      $('active-printer-status').textContent = error;
      return;
    }
    saveActivePrinter({ ...printer, ...values });
    fillActivePrinter();
    toast(`Tiskárna ${printer.name} uložena.`);
  });
  $('active-printer-clear').addEventListener('click', () => {
    saveActivePrinter(null);
    fillActivePrinter();
    fillPrinterPicker();
    toast('Aktivní tiskárna zrušena.');
  });
  fillActivePrinter();
  fillPrinterPicker();
}
