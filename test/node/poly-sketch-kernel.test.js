// Sketched parts through the real kernel: an L-plate extruded with a taper
// and a revolved knob with a domed arc, each recentred, made a body and
// standing on the bed. One kernel for the file.
import test from 'node:test';
import assert from 'node:assert/strict';
import { loadKernel, analyze } from '../../www/cad-kernel.js';
import { sketchRecipe, sketchError, sketchBody } from '../../www/poly-sketch.js';
import { valid } from '../../www/model.js';

const kernel = await loadKernel();

const CASES = [
  ['an L-plate, 10 % taper', {
    points: [[0, 0], [60, 0], [60, 15], [15, 15], [15, 40], [0, 40]], bulges: [], radii: [], mode: 'extrude', height: 8, taper: 10, angle: 360,
  }, [60, 8, 40], 8 * 1275 * (1 + 0.9 + 0.81) / 3, 1],
  ['a knob: disc, stem and a domed top', {
    points: [[0, 0], [15, 0], [15, -10], [6, -10], [6, -18], [0, -18]], bulges: [0, 0, 0, 0, 3, 0], radii: [], mode: 'revolve', height: 10, taper: 0, angle: 360,
  }, [30, 21, 30], Math.PI * (225 * 10 + 36 * 8) + 27 * Math.PI ** 2, 5],
];

test('sketched parts have their size and volume and stand on the bed', { timeout: 120000 }, () => {
  for (const [label, state, size, volume, tol] of CASES) {
    assert.equal(sketchError(state), '', label);
    const result = analyze(kernel, sketchRecipe(state), { normalizeResult: true });
    assert.ok(result.size.every((v, i) => Math.abs(v - size[i]) < 1e-3), `${label}: ${result.size}`);
    assert.ok(Math.abs(result.volume - volume) < tol, `${label}: ${result.volume} vs ${volume}`);
    const body = sketchBody(result, { id: 'b1', name: '  Držák  ' });
    assert.equal(body.name, 'Držák');
    assert.equal(body.color, '#4d8ada');
    assert.ok(valid([body]), label);
    // the recentred mesh spans ±size/2 around the body's position: its lowest point is the bed
    const ys = result.mesh.vertices.filter((_, i) => i % 3 === 1);
    assert.ok(Math.abs(body.pos[1] + Math.min(...ys)) < 1e-6, `${label}: lowest ${body.pos[1] + Math.min(...ys)}`);
    assert.ok(Math.abs(body.pos[1] - size[1] / 2) < 1e-3);
  }
  assert.equal(sketchBody({ size: [1, 2, 3], origin: [0, 0, 0], root: { kind: 'primitive', type: 'box', size: [1, 2, 3] } }, { id: 'b2', name: '' }).name, 'Nakreslený díl');
});
