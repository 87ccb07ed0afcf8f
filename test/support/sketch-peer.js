// The sketches the solver is compared on and the peer solver (planegcs,
// used only by tests and benchmarks): the same points and constraints
// pushed as planegcs primitives, solved at its defaults (DogLeg) and read
// back as [x, z] points.
import { make_gcs_wrapper } from '@salusoft89/planegcs';

// A closed comb-like outline of `count` corners (count divisible by 4),
// every side horizontal or vertical: a bottom side, then teeth of `tooth`
// mm going down between heights `high` and `low`.
export function combOutline(count, { tooth = 5, high = 30, low = 10 } = {}) {
  const half = count / 2;
  const width = tooth * (half - 1);
  const points = [[0, 0], [width, 0]];
  let x = width, z = high;
  points.push([x, z]);
  for (let k = 1; points.length < count; k++) {
    x -= tooth;
    points.push([x, z]);
    if (points.length === count) break;
    z = z === high ? low : high;
    if (points.length === count - 1) z = high;
    points.push([x, z]);
  }
  return points;
}

const sideLength = (p, s) => Math.hypot(p[(s + 1) % p.length][0] - p[s][0], p[(s + 1) % p.length][1] - p[s][1]);

// The 24-corner bracket: 24 h/v, 21 lengths, 2 equal lengths (one of them
// redundant), 2 redundant parallels and corner 0 fixed: 50 constraints.
export function bracketSketch() {
  const points = combOutline(24);
  const cons = points.map((_, s) => ({ type: s % 2 ? 'v' : 'h', seg: s }));
  for (let s = 0; s < 24; s++) if (s < 21) cons.push({ type: 'len', seg: s, value: sideLength(points, s) });
  cons.push({ type: 'eq', seg: 21, other: 19 }, { type: 'eq', seg: 22, other: 20 });
  cons.push({ type: 'par', seg: 0, other: 2 }, { type: 'par', seg: 1, other: 3 });
  cons.push({ type: 'fix', point: 0, at: [0, 0] });
  return { points, cons };
}

// The 200-corner outline: every side h or v, 198 lengths, corner 0 fixed.
export function outlineSketch(count = 200) {
  const points = combOutline(count);
  const cons = points.map((_, s) => ({ type: s % 2 ? 'v' : 'h', seg: s }));
  for (let s = 0; s < count - 2; s++) cons.push({ type: 'len', seg: s, value: sideLength(points, s) });
  cons.push({ type: 'fix', point: 0, at: [0, 0] });
  return { points, cons };
}

// Deterministic start points moved by up to `amount` mm per coordinate.
export function jittered(points, seed = 1, amount = 0.5) {
  let s = seed >>> 0 || 1;
  const next = () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
  return points.map(([x, z]) => [x + amount * (2 * next() - 1), z + amount * (2 * next() - 1)]);
}

export const makePeer = () => make_gcs_wrapper();

function primitives(points, cons) {
  const n = points.length;
  const out = points.map(([x, z], i) => ({ id: `p${i}`, type: 'point', x, y: z, fixed: false }));
  for (let s = 0; s < n; s++) out.push({ id: `l${s}`, type: 'line', p1_id: `p${s}`, p2_id: `p${(s + 1) % n}` });
  cons.forEach((c, k) => {
    const id = `c${k}`;
    const l1 = `l${c.seg}`, l2 = `l${c.other}`;
    if (c.type === 'h') out.push({ id, type: 'horizontal_l', l_id: l1 });
    else if (c.type === 'v') out.push({ id, type: 'vertical_l', l_id: l1 });
    else if (c.type === 'len') out.push({ id, type: 'p2p_distance', p1_id: `p${c.seg}`, p2_id: `p${(c.seg + 1) % n}`, distance: c.value });
    else if (c.type === 'par') out.push({ id, type: 'parallel', l1_id: l1, l2_id: l2 });
    else if (c.type === 'perp') out.push({ id, type: 'perpendicular_ll', l1_id: l1, l2_id: l2 });
    else if (c.type === 'eq') out.push({ id, type: 'equal_length', l1_id: l1, l2_id: l2 });
    else if (c.type === 'fix') {
      out.push({ id: `${id}x`, type: 'coordinate_x', p_id: `p${c.point}`, x: c.at[0] });
      out.push({ id: `${id}z`, type: 'coordinate_y', p_id: `p${c.point}`, y: c.at[1] });
    }
  });
  return out;
}

// Pushes, solves and reads back: → {points, status}.
export function peerSolve(gcs, points, cons) {
  gcs.clear_data();
  gcs.push_primitives_and_params(primitives(points, cons));
  const status = gcs.solve();
  gcs.apply_solution();
  const out = [];
  for (let i = 0; i < points.length; i++) {
    const p = gcs.sketch_index.get_primitive(`p${i}`);
    out.push([p.x, p.y]);
  }
  return { points: out, status };
}

export const maxDifference = (a, b) => Math.max(...a.map((p, i) => Math.max(Math.abs(p[0] - b[i][0]), Math.abs(p[1] - b[i][1]))));
