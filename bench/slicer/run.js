// Slicer benchmark: our slicer (a fresh Node process: read STL, slice, write
// G-code) against the PrusaSlicer 2.5 CLI on the two generated models, with
// comparable settings: 0.2 mm layers, 2 walls, 15 % infill, 3 solid layers top
// and bottom, no supports, skirt or brim. Before timing, both outputs are
// checked to cover the same layers (PrusaSlicer drops a partial top layer
// that we print, so the counts may differ by one). Reported: median wall times and
// their ratio (target ≤ 1.0× PrusaSlicer on both models).
// CuraEngine is not compared: Debian's cura-engine ships no machine
// definitions to slice with (they belong to the Cura front end).
//
//   node bench/slicer/run.js          (installs Debian's prusa-slicer when missing)
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';
import { mechanicalPart, organicModel } from './models.js';
import { ensurePrusaSlicer, CONFIG } from '../estimator/prusa.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
const TARGET = 1.0;
const HERE = dirname(fileURLToPath(import.meta.url));

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];

const ours = (stl, gcode) => execFileSync(process.execPath, [join(HERE, 'slice-stl.js'), stl, gcode], { stdio: 'ignore' });
const prusaArgs = (stl, gcode) => ['--export-gcode', '--load', CONFIG, '--top-solid-layers', '3', '--bottom-solid-layers', '3',
  '--perimeters', '2', '--fill-density', '15%', '--layer-height', '0.2', '--skirts', '0', '--brim-width', '0',
  '--center', '100,100', '-o', gcode, stl];
const prusa = (stl, gcode) => execFileSync('prusa-slicer', prusaArgs(stl, gcode), { stdio: 'ignore' });

const ourLayers = (text) => text.match(/^;LAYER:\d+$/gm)?.length ?? 0;
const prusaLayers = (text) => text.match(/^;LAYER_CHANGE$/gm)?.length ?? 0;

ensurePrusaSlicer();
const work = mkdtempSync(join(tmpdir(), 'slicer-bench-'));
let failed = false;
try {
  for (const [name, make] of [['mechanical', mechanicalPart], ['organic', organicModel]]) {
    const stl = join(work, `${name}.stl`);
    const bytes = await make();
    writeFileSync(stl, bytes);
    const triangles = new DataView(bytes.buffer, bytes.byteOffset).getUint32(80, true);
    const a = join(work, `${name}-ours.gcode`);
    const b = join(work, `${name}-prusa.gcode`);
    // warm-up and the output check
    ours(stl, a);
    prusa(stl, b);
    const layers = [ourLayers(readFileSync(a, 'utf8')), prusaLayers(readFileSync(b, 'utf8'))];
    if (Math.abs(layers[0] - layers[1]) > 1) {
      console.log(`${name}: layer counts differ (ours ${layers[0]}, PrusaSlicer ${layers[1]})`);
      failed = true;
    }
    const times = { ours: [], prusa: [] };
    for (let i = 0; i < ROUNDS; i++) {
      for (const [side, run, out] of [['ours', ours, a], ['prusa', prusa, b]]) {
        const t0 = performance.now();
        run(stl, out);
        times[side].push(performance.now() - t0);
      }
    }
    const [o, p] = [median(times.ours), median(times.prusa)];
    const ratio = o / p;
    if (ratio > TARGET) failed = true;
    console.log(`${name} (${triangles} triangles, ${layers[0]} / ${layers[1]} layers): ours ${o.toFixed(0)} ms, PrusaSlicer ${p.toFixed(0)} ms, ratio ${ratio.toFixed(2)}× (target ≤ ${TARGET}×)`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
