// The one way into the Manifold library: the module is loaded and set up once
// per thread (page, worker or Node process) and kept for the thread's life.
// The wasm file is found next to manifold.js, so the same code works when
// served by the launcher and when Node imports it from the source tree.
import Module from './vendor/manifold/manifold.js';
import { groupCorners } from './normals.js';

let loading = null;

export function loadManifold() {
  if (!loading) {
    loading = Module().then((wasm) => {
      wasm.setup();
      return wasm;
    });
    // A failed load (wasm missing, out of memory) may be retried later.
    loading.catch(() => { loading = null; });
  }
  return loading;
}

/*
 * One piece of Manifold work. Every library object the work makes is handed
 * to `keep`, and all of them are deleted in reverse order of creation when
 * the work ends, also when it fails.
 */
export class ManifoldJob {
  constructor(wasm) {
    this.wasm = wasm;
    this.objects = [];
  }

  keep(object) {
    if (object && typeof object.delete === 'function') this.objects.push(object);
    return object;
  }

  release() {
    const list = this.objects;
    this.objects = [];
    for (let i = list.length - 1; i >= 0; i--) {
      try {
        if (!list[i].isDeleted?.()) list[i].delete();
      } catch { /* already gone */ }
    }
  }
}

// Runs work(job, wasm) with the loaded library and frees what it kept.
export async function withManifold(work) {
  const wasm = await loadManifold();
  const job = new ManifoldJob(wasm);
  try {
    return await work(job, wasm);
  } finally {
    job.release();
  }
}

// The library's own polygon conversions (`new CrossSection(polygons)`,
// `toPolygons()`) never free the inner vectors they copy, so every call leaks
// the whole outline inside the wasm heap. These two do the same work and free
// every vector they make. Polygons are lists of [x, y].
const FILL_RULES = { EvenOdd: 0, NonZero: 1, Positive: 2, Negative: 3 };

export function crossSectionOf(wasm, polygons, fillRule = 'Positive') {
  const Raw = Object.getPrototypeOf(wasm.CrossSection.prototype).constructor;
  const outer = new wasm.Vector2_vec2();
  try {
    for (const polygon of polygons) {
      const inner = new wasm.Vector_vec2();
      try {
        for (const [x, y] of polygon) inner.push_back({ x, y });
        outer.push_back(inner);
      } finally {
        inner.delete();
      }
    }
    return new Raw(outer, FILL_RULES[fillRule] ?? FILL_RULES.Positive);
  } finally {
    outer.delete();
  }
}

export function polygonsOf(crossSection) {
  const outer = crossSection._ToPolygons();
  try {
    const polygons = [];
    for (let i = 0, n = outer.size(); i < n; i++) {
      const inner = outer.get(i);
      try {
        const polygon = [];
        for (let j = 0, m = inner.size(); j < m; j++) {
          const p = inner.get(j);
          polygon.push([p.x, p.y]);
        }
        polygons.push(polygon);
      } finally {
        inner.delete();
      }
    }
    return polygons;
  } finally {
    outer.delete();
  }
}

// A straight extrusion of a cross-section, `height` tall along +Z. The
// library's `CrossSection.extrude` keeps the outline copy it makes.
export function extrudeSection(wasm, section, height) {
  const polygons = section._ToPolygons();
  try {
    return wasm._Extrude(polygons, height, 0, 0, { x: 1, y: 1 });
  } finally {
    polygons.delete();
  }
}

// A solid from non-indexed triangle corners (x, y, z each): corners that
// agree after multiplying by `factor` and rounding become one vertex,
// triangles that lose a corner are dropped. Throws when the triangles do not
// close into a valid solid.
export function solidOfTriangles(job, positions, factor = 1e5) {
  const { Manifold, Mesh } = job.wasm;
  const { group, count } = groupCorners(positions, factor);
  const vertProperties = new Float32Array(count * 3);
  const corners = Math.floor(positions.length / 9) * 3;
  for (let c = 0; c < corners; c++) {
    const g = group[c] * 3;
    vertProperties[g] = positions[c * 3];
    vertProperties[g + 1] = positions[c * 3 + 1];
    vertProperties[g + 2] = positions[c * 3 + 2];
  }
  const tris = [];
  for (let c = 0; c < corners; c += 3) {
    const a = group[c], b = group[c + 1], d = group[c + 2];
    if (a !== b && b !== d && a !== d) tris.push(a, b, d);
  }
  const mesh = new Mesh({ numProp: 3, vertProperties, triVerts: Uint32Array.from(tris) });
  mesh.merge();
  // The library's own constructor throws on a bad mesh before anyone could
  // free the object it made; its base class does the same work without that.
  const Raw = Object.getPrototypeOf(Manifold.prototype).constructor;
  const solid = job.keep(new Raw(mesh));
  const status = solid.status();
  if (status !== 'NoError') throw new Error(`mesh is not a closed solid: ${status}`);
  return solid;
}

// Non-indexed triangle corners of a solid.
export function trianglesOfSolid(solid) {
  const mesh = solid.getMesh();
  const stride = mesh.numProp, tri = mesh.triVerts, vp = mesh.vertProperties;
  const out = new Float32Array(tri.length * 3);
  for (let i = 0; i < tri.length; i++) {
    const o = tri[i] * stride;
    out[i * 3] = vp[o];
    out[i * 3 + 1] = vp[o + 1];
    out[i * 3 + 2] = vp[o + 2];
  }
  return out;
}
