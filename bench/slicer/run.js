// Slicer benchmark: our slicer (a fresh Node process: read STL, slice on the
// worker pool, write G-code) against the PrusaSlicer 2.5 CLI on the two
// generated models, in one run, on 2 cores (`taskset -c 0,1` for both sides)
// and on every core of the machine. PrusaSlicer runs at its best: its
// classic and its Arachne perimeter generator are both timed and the faster
// counts. Matched settings: 0.2 mm layers, 2 walls, 15 % infill, 3 solid
// layers top and bottom, no supports, skirt or brim.
//
// Before timing, the outputs are compared: the pool's G-code must equal the
// one-thread slice byte for byte, the layer tops must agree (PrusaSlicer
// drops a partial top layer that we print), and the filament per feature
// (;TYPE: lines of both) is reported with the total (target ±5 %). The time
// our G-code states is checked against the firmware's (../shared/tools/
// firmware-time, target ±3 %). Reported: the core count, medians of ≥ 7
// samples after a warm-up, and the ratios (target ≤ 0.7× PrusaSlicer).
//
//   node bench/slicer/run.js          (installs Debian's prusa-slicer when missing)
import { execFileSync, execFile } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { promisify } from 'node:util';
import { mechanicalPart, organicModel } from './models.js';
import { gcodeFeatures, grams } from './gcode-features.js';
import { ensurePrusaSlicer, CONFIG } from '../estimator/prusa.js';
import { median } from '../ratio.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
const SPEED_TARGET = 0.7;
const FILAMENT_TARGET = 0.05;
const TIME_TARGET = 0.03;
const HERE = dirname(fileURLToPath(import.meta.url));
const FIRMWARE = join(HERE, '..', '..', '..', 'shared', 'tools', 'firmware-time', 'firmware-time');
const CORES = availableParallelism();

const onCores = (cores, cmd, args) => (cores === CORES ? [cmd, args] : ['taskset', ['-c', `0-${cores - 1}`, cmd, ...args]]);
const run = (cores, cmd, args, env) => {
  const [bin, list] = onCores(cores, cmd, args);
  execFileSync(bin, list, { stdio: 'ignore', env: { ...process.env, ...env } });
};
const ours = (cores, stl, gcode, env) => run(cores, process.execPath, [join(HERE, 'slice-stl.js'), stl, gcode], env);
const prusaArgs = (generator, stl, gcode) => ['--export-gcode', '--load', CONFIG, '--perimeter-generator', generator,
  '--top-solid-layers', '3', '--bottom-solid-layers', '3', '--perimeters', '2', '--fill-density', '15%',
  '--layer-height', '0.2', '--skirts', '0', '--brim-width', '0', '--center', '100,100', '-o', gcode, stl];
const prusa = (generator) => (cores, stl, gcode) => run(cores, 'prusa-slicer', prusaArgs(generator, stl, gcode));

async function firmwareSeconds(gcode) {
  const { stdout } = await promisify(execFile)(FIRMWARE, [gcode], { timeout: 1200000 });
  return Number(/firmware seconds: ([\d.]+)/.exec(stdout)[1]);
}
const statedSeconds = (text) => {
  const m = /; estimated printing time \(normal mode\) = (.+)/.exec(text);
  let s = 0;
  for (const [, n, u] of m[1].matchAll(/(\d+)([dhms])/g)) s += Number(n) * { d: 86400, h: 3600, m: 60, s: 1 }[u];
  return s;
};
const pct = (v) => `${v >= 0 ? '+' : ''}${(v * 100).toFixed(1)} %`;

ensurePrusaSlicer();
const work = mkdtempSync(join(tmpdir(), 'slicer-bench-'));
let failed = false;
const fail = (ok) => { if (!ok) failed = true; return ok ? 'ok' : 'MISSED'; };
console.log(`cores: ${CORES} (runs on 2 cores and on all ${CORES}); ${ROUNDS} samples per side after a warm-up`);
try {
  for (const [name, make] of [['mechanical', mechanicalPart], ['organic', organicModel]]) {
    const stl = join(work, `${name}.stl`);
    const bytes = await make();
    writeFileSync(stl, bytes);
    const triangles = new DataView(bytes.buffer, bytes.byteOffset).getUint32(80, true);
    const a = join(work, `${name}-ours.gcode`);
    const single = join(work, `${name}-single.gcode`);
    const b = join(work, `${name}-prusa.gcode`);
    // the same work first
    ours(CORES, stl, a);
    ours(CORES, stl, single, { THREADS: '1' });
    prusa('arachne')(CORES, stl, b);
    const ourText = readFileSync(a, 'utf8');
    const identical = ourText === readFileSync(single, 'utf8');
    const mine = gcodeFeatures(ourText);
    const peer = gcodeFeatures(readFileSync(b, 'utf8'));
    console.log(`${name}: ${triangles} triangles`);
    console.log(`  pool G-code equals the one-thread slice byte for byte: ${identical ? 'yes' : 'NO'} ${fail(identical)}`);
    const topsOk = peer.tops.every((z, i) => Math.abs(z - mine.tops[i]) < 1e-6) && mine.tops.length - peer.tops.length <= 1 && mine.tops.length >= peer.tops.length;
    console.log(`  layers: ours ${mine.tops.length} (${mine.tops[0]}…${mine.tops.at(-1)} mm), PrusaSlicer ${peer.tops.length} (${peer.tops[0]}…${peer.tops.at(-1)} mm), same tops: ${topsOk ? 'yes' : 'NO'} ${fail(topsOk)}`);
    const groups = [...new Set([...Object.keys(mine.mm), ...Object.keys(peer.mm)])];
    let oursTotal = 0;
    let peerTotal = 0;
    for (const g of groups) {
      const [o, p] = [grams(mine.mm[g] ?? 0), grams(peer.mm[g] ?? 0)];
      oursTotal += o;
      peerTotal += p;
      console.log(`    ${g.padEnd(16)} ours ${o.toFixed(2).padStart(6)} g, PrusaSlicer ${p.toFixed(2).padStart(6)} g`);
    }
    const off = oursTotal / peerTotal - 1;
    console.log(`  filament: ours ${oursTotal.toFixed(2)} g, PrusaSlicer ${peerTotal.toFixed(2)} g: ${pct(off)} (target ±${FILAMENT_TARGET * 100} %) ${fail(Math.abs(off) <= FILAMENT_TARGET)}`);
    if (existsSync(FIRMWARE)) {
      const stated = statedSeconds(ourText);
      const firmware = await firmwareSeconds(a);
      const t = stated / firmware - 1;
      console.log(`  print time: stated ${(stated / 60).toFixed(1)} min, firmware ${(firmware / 60).toFixed(1)} min: ${pct(t)} (target ±${TIME_TARGET * 100} %) ${fail(Math.abs(t) <= TIME_TARGET)}`);
    } else console.log(`  print time: no firmware-time tool at ${FIRMWARE}`);

    for (const cores of [...new Set([Math.min(2, CORES), CORES])]) {
      const sides = [['ours', ours, a], ['PrusaSlicer classic', prusa('classic'), b], ['PrusaSlicer Arachne', prusa('arachne'), b]];
      const times = Object.fromEntries(sides.map(([side]) => [side, []]));
      for (const [, slice, out] of sides) slice(cores, stl, out);
      for (let i = 0; i < ROUNDS; i++) {
        for (const [side, slice, out] of sides) {
          const t0 = performance.now();
          slice(cores, stl, out);
          times[side].push(performance.now() - t0);
        }
      }
      const m = Object.fromEntries(sides.map(([side]) => [side, median(times[side])]));
      const best = Math.min(m['PrusaSlicer classic'], m['PrusaSlicer Arachne']);
      const ratio = m.ours / best;
      console.log(`  ${cores} cores: ours ${m.ours.toFixed(0)} ms, PrusaSlicer classic ${m['PrusaSlicer classic'].toFixed(0)} ms, Arachne ${m['PrusaSlicer Arachne'].toFixed(0)} ms: ratio ${ratio.toFixed(2)}× the faster (target ≤ ${SPEED_TARGET}×) ${fail(ratio <= SPEED_TARGET)}`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
