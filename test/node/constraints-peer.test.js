// The solver against planegcs on fully determined sketches: from the same
// jittered start points both must find the same points to 1e-4 mm.
import test from 'node:test';
import assert from 'node:assert/strict';
import { solve } from '../../www/constraints.js';
import { bracketSketch, outlineSketch, jittered, makePeer, peerSolve, maxDifference } from '../support/sketch-peer.js';

const fix0 = { type: 'fix', point: 0, at: [0, 0] };
const SKETCHES = [
  ['the 24-corner bracket', bracketSketch()],
  ['the 200-corner outline', outlineSketch()],
  ['a triangle 30, 40, 50 on a horizontal base', {
    points: [[0, 0], [40, 0], [40, 30]],
    cons: [fix0, { type: 'h', seg: 0 }, { type: 'len', seg: 0, value: 40 }, { type: 'len', seg: 1, value: 30 }, { type: 'len', seg: 2, value: 50 }],
  }],
  ['a square from perpendiculars and equal sides', {
    points: [[0, 0], [25, 0], [25, 25], [0, 25]],
    cons: [fix0, { type: 'h', seg: 0 }, { type: 'len', seg: 0, value: 25 }, { type: 'perp', seg: 1, other: 0 }, { type: 'perp', seg: 2, other: 1 },
      { type: 'eq', seg: 1, other: 0 }, { type: 'eq', seg: 2, other: 0 }],
  }],
  ['a parallelogram from parallels and lengths', {
    points: [[0, 0], [50, 0], [60, 20], [10, 20]],
    cons: [fix0, { type: 'h', seg: 0 }, { type: 'len', seg: 0, value: 50 }, { type: 'par', seg: 2, other: 0 }, { type: 'par', seg: 3, other: 1 },
      { type: 'len', seg: 1, value: Math.hypot(10, 20) }, { type: 'len', seg: 3, value: Math.hypot(10, 20) }, { type: 'v', seg: 3 }],
  }],
];

test('the same points as planegcs to 1e-4 mm on fully determined sketches', { timeout: 60000 }, async () => {
  const gcs = await makePeer();
  gcs.debug_mode = 0;
  try {
    for (const [label, sketch] of SKETCHES) {
      for (const seed of [1, 2, 3]) {
        const start = jittered(sketch.points, seed);
        const ours = solve(start, sketch.cons);
        const peer = peerSolve(gcs, start, sketch.cons);
        assert.equal(ours.ok, true, `${label}, seed ${seed}`);
        assert.ok(maxDifference(ours.points, peer.points) <= 1e-4, `${label}, seed ${seed}: ${maxDifference(ours.points, peer.points)}`);
      }
    }
  } finally {
    gcs.destroy_gcs_module();
  }
});
