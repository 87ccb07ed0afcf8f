// The dimensioned sketch's constraints and their solver. Pure: no DOM.
//
// Constraint records are {type, seg, other, value, point, at}; side i joins
// point i and point i + 1 (the last side of a closed outline joins the last
// point and the first). The solver looks for the smallest weighted movement
// of the points that satisfies every constraint: minimum-norm Gauss–Newton
// steps with a Levenberg-style λ for singular systems and halving damping.
// Each residual touches at most four points, so the normal matrix
// J W⁻¹ Jᵀ is sparse: it is built from the coordinates each residual
// touches and factored in an envelope (profile) LDLᵀ, which for an outline
// is a narrow band plus the few rows of the closing side.

import { formatNumber } from './format.js';

export const CONSTRAINT_LABELS = Object.freeze({
  h: 'Vodorovně',
  v: 'Svisle',
  len: 'Pevná délka',
  par: 'Rovnoběžně se stranou',
  perp: 'Kolmo na stranu',
  eq: 'Stejně dlouhá jako strana',
});

export const CONSTRAINT_ICONS = Object.freeze({
  h: '═',
  v: '‖',
  len: '🔒',
  par: '∥',
  perp: '⟂',
  eq: '=',
});

const RELATIONS = new Set(['par', 'perp', 'eq']);
const SIDE_TYPES = new Set(['h', 'v', 'len', 'par', 'perp', 'eq']);

const isIndex = (i, n) => Number.isInteger(i) && i >= 0 && i < n;
const isRecord = (c) => c !== null && typeof c === 'object' && !Array.isArray(c);

/* Whether constraint `c` means something for an outline of `n` points. */
export function validConstraint(c, n) {
  if (!isRecord(c) || !Number.isInteger(n) || n < 2) return false;
  if (c.type === 'fix') {
    return isIndex(c.point, n) && Array.isArray(c.at) && c.at.length === 2 && c.at.every(Number.isFinite);
  }
  if (!SIDE_TYPES.has(c.type) || !isIndex(c.seg, n)) return false;
  if (RELATIONS.has(c.type)) return isIndex(c.other, n) && c.other !== c.seg;
  if (c.type === 'len') return Number.isFinite(c.value) && c.value > 0;
  return true;
}

const sideCount = (n, closed) => (closed ? n : Math.max(0, n - 1));

/*
 * `h` or `v` for every side that is exactly horizontal or vertical (sides
 * shorter than 1e-6 skipped), unless `existing` already holds one of the
 * two for that side. Returns `existing` followed by the additions.
 */
export function autoConstraints(points, closed = true, existing = []) {
  const n = Array.isArray(points) ? points.length : 0;
  const out = [...existing];
  const has = new Set(existing.filter((c) => c && (c.type === 'h' || c.type === 'v')).map((c) => c.seg));
  for (let s = 0; s < sideCount(n, closed); s++) {
    const a = points[s], b = points[(s + 1) % n];
    const dx = b[0] - a[0], dz = b[1] - a[1];
    if (!(Math.hypot(dx, dz) >= 1e-6) || has.has(s)) continue;
    if (Math.abs(dz) < 1e-6) out.push({ type: 'h', seg: s });
    else if (Math.abs(dx) < 1e-6) out.push({ type: 'v', seg: s });
  }
  return out;
}

/* The constraints that still refer to existing sides; `fix` ones are dropped. */
export function pruneConstraints(constraints, n, closed) {
  const sides = sideCount(n, closed);
  return (Array.isArray(constraints) ? constraints : []).filter((c) =>
    c?.type !== 'fix' && validConstraint(c, n) && c.seg < sides && (!RELATIONS.has(c.type) || c.other < sides));
}

/* The icons of the side's constraints in list order, relations with the other side's number. */
export function constraintBadge(constraints, side) {
  return (Array.isArray(constraints) ? constraints : [])
    .filter((c) => isRecord(c) && c.seg === side && CONSTRAINT_ICONS[c.type])
    .map((c) => CONSTRAINT_ICONS[c.type] + (RELATIONS.has(c.type) ? String(c.other + 1) : ''))
    .join(' ');
}

export const CONFLICT_TEXT = 'Tyhle vazby si odporují (nejde splnit všechny najednou). Nic jsem nezměnil.';

/* The conflict text naming the constraints of `conflicts` (indices into `constraints`). */
export function conflictMessage(constraints, conflicts) {
  const items = (conflicts ?? []).map((i) => constraints?.[i])
    .filter((c) => isRecord(c) && CONSTRAINT_LABELS[c.type])
    .map((c) => {
      let item = `strana ${c.seg + 1}: ${CONSTRAINT_LABELS[c.type]}`;
      if (RELATIONS.has(c.type)) item += ` ${c.other + 1}`;
      else if (c.type === 'len') item += ` ${formatNumber(c.value)} mm`;
      return item;
    });
  return items.length ? `${CONFLICT_TEXT} Odporují si: ${items.join('; ')}.` : CONFLICT_TEXT;
}

// ---- residuals ----------------------------------------------------------

const H = 0, V = 1, LEN = 2, PAR = 3, PERP = 4, EQ = 5, FIXX = 6, FIXZ = 7;
const KIND = { h: H, v: V, len: LEN, par: PAR, perp: PERP, eq: EQ };
const TINY = 1e-9;
const STEP = 1e-6;

// One residual per constraint (two for `fix`): its kind, the coordinates
// of the sides it reads (a → b and c → d, as offsets into the coordinate
// array), its target value and the coordinates it touches.
function residualsOf(constraints, indices, n) {
  const out = [];
  for (const i of indices) {
    const c = constraints[i];
    if (c.type === 'fix') {
      out.push({ kind: FIXX, a: 2 * c.point, b: 0, c: 0, d: 0, value: c.at[0], vars: [2 * c.point], key: c.point });
      out.push({ kind: FIXZ, a: 2 * c.point, b: 0, c: 0, d: 0, value: c.at[1], vars: [2 * c.point + 1], key: c.point });
      continue;
    }
    const a = c.seg, b = (c.seg + 1) % n;
    const kind = KIND[c.type];
    const r = { kind, a: 2 * a, b: 2 * b, c: 0, d: 0, value: kind === LEN ? c.value : 0, vars: null, key: Math.max(a, b) };
    let touched;
    if (kind === H) touched = [2 * a + 1, 2 * b + 1];
    else if (kind === V) touched = [2 * a, 2 * b];
    else touched = [2 * a, 2 * a + 1, 2 * b, 2 * b + 1];
    if (RELATIONS.has(c.type)) {
      const o = c.other, p = (c.other + 1) % n;
      r.c = 2 * o;
      r.d = 2 * p;
      touched.push(2 * o, 2 * o + 1, 2 * p, 2 * p + 1);
      r.key = Math.max(a, b, o, p);
    }
    r.vars = [...new Set(touched)];
    out.push(r);
  }
  return out;
}

function residual(r, X) {
  switch (r.kind) {
    case H: return X[r.b + 1] - X[r.a + 1];
    case V: return X[r.b] - X[r.a];
    case FIXX: return X[r.a] - r.value;
    case FIXZ: return X[r.a + 1] - r.value;
    default: break;
  }
  const dx = X[r.b] - X[r.a], dz = X[r.b + 1] - X[r.a + 1];
  if (r.kind === LEN) return Math.hypot(dx, dz) - r.value;
  const ux = X[r.d] - X[r.c], uz = X[r.d + 1] - X[r.c + 1];
  if (r.kind === EQ) return Math.hypot(dx, dz) - Math.hypot(ux, uz);
  const u = Math.max(Math.hypot(ux, uz), TINY);
  return r.kind === PAR ? (dx * uz - dz * ux) / u : (dx * ux + dz * uz) / u;
}

// The largest absolute residual; Infinity when any is not finite.
function maxError(res, X, out) {
  let e = 0;
  for (let k = 0; k < res.length; k++) {
    const v = residual(res[k], X);
    if (out) out[k] = v;
    const a = Math.abs(v);
    if (!(a <= e)) e = Number.isFinite(a) ? a : Infinity;
    if (e === Infinity) return e;
  }
  return e;
}

// ---- the sparse normal matrix --------------------------------------------

// Rows ordered by the highest point they touch, so an outline's residuals
// form a band; `first[p]` is the first column of row p's envelope.
function structure(res, nVars) {
  const order = res.map((_, k) => k).sort((p, q) => res[p].key - res[q].key || p - q);
  const rowOf = new Int32Array(res.length);
  order.forEach((k, p) => { rowOf[k] = p; });
  const byVar = Array.from({ length: nVars }, () => []);
  res.forEach((r, k) => { for (const v of r.vars) byVar[v].push(rowOf[k]); });
  const m = res.length;
  const first = new Int32Array(m).map((_, p) => p);
  for (const rows of byVar) {
    if (!rows.length) continue;
    const lo = Math.min(...rows);
    for (const p of rows) if (lo < first[p]) first[p] = lo;
  }
  const offset = new Int32Array(m + 1);
  for (let p = 0; p < m; p++) offset[p + 1] = offset[p] + (p - first[p] + 1);
  return { order, rowOf, byVar, first, offset, m };
}

// LDLᵀ of the envelope matrix in place; false when a pivot is below 1e-14.
function factor(S, A, D) {
  const { first, offset, m } = S;
  for (let i = 0; i < m; i++) {
    const fi = first[i], oi = offset[i] - fi;
    let diag = A[oi + i];
    for (let j = fi; j < i; j++) {
      const fj = first[j], oj = offset[j] - fj;
      let s = A[oi + j];
      for (let k = Math.max(fi, fj); k < j; k++) s -= A[oi + k] * A[oj + k];
      A[oi + j] = s;
    }
    for (let j = fi; j < i; j++) {
      const u = A[oi + j];
      const l = u / D[j];
      diag -= u * l;
      A[oi + j] = l;
    }
    if (!(Math.abs(diag) >= 1e-14)) return false;
    D[i] = diag;
  }
  return true;
}

function substitute(S, A, D, y) {
  const { first, offset, m } = S;
  for (let i = 0; i < m; i++) {
    const oi = offset[i] - first[i];
    let s = y[i];
    for (let j = first[i]; j < i; j++) s -= A[oi + j] * y[j];
    y[i] = s;
  }
  for (let i = 0; i < m; i++) y[i] /= D[i];
  for (let i = m - 1; i >= 0; i--) {
    const oi = offset[i] - first[i], yi = y[i];
    for (let j = first[i]; j < i; j++) y[j] -= A[oi + j] * yi;
  }
}

// ---- the solver ----------------------------------------------------------

// `robust` (only after the plain run failed) raises λ whenever no damped
// step lowers the error, so a start on a saddle or a near-singular system
// still finds a solution where one exists.
// `stall` (the conflict search's trial runs, where only the verdict
// counts) gives up once eight iterations have not cut the error by a tenth.
function run(X0, res, winv, iterations, tol, robust = false, stall = false) {
  const nVars = X0.length;
  const m = res.length;
  const X = Float64Array.from(X0);
  const r = new Float64Array(m);
  let error = maxError(res, X, r);
  if (!m) return { X, error };
  const S = structure(res, nVars);
  const size = S.offset[m];
  const base = new Float64Array(size);
  const A = new Float64Array(size);
  const D = new Float64Array(m);
  const y = new Float64Array(m);
  const step = new Float64Array(nVars);
  const trial = new Float64Array(nVars);
  // Jacobian values per coordinate, in the order of S.byVar.
  const J = S.byVar.map((rows) => new Float64Array(rows.length));
  const slot = res.map((rr, k) => rr.vars.map((v) => S.byVar[v].indexOf(S.rowOf[k])));
  const history = [];
  for (let it = 0; it < iterations && error > tol; it++) {
    if (stall) {
      history.push(error);
      if (history.length > 8 && error > 0.9 * history[history.length - 9]) break;
    }
    // Forward differences, one touched coordinate at a time.
    for (let k = 0; k < m; k++) {
      const rr = res[k], vars = rr.vars;
      for (let t = 0; t < vars.length; t++) {
        const v = vars[t], keep = X[v];
        X[v] = keep + STEP;
        J[v][slot[k][t]] = (residual(rr, X) - r[k]) / STEP;
        X[v] = keep;
      }
    }
    base.fill(0);
    const { first, offset } = S;
    for (let v = 0; v < nVars; v++) {
      const rows = S.byVar[v], jv = J[v], w = winv[v];
      for (let s = 0; s < rows.length; s++) {
        const p = rows[s], jp = jv[s] * w, op = offset[p] - first[p];
        for (let t = 0; t < rows.length; t++) {
          const q = rows[t];
          if (q <= p) base[op + q] += jp * jv[t];
        }
      }
    }
    let accepted = false;
    for (let floor = 1e-9; floor <= (robust ? 1e7 : 1e-9) && !accepted; floor *= 100) {
    let solved = false;
    for (let attempt = 0, lambda = floor; attempt < 6 && !solved; attempt++, lambda *= 1000) {
      A.set(base);
      for (let p = 0; p < m; p++) A[offset[p + 1] - 1] += lambda;
      if (!factor(S, A, D)) continue;
      for (let k = 0; k < m; k++) y[S.rowOf[k]] = -r[k];
      substitute(S, A, D, y);
      solved = true;
    }
    if (!solved) break;
    for (let v = 0; v < nVars; v++) {
      const rows = S.byVar[v], jv = J[v];
      let s = 0;
      for (let t = 0; t < rows.length; t++) s += jv[t] * y[rows[t]];
      step[v] = winv[v] * s;
    }
    for (let tries = 0, f = 1; tries < 8; tries++, f /= 2) {
      for (let v = 0; v < nVars; v++) trial[v] = X[v] + f * step[v];
      const e = maxError(res, trial, null);
      if (e < error) {
        X.set(trial);
        error = maxError(res, X, r);
        accepted = true;
        break;
      }
    }
    }
    if (!accepted) break;
  }
  return { X, error };
}

const round4 = (v) => Math.round(v * 1e4) / 1e4 + 0;

/*
 * Moves `points` ([x, z] in mm) as little as the weights allow until every
 * valid constraint holds. → {points, ok, error, conflicts}: `error` the
 * largest residual left (mm); when not ok the points come back as given and
 * `conflicts` names a smallest set of the constraints (indices into the
 * list) that cannot hold together, found by a deletion filter: each one is
 * dropped in turn and stays out while the rest still fails. `conflicts:
 * false` in the options skips that search (a drag only needs the verdict).
 */
export function solve(points, constraints, { weights, iterations = 60, tol = 0.0001, conflicts = true } = {}) {
  const given = (Array.isArray(points) ? points : []).map((p) => (Array.isArray(p) ? [p[0], p[1]] : [NaN, NaN]));
  const n = given.length;
  const X0 = new Float64Array(2 * n);
  given.forEach((p, i) => { X0[2 * i] = p[0]; X0[2 * i + 1] = p[1]; });
  if (!X0.every(Number.isFinite)) return { points: given, ok: false, error: Infinity, conflicts: [] };
  const winv = new Float64Array(2 * n);
  for (let i = 0; i < n; i++) {
    const w = Number(weights?.[i]);
    const weight = Number.isFinite(w) && w > 0 ? w : 1;
    winv[2 * i] = winv[2 * i + 1] = 1 / (weight * weight);
  }
  const list = Array.isArray(constraints) ? constraints : [];
  const valid = list.map((c, i) => (validConstraint(c, n) ? i : -1)).filter((i) => i >= 0);
  const limit = Number.isInteger(iterations) && iterations >= 0 ? iterations : 60;
  const tolerance = Number.isFinite(tol) && tol >= 0 ? tol : 0.0001;
  const once = (res, start, robust, stall) => {
    const { X } = run(start, res, winv, robust ? Math.max(limit, 200) : limit, tolerance, robust, stall);
    for (let v = 0; v < X.length; v++) X[v] = round4(X[v]);
    const error = maxError(res, X, null);
    return { X, error, ok: X.every(Number.isFinite) && error <= 0.001 };
  };
  // A start exactly on a saddle (a side lying along the one direction its
  // length cannot grow in) stalls; one robust retry from a slightly shifted start.
  const shifted = X0.map((x, v) => x + 0.01 * Math.sin(12.9898 * (v + 1)));
  const attempt = (indices, stall = false) => {
    const res = residualsOf(list, indices, n);
    const first = once(res, X0, false, stall);
    return first.ok ? first : once(res, shifted, true, stall);
  };
  const whole = attempt(valid);
  if (whole.ok) {
    const out = [];
    for (let i = 0; i < n; i++) out.push([whole.X[2 * i], whole.X[2 * i + 1]]);
    return { points: out, ok: true, error: whole.error, conflicts: [] };
  }
  const error = Number.isFinite(whole.error) ? whole.error : Infinity;
  if (!conflicts) return { points: given, ok: false, error, conflicts: [] };
  // Trial runs that give up early can only wrongly drop a constraint; the
  // set found is checked by a full run and searched again without giving
  // up if it turns out to hold.
  let named = deletionFilter(valid, (indices) => attempt(indices, true));
  if (attempt(named).ok) named = deletionFilter(valid, (indices) => attempt(indices));
  return { points: given, ok: false, error, conflicts: named };
}

// Drops constraints while the rest still fails: in blocks (doubled after
// a block could go, halved when one held a needed constraint), one at a
// time at the end, so every constraint kept is one without which the rest
// would hold.
function deletionFilter(indices, attempt) {
  let set = [...indices];
  let size = Math.max(1, set.length >> 3);
  let i = 0;
  while (i < set.length) {
    size = Math.max(1, Math.min(size, set.length - i));
    const trial = [...set.slice(0, i), ...set.slice(i + size)];
    if (!attempt(trial).ok) {
      set = trial;
      size *= 2;
    } else if (size > 1) {
      size >>= 1;
    } else {
      i += 1;
    }
  }
  return set;
}
