// A known model calibrated: the real estimator (with Manifold) gives the
// uncorrected time of a generated part; prints that each took 1.25 × as
// long teach the printer's time factor, and the print dialog's estimate
// line follows the stored active printer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { estimatePrint, KOBRA3V2_PROFILE } from '../../www/print-estimate.js';
import { stlTriangles, smallModels } from '../../bench/slicer/models.js';
import { logEntry, calibratedPrinter } from '../../www/print-log.js';
import { estimateText } from '../../www/print-checks.js';
import { saveActivePrinter, loadActivePrinter } from '../../www/printer-catalog.js';

const models = await smallModels();

const memory = () => {
  const map = new Map();
  return { getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)), removeItem: (k) => map.delete(k) };
};

test('three prints 1.25 × slower move the factor toward 1.25 and the estimate line with it', { timeout: 300_000 }, async () => {
  const result = await estimatePrint(stlTriangles(models.cube), KOBRA3V2_PROFILE);
  const hoursRaw = result.seconds / 3600;
  assert.ok(hoursRaw > 0.05, `${result.seconds} s`);
  const storage = memory();
  let printer = { id: 1, name: 'Kobra 3', timeFactor: 1, isDefault: true, bedX: 255, bedY: 255, bedZ: 260 };
  saveActivePrinter(printer, storage);
  const before = estimateText(result, loadActivePrinter(storage), 'PLA');
  const factors = [];
  for (let i = 0; i < 3; i += 1) {
    // the measured time as a user types it, to two decimals of an hour
    const entry = logEntry({ job: 'Kostka', pct: 2, hours: (hoursRaw * 1.25).toFixed(2), status: 'ok', hoursEstimate: hoursRaw }, { printer });
    printer = calibratedPrinter(printer, entry, true);
    saveActivePrinter(printer, storage);
    factors.push(printer.timeFactor);
  }
  assert.ok(factors[0] > 1 && factors[0] < factors[1] && factors[1] <= factors[2] && factors[2] <= 1.26, `${factors}`);
  const corrected = hoursRaw * printer.timeFactor;
  assert.ok(Math.abs(corrected - hoursRaw * 1.25) / (hoursRaw * 1.25) <= 0.05, `${factors}`);
  const after = estimateText(result, loadActivePrinter(storage), 'PLA');
  const minutes = (line) => {
    const m = /^Odhad: (?:(\d+) h )?(\d+) min/.exec(line);
    return Number(m[1] ?? 0) * 60 + Number(m[2]);
  };
  assert.ok(Math.abs(minutes(after) - Math.round(result.seconds / 60 * printer.timeFactor)) <= 1, `${before} / ${after}`);
  assert.ok(minutes(after) > minutes(before), `${before} / ${after}`);
});
