// The settings screen: its tabs and the settings form.

import { APP_VERSION_CODE } from './updater.js';
import { defaults } from './projects.js';
import { $ } from './app-dom.js';
import { shell, isPc, STORAGE_TEXT } from './app-state.js';
import { run, toast } from './app-dialogs.js';
import { registerScreen } from './app-screens.js';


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
  selectSettingsTab('printers');
}

