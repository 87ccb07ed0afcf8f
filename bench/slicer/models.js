// Benchmark models built with manifold-3d, as binary STL bytes (Z up, mm):
// a mechanical part of about 20 000 triangles and a closed organic model of
// about 200 000. Shared by the estimator and slicer benchmarks; the small
// models are the estimator's comparison fixtures.
import { loadManifold } from '../../www/manifold-loader.js';

// Binary STL of a manifold: 80-byte header, count, then normal + 3 vertices + attribute per triangle.
export function toBinarySTL(manifold) {
  const mesh = manifold.getMesh();
  const { numProp, vertProperties: vp, triVerts } = mesh;
  const n = triVerts.length / 3;
  const bytes = new Uint8Array(84 + n * 50);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, n, true);
  for (let t = 0; t < n; t++) {
    const at = 84 + t * 50;
    const p = [0, 1, 2].map((k) => {
      const v = triVerts[3 * t + k] * numProp;
      return [vp[v], vp[v + 1], vp[v + 2]];
    });
    const u = p[1].map((c, i) => c - p[0][i]);
    const w = p[2].map((c, i) => c - p[0][i]);
    const nx = u[1] * w[2] - u[2] * w[1];
    const ny = u[2] * w[0] - u[0] * w[2];
    const nz = u[0] * w[1] - u[1] * w[0];
    const len = Math.hypot(nx, ny, nz) || 1;
    [nx / len, ny / len, nz / len, ...p.flat()].forEach((c, i) => view.setFloat32(at + 4 * i, c, true));
  }
  return bytes;
}

// Triangles of a binary STL (Z up) in world millimetres, Y up: (x, y, z) → (x, z, −y).
export function stlTriangles(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const n = view.getUint32(80, true);
  const out = new Float32Array(n * 9);
  for (let t = 0; t < n; t++) {
    for (let k = 0; k < 3; k++) {
      const at = 84 + t * 50 + 12 + 12 * k;
      const o = 9 * t + 3 * k;
      out[o] = view.getFloat32(at, true);
      out[o + 1] = view.getFloat32(at + 8, true);
      out[o + 2] = -view.getFloat32(at + 4, true);
    }
  }
  return out;
}

// Manifolds are freed as soon as the next step no longer needs them.
function build(steps) {
  const made = [];
  const keep = (m) => { made.push(m); return m; };
  try {
    return toBinarySTL(steps(keep));
  } finally {
    for (const m of made.reverse()) m.delete();
  }
}

// A flanged bracket: base plate with counterbored holes, an upright web with a
// bearing boss, ribs and a slot. About 20 000 triangles.
export async function mechanicalPart() {
  const { Manifold } = await loadManifold();
  const seg = 400;
  return build((keep) => {
    let part = keep(Manifold.cube([90, 60, 8]));
    const web = keep(Manifold.cube([90, 10, 50]).translate([0, 25, 0]));
    const boss = keep(Manifold.cylinder(24, 20, 20, seg).rotate([-90, 0, 0]).translate([45, 19, 42]));
    const ribs = [15, 75].map((x) => keep(Manifold.cube([6, 25, 30]).translate([x - 3, 0, 8])));
    part = keep(Manifold.union([part, web, boss, ...ribs]));
    const bore = keep(Manifold.cylinder(40, 12, 12, seg).rotate([-90, 0, 0]).translate([45, 10, 42]));
    const holes = [];
    for (const [x, y] of [[10, 10], [80, 10], [30, 12], [60, 12]]) {
      holes.push(keep(Manifold.cylinder(20, 2.7, 2.7, seg).translate([x, y, -1])));
      holes.push(keep(Manifold.cylinder(4, 5, 5, seg).translate([x, y, 5])));
    }
    const slot = keep(Manifold.hull([
      keep(Manifold.cylinder(20, 4, 4, seg).translate([35, 40, -1])),
      keep(Manifold.cylinder(20, 4, 4, seg).translate([55, 40, -1])),
    ]));
    const rim = keep(Manifold.cylinder(3, 16, 16, seg).rotate([-90, 0, 0]).translate([45, 41, 42]));
    return keep(Manifold.difference([part, bore, slot, rim, ...holes]));
  });
}

// A smooth, lumpy pebble standing on a flat cut: about 200 000 triangles, closed.
export async function organicModel() {
  const { Manifold } = await loadManifold();
  return build((keep) => {
    const sphere = keep(Manifold.sphere(30, 700));
    const lumpy = keep(sphere.warp((v) => {
      const r = Math.hypot(v[0], v[1], v[2]);
      const th = Math.atan2(v[1], v[0]);
      const ph = Math.acos(v[2] / r);
      const k = 1 + 0.1 * Math.sin(3 * th) * Math.sin(2 * ph) + 0.06 * Math.cos(5 * th + 2 * ph) + 0.04 * Math.sin(7 * ph);
      v[0] *= k * 1.2;
      v[1] *= k;
      v[2] *= k * 0.8;
    }));
    const cut = keep(lumpy.trimByPlane([0, 0, 1], -14));
    const box = cut.boundingBox();
    return keep(cut.translate([-box.min[0], -box.min[1], -box.min[2]]));
  });
}

// Small models for the comparison with a desktop slicer: a cube, a block with a
// tunnel (bridges), a stepped block (top surfaces) and a cylinder.
export async function smallModels() {
  const { Manifold } = await loadManifold();
  return {
    cube: build((keep) => keep(Manifold.cube([20, 20, 20]))),
    tunnel: build((keep) => keep(keep(Manifold.cube([40, 20, 15])).subtract(keep(Manifold.cube([20, 22, 8]).translate([10, -1, 0]))))),
    stepped: build((keep) => keep(Manifold.union([keep(Manifold.cube([40, 20, 10])), keep(Manifold.cube([20, 20, 20]))]))),
    cylinder: build((keep) => keep(Manifold.cylinder(15, 12, 12, 128))),
  };
}
