// The print log's write: the spool's deduction, the entry and the
// printer's refined time factor in one transaction, so a failed save takes
// nothing off and a second tap while saving adds nothing; and "Vrátit",
// which takes the entry back in one write.

import { changeStores } from './print-stock-db.js';
import { saveActivePrinter } from './printer-catalog.js';
import { logEntry, deductedLeft, calibratedPrinter } from './print-log.js';

const STORES = ['spools', 'prints', 'printers'];
const round2 = (v) => Math.round(v * 100) / 100;
const known = (id) => id !== undefined && id !== null && id !== '';
const grams = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

// Saves one entry: `form` as typed, the chosen spool and printer ids,
// whether to deduct, and whether the hours were measured (typed or read
// from a captured print, not the prefilled estimate). Answers {entry,
// spool, printer, previousFactor} once committed: the stored entry, the
// spool after the deduction, the printer (refined when it learnt).
export async function saveLogEntry({ form, spoolId = null, printerId = null, deduct = true, measured = false, now = new Date() }, write = changeStores) {
  const result = await write(STORES, async ({ spools, prints, printers }) => {
    const spool = known(spoolId) ? (await spools.get(spoolId)) ?? null : null;
    const printer = known(printerId) ? (await printers.get(printerId)) ?? null : null;
    const entry = logEntry(form, { spool, printer, now });
    let after = spool;
    if (deduct && spool && entry.pct > 0) {
      const left = deductedLeft(spool, entry.pct);
      entry.deductedGrams = round2(grams(Number(spool.left)) - left);
      after = { ...spool, left };
      await spools.put(after);
    }
    const refined = calibratedPrinter(printer, entry, measured);
    if (refined) {
      entry.calibrated = true;
      await printers.put(refined);
    }
    const id = await prints.add(entry);
    return { entry: { ...entry, id }, spool: after, printer: refined ?? printer, previousFactor: printer?.timeFactor ?? 1 };
  }, { source: 'print-log' });
  // The estimate line of the print dialog reads the active printer.
  if (result.entry.calibrated && result.printer?.isDefault) saveActivePrinter(result.printer);
  return result;
}

// A save that a second call joins while the first is running: a double
// click stores one entry and deducts once.
export function logSaver(write = changeStores) {
  let running = null;
  return (request) => {
    if (!running) running = saveLogEntry(request, write).finally(() => { running = null; });
    return running;
  };
}

// "Vrátit": removes the entry and gives its grams back to the spool (and
// the printer its old factor while no later change moved it), in one
// write: `saved` is what saveLogEntry answered. False when the entry is
// gone already.
export async function undoLogEntry({ entry, printer: refined, previousFactor }, write = changeStores) {
  return write(STORES, async ({ spools, prints, printers }) => {
    const stored = await prints.get(entry.id);
    if (!stored) return false;
    await prints.delete(entry.id);
    const back = grams(stored.deductedGrams);
    if (back > 0 && known(stored.spoolId)) {
      const spool = await spools.get(stored.spoolId);
      if (spool) await spools.put({ ...spool, left: round2(grams(Number(spool.left)) + back) });
    }
    if (stored.calibrated && known(stored.printerId)) {
      const printer = await printers.get(stored.printerId);
      if (printer && typeof previousFactor === 'number' && printer.timeFactor === refined?.timeFactor) await printers.put({ ...printer, timeFactor: previousFactor });
    }
    return true;
  }, { source: 'print-log' });
}
