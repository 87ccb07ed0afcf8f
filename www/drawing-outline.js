// Closed outlines read from SVG and DXF files for the dimensioned sketch,
// and the two steps every imported outline goes through: simplification
// and normalisation. Pure: the SVG text is parsed by the DOMParser given
// into an inert document that never reaches the page, and only geometric
// attributes are read; paths are sampled here, so Node and the page agree.

export const OUTLINE_MAX_BYTES = 5 * 1024 * 1024;
export const OUTLINE_MESSAGES = Object.freeze({
  tooLarge: 'Soubor s obrysem je příliš velký (nejvýš 5 MB).',
  invalidSVG: 'Soubor není platné SVG.',
  noSVGShape: 'V SVG jsem nenašel žádný uzavřený tvar.',
  tooComplex: 'Soubor je příliš složitý.',
  noDXFShape: 'V DXF jsem nenašel uzavřený obrys (LWPOLYLINE, CIRCLE nebo spojené čáry).',
});
const MAX_SHAPES = 5000;
const MAX_COMMANDS = 200_000;
const TURN_SEGMENTS = 64;

const area = (pts) => {
  let s = 0;
  for (let i = 0, j = pts.length - 1; i < pts.length; j = i++) s += (pts[j][0] - pts[i][0]) * (pts[j][1] + pts[i][1]);
  return Math.abs(s) / 2;
};
const same = (a, b, tol) => Math.abs(a[0] - b[0]) <= tol && Math.abs(a[1] - b[1]) <= tol;

// Distance of p from the segment a–b; from a itself when a and b coincide
// (a closed polyline's base).
function segmentDistance(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  if (len2 === 0) return Math.hypot(p[0] - a[0], p[1] - a[1]);
  const t = Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2));
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

function douglasPeucker(pts, tol) {
  const n = pts.length;
  if (n < 3) return pts.slice();
  const keep = new Uint8Array(n);
  keep[0] = keep[n - 1] = 1;
  const stack = [[0, n - 1]];
  while (stack.length) {
    const [i, j] = stack.pop();
    let worst = -1, at = -1;
    for (let k = i + 1; k < j; k++) {
      const d = segmentDistance(pts[k], pts[i], pts[j]);
      if (d > worst) {
        worst = d;
        at = k;
      }
    }
    if (at >= 0 && worst > tol) {
      keep[at] = 1;
      stack.push([i, at], [at, j]);
    }
  }
  return pts.filter((_, k) => keep[k]);
}

// Douglas–Peucker at 0.01, the tolerance grown by 1.6 (at most 30 times)
// while more than `max` points remain.
export function simplify(points, max = 150) {
  let tol = 0.01;
  let out = douglasPeucker(points, tol);
  for (let i = 0; i < 30 && out.length > max; i++) {
    tol *= 1.6;
    out = douglasPeucker(points, tol);
  }
  if (out.length > 1 && same(out[out.length - 1], out[0], 1e-6)) out.pop();
  return out;
}

// Centred on the bounding box; with a target width scaled uniformly to it
// (an outline of no width counts as 1 wide); rounded to 0.001.
export function normalizeOutline(points, width) {
  if (!points.length) return [];
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [x, y] of points) {
    x0 = Math.min(x0, x);
    x1 = Math.max(x1, x);
    y0 = Math.min(y0, y);
    y1 = Math.max(y1, y);
  }
  const cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  const s = width == null ? 1 : width / (x1 - x0 || 1);
  const r = (v) => Math.round(v * 1000) / 1000 + 0;
  return points.map(([x, y]) => [r((x - cx) * s), r((y - cy) * s)]);
}

function largest(shapes, message) {
  let best = null, bestArea = -1;
  for (const pts of shapes) {
    if (pts.length < 3) continue;
    const a = area(pts);
    if (a > bestArea) {
      best = pts;
      bestArea = a;
    }
  }
  if (!best || !(bestArea > 0)) throw new Error(message);
  return best;
}

// ---------------------------------------------------------------- DXF

const PLAIN = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

// Entities of the ENTITIES section: {type, pairs: [[code, value]]}.
function dxfEntities(text) {
  const lines = String(text).split(/\r\n|\r|\n/);
  const entities = [];
  let inSection = false, inEntities = false, current = null;
  for (let i = 0; i + 1 < lines.length; i += 2) {
    const code = Number(lines[i].trim());
    const value = lines[i + 1].trim();
    if (!Number.isInteger(code)) break;
    if (code === 0) {
      if (value === 'SECTION') {
        inSection = true;
        inEntities = false;
        current = null;
        continue;
      }
      if (value === 'ENDSEC' || value === 'EOF') {
        inSection = inEntities = false;
        current = null;
        continue;
      }
      if (inEntities) {
        current = { type: value, pairs: [] };
        entities.push(current);
      }
      continue;
    }
    if (inSection && !inEntities && code === 2 && !current) {
      inEntities = value === 'ENTITIES';
      inSection = false;
      continue;
    }
    if (current) current.pairs.push([code, value]);
  }
  return entities;
}

// The numbers of an entity by group code (in order), or null when a
// numeric value is not a plain number (the entity is then unusable).
function dxfNumbers(entity, codes) {
  const out = {};
  for (const c of codes) out[c] = [];
  for (const [code, value] of entity.pairs) {
    if (!(code in out)) continue;
    if (!PLAIN.test(value)) return null;
    out[code].push(Number(value));
  }
  return out;
}

// Points of the arc from a to b with the given bulge, b included, a not.
function bulgePoints(a, b, bulge) {
  const theta = 4 * Math.atan(bulge);
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const chord = Math.hypot(dx, dy);
  if (!chord || !theta) return [b];
  const h = chord / 2 / Math.tan(theta / 2);
  const cx = (a[0] + b[0]) / 2 - (dy / chord) * h;
  const cy = (a[1] + b[1]) / 2 + (dx / chord) * h;
  const r = Math.hypot(a[0] - cx, a[1] - cy);
  const start = Math.atan2(a[1] - cy, a[0] - cx);
  const n = Math.max(2, Math.ceil((TURN_SEGMENTS * Math.abs(theta)) / (2 * Math.PI)));
  const out = [];
  for (let k = 1; k < n; k++) {
    const t = start + (theta * k) / n;
    out.push([cx + r * Math.cos(t), cy + r * Math.sin(t)]);
  }
  out.push(b);
  return out;
}

// Vertices with bulges to a polyline; closed adds the closing side.
function polylinePoints(vertices, closed) {
  const out = [];
  for (let i = 0; i < vertices.length; i++) {
    const v = vertices[i];
    if (i === 0) out.push(v.p);
    const next = i + 1 < vertices.length ? vertices[i + 1] : closed ? vertices[0] : null;
    if (!next) break;
    const seg = v.bulge ? bulgePoints(v.p, next.p, v.bulge) : [next.p];
    out.push(...seg);
  }
  return out;
}

function lwVertices(entity) {
  const vertices = [];
  let closed = false;
  for (const [code, value] of entity.pairs) {
    if (code === 10 || code === 20 || code === 42 || code === 70) {
      if (!PLAIN.test(value)) return null;
      const n = Number(value);
      if (code === 10) vertices.push({ p: [n, NaN], bulge: 0 });
      else if (code === 20 && vertices.length) vertices[vertices.length - 1].p[1] = n;
      else if (code === 42 && vertices.length) vertices[vertices.length - 1].bulge = n;
      else if (code === 70) closed = (n & 1) === 1;
    }
  }
  if (vertices.some((v) => !Number.isFinite(v.p[1]))) return null;
  return { vertices, closed };
}

// Pieces of one file: closed shapes, and open pieces to chain.
function dxfPieces(entities) {
  const closed = [], open = [];
  const addPolyline = (vertices, isClosed) => {
    if (vertices.length < 2) return;
    const ends = same(vertices[0].p, vertices[vertices.length - 1].p, 0.001);
    if (!isClosed && !ends) {
      open.push(polylinePoints(vertices, false));
      return;
    }
    const pts = polylinePoints(vertices, isClosed);
    while (pts.length > 1 && same(pts[pts.length - 1], pts[0], 0.001)) pts.pop();
    closed.push(pts);
  };
  for (let i = 0; i < entities.length; i++) {
    const e = entities[i];
    if (e.type === 'LWPOLYLINE') {
      const lw = lwVertices(e);
      if (lw) addPolyline(lw.vertices, lw.closed);
    } else if (e.type === 'CIRCLE') {
      const n = dxfNumbers(e, [10, 20, 40]);
      if (!n || !n[10].length || !n[20].length || !(n[40][0] > 0)) continue;
      const [cx, cy, r] = [n[10][0], n[20][0], n[40][0]];
      closed.push(Array.from({ length: TURN_SEGMENTS }, (_, k) => {
        const t = (2 * Math.PI * k) / TURN_SEGMENTS;
        return [cx + r * Math.cos(t), cy + r * Math.sin(t)];
      }));
    } else if (e.type === 'ARC') {
      const n = dxfNumbers(e, [10, 20, 40, 50, 51]);
      if (!n || [10, 20, 40, 50, 51].some((c) => !n[c].length) || !(n[40][0] > 0)) continue;
      const [cx, cy, r] = [n[10][0], n[20][0], n[40][0]];
      const a0 = n[50][0];
      let sweep = (((n[51][0] - a0) % 360) + 360) % 360;
      if (sweep === 0) sweep = 360;
      const segs = Math.max(2, Math.ceil((TURN_SEGMENTS * sweep) / 360));
      open.push(Array.from({ length: segs + 1 }, (_, k) => {
        const t = ((a0 + (sweep * k) / segs) * Math.PI) / 180;
        return [cx + r * Math.cos(t), cy + r * Math.sin(t)];
      }));
    } else if (e.type === 'LINE') {
      const n = dxfNumbers(e, [10, 20, 11, 21]);
      if (!n || [10, 20, 11, 21].some((c) => !n[c].length)) continue;
      open.push([[n[10][0], n[20][0]], [n[11][0], n[21][0]]]);
    } else if (e.type === 'POLYLINE') {
      const head = dxfNumbers(e, [70]);
      const flags = head?.[70][0] ?? 0;
      const vertices = [];
      let usable = !!head && (flags & (8 | 16 | 64)) === 0;
      let j = i + 1;
      for (; j < entities.length && entities[j].type === 'VERTEX'; j++) {
        const v = dxfNumbers(entities[j], [10, 20, 42]);
        if (!v || !v[10].length || !v[20].length) usable = false;
        else vertices.push({ p: [v[10][0], v[20][0]], bulge: v[42][0] ?? 0 });
      }
      i = j < entities.length && entities[j].type === 'SEQEND' ? j : j - 1;
      if (usable && vertices.length >= 3) addPolyline(vertices, (flags & 1) === 1);
    }
  }
  return { closed, open };
}

// Chains open pieces whose ends meet (at 0.001, either direction) into
// loops; every loop that closes is a shape.
function chainLoops(pieces) {
  const TOL = 0.001;
  const cell = (p) => [Math.round(p[0] / TOL), Math.round(p[1] / TOL)];
  const grid = new Map();
  pieces.forEach((pts, id) => {
    for (const at of [0, 1]) {
      const p = at ? pts[pts.length - 1] : pts[0];
      const [gx, gy] = cell(p);
      const key = `${gx},${gy}`;
      if (!grid.has(key)) grid.set(key, []);
      grid.get(key).push({ id, at, p });
    }
  });
  const used = new Uint8Array(pieces.length);
  const find = (p) => {
    const [gx, gy] = cell(p);
    for (let dx = -1; dx <= 1; dx++) {
      for (let dy = -1; dy <= 1; dy++) {
        for (const e of grid.get(`${gx + dx},${gy + dy}`) ?? []) {
          if (!used[e.id] && same(e.p, p, TOL)) return e;
        }
      }
    }
    return null;
  };
  const loops = [];
  for (let s = 0; s < pieces.length; s++) {
    if (used[s]) continue;
    used[s] = 1;
    const chain = pieces[s].slice();
    // The chain's joints by grid cell, so a chain that runs back into one of
    // its own joints (an outline drawn with an overlapping side) closes there.
    const joints = new Map([[cell(chain[0]).join(), 0]]);
    let from = same(chain[0], chain[chain.length - 1], TOL) && chain.length > 2 ? 0 : -1;
    while (from < 0) {
      const next = find(chain[chain.length - 1]);
      if (!next) break;
      used[next.id] = 1;
      joints.set(cell(chain[chain.length - 1]).join(), chain.length - 1);
      const pts = next.at === 0 ? pieces[next.id] : pieces[next.id].slice().reverse();
      chain.push(...pts.slice(1));
      const end = chain[chain.length - 1];
      if (same(chain[0], end, TOL)) from = 0;
      else {
        const at = joints.get(cell(end).join());
        if (at !== undefined && same(chain[at], end, TOL)) from = at;
      }
    }
    if (from >= 0) {
      const loop = chain.slice(from, -1);
      if (loop.length >= 3) loops.push(loop);
    }
  }
  return loops;
}

export function outlineFromDXF(text) {
  const { closed, open } = dxfPieces(dxfEntities(text));
  const best = largest([...closed, ...chainLoops(open)], OUTLINE_MESSAGES.noDXFShape);
  return { points: best.map(([x, y]) => [x, -y + 0]), mm: true };
}

// ---------------------------------------------------------------- SVG

const SVG_NS = 'http://www.w3.org/2000/svg';
const NUMBER = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/y;
const NUMBERS = /[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?/g;
// Never drawn by themselves, or not ours to follow: their content is skipped.
const SKIPPED = new Set(['image', 'use', 'foreignObject', 'script', 'style', 'defs', 'symbol', 'clipPath', 'mask',
  'pattern', 'marker', 'metadata', 'title', 'desc', 'linearGradient', 'radialGradient', 'filter', 'text']);
const IDENTITY = [1, 0, 0, 1, 0, 0];

const multiply = (m, n) => [
  m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1],
  m[0] * n[2] + m[2] * n[3], m[1] * n[2] + m[3] * n[3],
  m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5],
];

// An element's transform attribute as a matrix; an unreadable one is none.
function parseTransform(text) {
  let m = IDENTITY;
  if (!text) return m;
  const re = /(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)/g;
  let match;
  while ((match = re.exec(text))) {
    const a = (match[2].match(NUMBERS) ?? []).map(Number);
    const rad = ((a[0] ?? 0) * Math.PI) / 180;
    let n = IDENTITY;
    if (match[1] === 'matrix' && a.length === 6) n = a;
    else if (match[1] === 'translate' && a.length) n = [1, 0, 0, 1, a[0], a[1] ?? 0];
    else if (match[1] === 'scale' && a.length) n = [a[0], 0, 0, a[1] ?? a[0], 0, 0];
    else if (match[1] === 'rotate' && a.length) {
      const c = Math.cos(rad), s = Math.sin(rad);
      n = [c, s, -s, c, 0, 0];
      if (a.length >= 3) n = multiply(multiply([1, 0, 0, 1, a[1], a[2]], n), [1, 0, 0, 1, -a[1], -a[2]]);
    } else if (match[1] === 'skewX' && a.length) n = [1, 0, Math.tan(rad), 1, 0, 0];
    else if (match[1] === 'skewY' && a.length) n = [1, Math.tan(rad), 0, 1, 0, 0];
    m = multiply(m, n);
  }
  return m.every(Number.isFinite) ? m : IDENTITY;
}

// The leading number of an attribute ("10", "10px", "2.5e1"), else NaN.
function length(el, name) {
  const v = el.getAttribute(name);
  if (v == null) return NaN;
  const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*(px)?\s*$/.exec(v);
  return m ? Number(m[1]) : NaN;
}

// The point at t of an endpoint-form elliptical arc, or null for a line.
function arcCurve(x1, y1, rx, ry, rot, large, sweep, x2, y2) {
  rx = Math.abs(rx);
  ry = Math.abs(ry);
  if (!rx || !ry || (x1 === x2 && y1 === y2)) return null;
  const phi = (rot * Math.PI) / 180, cos = Math.cos(phi), sin = Math.sin(phi);
  const dx = (x1 - x2) / 2, dy = (y1 - y2) / 2;
  const xp = cos * dx + sin * dy, yp = -sin * dx + cos * dy;
  const lam = (xp * xp) / (rx * rx) + (yp * yp) / (ry * ry);
  if (lam > 1) {
    rx *= Math.sqrt(lam);
    ry *= Math.sqrt(lam);
  }
  const num = rx * rx * ry * ry - rx * rx * yp * yp - ry * ry * xp * xp;
  const den = rx * rx * yp * yp + ry * ry * xp * xp;
  const coef = (large !== sweep ? 1 : -1) * Math.sqrt(Math.max(0, num / den));
  const cxp = (coef * rx * yp) / ry, cyp = (-coef * ry * xp) / rx;
  const cx = cos * cxp - sin * cyp + (x1 + x2) / 2, cy = sin * cxp + cos * cyp + (y1 + y2) / 2;
  const angle = (ux, uy, vx, vy) => Math.atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  const t1 = angle(1, 0, (xp - cxp) / rx, (yp - cyp) / ry);
  let dt = angle((xp - cxp) / rx, (yp - cyp) / ry, (-xp - cxp) / rx, (-yp - cyp) / ry);
  if (!sweep && dt > 0) dt -= 2 * Math.PI;
  if (sweep && dt < 0) dt += 2 * Math.PI;
  return (t) => {
    const a = t1 + dt * t;
    return [cx + rx * Math.cos(a) * cos - ry * Math.sin(a) * sin, cy + rx * Math.cos(a) * sin + ry * Math.sin(a) * cos];
  };
}

const cubic = (p0, p1, p2, p3) => (t) => {
  const u = 1 - t;
  return [0, 1].map((k) => u * u * u * p0[k] + 3 * u * u * t * p1[k] + 3 * u * t * t * p2[k] + t * t * t * p3[k]);
};
const quadratic = (p0, p1, p2) => (t) => {
  const u = 1 - t;
  return [0, 1].map((k) => u * u * p0[k] + 2 * u * t * p1[k] + t * t * p2[k]);
};

// A subpath: its start and its pieces, straight ({to}) or curved ({fn, to}).
// Straight sides keep their corners; curves are sampled along their length
// so the whole subpath gets n = min(1500, max(24, ⌈length / 0.5⌉)) points.
function sampleSubpath(start, pieces) {
  const lens = pieces.map((p, i) => {
    const from = i ? pieces[i - 1].to : start;
    if (!p.fn) return Math.hypot(p.to[0] - from[0], p.to[1] - from[1]);
    let len = 0, prev = from;
    for (let k = 1; k <= 16; k++) {
      const q = p.fn(k / 16);
      len += Math.hypot(q[0] - prev[0], q[1] - prev[1]);
      prev = q;
    }
    return len;
  });
  const total = lens.reduce((a, b) => a + b, 0);
  const n = Math.min(1500, Math.max(24, Math.ceil(total / 0.5)));
  const out = [start];
  pieces.forEach((p, i) => {
    if (p.fn) {
      const k = Math.max(2, Math.ceil((n * lens[i]) / (total || 1)));
      for (let j = 1; j < k; j++) out.push(p.fn(j / k));
    }
    out.push(p.to);
  });
  while (out.length > 1 && same(out[out.length - 1], out[0], 1e-9)) out.pop();
  return out;
}

// Path data to subpaths of points; `budget.commands` counts down.
function pathShapes(d, budget) {
  const shapes = [];
  let i = 0;
  const text = String(d ?? '');
  const skip = () => {
    while (i < text.length && /[\s,]/.test(text[i])) i++;
  };
  const number = () => {
    skip();
    NUMBER.lastIndex = i;
    const m = NUMBER.exec(text);
    if (!m) return NaN;
    i = NUMBER.lastIndex;
    return Number(m[0]);
  };
  const flag = () => {
    skip();
    const c = text[i];
    if (c !== '0' && c !== '1') return NaN;
    i++;
    return c === '1';
  };
  let cur = [0, 0], start = [0, 0], pieces = [], lastCtrl = null, lastCmd = '';
  const finish = () => {
    if (pieces.length) shapes.push(sampleSubpath(start, pieces));
    pieces = [];
  };
  const ARGS = { M: 2, L: 2, H: 1, V: 1, C: 6, S: 4, Q: 4, T: 2, A: 7, Z: 0 };
  let cmd = '';
  for (;;) {
    skip();
    if (i >= text.length) break;
    if (/[MLHVCSQTAZ]/i.test(text[i])) cmd = text[i++];
    else if (!cmd || cmd === 'z' || cmd === 'Z') break;
    if (--budget.commands < 0) throw new Error(OUTLINE_MESSAGES.tooComplex);
    const C = cmd.toUpperCase(), rel = cmd !== C;
    const a = [];
    for (let k = 0; k < ARGS[C]; k++) {
      const v = C === 'A' && (k === 3 || k === 4) ? flag() : number();
      if (Number.isNaN(v)) return shapes.concat(pieces.length ? [sampleSubpath(start, pieces)] : []);
      a.push(v);
    }
    const ox = rel ? cur[0] : 0, oy = rel ? cur[1] : 0;
    const pt = (x, y) => [ox + x, oy + y];
    let ctrl = null;
    if (C === 'M') {
      finish();
      cur = start = pt(a[0], a[1]);
      cmd = rel ? 'l' : 'L';
    } else if (C === 'Z') {
      finish();
      cur = start;
    } else if (C === 'L' || C === 'H' || C === 'V') {
      const to = C === 'L' ? pt(a[0], a[1]) : C === 'H' ? [ox + a[0], cur[1]] : [cur[0], oy + a[0]];
      pieces.push({ to });
      cur = to;
    } else if (C === 'C' || C === 'S') {
      const c1 = C === 'C' ? pt(a[0], a[1]) : lastCtrl && /[CS]/i.test(lastCmd) ? [2 * cur[0] - lastCtrl[0], 2 * cur[1] - lastCtrl[1]] : cur;
      const c2 = C === 'C' ? pt(a[2], a[3]) : pt(a[0], a[1]);
      const to = C === 'C' ? pt(a[4], a[5]) : pt(a[2], a[3]);
      pieces.push({ fn: cubic(cur, c1, c2, to), to });
      ctrl = c2;
      cur = to;
    } else if (C === 'Q' || C === 'T') {
      const c1 = C === 'Q' ? pt(a[0], a[1]) : lastCtrl && /[QT]/i.test(lastCmd) ? [2 * cur[0] - lastCtrl[0], 2 * cur[1] - lastCtrl[1]] : cur;
      const to = C === 'Q' ? pt(a[2], a[3]) : pt(a[0], a[1]);
      pieces.push({ fn: quadratic(cur, c1, to), to });
      ctrl = c1;
      cur = to;
    } else if (C === 'A') {
      const to = pt(a[5], a[6]);
      const fn = arcCurve(cur[0], cur[1], a[0], a[1], a[2], a[3], a[4], to[0], to[1]);
      pieces.push(fn ? { fn, to } : { to });
      cur = to;
    }
    lastCtrl = ctrl;
    lastCmd = C;
  }
  finish();
  return shapes;
}

const fmt = (v) => (Number.isFinite(v) ? String(v) : 'x');

// The path data of a basic shape, or '' when it draws nothing.
function shapePath(el, name) {
  if (name === 'path') return el.getAttribute('d') ?? '';
  if (name === 'polygon' || name === 'polyline') {
    const n = (el.getAttribute('points')?.match(NUMBERS) ?? []).map(Number);
    if (n.length < 4) return '';
    const pairs = [];
    for (let k = 0; k + 1 < n.length; k += 2) pairs.push(`${n[k]} ${n[k + 1]}`);
    return `M${pairs.join('L')}${name === 'polygon' ? 'Z' : ''}`;
  }
  if (name === 'rect') {
    const x = length(el, 'x') || 0, y = length(el, 'y') || 0, w = length(el, 'width'), h = length(el, 'height');
    if (!(w > 0 && h > 0)) return '';
    let rx = length(el, 'rx'), ry = length(el, 'ry');
    if (!(rx > 0)) rx = ry > 0 ? ry : 0;
    if (!(ry > 0)) ry = rx;
    rx = Math.min(rx, w / 2);
    ry = Math.min(ry, h / 2);
    if (!rx || !ry) return `M${x} ${y}H${x + w}V${y + h}H${x}Z`;
    return `M${x + rx} ${y}H${x + w - rx}A${rx} ${ry} 0 0 1 ${x + w} ${y + ry}V${y + h - ry}A${rx} ${ry} 0 0 1 ${x + w - rx} ${y + h}` +
      `H${x + rx}A${rx} ${ry} 0 0 1 ${x} ${y + h - ry}V${y + ry}A${rx} ${ry} 0 0 1 ${x + rx} ${y}Z`;
  }
  if (name === 'circle' || name === 'ellipse') {
    const cx = length(el, 'cx') || 0, cy = length(el, 'cy') || 0;
    const rx = name === 'circle' ? length(el, 'r') : length(el, 'rx');
    const ry = name === 'circle' ? rx : length(el, 'ry');
    if (!(rx > 0 && ry > 0)) return '';
    return `M${fmt(cx - rx)} ${fmt(cy)}A${rx} ${ry} 0 1 0 ${fmt(cx + rx)} ${fmt(cy)}A${rx} ${ry} 0 1 0 ${fmt(cx - rx)} ${fmt(cy)}Z`;
  }
  return '';
}

const SHAPES = new Set(['path', 'polygon', 'polyline', 'rect', 'circle', 'ellipse']);

// The largest closed shape of an SVG document. The text is parsed by the
// DOMParser given (the page's by default) into a document that is only read.
export function outlineFromSVG(text, { DOMParser: Parser = globalThis.DOMParser } = {}) {
  if (typeof Parser !== 'function') throw new Error(OUTLINE_MESSAGES.invalidSVG);
  let doc;
  try {
    const parser = new Parser({
      onError: (level) => {
        if (level !== 'warning') throw new Error('xml');
      },
    });
    doc = parser.parseFromString(String(text), 'image/svg+xml');
  } catch {
    throw new Error(OUTLINE_MESSAGES.invalidSVG);
  }
  const root = doc?.documentElement;
  const nameOf = (el) => el.localName ?? String(el.nodeName).replace(/^.*:/, '');
  if (!root || nameOf(root) !== 'svg' || doc.getElementsByTagName('parsererror').length) {
    throw new Error(OUTLINE_MESSAGES.invalidSVG);
  }
  const budget = { commands: MAX_COMMANDS };
  let count = 0;
  const shapes = [];
  const stack = [[root, parseTransform(root.getAttribute('transform'))]];
  while (stack.length) {
    const [el, m] = stack.pop();
    const kids = el.childNodes ?? [];
    for (let k = kids.length - 1; k >= 0; k--) {
      const child = kids[k];
      if (child.nodeType !== 1) continue;
      const ns = child.namespaceURI;
      const name = nameOf(child);
      if ((ns && ns !== SVG_NS) || SKIPPED.has(name)) continue;
      const own = multiply(m, parseTransform(child.getAttribute('transform')));
      if (!SHAPES.has(name)) {
        stack.push([child, own]);
        continue;
      }
      const subpaths = pathShapes(shapePath(child, name), budget);
      count += Math.max(1, subpaths.length);
      if (count > MAX_SHAPES) throw new Error(OUTLINE_MESSAGES.tooComplex);
      for (const pts of subpaths) shapes.push(pts.map(([x, y]) => [own[0] * x + own[2] * y + own[4], own[1] * x + own[3] * y + own[5]]));
    }
  }
  // Millimetres when the width is given in mm over a view box: the scale
  // the document itself uses, by its preserveAspectRatio.
  const mmOf = (name) => {
    const m = /^\s*([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*mm\s*$/.exec(root.getAttribute(name) ?? '');
    return m ? Number(m[1]) : NaN;
  };
  const vb = (root.getAttribute('viewBox')?.match(NUMBERS) ?? []).map(Number);
  const wmm = mmOf('width'), hmm = mmOf('height');
  let sx = 1, sy = 1, mm = false;
  if (wmm > 0 && vb.length === 4 && vb[2] > 0 && vb[3] > 0) {
    mm = true;
    sx = sy = wmm / vb[2];
    if (hmm > 0) {
      const ky = hmm / vb[3];
      const par = root.getAttribute('preserveAspectRatio') ?? '';
      if (/\bnone\b/.test(par)) sy = ky;
      else if (/\bslice\b/.test(par)) sx = sy = Math.max(sx, ky);
      else sx = sy = Math.min(sx, ky);
    }
  }
  const best = largest(shapes, OUTLINE_MESSAGES.noSVGShape);
  return { points: best.map(([x, y]) => [x * sx, y * sy]), mm };
}

// A dropped or chosen outline file (.dxf, else SVG) read whole, simplified
// and centred, for the sketch: {points, mm}. `width` scales it to a width.
export async function outlineFromFile(file, { DOMParser, width } = {}) {
  if (!(file?.size <= OUTLINE_MAX_BYTES)) throw new Error(OUTLINE_MESSAGES.tooLarge);
  const text = await file.text();
  const dxf = /\.dxf$/i.test(file.name ?? '') || /dxf/i.test(file.type ?? '');
  const raw = dxf ? outlineFromDXF(text) : outlineFromSVG(text, { DOMParser });
  return { points: normalizeOutline(simplify(raw.points), width), mm: raw.mm };
}
