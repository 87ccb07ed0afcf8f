// Drawing benchmark, in Node, in one run:
// 1. featureEdges(geometry, 25) beside three.js r170's
//    new EdgesGeometry(geometry, 25) on two non-indexed 200 000-triangle
//    torus knots: a smooth one (no feature edges, only the welding and the
//    edge matching) and a faceted one (100 000 feature edges). Both sides
//    must give the same set of segments (ends rounded to 1e-4, either
//    direction); that is checked first. Medians of 7 samples after a
//    warm-up; target: ours ≤ 0.2× theirs on each.
// 2. For information: layoutDrawing + drawingSVG + drawingDXF on the
//    faceted model's edges.
//
//   node bench/drawing/run.js
import * as THREE from '../../www/vendor/three.module.js';
import { featureEdges } from '../../www/feature-edges.js';
import { median, ms, report, missed, header } from '../ratio.js';

const WARMUP = 2;
const SAMPLES = 7;
const TARGET = 0.2;

function segmentSet(array) {
  const r = (v) => Math.round(v * 1e4);
  const set = new Set();
  for (let i = 0; i + 5 < array.length; i += 6) {
    const a = `${r(array[i])},${r(array[i + 1])},${r(array[i + 2])}`;
    const b = `${r(array[i + 3])},${r(array[i + 4])},${r(array[i + 5])}`;
    set.add(a < b ? `${a}|${b}` : `${b}|${a}`);
  }
  return set;
}

function sameSegments(ours, theirs) {
  const a = segmentSet(ours), b = segmentSet(theirs);
  if (a.size !== b.size) return `${a.size} segments against ${b.size}`;
  for (const s of a) if (!b.has(s)) return `segment ${s} only in ours`;
  return '';
}

function timed(fn) {
  const t = performance.now();
  fn();
  return performance.now() - t;
}

function sample(fn) {
  for (let i = 0; i < WARMUP; i++) fn();
  const times = [];
  for (let i = 0; i < SAMPLES; i++) times.push(timed(fn));
  return median(times);
}

header('Drawing edges', SAMPLES);
const models = [
  ['smooth torus knot (1000 × 100)', new THREE.TorusKnotGeometry(40, 12, 1000, 100).toNonIndexed()],
  ['faceted torus knot (12500 × 8)', new THREE.TorusKnotGeometry(40, 12, 12500, 8).toNonIndexed()],
];
let faceted = null;
for (const [label, geometry] of models) {
  const triangles = geometry.getAttribute('position').count / 3;
  const ours = featureEdges(geometry, 25);
  const theirs = new THREE.EdgesGeometry(geometry, 25).getAttribute('position').array;
  const differs = sameSegments(ours, theirs);
  if (differs) {
    console.error(`${label}: the two sides differ (${differs})`);
    process.exit(1);
  }
  console.log(`${label}: ${triangles} triangles, ${ours.length / 6} feature edges on both sides`);
  const oursMs = sample(() => featureEdges(geometry, 25));
  const theirsMs = sample(() => new THREE.EdgesGeometry(geometry, 25));
  report(`  featureEdges`, oursMs, 'EdgesGeometry', theirsMs, TARGET);
  faceted = ours;
}

try {
  const { layoutDrawing, drawingSVG, drawingDXF } = await import('../../www/drawing.js');
  const t = sample(() => {
    drawingSVG(layoutDrawing(faceted), { title: 'Uzel', date: '1. 1. 2027' });
    drawingDXF(faceted);
  });
  console.log(`Sheet of the faceted model (${faceted.length / 6} edges): layoutDrawing + drawingSVG + drawingDXF ${ms(t)}`);
} catch (e) {
  if (e.code !== 'ERR_MODULE_NOT_FOUND') throw e;
}
process.exit(missed() ? 1 : 0);
