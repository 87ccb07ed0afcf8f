// The mesh-boolean evaluator against the real exact kernel (one instance for
// the file), and its client with a stand-in worker and kernel.
import test from 'node:test';
import assert from 'node:assert/strict';
import { evaluateCSG, createMeshCSGClient, CSG_MESSAGES } from '../../www/mesh-csg.js';
import { loadKernel, analyze } from '../../www/cad-kernel.js';
import { watchWasmMemories } from '../support/wasm-memory.js';

const memories = watchWasmMemories();

const box = (size = [20, 10, 5]) => ({ kind: 'primitive', type: 'box', size });
const move = (source, pos = [0, 0, 0], rot = [0, 0, 0]) => ({ kind: 'transform', source, pos, rot });
const union = (left, right) => ({ kind: 'boolean', op: 'union', left, right });
const cut = (left, right) => ({ kind: 'boolean', op: 'cut', left, right });
const preset = (shape, size, params = {}) => ({ kind: 'preset', shape, size, params });

// Volume and volume centroid of a closed indexed triangle mesh.
function massOf(pos, index) {
  let volume = 0;
  const c = [0, 0, 0];
  for (let i = 0; i < index.length; i += 3) {
    const [a, b, d] = [0, 1, 2].map((k) => [0, 1, 2].map((j) => pos[index[i + k] * 3 + j]));
    const v = (a[0] * (b[1] * d[2] - b[2] * d[1]) + a[1] * (b[2] * d[0] - b[0] * d[2]) + a[2] * (b[0] * d[1] - b[1] * d[0])) / 6;
    volume += v;
    for (let k = 0; k < 3; k++) c[k] += (v * (a[k] + b[k] + d[k])) / 4;
  }
  return { volume, centroid: c.map((x) => x / volume) };
}

const close = (a, b, tol, label) => assert.ok(Math.abs(a - b) <= tol, `${label}: ${a} vs ${b}`);

test('200 jobs, good and failing, leave the Manifold heap where it was', { timeout: 120000 }, async () => {
  const recipes = [
    cut(cut(box([40, 10, 40]), move(box([5, 20, 5]), [10, 0, 0])), move(box([5, 20, 5]), [-10, 0, 0])),
    union(preset('rounded', [30, 20, 30], { radius: 3 }), move(preset('star', [20, 5, 20], { points: 5, inner: 0.45 }), [0, 15, 0], [10, 20, 30])),
    preset('torus', [40, 8, 40], { tube: 8 }),
    { kind: 'fillet', radius: 1, edges: [], source: box() },
    cut(box([5, 5, 5]), box([10, 10, 10])),
  ];
  const round = async () => {
    for (const r of recipes) await evaluateCSG(r, { normalizeResult: true }).catch(() => {});
  };
  for (let i = 0; i < 5; i++) await round();
  assert.equal(memories.length, 1);
  const settled = memories[0].buffer.byteLength;
  for (let i = 0; i < 40; i++) await round();
  assert.equal(memories[0].buffer.byteLength, settled);
});

const kernel = await loadKernel();

test('each kind matches the kernel: volume, size, placement and the wrapped root', { timeout: 120000 }, async () => {
  const heart = preset('heart', [30, 10, 20]);
  const cases = [
    ['box', box([20, 10, 5]), 0.001],
    ['sphere', { kind: 'primitive', type: 'sphere', size: [20, 10, 14] }, 0.05],
    ['cone', { kind: 'primitive', type: 'cone', size: [20, 30, 10] }, 0.03],
    ['cylinder with holes', { kind: 'primitive', type: 'cylinder', size: [30, 10, 30], holes: [{ x: 8, z: -3, diameter: 4 }] }, 0.02],
    ['circle extrusion', { kind: 'primitive', type: 'extrusion', profile: 'circle', size: [30, 10, 20] }, 0.02],
    ['rectangle extrusion', { kind: 'primitive', type: 'extrusion', profile: 'rectangle', size: [30, 10, 20] }, 0.001],
    ['rounded', preset('rounded', [50, 20, 35], { radius: 4 }), 0.02],
    ['wedge', preset('wedge', [40, 25, 30]), 0.001],
    ['tube', preset('tube', [30, 40, 30], { wall: 3 }), 0.02],
    ['torus', preset('torus', [40, 8, 40], { tube: 8 }), 0.04],
    ['polygon', preset('polygon', [30, 6, 20], { sides: 5 }), 0.001],
    ['star', preset('star', [30, 6, 20], { points: 5, inner: 0.45 }), 0.001],
    ['heart', heart, 0.01],
    // asymmetric outline placed away from the origin and turned on all three axes
    ['rotated heart', move(heart, [5, 20, -7], [30, 50, 70]), 0.01],
    ['rotated wedge', move(preset('wedge', [40, 25, 30]), [0, 0, 0], [-20, 35, 110]), 0.001],
    ['cut chain', cut(cut(cut(box([40, 10, 40]), move(box([5, 20, 5]), [10, 0, 0])), move(box([5, 20, 5]), [-10, 0, 0])), move(box([5, 20, 5]), [0, 0, 12])), 0.001],
    ['union chain', union(union(box(), move(box(), [15, 0, 0])), move(box([4, 4, 4]), [0, 6, 0])), 0.001],
  ];
  for (const [label, root, tol] of cases) {
    const exact = analyze(kernel, root, { normalizeResult: true });
    const fast = await evaluateCSG(root, { normalizeResult: true });
    close(fast.volume, exact.volume, tol * exact.volume, `${label} volume`);
    fast.size.forEach((s, k) => close(s, exact.size[k], Math.max(0.02, tol * 3 * exact.size[k]), `${label} size ${k}`));
    fast.origin.forEach((c, k) => close(c, exact.origin[k], Math.max(0.02, tol * 3 * exact.size[k]), `${label} origin ${k}`));
    assert.equal(fast.solidCount, 1);
    // the centroid lands where the kernel puts it (the mesh is centred like the kernel's)
    const a = massOf(fast.mesh.vertices, fast.mesh.triangles);
    const b = massOf(exact.mesh.vertices, exact.mesh.triangles);
    close(a.volume, fast.volume, 1e-3 * fast.volume, `${label} mesh volume`);
    a.centroid.forEach((c, k) => close(c, b.centroid[k], Math.max(0.03, tol * 3 * exact.size[k]), `${label} centroid ${k}`));
    // the root is wrapped as the kernel wraps it when exact origins agree
    if (exact.origin.every((c, k) => c === fast.origin[k])) assert.deepEqual(fast.root, exact.root, label);
    else assert.deepEqual(fast.root, { kind: 'transform', source: root, pos: fast.origin.map((c) => -c + 0), rot: [0, 0, 0] }, label);
  }
});

test('wrapping: none at zero, 9 decimals, the request root unchanged, no wrap without normalizeResult', async () => {
  const centred = box([10, 10, 10]);
  const kept = JSON.stringify(centred);
  const r0 = await evaluateCSG(centred, { normalizeResult: true });
  assert.equal(r0.root, centred);
  assert.deepEqual(r0.origin, [0, 0, 0]);
  const shifted = move(box([10, 10, 10]), [1 / 3, 5, -2]);
  const r1 = await evaluateCSG(shifted, { normalizeResult: true });
  assert.deepEqual(r1.origin, [0.333333333, 5, -2]);
  assert.deepEqual(r1.root, analyze(kernel, shifted, { normalizeResult: true }).root);
  assert.equal(r1.root.source, shifted);
  const { min, max } = bounds(r1.mesh.vertices);
  [0, 1, 2].forEach((k) => close(min[k] + max[k], 0, 1e-5, `centred ${k}`));
  const r2 = await evaluateCSG(shifted);
  assert.deepEqual(r2.origin, [0, 0, 0]);
  assert.equal(r2.root, shifted);
  assert.equal(JSON.stringify(centred), kept);
});

function bounds(v) {
  const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < v.length; i++) {
    min[i % 3] = Math.min(min[i % 3], v[i]);
    max[i % 3] = Math.max(max[i % 3], v[i]);
  }
  return { min, max };
}

test('rounded radius 0 is 0.15, two separate boxes are one mesh, refusals carry their messages', async () => {
  const r = await evaluateCSG(preset('rounded', [10, 10, 10], { radius: 0 }));
  // the hull of corner balls of radius 0.15 is almost the whole cube
  assert.ok(r.volume > 999 * 0.99 && r.volume < 1000, String(r.volume));
  const apart = await evaluateCSG(union(box(), move(box(), [50, 0, 0])));
  assert.equal(apart.solidCount, 1);
  close(apart.volume, 2000, 1e-6, 'two boxes');
  const refusals = [
    [{ kind: 'fillet', radius: 1, edges: [], source: box() }, 'UNSUPPORTED_NODE:fillet'],
    [preset('prow', [32, 16, 50]), 'UNSUPPORTED_NODE:prow'],
    [preset('hull', [32, 16, 50]), 'UNSUPPORTED_NODE:hull'],
    [cut(box([5, 5, 5]), box([10, 10, 10])), CSG_MESSAGES.empty],
  ];
  for (const [root, message] of refusals) await assert.rejects(evaluateCSG(root), { message });
});

// ---------------------------------------------------------------------------
// Client

function standIns({ answer = (msg) => ({ id: msg.id, result: { root: msg.root, from: 'mesh' } }) } = {}) {
  const log = { posted: [], kernel: [], terminated: 0, workers: 0 };
  const listeners = {};
  const worker = {
    postMessage(msg) {
      log.posted.push(msg);
      const reply = answer(msg);
      if (reply) queueMicrotask(() => listeners.message?.({ data: reply }));
    },
    terminate() { log.terminated++; },
    addEventListener(type, fn) { listeners[type] = fn; },
  };
  const client = createMeshCSGClient({
    createWorker: () => {
      log.workers++;
      return worker;
    },
    createCADClient: () => ({
      analyze: async (root, options) => {
        log.kernel.push({ root, options });
        return { root, from: 'kernel' };
      },
      terminate() {},
    }),
    cacheSize: 3,
  });
  return { client, log, crash: () => listeners.error({ preventDefault() {} }) };
}

test('client: cache hits move to the newest place, the oldest is dropped', async () => {
  const { client, log } = standIns();
  const roots = [1, 2, 3, 4].map((n) => box([n, n, n]));
  for (const r of roots.slice(0, 3)) await client.evaluate(r);
  assert.deepEqual(log.posted.map((m) => m.options), [{ normalizeResult: true }, { normalizeResult: true }, { normalizeResult: true }]);
  await client.evaluate(box([1, 1, 1])); // a hit by JSON text: 1 is now newest
  assert.equal(log.posted.length, 3);
  await client.evaluate(roots[3]); // drops 2
  await client.evaluate(roots[0]);
  assert.equal(log.posted.length, 4);
  await client.evaluate(roots[1]);
  assert.equal(log.posted.length, 5);
  assert.equal(log.workers, 1);
});

test('client: errors fall back to the kernel with the same options; exact always asks the kernel', async () => {
  const { client, log } = standIns({ answer: (msg) => ({ id: msg.id, error: 'UNSUPPORTED_NODE:fillet' }) });
  const root = { kind: 'fillet', source: box() };
  const r = await client.evaluate(root);
  assert.equal(r.from, 'kernel');
  assert.deepEqual(log.kernel, [{ root, options: { normalizeResult: true } }]);
  await client.evaluate(root); // cached
  assert.equal(log.kernel.length, 1);
  const e = await client.exact(root);
  assert.equal(e.from, 'kernel');
  await client.exact(root);
  assert.equal(log.kernel.length, 3);
});

test('client: a crash rejects every pending job with the worker error, the kernel answers them, a new worker starts', async () => {
  const { client, log, crash } = standIns({ answer: () => null });
  const a = client.evaluate(box([1, 1, 1]));
  const b = client.evaluate(box([2, 2, 2]));
  await new Promise((r) => setImmediate(r));
  assert.equal(log.posted.length, 2);
  crash();
  assert.deepEqual((await Promise.all([a, b])).map((x) => x.from), ['kernel', 'kernel']);
  assert.equal(log.terminated, 1);
  client.evaluate(box([3, 3, 3]));
  assert.equal(log.workers, 2);
  client.terminate();
});

test('client: the crash message is "Manifold worker error"', () => {
  assert.equal(CSG_MESSAGES.crashed, 'Manifold worker error');
});
