import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import {
  MOD_LIMITS, modsError, hasLiveMods, applyLiveMods, polygonMesh, catmullClark, triangulate, valueNoise,
} from '../../www/modifiers.js';

const corners = (geo) => {
  const a = geo.getAttribute('position').array;
  return Array.from({ length: a.length / 3 }, (_, i) => [a[i * 3], a[i * 3 + 1], a[i * 3 + 2]]);
};
const key = (p, d = 5) => p.map((v) => (Math.abs(v) < 10 ** -d ? 0 : v).toFixed(d)).join();
const unique = (pts, d) => new Set(pts.map((p) => key(p, d)));
const unitBox = () => new THREE.BoxGeometry(1, 1, 1);

// A flat grid of nx × nz quads (two triangles each) over the unit square.
function grid(nx, nz) {
  const out = [];
  for (let i = 0; i < nx; i++) {
    for (let j = 0; j < nz; j++) {
      const x0 = i / nx - 0.5, x1 = (i + 1) / nx - 0.5, z0 = j / nz - 0.5, z1 = (j + 1) / nz - 0.5;
      out.push(x0, 0, z0, x0, 0, z1, x1, 0, z1, x0, 0, z0, x1, 0, z1, x1, 0, z0);
    }
  }
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(new Float32Array(out), 3));
  return geo;
}

test('modifier rules', () => {
  assert.deepEqual(MOD_LIMITS, { twist: 720, bend: 180, arrayCount: 20, arrayOffset: 1000, subdiv: 2, noise: 20 });
  const RANGE = 'Modifikátor je mimo povolený rozsah.';
  const cases = [
    [undefined, ''],
    [{}, ''],
    [{ twist: -720, bend: 180, noise: 20, subdiv: 2, array: { count: 20, dx: -1000, dy: 1000, dz: 0 } }, ''],
    [null, 'Neplatné modifikátory.'],
    [[], 'Neplatné modifikátory.'],
    [{ twist: 721 }, RANGE],
    [{ bend: -180.5 }, RANGE],
    [{ noise: NaN }, RANGE],
    [{ noise: '5' }, RANGE],
    [{ subdiv: 3 }, 'Vyhlazení může mít 0 až 2 úrovně.'],
    [{ subdiv: 1.5 }, 'Vyhlazení může mít 0 až 2 úrovně.'],
    [{ array: { count: 21 } }, 'Pole může mít 1 až 20 kopií.'],
    [{ array: { count: 0 } }, 'Pole může mít 1 až 20 kopií.'],
    [{ array: [] }, 'Pole může mít 1 až 20 kopií.'],
    [{ array: { count: 2, dx: 1000.5 } }, 'Rozestup pole je mimo rozsah.'],
    [{ array: { count: 2, dz: Infinity } }, 'Rozestup pole je mimo rozsah.'],
    [{ twist: 800, subdiv: 5 }, RANGE],
  ];
  for (const [mods, expected] of cases) assert.equal(modsError(mods), expected, JSON.stringify(mods));
  const live = [
    [undefined, false], [{}, false], [{ twist: 0, subdiv: 0, array: { count: 1 } }, false],
    [{ twist: 1 }, true], [{ bend: -1 }, true], [{ noise: 0.1 }, true], [{ subdiv: 1 }, true], [{ array: { count: 2 } }, true],
  ];
  for (const [mods, expected] of live) assert.equal(hasLiveMods(mods), expected, JSON.stringify(mods));
});

test('Catmull–Clark on a unit box, by hand', () => {
  // one step: corners → (F + 2R)/3 = 5/18, edge points (0.375, 0.375, 0), face points (0.5, 0, 0)
  const one = applyLiveMods(unitBox(), { subdiv: 1 }, [10, 10, 10]);
  assert.equal(one.getAttribute('position').count, 48 * 3, '24 quads, 48 triangles');
  const expected = new Set();
  for (const sx of [-1, 1]) for (const sy of [-1, 1]) for (const sz of [-1, 1]) expected.add(key([sx, sy, sz].map((s) => (s * 5) / 18)));
  for (const a of [-0.375, 0.375]) for (const b of [-0.375, 0.375]) for (const p of [[a, b, 0], [a, 0, b], [0, a, b]]) expected.add(key(p));
  for (const s of [-0.5, 0.5]) for (const p of [[s, 0, 0], [0, s, 0], [0, 0, s]]) expected.add(key(p));
  assert.deepEqual(unique(corners(one)), expected);
  assert.equal(expected.size, 26);

  // two steps: 96 quads; the old face point (0.5, 0, 0) moves to 253/576
  const two = applyLiveMods(unitBox(), { subdiv: 2 }, [10, 10, 10]);
  assert.equal(two.getAttribute('position').count, 192 * 3);
  const twoSet = unique(corners(two));
  assert.ok(twoSet.has(key([253 / 576, 0, 0])) && twoSet.has(key([0, 0, -253 / 576])));
  assert.ok(corners(two).every((p) => Math.max(...p.map(Math.abs)) < 0.5), 'a rounded blob inside the box');
  // the normals passed in are used
  const n = applyLiveMods(unitBox(), { subdiv: 1 }, [10, 10, 10], (pos) => new Float32Array(pos.length).fill(0.5));
  assert.equal(n.getAttribute('normal').array[0], 0.5);
});

test('polygon meshes: coplanar merge, concave faces, the corner limit', () => {
  const box = polygonMesh(unitBox().toNonIndexed().getAttribute('position').array);
  assert.equal(box.verts.length / 3, 8);
  assert.deepEqual(box.faces.map((f) => f.length), [4, 4, 4, 4, 4, 4]);
  assert.deepEqual(catmullClark(box).faces.length, 24);

  // two coplanar triangles across A–B: a concave (dart) pair stays two triangles, a convex pair merges
  const pair = (d) => polygonMesh(new Float32Array([0, 0, 0, 1, 0, 0.3, 0, 0, 1, 1, 0, 0.3, 0, 0, 0, ...d]));
  assert.deepEqual(pair([2, 0, 0.1]).faces.map((f) => f.length), [3, 3]);
  assert.deepEqual(pair([0.8, 0, -0.5]).faces.map((f) => f.length), [4]);
  assert.deepEqual(pair([0.8, 0.5, -0.5]).faces.map((f) => f.length), [3, 3], 'not coplanar');

  // an L-shaped hexagon is ear-clipped into four triangles of the same winding and area
  const verts = new Float64Array([0, 0, 0, 2, 0, 0, 2, 0, 1, 1, 0, 1, 1, 0, 2, 0, 0, 2]);
  const tris = triangulate({ verts, faces: [[0, 5, 4, 3, 2, 1]] });
  assert.equal(tris.length / 9, 4);
  let area = 0;
  for (let t = 0; t < tris.length; t += 9) {
    const ux = tris[t + 3] - tris[t], uz = tris[t + 5] - tris[t + 2], vx = tris[t + 6] - tris[t], vz = tris[t + 8] - tris[t + 2];
    const signed = (uz * vx - ux * vz) / 2; // y component of the normal: up for this winding
    assert.ok(signed > 0);
    area += signed;
  }
  assert.ok(Math.abs(area - 3) < 1e-12);

  // 6 000 quads (24 000 corners) are smoothed; 6 001 are not, and stay as they were
  const ok = applyLiveMods(grid(1, 6000), { subdiv: 1 }, [10, 10, 10]);
  assert.equal(ok.getAttribute('position').count / 3, 6000 * 4 * 2);
  const tooMany = grid(1, 6001);
  const kept = applyLiveMods(tooMany, { subdiv: 1 }, [10, 10, 10]);
  assert.deepEqual(Array.from(kept.getAttribute('position').array), Array.from(tooMany.getAttribute('position').array));
  assert.throws(() => catmullClark(polygonMesh(tooMany.getAttribute('position').array)));
});

test('twist, bend and array on a box, by hand', () => {
  // twist 90 on 10 × 40 × 20: the top turns by +45°, the bottom by −45°, the middle stays
  const t = unique(corners(applyLiveMods(unitBox(), { twist: 90 }, [10, 40, 20])), 4);
  const c = Math.SQRT1_2;
  const turned = (x, y, z) => {
    const a = (Math.PI / 2) * y;
    const X = x * 10, Z = z * 20;
    return [(Math.cos(a) * X + Math.sin(a) * Z) / 10, y, (-Math.sin(a) * X + Math.cos(a) * Z) / 20];
  };
  assert.deepEqual(turned(0.5, 0.5, 0.5).map((v) => +v.toFixed(5)), [+(1.5 * c).toFixed(5), 0.5, +((5 * c) / 20).toFixed(5)]);
  for (const p of [[0.5, 0.5, 0.5], [-0.5, 0.5, 0.5], [0.5, -0.5, 0.5], [0.5, -0.5, -0.5]]) assert.ok(t.has(key(turned(...p), 4)), `corner ${p}`);
  assert.ok(t.has(key([1.060660, 0.5, 0.176777], 4)) && t.has(key([-0.353553, -0.5, 0.530330], 4)), 'hand-computed corners');
  assert.ok(t.has(key([0.5, 0, 0.5], 4)), 'the middle stays');
  assert.ok(!t.has(key([0.5, 0.5, 0.5], 4)));
  // the same twist on 10 × 40 × 10 turns the top corners onto the axes at radius 7.07 mm
  const sq = corners(applyLiveMods(unitBox(), { twist: 90 }, [10, 40, 10])).filter((p) => Math.abs(p[1] - 0.5) < 1e-6);
  assert.ok(Math.abs(Math.max(...sq.map((p) => Math.hypot(p[0], p[2]))) - c) < 1e-6);

  // bend 90 on a 10 mm cube: R = 10/(π/2); the bottom corner (5, −5) mm goes to (8.0369, −1.6711) mm
  const b = unique(corners(applyLiveMods(unitBox(), { bend: 90 }, [10, 10, 10])), 3);
  assert.ok(b.has(key([0.80369, -0.16711, 0.5], 3)) && b.has(key([-0.80369, -0.16711, -0.5], 3)), 'both ends lift');
  assert.ok(b.has(key([0, -0.5, 0], 3)), 'the middle of the bottom stays');

  // array: copy k shifted by k·(dx/sx, dy/sy, dz/sz)
  const arr = corners(applyLiveMods(unitBox(), { array: { count: 3, dx: 20, dz: -5 } }, [10, 10, 10]));
  assert.equal(arr.length, 36 * 3);
  assert.deepEqual(arr[72].map((v, i) => +(v - arr[0][i]).toFixed(6)), [4, 0, -1]);
});

test('the modifier budget: 20 copies get 6 000 triangles each', () => {
  // a 10 × 75 grid (1 500 triangles, long edges) is refined once; 10 × 80 (1 600) is not
  const count = (geo) => geo.getAttribute('position').count / 3;
  assert.equal(count(applyLiveMods(grid(10, 75), { twist: 10, array: { count: 20 } }, [10, 10, 10])), 1500 * 4 * 20);
  assert.equal(count(applyLiveMods(grid(10, 80), { twist: 10, array: { count: 20 } }, [10, 10, 10])), 1600 * 20);
  // the same smoothing is refused for 20 copies (800 quads · 8 > 6 000) but done for one
  assert.equal(count(applyLiveMods(grid(10, 80), { subdiv: 1, array: { count: 20 } }, [10, 10, 10])), 1600 * 20);
  assert.equal(count(applyLiveMods(grid(10, 80), { subdiv: 1 }, [10, 10, 10])), 800 * 4 * 2);
});

test('noise moves corners along their normals, deterministic and watertight', () => {
  assert.equal(valueNoise(0, 0, 0), -1, 'the lattice value at the origin is 0');
  for (const p of [[0.3, 1.7, -2.2], [10.5, -3.25, 7]]) {
    const v = valueNoise(...p);
    assert.ok(v >= -1 && v <= 1);
    assert.equal(valueNoise(...p), v);
  }
  const size = [30, 30, 30];
  const ref = corners(applyLiveMods(unitBox(), { noise: 1e-9 }, size));
  const noisy = corners(applyLiveMods(unitBox(), { noise: 2 }, size));
  assert.equal(noisy.length, ref.length);
  let moved = 0;
  const byPlace = new Map();
  noisy.forEach((p, i) => {
    const mm = Math.hypot(...p.map((v, k) => (v - ref[i][k]) * size[k]));
    assert.ok(mm <= 2 + 1e-4);
    if (mm > 0.1) moved++;
    const k = key(ref[i]);
    if (byPlace.has(k)) assert.deepEqual(p, byPlace.get(k), 'corners that met still meet');
    else byPlace.set(k, p);
  });
  assert.ok(moved > noisy.length / 4);
  assert.deepEqual(corners(applyLiveMods(unitBox(), { noise: 2 }, size)), noisy);
});
