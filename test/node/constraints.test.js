// The sketch's constraints: validity, automatic and pruned lists, badges,
// the conflict text, and the solver's weighting and hard cases.
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  solve, validConstraint, autoConstraints, pruneConstraints, constraintBadge, conflictMessage,
  CONSTRAINT_LABELS, CONSTRAINT_ICONS,
} from '../../www/constraints.js';

const RECT = [[0, 0], [40, 0], [40, 20], [0, 20]];
const HV = [{ type: 'h', seg: 0 }, { type: 'v', seg: 1 }, { type: 'h', seg: 2 }, { type: 'v', seg: 3 }];
const finitePoints = (points) => points.every((p) => p.length === 2 && p.every((v) => Number.isFinite(v) && Math.abs(v) < 1e4));
const sideLength = (p, s) => Math.hypot(p[(s + 1) % p.length][0] - p[s][0], p[(s + 1) % p.length][1] - p[s][1]);

test('labels and icons of every side constraint', { timeout: 5000 }, () => {
  assert.deepEqual(CONSTRAINT_LABELS, {
    h: 'Vodorovně', v: 'Svisle', len: 'Pevná délka', par: 'Rovnoběžně se stranou', perp: 'Kolmo na stranu', eq: 'Stejně dlouhá jako strana',
  });
  assert.deepEqual(CONSTRAINT_ICONS, { h: '═', v: '‖', len: '🔒', par: '∥', perp: '⟂', eq: '=' });
});

test('validConstraint: indices, relations, values and positions', { timeout: 5000 }, () => {
  const cases = [
    [{ type: 'h', seg: 0 }, 4, true],
    [{ type: 'v', seg: 3 }, 4, true],
    [{ type: 'h', seg: 4 }, 4, false], // no side 4
    [{ type: 'h', seg: -1 }, 4, false],
    [{ type: 'h', seg: 1.5 }, 4, false],
    [{ type: 'h', seg: '1' }, 4, false],
    [{ type: 'h', seg: 0 }, 1, false], // one point has no sides
    [{ type: 'len', seg: 0, value: 5 }, 4, true],
    [{ type: 'len', seg: 0, value: 0 }, 4, false],
    [{ type: 'len', seg: 0, value: -2 }, 4, false],
    [{ type: 'len', seg: 0, value: Infinity }, 4, false],
    [{ type: 'len', seg: 0, value: NaN }, 4, false],
    [{ type: 'len', seg: 0, value: '5' }, 4, false],
    [{ type: 'par', seg: 0, other: 2 }, 4, true],
    [{ type: 'par', seg: 0, other: 0 }, 4, false],
    [{ type: 'perp', seg: 0, other: 4 }, 4, false],
    [{ type: 'eq', seg: 2, other: 1 }, 4, true],
    [{ type: 'eq', seg: 2 }, 4, false],
    [{ type: 'fix', point: 3, at: [1, 2] }, 4, true],
    [{ type: 'fix', point: 4, at: [1, 2] }, 4, false],
    [{ type: 'fix', point: 0, at: [1, NaN] }, 4, false],
    [{ type: 'fix', point: 0, at: [1, Infinity] }, 4, false],
    [{ type: 'fix', point: 0, at: [1] }, 4, false],
    [{ type: 'round', seg: 0 }, 4, false],
    [null, 4, false],
    [[], 4, false],
  ];
  for (const [c, n, expected] of cases) assert.equal(validConstraint(c, n), expected, JSON.stringify(c));
});

test('autoConstraints adds h and v to exact sides only, keeping what a side has', { timeout: 5000 }, () => {
  const points = [[0, 0], [40, 0], [40, 20], [10, 30], [10, 30], [0, 30]];
  assert.deepEqual(autoConstraints(points), [
    { type: 'h', seg: 0 }, { type: 'v', seg: 1 }, { type: 'h', seg: 4 }, { type: 'v', seg: 5 },
  ]);
  // open: no closing side; almost horizontal (1e-5) is not horizontal
  assert.deepEqual(autoConstraints([[0, 0], [10, 0.00001], [10, 5]], false), [{ type: 'v', seg: 1 }]);
  const existing = [{ type: 'v', seg: 0 }, { type: 'len', seg: 1, value: 20 }];
  assert.deepEqual(autoConstraints(RECT, true, existing), [...existing, { type: 'v', seg: 1 }, { type: 'h', seg: 2 }, { type: 'v', seg: 3 }]);
});

test('pruneConstraints drops sides that no longer exist, invalid ones and every fix', { timeout: 5000 }, () => {
  const cons = [
    { type: 'h', seg: 0 }, { type: 'v', seg: 3 }, { type: 'par', seg: 0, other: 3 }, { type: 'eq', seg: 1, other: 2 },
    { type: 'fix', point: 0, at: [0, 0] }, { type: 'len', seg: 2, value: -1 }, { type: 'len', seg: 2, value: 4 },
  ];
  // closed, 4 points: everything valid except the fix and the negative length
  assert.deepEqual(pruneConstraints(cons, 4, true), [cons[0], cons[1], cons[2], cons[3], cons[6]]);
  // reopened: side 3 (the closing side) is gone
  assert.deepEqual(pruneConstraints(cons, 4, false), [cons[0], cons[3], cons[6]]);
  // a point removed from the open outline: sides 0 and 1 remain
  assert.deepEqual(pruneConstraints(cons, 3, false), [cons[0]]);
  assert.deepEqual(pruneConstraints(undefined, 3, true), []);
});

test('badges list a side\'s constraints in list order, relations with the other side from 1', { timeout: 5000 }, () => {
  const cons = [
    { type: 'len', seg: 0, value: 60 }, { type: 'h', seg: 0 }, { type: 'par', seg: 0, other: 2 }, { type: 'eq', seg: 1, other: 0 },
    { type: 'perp', seg: 0, other: 3 }, { type: 'fix', point: 0, at: [0, 0] },
  ];
  assert.equal(constraintBadge(cons, 0), '🔒 ═ ∥3 ⟂4');
  assert.equal(constraintBadge(cons, 1), '=1');
  assert.equal(constraintBadge(cons, 2), '');
  assert.equal(constraintBadge(null, 0), '');
});

test('the conflict text names the constraints, sides from 1, lengths in mm', { timeout: 5000 }, () => {
  const cons = [{ type: 'len', seg: 0, value: 1 }, { type: 'len', seg: 1, value: 1 }, { type: 'len', seg: 2, value: 5 }, { type: 'par', seg: 1, other: 2 }, { type: 'len', seg: 0, value: 12.5 }];
  const head = 'Tyhle vazby si odporují (nejde splnit všechny najednou). Nic jsem nezměnil.';
  assert.equal(conflictMessage(cons, [0, 1, 2]), `${head} Odporují si: strana 1: Pevná délka 1 mm; strana 2: Pevná délka 1 mm; strana 3: Pevná délka 5 mm.`);
  assert.equal(conflictMessage(cons, [3, 4]), `${head} Odporují si: strana 2: Rovnoběžně se stranou 3; strana 1: Pevná délka 12,5 mm.`);
  assert.equal(conflictMessage(cons, []), head);
});

test('the first point at weight 1000 stays put; default weights share the movement', { timeout: 5000 }, () => {
  const cons = [...HV, { type: 'len', seg: 0, value: 60 }];
  const cases = [
    [{ weights: [1000, 1, 1, 1] }, [[0, 0], [60, 0], [60, 20], [0, 20]]],
    [{}, [[-10, 0], [50, 0], [50, 20], [-10, 20]]],
  ];
  for (const [options, expected] of cases) {
    const r = solve(RECT, cons, options);
    assert.equal(r.ok, true);
    assert.deepEqual(r.points, expected, JSON.stringify(options));
    assert.ok(r.error <= 0.001);
    assert.deepEqual(r.conflicts, []);
  }
});

test('eq and perp on adjacent sides give exact points', { timeout: 5000 }, () => {
  const cases = [
    ['eq: the rectangle becomes a square', RECT, [...HV, { type: 'len', seg: 0, value: 40 }, { type: 'eq', seg: 1, other: 0 }], [[0, 0], [40, 0], [40, 40], [0, 40]]],
    ['perp on adjacent sides', [[0, 0], [40, 0], [30, 30]], [{ type: 'h', seg: 0 }, { type: 'len', seg: 0, value: 40 }, { type: 'perp', seg: 1, other: 0 }], [[0, 0], [40, 0], [40, 30]]],
  ];
  for (const [label, points, cons, expected] of cases) {
    const r = solve(points, cons, { weights: [1000] });
    assert.equal(r.ok, true, label);
    assert.deepEqual(r.points, expected, label);
  }
});

test('hard cases: conflicts named, redundancy solved, drags local, never non-finite', { timeout: 60000 }, () => {
  const TRI = [[0, 0], [1, 0], [0.5, 0.8]];
  const cases = [
    ['triangle 1, 1, 5', TRI, [{ type: 'len', seg: 0, value: 1 }, { type: 'len', seg: 1, value: 1 }, { type: 'len', seg: 2, value: 5 }], {}, false, [0, 1, 2]],
    ['a side horizontal, vertical and 10 mm', RECT, [{ type: 'h', seg: 0 }, { type: 'v', seg: 0 }, { type: 'len', seg: 0, value: 10 }], {}, false, [0, 1, 2]],
    ['a conflict among others names only its own', RECT, [...HV, { type: 'len', seg: 0, value: 10 }, { type: 'len', seg: 2, value: 12 }, { type: 'len', seg: 1, value: 20 }], {}, false, [1, 2, 3, 4, 5]],
    ['two different lengths for one side', RECT, [{ type: 'len', seg: 0, value: 10 }, { type: 'len', seg: 0, value: 12 }, { type: 'h', seg: 1 }], {}, false, [0, 1]],
    ['invalid constraints are ignored, not named', RECT, [{ type: 'len', seg: 0, value: NaN }, { type: 'h', seg: 9 }, { type: 'h', seg: 0 }, { type: 'v', seg: 0 }, { type: 'len', seg: 0, value: 10 }], {}, false, [2, 3, 4]],
    ['a parallel beside the h constraints', RECT, [...HV, { type: 'par', seg: 0, other: 2 }, { type: 'len', seg: 0, value: 60 }], { weights: [1000] }, true, []],
    ['a length given twice', RECT, [...HV, { type: 'len', seg: 0, value: 60 }, { type: 'len', seg: 0, value: 60 }, { type: 'len', seg: 2, value: 60 }], { weights: [1000] }, true, []],
    ['a nearly flat triangle 1, 1, 1.999', [[0, 0], [1, 0.05], [1.999, 0]], [{ type: 'len', seg: 0, value: 1 }, { type: 'len', seg: 1, value: 1 }, { type: 'len', seg: 2, value: 1.999 }], {}, true, []],
    ['a zero-length side under par and perp', [[0, 0], [0, 0], [10, 5]], [{ type: 'par', seg: 0, other: 1 }, { type: 'perp', seg: 1, other: 0 }, { type: 'par', seg: 2, other: 0 }], {}, true, []],
    ['a zero-length side with a parallel it cannot reach', [[0, 0], [0, 0], [10, 0], [10, 10]], [{ type: 'h', seg: 1 }, { type: 'v', seg: 1 }, { type: 'len', seg: 1, value: 10 }, { type: 'par', seg: 0, other: 2 }], {}, false, [0, 1, 2]],
    ['a perpendicular to a vertical side', [[0, 0], [0, 0.000001], [0, 20]], [{ type: 'v', seg: 1 }, { type: 'perp', seg: 0, other: 1 }, { type: 'len', seg: 0, value: 5 }], { weights: [1000] }, true, []],
    ['no constraints', RECT, [], {}, true, []],
  ];
  for (const [label, points, cons, options, ok, conflicts] of cases) {
    const r = solve(points, cons, options);
    assert.equal(r.ok, ok, `${label}: ok`);
    assert.deepEqual(r.conflicts, conflicts, `${label}: conflicts`);
    assert.ok(finitePoints(r.points), `${label}: finite`);
    assert.ok(Number.isFinite(r.error) && r.error >= 0, `${label}: error`);
    if (ok) assert.ok(r.error <= 0.001, label);
    else assert.deepEqual(r.points, points, `${label}: unchanged`);
    // every named set is a real conflict and each member is needed
    if (conflicts.length) {
      assert.equal(solve(points, conflicts.map((i) => cons[i])).ok, false, `${label}: the set fails`);
      for (const drop of conflicts) assert.equal(solve(points, conflicts.filter((i) => i !== drop).map((i) => cons[i])).ok, true, `${label}: without ${drop}`);
    }
  }
  const flat = solve([[0, 0], [1, 0.05], [1.999, 0]], [{ type: 'len', seg: 0, value: 1 }, { type: 'len', seg: 1, value: 1 }, { type: 'len', seg: 2, value: 1.999 }]);
  for (const [s, v] of [[0, 1], [1, 1], [2, 1.999]]) assert.ok(Math.abs(sideLength(flat.points, s) - v) <= 0.001);
});

test('non-finite input: ok false, points as given, nothing solved', { timeout: 5000 }, () => {
  for (const bad of [[[0, 0], [NaN, 0], [5, 5]], [[0, 0], [Infinity, 0], [5, 5]], [[0, 0], [1], [5, 5]]]) {
    const r = solve(bad, [{ type: 'h', seg: 0 }]);
    assert.equal(r.ok, false);
    assert.deepEqual(r.conflicts, []);
    assert.equal(r.points.length, 3);
    assert.deepEqual(r.points[0], [0, 0]);
  }
  // a fix at a non-finite place is no constraint at all
  const r = solve(RECT, [{ type: 'fix', point: 1, at: [NaN, 3] }]);
  assert.deepEqual([r.ok, r.points], [true, RECT]);
});

test('an under-constrained drag moves only what the constraints force', { timeout: 5000 }, () => {
  const cases = [
    ['only h on side 1: the corner and its partner', [{ type: 'h', seg: 0 }], [[0, 3], [45, 3], [40, 20], [0, 20]]],
    ['nothing at all: the corner alone', [], [[0, 0], [45, 3], [40, 20], [0, 20]]],
    ['h and v around it: the neighbours slide along', [{ type: 'h', seg: 0 }, { type: 'v', seg: 1 }], [[0, 3], [45, 3], [45, 20], [0, 20]]],
  ];
  for (const [label, cons, expected] of cases) {
    const r = solve(RECT, [...cons, { type: 'fix', point: 1, at: [45, 3] }], { iterations: 30 });
    assert.equal(r.ok, true, label);
    assert.deepEqual(r.points, expected, label);
  }
  // a rigid outline cannot be dragged: the drag fails, no conflict search asked
  const rigid = solve(RECT, [...HV, { type: 'len', seg: 0, value: 40 }, { type: 'len', seg: 1, value: 20 }, { type: 'fix', point: 0, at: [0, 0] }, { type: 'fix', point: 2, at: [50, 30] }], { iterations: 30, conflicts: false });
  assert.deepEqual([rigid.ok, rigid.conflicts, rigid.points], [false, [], RECT]);
});

// The solver written out plainly (dense forward-difference Jacobian,
// Gaussian elimination with partial pivoting) as the oracle for the sparse one.
function plainSolve(points, cons, weights = [], iterations = 60, tol = 0.0001) {
  const n = points.length;
  let X = points.flat();
  const w = X.map((_, v) => 1 / (weights[v >> 1] ?? 1) ** 2);
  const side = (Y, s) => [Y[2 * ((s + 1) % n)] - Y[2 * s], Y[2 * ((s + 1) % n) + 1] - Y[2 * s + 1]];
  const residuals = (Y) => cons.flatMap((c) => {
    if (c.type === 'fix') return [Y[2 * c.point] - c.at[0], Y[2 * c.point + 1] - c.at[1]];
    const [dx, dz] = side(Y, c.seg);
    if (c.type === 'h') return [dz];
    if (c.type === 'v') return [dx];
    if (c.type === 'len') return [Math.hypot(dx, dz) - c.value];
    const [ux, uz] = side(Y, c.other);
    if (c.type === 'eq') return [Math.hypot(dx, dz) - Math.hypot(ux, uz)];
    const u = Math.max(Math.hypot(ux, uz), 1e-9);
    return [c.type === 'par' ? (dx * uz - dz * ux) / u : (dx * ux + dz * uz) / u];
  });
  const err = (Y) => Math.max(0, ...residuals(Y).map(Math.abs));
  let error = err(X);
  for (let it = 0; it < iterations && error > tol; it++) {
    const r = residuals(X), m = r.length;
    const J = X.map((_, v) => { const Y = [...X]; Y[v] += 1e-6; return residuals(Y).map((x, k) => (x - r[k]) / 1e-6); });
    let y = null;
    for (let a = 0, lambda = 1e-9; a < 6 && !y; a++, lambda *= 1000) {
      const M = Array.from({ length: m }, (_, p) => [...Array.from({ length: m }, (_, q) => J.reduce((s, col, v) => s + col[p] * w[v] * col[q], 0) + (p === q ? lambda : 0)), -r[p]]);
      let singular = false;
      for (let c = 0; c < m && !singular; c++) {
        let best = c;
        for (let p = c + 1; p < m; p++) if (Math.abs(M[p][c]) > Math.abs(M[best][c])) best = p;
        if (Math.abs(M[best][c]) < 1e-14) { singular = true; break; }
        [M[c], M[best]] = [M[best], M[c]];
        for (let p = c + 1; p < m; p++) { const f = M[p][c] / M[c][c]; for (let q = c; q <= m; q++) M[p][q] -= f * M[c][q]; }
      }
      if (singular) continue;
      y = new Array(m);
      for (let p = m - 1; p >= 0; p--) { let s = M[p][m]; for (let q = p + 1; q < m; q++) s -= M[p][q] * y[q]; y[p] = s / M[p][p]; }
    }
    if (!y) break;
    const step = X.map((_, v) => w[v] * J[v].reduce((s, j, k) => s + j * y[k], 0));
    let moved = false;
    for (let t = 0, f = 1; t < 8; t++, f /= 2) {
      const Y = X.map((x, v) => x + f * step[v]);
      const e = err(Y);
      if (e < error) { X = Y; error = e; moved = true; break; }
    }
    if (!moved) break;
  }
  return X.map((x) => Math.round(x * 1e4) / 1e4);
}

test('the sparse solver moves the points exactly as the plain algorithm does', { timeout: 30000 }, () => {
  const hexagon = [[0, 0], [30, 0], [45, 20], [30, 40], [0, 40], [-12, 20]];
  const cases = [
    ['a length typed on a rectangle', RECT, [...HV, { type: 'len', seg: 1, value: 35 }], [1000]],
    ['a hexagon: lengths, an equal and a parallel', hexagon, [{ type: 'h', seg: 0 }, { type: 'len', seg: 0, value: 36 }, { type: 'eq', seg: 3, other: 0 }, { type: 'par', seg: 1, other: 4 }, { type: 'perp', seg: 2, other: 1 }], [1000]],
    ['a hexagon corner dragged', hexagon, [{ type: 'h', seg: 0 }, { type: 'h', seg: 3 }, { type: 'len', seg: 1, value: 25 }, { type: 'fix', point: 2, at: [52, 24] }], []],
    ['redundant h, v and par', RECT, [...HV, { type: 'par', seg: 0, other: 2 }, { type: 'par', seg: 1, other: 3 }, { type: 'len', seg: 0, value: 55 }], [1000]],
  ];
  for (const [label, points, cons, weights] of cases) {
    const r = solve(points, cons, { weights });
    assert.equal(r.ok, true, label);
    const plain = plainSolve(points, cons, weights);
    const diff = Math.max(...r.points.flat().map((v, i) => Math.abs(v - plain[i])));
    assert.ok(diff <= 1e-4, `${label}: ${diff}`);
  }
});

test('a conflict on the 200-corner outline is named by a set that fails and needs every member', { timeout: 60000 }, async () => {
  const { outlineSketch } = await import('../support/sketch-peer.js');
  const outline = outlineSketch();
  // the closing bottom side cannot be 7 mm while the other horizontal sides keep their lengths
  const cons = [...outline.cons, { type: 'len', seg: 198, value: 7 }];
  const r = solve(outline.points, cons, { weights: [1000] });
  assert.equal(r.ok, false);
  assert.deepEqual(r.points, outline.points);
  const named = r.conflicts.map((i) => cons[i]);
  assert.ok(r.conflicts.includes(cons.length - 1));
  assert.ok(named.every((c) => c.type !== 'fix'));
  assert.equal(solve(outline.points, named, { conflicts: false }).ok, false);
  for (let k = 0; k < named.length; k += 23) {
    assert.equal(solve(outline.points, named.filter((_, j) => j !== k), { conflicts: false }).ok, true, `without ${JSON.stringify(named[k])}`);
  }
});
