// Estimator benchmark: estimatePrint with the built-in profile against the
// PrusaSlicer 2.5 CLI slicing the same STL with matched settings
// (prusa-matched.ini), on the two generated models of bench/slicer, in one run.
// Reported: wall time ratio (target ≤ 0.5×) and our estimated minutes beside
// those its G-code states (target within ±15 %).
//
//   node bench/estimator/run.js       (installs Debian's prusa-slicer when missing)
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { estimatePrint } from '../../www/print-estimate.js';
import { mechanicalPart, organicModel, stlTriangles } from '../slicer/models.js';
import { ensurePrusaSlicer, slice } from './prusa.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
const SPEED_TARGET = 0.5;
const TIME_TARGET = 0.15;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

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
const work = mkdtempSync(join(tmpdir(), 'estimator-bench-'));
let failed = false;
try {
  const models = { 'mechanical part': await mechanicalPart(), 'organic model': await organicModel() };
  for (const [name, bytes] of Object.entries(models)) {
    const stl = join(work, 'model.stl');
    const gcode = join(work, 'model.gcode');
    writeFileSync(stl, bytes);
    const triangles = stlTriangles(bytes);
    // The same work first: both cut the model into the same layers.
    const peer = slice(stl, gcode);
    const ours = await estimatePrint(triangles);
    if (ours.layers !== peer.layers) throw new Error(`${name}: ${ours.layers} layers against PrusaSlicer's ${peer.layers}`);
    // Each run gets its own copy, as the worker gets a moved buffer.
    const { oursMs, peerMs } = await sample(() => estimatePrint(triangles.slice()), () => slice(stl, gcode));
    const ratio = oursMs / peerMs;
    const off = ours.seconds / peer.seconds - 1;
    const speedOk = ratio <= SPEED_TARGET;
    const timeOk = Math.abs(off) <= TIME_TARGET;
    failed ||= !speedOk || !timeOk;
    console.log(`${name}: ${triangles.length / 9} triangles, ${ours.layers} layers`);
    console.log(`  wall time   ours ${oursMs.toFixed(0)} ms, PrusaSlicer ${peerMs.toFixed(0)} ms: ${ratio.toFixed(2)}× (target ≤ ${SPEED_TARGET}×) ${speedOk ? 'ok' : 'MISSED'}`);
    console.log(`  print time  ours ${(ours.seconds / 60).toFixed(1)} min, PrusaSlicer ${(peer.seconds / 60).toFixed(1)} min: ${(off * 100).toFixed(1)} % (target ±${TIME_TARGET * 100} %) ${timeOk ? 'ok' : 'MISSED'}`);
    console.log(`  filament    ours ${ours.grams} g, PrusaSlicer ${peer.grams} g`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
