// CAD tools benchmark, in Node on one kernel instance:
// - a rebuild of a 20-step part after a parameter of its 16th step changed
//   (the memo of evaluated sub-trees and the re-found fillet edge) against
//   a cold `analyze` of the same new recipe, each pair of results checked
//   equal first (ids aside); target at most 0.5× cold;
// - the same for a parameter of the base step (reported; within 1.1× cold);
// - `evaluate` of 10 000 expressions beside `Number()` of 10 000 numbers.
//
//   node bench/cad-tools/run.js        (ROUNDS=n for more samples, default 7)
import { performance } from 'node:perf_hooks';
import { loadKernel, analyze, createMemo } from '../../www/cad-kernel.js';
import { evaluate } from '../../www/params.js';
import { header } from '../ratio.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
header('CAD tools benchmark', ROUNDS);
const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
const ms = (v) => `${v.toFixed(1)} ms`;

const kernel = await loadKernel();

const sig = ({ type, start, end, mid, length }) => ({ type, start, end, mid, length });
const topFace = (result, y) => {
  const f = result.faces.find((x) => x.type === 'PLANE' && Math.abs(x.normal[1] - 1) < 1e-9 && Math.abs(x.center[1] - y) < 1e-6);
  return { center: f.center, normal: f.normal };
};
const HOLES = [[-25, -15], [-15, -15], [15, -15], [25, -15], [-25, -5], [-15, -5], [15, -5], [25, -5],
  [-25, 5], [-15, 5], [15, 5], [25, 5], [-25, 15], [-15, 15], [15, 15], [-15, 0], [15, 0]];

/*
 * The part: a 60 × 20 × 40 box of width `w` (step 0), 15 holes on its top
 * (steps 1–15), a boss of height `h` in the middle (step 16), a fillet on
 * the boss's top edge (17) and two more holes (18, 19).
 */
function part(w, h) {
  let root = { kind: 'primitive', type: 'box', size: [w, 20, 40] };
  const hole = (u, v) => {
    root = { kind: 'feature', mode: 'cut', profile: 'circle', face: topFace(analyze(kernel, root), 10), width: 3, depth: 3, height: 4, u, v, source: root };
  };
  for (const [u, v] of HOLES.slice(0, 15)) hole(u, v);
  root = { kind: 'feature', mode: 'add', profile: 'rectangle', face: topFace(analyze(kernel, root), 10), width: 10, depth: 10, height: h, u: 0, v: 0, source: root };
  // the boss stands on the centre of mass of the holed top face
  const top = analyze(kernel, root).edges.filter((e) => e.type === 'LINE' && Math.abs(e.mid[1] - 10 - h) < 1e-6);
  const edge = top.reduce((a, e) => (e.mid[2] > a.mid[2] ? e : a));
  root = { kind: 'fillet', radius: 1, edges: [sig(edge)], source: root };
  hole(...HOLES[15]);
  hole(...HOLES[16]);
  return root;
}

// The previous recipe with one value changed, as the timeline edits it.
function edited(root, step, write) {
  const out = structuredClone(root);
  const chain = [];
  for (let n = out; n; n = n.source) chain.unshift(n);
  write(chain[step]);
  return out;
}

// Both sides must hand back the very same part: volume, size, mesh, edge
// lines, faces and edges. Ids are the kernel's hash codes of its own
// objects, so they are left out.
function plain(result) {
  const out = structuredClone({ volume: result.volume, size: result.size, mesh: result.mesh, edgeMesh: result.edgeMesh, faces: result.faces, edges: result.edges });
  for (const f of out.faces) delete f.id;
  for (const e of out.edges) delete e.id;
  for (const g of out.mesh.faceGroups) delete g.faceId;
  for (const g of out.edgeMesh.edgeGroups) delete g.edgeId;
  return JSON.stringify(out);
}
const sameResult = (a, b) => plain(a) === plain(b);

function compare(label, build) {
  const cold = [], rebuild = [];
  const memo = createMemo(kernel);
  let previous = build.first;
  analyze(kernel, previous, { memo });
  for (let i = 0; i <= ROUNDS; i++) {
    const next = build.next(i, previous);
    let t = performance.now();
    const warm = analyze(kernel, next, { previous, memo });
    const tRebuild = performance.now() - t;
    t = performance.now();
    const fresh = analyze(kernel, warm.root);
    const tCold = performance.now() - t;
    if (!sameResult(warm, fresh)) throw new Error(`${label}: the rebuild differs from the cold analysis`);
    if (i > 0) { // the first round warms up
      rebuild.push(tRebuild);
      cold.push(tCold);
    }
    previous = warm.root;
  }
  memo.clear();
  const ratio = median(rebuild) / median(cold);
  console.log(`${label}: rebuild ${ms(median(rebuild))}, cold ${ms(median(cold))}, ratio ${ratio.toFixed(2)} (${ROUNDS} samples)`);
  return ratio;
}

const base = part(60, 5);
const late = compare('parameter of step 16', {
  first: base,
  next: (i, previous) => edited(previous, 16, (n) => { n.height = 5 + (i + 1) * 0.5; }),
});
const early = compare('parameter of the base step', {
  first: base,
  next: (i, previous) => edited(previous, 0, (n) => { n.size[0] = 60 + (i + 1) * 0.5; }),
});

const params = [{ name: 'tloustka', value: 2.5 }, { name: 'šířka', value: 40 }];
const expressions = Array.from({ length: 10000 }, (_, i) => `=(tloustka*${i % 97}+šířka/4)-${i % 13},5`);
const numbers = Array.from({ length: 10000 }, (_, i) => `${i % 97}.${i % 13}`);
const times = { evaluate: [], number: [] };
for (let r = 0; r <= ROUNDS; r++) {
  let t = performance.now();
  let s = 0;
  for (const e of expressions) s += evaluate(e, params);
  const te = performance.now() - t;
  t = performance.now();
  for (const n of numbers) s += Number(n);
  const tn = performance.now() - t;
  if (!Number.isFinite(s)) throw new Error('no sum');
  if (r > 0) {
    times.evaluate.push(te);
    times.number.push(tn);
  }
}
console.log(`10 000 expressions: evaluate ${ms(median(times.evaluate))}, Number() ${ms(median(times.number))}`);
console.log(`targets: step 16 ≤ 0.5× cold ${late <= 0.5 ? 'met' : 'MISSED'}; base step ≤ 1.1× cold ${early <= 1.1 ? 'met' : 'MISSED'}`);
