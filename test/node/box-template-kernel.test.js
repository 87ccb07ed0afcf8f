// Every part the box configurator builds is a closed solid both engines
// accept: the recipe rules, the exact kernel (one solid) and Manifold
// (closed, one piece, genus 0) with equal volumes. One kernel for the file.
import test from 'node:test';
import assert from 'node:assert/strict';
import { boxRecipes, drawerRecipes, drawerTrays, mergeTrays, DRAWER_DEFAULTS } from '../../www/box-template.js';
import { validRecipe } from '../../www/cad-schema.js';
import { loadKernel, analyze } from '../../www/cad-kernel.js';
import { evaluateCSG } from '../../www/mesh-csg.js';
import { withManifold } from '../../www/manifold-loader.js';

const kernel = await loadKernel();

const base = { width: 90, depth: 60, height: 35, wall: 2, dividers: 0, bodyColor: '#3b82f6', lidColor: '#cbd5e1', clearance: 0.3 };
const LIDS = ['none', 'snap', 'slide', 'latch', 'hinge'];
const TABLE = [
  ...LIDS.map((lid) => ({ lid })),
  ...LIDS.map((lid) => ({ lid, wall: 1, clearance: 0 })),
  ...['slide', 'hinge', 'latch'].map((lid) => ({ lid, width: 500, depth: 500, height: 500, wall: 20, dividers: 6, clearance: 3 })),
  { lid: 'slide', width: 8, depth: 8, height: 8, wall: 1, clearance: 0.3 },
  { lid: 'latch', width: 10, depth: 10, height: 10, wall: 1.2, dividers: 1, clearance: 0.05 },
  { lid: 'snap', width: 120, depth: 80, height: 40, wall: 2, dividers: 6 },
];

// Components and genus of a Manifold solid built from the evaluator's mesh.
async function manifoldFacts(mesh) {
  return withManifold((job) => {
    const { Manifold, Mesh } = job.wasm;
    const raw = Object.getPrototypeOf(Manifold.prototype).constructor;
    const m = new Mesh({ numProp: 3, vertProperties: Float32Array.from(mesh.vertices), triVerts: Uint32Array.from(mesh.triangles) });
    m.merge();
    const solid = job.keep(new raw(m));
    const pieces = solid.decompose();
    const count = pieces.length;
    for (const piece of pieces) piece.delete();
    return { status: solid.status(), pieces: count, genus: solid.genus(), volume: solid.volume() };
  });
}

const parts = [
  ...TABLE.flatMap((over) => boxRecipes({ ...base, ...over }).map((p) => [`${JSON.stringify(over)} ${p.name}`, p.root])),
  ...drawerRecipes({ ...DRAWER_DEFAULTS, wall: 1 }, mergeTrays(drawerTrays(2, 2), 0, 1).map((t, i) => (i === 0 ? { ...t, across: 5, down: 5 } : t)))
    .map((p) => [`drawer ${p.name}`, p.root]),
];

test('every part passes the recipe rules, the kernel and Manifold with one volume', { timeout: 600_000 }, async () => {
  for (const [label, root] of parts) {
    assert.ok(validRecipe(root), `${label}: recipe`);
    const exact = analyze(kernel, root, { normalizeResult: true });
    assert.equal(exact.solidCount, 1, `${label}: one solid`);
    const fast = await evaluateCSG(root, { normalizeResult: true });
    const facts = await manifoldFacts(fast.mesh);
    assert.deepEqual(facts.status === 'NoError' && [facts.pieces, facts.genus], [1, 0], `${label}: ${JSON.stringify(facts)}`);
    assert.ok(Math.abs(exact.volume - fast.volume) <= 1e-6 * exact.volume + 1e-6, `${label}: ${exact.volume} vs ${fast.volume}`);
    exact.size.forEach((s, k) => assert.ok(Math.abs(s - fast.size[k]) < 1e-6, `${label}: size`));
  }
});
