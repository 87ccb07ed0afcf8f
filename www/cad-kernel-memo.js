// A memo of evaluated sub-trees that outlives one job, so a rebuild after a
// parameter change evaluates only what changed. Keyed by the JSON text of
// the node; each entry holds a shape handle of its own (the job's handles
// are released when the job ends), deleted when the entry is evicted and
// when the memo is cleared. Bounded by the number of entries, by an estimate
// of the kernel memory its shapes hold, and by the size of the kernel heap
// itself: past that every entry goes. Each entry also keeps notes: plain
// numbers measured on its shape (the faces' types, centres, normals), so a
// later job that looks at the same shape again does not measure it twice.

export const MEMO_ENTRIES = 64;
export const MEMO_BYTES = 64 * 1024 * 1024;
export const MEMO_HEAP_LIMIT = 1024 * 1024 * 1024;
// Rough memory of a solid's topology and geometry per face and per edge.
const FACE_BYTES = 6000;
const EDGE_BYTES = 1500;

export function createMemo(kernel, { entries = MEMO_ENTRIES, bytes = MEMO_BYTES, heapLimit = MEMO_HEAP_LIMIT } = {}) {
  const oc = kernel.oc;
  const map = new Map();
  const notes = new WeakMap();
  let held = 0;

  const drop = (key) => {
    const entry = map.get(key);
    if (!entry) return;
    map.delete(key);
    held -= entry.bytes;
    try {
      entry.shape.delete();
    } catch { /* released before */ }
  };

  const clear = () => {
    for (const key of [...map.keys()]) drop(key);
  };

  return {
    get size() {
      return map.size;
    },
    get bytes() {
      return held;
    },
    // The memo's shape for the key (the caller must not release it).
    get(key) {
      const entry = map.get(key);
      if (!entry) return null;
      map.delete(key);
      map.set(key, entry);
      return entry.shape;
    },
    // The notes of a shape the memo handed out (null for any other shape).
    notes(shape) {
      return notes.get(shape) ?? null;
    },
    // Keeps a handle of its own to the shape; `counts` {faces, edges}. → the
    // entry's notes, to be filled while the job still measures its own
    // handle of the same shape (null when the shape is not kept).
    set(key, shape, counts) {
      if (map.has(key)) return null;
      const size = counts.faces * FACE_BYTES + counts.edges * EDGE_BYTES;
      if (size > bytes) return null;
      const own = shape.Oriented(shape.Orientation());
      const note = {};
      notes.set(own, note);
      map.set(key, { shape: own, bytes: size });
      held += size;
      for (const k of map.keys()) {
        if (map.size <= entries && held <= bytes) break;
        drop(k);
      }
      if (oc.wasmMemory?.buffer?.byteLength > heapLimit) clear();
      return note;
    },
    clear,
  };
}
