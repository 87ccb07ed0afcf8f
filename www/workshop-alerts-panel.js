// The workshop's notification screens: the settings tab "Notifikace"
// (which printer apps to watch, which events to announce, quiet hours, the
// permission lines, the test capture) and the dashboard's section of
// prints captured from printer apps' notifications. Texts from other apps
// reach the page only as text.

import { h } from './app-dom.js';
import * as native from './native.js';
import { formatNumber, formatGrams } from './format.js';
import { statusLabel } from './print-log.js';
import {
  NOTIF_BRANDS, loadNotifPrefs, saveNotifPrefs, capturedPrints, dismissCaptured, clearCaptured, addLocalCaptured,
  testCapture, capturedAlert, maybeSendWorkshopAlert,
} from './workshop-alerts.js';

const byId = (id) => document.getElementById(id);
const SHOWN = 6;

const EVENTS = Object.freeze([
  ['notifyCapturedPrint', 'Zachycený tisk připravený k zapsání'],
  ['notifyEmptySpool', 'Vyprodaná cívka (0 ks)'],
  ['notifyLowSpool', 'Nízký stav filamentu (pod 20 % / na minimu)'],
  ['notifyMaintenance', 'Čas na údržbu tiskárny'],
  ['notifyDrying', 'Připomínka sušení filamentu (po 14 dnech)'],
  ['notifyPendingQuotes', 'Připomínka neuzavřených nabídek'],
]);
const CAPTURE = Object.freeze([
  ['captureEnabled', 'Automaticky sledovat oznámení tiskových aplikací'],
  ['captureDone', 'Zachytávat dokončené tisky'],
  ['captureFail', 'Zachytávat chyby a přerušené tisky'],
]);

export const ALERTS_TEXT = Object.freeze({
  saved: '✓ Nastavení notifikací uloženo.',
  captured: '✓ Ukázkový tisk zachycen — najdeš ho nahoře v Tisk → Přehled.',
});

const check = (name, label) => h('label', { class: 'check' }, h('input', { type: 'checkbox', name }), ` ${label}`);

function buildSettings() {
  const panel = byId('settings-panel-notifications');
  if (!panel) return null;
  const form = h('form', { id: 'notif-form', class: 'panel-card settings-form', novalidate: true },
    h('h2', { text: 'Notifikace' }),
    h('fieldset', {}, h('legend', { text: 'Sledování tiskových aplikací' }),
      ...CAPTURE.map(([k, t]) => check(k, t)),
      ...Object.entries(NOTIF_BRANDS).map(([k, t]) => check(`brand-${k}`, t))),
    h('p', { id: 'notif-access-status', class: 'printer-summary' }),
    h('button', { type: 'button', class: 'button', id: 'notif-access', text: 'Povolit přístup k oznámením' }),
    h('fieldset', {}, h('legend', { text: 'Upozornění dílny' }), ...EVENTS.map(([k, t]) => check(k, t))),
    h('p', { id: 'notif-own-status', class: 'printer-summary' }),
    h('button', { type: 'button', class: 'button', id: 'notif-permission', text: 'Povolit oznámení v telefonu' }),
    h('fieldset', {}, h('legend', { text: 'Tichý režim' }),
      check('quietEnabled', 'Zapnout tichý režim v noci'),
      h('label', {}, 'Od ', h('input', { type: 'time', name: 'quietStart' })),
      h('label', {}, 'Do ', h('input', { type: 'time', name: 'quietEnd' }))),
    h('p', { class: 'stock-notice', 'data-stock-notice': 'notifications', role: 'status' }),
    h('div', { class: 'form-actions' },
      h('button', { type: 'button', class: 'button', id: 'notif-test-capture', text: '🧪 Vyzkoušet zachycení' }),
      h('button', { type: 'submit', class: 'button primary', id: 'notif-save', text: 'Uložit nastavení notifikací' })));
  panel.replaceChildren(form);
  return form;
}

function buildCapturedSection() {
  const overview = byId('stock-panel-overview');
  if (!overview) return null;
  const section = h('section', { id: 'captured-section', class: 'captured-section', hidden: true },
    h('div', { class: 'stock-section-head' },
      h('h2', { text: '🔔 Zachycené tisky z oznámení' }),
      h('button', { type: 'button', class: 'link-button', id: 'captured-clear', text: 'Vyčistit' })),
    h('div', { id: 'captured-list', class: 'print-log-list' }));
  const toolbar = overview.querySelector('.stock-toolbar');
  if (toolbar) toolbar.after(section);
  else overview.prepend(section);
  return section;
}

// A captured print's row: its job (else "Tisk {brand}") and a line of
// brand, outcome, hours and grams.
function capturedRow(c) {
  const brand = typeof c.brand === 'string' ? c.brand.trim() : '';
  const job = (typeof c.job === 'string' && c.job.trim()) || `Tisk ${brand}`.trim();
  const hours = Number(c.hours);
  const grams = Number(c.grams);
  const line = [brand, statusLabel(c.status), hours > 0 && Number.isFinite(hours) ? `${formatNumber(hours, 1)} h` : '',
    grams > 0 && Number.isFinite(grams) ? formatGrams(grams) : ''].filter(Boolean).join(' · ');
  const write = h('button', { type: 'button', class: 'button small', 'data-captured-log': String(c.id), text: '✓ Zapsat' });
  const drop = h('button', { type: 'button', class: 'button small', 'data-captured-dismiss': String(c.id), 'aria-label': 'Zahodit zachycený tisk', title: 'Zahodit zachycený tisk', text: '✕' });
  return h('div', { class: 'print-log-row captured-row', 'data-id': String(c.id) },
    h('div', {}, h('strong', { text: job }), h('small', { text: line })), h('span', {}, write, drop));
}

export function setupWorkshopAlertsPanel(services) {
  const { state } = services;
  const form = buildSettings();
  const section = buildCapturedSection();
  let list = [];

  // The preferences are handed to the shell once when the workshop is set up.
  saveNotifPrefs(loadNotifPrefs());

  function drawCaptured() {
    list = capturedPrints();
    if (!section) return;
    section.hidden = list.length === 0;
    byId('captured-list').replaceChildren(...list.slice(0, SHOWN).map(capturedRow));
  }

  function fillForm() {
    if (!form) return;
    const prefs = loadNotifPrefs();
    for (const [k] of [...CAPTURE, ...EVENTS, ['quietEnabled']]) form.elements.namedItem(k).checked = prefs[k] === true;
    for (const k of Object.keys(NOTIF_BRANDS)) form.elements.namedItem(`brand-${k}`).checked = prefs.brands[k] === true;
    form.elements.namedItem('quietStart').value = prefs.quietStart;
    form.elements.namedItem('quietEnd').value = prefs.quietEnd;
  }

  function browserPermission() {
    try {
      return typeof globalThis.Notification === 'function' ? globalThis.Notification.permission : null;
    } catch {
      return null;
    }
  }

  function drawStatus() {
    if (!form) return;
    const shell = native.hasBridge();
    const access = byId('notif-access-status');
    const accessButton = byId('notif-access');
    if (shell) {
      const on = native.isNotificationAccessEnabled();
      access.textContent = on ? '● Aktivní — Android oprávnění pro čtení oznámení uděleno' : '○ Neaktivní — povol přístup k oznámením v Androidu';
      access.classList.toggle('active', on);
      accessButton.textContent = on ? 'Spravovat oprávnění v Androidu' : 'Povolit přístup k oznámením';
    } else {
      access.textContent = '○ Sledování oznámení funguje v Android aplikaci (tady můžeš vše vyzkoušet)';
      access.classList.remove('active');
      accessButton.textContent = 'Oprávnění čtení oznámení je dostupné v Android aplikaci (Nastavení → Přístup k oznámením).';
    }
    const own = byId('notif-own-status');
    const permission = byId('notif-permission');
    const browser = browserPermission();
    let granted = false;
    if (shell) {
      granted = native.hasPostNotificationsPermission();
      own.textContent = granted ? '● Oznámení Morvanelu povolena' : '○ Oznámení Morvanelu zatím nejsou povolena';
    } else if (browser !== null) {
      granted = browser === 'granted';
      own.textContent = granted ? '● Oznámení prohlížeče povolena' : '○ Oznámení prohlížeče nejsou povolena';
    } else {
      own.textContent = '○ Oznámení aplikace';
    }
    permission.hidden = granted || (!shell && browser === null);
  }

  function readForm() {
    const prefs = loadNotifPrefs();
    for (const [k] of [...CAPTURE, ...EVENTS, ['quietEnabled']]) prefs[k] = form.elements.namedItem(k).checked;
    for (const k of Object.keys(NOTIF_BRANDS)) prefs.brands[k] = form.elements.namedItem(`brand-${k}`).checked;
    prefs.quietStart = form.elements.namedItem('quietStart').value.trim() || '22:00';
    prefs.quietEnd = form.elements.namedItem('quietEnd').value.trim() || '07:00';
    return prefs;
  }

  if (form) {
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const stored = saveNotifPrefs(readForm());
      drawStatus();
      services.notice('notifications', stored ? ALERTS_TEXT.saved : 'Nastavení dílny se nepodařilo uložit.');
    });
    byId('notif-access').addEventListener('click', () => {
      if (native.hasBridge()) native.openNotificationAccess();
    });
    byId('notif-permission').addEventListener('click', async () => {
      if (native.hasBridge()) native.requestPostNotificationsPermission();
      else await globalThis.Notification?.requestPermission?.().catch?.(() => {});
      drawStatus();
    });
    byId('notif-test-capture').addEventListener('click', () => {
      const printer = state.printers.find((p) => p?.isDefault) ?? state.printers[0] ?? null;
      const entry = testCapture(printer?.name ?? '', new Date());
      addLocalCaptured(entry);
      drawCaptured();
      const a = capturedAlert(entry);
      maybeSendWorkshopAlert(a.key, a.title, a.text, a.tag);
      services.notice('notifications', ALERTS_TEXT.captured);
      document.dispatchEvent(new CustomEvent('plaxitor:captured-changed', { detail: { count: list.length } }));
    });
    fillForm();
    drawStatus();
  }

  section?.addEventListener('click', (event) => {
    const log = event.target.closest('[data-captured-log]');
    const drop = event.target.closest('[data-captured-dismiss]');
    if (log) {
      const captured = list.find((c) => String(c.id) === log.dataset.capturedLog);
      if (captured) document.dispatchEvent(new CustomEvent('plaxitor:print-log', { detail: { captured } }));
    } else if (drop) {
      const captured = list.find((c) => String(c.id) === drop.dataset.capturedDismiss);
      if (captured) dismissCaptured(captured.id);
      drawCaptured();
    } else if (event.target.closest('#captured-clear')) {
      clearCaptured();
      drawCaptured();
    }
  });
  // The phone app came back to the front: permissions and the queue may have changed.
  window.addEventListener('plaxitor-resume', () => {
    drawStatus();
    drawCaptured();
  });
  document.addEventListener('plaxitor:print-logged', drawCaptured);

  return { render: drawCaptured };
}
