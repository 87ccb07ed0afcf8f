// 2D outlines of the exact-solid evaluator: sketch profiles, preset and
// photo outlines drawn with replicad's pen, text loops sorted into regions,
// and outlines turned into flat kernel faces. Only replicad's public 2D
// classes are used; its Drawing hides its shape, which is read in one place
// (`drawingShape`) and checked there.

import { BlueprintSketcher, Blueprint, Blueprints, CompoundBlueprint, Drawing } from './vendor/cad/replicad.js';
import { profileCommands } from './presets.js';

// A horizontal sketch plane through Y = y0: x direction +X, normal +Y. Its
// own y direction is −Z, so a sketch point (a, b), meant at X = a, Z = b,
// is drawn at (a, −b).
export const horizontalPlane = (y0) => ({ origin: [0, y0, 0], xDir: [1, 0, 0], normal: [0, 1, 0] });
export const flat = ([a, b]) => [a, -b];

const shoelace = (pts) => {
  let s = 0;
  for (let i = 0; i < pts.length; i++) {
    const p = pts[i], q = pts[(i + 1) % pts.length];
    s += p[0] * q[1] - q[0] * p[1];
  }
  return s / 2;
};

// Even-odd ray test.
function insideLoop(point, loop) {
  const [x, y] = point;
  let inside = false;
  for (let i = 0, j = loop.length - 1; i < loop.length; j = i++) {
    const [xi, yi] = loop[i], [xj, yj] = loop[j];
    if ((yi > y) !== (yj > y) && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
  }
  return inside;
}

// Consecutive repeated points (and a last point repeating the first) dropped.
function cleanLoop(loop, eps = 1e-9) {
  const out = [];
  for (const p of loop) {
    const q = out[out.length - 1];
    if (!q || Math.abs(p[0] - q[0]) > eps || Math.abs(p[1] - q[1]) > eps) out.push(p);
  }
  while (out.length > 1) {
    const a = out[0], b = out[out.length - 1];
    if (Math.abs(a[0] - b[0]) > eps || Math.abs(a[1] - b[1]) > eps) break;
    out.pop();
  }
  return out;
}

// replicad's offset hands back a Drawing, whose shape is private: the one
// place that reads it, and it fails loudly when that shape is not what the
// evaluator knows how to draw.
export function drawingShape(drawing) {
  const shape = drawing instanceof Drawing ? drawing.innerShape : undefined;
  if (shape instanceof Blueprint || shape instanceof CompoundBlueprint || shape instanceof Blueprints) return shape;
  throw new Error('replicad drawing holds an unknown shape');
}

// replicad 2D curves placed on the plane as edges of one wire.
export function curveWire(job, plane, curves) {
  const oc = job.oc;
  const ax = job.ax2(plane.origin, plane.normal, plane.xDir);
  const edges = curves.map((c) => {
    const curve3d = job.keep(oc.GeomLib.To3d(ax, c.wrapped));
    return job.keep(job.keep(new oc.BRepBuilderAPI_MakeEdge(curve3d)).Edge());
  });
  return job.wire(edges);
}

// The flat faces of an outline: one region, a region with holes, or several.
export function outlineFaces(job, plane, outline) {
  const faces = [];
  const visit = (shape) => {
    if (shape instanceof Blueprint) faces.push(job.face(plane, curveWire(job, plane, shape.curves)));
    else if (shape instanceof CompoundBlueprint) {
      const [outer, ...holes] = shape.blueprints;
      faces.push(job.face(plane, curveWire(job, plane, outer.curves), holes.map((h) => curveWire(job, plane, h.curves))));
    } else if (shape instanceof Blueprints) shape.blueprints.forEach(visit);
  };
  visit(outline);
  if (!faces.length) throw new Error('empty outline');
  return faces;
}

// Sketch profile: lines and three-point arcs, corners rounded where asked.
// A corner the pen cannot round (radius too large for its segments) would
// silently stay sharp; it is refused instead. When the last segment ends on
// the start point, the corner at its end is the start corner: its radius
// rounds that corner (a different `startR` there is refused).
export function profileOutline(job, profile, map) {
  const segs = profile.segs;
  const draw = (corners) => {
    let pen = new BlueprintSketcher(map(profile.start));
    segs.forEach((s, i) => {
      pen = s.t === 'A' ? pen.threePointsArcTo(map(s.p), map(s.m)) : pen.lineTo(map(s.p));
      if (corners && corners.at[i] > 0) pen = pen.customCorner(corners.at[i]);
    });
    return job.keepOutline(corners?.start > 0 ? pen.closeWithCustomCorner(corners.start) : pen.close());
  };
  const sharpOutline = draw(null);
  const sharp = sharpOutline.curves;
  // The pen adds no closing line when the last segment already ends on the start.
  const closing = sharp.length === segs.length;
  const at = segs.map((s) => (s.r > 0 ? s.r : 0));
  let start = profile.startR > 0 ? profile.startR : 0;
  if (closing && at[segs.length - 1] > 0) {
    const r = at[segs.length - 1];
    if (start > 0 && Math.abs(start - r) > 1e-9) throw new Error('two radii for one corner');
    start = r;
    at[segs.length - 1] = 0;
  }
  // Corner k lies between curve k and the next one; corners that are already
  // smooth need no rounding.
  const wanted = new Set();
  at.forEach((r, i) => {
    if (r > 0) wanted.add(i);
  });
  if (start > 0) wanted.add(sharp.length - 1);
  if (!wanted.size) return sharpOutline;
  let expected = sharp.length;
  for (const k of wanted) {
    const a = sharp[k].tangentAt(1), b = sharp[(k + 1) % sharp.length].tangentAt(0);
    const la = Math.hypot(a[0], a[1]) || 1, lb = Math.hypot(b[0], b[1]) || 1;
    if (Math.abs((a[0] * b[1] - a[1] * b[0]) / (la * lb)) > 1e-9) expected += 1;
  }
  const outline = draw({ at, start });
  if (outline.curves.length < expected) throw new Error('corner radius does not fit');
  return outline;
}

// Outline commands of a flat preset, scaled to the size.
export function presetOutline(job, shape, params, sx, sz) {
  let pen = null;
  const at = ([a, b]) => flat([a * sx, b * sz]);
  for (const c of profileCommands(shape, params)) {
    if (c.op === 'M') pen = new BlueprintSketcher(at(c.p));
    else if (c.op === 'L') pen = pen.lineTo(at(c.p));
    else if (c.op === 'C') pen = pen.cubicBezierCurveTo(at(c.p), at(c.c1), at(c.c2));
    else if (c.op === 'Z') return job.keepOutline(pen.close());
  }
  throw new Error('open outline');
}

// A closed polygon, grown outwards by `offset` with rounded joins when given.
export function polygonOutline(job, points, offset = 0) {
  let pen = new BlueprintSketcher(points[0]);
  for (const p of points.slice(1)) pen = pen.lineTo(p);
  const outline = job.keepOutline(pen.close());
  if (!offset) return outline;
  return job.keepOutline(drawingShape(new Drawing(outline).offset(offset, { lineJoinType: 'round' })));
}

// Outlines and holes of text: a loop inside an even number of other loops
// is an outline, inside an odd number a hole of the smallest outline around it.
export function textRegions(loops) {
  const clean = loops.map((l) => cleanLoop(l)).filter((l) => l.length >= 3 && Math.abs(shoelace(l)) > 1e-12);
  const area = clean.map((l) => Math.abs(shoelace(l)));
  const depth = clean.map((l, i) => clean.reduce((n, o, j) => n + (j !== i && insideLoop(l[0], o) ? 1 : 0), 0));
  const regions = new Map();
  clean.forEach((l, i) => {
    if (depth[i] % 2 === 0) regions.set(i, { outline: l, holes: [] });
  });
  clean.forEach((l, i) => {
    if (depth[i] % 2 === 0) return;
    let best = -1;
    clean.forEach((o, j) => {
      if (j === i || depth[j] % 2 !== 0 || !insideLoop(l[0], o)) return;
      if (best < 0 || area[j] < area[best]) best = j;
    });
    if (best >= 0) regions.get(best).holes.push(l);
  });
  return [...regions.values()];
}