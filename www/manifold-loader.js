// The one way into the Manifold library: the module is loaded and set up once
// per thread (page, worker or Node process) and kept for the thread's life.
// The wasm file is found next to manifold.js, so the same code works when
// served by the launcher and when Node imports it from the source tree.
import Module from './vendor/manifold/manifold.js';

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
