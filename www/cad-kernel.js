// The exact-solid evaluator: turns a recipe into a solid with the OpenCascade
// kernel (loaded through replicad) and lists its display mesh, edge lines,
// faces and edges; reads STEP files into triangle meshes. Plain functions, so
// the CAD worker and Node alike can run them.
//
// Every kernel object a job creates is kept in the job's list and released
// in reverse order of creation when the job ends, also when it fails. Only
// the 2D drawing helpers of replicad are used (pen outlines, corner rounding,
// outline offset): its 3D helpers leave kernel objects behind, so everything
// that touches 3D shapes calls the kernel directly. Some kernel algorithms
// also keep their working data after deletion unless cleared first (booleans,
// the shape analyser, triangulations); the job clears them.

import { validRecipe } from './cad-schema.js';
import { profileCommands } from './presets.js';
import { setOC, draw } from './vendor/cad/replicad.js';

export const CAD_MESSAGES = Object.freeze({
  invalid: 'Neplatná nebo příliš složitá CAD operace.',
  notValid: 'Operace nevytvořila platné uzavřené těleso.',
  empty: 'Operace by odstranila celé těleso.',
  tooBig: 'Výsledek překračuje rozměry pracovního prostoru (1 000 mm na těleso).',
  tooLong: 'Historie operací je příliš dlouhá pro tento díl.',
  cutMisses: 'Odečítané těleso nezasahuje do vybraného dílu.',
  unionApart: 'Pro spojení se tělesa musí dotýkat nebo překrývat.',
  edgeLost: 'Hranu nelze jednoznačně obnovit. Vyber ji znovu.',
  featureMisses: 'Skica neleží nad materiálem. Posuň ji na vybranou plochu.',
  featureApart: 'Vytažení musí navazovat na vybrané těleso.',
  featureFace: 'Pracovní plochu nelze obnovit. Vyber ji znovu.',
  shellFace: 'Otevřenou plochu nelze obnovit. Vyber ji znovu.',
  shellFailed: 'Skořepina se nepovedla. Zkus menší tloušťku stěny.',
  draftFace: 'Výchozí plochu úkosu nelze obnovit. Vyber ji znovu.',
  draftKernel: 'Úkos u tohoto tvaru nejde spočítat (zaoblené nebo složité boky). Zkus menší úhel nebo jinou plochu.',
  draftFailed: 'Úkos se nepovedl. Zkus menší úhel.',
  noOutline: 'Text nemá žádný obrys.',
  stepEmpty: 'Soubor STEP neobsahuje žádnou platnou 3D geometrii.',
  stepTooMany: 'Model STEP má příliš mnoho trojúhelníků (> 250 000). Zvol nižší kvalitu sítě (Rychlá).',
  stepNoParts: 'Ze souboru STEP se nepodařilo vyčíst žádná tělesa.',
  refused: 'CAD jádro operaci odmítlo. Zmenši poloměr nebo uprav geometrii.',
  loadFailed: 'CAD jádro se nepodařilo spustit. Zkus operaci znovu.',
});

const M = CAD_MESSAGES;

export const MESH_TOLERANCE = 0.025;
export const MESH_ANGULAR_TOLERANCE = 0.15;
export const STEP_MAX_SOLIDS = 32;
export const STEP_MAX_TRIANGLES = 250000;

const HASH_MAX = 2147483647;
const FACE_TOLERANCE = 1e-4;
const FACE_NORMAL_DOT = 0.99999;
const EDGE_TOLERANCE = 1e-4;
const CZECH_LETTER = /[áčďéěíňóřšťúůýž]/i;

// The kernel's own exceptions arrive as WebAssembly exceptions; their text
// comes from the kernel module, and they are freed once read.
function failureText(kernel, error) {
  if (typeof WebAssembly !== 'undefined' && WebAssembly.Exception && error instanceof WebAssembly.Exception) {
    let text = 'kernel exception';
    try {
      text = kernel.oc.getExceptionMessage(error).filter(Boolean).join(': ');
    } catch { /* no message */ }
    try {
      kernel.oc.decrementExceptionRefcount(error);
    } catch { /* already freed */ }
    return text;
  }
  if (error instanceof Error) return error.message;
  return typeof error === 'string' ? error : '';
}

// A message with a Czech letter is one of ours and stays; anything else
// is a kernel-internal text and becomes the general refusal.
export function errorText(error, kernel) {
  const text = kernel ? failureText(kernel, error) : error instanceof Error ? error.message : typeof error === 'string' ? error : '';
  return typeof text === 'string' && CZECH_LETTER.test(text) ? text : M.refused;
}

const refuse = (message) => {
  throw new Error(message);
};

// ---------------------------------------------------------------------------
// Loading

const DEFAULT_WASM = () => new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href;

// The initialised kernel. In Node the address may be a file URL or omitted.
export async function loadKernel(wasmURL) {
  const url = typeof wasmURL === 'string' && wasmURL ? wasmURL : wasmURL instanceof URL ? wasmURL.href : DEFAULT_WASM();
  const { default: init } = await import('./vendor/cad/replicad_single.js');
  const oc = await init({ locateFile: () => url, print: () => {} });
  return { oc };
}

// ---------------------------------------------------------------------------
// Small vector helpers (plain numbers)

const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const norm = (a) => Math.hypot(a[0], a[1], a[2]);
const unit = (a) => scale(a, 1 / (norm(a) || 1));
const dist = (a, b) => norm(sub(a, b));

// The frame of a flat face with unit normal n: u and v lie in the face.
export function faceFrame(n) {
  const r = Math.abs(n[0]) < 0.9 ? [1, 0, 0] : [0, 0, 1];
  const u = unit(sub(r, scale(n, dot(r, n))));
  return { u, v: cross(n, u) };
}

// A horizontal sketch plane through Y = y0: x direction +X, normal +Y. Its
// own y direction is −Z, so a sketch point (a, b), meant at X = a, Z = b,
// is drawn at (a, −b).
const horizontalPlane = (y0) => ({ origin: [0, y0, 0], xDir: [1, 0, 0], normal: [0, 1, 0] });
const flat = ([a, b]) => [a, -b];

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

// ---------------------------------------------------------------------------
// One job: every kernel object it makes, released in reverse order at the end

class Job {
  constructor(kernel) {
    this.kernel = kernel;
    this.oc = kernel.oc;
    this.made = [];
    this.drawings = [];
    this.meshed = [];
  }

  keep(obj) {
    if (obj !== null && typeof obj === 'object' && typeof obj.delete === 'function') this.made.push(obj);
    return obj;
  }

  // replicad's 2D curves (Curve2D wrappers) of a drawing.
  keepDrawing(drawing) {
    this.drawings.push(drawing);
    return drawing;
  }

  // A triangulated shape stays in memory after its last handle is released
  // unless its triangulation is removed first.
  meshing(shape) {
    this.meshed.push(shape);
    return shape;
  }

  release() {
    for (const shape of this.meshed) {
      try {
        this.oc.BRepTools.Clean(shape, true);
      } catch { /* released before */ }
    }
    const curves = [];
    const collect = (shape) => {
      if (!shape) return;
      if (Array.isArray(shape.curves)) curves.push(...shape.curves);
      if (Array.isArray(shape.blueprints)) shape.blueprints.forEach(collect);
    };
    for (const d of this.drawings) collect(d.innerShape);
    for (let i = curves.length - 1; i >= 0; i--) {
      try {
        curves[i].delete();
      } catch { /* released before */ }
    }
    for (let i = this.made.length - 1; i >= 0; i--) {
      try {
        this.made[i].delete();
      } catch { /* released before */ }
    }
    this.made = [];
    this.drawings = [];
    this.meshed = [];
  }

  // --- kernel values
  pnt(p) { return this.keep(new this.oc.gp_Pnt(p[0], p[1], p[2])); }
  dir(d) { return this.keep(new this.oc.gp_Dir(d[0], d[1], d[2])); }
  vec(v) { return this.keep(new this.oc.gp_Vec(v[0], v[1], v[2])); }
  ax1(origin, d) { return this.keep(new this.oc.gp_Ax1(this.pnt(origin), this.dir(d))); }
  ax2(origin, n, x) { return this.keep(new this.oc.gp_Ax2(this.pnt(origin), this.dir(n), this.dir(x))); }
  ax3(origin, n, x) { return this.keep(new this.oc.gp_Ax3(this.pnt(origin), this.dir(n), this.dir(x))); }
  pln(plane) { return this.keep(new this.oc.gp_Pln(this.ax3(plane.origin, plane.normal, plane.xDir))); }
  xyz(p) { return [p.X(), p.Y(), p.Z()]; }

  // --- topology
  enumOf(kind) {
    const e = this.oc.TopAbs_ShapeEnum;
    return { face: e.TopAbs_FACE, edge: e.TopAbs_EDGE, solid: e.TopAbs_SOLID, shape: e.TopAbs_SHAPE }[kind];
  }

  // The distinct sub-shapes of a kind, in the kernel's order.
  items(shape, kind) {
    const oc = this.oc;
    const cast = { face: (s) => oc.TopoDS.Face(s), edge: (s) => oc.TopoDS.Edge(s), solid: (s) => oc.TopoDS.Solid(s) }[kind];
    const ex = this.keep(new oc.TopExp_Explorer(shape, this.enumOf(kind), this.enumOf('shape')));
    const seen = new Map();
    const out = [];
    for (; ex.More(); ex.Next()) {
      const cur = this.keep(ex.Current());
      const hash = oc.ReplicadShapeHasher.HashCode(cur, HASH_MAX);
      const bucket = seen.get(hash);
      if (bucket && bucket.some((s) => s.IsSame(cur))) continue;
      if (bucket) bucket.push(cur);
      else seen.set(hash, [cur]);
      out.push({ shape: this.keep(cast(cur)), hash });
    }
    return out;
  }

  solidCount(shape) {
    return this.items(shape, 'solid').length;
  }

  volume(shape) {
    const props = this.keep(new this.oc.GProp_GProps());
    this.oc.BRepGProp.VolumeProperties(shape, props, false, false, false);
    return props.Mass();
  }

  bounds(shape) {
    const box = this.keep(new this.oc.Bnd_Box());
    this.oc.BRepBndLib.AddOptimal(shape, box, false, false);
    if (box.IsVoid()) return null;
    return [this.xyz(this.keep(box.CornerMin())), this.xyz(this.keep(box.CornerMax()))];
  }

  // The kernel's algorithm objects free their working data only when told
  // to (Clear, a fresh Init); deleting them alone leaves it behind.
  isValid(shape) {
    const oc = this.oc;
    const empty = this.keep(this.keep(new oc.BRepBuilderAPI_MakeVertex(this.pnt([0, 0, 0]))).Vertex());
    const analyzer = this.keep(new oc.BRepCheck_Analyzer(shape, true, false, false));
    const valid = analyzer.IsValid();
    analyzer.Init(empty, false);
    return valid;
  }

  compound(shapes) {
    const oc = this.oc;
    const builder = this.keep(new oc.TopoDS_Builder());
    const comp = this.keep(new oc.TopoDS_Compound());
    builder.MakeCompound(comp);
    for (const s of shapes) builder.Add(comp, s);
    return comp;
  }

  // --- face and edge queries
  surfaceType(face) {
    const oc = this.oc;
    const t = this.keep(new oc.BRepAdaptor_Surface(face, false)).GetType();
    const g = oc.GeomAbs_SurfaceType;
    const names = [
      [g.GeomAbs_Plane, 'PLANE'], [g.GeomAbs_Cylinder, 'CYLINDRE'], [g.GeomAbs_Cone, 'CONE'], [g.GeomAbs_Sphere, 'SPHERE'],
      [g.GeomAbs_Torus, 'TORUS'], [g.GeomAbs_BezierSurface, 'BEZIER_SURFACE'], [g.GeomAbs_BSplineSurface, 'BSPLINE_SURFACE'],
      [g.GeomAbs_SurfaceOfRevolution, 'REVOLUTION_SURFACE'], [g.GeomAbs_SurfaceOfExtrusion, 'EXTRUSION_SURFACE'],
      [g.GeomAbs_OffsetSurface, 'OFFSET_SURFACE'],
    ];
    const hit = names.find(([v]) => v === t);
    return hit ? hit[1] : 'OTHER_SURFACE';
  }

  faceCenter(face) {
    const props = this.keep(new this.oc.GProp_GProps());
    this.oc.BRepGProp.SurfaceProperties(face, props, 1e-7, true);
    return this.xyz(this.keep(props.CentreOfMass()));
  }

  // Unit normal at the middle of the face's parameter range (orientation included).
  faceNormal(face) {
    const oc = this.oc;
    const { UMin, UMax, VMin, VMax } = oc.BRepTools.UVBounds(face, 0, 0, 0, 0);
    const p = this.keep(new oc.gp_Pnt());
    const n = this.keep(new oc.gp_Vec());
    this.keep(new oc.BRepGProp_Face(face, false)).Normal((UMin + UMax) / 2, (VMin + VMax) / 2, p, n);
    return unit([n.X(), n.Y(), n.Z()]);
  }

  curveType(adaptor) {
    const t = adaptor.GetType();
    const g = this.oc.GeomAbs_CurveType;
    const names = [
      [g.GeomAbs_Line, 'LINE'], [g.GeomAbs_Circle, 'CIRCLE'], [g.GeomAbs_Ellipse, 'ELLIPSE'], [g.GeomAbs_Hyperbola, 'HYPERBOLA'],
      [g.GeomAbs_Parabola, 'PARABOLA'], [g.GeomAbs_BezierCurve, 'BEZIER_CURVE'], [g.GeomAbs_BSplineCurve, 'BSPLINE_CURVE'],
      [g.GeomAbs_OffsetCurve, 'OFFSET_CURVE'],
    ];
    const hit = names.find(([v]) => v === t);
    return hit ? hit[1] : 'OTHER_CURVE';
  }

  edgeLength(edge) {
    const props = this.keep(new this.oc.GProp_GProps());
    this.oc.BRepGProp.LinearProperties(edge, props, true, false);
    return props.Mass();
  }

  // {type, start, end, mid, length} of an edge, or null for a degenerate
  // one; without `withLength` the length is left out (it is the dearest).
  edgeSignature(edge, withLength = true) {
    const oc = this.oc;
    if (oc.BRep_Tool.Degenerated(edge)) return null;
    const c = this.keep(new oc.BRepAdaptor_Curve(edge));
    const t0 = c.FirstParameter(), t1 = c.LastParameter();
    const at = (t) => this.xyz(this.keep(c.Value(t)));
    const sig = { type: this.curveType(c), start: at(t0), end: at(t1), mid: at((t0 + t1) / 2) };
    if (withLength) sig.length = this.edgeLength(edge);
    return sig;
  }

  // --- placement
  transformed(shape, trsf) {
    const t = this.keep(new this.oc.BRepBuilderAPI_Transform(shape, trsf, true, false));
    return this.keep(t.ModifiedShape(shape));
  }

  translated(shape, v) {
    const trsf = this.keep(new this.oc.gp_Trsf());
    trsf.SetTranslation(this.vec(v));
    return this.transformed(shape, trsf);
  }

  // Z first, then Y, then X, each about a world axis through the origin;
  // then the translation.
  placed(shape, pos, rot) {
    const oc = this.oc;
    const trsf = this.keep(new oc.gp_Trsf());
    let any = false;
    for (const [angle, axis] of [[rot[2], [0, 0, 1]], [rot[1], [0, 1, 0]], [rot[0], [1, 0, 0]]]) {
      if (angle === 0) continue;
      const step = this.keep(new oc.gp_Trsf());
      step.SetRotation(this.ax1([0, 0, 0], axis), (angle * Math.PI) / 180);
      trsf.PreMultiply(step);
      any = true;
    }
    if (pos.some((v) => v !== 0)) {
      const step = this.keep(new oc.gp_Trsf());
      step.SetTranslation(this.vec(pos));
      trsf.PreMultiply(step);
      any = true;
    }
    return any ? this.transformed(shape, trsf) : shape;
  }

  // --- booleans: general fuse/cut, then coplanar faces and collinear edges merged
  boolean(kind, a, b) {
    const oc = this.oc;
    const op = this.keep(kind === 'fuse' ? new oc.BRepAlgoAPI_Fuse(a, b) : new oc.BRepAlgoAPI_Cut(a, b));
    try {
      if (!op.IsDone() || op.HasErrors()) throw new Error(`boolean ${kind} failed`);
      op.SimplifyResult(true, true, 0.001);
      return this.keep(op.Shape());
    } finally {
      op.Clear();
    }
  }

  // --- solids
  box(size) {
    const [sx, sy, sz] = size;
    const maker = this.keep(new this.oc.BRepPrimAPI_MakeBox(this.pnt([-sx / 2, -sy / 2, -sz / 2]), this.pnt([sx / 2, sy / 2, sz / 2])));
    return this.keep(maker.Solid());
  }

  cylinder(base, direction, radius, height) {
    const ax = this.ax2(base, direction, Math.abs(direction[0]) < 0.9 ? [1, 0, 0] : [0, 0, 1]);
    return this.keep(this.keep(new this.oc.BRepPrimAPI_MakeCylinder(ax, radius, height)).Shape());
  }

  sphere(radius) {
    return this.keep(this.keep(new this.oc.BRepPrimAPI_MakeSphere(radius)).Shape());
  }

  // The unit sphere as a rational B-spline surface with its poles stretched.
  ellipsoid(a, b, c) {
    const oc = this.oc;
    const sphere = this.keep(new oc.gp_Sphere());
    sphere.SetRadius(1);
    const surface = this.keep(new oc.Geom_SphericalSurface(sphere));
    const spline = this.keep(oc.GeomConvert.SurfaceToBSplineSurface(this.keep(surface.UReversed())));
    for (let i = 1; i <= spline.NbUPoles(); i++) {
      for (let j = 1; j <= spline.NbVPoles(); j++) {
        const [x, y, z] = this.xyz(this.keep(spline.Pole(i, j)));
        spline.SetPole(i, j, this.pnt([x * a, y * b, z * c]));
      }
    }
    const shell = this.keep(this.keep(new oc.BRepBuilderAPI_MakeShell(this.keep(spline.UReversed()), false)).Shell());
    const sewing = this.keep(new oc.BRepBuilderAPI_Sewing(1e-6, true, true, true, false));
    sewing.Add(shell);
    sewing.Perform();
    const sewn = this.keep(oc.TopoDS.Shell(this.keep(sewing.SewedShape())));
    return this.keep(this.keep(new oc.ShapeFix_Solid()).SolidFromShell(sewn));
  }

  // --- wires and faces on a plane {origin, xDir, normal}; 2D (a, b) lies at
  // origin + a·xDir + b·(normal × xDir)
  planePoint(plane, [a, b]) {
    const yDir = cross(plane.normal, plane.xDir);
    return add(plane.origin, add(scale(plane.xDir, a), scale(yDir, b)));
  }

  wire(edges) {
    const maker = this.keep(new this.oc.BRepBuilderAPI_MakeWire());
    for (const e of edges) maker.Add(e);
    if (!maker.IsDone()) throw new Error('wire not built');
    return this.keep(maker.Wire());
  }

  segment(p, q) {
    return this.keep(this.keep(new this.oc.BRepBuilderAPI_MakeEdge(this.pnt(p), this.pnt(q))).Edge());
  }

  polygonWire(plane, points) {
    const pts = points.map((p) => this.planePoint(plane, p));
    return this.wire(pts.map((p, i) => this.segment(p, pts[(i + 1) % pts.length])));
  }

  // An ellipse (a circle when the radii agree) with radius ra along the
  // plane's x direction and rb along its y direction, centred at 2D c.
  ellipseWire(plane, ra, rb, c = [0, 0]) {
    const oc = this.oc;
    const centre = this.planePoint(plane, c);
    let edge;
    if (Math.abs(ra - rb) < 1e-9) {
      const circ = this.keep(new oc.gp_Circ(this.ax2(centre, plane.normal, plane.xDir), ra));
      edge = this.keep(this.keep(new oc.BRepBuilderAPI_MakeEdge(circ)).Edge());
    } else {
      const major = ra >= rb ? plane.xDir : cross(plane.normal, plane.xDir);
      const elips = this.keep(new oc.gp_Elips(this.ax2(centre, plane.normal, major), Math.max(ra, rb), Math.min(ra, rb)));
      edge = this.keep(this.keep(new oc.BRepBuilderAPI_MakeEdge(elips)).Edge());
    }
    return this.wire([edge]);
  }

  // replicad 2D curves placed on the plane as edges.
  curveWire(plane, curves) {
    const oc = this.oc;
    const ax = this.ax2(plane.origin, plane.normal, plane.xDir);
    const edges = curves.map((c) => {
      const curve3d = this.keep(oc.GeomLib.To3d(ax, c.wrapped));
      return this.keep(this.keep(new oc.BRepBuilderAPI_MakeEdge(curve3d)).Edge());
    });
    return this.wire(edges);
  }

  // A flat face bounded by the outer wire with holes, its wires oriented by
  // the kernel's face fixer.
  face(plane, outer, holes = []) {
    const oc = this.oc;
    const maker = this.keep(new oc.BRepBuilderAPI_MakeFace(this.pln(plane), outer, true));
    for (const h of holes) maker.Add(h);
    if (!maker.IsDone()) throw new Error('face not built');
    const face = this.keep(maker.Face());
    if (!holes.length) return face;
    const fixer = this.keep(new oc.ShapeFix_Face(face));
    fixer.FixOrientation();
    return this.keep(fixer.Face());
  }

  // The faces of a replicad drawing (one region, a region with holes, or several).
  drawingFaces(plane, drawing) {
    const faces = [];
    const visit = (shape) => {
      if (!shape) return;
      if (Array.isArray(shape.curves)) faces.push(this.face(plane, this.curveWire(plane, shape.curves)));
      else if (shape.constructor?.name === 'CompoundBlueprint') {
        const [outer, ...holes] = shape.blueprints;
        faces.push(this.face(plane, this.curveWire(plane, outer.curves), holes.map((h) => this.curveWire(plane, h.curves))));
      } else if (Array.isArray(shape.blueprints)) shape.blueprints.forEach(visit);
    };
    visit(drawing.innerShape);
    if (!faces.length) throw new Error('empty drawing');
    return faces;
  }

  extrude(faceOrFaces, direction, length) {
    const shape = Array.isArray(faceOrFaces) ? (faceOrFaces.length === 1 ? faceOrFaces[0] : this.compound(faceOrFaces)) : faceOrFaces;
    const maker = this.keep(new this.oc.BRepPrimAPI_MakePrism(shape, this.vec(scale(unit(direction), length)), false, true));
    return this.keep(maker.Shape());
  }

  // An outline swept along the plane normal while its size changes linearly
  // to endFactor about the plane origin (0 ends in a point).
  taperedExtrude(plane, outer, length, endFactor) {
    const oc = this.oc;
    const spine = this.wire([this.segment(plane.origin, add(plane.origin, scale(unit(plane.normal), length)))]);
    const law = this.keep(new oc.Law_Linear());
    law.Set(0, 1, length, endFactor);
    const trimmed = this.keep(law.Trim(0, length, 1e-6));
    const pipe = this.keep(new oc.BRepOffsetAPI_MakePipeShell(spine));
    pipe.SetTransitionMode(oc.BRepBuilderAPI_TransitionMode.BRepBuilderAPI_RightCorner);
    pipe.SetLaw(outer, trimmed, false, false);
    pipe.Build();
    if (!pipe.IsDone()) throw new Error('tapered extrusion failed');
    pipe.MakeSolid();
    return this.keep(pipe.Shape());
  }

  revolve(face, angle) {
    const maker = this.keep(new this.oc.BRepPrimAPI_MakeRevol(face, this.ax1([0, 0, 0], [0, 1, 0]), (angle * Math.PI) / 180, false));
    return this.keep(maker.Shape());
  }

  loft(wires) {
    const maker = this.keep(new this.oc.BRepOffsetAPI_ThruSections(true, false, 1e-6));
    for (const w of wires) maker.AddWire(w);
    maker.Build();
    if (!maker.IsDone()) throw new Error('loft failed');
    return this.keep(maker.Shape());
  }
}

// ---------------------------------------------------------------------------
// 2D outlines drawn with replicad's pen

// Sketch profile: lines and three-point arcs, corners rounded where asked.
// A corner the pen cannot round (radius too large for its segments) would
// silently stay sharp; it is refused instead.
function profileDrawing(job, profile, map) {
  const segs = profile.segs;
  const startR = profile.startR > 0 ? profile.startR : 0;
  const drawCurves = (withCorners) => {
    let pen = draw(map(profile.start));
    segs.forEach((s) => {
      pen = s.t === 'A' ? pen.threePointsArcTo(map(s.p), map(s.m)) : pen.lineTo(map(s.p));
      if (withCorners && s.r > 0) pen = pen.customCorner(s.r);
    });
    return job.keepDrawing(withCorners && startR > 0 ? pen.closeWithCustomCorner(startR) : pen.close());
  };
  const sharp = drawCurves(false).innerShape.curves;
  // Corner k lies between curve k and the next one; corners that are already
  // smooth need no rounding.
  const wanted = new Set();
  segs.forEach((s, i) => {
    if (s.r > 0 && i + 1 < sharp.length) wanted.add(i);
  });
  if (startR > 0) wanted.add(sharp.length - 1);
  let expected = sharp.length;
  for (const k of wanted) {
    const a = sharp[k].tangentAt(1), b = sharp[(k + 1) % sharp.length].tangentAt(0);
    const la = Math.hypot(a[0], a[1]) || 1, lb = Math.hypot(b[0], b[1]) || 1;
    if (Math.abs((a[0] * b[1] - a[1] * b[0]) / (la * lb)) > 1e-9) expected += 1;
  }
  const drawing = wanted.size ? drawCurves(true) : drawCurves(false);
  if (drawing.innerShape.curves.length < expected) throw new Error('corner radius does not fit');
  return drawing;
}

// Outline commands of a flat preset, scaled to the size, drawn on the plane.
function presetDrawing(job, shape, params, sx, sz) {
  let pen = null;
  const at = ([a, b]) => flat([a * sx, b * sz]);
  for (const c of profileCommands(shape, params)) {
    if (c.op === 'M') pen = draw(at(c.p));
    else if (c.op === 'L') pen = pen.lineTo(at(c.p));
    else if (c.op === 'C') pen = pen.cubicBezierCurveTo(at(c.p), at(c.c1), at(c.c2));
    else if (c.op === 'Z') return job.keepDrawing(pen.close());
  }
  throw new Error('open outline');
}

// ---------------------------------------------------------------------------
// Evaluation of the recipe tree

function primitive(job, node) {
  const [sx, sy, sz] = node.size;
  const profile = node.type === 'extrusion' ? node.profile : { box: 'rectangle', cylinder: 'circle' }[node.type];
  let shape;
  if (node.type === 'box' || profile === 'rectangle') shape = job.box(node.size);
  else if (node.type === 'sphere') {
    shape = sx === sy && sy === sz ? job.sphere(sx / 2) : job.ellipsoid(sx / 2, sy / 2, sz / 2);
  } else {
    const plane = horizontalPlane(-sy / 2);
    const outline = job.ellipseWire(plane, sx / 2, sz / 2);
    shape = node.type === 'cone' ? job.taperedExtrude(plane, outline, sy, 0) : job.extrude(job.face(plane, outline), plane.normal, sy);
  }
  return cutHoles(job, shape, node.holes, sy);
}

// Vertical through-holes, cut one after another in list order.
function cutHoles(job, shape, holes, height) {
  let out = shape;
  for (const h of Array.isArray(holes) ? holes : []) {
    const tool = job.cylinder([h.x, -height / 2 - 1, h.z], [0, 1, 0], h.diameter / 2, height + 2);
    out = job.boolean('cut', out, tool);
  }
  return out;
}

function preset(job, node) {
  const [sx, sy, sz] = node.size;
  const p = node.params;
  switch (node.shape) {
    case 'heart':
    case 'star':
    case 'polygon': {
      const plane = horizontalPlane(-sy / 2);
      return job.extrude(job.drawingFaces(plane, presetDrawing(job, node.shape, p, sx, sz)), plane.normal, sy);
    }
    case 'prow': {
      const plane = { origin: [0, 0, sz / 2], xDir: [1, 0, 0], normal: [0, 0, -1] };
      // On this plane the y direction is −Y; the ellipse is symmetric in it.
      return job.taperedExtrude(plane, job.ellipseWire(plane, sx / 2, sy / 2), sz, 0);
    }
    case 'wedge': {
      const plane = { origin: [0, 0, -sz / 2], xDir: [1, 0, 0], normal: [0, 0, 1] };
      const tri = [[-sx / 2, -sy / 2], [sx / 2, -sy / 2], [-sx / 2, sy / 2]];
      return job.extrude(job.face(plane, job.polygonWire(plane, tri)), plane.normal, sz);
    }
    case 'tube': {
      const plane = horizontalPlane(-sy / 2);
      const outer = job.ellipseWire(plane, sx / 2, sz / 2);
      const inner = job.ellipseWire(plane, (sx - 2 * p.wall) / 2, (sz - 2 * p.wall) / 2);
      return job.extrude(job.face(plane, outer, [inner]), plane.normal, sy);
    }
    case 'torus': {
      const plane = { origin: [0, 0, 0], xDir: [1, 0, 0], normal: [0, 0, 1] };
      const circle = job.ellipseWire(plane, p.tube / 2, p.tube / 2, [(sx - p.tube) / 2, 0]);
      return job.revolve(job.face(plane, circle), 360);
    }
    case 'rounded': {
      const box = job.box(node.size);
      return filletEdges(job, 'fillet', box, job.items(box, 'edge').map((e) => e.shape), p.radius);
    }
    default:
      throw new Error(`unknown preset ${node.shape}`);
  }
}

function photoProfile(job, node) {
  const h = node.height;
  const plane = horizontalPlane(-h / 2);
  const pts = node.points.map(flat);
  let pen = draw(pts[0]);
  for (const p of pts.slice(1)) pen = pen.lineTo(p);
  let drawing = job.keepDrawing(pen.close());
  if (node.offset) drawing = job.keepDrawing(drawing.offset(node.offset, { lineJoinType: 'round' }));
  return cutHoles(job, job.extrude(job.drawingFaces(plane, drawing), plane.normal, h), node.holes, h);
}

function sketch(job, node) {
  const h = node.height;
  const plane = horizontalPlane(-h / 2);
  const drawing = profileDrawing(job, node.profile, flat);
  if (node.taper > 0) {
    const blueprint = drawing.innerShape;
    return job.taperedExtrude(plane, job.curveWire(plane, blueprint.curves), h, 1 - node.taper);
  }
  return job.extrude(job.drawingFaces(plane, drawing), plane.normal, h);
}

function revolve(job, node) {
  const plane = { origin: [0, 0, 0], xDir: [1, 0, 0], normal: [0, 0, 1] };
  const faces = job.drawingFaces(plane, profileDrawing(job, node.profile, (p) => p));
  return job.revolve(faces[0], node.angle);
}

function loftSection(job, plane, s) {
  const w = s.w, d = s.d ?? s.w;
  if (s.shape === 'circle') return job.ellipseWire(plane, w / 2, d / 2);
  if (s.shape === 'rect') return job.polygonWire(plane, [[-w / 2, -d / 2], [w / 2, -d / 2], [w / 2, d / 2], [-w / 2, d / 2]].map(flat));
  const pts = [];
  for (let i = 0; i < s.n; i++) {
    const a = ((360 * i) / s.n - 90) * (Math.PI / 180);
    pts.push(flat([(w / 2) * Math.cos(a), (d / 2) * Math.sin(a)]));
  }
  return job.polygonWire(plane, pts);
}

function loft(job, node) {
  const h = node.height;
  return job.loft([loftSection(job, horizontalPlane(-h / 2), node.bottom), loftSection(job, horizontalPlane(h / 2), node.top)]);
}

function booleanNode(job, node, depth) {
  const left = evaluate(job, node.left, depth + 1);
  const right = evaluate(job, node.right, depth + 1);
  const before = job.volume(left);
  if (node.op === 'cut') {
    const out = job.boolean('cut', left, right);
    if (!(before - job.volume(out) >= Math.max(1e-5, before * 1e-9))) refuse(M.cutMisses);
    return out;
  }
  const out = job.boolean('fuse', left, right);
  if (job.solidCount(out) !== 1) refuse(M.unionApart);
  return out;
}

// The recorded signature and a kernel edge name the same edge; the edge's
// length is measured only when everything else agrees.
function sameEdge(job, sig, e) {
  if (sig.type !== e.sig.type || dist(sig.mid, e.sig.mid) >= EDGE_TOLERANCE) return false;
  const near = (a, b) => dist(a, b) < EDGE_TOLERANCE;
  const ends = (near(sig.start, e.sig.start) && near(sig.end, e.sig.end)) || (near(sig.start, e.sig.end) && near(sig.end, e.sig.start));
  if (!ends) return false;
  if (e.sig.length === undefined) e.sig.length = job.edgeLength(e.edge);
  return Math.abs(sig.length - e.sig.length) < EDGE_TOLERANCE;
}

function filletEdges(job, kind, shape, edges, radius) {
  const oc = job.oc;
  const maker = job.keep(kind === 'fillet'
    ? new oc.BRepFilletAPI_MakeFillet(shape, oc.ChFi3d_FilletShape.ChFi3d_Rational)
    : new oc.BRepFilletAPI_MakeChamfer(shape));
  try {
    for (const e of edges) maker.Add(radius, e);
    maker.Build();
    if (!maker.IsDone()) throw new Error(`${kind} failed`);
    return job.keep(maker.Shape());
  } finally {
    maker.Reset();
  }
}

function filletNode(job, node, depth) {
  const source = evaluate(job, node.source, depth + 1);
  const edges = job.items(source, 'edge')
    .map((e) => ({ edge: e.shape, sig: job.edgeSignature(e.shape, false) }))
    .filter((e) => e.sig);
  const chosen = new Set();
  for (const sig of node.edges) {
    const hits = edges.filter((e) => sameEdge(job, sig, e));
    if (hits.length !== 1) refuse(M.edgeLost);
    chosen.add(hits[0]);
  }
  return filletEdges(job, node.kind, source, [...chosen].map((e) => e.edge), node.radius);
}

// The first flat face of the shape at the recorded centre with the recorded normal.
function findFace(job, shape, ref, message) {
  for (const { shape: face } of job.items(shape, 'face')) {
    if (job.surfaceType(face) !== 'PLANE') continue;
    const c = job.faceCenter(face);
    if (dist(c, ref.center) > FACE_TOLERANCE) continue;
    const n = job.faceNormal(face);
    if (dot(n, ref.normal) > FACE_NORMAL_DOT) return { face, center: c, normal: n };
  }
  return refuse(message);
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

function featureNode(job, node, depth) {
  const source = evaluate(job, node.source, depth + 1);
  const found = findFace(job, source, node.face, M.featureFace);
  const n = found.normal;
  const { u, v } = faceFrame(n);
  const cut = node.mode === 'cut';
  let origin = add(found.center, add(scale(u, node.u), scale(v, node.v)));
  if (cut) origin = add(origin, scale(n, 0.01));
  const plane = { origin, xDir: u, normal: n };
  let faces;
  if (node.profile === 'circle') faces = [job.face(plane, job.ellipseWire(plane, node.width / 2, node.width / 2))];
  else if (node.profile === 'rectangle') {
    const w = node.width / 2, d = node.depth / 2;
    faces = [job.face(plane, job.polygonWire(plane, [[-w, -d], [w, -d], [w, d], [-w, d]]))];
  } else {
    const regions = textRegions(node.loops);
    if (!regions.length) refuse(M.noOutline);
    faces = regions.map((r) => job.face(plane, job.polygonWire(plane, r.outline), r.holes.map((h) => job.polygonWire(plane, h))));
  }
  const tool = job.extrude(faces, cut ? scale(n, -1) : n, cut ? node.height + 0.01 : node.height);
  const before = job.volume(source);
  const least = Math.max(1e-5, before * 1e-9);
  if (cut) {
    const out = job.boolean('cut', source, tool);
    if (!(before - job.volume(out) >= least)) refuse(M.featureMisses);
    return out;
  }
  const out = job.boolean('fuse', source, tool);
  if (!(job.volume(out) - before >= least) || job.solidCount(out) !== 1) refuse(M.featureApart);
  return out;
}

// Faces that contain the point (within 1e-6).
function facesAt(job, shape, point) {
  const oc = job.oc;
  const vertex = job.keep(job.keep(new oc.BRepBuilderAPI_MakeVertex(job.pnt(point))).Vertex());
  const out = [];
  for (const { shape: face } of job.items(shape, 'face')) {
    const d = job.keep(new oc.BRepExtrema_DistShapeShape());
    d.LoadS1(vertex);
    d.LoadS2(face);
    d.Perform();
    if (d.IsDone() && d.Value() <= 1e-6) out.push(face);
  }
  return out;
}

function shellNode(job, node, depth) {
  const oc = job.oc;
  const source = evaluate(job, node.source, depth + 1);
  const found = findFace(job, source, node.face, M.shellFace);
  const list = job.keep(new oc.NCollection_List_TopoDS_Shape());
  for (const f of facesAt(job, source, found.center)) list.Append(f);
  const maker = job.keep(new oc.BRepOffsetAPI_MakeThickSolid());
  maker.MakeThickSolidByJoin(source, list, -node.thickness, 0.001, oc.BRepOffset_Mode.BRepOffset_Skin, false, false,
    oc.GeomAbs_JoinType.GeomAbs_Arc, false);
  maker.Build();
  if (!maker.IsDone()) throw new Error('shell failed');
  const out = job.keep(maker.Shape());
  if (!(job.volume(out) < job.volume(source))) refuse(M.shellFailed);
  return out;
}

function draftNode(job, node, depth) {
  const oc = job.oc;
  const source = evaluate(job, node.source, depth + 1);
  const found = findFace(job, source, node.face, M.draftFace);
  const n = found.normal;
  let out;
  try {
    const neutral = job.pln({ origin: found.center, xDir: faceFrame(n).u, normal: n });
    const direction = job.dir(n);
    const maker = job.keep(new oc.BRepOffsetAPI_DraftAngle(source));
    const limit = Math.sin(1e-6);
    // A negative angle narrows the body away from the chosen face.
    const angle = (node.angle * Math.PI) / 180;
    for (const { shape: face } of job.items(source, 'face')) {
      if (Math.abs(dot(job.faceNormal(face), n)) > limit) continue;
      maker.Add(face, direction, angle, neutral, false);
      if (!maker.AddDone()) throw new Error('draft face refused');
    }
    maker.Build();
    if (!maker.IsDone()) throw new Error('draft failed');
    out = job.keep(maker.ModifiedShape(source));
  } catch (e) {
    failureText(job.kernel, e);
    refuse(M.draftKernel);
  }
  if (!out || out.IsNull() || !(job.volume(out) > 0)) refuse(M.draftFailed);
  return out;
}

function evaluate(job, node, depth = 0) {
  switch (node.kind) {
    case 'primitive': return primitive(job, node);
    case 'preset': return preset(job, node);
    case 'photo-profile': return photoProfile(job, node);
    case 'sketch': return sketch(job, node);
    case 'revolve': return revolve(job, node);
    case 'loft': return loft(job, node);
    case 'transform': return job.placed(evaluate(job, node.source, depth + 1), node.pos, node.rot);
    case 'boolean': return booleanNode(job, node, depth);
    case 'fillet':
    case 'chamfer': return filletNode(job, node, depth);
    case 'feature': return featureNode(job, node, depth);
    case 'shell': return shellNode(job, node, depth);
    case 'draft': return draftNode(job, node, depth);
    default: throw new Error(`unknown node ${node.kind}`);
  }
}

// ---------------------------------------------------------------------------
// Results

const heapList = (oc, Kind, ptr, size) => {
  const start = (ptr >>> 0) / Kind.BYTES_PER_ELEMENT;
  return Array.from(new Kind(oc.wasmMemory.buffer).subarray(start, start + size));
};

function meshOf(job, shape) {
  const oc = job.oc;
  const raw = job.keep(oc.ReplicadMeshExtractor.extract(job.meshing(shape), MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE, false));
  const vertices = heapList(oc, Float32Array, raw.getVerticesPtr(), raw.getVerticesSize());
  const normals = heapList(oc, Float32Array, raw.getNormalsPtr(), raw.getNormalsSize());
  const triangles = heapList(oc, Uint32Array, raw.getTrianglesPtr(), raw.getTrianglesSize());
  const groups = heapList(oc, Int32Array, raw.getFaceGroupsPtr(), raw.getFaceGroupsSize());
  const faceGroups = [];
  for (let i = 0; i < groups.length; i += 3) faceGroups.push({ start: groups[i], count: groups[i + 1], faceId: groups[i + 2] });
  return { vertices, normals, triangles, faceGroups };
}

function edgeMeshOf(job, shape) {
  const oc = job.oc;
  const raw = job.keep(oc.ReplicadEdgeMeshExtractor.extract(job.meshing(shape), MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE));
  const lines = heapList(oc, Float32Array, raw.getLinesPtr(), raw.getLinesSize());
  const groups = heapList(oc, Int32Array, raw.getEdgeGroupsPtr(), raw.getEdgeGroupsSize());
  const edgeGroups = [];
  for (let i = 0; i < groups.length; i += 3) edgeGroups.push({ start: groups[i], count: groups[i + 1], edgeId: groups[i + 2] });
  return { lines, edgeGroups };
}

function facesOf(job, shape) {
  return job.items(shape, 'face').map(({ shape: face, hash }, index) => {
    const type = job.surfaceType(face);
    const record = { index, id: hash, type, center: job.faceCenter(face) };
    if (type === 'PLANE') {
      const normal = job.faceNormal(face);
      Object.assign(record, { normal }, faceFrame(normal));
    }
    return record;
  });
}

function edgesOf(job, shape) {
  const out = [];
  for (const { shape: edge, hash } of job.items(shape, 'edge')) {
    const sig = job.edgeSignature(edge);
    if (sig) out.push({ index: out.length, id: hash, ...sig });
  }
  return out;
}

function stepBlob(job, shape) {
  const oc = job.oc;
  const writer = job.keep(new oc.STEPControl_Writer());
  oc.Interface_Static.SetIVal('write.step.schema', 5);
  const progress = job.keep(new oc.Message_ProgressRange());
  writer.Transfer(shape, oc.STEPControl_StepModelType.STEPControl_AsIs, true, progress);
  const name = '/morvanel-export.step';
  if (writer.Write(name) !== oc.IFSelect_ReturnStatus.IFSelect_RetDone) throw new Error('STEP not written');
  try {
    return new Blob([oc.FS.readFile(name)], { type: 'application/STEP' });
  } finally {
    oc.FS.unlink(name);
  }
}

const round9 = (v) => Math.round(v * 1e9) / 1e9 + 0;

function runAnalysis(job, root, options) {
  if (!validRecipe(root)) refuse(M.invalid);
  const normalize = options?.normalizeResult === true;
  let shape = evaluate(job, root);
  if (!job.isValid(shape)) refuse(M.notValid);
  const volume = job.solidCount(shape) > 0 ? job.volume(shape) : NaN;
  if (!Number.isFinite(volume) || volume < 1e-6) refuse(M.empty);
  const box = job.bounds(shape);
  if (!box) refuse(M.empty);
  const [lo, hi] = box;
  const size = sub(hi, lo);
  const centre = scale(add(hi, lo), 0.5);
  let origin = [0, 0, 0];
  let resultRoot = root;
  if (normalize) {
    if (size.some((s) => s < 0.001 || s > 1000.000001) || centre.some((c) => Math.abs(c) > 5000)) refuse(M.tooBig);
    const rounded = centre.map(round9);
    if (rounded.some((c) => Math.abs(c) > 1e-9)) {
      origin = rounded;
      resultRoot = { kind: 'transform', source: root, pos: origin.map((c) => -c + 0), rot: [0, 0, 0] };
      shape = job.translated(shape, resultRoot.pos);
    }
  }
  if (resultRoot !== root && !validRecipe(resultRoot)) refuse(M.tooLong);
  if (options?.exportStep === true) return stepBlob(job, shape);
  return {
    root: resultRoot,
    origin,
    size,
    volume,
    solidCount: job.solidCount(shape),
    mesh: meshOf(job, shape),
    edgeMesh: edgeMeshOf(job, shape),
    faces: facesOf(job, shape),
    edges: edgesOf(job, shape),
  };
}

// The analysis of a recipe, or its STEP file with `exportStep`. Throws the
// Czech message of the refusal.
export function analyze(kernel, root, options = {}) {
  setOC(kernel.oc);
  const job = new Job(kernel);
  try {
    return runAnalysis(job, root, options);
  } catch (e) {
    throw new Error(errorText(e, kernel), { cause: e });
  } finally {
    job.release();
  }
}

// ---------------------------------------------------------------------------
// STEP import

const positive = (v, fallback) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : fallback);

function runImport(job, bytes, options) {
  const oc = job.oc;
  const tolerance = positive(options?.tolerance, 0.08);
  const angular = positive(options?.angularTolerance, 0.25);
  const data = bytes instanceof Uint8Array ? bytes : ArrayBuffer.isView(bytes)
    ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength) : new Uint8Array(bytes);
  const name = '/morvanel-import.step';
  oc.FS.writeFile(name, data);
  let shape;
  try {
    const reader = job.keep(new oc.STEPControl_Reader());
    if (reader.ReadFile(name) !== oc.IFSelect_ReturnStatus.IFSelect_RetDone) refuse(M.stepEmpty);
    const progress = job.keep(new oc.Message_ProgressRange());
    if (!(reader.TransferRoots(progress) > 0)) refuse(M.stepEmpty);
    shape = job.keep(reader.OneShape());
  } finally {
    oc.FS.unlink(name);
  }
  if (!shape || shape.IsNull()) refuse(M.stepEmpty);
  const solids = job.items(shape, 'solid').slice(0, STEP_MAX_SOLIDS).map((s) => s.shape);
  const parts = [];
  let total = 0;
  const rawMin = [Infinity, Infinity, Infinity], rawMax = [-Infinity, -Infinity, -Infinity];
  for (const solid of solids.length ? solids : [shape]) {
    const raw = job.keep(oc.ReplicadMeshExtractor.extract(job.meshing(solid), tolerance, angular, true));
    const nv = raw.getVerticesSize(), nt = raw.getTrianglesSize();
    if (!nv || !nt) continue;
    total += nt / 3;
    if (total > STEP_MAX_TRIANGLES) refuse(M.stepTooMany);
    const heap = oc.wasmMemory.buffer;
    const vs = new Float32Array(heap, raw.getVerticesPtr() >>> 0, nv);
    const ts = new Uint32Array(heap, raw.getTrianglesPtr() >>> 0, nt);
    const positions = new Float32Array(nt * 3);
    const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < nt; i++) {
      const o = ts[i] * 3;
      for (let k = 0; k < 3; k++) {
        const value = vs[o + k];
        positions[i * 3 + k] = value;
        if (value < min[k]) min[k] = value;
        if (value > max[k]) max[k] = value;
      }
    }
    for (let k = 0; k < 3; k++) {
      rawMin[k] = Math.min(rawMin[k], min[k]);
      rawMax[k] = Math.max(rawMax[k], max[k]);
    }
    parts.push({ positions, triangles: nt / 3, min, max });
  }
  if (!parts.length) refuse(M.stepNoParts);
  return { parts, totalTriangles: total, rawMin, rawMax, rawSize: sub(rawMax, rawMin) };
}

// Triangle meshes of the first 32 solids of a STEP file, in its own units
// and axes. Throws the Czech message of the refusal.
export function importStep(kernel, bytes, options = {}) {
  setOC(kernel.oc);
  const job = new Job(kernel);
  try {
    return runImport(job, bytes, options);
  } catch (e) {
    throw new Error(errorText(e, kernel), { cause: e });
  } finally {
    job.release();
  }
}
