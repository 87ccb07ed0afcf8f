// The print dialog's plain logic: the check rows and the button gate, the
// estimate line, the stock row, the link address rule, the slicer options
// and file names, and the two upload forms (through the launcher, or
// straight to the printer). Pure: nothing touches the page, so Node tests
// import it.

import { checkBedFit, isResinPrinter, RESIN_REFUSED } from './printer-catalog.js';
import { SLICER_MATERIALS } from './slicer.js';
import { slicerStart } from './slicer-profile.js';
import { filename } from './files.js';
import { durationText, formatNumber } from './format.js';

export const PRINT_MATERIALS = Object.freeze(['PLA', 'PETG', 'TPU', 'ABS', 'ASA']);
export const ROW_ICONS = Object.freeze({ ok: '✓', warn: '⚠', bad: '✕' });

export const PRINT_TEXT = Object.freeze({
  noProject: 'Nejdřív otevři projekt.',
  estimating: 'Počítám čas a spotřebu…',
  progress: (percent) => `Počítám čas a spotřebu… ${percent} %`,
  estimateFailed: 'Odhad času se nepovedl: ',
  asaAsAbs: 'ASA se slicuje s nastavením ABS.',
  overhangs: (n) => `Převisy: ${n} % povrchu visí ve vzduchu – zapni ve sliceru podpěry, nebo díl otoč.`,
  smallOverhangs: (n) => `Malé převisy (${n} % povrchu) – obvykle bez podpěr.`,
  noOverhangs: 'Bez převisů, podpěry nejsou potřeba.',
  stockEnough: (s, m) => `Na skladě je ${s} g ${m} – stačí.`,
  stockShort: (s, m, g) => `Na skladě je jen ${s} g ${m}, potřeba ~${g} g.`,
  stockNone: (m) => `Na skladě nemáš žádný ${m}.`,
  preparing3MF: 'Připravuji 3MF…',
  opened: 'Model se otevírá ve sliceru.',
  notOpened: (path) => `Žádný program soubor neotevřel. Je uložený ve složce „Morvanel tisk“ v Dokumentech: ${path}`,
  showFolder: 'Zobrazit složku',
  folderNotOpened: (path) => `Složku se nepodařilo otevřít. Najdeš ji tady: ${path}`,
  lifted: 'Díl se nedotýká podložky.',
  startTitle: 'Spustit tisk hned po nahrání?',
  startText: 'Tiskárna začne tisknout, jakmile soubor dostane. Zkontroluj, že je podložka čistá a prázdná.',
  startOk: 'Nahrát a tisknout',
  keyAscii: 'API klíč může obsahovat jen znaky bez diakritiky (písmena, číslice a symboly ASCII).',
  noShare: 'Sdílení není dostupné.',
  linkNeeded: 'Vyber typ tiskárny a zadej její adresu (např. http://192.168.1.50).',
  sending: 'Slicuji a posílám do tiskárny…',
  noAnswer: 'Tiskárna neodpovídá, nebo nepovoluje přístup z aplikace (v OctoPrintu zapni CORS, v Moonrakeru cors_domains).',
  printerStatus: (status) => `Tiskárna odpověděla HTTP ${status}.`,
  started: 'Odesláno – tisk se spouští.',
  uploaded: 'G-code nahrán do tiskárny.',
});

const OVERHANG_LIMIT = 0.08;
const size = (v) => formatNumber(v, 1, { group: false });
const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

// The slicer has no ASA row: ASA prints like ABS, never silently as PLA.
export const sliceMaterial = (material) => (material === 'ASA' ? 'ABS' : Object.hasOwn(SLICER_MATERIALS, material) ? material : 'PLA');

// The bed row of the model's editor sizes (Y up): width × depth, height.
export function bedRow(dimensions, printer) {
  const [width, height, depth] = dimensions;
  const fit = checkBedFit(width, height, depth, printer);
  const level = !printer ? 'warn' : fit.fits ? 'ok' : 'bad';
  return { level, text: `${size(width)} × ${size(depth)} mm, výška ${size(height)} mm · ${fit.text}`, fits: fit.fits };
}

// The overhang row of `overhangStats` ({ratio, over}); none without stats.
export function overhangRow(stats) {
  if (!stats || !isNumber(stats.ratio)) return null;
  const n = Math.round(stats.ratio * 100);
  if (stats.ratio > OVERHANG_LIMIT) return { level: 'warn', text: PRINT_TEXT.overhangs(n) };
  return { level: 'ok', text: stats.over > 1 ? PRINT_TEXT.smallOverhangs(n) : PRINT_TEXT.noOverhangs };
}

/*
 * The check list of an inspection report ({errors, warnings, dimensions}),
 * the active printer (or null) and the overhang stats (or null), and the
 * gate of the buttons that print: closed by any error, or when a printer is
 * set and the model does not fit it.
 */
export function printChecks(report, printer, overhangs, lifted = []) {
  const rows = report.errors.map((text) => ({ level: 'bad', text }));
  const resin = isResinPrinter(printer);
  if (resin) rows.push({ level: 'bad', text: RESIN_REFUSED });
  // a part above the bed would be printed in mid-air
  for (const part of lifted) rows.push({ level: 'bad', text: PRINT_TEXT.lifted, part: part.name });
  const bed = bedRow(report.dimensions, printer);
  rows.push({ level: bed.level, text: bed.text });
  const overhang = overhangRow(overhangs);
  if (overhang) rows.push(overhang);
  for (const text of report.warnings) rows.push({ level: 'warn', text });
  const blocked = report.errors.length > 0 || resin || lifted.length > 0 || (Boolean(printer) && !bed.fits);
  return { rows, blocked };
}

// "Odhad: 1 h 6 min · 12,3 g PLA (4,12 m) při vrstvě 0,2 mm a 15 % výplně."
export function estimateText(result, printer, material) {
  const factor = isNumber(printer?.timeFactor) && printer.timeFactor > 0 ? printer.timeFactor : 1;
  const minutes = Math.round((result.seconds / 60) * factor);
  return `Odhad: ${durationText(minutes)} · ${formatNumber(result.grams, 1)} g ${material} (${formatNumber(result.meters, 2)} m) při vrstvě 0,2 mm a 15 % výplně.`;
}

// The spool's material as the stock knows it: `material`, else `type`,
// else `name`.
const spoolMaterial = (spool) => {
  for (const field of ['material', 'type', 'name']) {
    const value = spool?.[field];
    if (typeof value === 'string' && value) return value;
  }
  return '';
};

// The stock row for the estimated grams, or null when there are no spools.
export function stockRow(spools, material, grams) {
  if (!Array.isArray(spools) || !spools.length) return null;
  const key = material.toLowerCase();
  let stock = 0;
  for (const spool of spools) {
    if (spoolMaterial(spool).toLowerCase().includes(key) && isNumber(spool.left) && spool.left > 0) stock += spool.left;
  }
  const s = formatNumber(Math.round(stock), 0);
  if (stock >= grams && stock > 0) return { level: 'ok', text: PRINT_TEXT.stockEnough(s, material) };
  if (stock > 0) return { level: 'warn', text: PRINT_TEXT.stockShort(s, material, formatNumber(grams, 1)) };
  return { level: 'bad', text: PRINT_TEXT.stockNone(material) };
}

// The printer's address as sent: trimmed, without trailing slashes.
export const printerAddress = (url) => String(url ?? '').trim().replace(/\/+$/, '');

// The link's address rule: a kind, and an http(s) address. The address
// travels in a request header, so it may hold printable ASCII only.
export function linkError(link) {
  const url = printerAddress(link?.url);
  const known = link?.kind === 'octoprint' || link?.kind === 'moonraker';
  if (!known || !/^https?:\/\/[\x21-\x7e]+$/i.test(url)) return PRINT_TEXT.linkNeeded;
  // the key travels in a request header too
  return /^[\x21-\x7e]*$/.test(String(link?.key ?? '')) ? '' : PRINT_TEXT.keyAscii;
}

const stem = (name, fallback) => (typeof name === 'string' && name.trim() ? filename(name) : fallback);
export const threeMFName = (projectName) => `${stem(projectName, 'model')}.3mf`;
export const gcodeFileName = (projectName) => `${stem(projectName, 'morvanel')}.gcode`;

// The offline slicer's options for a print sent to the printer.
export function sendSliceOptions(printer, material, projectName) {
  const start = slicerStart(printer, sliceMaterial(material));
  const positive = (v) => (isNumber(v) && v > 0 ? v : 0);
  return {
    material: sliceMaterial(material),
    layerHeight: 0.2,
    walls: 2,
    infillPct: 15,
    // the settings the slicer dialog starts from, so the print's G-code is
    // the one both dialogs estimate
    speed: start.speed,
    accel: start.accel,
    brim: false,
    bedX: positive(printer?.bedX) || 255,
    bedZ: positive(printer?.bedY) || 255,
    printerName: typeof printer?.name === 'string' && printer.name ? printer.name : 'tiskárna',
    modelName: typeof projectName === 'string' ? projectName : '',
  };
}

// The launcher's headers for a printer upload.
export function uploadHeaders(link, fileName) {
  return {
    'X-Printer-Kind': link.kind,
    'X-Printer-Url': printerAddress(link.url),
    'X-Printer-Key': link.key ?? '',
    'X-Printer-Start': link.start === false ? '0' : '1',
    'X-File-Name': encodeURIComponent(fileName),
  };
}

// The printer's own upload: its address and the multipart form it reads.
export function printerForm(link, gcode, fileName) {
  const base = printerAddress(link.url);
  const start = link.start !== false;
  const form = new FormData();
  form.append('file', new Blob([gcode], { type: 'text/plain' }), fileName);
  form.append('print', start ? 'true' : 'false');
  if (link.kind === 'octoprint' && start) form.append('select', 'true');
  const headers = link.key ? { 'X-Api-Key': link.key } : {};
  return { url: base + (link.kind === 'octoprint' ? '/api/files/local' : '/server/files/upload'), body: form, headers };
}

// The launcher gives a printer a minute; a phone talking to it directly
// does the same, so a printer that never answers cannot hold the work queue.
export const PRINTER_TIMEOUT = 60_000;

// Sends the G-code straight to the printer (the phone's route). No answer,
// a refused cross-origin read or the time running out: the CORS hint; a
// status of 300 or above: that status.
export async function uploadToPrinter(link, gcode, fileName, { timeout = PRINTER_TIMEOUT } = {}) {
  const form = printerForm(link, gcode, fileName);
  let response;
  try {
    response = await fetch(form.url, { method: 'POST', body: form.body, headers: form.headers, signal: AbortSignal.timeout(timeout) });
  } catch {
    throw new Error(PRINT_TEXT.noAnswer);
  }
  if (!response.ok) throw new Error(PRINT_TEXT.printerStatus(response.status));
}

// A launcher reply that is not 2xx: its JSON `error`, else "HTTP " + status.
export async function launcherError(response) {
  try {
    const reply = JSON.parse(await response.text());
    if (reply && typeof reply.error === 'string' && reply.error) return reply.error;
  } catch { /* not JSON */ }
  return `HTTP ${response.status}`;
}
