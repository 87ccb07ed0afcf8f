// Printability view: every triangle coloured by how far it overhangs, whole
// bodies thinner than a printable wall marked, and the legend that says
// whether supports are needed. The editor's overhang view and the print
// dialog share it. Imports in Node: no DOM here.

import { BufferAttribute, BufferGeometry } from './vendor/three.module.js';
import { flatNormals } from './normals.js';

// Linear RGB, exactly as stored in the vertex colours.
export const ANALYSIS_COLORS = Object.freeze({
  safe: Object.freeze([0.18, 0.83, 0.75]),
  warning: Object.freeze([0.96, 0.62, 0.04]),
  critical: Object.freeze([0.94, 0.27, 0.27]),
  thin: Object.freeze([0.66, 0.33, 0.97]),
});

export const CRITICAL_Y = -0.819; // 55° or more from vertical
export const WARNING_Y = -0.707; // 45° or more
export const RESTING_Y = -0.9;
export const RESTING_GAP = 0.35; // mm above the bed that still counts as lying on it
export const THIN_WALL = 0.8; // mm
export const MIN_AREA = 1e-8; // mm²: smaller triangles are safe and not counted
export const SUPPORT_LIMIT = 2; // % of critical triangles

export const LEGEND_TEXTS = Object.freeze({
  critical: '>55°',
  warning: '45°',
  thin: 'Tenká stěna',
  supports: 'Nutné podpory',
  noSupports: 'Bez podpor ✓',
});

const IDENTITY = Object.freeze([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

// The 16 column-major numbers of a three.js Matrix4, a plain array or nothing.
const elementsOf = (matrix) => matrix?.elements ?? (matrix && matrix.length === 16 ? matrix : IDENTITY);

// The corner positions of a three.js-like geometry as one flat list of
// nine numbers per triangle (indexed input is expanded). Unindexed Float32
// input is handed back as a view of its own array, not copied: read it,
// never change it.
export function trianglePositions(geometry) {
  const attr = geometry?.attributes?.position ?? geometry?.getAttribute?.('position');
  if (!attr) return new Float32Array(0);
  const count = attr.count ?? Math.floor(attr.array.length / 3);
  const direct = !attr.isInterleavedBufferAttribute && (attr.itemSize ?? 3) === 3 ? attr.array : null;
  const index = geometry.index?.array ?? geometry.index ?? null;
  const corners = index ? index.length - (index.length % 3) : count - (count % 3);
  if (direct instanceof Float32Array && !index) return direct.subarray(0, corners * 3);
  if (direct && !index) return new Float32Array(direct.subarray(0, corners * 3));
  const out = new Float32Array(corners * 3);
  for (let c = 0; c < corners; c += 1) {
    const i = index ? index[c] : c;
    if (direct) {
      out[c * 3] = direct[i * 3];
      out[c * 3 + 1] = direct[i * 3 + 1];
      out[c * 3 + 2] = direct[i * 3 + 2];
    } else {
      out[c * 3] = attr.getX(i);
      out[c * 3 + 1] = attr.getY(i);
      out[c * 3 + 2] = attr.getZ(i);
    }
  }
  return out;
}

// The lowest world Y of a geometry placed by a matrix (Infinity when empty).
export function lowestWorldY(geometry, matrixWorld) {
  const e = elementsOf(matrixWorld);
  const p = trianglePositions(geometry);
  let low = Infinity;
  for (let i = 0; i < p.length; i += 3) {
    const y = e[1] * p[i] + e[5] * p[i + 1] + e[9] * p[i + 2] + e[13];
    if (y < low) low = y;
  }
  return low;
}

const CLASS_NAMES = Object.freeze(['safe', 'warning', 'critical', 'thin']);
const PALETTE = Float32Array.from(CLASS_NAMES.flatMap((name) => ANALYSIS_COLORS[name]));
const SAFE = 0, WARNING = 1, CRITICAL = 2, THIN = 3;

// The class of one triangle (an index of CLASS_NAMES), checked in the order
// thin, resting, critical, warning, safe. ny is its world unit normal's Y,
// midY its average world Y.
function classOf(ny, midY, bedHeight, thin) {
  if (thin) return THIN;
  if (midY <= bedHeight + RESTING_GAP && ny < RESTING_Y) return SAFE;
  if (ny <= CRITICAL_Y) return CRITICAL;
  if (ny <= WARNING_Y) return WARNING;
  return SAFE;
}

export const triangleClass = (ny, midY, bedHeight, thin = false) => CLASS_NAMES[classOf(ny, midY, bedHeight, thin)];

// The smallest extent of the geometry in its own frame, stretched by the
// matrix's axis scales: a thin plate stays thin however it is turned.
function smallestExtent(p, e) {
  if (!p.length) return 0;
  const low = [Infinity, Infinity, Infinity];
  const high = [-Infinity, -Infinity, -Infinity];
  for (let i = 0; i < p.length; i += 3) {
    for (let k = 0; k < 3; k += 1) {
      const v = p[i + k];
      if (v < low[k]) low[k] = v;
      if (v > high[k]) high[k] = v;
    }
  }
  const scale = [0, 4, 8].map((c) => Math.hypot(e[c], e[c + 1], e[c + 2]));
  return Math.min(...[0, 1, 2].map((k) => (high[k] - low[k]) * scale[k]));
}

// Classifies every triangle of p (placed by the 16 numbers e) against the
// bed height; writes the class colours into colors when given. → the stats
// of buildPrintAnalysisGeometry with the counted, critical and warning
// areas (mm²) beside them.
function analyse(p, e, bedHeight, colors) {
  const minDim = smallestExtent(p, e);
  const thin = minDim > 0 && minDim < THIN_WALL;
  let totalTris = 0, critTris = 0, warnTris = 0, area = 0, critArea = 0, warnArea = 0;
  // world edges are the matrix's linear part applied to the local edges
  const [m0, m1, m2, , m4, m5, m6, , m8, m9, m10] = e;
  for (let t = 0; t < p.length; t += 9) {
    const lx = p[t + 3] - p[t], ly = p[t + 4] - p[t + 1], lz = p[t + 5] - p[t + 2];
    const mx = p[t + 6] - p[t], my = p[t + 7] - p[t + 1], mz = p[t + 8] - p[t + 2];
    const ux = m0 * lx + m4 * ly + m8 * lz, uy = m1 * lx + m5 * ly + m9 * lz, uz = m2 * lx + m6 * ly + m10 * lz;
    const vx = m0 * mx + m4 * my + m8 * mz, vy = m1 * mx + m5 * my + m9 * mz, vz = m2 * mx + m6 * my + m10 * mz;
    const cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const length = Math.sqrt(cx * cx + cy * cy + cz * cz);
    const a = length / 2;
    let kind = thin ? THIN : SAFE;
    if (a >= MIN_AREA) {
      const midY = m1 * (p[t] + p[t + 3] + p[t + 6]) / 3 + m5 * (p[t + 1] + p[t + 4] + p[t + 7]) / 3 + m9 * (p[t + 2] + p[t + 5] + p[t + 8]) / 3 + e[13];
      kind = classOf(cy / length, midY, bedHeight, thin);
      totalTris += 1;
      area += a;
      if (kind === CRITICAL) {
        critTris += 1;
        critArea += a;
      } else if (kind === WARNING) {
        warnTris += 1;
        warnArea += a;
      }
    }
    if (!colors) continue;
    const r = PALETTE[kind * 3], g = PALETTE[kind * 3 + 1], b = PALETTE[kind * 3 + 2];
    for (let c = 0; c < 9; c += 3) {
      colors[t + c] = r;
      colors[t + c + 1] = g;
      colors[t + c + 2] = b;
    }
  }
  const share = (part) => (area > 0 ? Math.round((100 * part) / area) : 0);
  return {
    stats: { totalTris, critTris, warnTris, isThinBody: thin, minDim, critPct: share(critArea), warnPct: share(warnArea) },
    areas: { area, critArea, warnArea },
  };
}

/*
 * buildPrintAnalysisGeometry(geometry, matrixWorld, bedHeight)
 * geometry: three.js-like, indexed or not; matrixWorld: its placement (a
 * Matrix4 or 16 column-major numbers); bedHeight: world Y of the bed.
 * → { geometry, stats }: an unindexed BufferGeometry in the input's own
 * frame (so it is placed like the input; unindexed input lends it its
 * position array, which neither side changes) with a colour per corner and
 * recomputed flat normals; stats { totalTris, critTris, warnTris,
 * isThinBody, minDim, critPct, warnPct } where the percentages are the
 * critical and warning shares of the counted area.
 */
export function buildPrintAnalysisGeometry(geometry, matrixWorld, bedHeight = 0) {
  const p = trianglePositions(geometry);
  const colors = new Float32Array(p.length);
  const { stats } = analyse(p, elementsOf(matrixWorld), bedHeight, colors);
  const out = new BufferGeometry();
  out.setAttribute('position', new BufferAttribute(p, 3));
  // the drawn normals, flat, in the geometry's own frame
  out.setAttribute('normal', new BufferAttribute(flatNormals(p), 3));
  out.setAttribute('color', new BufferAttribute(colors, 3));
  return { geometry: out, stats };
}

/*
 * overhangArea(meshes) with meshes [{ geometry, matrixWorld }]: the overhang
 * share by the same triangle classes the analysis view draws, the bed at the
 * lowest world Y of all of them. → { total, over, ratio }: the counted area,
 * the area of warning and critical triangles (mm²) and its share.
 */
export function overhangArea(meshes) {
  let bed = Infinity;
  for (const m of meshes) bed = Math.min(bed, lowestWorldY(m.geometry, m.matrixWorld));
  let total = 0, over = 0;
  for (const m of meshes) {
    const { areas } = analyse(trianglePositions(m.geometry), elementsOf(m.matrixWorld), bed, null);
    total += areas.area;
    over += areas.critArea + areas.warnArea;
  }
  return { total, over, ratio: total > 0 ? over / total : 0 };
}

// The legend over every analysed body: triangle counts, rounded to whole
// per cent. → { critPct, warnPct, thin, supports, text }
export function analysisLegend(statsList) {
  let total = 0, crit = 0, warn = 0, thin = false;
  for (const s of statsList) {
    total += s.totalTris;
    crit += s.critTris;
    warn += s.warnTris;
    thin ||= s.isThinBody;
  }
  const critPct = total > 0 ? Math.round((100 * crit) / total) : 0;
  const warnPct = total > 0 ? Math.round((100 * warn) / total) : 0;
  const supports = critPct > SUPPORT_LIMIT;
  const parts = [`${LEGEND_TEXTS.critical} ${critPct} %`, `${LEGEND_TEXTS.warning} ${warnPct} %`];
  if (thin) parts.push(LEGEND_TEXTS.thin);
  parts.push(supports ? LEGEND_TEXTS.supports : LEGEND_TEXTS.noSupports);
  return { critPct, warnPct, thin, supports, text: parts.join(' · ') };
}
