// The planner, the profile rules and the per-layer limits, against values
// worked out here by hand from closed-form motion.
import test from 'node:test';
import assert from 'node:assert/strict';
import { KOBRA3V2_PROFILE, profileForPrinter, polylineTime } from '../../www/print-estimate.js';
import { travelTime, lineArea, cappedSpeed, slowDownFactor, segmentTime } from '../../www/print-estimate-core.js';

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

// A straight move from speed u0 to u1 (cruise v, acceleration a, deceleration d),
// phase by phase: accelerate, cruise, decelerate; or a triangle with its peak
// where the two ramps meet.
function refMove(len, v, a, d, u0 = 0, u1 = 0) {
  const up = (v * v - u0 * u0) / (2 * a);
  const down = (v * v - u1 * u1) / (2 * d);
  if (up + down <= len) return (v - u0) / a + (len - up - down) / v + (v - u1) / d;
  // u0² + 2a·x = u1² + 2d·(len − x)  →  x, then the peak from the ramp up
  const x = (u1 * u1 - u0 * u0 + 2 * d * len) / (2 * (a + d));
  const peak = Math.sqrt(u0 * u0 + 2 * a * x);
  return (peak - u0) / a + (peak - u1) / d;
}

test('single moves, with and without cruise, deceleration unlike acceleration', () => {
  const cases = [
    // [length, v, A, D]
    [100, 100, 1000, 500],   // cruises: 5 mm up, 10 mm down
    [2, 100, 1000, 500],     // a triangle: peak about 36.5 mm/s
    [15, 100, 1000, 500],    // exactly reaches v
    [8, 350, 10000, 5000],   // the built-in travel
    [40, 130, 5000, 2500],
  ];
  for (const [len, v, A, D] of cases) {
    near(polylineTime([0, 0, len, 0], v, A, D, 9), refMove(len, v, A, D), 1e-9, `${len} mm at ${v} mm/s`);
  }
  near(polylineTime([0, 0, 100, 0], 100, 1000, 500, 9), 1.15, 1e-12, 'hand-computed cruise');
  near(polylineTime([0, 0, 2, 0], 100, 1000, 500, 9), 2 * Math.sqrt(4000 / 3) * 1.5 / 1000, 1e-12, 'hand-computed triangle');
  // a single segment with entry and exit speeds, capped at v
  near(segmentTime(30, 100, 2000, 1000, 20, 20), refMove(30, 100, 2000, 1000, 20, 20), 1e-12, 'zig-zag line');
  near(segmentTime(30, 10, 2000, 1000, 20, 20), 3, 1e-12, 'entry above the cruise speed');
  assert.equal(polylineTime([0, 0], 100, 1000, 500, 9), 0, 'no segment');
  assert.equal(polylineTime([], 100, 1000, 500, 9), 0, 'no point');
});

test('junction speeds: 90° exactly at the square-corner velocity, 45° about 20.2, 135° about 4.6', () => {
  const v = 200, A = 5000, D = 2500, V = 9, arm = 50;
  // Two arms of 50 mm meeting at the corner speed u: up to v, down to u, up again, down to 0.
  const corner = (u) => refMove(arm, v, A, D, 0, u) + refMove(arm, v, A, D, u, 0);
  const path = (turn) => {
    const r = (turn * Math.PI) / 180;
    return [0, 0, arm, 0, arm + arm * Math.cos(r), arm * Math.sin(r)];
  };
  near(polylineTime(path(90), v, A, D, V), corner(9), 1e-9, '90°');
  // slower corner = longer time: the time lies between those of the rounded speeds
  for (const [turn, lo, hi] of [[45, 20.15, 20.25], [135, 4.55, 4.65]]) {
    const t = polylineTime(path(turn), v, A, D, V);
    assert.ok(t <= corner(lo) && t >= corner(hi), `${turn}°: ${t} outside ${corner(hi)}…${corner(lo)}`);
  }
  // straight on: no junction limit at all, the same as one long move
  near(polylineTime([0, 0, arm, 0, 2 * arm, 0], v, A, D, V), refMove(2 * arm, v, A, D), 1e-9, 'straight');
});

test('a square loop passes its three inner corners at the square-corner velocity', () => {
  const side = 10, v = 100, A = 3000, D = 1500, V = 9;
  const loop = [0, 0, side, 0, side, side, 0, side, 0, 0];
  const expected = refMove(side, v, A, D, 0, V) + 2 * refMove(side, v, A, D, V, V) + refMove(side, v, A, D, V, 0);
  near(polylineTime(loop, v, A, D, V), expected, 1e-9, 'square');
  // short sides that cannot reach V before the last corner: the backward pass limits it
  const tiny = [0, 0, 0.001, 0, 0.001, 0.001, 0, 0.001, 0, 0];
  const t = polylineTime(tiny, v, A, D, V);
  assert.ok(t > 0 && t < 0.01, `tiny loop ${t}`);
});

test('a finely divided circle runs at the centripetal limit √(A·R), whatever its division', () => {
  for (const [r, n, A] of [[3, 100, 1500], [3, 400, 1500], [20, 400, 5000]]) {
    const pts = [];
    const laps = 20;
    for (let k = 0; k <= n * laps; k++) pts.push(r * Math.cos((2 * Math.PI * k) / n), r * Math.sin((2 * Math.PI * k) / n));
    const v = Math.min(300, Math.sqrt(A * r));
    // the laps in between at that speed; the first and the last add the ramps
    const t = polylineTime(pts, 300, A, A, 9);
    const cruise = (2 * Math.PI * r * laps) / v;
    near(t / cruise, 1, 0.03, `r ${r}, ${n} segments, A ${A}`);
  }
});

test('the built-in travel: 8 mm at 350 mm/s plus retraction and Z lift, about 0.156 s', () => {
  const move = refMove(8, 350, 10000, 5000);
  near(travelTime(KOBRA3V2_PROFILE), move + 2 / 60 + 0.8 / 15, 1e-12, 'travel');
  near(travelTime(KOBRA3V2_PROFILE), 0.156, 0.001, 'rounded');
});

test('volumetric cap and slow-down of short layers', () => {
  const caps = [
    // [speed, line width, layer height, volumetric limit, capped speed]
    [300, 0.45, 0.2, 12, 147.4],
    [300, 0.42, 0.2, 12, 159.1],
    [300, 0.5, 0.2, 12, 131.3],
    [300, 0.45, 0.2, 3.5, 43.0],
    [100, 0.45, 0.2, 12, 100],
  ];
  for (const [v, w, h, limit, expected] of caps) near(cappedSpeed(v, limit, lineArea(w, h)), expected, 0.05, `${w}×${h} at ${limit} mm³/s`);
  const slow = [
    // [extrusion seconds, path mm, factor]
    [3, 40, 1],        // target min(8, 2) = 2 s is below 3 s
    [3, 400, 8 / 3],   // stretched to 8 s
    [3, 100, 5 / 3],   // to 5 s: minimum speed 20 mm/s
    [9, 400, 1],       // long enough already
    [0, 100, 1],       // nothing extruded
  ];
  for (const [te, mm, factor] of slow) near(slowDownFactor(te, mm, KOBRA3V2_PROFILE), factor, 1e-12, `${te} s over ${mm} mm`);
  near(slowDownFactor(3, 400, profileForPrinter(null, 'TPU')), 10 / 3, 1e-12, 'TPU waits 10 s');
});

test('profiles for printers and materials', () => {
  const base = KOBRA3V2_PROFILE;
  const before = JSON.stringify(base);
  const cases = [
    // [printer, material, speed factor, acceleration factor, density, volumetric limit]
    [{ name: 'Prusa MK4', speed: 150 }, 'PLA', 0.75, 0.3, 1.24, 12],
    [{ name: 'Bambu X1', speed: 500, accel: 20000 }, 'PETG', 2.5, 2, 1.27, 10],
    [{ name: 'Fast', speed: 900 }, 'ABS', 3, 1, 1.04, 12],
    [{ name: 'Slow', speed: 10, accel: 1000 }, 'ASA', 0.2, 0.1, 1.07, 12],
    [{ name: 'ANYCUBIC KOBRA 3 Combo', speed: 600, accel: 20000 }, 'TPU', 1, 1, 1.21, 3.5],
    [{ name: 'my kobra 3 max', speed: 100 }, 'pla', 1, 1, 1.24, 12],
    [{ name: 'No speed' }, 'Nylon', 1, 1, 1.24, 12],
    [null, undefined, 1, 1, 1.24, 12],
  ];
  for (const [printer, material, k, a, density, maxVolumetric] of cases) {
    const p = profileForPrinter(printer, material);
    const what = `${printer?.name} ${material}`;
    for (const key of ['outer', 'inner', 'sparse', 'solid', 'top', 'travel', 'gap']) near(p.speed[key], base.speed[key] * k, 1e-9, `${what} speed.${key}`);
    for (const key of Object.keys(base.accel)) near(p.accel[key], base.accel[key] * a, 1e-9, `${what} accel.${key}`);
    assert.deepEqual([p.speed.first, p.speed.firstInfill, p.speed.bridge, p.speed.internalBridge], [45, 45, 30, 45], what);
    assert.deepEqual([p.density, p.maxVolumetric, p.slowLayerTime], [density, maxVolumetric, material === 'TPU' ? 10 : 8], what);
    // an adapted profile is named after its printer, the built-in one keeps its name
    const reference = !printer?.speed || /kobra 3/i.test(printer.name);
    assert.equal(p.name, reference ? base.name : `${printer.name} · 0,20 mm Standard`, what);
  }
  // overrides last, field by field; groups change only the fields they name
  const q = profileForPrinter({ name: 'Prusa MK4', speed: 150 }, 'PETG', { layerHeight: 0.28, infill: 0.3, walls: 3, maxVolumetric: 15, speed: { outer: 50 } });
  assert.deepEqual([q.layerHeight, q.infill, q.walls, q.maxVolumetric, q.speed.outer, q.speed.inner], [0.28, 0.3, 3, 15, 50, 150]);
  // fresh copies: changing one changes neither the built-in nor the next
  q.lw.outer = 9;
  q.accel.default = 1;
  assert.equal(profileForPrinter(null).lw.outer, 0.42);
  assert.equal(JSON.stringify(base), before);
  assert.throws(() => { base.speed.outer = 1; }, TypeError);
  assert.throws(() => { base.lw.first = 1; }, TypeError);
  assert.throws(() => { base.layerHeight = 1; }, TypeError);
  assert.equal(base.speed.outer, 130);
});
