// The printer's time factor learnt from real prints, held out model by
// model. The firmware's time for a G-code file (../shared/tools/firmware-time:
// Klipper's planner in batch mode) stands for the measured print time. Each
// model of bench/slicer and two more generated parts are sliced by our
// slicer (its dialog defaults, estimated with the slicer's profile) and by
// PrusaSlicer (matched settings, estimated with the built-in profile). For
// each model in turn, the factor is learnt with `calibratedFactor` from the
// other models' prints of the same slicer, logged one after another from
// factor 1, and the held-out model's estimate is corrected with it: the
// held-out error before and after (target: mean absolute error ≤ 5 % after,
// no model worse than before).
//
//   node bench/print-log/calibration.js   (installs Debian's prusa-slicer when missing)
import { mkdtempSync, writeFileSync, rmSync, existsSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { availableParallelism, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { estimatePrint } from '../../www/print-estimate.js';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { slicerProfile } from '../../www/slicer-profile.js';
import { calibratedFactor } from '../../www/quote-calc.js';
import { mechanicalPart, organicModel, smallModels, stlTriangles, toBinarySTL } from '../slicer/models.js';
import { loadManifold } from '../../www/manifold-loader.js';
import { ensurePrusaSlicer, slice } from '../estimator/prusa.js';

const FIRMWARE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'shared', 'tools', 'firmware-time', 'firmware-time');
const SLICER_OPTIONS = { layerHeight: 0.2, walls: 2, infillPct: 15 };
const MAE_TARGET = 0.05;
const pct = (v) => `${v >= 0 ? '+' : ''}${(v * 100).toFixed(1)} %`;

async function firmwareSeconds(gcode) {
  const { stdout } = await promisify(execFile)(FIRMWARE, [gcode], { timeout: 1800000 });
  return Number(/firmware seconds: ([\d.]+)/.exec(stdout)[1]);
}

// Two parts besides the slicer benchmark's: a tall thin tower with a
// flange (short layers, many of them) and an open tray (long perimeters).
async function extraParts() {
  const { Manifold } = await loadManifold();
  const made = [];
  const keep = (m) => { made.push(m); return m; };
  try {
    const tower = keep(Manifold.union([keep(Manifold.cylinder(60, 6, 6, 96)), keep(Manifold.cube([30, 30, 3]).translate([-15, -15, 0]))]));
    const tray = keep(keep(Manifold.cube([80, 50, 14])).subtract(keep(Manifold.cube([76, 46, 14]).translate([2, 2, 2]))));
    return { tower: toBinarySTL(keep(tower.translate([15, 15, 0]))), tray: toBinarySTL(tray) };
  } finally {
    for (const m of made.reverse()) m.delete();
  }
}

// At most `n` of the jobs at once.
async function limited(jobs, n) {
  const out = new Array(jobs.length);
  let next = 0;
  await Promise.all(Array.from({ length: n }, async () => {
    while (next < jobs.length) {
      const i = next++;
      out[i] = await jobs[i]();
    }
  }));
  return out;
}

if (!existsSync(FIRMWARE)) throw new Error(`no firmware-time tool at ${FIRMWARE}`);
ensurePrusaSlicer();
const work = mkdtempSync(join(tmpdir(), 'calibration-bench-'));
console.log(`calibration hold-out: ${availableParallelism()} cores; firmware time stands for the measured time`);
try {
  const models = { 'mechanical part': await mechanicalPart(), 'organic model': await organicModel(), ...await smallModels(), ...await extraParts() };
  const rows = [];
  for (const [name, bytes] of Object.entries(models)) {
    const stl = join(work, `${rows.length}.stl`);
    writeFileSync(stl, bytes);
    const triangles = stlTriangles(bytes);
    const prusaGcode = join(work, `${rows.length}-prusa.gcode`);
    slice(stl, prusaGcode);
    const ourGcode = join(work, `${rows.length}-ours.gcode`);
    const sliced = sliceMeshesToGcode([{ geometry: { attributes: { position: { array: triangles.slice(), itemSize: 3 } } } }], SLICER_OPTIONS);
    writeFileSync(ourGcode, sliced.gcode);
    const builtIn = await estimatePrint(triangles.slice());
    const own = await estimatePrint(triangles.slice(), slicerProfile(SLICER_OPTIONS));
    rows.push({ name, slicer: 'PrusaSlicer', estimate: builtIn.seconds, gcode: prusaGcode });
    rows.push({ name, slicer: 'ours', estimate: own.seconds, gcode: ourGcode });
  }
  const firmware = await limited(rows.map((r) => () => firmwareSeconds(r.gcode)), Math.max(1, Math.min(8, availableParallelism() - 1)));
  rows.forEach((r, i) => { r.measured = firmware[i]; });
  let failed = false;
  for (const slicer of ['ours', 'PrusaSlicer']) {
    const group = rows.filter((r) => r.slicer === slicer);
    console.log(`${slicer === 'ours' ? 'our slicer\'s G-code, estimate with the slicer\'s profile' : 'PrusaSlicer\'s G-code, estimate with the built-in profile'}:`);
    const before = [];
    const after = [];
    for (const held of group) {
      let factor = 1;
      for (const r of group) if (r !== held) factor = calibratedFactor(factor, r.estimate / 3600, r.measured / 3600);
      const b = held.estimate / held.measured - 1;
      const a = held.estimate * factor / held.measured - 1;
      before.push(Math.abs(b));
      after.push(Math.abs(a));
      const worse = Math.abs(a) > Math.abs(b) + 1e-9;
      if (worse) failed = true;
      console.log(`  ${held.name.padEnd(16)} firmware ${(held.measured / 60).toFixed(1)} min, estimate ${(held.estimate / 60).toFixed(1)} min: ${pct(b)}; factor ${factor.toFixed(2)} from the others: ${pct(a)}${worse ? ' WORSE' : ''}`);
    }
    const mean = (xs) => xs.reduce((s, x) => s + x, 0) / xs.length;
    const mae = mean(after);
    if (mae > MAE_TARGET) failed = true;
    console.log(`  mean absolute error: before ${(mean(before) * 100).toFixed(1)} %, after ${(mae * 100).toFixed(1)} % (target ≤ ${MAE_TARGET * 100} %) ${mae <= MAE_TARGET ? 'ok' : 'MISSED'}`);
  }
  process.exitCode = failed ? 1 : 0;
} finally {
  rmSync(work, { recursive: true, force: true });
}
