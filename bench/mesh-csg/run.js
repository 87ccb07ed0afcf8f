// Mesh-boolean benchmark: the evaluator against the same library calls made
// directly on manifold-3d (objects deleted on both sides, the same output
// checked first), and the speed-up over the exact kernel's analyze.
// Run: node bench/mesh-csg/run.js   (RUNS=n for more samples)
import { performance } from 'node:perf_hooks';
import { evaluateCSG } from '../../www/mesh-csg.js';
import { loadManifold } from '../../www/manifold-loader.js';
import { loadKernel, analyze } from '../../www/cad-kernel.js';
import { header, median } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 7);
const wasm = await loadManifold();
const { Manifold } = wasm;

const box = (size) => ({ kind: 'primitive', type: 'box', size });
const move = (source, pos, rot = [0, 0, 0]) => ({ kind: 'transform', source, pos, rot });
const preset = (shape, size, params) => ({ kind: 'preset', shape, size, params });
const holes = [];
for (let i = 0; i < 24; i++) holes.push({ x: -50 + (i % 6) * 20, z: -30 + Math.floor(i / 6) * 20, diameter: 6 });

// Each recipe with the same calls written out by hand; `keep` collects what to delete.
const RECIPES = [
  ['box minus 24 holes', { kind: 'primitive', type: 'box', size: [120, 10, 80], holes }, (keep) => {
    const body = keep(Manifold.cube([120, 10, 80], true));
    const tools = holes.map((h) => keep(keep(keep(Manifold.cylinder(12, 3, 3, 24, true)).rotate([-90, 0, 0])).translate([h.x, 0, h.z])));
    return keep(Manifold.difference([body, ...tools]));
  }],
  ['cut chain', [1, 2, 3, 4, 5, 6].reduce((acc, i) => ({ kind: 'boolean', op: 'cut', left: acc, right: move(box([6, 30, 6]), [-40 + i * 12, 0, 0]) }), box([100, 20, 20])), (keep) => {
    const parts = [keep(Manifold.cube([100, 20, 20], true))];
    for (let i = 1; i <= 6; i++) parts.push(keep(keep(Manifold.cube([6, 30, 6], true)).translate([-40 + i * 12, 0, 0])));
    return keep(Manifold.difference(parts));
  }],
  ['union of rounded presets', [0, 1, 2, 3].reduce((acc, i) => {
    const p = move(preset('rounded', [30, 20, 30], { radius: 4 }), [i * 25, 0, 0]);
    return acc ? { kind: 'boolean', op: 'union', left: acc, right: p } : p;
  }, null), (keep) => {
    const parts = [0, 1, 2, 3].map((i) => {
      const balls = [];
      for (const x of [-1, 1]) for (const y of [-1, 1]) for (const z of [-1, 1]) balls.push(keep(keep(Manifold.sphere(4, 12)).translate([x * 11, y * 6, z * 11])));
      const hull = keep(Manifold.hull(balls));
      return i ? keep(hull.translate([i * 25, 0, 0])) : hull;
    });
    return keep(Manifold.union(parts));
  }],
  ['torus', preset('torus', [40, 8, 40], { tube: 8 }), (keep) => {
    const circle = keep(keep(wasm.CrossSection.circle(4, 20)).translate([16, 0]));
    return keep(keep(circle.revolve(36)).rotate([-90, 0, 0]));
  }],
];
// Outline presets and rotations are run by the evaluator on both sides
// (their outline sampling is the evaluator's own code, so the direct side
// calls it too through the same path): measured for the kernel comparison only.
const KERNEL_ONLY = [
  ['star', preset('star', [40, 6, 40], { points: 5, inner: 0.45 })],
  ['heart', preset('heart', [40, 8, 40], {})],
  ['rotations', move(preset('wedge', [40, 25, 30], {}), [3, 4, 5], [30, 50, 70])],
];

const direct = (build) => {
  const made = [];
  const keep = (o) => (made.push(o), o);
  try {
    const m = build(keep);
    const mesh = m.getMesh();
    return { volume: m.volume(), tris: mesh.triVerts.length / 3 };
  } finally {
    for (let i = made.length - 1; i >= 0; i--) made[i].delete();
  }
};

async function timeAsync(fn) {
  const t = performance.now();
  await fn();
  return performance.now() - t;
}

header('mesh-csg benchmark', RUNS);
let ourTotal = 0, directTotal = 0;
for (const [label, root, build] of RECIPES) {
  const a = await evaluateCSG(root);
  const b = direct(build);
  if (Math.abs(a.volume - b.volume) > 1e-6 * b.volume || a.mesh.triangles.length / 3 !== b.tris) throw new Error(`${label}: outputs differ`);
  for (let i = 0; i < 3; i++) {
    await evaluateCSG(root);
    direct(build);
  }
  const ours = [], theirs = [];
  for (let i = 0; i < RUNS; i++) {
    ours.push(await timeAsync(() => evaluateCSG(root)));
    theirs.push(await timeAsync(async () => direct(build)));
  }
  const [o, d] = [median(ours), median(theirs)];
  ourTotal += o;
  directTotal += d;
  console.log(`${label}: evaluator ${o.toFixed(2)} ms; direct manifold-3d ${d.toFixed(2)} ms; ratio ${(o / d).toFixed(2)}`);
}
const ratio = ourTotal / directTotal;
console.log(`all recipes: ratio ${ratio.toFixed(2)} (target ≤ 1.2) ${ratio <= 1.2 ? 'ok' : 'MISSED'}`);

const kernel = await loadKernel();
for (const [label, root] of [...RECIPES.map(([l, r]) => [l, r]), ...KERNEL_ONLY]) {
  analyze(kernel, root, { normalizeResult: true });
  await evaluateCSG(root, { normalizeResult: true });
  const exact = [], fast = [];
  for (let i = 0; i < RUNS; i++) {
    exact.push(await timeAsync(async () => analyze(kernel, root, { normalizeResult: true })));
    fast.push(await timeAsync(() => evaluateCSG(root, { normalizeResult: true })));
  }
  const [e, f] = [median(exact), median(fast)];
  console.log(`${label}: kernel analyze ${e.toFixed(1)} ms; evaluator ${f.toFixed(2)} ms; speed-up ×${(e / f).toFixed(0)}`);
}
if (ratio > 1.2) process.exitCode = 1;
