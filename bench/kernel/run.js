// CAD kernel benchmark: `analyze` through our layer against the same
// constructions written directly with replicad (build, validity check,
// volume, bounds, display mesh and edge lines at 0.025 mm / 0.15 rad, face
// and edge lists), both on one kernel instance in this process; then the
// cold start of the worker in chromium (first answer of createCADClient)
// beside the bare kernel initialisation in a plain module worker.
//
//   node bench/kernel/run.js          (the cold start needs the built launcher)
import { readFileSync, existsSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import * as R from '../../www/vendor/cad/replicad.js';
import { parse as parseFont } from '../../www/vendor/opentype.module.js';
import { loadKernel, analyze, textRegions, MESH_TOLERANCE, MESH_ANGULAR_TOLERANCE } from '../../www/cad-kernel.js';
import { BINARY, serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { header, median } from '../ratio.js';

const ROUNDS = Math.max(7, Number(process.env.ROUNDS) || 7);
const TARGET = 1.25;

const ms = (v) => `${v.toFixed(1)} ms`;

// ---------------------------------------------------------------------------
// Fixed recipes

const box = (size = [20, 10, 5]) => ({ kind: 'primitive', type: 'box', size });

// Glyph outlines of a short text, flattened to polygons in mm, centred.
function textLoops(text, size) {
  const font = parseFont(readFileSync(new URL('../../www/vendor/fonts/DejaVuSans-Bold.ttf', import.meta.url)).buffer);
  const loops = [];
  let loop = null;
  let at = [0, 0];
  const push = (p) => loop.push([p[0], -p[1]]);
  for (const c of font.getPath(text, 0, 0, size).commands) {
    if (c.type === 'M') {
      loop = [];
      loops.push(loop);
      at = [c.x, c.y];
      push(at);
    } else if (c.type === 'L') {
      at = [c.x, c.y];
      push(at);
    } else if (c.type === 'Q' || c.type === 'C') {
      const p0 = at;
      for (let i = 1; i <= 6; i++) {
        const t = i / 6, u = 1 - t;
        const p = c.type === 'Q'
          ? [u * u * p0[0] + 2 * u * t * c.x1 + t * t * c.x, u * u * p0[1] + 2 * u * t * c.y1 + t * t * c.y]
          : [u ** 3 * p0[0] + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t ** 3 * c.x, u ** 3 * p0[1] + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t ** 3 * c.y];
        push(p);
      }
      at = [c.x, c.y];
    }
  }
  const all = loops.flat();
  const mid = [0, 1].map((k) => (Math.min(...all.map((p) => p[k])) + Math.max(...all.map((p) => p[k]))) / 2);
  return loops.filter((l) => l.length >= 3).map((l) => l.map(([a, b]) => [a - mid[0], b - mid[1]]));
}

const holes24 = [];
for (let i = 0; i < 6; i++) for (let j = 0; j < 4; j++) holes24.push({ x: -25 + i * 10, z: -15 + j * 10, diameter: 4 });

const sketchProfile = {
  start: [0, 0], startR: 2,
  segs: [{ t: 'L', p: [40, 0], r: 3 }, { t: 'A', p: [40, 30], m: [48, 15] }, { t: 'L', p: [20, 30], r: 4 }, { t: 'A', p: [0, 30], m: [10, 36] }],
};
const loops = textLoops('Morvanel', 8);
const top = { center: [0, 5, 0], normal: [0, 1, 0] };

const recipes = {
  'filleted box': null, // filled in with the box's own edge signatures
  'box with 24 holes': { ...box([60, 10, 40]), holes: holes24 },
  'sketch with arcs and taper': { kind: 'sketch', height: 10, taper: 0.3, profile: sketchProfile },
  'text feature': { kind: 'feature', mode: 'add', profile: 'text', text: 'Morvanel', loops, face: { center: [0, 5, 0], normal: [0, 1, 0] }, width: 1, depth: 1, height: 1, u: 0, v: 0, source: box([60, 10, 20]) },
  loft: { kind: 'loft', height: 20, bottom: { shape: 'rect', w: 20, d: 10 }, top: { shape: 'circle', w: 8 } },
  shell: { kind: 'shell', thickness: 1, face: top, source: box() },
};

// ---------------------------------------------------------------------------
// The same constructions straight against replicad. Every replicad object a
// construction makes is kept and deleted in reverse order afterwards, as our
// layer releases its kernel objects after every job.

const flat = ([a, b]) => [a, -b];
const horizontal = (y) => new R.Plane([0, y, 0], [1, 0, 0], [0, 1, 0]);
let made = [];
const keep = (o) => {
  made.push(o);
  return o;
};
function freeAll() {
  for (let i = made.length - 1; i >= 0; i--) made[i].delete();
  made = [];
}

const direct = {
  'filleted box': () => keep(keep(R.makeBox([-10, -5, -2.5], [10, 5, 2.5])).fillet(1)),
  'box with 24 holes': () => {
    let shape = keep(R.makeBox([-30, -5, -20], [30, 5, 20]));
    for (const h of holes24) shape = keep(shape.cut(keep(R.makeCylinder(h.diameter / 2, 12, [h.x, -6, h.z], [0, 1, 0]))));
    return shape;
  },
  'sketch with arcs and taper': () => {
    const p = sketchProfile;
    let pen = R.draw(flat(p.start));
    for (const s of p.segs) {
      pen = s.t === 'A' ? pen.threePointsArcTo(flat(s.p), flat(s.m)) : pen.lineTo(flat(s.p));
      if (s.r) pen = pen.customCorner(s.r);
    }
    const sketch = keep(pen.closeWithCustomCorner(p.startR).sketchOnPlane(horizontal(-5)));
    return keep(sketch.extrude(10, { extrusionProfile: { profile: 'linear', endFactor: 0.7 } }));
  },
  // As our layer builds it: each glyph region a face with its holes,
  // extruded; the regions fused into one tool; the tool fused with the body.
  'text feature': () => {
    const body = keep(R.makeBox([-30, -5, -10], [30, 5, 10]));
    const at = ([a, b]) => [a, 5, -b]; // the top face's frame: u = +X, v = −Z
    const wire = (pts) => keep(R.assembleWire(pts.map((q, i) => keep(R.makeLine(at(q), at(pts[(i + 1) % pts.length]))))));
    const up = keep(new R.Vector([0, 1, 0]));
    let tool = null;
    for (const region of textRegions(loops)) {
      const face = keep(R.makeFace(wire(region.outline), region.holes.map(wire)));
      const prism = keep(R.basicFaceExtrusion(face, up));
      tool = tool ? keep(tool.fuse(prism)) : prism;
    }
    return keep(body.fuse(tool));
  },
  // The sections as our layer makes them: the rectangle from its corner at
  // (−10, −5), the circle with its seam on +X. ThruSections splits the
  // circle to match the rectangle's edges from that seam, so another seam
  // would make another (equally valid) solid and not the same work.
  loft: () => {
    const oc = R.getOC();
    const corners = [[-10, -5], [10, -5], [10, 5], [-10, 5]].map(([x, z]) => [x, -10, z]);
    const rect = keep(R.assembleWire(corners.map((p, i) => keep(R.makeLine(p, corners[(i + 1) % 4])))));
    const ax = keep(new oc.gp_Ax2(keep(new oc.gp_Pnt(0, 10, 0)), keep(new oc.gp_Dir(0, 1, 0)), keep(new oc.gp_Dir(1, 0, 0))));
    const maker = keep(new oc.BRepBuilderAPI_MakeEdge(keep(new oc.gp_Circ(ax, 4))));
    const circle = keep(R.assembleWire([keep(new R.Edge(maker.Edge()))]));
    return keep(R.loft([rect, circle], { ruled: false }));
  },
  shell: () => keep(keep(R.makeBox([-10, -5, -2.5], [10, 5, 2.5])).shell(1, (f) => f.containsPoint([0, 5, 0]))),
};

// What analyze does after building, in replicad's own terms.
function directAnalysis(oc, shape) {
  const check = new oc.BRepCheck_Analyzer(shape.wrapped, true, false, false);
  if (!check.IsValid()) throw new Error('invalid');
  check.delete();
  const volume = R.measureVolume(shape);
  const bounds = keep(shape.boundingBox).bounds;
  const options = { tolerance: MESH_TOLERANCE, angularTolerance: MESH_ANGULAR_TOLERANCE };
  const mesh = shape.mesh(options);
  const lines = shape.meshEdges(options);
  const faces = shape.faces.map((f) => {
    keep(f);
    const type = f.geomType;
    const record = { type, center: keep(f.center).toTuple() };
    if (type === 'PLANE') record.normal = keep(f.normalAt()).toTuple();
    return record;
  });
  const edges = shape.edges.map((e) => ({
    type: keep(e).geomType, start: keep(e.startPoint).toTuple(), end: keep(e.endPoint).toTuple(), mid: keep(e.pointAt(0.5)).toTuple(), length: e.length,
  }));
  return { volume, bounds, mesh, lines, faces, edges };
}

// ---------------------------------------------------------------------------

const t0 = performance.now();
const kernel = await loadKernel();
const nodeInit = performance.now() - t0;
R.setOC(kernel.oc);
recipes['filleted box'] = {
  kind: 'fillet', radius: 1, source: box(),
  edges: analyze(kernel, box()).edges.map(({ type, start, end, mid, length }) => ({ type, start, end, mid, length })),
};

header('kernel benchmark', ROUNDS);
const COLD_ONLY = process.env.COLD_ONLY === '1'; // only the cold start in chromium
let ourTotal = 0, directTotal = 0, missed = false;
const totals = { ours: 0, direct: 0 }; // without the text feature
for (const name of COLD_ONLY ? [] : Object.keys(recipes)) {
  const ours = [], theirs = [];
  let check = null;
  for (let i = 0; i < ROUNDS + 2; i++) {
    let t = performance.now();
    const a = analyze(kernel, recipes[name]);
    const x = performance.now() - t;
    R.setOC(kernel.oc);
    t = performance.now();
    const b = directAnalysis(kernel.oc, direct[name]());
    freeAll();
    const y = performance.now() - t;
    check = [[a.volume, a.faces.length, a.edges.length], [b.volume, b.faces.length, b.edges.filter((e) => e.length > 1e-6).length]] // our list leaves degenerate edges out;
    if (i >= 2) { // two warm-up rounds
      ours.push(x);
      theirs.push(y);
    }
  }
  const [mine, peer] = check;
  if (Math.abs(mine[0] - peer[0]) > 1e-3 * peer[0] || mine[1] !== peer[1] || mine[2] !== peer[2]) {
    throw new Error(`${name}: outputs differ, ours ${mine.join(' / ')} against ${peer.join(' / ')} (volume / faces / edges)`);
  }
  const a = median(ours), b = median(theirs);
  ourTotal += a;
  directTotal += b;
  if (name !== 'text feature') {
    totals.ours += a;
    totals.direct += b;
  }
  const ratio = a / b;
  if (ratio > TARGET) missed = true;
  console.log(`${name.padEnd(27)} ours ${ms(a).padStart(9)}   replicad ${ms(b).padStart(9)}   ratio ${ratio.toFixed(2)}`);
}
if (!COLD_ONLY) {
  const overall = ourTotal / directTotal;
  console.log(`all recipes: ours ${ms(ourTotal)}; replicad ${ms(directTotal)}; ratio ${overall.toFixed(2)} (target ≤ ${TARGET}) ${overall <= TARGET ? 'ok' : 'MISSED'}`);
  console.log(`without the text feature: ours ${ms(totals.ours)}; replicad ${ms(totals.direct)}; ratio ${(totals.ours / totals.direct).toFixed(2)}`);
  if (missed) console.log(`(a recipe above ${TARGET} on its own)`);
}
console.log(`kernel initialisation in Node: ${ms(nodeInit)}`);

// ---------------------------------------------------------------------------
// Cold start in chromium

if (!existsSync(BINARY)) {
  console.log(`cold start: skipped, no launcher at ${BINARY}`);
} else {
  const app = await serving();
  const browser = await launchChromium();
  try {
    // Each measurement in a page of its own, in turns, after one warm-up
    // round: every worker starts cold and none profits from another's
    // downloads or compiled code.
    const measures = {
      cold: async () => {
        const { createCADClient } = await import('/cad-client.js');
        const client = createCADClient();
        const t = performance.now();
        await client.analyze({ kind: 'primitive', type: 'box', size: [10, 10, 10] });
        const took = performance.now() - t;
        client.terminate();
        return took;
      },
      init: async () => {
        const t = performance.now();
        const worker = new Worker('/cad-worker.js', { type: 'module' });
        worker.postMessage({ id: 1, type: 'init', wasmURL: new URL('/vendor/cad/replicad_single.wasm', location.href).href });
        await new Promise((resolve) => worker.addEventListener('message', resolve, { once: true }));
        const took = performance.now() - t;
        worker.terminate();
        return took;
      },
      bare: async () => {
        const source = `import init from '${location.origin}/vendor/cad/replicad_single.js';
          await init({ locateFile: () => '${location.origin}/vendor/cad/replicad_single.wasm' });
          postMessage('ready');`;
        const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
        const t = performance.now();
        const worker = new Worker(url, { type: 'module' });
        await new Promise((resolve) => worker.addEventListener('message', resolve, { once: true }));
        const took = performance.now() - t;
        worker.terminate();
        return took;
      },
    };
    const samples = { cold: [], init: [], bare: [] };
    for (let i = 0; i < ROUNDS + 1; i++) {
      for (const [name, measure] of Object.entries(measures)) {
        const context = await browser.newContext();
        try {
          const page = await context.newPage();
          await page.goto(`${ORIGIN}/manifest.webmanifest`);
          const took = await page.evaluate(measure);
          if (i > 0) samples[name].push(took);
        } finally {
          await context.close();
        }
      }
    }
    const { cold, init, bare } = samples;
    const c = median(cold), n = median(init), b = median(bare);
    console.log(`cold start, median of ${ROUNDS}: first analysis through createCADClient ${ms(c)}; worker ready (init) ${ms(n)}; bare kernel initialisation in a worker ${ms(b)}`);
    console.log(`cold start ratio ${(c / b).toFixed(2)} (target ≤ 1.3; range ${(Math.min(...cold) / b).toFixed(2)}–${(Math.max(...cold) / b).toFixed(2)}); worker ready alone ${(n / b).toFixed(2)}`);
  } finally {
    await browser.close();
    await app.stop();
  }
}
