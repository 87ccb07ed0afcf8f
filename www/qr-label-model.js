// The 3D QR label: a plate with rounded, chamfered edges whose QR modules,
// frame and caption stand out in relief, as a flat tag, a two-piece desk
// stand or a one-piece L stand. Built with Manifold in millimetres, Z up,
// and handed out as unindexed Y-up triangles. Pure: the worker shell
// qr-label-worker.js and Node tests call it.

import { withManifold, crossSectionOf, extrudeSection, trianglesOfSolid } from './manifold-loader.js';

export const QR_MODEL_MESSAGES = Object.freeze({
  failed: 'Nelze vytvořit 3D QR model.',
});

export const PART_NAMES = Object.freeze({
  tag: 'QR štítek — základna',
  split: 'QR deska — základna',
  one: 'QR stojánek — tělo',
  accent: 'QR kód + rámeček',
  stand: 'Stolní základna',
});

const DEG = Math.PI / 180;
const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

// Outline of the convex hull of four circles of `segments` sides (radius r
// clamped to 0.4…0.45·min(w, h)) at the rectangle's corners, counter-clockwise.
export function roundedRectPoints(w, h, r, segments = 24, cx = 0, cy = 0) {
  const rr = clamp(r, 0.4, 0.45 * Math.min(w, h));
  const corners = [[w / 2 - rr, h / 2 - rr], [-(w / 2 - rr), h / 2 - rr], [-(w / 2 - rr), -(h / 2 - rr)], [w / 2 - rr, -(h / 2 - rr)]];
  const quarter = segments / 4;
  const pts = [];
  corners.forEach(([x, y], q) => {
    for (let k = 0; k <= quarter; k++) {
      const a = ((q * quarter + k) / segments) * 2 * Math.PI;
      pts.push([cx + x + rr * Math.cos(a), cy + y + rr * Math.sin(a)]);
    }
  });
  return pts;
}

const circlePoints = (r, segments, cx = 0, cy = 0) => Array.from({ length: segments }, (_, k) => {
  const a = (k / segments) * 2 * Math.PI;
  return [cx + r * Math.cos(a), cy + r * Math.sin(a)];
});

const rectPoints = (x, y, w, h) => [[x, y], [x + w, y], [x + w, y + h], [x, y + h]];

class Builder {
  constructor(job) {
    this.job = job;
    this.wasm = job.wasm;
  }

  keep(m) {
    return this.job.keep(m);
  }

  // Extrusion of polygons (Positive fill) from z0, `height` tall.
  prism(polygons, height, z0 = 0) {
    const section = this.keep(crossSectionOf(this.wasm, polygons));
    const solid = this.keep(extrudeSection(this.wasm, section, height));
    return z0 ? this.keep(solid.translate([0, 0, z0])) : solid;
  }

  hull(list) {
    return this.keep(this.wasm.Manifold.hull(list));
  }

  union(list) {
    return list.length === 1 ? list[0] : this.keep(this.wasm.Manifold.union(list));
  }

  difference(list) {
    return list.length === 1 ? list[0] : this.keep(this.wasm.Manifold.difference(list));
  }

  box(size, center) {
    const b = this.keep(this.wasm.Manifold.cube(size, true));
    return this.keep(b.translate(center));
  }

  // Rounded plate with a chamfer of `bevel` along both faces.
  plate(w, h, r, thickness, bevel = 0.45) {
    const b = Math.min(bevel, 0.25 * thickness, 0.45 * r);
    if (b < 0.15) return this.prism([roundedRectPoints(w, h, r)], thickness);
    const inset = [roundedRectPoints(w - 2 * b, h - 2 * b, Math.max(0.4, r - b))];
    return this.hull([
      this.prism(inset, 0.05),
      this.prism([roundedRectPoints(w, h, r)], thickness - 2 * b, b),
      this.prism(inset, 0.05, thickness - 0.05),
    ]);
  }
}

// The plaque's sizes, as the stand and the metrics need them.
export function plaqueLayout(request) {
  const { width, cornerRadius, showFrame, holeStyle, captionBitmap } = request;
  const band = captionBitmap ? Math.max(10.5, 0.21 * width) : 0;
  const ear = holeStyle === 'top' ? 6.5 : 0;
  const plateH = width + band + ear;
  const r = clamp(cornerRadius, 1.2, 0.2 * width);
  const margin = showFrame ? Math.max(4.6, 0.095 * width) : Math.max(3.2, 0.07 * width);
  const side = Math.max(12, width - 2 * margin);
  return { band, ear, plateH, r, margin, side, qrCentre: (band - ear) / 2 };
}

// Outlines of every relief piece (frame ring, QR runs, caption runs).
export function reliefPolygons(request, layout) {
  const { width, matrix, showFrame, captionBitmap } = request;
  const { plateH, r, side, qrCentre, band } = layout;
  const polygons = [];
  if (showFrame) {
    const inset = Math.max(1.2, 0.025 * width);
    const fw = clamp(0.036 * width, 1.4, 2.6);
    polygons.push(roundedRectPoints(width - 2 * inset, plateH - 2 * inset, Math.max(0.8, r - inset)));
    polygons.push(roundedRectPoints(width - 2 * (inset + fw), plateH - 2 * (inset + fw), Math.max(0.6, r - inset - fw)).reverse());
  }
  const n = matrix.length;
  const pitch = side / n;
  const gap = 0.015 * pitch;
  const top = qrCentre + side / 2;
  for (let row = 0; row < n; row++) {
    for (let c = 0; c < n; c++) {
      if (!matrix[row][c]) continue;
      const start = c;
      while (c + 1 < n && matrix[row][c + 1]) c++;
      const length = c - start + 1;
      polygons.push(rectPoints(-side / 2 + start * pitch + gap / 2, top - (row + 1) * pitch + gap / 2, length * pitch - gap, pitch - gap));
    }
  }
  if (captionBitmap) {
    const { w, h, runs } = captionBitmap;
    const maxW = width - 2 * (showFrame ? Math.max(6.4, 0.12 * width) : 4.5);
    const scale = Math.min(maxW / w, (0.54 * band) / h);
    const eps = 0.02 * scale;
    const centre = -plateH / 2 + 0.56 * band + (showFrame ? 2.4 : 0.8);
    for (const [row, start, end] of runs) {
      const bw = (end - start) * scale - eps, bh = scale - eps;
      if (bw <= 0.08 || bh <= 0.08) continue;
      polygons.push(rectPoints(-w * scale / 2 + start * scale + eps / 2, centre + h * scale / 2 - (row + 1) * scale + eps / 2, bw, bh));
    }
  }
  return polygons;
}

function plaque(b, request, layout) {
  const { width, baseT, relief, holeStyle } = request;
  const { plateH, r } = layout;
  let base = b.plate(width, plateH, r, baseT);
  const holes = [];
  if (holeStyle === 'top') holes.push(circlePoints(2.2, 28, 0, plateH / 2 - 4));
  if (holeStyle === 'corners') {
    for (const s of [-1, 1]) holes.push(circlePoints(1.8, 24, s * (width / 2 - 4.5), plateH / 2 - 4.5));
  }
  if (holes.length) base = b.difference([base, b.prism(holes, baseT + 2, -1)]);
  const accent = b.prism(reliefPolygons(request, layout), relief + 0.12, baseT - 0.12);
  return { base, accent };
}

function splitStand(b, request, layout) {
  const { width, angle, baseT } = request;
  const fw = width + 6;
  const fd = clamp(0.56 * width, 28, 54);
  const fh = clamp(0.2 * width, 10.5, 16);
  const radius = Math.max(3, Math.min(layout.r + 1.5, 0.32 * fd));
  let body = b.hull([
    b.prism([roundedRectPoints(fw, fd, radius)], 2.2),
    b.prism([roundedRectPoints(fw - 4, fd - 5.5, Math.max(1.5, radius - 2), 24, 0, -1)], 0.2, fh - 0.2),
  ]);
  const length = fh - 2.8 + 8;
  const slot = b.keep(b.keep(b.box([width + 0.6, baseT + 0.56, length], [0, 0, length / 2])).rotate([-(90 - angle), 0, 0]));
  const placedSlot = b.keep(slot.translate([0, -0.14 * fd, 2.8]));
  const notch = b.box([width - 8, 0.5 * fd, 0.48 * fh], [0, -0.38 * fd, 0.82 * fh]);
  body = b.difference([body, placedSlot, notch]);
  return b.keep(body.translate([0, -(layout.plateH / 2 + fd / 2 + 8), 0]));
}

function oneStand(b, request, layout, parts) {
  const { width, angle, baseT } = request;
  const { plateH, r } = layout;
  const tilt = (m) => b.keep(b.keep(b.keep(m.translate([0, plateH / 2, 0])).rotate([angle, 0, 0])).translate([0, 0, 0.2]));
  const base = tilt(parts.base);
  const accent = tilt(parts.accent);
  const fd = Math.max(24, 0.46 * plateH);
  const ft = Math.max(baseT + 0.8, 3.2);
  const foot = b.keep(b.plate(width, fd, r, ft).translate([0, fd / 2, 0]));
  const br = 0.65 * ft;
  const bendLength = Math.max(10, width - 1.1 * r);
  const bend = b.keep(b.keep(b.keep(b.wasm.Manifold.cylinder(bendLength, br, br, 32, true)).rotate([0, 90, 0])).translate([0, 0.9 * br, br]));
  const gh = Math.min(0.32 * plateH, 22);
  const gd = Math.min(0.72 * fd, 26);
  const triangle = [[0, 0], [gd, 0], [gh * Math.cos(angle * DEG), gh * Math.sin(angle * DEG)]];
  const gussets = [-1, 1].map((s) => {
    // drawn in the YZ plane: extruded along Z, then laid on its side
    const g = b.prism([triangle], 2.6, -1.3);
    const turned = b.keep(b.keep(g.rotate([90, 0, 0])).rotate([0, 0, 90]));
    return b.keep(turned.translate([s * (width / 2 - 0.75 * r - 1.3), 0, 0]));
  });
  let body = b.union([base, foot, bend, ...gussets]);
  body = b.keep(body.trimByPlane([0, 0, 1], 0));
  const hole = Math.min(0.14 * width, 0.22 * fd, 10);
  if (hole >= 4.5) body = b.difference([body, b.prism([circlePoints(hole, 32, 0, 0.58 * fd)], ft + 20, -10)]);
  return { body, accent };
}

// Unindexed Y-up triangle corners of a solid: (x, y, z) → (x, z, −y).
function yUpCorners(solid) {
  const out = trianglesOfSolid(solid);
  for (let i = 0; i < out.length; i += 3) {
    const y = out[i + 1];
    out[i + 1] = out[i + 2];
    out[i + 2] = -y;
  }
  return out;
}

const validMatrix = (m) => Array.isArray(m) && m.length >= 21 && m.length <= 177 && m.every((row) => Array.isArray(row) && row.length === m.length);

export async function buildQrLabelModel(request) {
  if (!validMatrix(request?.matrix) || !(request.width > 0)) throw new Error(QR_MODEL_MESSAGES.failed);
  try {
    return await withManifold((job) => {
      const b = new Builder(job);
      const layout = plaqueLayout(request);
      const made = plaque(b, request, layout);
      let solids;
      if (request.style === 'stand-split') {
        solids = [[PART_NAMES.split, 'base', made.base], [PART_NAMES.accent, 'accent', made.accent], [PART_NAMES.stand, 'stand', splitStand(b, request, layout)]];
      } else if (request.style === 'stand-one') {
        const { body, accent } = oneStand(b, request, layout, made);
        solids = [[PART_NAMES.one, 'base', body], [PART_NAMES.accent, 'accent', accent]];
      } else {
        solids = [[PART_NAMES.tag, 'base', made.base], [PART_NAMES.accent, 'accent', made.accent]];
      }
      let volume = 0;
      const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
      const parts = solids.map(([name, colorRole, solid]) => {
        if (solid.status() !== 'NoError' || solid.isEmpty()) throw new Error(QR_MODEL_MESSAGES.failed);
        volume += solid.volume();
        const positions = yUpCorners(solid);
        for (let i = 0; i < positions.length; i += 3) {
          for (let k = 0; k < 3; k++) {
            if (positions[i + k] < min[k]) min[k] = positions[i + k];
            if (positions[i + k] > max[k]) max[k] = positions[i + k];
          }
        }
        return { name, colorRole, triangles: positions.length / 9, positions };
      });
      const shift = [-(min[0] + max[0]) / 2, -min[1], -(min[2] + max[2]) / 2];
      for (const part of parts) {
        const p = part.positions;
        for (let i = 0; i < p.length; i += 3) {
          p[i] += shift[0];
          p[i + 1] += shift[1];
          p[i + 2] += shift[2];
        }
      }
      const volumeCm3 = volume / 1000;
      return {
        parts,
        metrics: {
          x: max[0] - min[0], y: max[1] - min[1], z: max[2] - min[2],
          volumeCm3, gramsPla: volumeCm3 * 1.24, triangles: parts.reduce((s, p) => s + p.triangles, 0),
        },
      };
    });
  } catch (e) {
    throw new Error(e instanceof Error && e.message ? e.message : QR_MODEL_MESSAGES.failed, { cause: e });
  }
}
