// One job of the exact-solid evaluator: every kernel object it makes, kept
// and released in reverse order of creation when the job ends, also when it
// fails, with the kernel calls the evaluator builds on (topology, queries,
// placement, booleans, primitives, wires and faces, sweeps). Some kernel
// algorithms keep their working data after deletion unless cleared first
// (booleans, the shape analyser, triangulations); the job clears them.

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


export const MESH_TOLERANCE = 0.025;
export const MESH_ANGULAR_TOLERANCE = 0.15;
export const STEP_MAX_SOLIDS = 32;
export const STEP_MAX_TRIANGLES = 250000;

export const HASH_MAX = 2147483647;
export const FACE_TOLERANCE = 1e-4;
export const FACE_NORMAL_DOT = 0.99999;
export const EDGE_TOLERANCE = 1e-4;
const CZECH_LETTER = /[áčďéěíňóřšťúůýž]/i;

// The kernel's own exceptions arrive as WebAssembly exceptions; their text
// comes from the kernel module, and they are freed once read.
export function failureText(kernel, error) {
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
  return typeof text === 'string' && CZECH_LETTER.test(text) ? text : CAD_MESSAGES.refused;
}

export const refuse = (message) => {
  throw new Error(message);
};

// ---------------------------------------------------------------------------
// Small vector helpers (plain numbers)

export const add = (a, b) => [a[0] + b[0], a[1] + b[1], a[2] + b[2]];
export const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
export const scale = (a, s) => [a[0] * s, a[1] * s, a[2] * s];
export const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
export const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
export const norm = (a) => Math.hypot(a[0], a[1], a[2]);
export const unit = (a) => scale(a, 1 / (norm(a) || 1));
export const dist = (a, b) => norm(sub(a, b));

// The frame of a flat face with unit normal n: u and v lie in the face.
export function faceFrame(n) {
  const r = Math.abs(n[0]) < 0.9 ? [1, 0, 0] : [0, 0, 1];
  const u = unit(sub(r, scale(n, dot(r, n))));
  return { u, v: cross(n, u) };
}

// A value kept in `notes` under `key`, measured the first time it is asked for.
export const noted = (notes, key, measure) => (key in notes ? notes[key] : (notes[key] = measure()));

// ---------------------------------------------------------------------------
// One job: every kernel object it makes, released in reverse order at the end

export class Job {
  constructor(kernel) {
    this.kernel = kernel;
    this.oc = kernel.oc;
    this.made = [];
    this.outlines = [];
    this.meshed = [];
    // Notes of values measured on shapes, by shape: the memo's notes for
    // the shapes it keeps, the job's own for the rest.
    this.notes = new Map();
    this.memo = null;
  }

  keep(obj) {
    if (obj !== null && typeof obj === 'object' && typeof obj.delete === 'function') this.made.push(obj);
    return obj;
  }

  // A 2D outline of replicad (Blueprint, CompoundBlueprint or Blueprints):
  // its curves wrap kernel objects and are released with the job.
  keepOutline(outline) {
    this.outlines.push(outline);
    return outline;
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
    this.outlines.forEach(collect);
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
    this.outlines = [];
    this.meshed = [];
    this.notes.clear();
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

  // How many sub-shapes of a kind the shape holds, shared ones counted each
  // time they are met (a cheap measure of its size).
  count(shape, kind) {
    const ex = this.keep(new this.oc.TopExp_Explorer(shape, this.enumOf(kind), this.enumOf('shape')));
    let n = 0;
    for (; ex.More(); ex.Next()) n++;
    return n;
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

  // A box that surely holds the shape (enlarged by its tolerances), quicker
  // than the tight one; [min, max] or null.
  roughBounds(shape) {
    const box = this.keep(new this.oc.Bnd_Box());
    this.oc.BRepBndLib.Add(shape, box, false);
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

  // --- measured values, each measured once per shape (see `notes`)
  notesOf(shape) {
    let notes = this.notes.get(shape) ?? this.memo?.notes(shape);
    if (!notes) this.notes.set(shape, (notes = {}));
    return notes;
  }

  volumeOf(shape) {
    return noted(this.notesOf(shape), 'volume', () => this.volume(shape));
  }

  // The faces of a shape in kernel order: {face, hash, type, center, normal
  // (flat ones only), box}, each value measured when first read. A face's
  // values depend on that face alone (its geometry, place and orientation),
  // so the memo shares them between every shape that holds the face.
  faceList(shape) {
    const known = this.partNotes(shape, 'face');
    const job = this;
    return this.items(shape, 'face').map(({ shape: face, hash }, i) => {
      const note = known(i, face, hash);
      return {
        face,
        hash,
        get type() { return noted(note, 'type', () => job.surfaceType(face)); },
        get center() { return noted(note, 'center', () => job.faceCenter(face)); },
        get normal() { return noted(note, 'normal', () => (this.type === 'PLANE' ? job.faceNormal(face) : undefined)); },
        get box() { return noted(note, 'box', () => job.roughBounds(face)); },
      };
    });
  }

  // The edges of a shape in kernel order: {edge, hash, sig, length}: `sig`
  // {type, start, end, mid}, null for a degenerate edge; the length (the
  // dearest) measured when first read. Shared through the memo like faces.
  edgeList(shape) {
    const known = this.partNotes(shape, 'edge');
    const job = this;
    return this.items(shape, 'edge').map(({ shape: edge, hash }, i) => {
      const note = known(i, edge, hash);
      return {
        edge,
        hash,
        sig: noted(note, 'sig', () => job.edgeSignature(edge, false)),
        get length() { return noted(note, 'length', () => job.edgeLength(edge)); },
      };
    });
  }

  // The notes of the shape's faces or edges, by place in the kernel's order.
  partNotes(shape, kind) {
    const notes = this.notesOf(shape);
    const list = (notes[`${kind}s`] ??= []);
    return (i, part, hash) => (list[i] ??= this.memo?.partNote(notes, part, hash) ?? {});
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
  // `copy`: the geometry copied into the new place; without it the shape is
  // only located there, sharing its faces with the original.
  transformed(shape, trsf, copy = true) {
    const t = this.keep(new this.oc.BRepBuilderAPI_Transform(shape, trsf, copy, false));
    return this.keep(t.ModifiedShape(shape));
  }

  // A shift needs no copy: the copy of a filleted solid (its blend surfaces)
  // stays in the kernel's heap after every handle is released, which the
  // final recentring of each analysis would leave behind every time.
  translated(shape, v) {
    const trsf = this.keep(new this.oc.gp_Trsf());
    trsf.SetTranslation(this.vec(v));
    return this.transformed(shape, trsf, false);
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

  // One general fuse of many shapes (touching and overlapping ones merge),
  // then coplanar faces and collinear edges merged.
  fuseAll(shapes) {
    if (shapes.length === 1) return shapes[0];
    const oc = this.oc;
    const list = (items) => {
      const l = this.keep(new oc.NCollection_List_TopoDS_Shape());
      for (const s of items) l.Append(s);
      return l;
    };
    const op = this.keep(new oc.BRepAlgoAPI_Fuse());
    try {
      op.SetArguments(list(shapes.slice(0, 1)));
      op.SetTools(list(shapes.slice(1)));
      op.Build(this.keep(new oc.Message_ProgressRange()));
      if (!op.IsDone() || op.HasErrors()) throw new Error('fuse of many failed');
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
