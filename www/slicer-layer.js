// One layer of the offline slicer: plane cuts of the triangles, segments
// chained into loops, holes found by containment, inner walls, scan-line
// infill and the brim. Pure; slicer.js drives it.

import { scanRows } from './print-estimate-core.js';

const MIN_SEGMENT = 0.02;
// outline tolerance: well under a line width, above the G-code's 0.01 mm steps
const SIMPLIFY = 0.0125;
const CHAIN_TOLERANCE = 0.15;
const KEY_SCALE = 25;
const INFILL_TRIM = 0.35;
const MIN_INFILL = 0.6;
const BRIM_LOOPS = 6;
// exposed surfaces grow this far into the interior (their solid shells reach
// past the edge of the surface above or below), unless they are slivers
const SOLID_MARGIN = 3;
const MIN_EXPOSED = 1;
export const LINE_WIDTH = 0.42;

// Crossing of the edge p→q with the plane at height z, interpolated from
// the lower end so that both triangles of a shared edge get the same point.
function crossing(tri, p, q, z, out, at) {
  if (tri[p + 2] > tri[q + 2]) {
    const swap = p;
    p = q;
    q = swap;
  }
  if (tri[q + 2] === z) {
    out[at] = tri[q];
    out[at + 1] = tri[q + 1];
    return;
  }
  const t = (z - tri[p + 2]) / (tri[q + 2] - tri[p + 2]);
  out[at] = tri[p] + (tri[q] - tri[p]) * t;
  out[at + 1] = tri[p + 1] + (tri[q + 1] - tri[p + 1]) * t;
}

// Segments (four numbers each) of the given triangles with the plane at z;
// an edge crosses when one end is at or above z and the other below. Short
// segments are kept (a finely tessellated wall has many): points closer than
// the minimum segment are merged only after chaining, so outlines stay
// closed and every scan line still sees both crossings.
export function intersect(tri, triangles, z) {
  const segs = [];
  const pts = [0, 0, 0, 0];
  for (const t of triangles) {
    const o = t * 9;
    let found = 0;
    for (let k = 0; k < 3; k++) {
      const p = o + k * 3;
      const q = o + ((k + 1) % 3) * 3;
      if ((tri[p + 2] >= z) !== (tri[q + 2] >= z)) {
        if (found < 2) crossing(tri, p, q, z, pts, found * 2);
        found++;
      }
    }
    if (found !== 2) continue;
    if (pts[0] === pts[2] && pts[1] === pts[3]) continue;
    segs.push(pts[0], pts[1], pts[2], pts[3]);
  }
  return segs;
}

const KEY_OFFSET = 2 ** 20;
const keyOf = (kx, ky) => (kx + KEY_OFFSET) * 2 ** 21 + (ky + KEY_OFFSET);
const REACH = Math.ceil(CHAIN_TOLERANCE * KEY_SCALE);

// Chains the segments into loops. Ends that are exactly equal join first
// (found under their key on the 1/25 mm grid); failing that, the nearest
// free end within the tolerance (the chain's own start included, which
// closes it). A chain that stops open is grown from its other end too. A
// chain that returns to its start does not repeat its first point.
export function chainSegments(segs) {
  const n = segs.length / 4;
  const index = new Map();
  const put = (x, y, entry) => {
    const key = keyOf(Math.round(x * KEY_SCALE), Math.round(y * KEY_SCALE));
    const list = index.get(key);
    if (list) list.push(entry);
    else index.set(key, [entry]);
  };
  for (let s = 0; s < n; s++) {
    put(segs[s * 4], segs[s * 4 + 1], s * 2);
    put(segs[s * 4 + 2], segs[s * 4 + 3], s * 2 + 1);
  }
  const used = new Uint8Array(n);
  // the free end exactly at (x, y), else the nearest within the tolerance
  // when it is nearer than `limit`; as segment·2 + end, or −1
  const nextEnd = (x, y, limit) => {
    const kx = Math.round(x * KEY_SCALE);
    const ky = Math.round(y * KEY_SCALE);
    for (const entry of index.get(keyOf(kx, ky)) ?? []) {
      const s = entry >> 1;
      const at = s * 4 + (entry & 1) * 2;
      if (!used[s] && segs[at] === x && segs[at + 1] === y) return entry;
    }
    let best = -1;
    let bestD = limit;
    for (let i = -REACH; i <= REACH; i++) {
      for (let j = -REACH; j <= REACH; j++) {
        for (const entry of index.get(keyOf(kx + i, ky + j)) ?? []) {
          const s = entry >> 1;
          if (used[s]) continue;
          const at = s * 4 + (entry & 1) * 2;
          const d = Math.hypot(segs[at] - x, segs[at + 1] - y);
          if (d < bestD) {
            bestD = d;
            best = entry;
          }
        }
      }
    }
    return best;
  };
  const grow = (xs, ys) => {
    for (;;) {
      const x = xs[xs.length - 1];
      const y = ys[ys.length - 1];
      const toStart = xs.length >= 3 ? Math.hypot(xs[0] - x, ys[0] - y) : Infinity;
      if (toStart === 0) return true;
      const entry = nextEnd(x, y, Math.min(CHAIN_TOLERANCE, toStart));
      if (entry < 0) return toStart <= CHAIN_TOLERANCE;
      const s = entry >> 1;
      used[s] = 1;
      const other = s * 4 + (1 - (entry & 1)) * 2;
      xs.push(segs[other]);
      ys.push(segs[other + 1]);
    }
  };
  const loops = [];
  for (let s = 0; s < n; s++) {
    if (used[s]) continue;
    used[s] = 1;
    let xs = [segs[s * 4], segs[s * 4 + 2]];
    let ys = [segs[s * 4 + 1], segs[s * 4 + 3]];
    let closed = grow(xs, ys);
    if (!closed) {
      xs = xs.reverse();
      ys = ys.reverse();
      closed = grow(xs, ys);
    }
    if (closed) {
      xs.pop();
      ys.pop();
    }
    const loop = simplifyLoop(mergeShort(xs, ys, closed));
    if (loop.length >= 3) loops.push(loop);
  }
  return loops;
}

// The chain's points without those closer than the minimum segment to the
// point before (on a closed loop also to the first).
function mergeShort(xs, ys, closed) {
  const loop = [{ x: xs[0], y: ys[0] }];
  for (let i = 1; i < xs.length; i++) {
    const last = loop[loop.length - 1];
    if (Math.hypot(xs[i] - last.x, ys[i] - last.y) >= MIN_SEGMENT) loop.push({ x: xs[i], y: ys[i] });
  }
  if (closed && loop.length > 1) {
    const last = loop[loop.length - 1];
    if (Math.hypot(loop[0].x - last.x, loop[0].y - last.y) < MIN_SEGMENT) loop.pop();
  }
  return loop;
}

// Points of the polyline from..to (inclusive; `to` may be the loop's length,
// meaning its first point again) that stay once every point within the
// tolerance of the chord between its kept neighbours goes.
function keepPoints(loop, from, to, keep) {
  const stack = [[from, to]];
  while (stack.length) {
    const [i, j] = stack.pop();
    const a = loop[i];
    const b = loop[j % loop.length];
    const dx = b.x - a.x;
    const dy = b.y - a.y;
    const len = Math.hypot(dx, dy);
    let far = -1;
    let farD = SIMPLIFY;
    for (let k = i + 1; k < j; k++) {
      const p = loop[k];
      // distance from the chord's line (from a when the chord is a point)
      const d = len > 0 ? Math.abs((p.x - a.x) * dy - (p.y - a.y) * dx) / len : Math.hypot(p.x - a.x, p.y - a.y);
      if (d > farD) {
        farD = d;
        far = k;
      }
    }
    if (far < 0) continue;
    keep[far] = 1;
    stack.push([i, far], [far, j]);
  }
}

// A loop without the points that lie within the tolerance of the outline
// the others make: finely divided curves keep their shape with far fewer,
// longer moves, which the printer runs smoothly instead of braking at every
// rounded coordinate.
export function simplifyLoop(loop) {
  const n = loop.length;
  if (n <= 4) return loop;
  let far = 1;
  let farD = -1;
  for (let k = 1; k < n; k++) {
    const d = Math.hypot(loop[k].x - loop[0].x, loop[k].y - loop[0].y);
    if (d > farD) {
      farD = d;
      far = k;
    }
  }
  const keep = new Uint8Array(n);
  keep[0] = keep[far] = 1;
  keepPoints(loop, 0, far, keep);
  keepPoints(loop, far, n, keep);
  const out = loop.filter((_, k) => keep[k]);
  return out.length >= 3 ? out : loop;
}

// Even-odd test of a point against a loop.
function inside(px, py, loop) {
  let odd = false;
  for (let i = 0, j = loop.length - 1; i < loop.length; j = i++) {
    const a = loop[i];
    const b = loop[j];
    if ((a.y > py) !== (b.y > py) && px < ((b.x - a.x) * (py - a.y)) / (b.y - a.y) + a.x) odd = !odd;
  }
  return odd;
}

const boxOf = (loop) => {
  let x0 = Infinity, x1 = -Infinity, y0 = Infinity, y1 = -Infinity;
  for (const p of loop) {
    x0 = Math.min(x0, p.x); x1 = Math.max(x1, p.x);
    y0 = Math.min(y0, p.y); y1 = Math.max(y1, p.y);
  }
  return { x0, x1, y0, y1 };
};

// A loop inside an odd number of other loops (tested at its first point)
// is a hole.
export function holeFlags(loops) {
  const boxes = loops.map(boxOf);
  return loops.map((loop, i) => {
    const { x, y } = loop[0];
    let depth = 0;
    loops.forEach((other, j) => {
      const b = boxes[j];
      if (j !== i && x >= b.x0 && x <= b.x1 && y >= b.y0 && y <= b.y1 && inside(x, y, other)) depth++;
    });
    return depth % 2 === 1;
  });
}

// An inner wall: the loop scaled about its vertex mean, toward it for an
// island, away from it for a hole (so a hole's walls lie in the material).
// Null when an island is too small for this inset.
export function insetLoop(loop, inset, hole) {
  let cx = 0, cy = 0;
  for (const p of loop) { cx += p.x; cy += p.y; }
  cx /= loop.length;
  cy /= loop.length;
  let d = 0;
  for (const p of loop) d += Math.hypot(p.x - cx, p.y - cy);
  d /= loop.length;
  let f;
  if (hole) {
    if (!(d > 0)) return null;
    f = (d + inset) / d;
  } else {
    if (d <= 1.15 * inset) return null;
    f = Math.max(0.08, (d - inset) / d);
  }
  return loop.map((p) => ({ x: cx + (p.x - cx) * f, y: cy + (p.y - cy) * f }));
}

// Scan-line infill over the raw segments, rotated by the angle; crossings
// of each line are paired off, so holes stay empty. `rows` (edges, first,
// spacing, count) gives each line's crossings.
export function clippedInfill(segs, spacing, angle, rows = scanRows) {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const own = rotatedEdges(segs, cos, sin);
  if (!(own.maxV > own.minV)) return [];
  const first = own.minV + spacing / 2;
  const lines = [];
  const found = rows(own.edges, first, spacing, Math.max(0, Math.ceil((own.maxV - first) / spacing)));
  found.forEach((us, k) => trimmedLines(lines, intervals(us), first + k * spacing, cos, sin));
  return lines;
}

// Infill lines of the intervals [a0, b0, a1, b1, …] on the scan line at v,
// trimmed at both ends, back in bed coordinates; short ones are dropped.
function trimmedLines(lines, pieces, v, cos, sin) {
  for (let j = 0; j + 1 < pieces.length; j += 2) {
    const a = pieces[j] + INFILL_TRIM;
    const b = pieces[j + 1] - INFILL_TRIM;
    if (b - a < MIN_INFILL) continue;
    lines.push([
      { x: a * cos - v * sin, y: a * sin + v * cos },
      { x: b * cos - v * sin, y: b * sin + v * cos },
    ]);
  }
}

export function brimLoops(box) {
  const loops = [];
  for (let k = 1; k <= BRIM_LOOPS; k++) {
    const o = k * LINE_WIDTH;
    const x0 = box.minX - o, x1 = box.maxX + o, y0 = box.minY - o, y1 = box.maxY + o;
    loops.push([{ x: x0, y: y0 }, { x: x1, y: y0 }, { x: x1, y: y1 }, { x: x0, y: y1 }, { x: x0, y: y0 }]);
  }
  return loops;
}

// Segments rotated by the angle into scan coordinates (u along the lines).
function rotatedEdges(segs, cos, sin) {
  const edges = new Float64Array(segs.length);
  let minV = Infinity;
  let maxV = -Infinity;
  for (let i = 0; i < segs.length; i += 2) {
    const x = segs[i];
    const y = segs[i + 1];
    const v = -x * sin + y * cos;
    edges[i] = x * cos + y * sin;
    edges[i + 1] = v;
    minV = Math.min(minV, v);
    maxV = Math.max(maxV, v);
  }
  return { edges, minV, maxV };
}

// Crossings of one scan line paired off into sorted intervals [a0, b0, a1, b1, …].
const intervals = (us) => us.sort((a, b) => a - b).slice(0, us.length - (us.length % 2));

function intersectIntervals(a, b) {
  const out = [];
  let i = 0;
  let j = 0;
  while (i < a.length && j < b.length) {
    const lo = Math.max(a[i], b[j]);
    const hi = Math.min(a[i + 1], b[j + 1]);
    if (lo < hi) out.push(lo, hi);
    if (a[i + 1] < b[j + 1]) i += 2;
    else j += 2;
  }
  return out;
}

function subtractIntervals(a, b) {
  const out = [];
  let j = 0;
  for (let i = 0; i < a.length; i += 2) {
    let lo = a[i];
    const hi = a[i + 1];
    while (j < b.length && b[j + 1] <= lo) j += 2;
    for (let k = j; k < b.length && b[k] < hi; k += 2) {
      if (b[k] > lo) out.push(lo, b[k]);
      lo = Math.max(lo, b[k + 1]);
    }
    if (lo < hi) out.push(lo, hi);
  }
  return out;
}

/*
 * Infill of a layer between solid shells: on every scan line, the part of
 * the layer that all the neighbouring layers (`neighbours`, their raw
 * segments) also cover is the interior and gets sparse lines at
 * `sparseSpacing` (none when 0); the rest is solid at `solidSpacing`. The
 * scan lines follow the layer's own extent, as in clippedInfill.
 */
export function regionInfill(segs, neighbours, solidSpacing, sparseSpacing, angle, rows = scanRows) {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  const own = rotatedEdges(segs, cos, sin);
  if (!(own.maxV > own.minV)) return { solid: [], sparse: [] };
  const others = neighbours.map((s) => rotatedEdges(s, cos, sin).edges);
  const pass = (spacing, interior) => {
    const lines = [];
    const first = own.minV + spacing / 2;
    const count = Math.max(0, Math.ceil((own.maxV - first) / spacing));
    const mine = rows(own.edges, first, spacing, count);
    const theirs = others.map((edges) => rows(edges, first, spacing, count));
    mine.forEach((us, k) => {
      const here = intervals(us);
      let covered = here;
      for (const t of theirs) {
        if (!covered.length) break;
        covered = intersectIntervals(covered, intervals(t[k]));
      }
      // exposed parts grow along the line into the interior by the margin
      const exposed = subtractIntervals(here, covered);
      const grown = [];
      for (let j = 0; j < exposed.length; j += 2) {
        const m = exposed[j + 1] - exposed[j] < MIN_EXPOSED ? 0 : SOLID_MARGIN;
        const a = exposed[j] - m;
        const b = exposed[j + 1] + m;
        if (grown.length && a <= grown[grown.length - 1]) grown[grown.length - 1] = b;
        else grown.push(a, b);
      }
      const solid = intersectIntervals(here, grown);
      trimmedLines(lines, interior ? subtractIntervals(here, solid) : solid, first + k * spacing, cos, sin);
    });
    return lines;
  };
  return { solid: pass(solidSpacing, false), sparse: sparseSpacing > 0 ? pass(sparseSpacing, true) : [] };
}
