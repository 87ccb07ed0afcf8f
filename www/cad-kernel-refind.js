// Finding an edge or face again after the recipe below it changed (a
// parameter, a deleted step): the old item is located in the previous
// operand, and its counterpart taken in the new one. With the same number
// of items the counterpart is the one at the same index, provided its
// direction (edges) or normal (faces) agrees; otherwise it is the unique
// nearest item of the same type, positions mapped from the old operand's
// bounding box onto the new one. No unique counterpart: none (the caller
// refuses; it never guesses). Plain numbers only.

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const norm = (a) => Math.hypot(a[0], a[1], a[2]);
const unit = (a) => {
  const n = norm(a);
  return n > 1e-12 ? [a[0] / n, a[1] / n, a[2] / n] : [0, 0, 0];
};

export const DIRECTION_DOT = 0.999;
export const NORMAL_DOT = 0.99999;
// The nearest candidate must be nearer than the next one by this much (mm).
export const NEAREST_MARGIN = 1e-3;

// A point of the old operand's box at the same relative place in the new one.
export function mapPoint(p, from, to) {
  return [0, 1, 2].map((k) => {
    const span = from.max[k] - from.min[k];
    const t = span > 1e-9 ? (p[k] - from.min[k]) / span : 0.5;
    return to.min[k] + t * (to.max[k] - to.min[k]);
  });
}

// The direction of an edge: start to end, or start to middle for a closed one.
export function edgeDirection(sig) {
  const d = sub(sig.end, sig.start);
  return unit(norm(d) > 1e-6 ? d : sub(sig.mid, sig.start));
}

function nearestUnique(candidates, point, at) {
  let best = null, bestD = Infinity, nextD = Infinity;
  for (const c of candidates) {
    const d = norm(sub(at(c), point));
    if (d < bestD) {
      nextD = bestD;
      bestD = d;
      best = c;
    } else if (d < nextD) nextD = d;
  }
  return best && nextD - bestD > NEAREST_MARGIN ? best : null;
}

/*
 * The counterpart of an old edge. `oldEdges`, `newEdges`: signatures
 * {type, start, end, mid} in kernel order; `index`: the old edge's place;
 * `boxes`: {from, to} bounding boxes {min, max} of the two operands.
 * → the index of the new edge, or -1.
 */
export function edgeCounterpart(oldEdges, newEdges, index, boxes) {
  const old = oldEdges[index];
  const direction = edgeDirection(old);
  const agrees = (e) => e.type === old.type && Math.abs(dot(edgeDirection(e), direction)) >= DIRECTION_DOT;
  if (oldEdges.length === newEdges.length && newEdges[index] && agrees(newEdges[index])) return index;
  const candidates = newEdges.map((e, i) => ({ e, i })).filter(({ e }) => e.type === old.type);
  const hit = nearestUnique(candidates, mapPoint(old.mid, boxes.from, boxes.to), (c) => c.e.mid);
  return hit ? hit.i : -1;
}

/*
 * The counterpart of an old flat face: lists of {type, center, normal}.
 * → the index of the new face, or -1.
 */
export function faceCounterpart(oldFaces, newFaces, index, boxes) {
  const old = oldFaces[index];
  const agrees = (f) => f.type === old.type && f.normal && dot(f.normal, old.normal) > NORMAL_DOT;
  if (oldFaces.length === newFaces.length && newFaces[index] && agrees(newFaces[index])) return index;
  const candidates = newFaces.map((f, i) => ({ f, i })).filter(({ f }) => agrees(f));
  const hit = nearestUnique(candidates, mapPoint(old.center, boxes.from, boxes.to), (c) => c.f.center);
  return hit ? hit.i : -1;
}
