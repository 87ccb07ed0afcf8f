// A memo of evaluated sub-trees that outlives one job, so a rebuild after a
// parameter change evaluates only what changed. Keyed by the JSON text of
// the node; each entry holds a shape handle of its own (the job's handles
// are released when the job ends), deleted when the entry is evicted and
// when the memo is cleared. Bounded by the number of entries, by an estimate
// of the kernel memory its shapes hold, and by the size of the kernel heap
// itself: past that every entry goes. Each entry also keeps notes: plain
// numbers measured on its shape (volume, the faces' types, centres, normals,
// the edges' signatures), so a later job that looks at the same shape again
// does not measure it twice.
//
// A face's or an edge's values depend on it alone (the same face in the same
// place and orientation), and a face no later operation touched belongs to
// many shapes: a side of the base box to every step above it. The notes of
// a face or edge are therefore kept once, by its identity, for all entries
// whose shapes hold it, with a handle of their own to it; they go with the
// last of those entries.

export const MEMO_ENTRIES = 64;
export const MEMO_BYTES = 64 * 1024 * 1024;
export const MEMO_HEAP_LIMIT = 1024 * 1024 * 1024;
// Rough memory of a solid's topology and geometry per face and per edge,
// and of the notes of one face or edge with their handle.
const FACE_BYTES = 6000;
const EDGE_BYTES = 1500;
const PART_NOTE_BYTES = 400;

export function createMemo(kernel, { entries = MEMO_ENTRIES, bytes = MEMO_BYTES, heapLimit = MEMO_HEAP_LIMIT } = {}) {
  const oc = kernel.oc;
  const map = new Map();
  // notes by the memo's shape handle, and the entry of each notes object
  const notes = new WeakMap();
  const owners = new WeakMap();
  // notes of faces and edges by their hash: [{part, note, entries}]
  const parts = new Map();
  let held = 0;

  const release = (handle) => {
    try {
      handle.delete();
    } catch { /* released before */ }
  };

  const forget = (entry, record) => {
    record.entries.delete(entry);
    if (record.entries.size) return;
    const bucket = parts.get(record.hash);
    bucket.splice(bucket.indexOf(record), 1);
    if (!bucket.length) parts.delete(record.hash);
    held -= PART_NOTE_BYTES;
    release(record.part);
  };

  const drop = (key) => {
    const entry = map.get(key);
    if (!entry) return;
    map.delete(key);
    held -= entry.bytes;
    for (const record of entry.parts) forget(entry, record);
    entry.parts = [];
    release(entry.shape);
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
    // How many faces and edges have notes of their own.
    get partNotes() {
      let n = 0;
      for (const bucket of parts.values()) n += bucket.length;
      return n;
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
    // The notes of a face or edge (`hash`: its hash code in the kernel) of
    // a shape with the given notes: shared with every kept shape that holds
    // the same face or edge, and kept for it when these are an entry's
    // notes. Null when it has none and the shape is not kept.
    partNote(shapeNotes, part, hash) {
      const bucket = parts.get(hash);
      let record = bucket?.find((r) => r.part.IsEqual(part));
      const entry = owners.get(shapeNotes);
      if (!entry || map.get(entry.key) !== entry) return record ? record.note : null;
      if (!record) {
        record = { hash, part: part.Oriented(part.Orientation()), note: {}, entries: new Set() };
        if (bucket) bucket.push(record);
        else parts.set(hash, [record]);
        held += PART_NOTE_BYTES;
      }
      if (!record.entries.has(entry)) {
        record.entries.add(entry);
        entry.parts.push(record);
      }
      return record.note;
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
      const entry = { key, shape: own, bytes: size, parts: [] };
      notes.set(own, note);
      owners.set(note, entry);
      map.set(key, entry);
      held += size;
      for (const k of map.keys()) {
        if (map.size <= entries && held <= bytes) break;
        drop(k);
      }
      if (oc.wasmMemory?.buffer?.byteLength > heapLimit) clear();
      return map.get(key) === entry ? note : null;
    },
    clear,
  };
}
