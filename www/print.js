// The print dialog ("Tisk", `print-dialog`): checks the model against the
// active printer, estimates time and filament and compares them with the
// stock, then opens the model in the desktop slicer (through the launcher),
// shares it to the printer's phone app, or slices it and uploads the G-code
// to an OctoPrint or Moonraker printer. Nothing touches the page until
// setupPrint is called.

import { h } from './app-dom.js';
import { onDesktop } from './app-state.js';
import { estimateInWorker } from './print-estimate.js';
import { printerGcodeProfile, slicerStart } from './slicer-profile.js';
import { sliceInWorker } from './slicer.js';
import { loadActivePrinter, isResinPrinter, RESIN_REFUSED } from './printer-catalog.js';
import { loadPrinterLink, savePrinterLink } from './printer-link.js';
import { readStockStore } from './idb.js';
import {
  PRINT_MATERIALS, PRINT_TEXT, ROW_ICONS, printChecks, estimateText, stockRow, linkError, threeMFName, gcodeFileName,
  sendSliceOptions, uploadHeaders, uploadToPrinter, launcherError,
} from './print-checks.js';

const START_DELAY = 30;
const BUSY_EVERY = 250;
const BUSY_TIMES = 240;
const GCODE_DELAY = 150;
const STOCK_STORE = 'spools';

// The shell's question when it has one, else the browser's.
const askUser = (title, text, label) => (typeof globalThis.plaxitorAsk === 'function'
  ? globalThis.plaxitorAsk(title, text, label) : Promise.resolve(globalThis.confirm(`${title}\n\n${text}`)));

const KINDS = [['', '— nepoužívat —'], ['octoprint', 'OctoPrint'], ['moonraker', 'Moonraker (Klipper, Rinkhals…)']];

// Every spool of the workshop's stock, read only. A device without the stock
// database keeps it that way; an unreadable one gives an empty list.
export const readSpools = () => readStockStore(STOCK_STORE).catch(() => []);

function buildDialog(desktop) {
  const field = (label, control) => h('label', { class: 'field' }, h('span', { text: label }), control);
  const kind = h('select', { id: 'print-link-kind' });
  kind.append(...KINDS.map(([value, text]) => new Option(text, value)));
  const material = h('select', { id: 'print-material' });
  material.append(...PRINT_MATERIALS.map((m) => new Option(m, m)));
  const dialog = h('dialog', { id: 'print-dialog', class: 'dialog print-dialog', 'aria-labelledby': 'print-title' },
    h('form', { method: 'dialog' },
      h('h2', { id: 'print-title', text: 'Tisk' }),
      h('div', { class: 'print-material' },
        field('Materiál', material),
        h('p', { id: 'print-material-note', class: 'dialog-text', text: PRINT_TEXT.asaAsAbs, hidden: true })),
      h('ul', { id: 'print-checks', class: 'print-checks' }),
      h('p', { id: 'print-status', class: 'dialog-status', role: 'status' }),
      h('button', { id: 'print-show-folder', class: 'button', type: 'button', text: PRINT_TEXT.showFolder, hidden: true }),
      h('p', { id: 'print-profile', class: 'dialog-text' }),
      h('button', { id: 'print-quote', class: 'button', type: 'button', text: '💰 Cenová nabídka z tohoto modelu', hidden: true }),
      h('details', { id: 'print-network', class: 'print-network' },
        h('summary', { text: 'Tiskárna v síti (OctoPrint / Klipper)' }),
        field('Typ', kind),
        field('Adresa', h('input', { id: 'print-link-url', type: 'url', placeholder: 'http://192.168.1.50', autocomplete: 'off', spellcheck: 'false' })),
        field('API klíč', h('input', { id: 'print-link-key', type: 'password', placeholder: 'API klíč (jen OctoPrint)', autocomplete: 'off' })),
        h('label', { class: 'check' }, h('input', { id: 'print-link-start', type: 'checkbox' }), ' Hned spustit tisk'),
        h('div', { class: 'dialog-actions' }, h('button', { id: 'print-send', class: 'button', type: 'button', text: '📤 Poslat do tiskárny' }))),
      h('div', { class: 'dialog-actions' },
        h('button', { id: 'print-close', class: 'button', type: 'button', text: 'Zavřít' }),
        h('button', { id: 'print-gcode', class: 'button', type: 'button', text: 'Offline slicer (G-code)' }),
        h('button', {
          id: 'print-main', class: 'button primary', type: 'button', text: desktop ? '🖨 Otevřít ve sliceru' : '📤 Poslat do aplikace tiskárny',
        }))));
  document.body.append(dialog);
  return dialog;
}

/*
 * setupPrint({ editor, getProject, toast, run, desktop, getSpools,
 *   getPrinter, estimate, openSlicer, quote })
 * editor: inspect, overhangStats, isBusy (or outputPending, which also
 * counts exact geometry still on its way), printTriangles, export3MF,
 * outputMeshes. desktop: served by the launcher (its endpoints) or not (the
 * phone's routes). getSpools: the workshop's spools (default: read from its
 * database). openSlicer: the slicer dialog, used when there is no export
 * dialog. quote: whether the quote wizard exists. Returns { open, setQuote }.
 */
export function setupPrint({
  editor, getProject = () => null, toast = () => {}, run = (task) => task(), desktop = onDesktop(), getSpools = readSpools,
  getPrinter = loadActivePrinter, estimate = estimateInWorker, openSlicer = null, quote = false, ask = askUser,
} = {}) {
  const dialog = buildDialog(desktop);
  const $ = (id) => dialog.querySelector(`#${id}`);
  const el = {
    material: $('print-material'), note: $('print-material-note'), checks: $('print-checks'), status: $('print-status'),
    quote: $('print-quote'), network: $('print-network'), kind: $('print-link-kind'), url: $('print-link-url'),
    key: $('print-link-key'), start: $('print-link-start'), send: $('print-send'), close: $('print-close'),
    gcode: $('print-gcode'), main: $('print-main'), folder: $('print-show-folder'),
  };
  el.quote.hidden = !quote;
  let generation = 0;
  let gate = { blocked: true, reason: '' };

  const close = () => {
    if (dialog.open) dialog.close();
  };
  // Progress and results read as plain text; only failures in the error colour.
  const setStatus = (text, { error = false } = {}) => {
    el.status.textContent = text;
    el.status.classList.toggle('info', !error);
    if (!text || !error) el.folder.hidden = true;
  };
  const row = ({ level, text, part }) => h('li', { class: `print-row ${level}` }, h('span', { class: 'print-icon', text: ROW_ICONS[level] ?? '' }),
    part ? h('span', { class: 'print-part', text: `${part}: ` }) : null, h('span', { text }));
  const projectName = () => getProject()?.name ?? '';

  // The rows of the inspection, bed fit, overhangs and warnings, and the
  // gate of every button that prints.
  function showChecks() {
    const report = editor.inspect();
    let overhangs = null;
    try {
      overhangs = editor.overhangStats?.() ?? null;
    } catch { /* the overhang row is left out */ }
    const printer = getPrinter();
    let lifted = [];
    try {
      lifted = editor.liftedParts?.() ?? [];
    } catch { /* exact geometry still on its way: the inspection says so */ }
    const checks = printChecks(report, printer, overhangs, lifted);
    el.checks.replaceChildren(...checks.rows.map(row));
    const reason = report.errors[0] ?? checks.rows.find((r) => r.level === 'bad')?.text ?? '';
    gate = { blocked: checks.blocked, reason };
    for (const button of [el.main, el.gcode, el.send]) button.disabled = checks.blocked;
    el.note.hidden = el.material.value !== 'ASA';
  }

  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

  // The estimate of one check; a newer check makes it write nothing.
  async function estimateFor(serial, material) {
    const current = () => serial === generation;
    try {
      await sleep(START_DELAY);
      if (!current()) return;
      let waited = false;
      const busy = () => (editor.outputPending ? editor.outputPending() : editor.isBusy?.());
      for (let i = 0; i < BUSY_TIMES && busy(); i++) {
        waited = true;
        await sleep(BUSY_EVERY);
        if (!current()) return;
      }
      // the inspection of a model that was still computing is out of date
      if (waited) showChecks();
      const printer = getPrinter();
      if (isResinPrinter(printer)) {
        $('print-profile').textContent = '';
        setStatus(RESIN_REFUSED, { error: true });
        return;
      }
      const triangles = editor.printTriangles();
      // the time of the G-code the slicer writes for this printer, as the
      // slicer dialog states it
      const profile = printerGcodeProfile(printer, material);
      $('print-profile').textContent = slicerStart(printer, material).label;
      const result = await estimate(triangles, profile, (fraction) => {
        if (current()) setStatus(PRINT_TEXT.progress(Math.round(fraction * 100)));
      });
      if (!current()) return;
      const spools = await getSpools();
      if (!current()) return;
      setStatus(estimateText(result, printer, material));
      const stock = stockRow(spools, material, Math.round(result.grams * 10) / 10);
      if (stock) el.checks.append(row(stock));
    } catch (e) {
      if (current()) setStatus(PRINT_TEXT.estimateFailed + (e?.message || ''), { error: true });
    }
  }

  function check() {
    const serial = ++generation;
    showChecks();
    setStatus(PRINT_TEXT.estimating);
    return estimateFor(serial, el.material.value);
  }

  // ---- the printer link

  const linkOf = () => ({ kind: el.kind.value, url: el.url.value, key: el.key.value, start: el.start.checked });
  const saveLink = () => savePrinterLink(linkOf());

  async function showLink() {
    const link = await loadPrinterLink();
    el.kind.value = link.kind;
    el.url.value = link.url;
    el.key.value = link.key;
    el.start.checked = link.start;
    el.network.open = link.kind !== '';
  }

  // ---- the actions

  // The buttons that print follow the check's gate; so do their actions.
  const guard = () => {
    if (gate.blocked) throw new Error(gate.reason);
  };

  async function post(path, body, headers) {
    const response = await fetch(path, { method: 'POST', body, headers });
    if (!response.ok) throw new Error(await launcherError(response));
    return response;
  }

  async function openInSlicer() {
    guard();
    if (!desktop) {
      close();
      const share = document.getElementById('export-share-3mf');
      if (share) share.click();
      else toast(PRINT_TEXT.noShare);
      return;
    }
    const name = threeMFName(projectName());
    toast(PRINT_TEXT.preparing3MF);
    const bytes = await editor.export3MF(projectName(), '');
    const response = await post('/__quelpo/print', new Blob([bytes], { type: 'model/3mf' }), {
      'Content-Type': 'model/3mf', 'X-File-Name': encodeURIComponent(name),
    });
    const reply = await response.json();
    if (reply.opened === true) {
      close();
      toast(PRINT_TEXT.opened);
      return;
    }
    // nothing opened it (no program for 3MF, or no opener at all): say so
    // and where it lies, and offer its folder
    const path = String(reply.path ?? '');
    try {
      await navigator.clipboard.writeText(path);
    } catch { /* the path is in the message as well */ }
    setStatus(PRINT_TEXT.notOpened(path), { error: true });
    el.folder.hidden = false;
  }

  // The print folder in the desktop's file manager, through the launcher.
  async function showFolder() {
    const response = await post('/__quelpo/print', new Blob([]), { 'X-Print-Action': 'show-folder' });
    const reply = await response.json();
    if (reply.opened !== true) setStatus(PRINT_TEXT.folderNotOpened(String(reply.path ?? '')), { error: true });
  }

  // Slices the whole model in the slicer's worker; a failed slice (an error,
  // too many layers, a newer slice) throws, so nothing is sent.
  async function sliced() {
    const printer = getPrinter();
    const options = sendSliceOptions(printer, el.material.value, projectName());
    let meshes = editor.outputMeshes('');
    try {
      const pending = sliceInWorker(meshes, options);
      for (const m of meshes) m.geometry?.dispose?.();
      meshes = [];
      return (await pending).gcode;
    } finally {
      for (const m of meshes) m.geometry?.dispose?.();
    }
  }

  async function sendToPrinter() {
    guard();
    const link = linkOf();
    await savePrinterLink(link);
    const refused = linkError(link);
    if (refused) throw new Error(refused);
    // a print that starts by itself is asked about once, before anything is sent
    if (link.start !== false && !(await ask(PRINT_TEXT.startTitle, PRINT_TEXT.startText, PRINT_TEXT.startOk))) return;
    toast(PRINT_TEXT.sending);
    const gcode = await sliced();
    const name = gcodeFileName(projectName());
    if (desktop) {
      await post('/__quelpo/printer-upload', new Blob([gcode], { type: 'text/plain' }), uploadHeaders(link, name));
    } else {
      await uploadToPrinter(link, gcode, name);
    }
    close();
    toast(link.start === false ? PRINT_TEXT.uploaded : PRINT_TEXT.started);
  }

  function offlineSlicer() {
    close();
    const exportButton = document.getElementById('header-export');
    if (exportButton && document.getElementById('export-dialog')) {
      exportButton.click();
      setTimeout(() => document.getElementById('export-slice')?.click(), GCODE_DELAY);
    } else {
      openSlicer?.({ modelName: projectName() || 'Model', material: el.material.value });
    }
  }

  // Shows the dialog and starts its check; the estimate goes on in the
  // background (the work queue is not held by it).
  async function open() {
    if (!getProject()) {
      toast(PRINT_TEXT.noProject);
      return;
    }
    await showLink();
    if (!dialog.open) dialog.showModal();
    check();
  }

  el.material.addEventListener('change', () => check());
  for (const control of [el.kind, el.url, el.key, el.start]) {
    control.addEventListener('change', () => saveLink().catch((e) => toast(e.message)));
  }
  el.main.addEventListener('click', () => run(openInSlicer));
  el.send.addEventListener('click', () => run(sendToPrinter));
  el.folder.addEventListener('click', () => run(showFolder));
  el.gcode.addEventListener('click', offlineSlicer);
  el.close.addEventListener('click', close);
  el.quote.addEventListener('click', () => {
    close();
    document.dispatchEvent(new CustomEvent('plaxitor:quote'));
  });
  dialog.querySelector('form').addEventListener('submit', (event) => event.preventDefault());
  document.addEventListener('plaxitor:print', () => run(open));
  document.getElementById('header-print')?.addEventListener('click', () => run(open));
  document.getElementById('export-print-btn')?.addEventListener('click', () => {
    document.getElementById('export-dialog')?.close();
    run(open);
  });

  return {
    open: () => run(open),
    setQuote(flag) {
      el.quote.hidden = !flag;
    },
  };
}
