// Estimator benchmark on the two generated models of bench/slicer, in one
// run, with the firmware's time as the reference for print time
// (../shared/tools/firmware-time: Klipper's planner in batch mode):
//   - the built-in profile against the PrusaSlicer 2.5 CLI with matched
//     settings (prusa-matched.ini): wall time (target ≤ 0.5×), filament
//     (target ±5 %), and the print times side by side: ours, PrusaSlicer's
//     own statement and the firmware's for PrusaSlicer's G-code;
//   - our slicer's G-code (dialog defaults): the firmware's time against
//     the estimate with the profile of the slicer's settings (target ±5 %)
//     and against the time the G-code states.
// The core count is printed; ≥ 7 samples after a warm-up.
//
//   node bench/estimator/run.js       (installs Debian's prusa-slicer when missing)
import { mkdtempSync, writeFileSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { execFile } from 'node:child_process';
import { availableParallelism, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { estimatePrint } from '../../www/print-estimate.js';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { slicerProfile } from '../../www/slicer-profile.js';
import { mechanicalPart, organicModel, stlTriangles } from '../slicer/models.js';
import { ensurePrusaSlicer, slice } from './prusa.js';
import { median } from '../ratio.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
const SPEED_TARGET = 0.5;
const FILAMENT_TARGET = 0.05;
const FIRMWARE_TARGET = 0.05;
const FIRMWARE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'shared', 'tools', 'firmware-time', 'firmware-time');
const SLICER_OPTIONS = { layerHeight: 0.2, walls: 2, infillPct: 15 };

const minutes = (s) => `${(s / 60).toFixed(1)} min`;
const pct = (v) => `${v >= 0 ? '+' : ''}${(v * 100).toFixed(1)} %`;
async function firmwareSeconds(gcode) {
  const { stdout } = await promisify(execFile)(FIRMWARE, [gcode], { timeout: 1800000 });
  return Number(/firmware seconds: ([\d.]+)/.exec(stdout)[1]);
}

// Warm-up, then the two sides in alternating rounds, so that a busy machine
// slows both alike; the medians of each side.
async function sample(ours, peer) {
  await ours();
  await peer();
  const times = { ours: [], peer: [] };
  for (let i = 0; i < ROUNDS; i++) {
    for (const [side, run] of [['ours', ours], ['peer', peer]]) {
      const t0 = performance.now();
      await run();
      times[side].push(performance.now() - t0);
    }
  }
  return { oursMs: median(times.ours), peerMs: median(times.peer) };
}

ensurePrusaSlicer();
const haveFirmware = existsSync(FIRMWARE);
const work = mkdtempSync(join(tmpdir(), 'estimator-bench-'));
let failed = false;
const mark = (ok) => { if (!ok) failed = true; return ok ? 'ok' : 'MISSED'; };
console.log(`cores: ${availableParallelism()}; ${ROUNDS} samples per side after a warm-up${haveFirmware ? '' : `; no firmware-time tool at ${FIRMWARE}`}`);
try {
  const models = { 'mechanical part': await mechanicalPart(), 'organic model': await organicModel() };
  for (const [name, bytes] of Object.entries(models)) {
    const stl = join(work, 'model.stl');
    const gcode = join(work, 'model.gcode');
    const ourGcode = join(work, 'ours.gcode');
    writeFileSync(stl, bytes);
    const triangles = stlTriangles(bytes);
    // The same work first: both cut the model into the same layers.
    const peer = slice(stl, gcode);
    const ours = await estimatePrint(triangles.slice());
    if (ours.layers !== peer.layers) throw new Error(`${name}: ${ours.layers} layers against PrusaSlicer's ${peer.layers}`);
    const sliced = sliceMeshesToGcode([{ geometry: { attributes: { position: { array: triangles, itemSize: 3 } } } }], SLICER_OPTIONS);
    writeFileSync(ourGcode, sliced.gcode);
    const own = await estimatePrint(triangles.slice(), slicerProfile(SLICER_OPTIONS));
    const [peerFirmware, ourFirmware] = haveFirmware
      ? await Promise.all([firmwareSeconds(gcode), firmwareSeconds(ourGcode)])
      : [NaN, NaN];
    const peerText = readFileSync(gcode, 'utf8');
    // Each run gets its own copy, as the worker gets a moved buffer.
    const { oursMs, peerMs } = await sample(() => estimatePrint(triangles.slice()), () => slice(stl, gcode));
    const ratio = oursMs / peerMs;
    const mass = ours.grams / peer.grams - 1;
    console.log(`${name}: ${triangles.length / 9} triangles, ${ours.layers} layers, PrusaSlicer's G-code ${peerText.split('\n').length} lines`);
    console.log(`  wall time   ours ${oursMs.toFixed(0)} ms, PrusaSlicer ${peerMs.toFixed(0)} ms: ${ratio.toFixed(2)}× (target ≤ ${SPEED_TARGET}×) ${mark(ratio <= SPEED_TARGET)}`);
    console.log(`  filament    ours ${ours.grams} g, PrusaSlicer ${peer.grams} g: ${pct(mass)} (target ±${FILAMENT_TARGET * 100} %) ${mark(Math.abs(mass) <= FILAMENT_TARGET)}`);
    console.log(`  print time, built-in profile: ours ${minutes(ours.seconds)}, PrusaSlicer states ${minutes(peer.seconds)}, firmware takes ${minutes(peerFirmware)} for PrusaSlicer's G-code`);
    console.log(`    ours ${pct(ours.seconds / peerFirmware - 1)} and PrusaSlicer's statement ${pct(peer.seconds / peerFirmware - 1)} against the firmware (information)`);
    const off = own.seconds / ourFirmware - 1;
    console.log(`  our slicer's G-code (${sliced.stats.totalLines} lines): firmware ${minutes(ourFirmware)}, stated ${minutes(sliced.stats.seconds)} (${pct(sliced.stats.seconds / ourFirmware - 1)}), estimate with the slicer's profile ${minutes(own.seconds)}: ${pct(off)} (target ±${FIRMWARE_TARGET * 100} %) ${mark(Math.abs(off) <= FIRMWARE_TARGET)}`);
    const features = Object.entries(own.features).filter(([, f]) => f.seconds > 0.5).map(([f, v]) => `${f} ${minutes(v.seconds)}`).join(', ');
    console.log(`    estimate by feature: ${features}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
