// Exact edits after a change below them, and the memo of evaluated
// sub-trees, with the real CAD kernel (one instance for the file).
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadKernel, analyze, createMemo, CAD_MESSAGES as M } from '../../www/cad-kernel.js';
import { kernelHeapStaysFlat } from '../support/wasm-memory.js';

const kernel = await loadKernel();

const box = (size, extra = {}) => ({ kind: 'primitive', type: 'box', size, ...extra });
const move = (source, pos = [0, 0, 0], rot = [0, 0, 0]) => ({ kind: 'transform', source, pos, rot });
const signature = ({ type, start, end, mid, length }) => ({ type, start, end, mid, length });
const near = (a, b, tol = 1e-6) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
const close = (actual, expected, tol, label) => assert.ok(Math.abs(actual - expected) <= tol, `${label}: ${actual} vs ${expected}`);

// A body's placement, as the CAD tools evaluate every operation.
const placed = (node) => move(node, [12, 5, -3], [0, 30, 0]);
// The edge along X on top at the front of a box of the given size.
const topFront = (size) => signature(analyze(kernel, box(size)).edges
  .find((e) => e.type === 'LINE' && near(e.mid, [0, size[1] / 2, size[2] / 2])));
const sized = (t) => [2 * t, t, 3 * t];
const BEFORE = sized(10), AFTER = sized(12);

// Results without the kernel's hashes, which name faces only within one result.
function plain(result) {
  const out = structuredClone(result);
  for (const f of out.faces) delete f.id;
  for (const e of out.edges) delete e.id;
  for (const g of out.mesh.faceGroups) delete g.faceId;
  for (const g of out.edgeMesh.edgeGroups) delete g.edgeId;
  return out;
}

// First, while the heap is fresh.
test('a bounded memo keeps the kernel heap flat while it evicts', { timeout: 240000 }, () => {
  const memo = createMemo(kernel, { entries: 6 });
  const edges = Array.from({ length: 15 }, (_, i) => topFront([20 + i, 10, 30]));
  const recipe = (i) => (i % 2
    ? { kind: 'fillet', radius: 1, edges: [edges[i]], source: box([20 + i, 10, 30]) }
    : { kind: 'boolean', op: 'cut', left: box([20 + i, 10, 30]), right: move(box([4, 4, 4]), [0, 5, 0]) });
  const round = () => {
    for (let i = 0; i < 15; i++) analyze(kernel, placed(recipe(i)), { normalizeResult: true, memo });
  };
  for (let i = 0; i < 2; i++) round();
  assert.ok(memo.size <= 6);
  assert.ok(kernelHeapStaysFlat(kernel, () => {
    for (let i = 0; i < 5; i++) round();
  }), 'the heap grew');
  memo.clear();
  assert.equal(memo.size, 0);
  assert.equal(memo.bytes, 0);
});

test('a fillet and a chamfer follow their edge when the box under them changes', { timeout: 120000 }, () => {
  const r = 2;
  for (const kind of ['fillet', 'chamfer']) {
    for (const holes of [undefined, [{ x: 0, z: 0, diameter: 4 }]]) {
      const extra = holes ? { holes } : {};
      const old = { kind, radius: r, edges: [topFront(BEFORE)], source: box(BEFORE, extra) };
      const next = { ...old, source: box(AFTER, extra) };
      refusal(() => analyze(kernel, placed(next), { normalizeResult: true }), M.edgeLost);
      const memo = createMemo(kernel);
      analyze(kernel, placed(old), { normalizeResult: true, memo });
      const result = analyze(kernel, placed(next), { normalizeResult: true, previous: placed(old), memo });
      const [L, H, D] = AFTER;
      const hole = holes ? Math.PI * 4 * H : 0;
      const corner = kind === 'fillet' ? (1 - Math.PI / 4) * r * r : (r * r) / 2;
      close(result.volume, L * H * D - hole - corner * L, 0.01, `${kind} volume`);
      // the re-found edge is written into the result's recipe
      const stored = result.root.source.source.edges[0];
      assert.ok(near(stored.mid, [0, H / 2, D / 2]) && Math.abs(stored.length - L) < 1e-6, JSON.stringify(stored));
      // and the rounded or cut face lies along that edge, in the body's frame
      const local = analyze(kernel, result.root.source.source);
      const type = kind === 'fillet' ? 'CYLINDRE' : 'PLANE';
      assert.ok(local.faces.some((f) => f.type === type && Math.abs(f.center[0]) < 1e-3
        && f.center[1] > H / 2 - r && f.center[1] < H / 2 && f.center[2] > D / 2 - r && f.center[2] < D / 2), kind);
      // evaluated cold, the written recipe gives the same solid
      close(analyze(kernel, result.root).volume, result.volume, 1e-6, 'cold');
    }
  }
});

test('a feature on a face that moved is found on the moved face', { timeout: 120000 }, () => {
  const old = {
    kind: 'feature', mode: 'cut', profile: 'circle', face: { center: [0, BEFORE[1] / 2, 0], normal: [0, 1, 0] },
    width: 8, depth: 8, height: 5, u: 3, v: 0, source: box(BEFORE),
  };
  const next = { ...old, source: box(AFTER) };
  refusal(() => analyze(kernel, placed(next), { normalizeResult: true }), M.featureFace);
  const result = analyze(kernel, placed(next), { normalizeResult: true, previous: placed(old) });
  const [L, H, D] = AFTER;
  close(result.volume, L * H * D - Math.PI * 16 * 5, 0.01, 'volume');
  const { face } = result.root.source.source;
  assert.ok(near(face.center, [0, H / 2, 0]) && near(face.normal, [0, 1, 0]), JSON.stringify(face));
  const local = analyze(kernel, result.root.source.source);
  const wall = local.faces.find((f) => f.type === 'CYLINDRE');
  assert.ok(near(wall.center, [3, H / 2 - 2.5, 0], 1e-3), JSON.stringify(wall.center));
  // a shell whose open face moved
  const shell = { kind: 'shell', thickness: 1, face: old.face, source: box(BEFORE) };
  const hollow = analyze(kernel, { ...shell, source: box(AFTER) }, { previous: shell });
  close(hollow.volume, L * H * D - (L - 2) * (H - 1) * (D - 2), 0.01, 'shell');
});

test('an edge with no unique counterpart is refused, never guessed', { timeout: 120000 }, () => {
  const old = { kind: 'fillet', radius: 1, edges: [topFront(BEFORE)], source: box(BEFORE) };
  // a slot through the middle of the edge splits it into two equal halves
  const slotted = { kind: 'boolean', op: 'cut', left: box(BEFORE), right: move(box([4, 4, 40]), [0, 3, 0]) };
  refusal(() => analyze(kernel, { ...old, source: slotted }, { previous: old }), M.edgeLost);
  // a previous tree of another kind at that place gives nothing to follow
  refusal(() => analyze(kernel, { ...old, source: box(AFTER) }, { previous: { ...old, kind: 'chamfer' } }), M.edgeLost);
});

test('the memo changes no result', { timeout: 120000 }, () => {
  const top = { center: [0, 5, 0], normal: [0, 1, 0] };
  const recipes = [
    placed({ kind: 'fillet', radius: 1, edges: [topFront([20, 10, 30])], source: box([20, 10, 30]) }),
    placed({ kind: 'feature', mode: 'cut', profile: 'rectangle', face: top, width: 6, depth: 4, height: 3, u: 1, v: 2, source: box([20, 10, 30]) }),
    { kind: 'boolean', op: 'union', left: box([20, 10, 30]), right: move(box([20, 10, 30]), [5, 5, 5], [10, 0, 0]) },
    { kind: 'shell', thickness: 1, face: top, source: box([20, 10, 30]) },
  ];
  const memo = createMemo(kernel);
  for (const recipe of recipes) {
    const cold = plain(analyze(kernel, recipe, { normalizeResult: true }));
    assert.deepEqual(plain(analyze(kernel, recipe, { normalizeResult: true, memo })), cold);
    assert.deepEqual(plain(analyze(kernel, recipe, { normalizeResult: true, memo })), cold);
  }
  assert.ok(memo.size > 0);
  memo.clear();
});

test('rebuilds through the memo equal cold analyses of the recipes they write', { timeout: 240000 }, () => {
  // a box with three holes on its top, a fillet on its front edge and a fourth hole
  const topOf = (root) => {
    const f = analyze(kernel, root).faces.find((x) => x.type === 'PLANE' && near(x.normal, [0, 1, 0]) && x.center[1] > 4.9);
    return { center: f.center, normal: f.normal };
  };
  const hole = (source, u, v) => ({ kind: 'feature', mode: 'cut', profile: 'circle', face: topOf(source), width: 3, depth: 3, height: 4, u, v, source });
  let root = box([40, 10, 30]);
  for (const [u, v] of [[-12, 6], [10, -5], [0, 9]]) root = hole(root, u, v);
  root = { kind: 'fillet', radius: 1.5, edges: [topFront([40, 10, 30])], source: root };
  root = hole(root, 6, 4);
  const chain = (r) => {
    const out = [];
    for (let n = r.source; n; n = n.source) out.unshift(n);
    return out;
  };
  const memo = createMemo(kernel);
  let previous = placed(root);
  analyze(kernel, previous, { normalizeResult: true, memo });
  // the base grows (every face and the edge are found again), then a hole in the middle changes
  const edits = [(c) => { c[0].size[0] = 44; }, (c) => { c[0].size[2] = 33; }, (c) => { c[2].width = 5; }, (c) => { c[0].size[0] = 40; }];
  for (const edit of edits) {
    const next = structuredClone(previous);
    edit(chain(next.source));
    const warm = analyze(kernel, next, { normalizeResult: true, previous, memo });
    assert.deepEqual(plain(warm), plain(analyze(kernel, warm.root.source, { normalizeResult: true })));
    previous = warm.root.source;
  }
  memo.clear();
});

// A box with holes on its top, a boss, a fillet on the boss and one more
// hole; `boss`: the boss's height (the late parameter of a rebuild).
function bossPart(boss) {
  const topAt = (root, y) => {
    const f = analyze(kernel, root).faces.find((x) => x.type === 'PLANE' && near(x.normal, [0, 1, 0]) && Math.abs(x.center[1] - y) < 1e-6);
    return { center: f.center, normal: f.normal };
  };
  const hole = (source, u, v) => ({ kind: 'feature', mode: 'cut', profile: 'circle', face: topAt(source, 5), width: 3, depth: 3, height: 4, u, v, source });
  let root = box([40, 10, 30]);
  for (const [u, v] of [[-12, 6], [12, -6], [-12, -6]]) root = hole(root, u, v);
  root = { kind: 'feature', mode: 'add', profile: 'rectangle', face: topAt(root, 5), width: 8, depth: 8, height: boss, u: 0, v: 0, source: root };
  // the boss stands on the holed top face's centre of mass: its top edge at the back
  const edge = analyze(kernel, root).edges.filter((e) => e.type === 'LINE' && Math.abs(e.mid[1] - 5 - boss) < 1e-6)
    .reduce((a, e) => (e.mid[2] > a.mid[2] ? e : a));
  root = { kind: 'fillet', radius: 1, edges: [signature(edge)], source: root };
  return hole(root, 12, 6);
}

// The same part with the boss's height changed, as the timeline edits it.
const withBoss = (root, boss) => {
  const next = structuredClone(root);
  next.source.source.height = boss;
  return next;
};

test('rebuilds after a late change equal cold analyses, faces and edges shared or not', { timeout: 240000 }, () => {
  for (const place of [(n) => n, placed]) {
    const memo = createMemo(kernel);
    let previous = bossPart(4);
    analyze(kernel, place(previous), { memo });
    for (const boss of [5, 6.5, 3, 6.5]) {
      const next = withBoss(previous, boss);
      const warm = analyze(kernel, place(next), { previous: place(previous), memo });
      const root = place === placed ? warm.root.source : warm.root;
      assert.deepEqual(plain(warm), plain(analyze(kernel, place(root))), `boss ${boss}`);
      previous = root;
    }
    assert.ok(memo.partNotes > 0);
    memo.clear();
  }
});

test('the kernel heap stays flat over many rebuilds through a bounded memo', { timeout: 240000 }, () => {
  const memo = createMemo(kernel, { entries: 8 });
  let previous = bossPart(4);
  let boss = 4;
  const rebuild = () => {
    boss = boss === 4 ? 5 : 4;
    const next = withBoss(previous, boss);
    previous = analyze(kernel, next, { previous, memo }).root;
  };
  for (let i = 0; i < 4; i++) rebuild();
  assert.ok(kernelHeapStaysFlat(kernel, () => {
    for (let i = 0; i < 12; i++) rebuild();
  }), 'the heap grew');
  memo.clear();
});

test('notes of faces and edges go with the last entry whose shape holds them', { timeout: 120000 }, () => {
  const memo = createMemo(kernel, { entries: 2 });
  const parts = (result) => result.faces.length + result.edges.length;
  const base = box([20, 10, 30]);
  const a = analyze(kernel, base, { memo });
  assert.equal(memo.partNotes, parts(a));
  const cut = { kind: 'feature', mode: 'cut', profile: 'circle', face: { center: [0, 5, 0], normal: [0, 1, 0] }, width: 4, depth: 4, height: 3, u: 0, v: 0, source: base };
  const b = analyze(kernel, cut, { memo });
  // five sides of the box, and their edges, are the same faces in both shapes
  assert.ok(memo.partNotes < parts(a) + parts(b), `${memo.partNotes}`);
  // a third shape evicts the box; the shared notes stay with the cut box
  const c = analyze(kernel, box([7, 8, 9]), { memo });
  assert.equal(memo.size, 2);
  assert.equal(memo.partNotes, parts(b) + parts(c));
  const bytes = memo.bytes;
  assert.ok(bytes > 0);
  memo.clear();
  assert.equal(memo.partNotes, 0);
  assert.equal(memo.bytes, 0);
});

function refusal(fn, message) {
  assert.throws(fn, (e) => e instanceof Error && e.message === message);
}
