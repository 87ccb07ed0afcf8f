// Print time and filament estimate without G-code. Layers are cut from the
// model, walls are offset inward from each layer's outline, and the inside is
// split into shells, bridges and infill by 2D region operations (Manifold's
// CrossSection; Clipper2 inside does the offsets and booleans). Every path is
// timed by the planner of print-estimate-core.js.
// Pure: nothing touches the DOM, so Node and the worker import it.
import { createWorkerClient } from './worker-rpc.js';
import { loadManifold, crossSectionOf, polygonsOf } from './manifold-loader.js';
import {
  KOBRA3V2_PROFILE, FEATURES, buildMesh, sliceMesh, scanLengths, perimeter, polylineTime, segmentTime,
  travelTime, lineArea, cappedSpeed, slowDownFactor,
} from './print-estimate-core.js';

export {
  KOBRA3V2_PROFILE, FEATURES, profileForPrinter, profileLabel, polylineTime, buildMesh, sliceMesh,
} from './print-estimate-core.js';

export const NO_HEIGHT = 'Model nemá výšku.';
export const WORKER_LOST = 'Výpočet odhadu se přerušil.';
const MIN_AREA = 0.01;

// Every cross-section of one run: recorded when made, freed in reverse order
// of creation at the end, also when the run fails. Freeing early is allowed
// and freeing twice is harmless.
class Regions {
  constructor(wasm) {
    this.wasm = wasm;
    this.live = new Set();
    const square = this.own(wasm.CrossSection.square(1));
    this.empty = this.own(square.subtract(square));
    this.free(square);
  }

  own(cs) {
    this.live.add(cs);
    return cs;
  }

  free(...list) {
    for (const cs of list) if (cs && cs !== this.empty && this.live.delete(cs)) cs.delete();
  }

  freeAll() {
    const all = [...this.live].reverse();
    this.live.clear();
    for (const cs of all) cs.delete();
  }

  fromOutlines(outlines, fillRule, resolution) {
    if (!outlines.length) return this.empty;
    const raw = this.own(crossSectionOf(this.wasm, outlines, fillRule));
    const simple = this.own(raw.simplify(resolution));
    this.free(raw);
    return simple;
  }

  offset(cs, delta, join = 'Miter') {
    return this.own(cs.offset(delta, join, 2));
  }

  // Shrink by r, then grow back: removes strips narrower than 2r.
  opening(cs, r) {
    const shrunk = this.offset(cs, -r);
    const out = this.offset(shrunk, r);
    this.free(shrunk);
    return out;
  }

  sub(a, b) { return this.own(a.subtract(b)); }
  and(a, b) { return this.own(a.intersect(b)); }
  or(a, b) { return this.own(a.add(b)); }

  // a ∩ list[0] ∩ list[1] …, freeing the steps between
  andAll(a, list) {
    let acc = a;
    for (const b of list) {
      const next = this.and(acc, b);
      if (acc !== a) this.free(acc);
      acc = next;
    }
    return acc;
  }
}

function cuttingHeights(p, height) {
  const cuts = [p.firstLayerHeight * p.firstSliceAt];
  for (let z = p.firstLayerHeight; z + p.layerHeight / 2 < height - 1e-6; z += p.layerHeight) cuts.push(z + p.layerHeight / 2);
  return cuts;
}

// Phase 1 of one layer: region S, wall polygons and the infill region.
function layerRegions(regions, outlines, p, first) {
  const S = regions.fromOutlines(outlines, p.fillRule, p.resolution);
  const w = first ? p.lw.first : p.lw.outer;
  const wi = first ? p.lw.first : p.lw.inner;
  const walls = [];
  let o = w / 2;
  for (let k = 0; k < p.walls; k++) {
    const wall = regions.offset(S, -o);
    const empty = wall.isEmpty();
    const polygons = empty ? null : polygonsOf(wall);
    regions.free(wall);
    if (empty) break;
    walls.push(polygons);
    o += k === 0 ? (w + wi) / 2 : wi;
  }
  const inner = regions.offset(S, -(walls.length ? o - wi / 2 - 0.15 * wi : o - 0.15 * wi));
  return { S, walls, inner, grown: null };
}

// Seconds per mm of sparse infill: a test path of 40 segments that turns
// +45° and back every fourth segment.
function sparseSecondsPerMm(p, v, A, D) {
  const len = Math.max(0.5, (p.lw.sparse / p.infill) * 0.68);
  const pts = [0, 0];
  let heading = 0;
  for (let k = 0; k < 40; k++) {
    if (k % 4 === 1) heading += Math.PI / 4;
    else if (k % 4 === 2) heading -= Math.PI / 4;
    const x = pts[pts.length - 2] + len * Math.cos(heading);
    const y = pts[pts.length - 1] + len * Math.sin(heading);
    pts.push(x, y);
  }
  return polylineTime(pts, v, A, D, p.scv) / (40 * len);
}

// The time, path and volume of one layer's extrusions, by feature.
class Layer {
  constructor(p, h) {
    this.p = p;
    this.h = h;
    this.seconds = Object.fromEntries(FEATURES.map((f) => [f, 0]));
    this.mm = Object.fromEntries(FEATURES.map((f) => [f, 0]));
    this.volume = 0;
    this.travels = 0;
    this.travelSeconds = 0;
  }

  add(feature, seconds, mm, xsec) {
    this.seconds[feature] += seconds;
    this.mm[feature] += mm;
    this.volume += mm * xsec;
  }

  walls(walls, first) {
    const { p, h } = this;
    walls.forEach((polygons, k) => {
      const outer = k === 0;
      const w = first ? p.lw.first : outer ? p.lw.outer : p.lw.inner;
      const xsec = lineArea(w, h);
      const v = cappedSpeed(first ? p.speed.first : outer ? p.speed.outer : p.speed.inner, p.maxVolumetric, xsec);
      const A = first ? p.accel.first : outer ? p.accel.outer : p.accel.inner;
      for (const poly of polygons) {
        const pts = [];
        for (const [x, y] of poly) pts.push(x, y);
        pts.push(poly[0][0], poly[0][1]);
        this.add(outer ? 'Outer wall' : 'Inner wall', polylineTime(pts, v, A, A * p.accelToDecel, p.scv), perimeter([poly]), xsec);
        this.travels++;
      }
    });
  }

  // Lines that all run one way: each from standstill to standstill, then a
  // travel back to the start of the next; each line is `extend` longer at
  // both ends than the region (negative: shorter), and dropped when shorter
  // than `shortest`.
  oneWay(feature, polygons, spacing, { w, speed, A, angle, xsec = lineArea(w, this.h) }) {
    const { p } = this;
    const v = cappedSpeed(speed, p.maxVolumetric, xsec);
    const D = A * p.accelToDecel;
    let seconds = 0;
    let mm = 0;
    for (const whole of scanLengths(polygons, spacing, angle)) {
      const l = whole + 2 * p.oneWayLines.extend;
      if (l < p.oneWayLines.shortest) continue;
      seconds += polylineTime([0, 0, l, 0], v, A, D, p.scv);
      this.travelSeconds += polylineTime([0, 0, Math.hypot(l, spacing), 0], p.speed.travel, A, D, p.scv);
      mm += l;
    }
    this.add(feature, seconds, mm, xsec);
    this.travels++;
  }

  // Zig-zag solid infill over the region's polygons.
  zigzag(feature, polygons, { w, speed, A, angle, xsec = lineArea(w, this.h) }) {
    const { p } = this;
    if (p.oneWayLines) return this.oneWay(feature, polygons, w, { w, speed, A, angle, xsec });
    const v = cappedSpeed(speed, p.maxVolumetric, xsec);
    const D = A * p.accelToDecel;
    const lines = scanLengths(polygons, w, angle);
    let seconds = 0;
    let mm = 0;
    for (const l of lines) {
      seconds += segmentTime(l, v, A, D, p.zigJunction, p.zigJunction) + w / p.zigJunction;
      mm += l + w;
    }
    this.add(feature, seconds, mm, xsec);
    this.travels += Math.max(1, Math.ceil(lines.length / 40));
  }

  sparse(area, polygons, first, perMm, angle) {
    const { p, h } = this;
    const w = p.lw.sparse;
    const spacing = w / p.infill;
    if (p.oneWayLines) {
      const A = first ? p.accel.first : p.accel.sparse;
      return this.oneWay('Sparse infill', polygons, spacing, { w, speed: first ? p.speed.firstInfill : p.speed.sparse, A, angle });
    }
    const edge = perimeter(polygons);
    const meanWidth = edge > 0 ? (2 * area) / edge : 0;
    const path = meanWidth > 0 && meanWidth < spacing * p.narrowBelow
      ? (edge / 2) * p.sparseNarrowFactor
      : ((area * p.infill) / w) * p.sparsePathFactor + edge * p.sparseAnchor;
    const xsec = lineArea(w, h);
    const v = cappedSpeed(first ? p.speed.firstInfill : p.speed.sparse, p.maxVolumetric, xsec);
    const A = first ? p.accel.first : p.accel.sparse;
    this.add('Sparse infill', perMm(v, A, A * p.accelToDecel) * path, path, xsec);
    this.travels += Math.max(1, Math.ceil(path / p.sparseTravelEvery));
  }
}

// The estimate itself: tris are nine numbers per triangle, world mm, Y up.
export async function estimatePrint(tris, profile = KOBRA3V2_PROFILE, { onProgress } = {}) {
  const p = profile;
  let low = Infinity;
  let high = -Infinity;
  for (let i = 1; i < tris.length; i += 3) {
    const y = tris[i];
    if (y < low) low = y;
    if (y > high) high = y;
  }
  const height = high - low;
  if (!(height > 0)) throw new Error(NO_HEIGHT);
  const wasm = await loadManifold();
  const cuts = cuttingHeights(p, height);
  const L = cuts.length;
  const progress = (f) => onProgress?.(f);
  const mesh = buildMesh(tris);
  const regions = new Regions(wasm);
  try {
    const layers = [];
    for (let i = 0; i < L; i++) {
      if (i % 20 === 0) progress((i / L) * 0.5);
      layers.push(layerRegions(regions, sliceMesh(mesh, low + cuts[i]), p, i === 0));
    }
    const travel = travelTime(p);
    const perMmCache = new Map();
    const perMm = (v, A, D) => {
      const key = `${v},${A},${D}`;
      if (!perMmCache.has(key)) perMmCache.set(key, sparseSecondsPerMm(p, v, A, D));
      return perMmCache.get(key);
    };
    const totals = Object.fromEntries(FEATURES.map((f) => [f, { seconds: 0, mm: 0 }]));
    let seconds = p.startSeconds;
    let volume = 0;
    let prevSparse = null;
    for (let i = 0; i < L; i++) {
      if (i % 20 === 0) progress(0.5 + (i / L) * 0.5);
      const first = i === 0;
      const layer = layers[i];
      const next = layers[i + 1];
      const { inner } = layer;
      const made = [];
      const keep = (cs) => { made.push(cs); return cs; };
      const above = i + p.topLayers < L
        ? keep(regions.andAll(inner, layers.slice(i + 1, i + 1 + p.topLayers).map((l) => l.inner)))
        : regions.empty;
      const below = i - p.bottomLayers >= 0
        ? keep(regions.andAll(inner, layers.slice(i - p.bottomLayers, i).map((l) => l.inner)))
        : regions.empty;
      let solid = keep(regions.sub(inner, keep(regions.and(above, below))));
      if (i >= p.bottomLayers && p.solidOpen > 0) {
        const exposed = next ? keep(regions.sub(solid, next.S)) : solid;
        solid = keep(regions.or(keep(regions.opening(solid, p.solidOpen)), exposed));
      }
      // the shells reach past the edges of the surfaces they carry
      if (p.solidMargin > 0 && solid.area() >= MIN_AREA) solid = keep(regions.and(keep(regions.offset(solid, p.solidMargin, 'Miter')), inner));
      const sparse = regions.sub(inner, solid);
      const topSurf = next ? keep(regions.sub(solid, next.S)) : solid;
      let bridge = regions.empty;
      let ibridge = regions.empty;
      let notTop = solid;
      let notTopBridge = solid;
      if (!first) {
        const prev = layers[i - 1];
        prev.grown ??= regions.offset(prev.S, p.bridgeAnchor, 'Square');
        notTop = keep(regions.sub(solid, topSurf));
        bridge = keep(regions.sub(notTop, prev.grown));
        notTopBridge = keep(regions.sub(notTop, bridge));
        ibridge = keep(regions.opening(keep(regions.and(notTopBridge, prevSparse)), p.ibridgeOpen));
      }
      regions.free(prevSparse);
      prevSparse = sparse;
      const bridgeArea = bridge.area();
      const ibridgeArea = ibridge.area();
      const topArea = topSurf.area();
      const solidArea = solid.area();
      const restArea = Math.max(0, solidArea - bridgeArea - ibridgeArea - topArea);

      const h = first ? p.firstLayerHeight : p.layerHeight;
      const out = new Layer(p, h);
      out.walls(layer.walls, first);
      const angle = i % 2 === 1 ? 45 : -45;
      if (first) {
        if (solidArea >= MIN_AREA) {
          out.zigzag('Bottom surface', polygonsOf(solid), { w: p.lw.first, speed: p.speed.firstInfill, A: p.accel.first, angle });
        }
      } else {
        if (topArea >= MIN_AREA) {
          out.zigzag('Top surface', polygonsOf(topSurf), { w: p.lw.top, speed: p.speed.top, A: p.accel.top, angle });
        }
        if (bridgeArea >= MIN_AREA) {
          out.zigzag('Bridge', polygonsOf(bridge), {
            w: p.nozzle, speed: p.speed.bridge, A: p.accel.bridge, angle: 0,
            xsec: Math.PI * (p.nozzle / 2) ** 2 * p.bridgeFlow,
          });
        }
        if (ibridgeArea >= MIN_AREA) {
          out.zigzag('Internal Bridge', polygonsOf(ibridge), { w: p.lw.solid, speed: p.speed.internalBridge, A: p.accel.bridge, angle });
        }
        if (restArea >= MIN_AREA) {
          const rest = keep(regions.sub(notTopBridge, ibridge));
          out.zigzag('Internal solid infill', polygonsOf(rest), { w: p.lw.solid, speed: p.speed.solid, A: p.accel.solid, angle });
        }
      }
      const sparseArea = sparse.area();
      if (sparseArea > MIN_AREA && p.infill > 0) out.sparse(sparseArea, polygonsOf(sparse), first, perMm, angle);
      regions.free(...made);
      // What no later layer reads: the previous outline with its grown anchor,
      // and the infill region that has left the reach of the bottom shells.
      if (!first) regions.free(layers[i - 1].S, layers[i - 1].grown);
      if (i >= p.bottomLayers) regions.free(layers[i - p.bottomLayers].inner);

      const travelSeconds = out.travels * travel + out.travelSeconds + p.layerChangeSeconds;
      let te = 0;
      let m = 0;
      for (const f of FEATURES) { te += out.seconds[f]; m += out.mm[f]; }
      const factor = slowDownFactor(te, m, p);
      for (const f of FEATURES) {
        totals[f].seconds += out.seconds[f] * factor;
        totals[f].mm += out.mm[f];
      }
      totals.Travel.seconds += travelSeconds;
      seconds += te * factor + travelSeconds;
      volume += out.volume;
    }
    volume *= p.flowRatio;
    delete totals.Travel.mm;
    return {
      seconds: seconds * p.timeScale,
      grams: Math.round((volume / 1000) * p.density * 100) / 100,
      meters: Math.round((volume / (Math.PI * (p.filamentDiameter / 2) ** 2) / 1000) * 100) / 100,
      layers: L,
      features: totals,
    };
  } finally {
    regions.freeAll();
  }
}

// ---- the shared worker -------------------------------------------------------

// A crashed worker answers nothing more: every waiting caller learns it at
// once, and the next call starts a fresh worker. One that never answered at
// all (its module did not load) sends later calls to this thread, as does a
// page without workers.
let estimator = null;
const sharedWorker = () => (estimator ??= createWorkerClient({
  create: () => new Worker(new URL('./print-estimate-worker.js', import.meta.url), { type: 'module' }),
  messages: { crashed: WORKER_LOST },
  fallback: ({ tris, profile }, { progress }) => estimatePrint(tris, profile, { onProgress: progress }),
  fallbackAfterLoadFailure: true,
}));

// The estimate in the shared worker; the triangles' buffer moves there, so the
// caller must not use it afterwards. Without workers it runs on this thread.
export function estimateInWorker(tris, profile = KOBRA3V2_PROFILE, onProgress) {
  const transfer = tris?.buffer instanceof ArrayBuffer ? [tris.buffer] : [];
  return sharedWorker().request({ tris, profile }, { transfer, onProgress });
}
