// Sketch solver benchmark against planegcs at its defaults (DogLeg): the
// 24-corner bracket (50 constraints) and the 200-corner outline (every side
// horizontal or vertical, 198 lengths, corner 0 fixed), both started from
// points jittered by up to 0.5 mm. The solutions are checked equal to
// 1e-4 mm first; planegcs's time covers pushing the primitives, solving and
// reading the points back. Also a 30-iteration corner drag on the outline
// (no peer). Run: node bench/sketch-solver/run.js   (RUNS=n for more samples)
import { performance } from 'node:perf_hooks';
import { availableParallelism } from 'node:os';
import { solve } from '../../www/constraints.js';
import { bracketSketch, outlineSketch, jittered, makePeer, peerSolve, maxDifference } from '../../test/support/sketch-peer.js';
import { median, ms, report, missed } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 7);
const WARMUP = 3;

const gcs = await makePeer();
gcs.debug_mode = 0;
console.log(`sketch-solver benchmark, Node ${process.version}, ${availableParallelism()} cores, median of ${RUNS} runs after ${WARMUP} warm-up runs`);

function timed(work) {
  for (let i = 0; i < WARMUP; i++) work(i);
  const times = [];
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    work(WARMUP + i);
    times.push(performance.now() - t);
  }
  return median(times);
}

let failed = false;
for (const [label, sketch] of [['24-corner bracket', bracketSketch()], ['200-corner outline', outlineSketch()]]) {
  const starts = Array.from({ length: WARMUP + RUNS }, (_, i) => jittered(sketch.points, 11 + i));
  for (const start of starts) {
    const ours = solve(start, sketch.cons);
    const peer = peerSolve(gcs, start, sketch.cons);
    const diff = maxDifference(ours.points, peer.points);
    if (!ours.ok || !(diff <= 1e-4)) {
      console.log(`${label}: solutions differ (ok ${ours.ok}, largest difference ${diff} mm)`);
      failed = true;
    }
  }
  const oursTime = timed((i) => solve(starts[i], sketch.cons));
  const peerTime = timed((i) => peerSolve(gcs, starts[i], sketch.cons));
  report(`${label} (${sketch.cons.length} constraints)`, oursTime, 'planegcs DogLeg', peerTime, 1.0);
}

// The drag: corner 100 follows the pointer over 30 pointer moves, each a
// 30-iteration solve from the outline as it was when the drag began. The
// outline keeps its h/v constraints and corner 0 (with every length it
// would be rigid and no drag could succeed).
const outline = outlineSketch();
outline.cons = outline.cons.filter((c) => c.type !== 'len');
const moves = Array.from({ length: 30 }, (_, k) => [outline.points[100][0] + 0.4 * k, outline.points[100][1] + 0.3 * k]);
let lastOk = 0;
const dragTime = timed(() => {
  lastOk = 0;
  for (const at of moves) {
    const r = solve(outline.points, [...outline.cons, { type: 'fix', point: 100, at }], { iterations: 30, conflicts: false });
    if (r.ok) lastOk += 1;
  }
});
console.log(`200-corner drag, 30 pointer moves: ${ms(dragTime)} (${ms(dragTime / 30)} a move, ${lastOk} of 30 solved)`);
gcs.destroy_gcs_module();
process.exitCode = failed || missed() ? 1 : 0;
