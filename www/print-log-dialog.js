// The print log's section of the workshop: the dialog "Zapsat tisk" with
// its sources (saved quotes, finished projects, earlier prints) and the
// presets of a quote or a captured print, and the log panel on the quotes
// tab with the success figures, "PŘÍČINY SELHÁNÍ" and the last entries.
// Opened by the page event "plaxitor:print-log" ({spoolId, quote,
// captured}) and by `open` of the section.

import { h } from './app-dom.js';
import { openRepository } from './projects.js';
import { spoolPercent } from './print-stock-rules.js';
import { formatNumber, formatGrams } from './format.js';
import {
  PRINT_STATUS, FAIL_REASONS, logFigures, reasonLabel, statusLabel, gramsToPercent, quoteSources,
  repeatSources, finishedProjects, quotePreset, capturedPreset, logAlerts, deductedForQuote, savedNotice,
} from './print-log.js';
import { logSaver, undoLogEntry } from './print-log-save.js';
import { dismissCaptured } from './workshop-alerts.js';

const UNDO_TIME = 8000;
const byId = (id) => document.getElementById(id);
const option = (value, text, selected = false) => h('option', { value: String(value), text, selected });
const numberText = (v, d = 1) => formatNumber(Number(v), d, { group: false });

export const LOG_TEXT = Object.freeze({
  saved: 'Tisk zapsán do deníku.',
  empty: 'Zatím bez zapsaných tisků. Zápisem sleduješ úspěšnost i stav cívek.',
  alreadyDeducted: (grams) => `Z této nabídky už deník odečetl ${grams} — odečet je vypnutý, aby filament neubyl dvakrát.`,
});

function buildDialog() {
  const field = (label, control) => h('label', {}, label, control);
  const dialog = h('dialog', { id: 'print-log-dialog', class: 'dialog stock-dialog', 'aria-labelledby': 'print-log-title' });
  const form = h('form', { id: 'print-log-form', method: 'dialog', class: 'stock-form', novalidate: true });
  const status = h('select', { name: 'status' }, ...Object.entries(PRINT_STATUS).map(([k, t]) => option(k, t)));
  const reason = h('select', { name: 'reason' }, ...Object.entries(FAIL_REASONS).map(([k, t]) => option(k, t)));
  const reasonRow = field('Příčina selhání ', reason);
  reasonRow.id = 'print-log-reason-row';
  const sourceRow = field('Vybrat hotové z aplikace ', h('select', { name: 'source', id: 'print-log-source' }));
  sourceRow.id = 'print-log-source-row';
  const fileButton = h('button', { type: 'button', class: 'button', id: 'print-log-file', text: '📷 Načíst ze screenu / G-code', hidden: true });
  form.append(
    h('h2', { id: 'print-log-title', text: 'Zapsat tisk' }),
    h('div', { class: 'stock-form-grid' },
      sourceRow,
      field('Co se tisklo ', h('input', { name: 'job', type: 'text', maxlength: '100', autocomplete: 'off' })),
      field('Cívka ', h('select', { name: 'spool' })),
      field('Tiskárna ', h('select', { name: 'printer' })),
      field('Spotřeba (% cívky) ', h('input', { name: 'pct', type: 'text', inputmode: 'decimal', autocomplete: 'off' })),
      field('Doba tisku (h) ', h('input', { name: 'hours', type: 'text', inputmode: 'decimal', autocomplete: 'off' })),
      field('Výsledek ', status),
      reasonRow,
      h('label', { class: 'wide' }, 'Poznámka ', h('input', { name: 'note', type: 'text', maxlength: '160', autocomplete: 'off' })),
      h('label', { class: 'wide check' }, h('input', { name: 'deduct', type: 'checkbox', checked: true }), ' Odečíst % ze zůstatku cívky')),
    fileButton,
    h('p', { id: 'print-log-deducted', class: 'dialog-hint', hidden: true }),
    h('p', { id: 'print-log-status', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' },
      h('button', { type: 'button', class: 'button', id: 'print-log-cancel', text: 'Zrušit' }),
      h('button', { type: 'submit', class: 'button primary', id: 'print-log-save', text: 'Uložit záznam tisku' })),
  );
  dialog.append(form);
  document.body.append(dialog);
  return dialog;
}

function buildPanel() {
  const panel = byId('stock-panel-quotes');
  if (!panel) return null;
  const section = h('section', { id: 'print-log-panel', class: 'print-log-panel', 'aria-labelledby': 'print-log-heading' },
    h('div', { class: 'stock-section-head' },
      h('h2', { id: 'print-log-heading', text: 'Deník a úspěšnost tisků' }),
      h('button', { type: 'button', class: 'button primary', id: 'print-log-open', text: 'Zapsat tisk' })),
    h('div', { id: 'print-log-figures', class: 'stock-figures' }),
    h('div', { id: 'print-log-causes', class: 'print-log-causes', hidden: true }),
    h('div', { id: 'print-log-list', class: 'print-log-list' }));
  const notice = panel.querySelector('[data-stock-notice]');
  if (notice) notice.after(section);
  else panel.prepend(section);
  return section;
}

const dateText = (iso) => {
  const t = Date.parse(iso);
  return Number.isFinite(t) ? new Date(t).toLocaleDateString('cs-CZ') : '';
};

export function setupPrintLog(services) {
  const { state } = services;
  if (!byId('stock-root')) return null;
  const dialog = buildDialog();
  const form = dialog.querySelector('form');
  const panel = buildPanel();
  const el = (name) => form.elements.namedItem(name);
  const statusLine = byId('print-log-status');
  const save = logSaver();
  // What the open dialog was given: grams behind the percentage, the
  // quote and its estimate, the captured print, whether the hours shown
  // are a measurement.
  let ctx = {};
  let sources = [];

  const spoolById = (id) => state.spools.find((s) => String(s.id) === String(id)) ?? null;
  const printerById = (id) => state.printers.find((p) => String(p.id) === String(id)) ?? null;

  function fillSelects(spoolId, printerId) {
    el('spool').replaceChildren(option('', '— Bez přiřazené cívky —'),
      ...state.spools.map((s) => option(s.id, `${s.label ?? ''} · ${spoolPercent(s)} %`, String(s.id) === String(spoolId))));
    el('printer').replaceChildren(option('', '— Bez tiskárny —'),
      ...state.printers.map((p) => option(p.id, String(p.name ?? ''), String(p.id) === String(printerId))));
  }

  function showReason() {
    byId('print-log-reason-row').hidden = el('status').value !== 'fail';
  }

  function applyPreset(preset) {
    if (preset.job !== undefined) el('job').value = preset.job;
    if (preset.spoolId !== undefined && spoolById(preset.spoolId)) el('spool').value = String(preset.spoolId);
    if (preset.printerId !== undefined && printerById(preset.printerId)) el('printer').value = String(preset.printerId);
    if (preset.pct !== undefined) el('pct').value = numberText(preset.pct, 2);
    if (preset.hours !== undefined && preset.hours > 0) el('hours').value = numberText(preset.hours, 2);
    if (preset.status !== undefined) el('status').value = preset.status;
    if (preset.note !== undefined) el('note').value = preset.note;
    ctx.grams = preset.grams ?? null;
    ctx.quoteId = preset.quoteId;
    ctx.hoursEstimate = preset.hoursEstimate;
    showReason();
  }

  function applyQuote(quote) {
    applyPreset(quotePreset(quote, { spools: state.spools, printers: state.printers }));
    ctx.measured = false;
    const already = deductedForQuote(state.prints, quote?.id);
    const hint = byId('print-log-deducted');
    el('deduct').checked = already <= 0;
    hint.hidden = already <= 0;
    hint.textContent = already > 0 ? LOG_TEXT.alreadyDeducted(formatGrams(already)) : '';
  }

  async function fillSources() {
    const projects = await openRepository().then((r) => r.listSummaries()).then(finishedProjects).catch(() => []);
    const quotes = quoteSources(state.quotes);
    const repeats = repeatSources(state.prints);
    sources = [];
    const group = (label, items) => {
      if (items.length === 0) return null;
      return h('optgroup', { label }, ...items.map((item) => {
        sources.push(item);
        return option(sources.length - 1, item.label);
      }));
    };
    const select = el('source');
    select.replaceChildren(option('', '— Zadat ručně —'),
      ...[group('Hotové nabídky', quotes.map((q) => ({ ...q, kind: 'quote' }))),
        group('Hotové 3D projekty', projects.slice(0, 25).map((p) => ({ label: p.label, kind: 'project', name: p.name }))),
        group('Opakovat předchozí tisk', repeats.map((r) => ({ ...r, kind: 'repeat' })))].filter(Boolean));
    byId('print-log-source-row').hidden = sources.length === 0;
  }

  function applySource(index) {
    const item = sources[Number(index)];
    if (!item) return;
    if (item.kind === 'quote') applyQuote(item.quote);
    else if (item.kind === 'project') el('job').value = item.name;
    else applyPreset(item.preset);
  }

  async function open({ spoolId = null, quote = null, captured = null } = {}) {
    await services.whenReady().catch(() => {});
    form.reset();
    ctx = { captured };
    statusLine.textContent = '';
    byId('print-log-deducted').hidden = true;
    el('deduct').checked = true;
    const spool = spoolById(spoolId) ?? state.spools[0] ?? null;
    const printer = state.printers.find((p) => p?.isDefault) ?? state.printers[0] ?? null;
    fillSelects(spool?.id, printer?.id);
    el('pct').value = '10';
    el('hours').value = '1';
    el('status').value = 'ok';
    showReason();
    await fillSources();
    if (quote) {
      const index = sources.findIndex((s) => s.kind === 'quote' && s.quote?.id === quote.id);
      if (index >= 0) el('source').value = String(index);
      applyQuote(quote);
    } else if (captured) {
      const preset = capturedPreset(captured, { printers: state.printers, spool: spoolById(el('spool').value) });
      applyPreset(preset);
      ctx.measured = preset.hours > 0;
    }
    if (!dialog.open) dialog.showModal();
    el('job').focus();
  }

  el('source').addEventListener('change', () => applySource(el('source').value));
  el('status').addEventListener('change', showReason);
  el('hours').addEventListener('input', () => { ctx.measured = true; });
  el('pct').addEventListener('input', () => { ctx.grams = null; });
  el('spool').addEventListener('change', () => {
    const pct = gramsToPercent(ctx.grams, spoolById(el('spool').value));
    if (pct !== null) el('pct').value = String(pct);
  });
  byId('print-log-cancel').addEventListener('click', () => dialog.close());

  function offerUndo(text, saved) {
    services.notice('global', text);
    const box = byId('stock-undo');
    if (!box) return;
    const button = h('button', { type: 'button', class: 'button small', id: 'print-log-undo', text: 'Vrátit' });
    button.addEventListener('click', async () => {
      box.hidden = true;
      try {
        await undoLogEntry(saved);
        await services.refresh();
      } catch (e) {
        services.notice('global', e.message);
      }
    });
    box.replaceChildren(h('span', { text }), button);
    box.hidden = false;
    setTimeout(() => { if (box.contains(button)) box.hidden = true; }, UNDO_TIME);
  }

  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = byId('print-log-save');
    if (button.disabled) return;
    button.disabled = true;
    statusLine.textContent = '';
    const spoolId = el('spool').value === '' ? null : spoolById(el('spool').value)?.id ?? null;
    const printerId = el('printer').value === '' ? null : printerById(el('printer').value)?.id ?? null;
    try {
      const saved = await save({
        form: {
          job: el('job').value, pct: el('pct').value, hours: el('hours').value, status: el('status').value,
          reason: el('reason').value, note: el('note').value, quoteId: ctx.quoteId, hoursEstimate: ctx.hoursEstimate,
        },
        spoolId, printerId, deduct: el('deduct').checked, measured: ctx.measured === true,
      });
      dialog.close();
      if (ctx.captured?.id !== undefined) dismissCaptured(ctx.captured.id);
      await services.refresh().catch(() => {});
      for (const a of logAlerts({ spool: saved.spool, printer: saved.printer, entries: state.prints, profile: state.profile })) {
        services.alert(a.key, a.title, a.text, a.tag);
      }
      offerUndo(savedNotice(saved), saved);
      document.dispatchEvent(new CustomEvent('plaxitor:print-logged', { detail: { entry: saved.entry } }));
    } catch (e) {
      // the dialog stays open with every field as typed
      statusLine.textContent = e?.message || 'Záznam se nepodařilo uložit.';
    } finally {
      button.disabled = false;
    }
  });

  document.addEventListener('plaxitor:print-log', (event) => {
    open(event.detail ?? {}).catch((e) => services.notice('global', e.message));
  });
  panel?.querySelector('#print-log-open')?.addEventListener('click', () => open({}));

  function render() {
    if (!panel) return;
    const { stats, causes } = logFigures(state.prints);
    byId('print-log-figures').replaceChildren(...[
      ['Úspěšnost', stats.rate === null ? '—' : `${stats.rate} %`], ['Úspěšné', String(stats.ok)],
      ['Neúspěšné', String(stats.fail)], ['Zrušené', String(stats.cancel)],
    ].map(([title, value]) => h('div', { class: 'stock-figure' }, h('span', { class: 'stock-figure-title', text: title }), h('strong', { class: 'stock-figure-value', text: value }))));
    const causeBox = byId('print-log-causes');
    causeBox.hidden = causes.length === 0;
    causeBox.replaceChildren(h('h3', { text: 'PŘÍČINY SELHÁNÍ' }), ...causes.map((c) => {
      const fill = h('span');
      fill.style.width = `${c.percent}%`;
      return h('div', { class: 'print-log-cause' },
        h('span', { text: c.label }), h('span', { class: 'print-log-bar' }, fill), h('span', { text: `${c.count}× (${c.percent} %)` }));
    }));
    const list = byId('print-log-list');
    const rows = state.prints.slice().sort((a, b) => String(b.createdAt ?? '').localeCompare(String(a.createdAt ?? ''))).slice(0, 12);
    if (rows.length === 0) {
      list.replaceChildren(h('p', { class: 'empty-note', text: LOG_TEXT.empty }));
      return;
    }
    list.replaceChildren(...rows.map((e) => {
      const use = Number.isFinite(e.pct) ? `${numberText(e.pct, 2)} % cívky` : Number.isFinite(e.grams) ? formatGrams(e.grams) : '';
      const line = [dateText(e.createdAt), e.spoolLabel, e.printerName, use, e.status === 'fail' ? reasonLabel(e.reason) : '']
        .filter((p) => p).join(' · ');
      return h('div', { class: 'print-log-row', 'data-id': e.id },
        h('div', {}, h('strong', { text: e.job || 'Tisk' }), h('small', { text: line })),
        h('span', { class: `badge status-${e.status}`, text: statusLabel(e.status) }));
    }));
  }

  return { tabs: ['quotes'], render, open };
}
