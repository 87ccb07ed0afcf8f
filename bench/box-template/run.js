// Box configurator benchmark against OpenSCAD 2021.01 (Debian `openscad`):
// the same five boxes on both sides, the STLs' volumes and bounds compared
// first, then warm (our job in this process against OpenSCAD's own "Total
// rendering time") and cold (a fresh Node process against the whole CLI run).
// Run: node bench/box-template/run.js   (RUNS=n for more samples)
import { performance } from 'node:perf_hooks';
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { mkdtemp, writeFile, readFile, rm } from 'node:fs/promises';
import { availableParallelism, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { median, report, missed } from '../ratio.js';
import { ourJob, scadOf, jobSpecs } from './job.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 7);
const run = promisify(execFile);
const here = fileURLToPath(new URL('.', import.meta.url));

function stlFacts(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  let volume = 0;
  for (let t = 0; t < count; t++) {
    const v = [];
    for (let k = 0; k < 9; k++) v.push(view.getFloat32(84 + t * 50 + 12 + k * 4, true));
    for (let c = 0; c < 9; c++) {
      min[c % 3] = Math.min(min[c % 3], v[c]);
      max[c % 3] = Math.max(max[c % 3], v[c]);
    }
    volume += (v[0] * (v[4] * v[8] - v[5] * v[7]) + v[1] * (v[5] * v[6] - v[3] * v[8]) + v[2] * (v[3] * v[7] - v[4] * v[6])) / 6;
  }
  return { count, volume, min, max };
}

async function openscad(scad, out) {
  const t = performance.now();
  const { stderr } = await run('openscad', ['-o', out, '--export-format', 'binstl', scad], { env: { ...process.env, HOME: tmpdir() } });
  const wall = performance.now() - t;
  const m = /Total rendering time: (\d+):(\d+):([\d.]+)/.exec(stderr);
  if (!m) throw new Error(`OpenSCAD did not report its rendering time:\n${stderr}`);
  return { wall, render: (Number(m[1]) * 3600 + Number(m[2]) * 60 + Number(m[3])) * 1000 };
}

const dir = await mkdtemp(join(tmpdir(), 'bench-box-'));
try {
  // OpenSCAD writes its version to standard error
  const { stdout, stderr } = await run('openscad', ['--version'], { env: { ...process.env, HOME: tmpdir() } });
  console.log(`box-template benchmark, Node ${process.version}, ${`${stdout}${stderr}`.trim()}, ${availableParallelism()} cores, median of ${RUNS} runs`);
  const scad = join(dir, 'boxes.scad');
  await writeFile(scad, scadOf(jobSpecs()));

  // the same output first
  const ours = stlFacts(await ourJob());
  await openscad(scad, join(dir, 'peer.stl'));
  const peer = stlFacts(new Uint8Array(await readFile(join(dir, 'peer.stl'))));
  const volumeGap = Math.abs(ours.volume - peer.volume) / peer.volume;
  const boundsGap = Math.max(...[0, 1, 2].flatMap((k) => [Math.abs(ours.min[k] - peer.min[k]), Math.abs(ours.max[k] - peer.max[k])]));
  console.log(`outputs: volume ${(ours.volume / 1000).toFixed(3)} cm³ vs ${(peer.volume / 1000).toFixed(3)} cm³ (relative gap ${volumeGap.toExponential(2)}), bounds gap ${boundsGap.toExponential(2)} mm, ${ours.count} vs ${peer.count} triangles`);
  if (!(volumeGap <= 1e-4) || !(boundsGap <= 1e-4)) {
    console.log('outputs differ: no timing');
    process.exit(1);
  }

  // warm: our job in this process, after a warm-up
  for (let i = 0; i < 3; i++) await ourJob();
  const warm = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    await ourJob();
    warm.push(performance.now() - t);
  }
  const peerRender = [], peerWall = [], cold = [];
  for (let i = 0; i < RUNS; i++) {
    const p = await openscad(scad, join(dir, 'peer.stl'));
    peerRender.push(p.render);
    peerWall.push(p.wall);
    const t = performance.now();
    await run(process.execPath, [join(here, 'cold.js'), join(dir, 'ours.stl')]);
    cold.push(performance.now() - t);
  }
  report('warm, our job', median(warm), "OpenSCAD's Total rendering time", median(peerRender), 0.1);
  report('cold, a fresh process', median(cold), 'the whole OpenSCAD run', median(peerWall), 1.0);
} finally {
  await rm(dir, { recursive: true, force: true });
}
process.exit(missed() ? 1 : 0);
