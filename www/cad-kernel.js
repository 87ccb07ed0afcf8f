// The exact-solid evaluator: turns a recipe into a solid with the OpenCascade
// kernel (loaded through replicad) and lists its display mesh, edge lines,
// faces and edges; reads STEP files into triangle meshes. Plain functions, so
// the CAD worker and Node alike can run them.
//
// Every kernel object a job creates is kept in the job's list and released
// in reverse order of creation when the job ends, also when it fails
// (cad-kernel-job.js). Only the 2D drawing helpers of replicad are used (pen
// outlines, corner rounding, outline offset; cad-kernel-outline.js): its 3D
// helpers leave kernel objects behind, so everything that touches 3D shapes
// calls the kernel directly.

import { validRecipe } from './cad-schema.js';
import { setOC } from './vendor/cad/replicad.js';
import {
  Job, CAD_MESSAGES, refuse, failureText, errorText, add, sub, scale, dot, dist, faceFrame,
  FACE_TOLERANCE, FACE_NORMAL_DOT, EDGE_TOLERANCE, STEP_MAX_SOLIDS, STEP_MAX_TRIANGLES,
} from './cad-kernel-job.js';
import {
  horizontalPlane, flat, curveWire, outlineFaces, profileOutline, presetOutline, polygonOutline, textRegions,
} from './cad-kernel-outline.js';
import { resultLists, stepBlob } from './cad-kernel-result.js';
import { edgeCounterpart, faceCounterpart } from './cad-kernel-refind.js';

export {
  CAD_MESSAGES, errorText, faceFrame, MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE, STEP_MAX_SOLIDS, STEP_MAX_TRIANGLES,
} from './cad-kernel-job.js';
export { textRegions } from './cad-kernel-outline.js';
export { createMemo } from './cad-kernel-memo.js';

const M = CAD_MESSAGES;

// ---------------------------------------------------------------------------
// Loading

const DEFAULT_WASM = () => new URL('./vendor/cad/replicad_single.wasm', import.meta.url).href;

// The initialised kernel. In Node the address may be a file URL or omitted.
// `compiled` (optional): a promise of the kernel's WebAssembly module already
// being compiled, so a worker can start that before anything else.
export async function loadKernel(wasmURL, { compiled } = {}) {
  const url = typeof wasmURL === 'string' && wasmURL ? wasmURL : wasmURL instanceof URL ? wasmURL.href : DEFAULT_WASM();
  const { default: init } = await import('./vendor/cad/replicad_single.js');
  const options = { locateFile: () => url, print: () => {} };
  let failed = null;
  const failure = new Promise((resolve, reject) => {
    failed = reject;
  });
  if (compiled) {
    options.instantiateWasm = (imports, done) => {
      Promise.resolve(compiled)
        .then((module) => WebAssembly.instantiate(module, imports).then((instance) => done(instance, module)))
        .catch(failed);
      return {};
    };
  }
  const started = init(options);
  // whichever loses the race settles unobserved
  started.catch(() => {});
  failure.catch(() => {});
  const oc = await Promise.race([started, failure]);
  return { oc };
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
      return job.extrude(outlineFaces(job, plane, presetOutline(job, node.shape, p, sx, sz)), plane.normal, sy);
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
  const outline = polygonOutline(job, node.points.map(flat), node.offset);
  return cutHoles(job, job.extrude(outlineFaces(job, plane, outline), plane.normal, h), node.holes, h);
}

function sketch(job, node) {
  const h = node.height;
  const plane = horizontalPlane(-h / 2);
  const outline = profileOutline(job, node.profile, flat);
  if (node.taper > 0) return job.taperedExtrude(plane, curveWire(job, plane, outline.curves), h, 1 - node.taper);
  return job.extrude(outlineFaces(job, plane, outline), plane.normal, h);
}

function revolve(job, node) {
  const plane = { origin: [0, 0, 0], xDir: [1, 0, 0], normal: [0, 0, 1] };
  const faces = outlineFaces(job, plane, profileOutline(job, node.profile, (p) => p));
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

function booleanNode(job, node, depth, prev) {
  const left = evaluate(job, node.left, depth + 1, prev?.left);
  const right = evaluate(job, node.right, depth + 1, prev?.right);
  const before = job.volumeOf(left);
  if (node.op === 'cut') {
    const out = job.boolean('cut', left, right);
    if (!(before - job.volumeOf(out) >= Math.max(1e-5, before * 1e-9))) refuse(M.cutMisses);
    return out;
  }
  const out = job.boolean('fuse', left, right);
  if (job.solidCount(out) !== 1) refuse(M.unionApart);
  return out;
}

// The recorded signature and a kernel edge name the same edge; the edge's
// length is measured only when everything else agrees.
function sameEdge(sig, e) {
  if (sig.type !== e.sig.type || dist(sig.mid, e.sig.mid) >= EDGE_TOLERANCE) return false;
  const near = (a, b) => dist(a, b) < EDGE_TOLERANCE;
  const ends = (near(sig.start, e.sig.start) && near(sig.end, e.sig.end)) || (near(sig.start, e.sig.end) && near(sig.end, e.sig.start));
  return ends && Math.abs(sig.length - e.length) < EDGE_TOLERANCE;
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

// The edges of a shape with their signatures; degenerate edges left out.
const edgeList = (job, shape) => job.edgeList(shape).filter((e) => e.sig);

const boxOf = (job, shape) => {
  const b = job.bounds(shape);
  return b ? { min: b[0], max: b[1] } : { min: [0, 0, 0], max: [0, 0, 0] };
};

// The bounding boxes of the old and the new operand, measured only when the
// counterpart is searched by position.
function boxesOf(job, old, shape) {
  let from = null, to = null;
  return {
    get from() { return (from ??= boxOf(job, old)); },
    get to() { return (to ??= boxOf(job, shape)); },
  };
}

// The operand of the same operation in the previous tree, when there is one.
const previousSource = (job, node, prev, depth) => (prev?.kind === node.kind && prev.source
  ? evaluate(job, prev.source, depth + 1) : null);

// A stored edge that no longer matches: its counterpart through the
// previous tree, or a refusal.
function refindEdge(job, sig, edges, source, old) {
  if (!old) refuse(M.edgeLost);
  const oldEdges = edgeList(job, old);
  const at = oldEdges.filter((e) => sameEdge(sig, e));
  if (at.length !== 1) refuse(M.edgeLost);
  const index = edgeCounterpart(oldEdges.map((e) => e.sig), edges.map((e) => e.sig), oldEdges.indexOf(at[0]),
    boxesOf(job, old, source));
  if (index < 0) refuse(M.edgeLost);
  return edges[index];
}

function filletNode(job, node, depth, prev) {
  const source = evaluate(job, node.source, depth + 1, prev?.source);
  const edges = edgeList(job, source);
  const chosen = new Set();
  let old;
  node.edges.forEach((sig, i) => {
    const hits = edges.filter((e) => sameEdge(sig, e));
    if (hits.length > 1) refuse(M.edgeLost);
    let hit = hits[0];
    if (!hit) {
      if (old === undefined) old = previousSource(job, node, prev, depth);
      hit = refindEdge(job, sig, edges, source, old);
      node.edges[i] = job.edgeSignature(hit.edge);
      job.refound = true;
    }
    chosen.add(hit);
  });
  return filletEdges(job, node.kind, source, [...chosen].map((e) => e.edge), node.radius);
}

// Whether a face's centre of mass can lie within the tolerance of a point:
// the centre of a flat face lies inside its bounding box, and the box is
// cheap where the centre is dear (faces with many holes).
const mayHold = (f, p) => !f.box || [0, 1, 2].every((k) => p[k] >= f.box[0][k] - FACE_TOLERANCE && p[k] <= f.box[1][k] + FACE_TOLERANCE);

// The place of the first flat face at the recorded centre with the recorded normal, or -1.
const faceIndex = (faces, ref) => faces.findIndex((f) => mayHold(f, ref.center) && f.type === 'PLANE'
  && dot(f.normal, ref.normal) > FACE_NORMAL_DOT && dist(f.center, ref.center) <= FACE_TOLERANCE);

// The referenced face of the node's operand. A reference that no longer
// matches is found again through the previous tree and written back.
function findFace(job, node, shape, message, prev, depth) {
  const faces = job.faceList(shape);
  const index = faceIndex(faces, node.face);
  if (index >= 0) return faces[index];
  const old = previousSource(job, node, prev, depth);
  if (!old) refuse(message);
  const oldFaces = job.faceList(old);
  const oldIndex = faceIndex(oldFaces, node.face);
  if (oldIndex < 0) refuse(message);
  const found = faces[faceCounterpart(oldFaces, faces, oldIndex, boxesOf(job, old, shape))];
  if (!found) refuse(message);
  node.face = { center: [...found.center], normal: [...found.normal] };
  job.refound = true;
  return found;
}


function featureNode(job, node, depth, prev) {
  const source = evaluate(job, node.source, depth + 1, prev?.source);
  const found = findFace(job, node, source, M.featureFace, prev, depth);
  const n = found.normal;
  const { u, v } = faceFrame(n);
  const cut = node.mode === 'cut';
  let origin = add(found.center, add(scale(u, node.u), scale(v, node.v)));
  if (cut) origin = add(origin, scale(n, 0.01));
  const plane = { origin, xDir: u, normal: n };
  const direction = cut ? scale(n, -1) : n;
  const length = cut ? node.height + 0.01 : node.height;
  let tool;
  if (node.profile === 'circle') tool = job.extrude(job.face(plane, job.ellipseWire(plane, node.width / 2, node.width / 2)), direction, length);
  else if (node.profile === 'rectangle') {
    const w = node.width / 2, d = node.depth / 2;
    tool = job.extrude(job.face(plane, job.polygonWire(plane, [[-w, -d], [w, -d], [w, d], [-w, d]])), direction, length);
  } else {
    const regions = textRegions(node.loops);
    if (!regions.length) refuse(M.noOutline);
    // Glyphs may touch or overlap: their regions become one tool first.
    tool = job.fuseAll(regions.map((r) => job.extrude(
      job.face(plane, job.polygonWire(plane, r.outline), r.holes.map((h) => job.polygonWire(plane, h))), direction, length)));
  }
  const before = job.volumeOf(source);
  const least = Math.max(1e-5, before * 1e-9);
  if (cut) {
    const out = job.boolean('cut', source, tool);
    if (!(before - job.volumeOf(out) >= least)) refuse(M.featureMisses);
    return out;
  }
  const out = job.boolean('fuse', source, tool);
  if (!(job.volumeOf(out) - before >= least) || job.solidCount(out) !== 1) refuse(M.featureApart);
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

function shellNode(job, node, depth, prev) {
  const oc = job.oc;
  const source = evaluate(job, node.source, depth + 1, prev?.source);
  const found = findFace(job, node, source, M.shellFace, prev, depth);
  const list = job.keep(new oc.NCollection_List_TopoDS_Shape());
  for (const f of facesAt(job, source, found.center)) list.Append(f);
  const maker = job.keep(new oc.BRepOffsetAPI_MakeThickSolid());
  maker.MakeThickSolidByJoin(source, list, -node.thickness, 0.001, oc.BRepOffset_Mode.BRepOffset_Skin, false, false,
    oc.GeomAbs_JoinType.GeomAbs_Arc, false);
  maker.Build();
  if (!maker.IsDone()) throw new Error('shell failed');
  const out = job.keep(maker.Shape());
  if (!(job.volumeOf(out) < job.volumeOf(source))) refuse(M.shellFailed);
  return out;
}

function draftNode(job, node, depth, prev) {
  const oc = job.oc;
  const source = evaluate(job, node.source, depth + 1, prev?.source);
  const found = findFace(job, node, source, M.draftFace, prev, depth);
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
  if (!out || out.IsNull() || !(job.volumeOf(out) > 0)) refuse(M.draftFailed);
  return out;
}

// A node's shape, from the memo when an equal sub-tree was evaluated before.
// `prev`: the node at the same path in the previous tree, if any.
function evaluate(job, node, depth = 0, prev = undefined) {
  const memo = job.memo;
  if (!memo) return evaluateNode(job, node, depth, prev);
  const key = JSON.stringify(node);
  const hit = memo.get(key);
  if (hit) return hit;
  const before = job.refound;
  job.refound = false;
  const shape = evaluateNode(job, node, depth, prev);
  // References found again below change the node: its shape belongs to the new text.
  const after = job.refound ? JSON.stringify(node) : key;
  job.refound = job.refound || before;
  const notes = memo.set(after, shape, { faces: job.count(shape, 'face'), edges: job.count(shape, 'edge') });
  if (notes) {
    // what the job measured on the shape already goes with the entry
    Object.assign(notes, job.notes.get(shape));
    job.notes.set(shape, notes);
  }
  return shape;
}

function evaluateNode(job, node, depth, prev) {
  switch (node.kind) {
    case 'primitive': return primitive(job, node);
    case 'preset': return preset(job, node);
    case 'photo-profile': return photoProfile(job, node);
    case 'sketch': return sketch(job, node);
    case 'revolve': return revolve(job, node);
    case 'loft': return loft(job, node);
    case 'transform': return job.placed(evaluate(job, node.source, depth + 1, prev?.source), node.pos, node.rot);
    case 'boolean': return booleanNode(job, node, depth, prev);
    case 'fillet':
    case 'chamfer': return filletNode(job, node, depth, prev);
    case 'feature': return featureNode(job, node, depth, prev);
    case 'shell': return shellNode(job, node, depth, prev);
    case 'draft': return draftNode(job, node, depth, prev);
    default: throw new Error(`unknown node ${node.kind}`);
  }
}


const round9 = (v) => Math.round(v * 1e9) / 1e9 + 0;

function runAnalysis(job, given, options) {
  if (!validRecipe(given)) refuse(M.invalid);
  const normalize = options?.normalizeResult === true;
  const previous = options?.previous && validRecipe(options.previous) ? options.previous : undefined;
  // Re-found references are written into a copy, which the result carries.
  const root = previous ? JSON.parse(JSON.stringify(given)) : given;
  let shape = evaluate(job, root, 0, previous);
  if (!job.isValid(shape)) refuse(M.notValid);
  const volume = job.solidCount(shape) > 0 ? job.volumeOf(shape) : NaN;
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
    ...resultLists(job, shape),
  };
}

// The analysis of a recipe, or its STEP file with `exportStep`. Throws the
// Czech message of the refusal. Options besides those of the request:
// `previous`, the tree this one was edited from, in the same placement
// (edges and faces that no longer match are found again through it), and
// `memo` (createMemo), evaluated sub-trees kept between jobs.
export function analyze(kernel, root, options = {}) {
  setOC(kernel.oc);
  const job = new Job(kernel);
  const memo = options?.memo;
  if (memo && typeof memo.get === 'function' && typeof memo.set === 'function') job.memo = memo;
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