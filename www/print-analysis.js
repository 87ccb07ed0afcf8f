// Printability view: every triangle coloured by how far it overhangs, whole
// bodies thinner than a printable wall marked, and the legend that says
// whether supports are needed. The editor's overhang view and the print
// dialog share it. Imports in Node: no DOM here.

import { BufferAttribute, BufferGeometry } from './vendor/three.module.js';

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
// nine numbers per triangle (indexed input is expanded).
export function trianglePositions(geometry) {
  const attr = geometry?.attributes?.position ?? geometry?.getAttribute?.('position');
  if (!attr) return new Float32Array(0);
  const count = attr.count ?? Math.floor(attr.array.length / 3);
  const direct = !attr.isInterleavedBufferAttribute && (attr.itemSize ?? 3) === 3 && attr.array;
  const read = direct
    ? (out, at, i) => { out[at] = direct[i * 3]; out[at + 1] = direct[i * 3 + 1]; out[at + 2] = direct[i * 3 + 2]; }
    : (out, at, i) => { out[at] = attr.getX(i); out[at + 1] = attr.getY(i); out[at + 2] = attr.getZ(i); };
  const index = geometry.index?.array ?? geometry.index ?? null;
  const corners = index ? index.length - (index.length % 3) : count - (count % 3);
  const out = new Float32Array(corners * 3);
  for (let c = 0; c < corners; c += 1) read(out, c * 3, index ? index[c] : c);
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

// The class of one triangle, checked in the order thin, resting, critical,
// warning, safe. ny is its world unit normal's Y, midY its average world Y.
export function triangleClass(ny, midY, bedHeight, thin = false) {
  if (thin) return 'thin';
  if (midY <= bedHeight + RESTING_GAP && ny < RESTING_Y) return 'safe';
  if (ny <= CRITICAL_Y) return 'critical';
  if (ny <= WARNING_Y) return 'warning';
  return 'safe';
}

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

/*
 * buildPrintAnalysisGeometry(geometry, matrixWorld, bedHeight)
 * geometry: three.js-like, indexed or not; matrixWorld: its placement (a
 * Matrix4 or 16 column-major numbers); bedHeight: world Y of the bed.
 * → { geometry, stats }: an unindexed BufferGeometry in the input's own
 * frame (so it is placed like the input) with a colour per corner and
 * recomputed flat normals; stats { totalTris, critTris, warnTris,
 * isThinBody, minDim, critPct, warnPct } where the percentages are the
 * critical and warning shares of the counted area.
 */
export function buildPrintAnalysisGeometry(geometry, matrixWorld, bedHeight = 0) {
  const e = elementsOf(matrixWorld);
  const p = trianglePositions(geometry);
  const colors = new Float32Array(p.length);
  const normals = new Float32Array(p.length);
  const minDim = smallestExtent(p, e);
  const thin = minDim > 0 && minDim < THIN_WALL;
  let totalTris = 0, critTris = 0, warnTris = 0, area = 0, critArea = 0, warnArea = 0;
  const w = new Float64Array(9);
  for (let t = 0; t < p.length; t += 9) {
    for (let c = 0; c < 9; c += 3) {
      const x = p[t + c], y = p[t + c + 1], z = p[t + c + 2];
      w[c] = e[0] * x + e[4] * y + e[8] * z + e[12];
      w[c + 1] = e[1] * x + e[5] * y + e[9] * z + e[13];
      w[c + 2] = e[2] * x + e[6] * y + e[10] * z + e[14];
    }
    const ux = w[3] - w[0], uy = w[4] - w[1], uz = w[5] - w[2];
    const vx = w[6] - w[0], vy = w[7] - w[1], vz = w[8] - w[2];
    const cx = uy * vz - uz * vy, cy = uz * vx - ux * vz, cz = ux * vy - uy * vx;
    const length = Math.sqrt(cx * cx + cy * cy + cz * cz);
    const a = length / 2;
    let kind = thin ? 'thin' : 'safe';
    if (a >= MIN_AREA) {
      kind = triangleClass(cy / length, (w[1] + w[4] + w[7]) / 3, bedHeight, thin);
      totalTris += 1;
      area += a;
      if (kind === 'critical') {
        critTris += 1;
        critArea += a;
      } else if (kind === 'warning') {
        warnTris += 1;
        warnArea += a;
      }
    }
    const rgb = ANALYSIS_COLORS[kind];
    // the drawn normal, in the geometry's own frame
    const lx = p[t + 3] - p[t], ly = p[t + 4] - p[t + 1], lz = p[t + 5] - p[t + 2];
    const mx = p[t + 6] - p[t], my = p[t + 7] - p[t + 1], mz = p[t + 8] - p[t + 2];
    let nx = ly * mz - lz * my, ny = lz * mx - lx * mz, nz = lx * my - ly * mx;
    const nl = Math.sqrt(nx * nx + ny * ny + nz * nz);
    if (nl > 0) {
      nx /= nl;
      ny /= nl;
      nz /= nl;
    }
    for (let c = 0; c < 9; c += 3) {
      colors[t + c] = rgb[0];
      colors[t + c + 1] = rgb[1];
      colors[t + c + 2] = rgb[2];
      normals[t + c] = nx;
      normals[t + c + 1] = ny;
      normals[t + c + 2] = nz;
    }
  }
  const out = new BufferGeometry();
  out.setAttribute('position', new BufferAttribute(p, 3));
  out.setAttribute('normal', new BufferAttribute(normals, 3));
  out.setAttribute('color', new BufferAttribute(colors, 3));
  const share = (part) => (area > 0 ? Math.round((100 * part) / area) : 0);
  return {
    geometry: out,
    stats: { totalTris, critTris, warnTris, isThinBody: thin, minDim, critPct: share(critArea), warnPct: share(warnArea) },
  };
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
