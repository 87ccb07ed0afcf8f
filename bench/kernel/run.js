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

const ROUNDS = Number(process.env.ROUNDS) || 7;
const TARGET = 1.25;

const median = (xs) => [...xs].sort((a, b) => a - b)[xs.length >> 1];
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
// The same constructions straight against replicad

const flat = ([a, b]) => [a, -b];
const horizontal = (y) => new R.Plane([0, y, 0], [1, 0, 0], [0, 1, 0]);

const direct = {
  'filleted box': () => R.makeBox([-10, -5, -2.5], [10, 5, 2.5]).fillet(1),
  'box with 24 holes': () => {
    let shape = R.makeBox([-30, -5, -20], [30, 5, 20]);
    for (const h of holes24) shape = shape.cut(R.makeCylinder(h.diameter / 2, 12, [h.x, -6, h.z], [0, 1, 0]));
    return shape;
  },
  'sketch with arcs and taper': () => {
    const p = sketchProfile;
    let pen = R.draw(flat(p.start));
    for (const s of p.segs) {
      pen = s.t === 'A' ? pen.threePointsArcTo(flat(s.p), flat(s.m)) : pen.lineTo(flat(s.p));
      if (s.r) pen = pen.customCorner(s.r);
    }
    return pen.closeWithCustomCorner(p.startR).sketchOnPlane(horizontal(-5)).extrude(10, { extrusionProfile: { profile: 'linear', endFactor: 0.7 } });
  },
  'text feature': () => {
    const body = R.makeBox([-30, -5, -10], [30, 5, 10]);
    const polygon = (pts) => {
      let pen = R.draw(pts[0]);
      for (const q of pts.slice(1)) pen = pen.lineTo(q);
      return pen.close();
    };
    let drawing = null;
    for (const region of textRegions(loops)) {
      let d = polygon(region.outline);
      for (const h of region.holes) d = d.cut(polygon(h));
      drawing = drawing ? drawing.fuse(d) : d;
    }
    // the top face's frame is u = +X, v = −Z: the plane's own axes
    return body.fuse(drawing.sketchOnPlane(horizontal(5)).extrude(1));
  },
  loft: () => R.drawRectangle(20, 10).sketchOnPlane(horizontal(-10))
    .loftWith(R.drawCircle(4).sketchOnPlane(horizontal(10)), { ruled: false }),
  shell: () => R.makeBox([-10, -5, -2.5], [10, 5, 2.5]).shell(1, (f) => f.containsPoint([0, 5, 0])),
};

// What analyze does after building, in replicad's own terms.
function directAnalysis(oc, shape) {
  const check = new oc.BRepCheck_Analyzer(shape.wrapped, true, false, false);
  if (!check.IsValid()) throw new Error('invalid');
  check.delete();
  const volume = R.measureVolume(shape);
  const bounds = shape.boundingBox.bounds;
  const options = { tolerance: MESH_TOLERANCE, angularTolerance: MESH_ANGULAR_TOLERANCE };
  const mesh = shape.mesh(options);
  const lines = shape.meshEdges(options);
  const faces = shape.faces.map((f) => {
    const type = f.geomType;
    const record = { type, center: f.center.toTuple() };
    if (type === 'PLANE') record.normal = f.normalAt().toTuple();
    return record;
  });
  const edges = shape.edges.map((e) => ({
    type: e.geomType, start: e.startPoint.toTuple(), end: e.endPoint.toTuple(), mid: e.pointAt(0.5).toTuple(), length: e.length,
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

console.log(`kernel benchmark, Node ${process.version}, median of ${ROUNDS} runs`);
let ourTotal = 0, directTotal = 0, missed = false;
for (const name of Object.keys(recipes)) {
  const ours = [], theirs = [];
  let check = null;
  for (let i = 0; i < ROUNDS + 2; i++) {
    let t = performance.now();
    const a = analyze(kernel, recipes[name]);
    const x = performance.now() - t;
    R.setOC(kernel.oc);
    t = performance.now();
    const b = directAnalysis(kernel.oc, direct[name]());
    const y = performance.now() - t;
    check = [a.volume, b.volume];
    if (i >= 2) { // two warm-up rounds
      ours.push(x);
      theirs.push(y);
    }
  }
  if (Math.abs(check[0] - check[1]) > 1e-3 * check[1]) throw new Error(`${name}: volumes differ, ${check[0]} against ${check[1]}`);
  const a = median(ours), b = median(theirs);
  ourTotal += a;
  directTotal += b;
  const ratio = a / b;
  if (ratio > TARGET) missed = true;
  console.log(`${name.padEnd(27)} ours ${ms(a).padStart(9)}   replicad ${ms(b).padStart(9)}   ratio ${ratio.toFixed(2)}`);
}
const overall = ourTotal / directTotal;
console.log(`all recipes: ours ${ms(ourTotal)}; replicad ${ms(directTotal)}; ratio ${overall.toFixed(2)} (target ≤ ${TARGET}) ${overall <= TARGET ? 'ok' : 'MISSED'}`);
if (missed) console.log(`(a recipe above ${TARGET} on its own)`);
console.log(`kernel initialisation in Node: ${ms(nodeInit)}`);

// ---------------------------------------------------------------------------
// Cold start in chromium

if (!existsSync(BINARY)) {
  console.log(`cold start: skipped, no launcher at ${BINARY}`);
} else {
  const app = await serving();
  const browser = await launchChromium();
  try {
    const cold = [], bare = [];
    for (let i = 0; i < 5; i++) {
      const page = await (await browser.newContext()).newPage();
      await page.goto(`${ORIGIN}/manifest.webmanifest`);
      cold.push(await page.evaluate(async () => {
        const { createCADClient } = await import('/cad-client.js');
        const client = createCADClient();
        const t = performance.now();
        await client.analyze({ kind: 'primitive', type: 'box', size: [10, 10, 10] });
        const took = performance.now() - t;
        client.terminate();
        return took;
      }));
      bare.push(await page.evaluate(async () => {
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
      }));
      await page.context().close();
    }
    const c = median(cold), b = median(bare);
    console.log(`cold start of the worker (first answer): ${ms(c)}; bare kernel initialisation in a worker: ${ms(b)}; ratio ${(c / b).toFixed(2)}`);
  } finally {
    await browser.close();
    await app.stop();
  }
}
