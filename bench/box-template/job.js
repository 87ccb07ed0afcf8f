// The benchmark's work, shared by the warm loop and the cold process: five
// boxes 120 × 80 × 40 mm, wall 2, four dividers, one per lid type, side by
// side; every part through the mesh evaluator, one binary STL, Z up.
import { boxRecipes } from '../../www/box-template.js';
import { evaluateCSG } from '../../www/mesh-csg.js';
import { binarySTL, meshCorners, joinCorners } from '../../www/stl-write.js';

export const LIDS = ['none', 'snap', 'slide', 'latch', 'hinge'];
export const ROW = 100; // mm between the boxes' centres, along the depth

// Every part spec with the offsets of its place in the row.
export function jobSpecs() {
  return LIDS.flatMap((lid, i) => boxRecipes({ width: 120, depth: 80, height: 40, wall: 2, dividers: 4, lid, clearance: 0.3, bodyColor: '#3b82f6', lidColor: '#cbd5e1' })
    .map((spec) => ({ ...spec, z: i * ROW })));
}

export async function ourJob(specs = jobSpecs()) {
  const parts = [];
  for (const spec of specs) {
    const result = await evaluateCSG(spec.root);
    parts.push(meshCorners(result.mesh, [spec.x, 0, spec.z]));
  }
  return binarySTL(joinCorners(parts), { zUp: true });
}

// The same parts as OpenSCAD text: cubes, translations, differences and
// unions in the Y-up frame, turned Z up by +90° about X as our file is.
export function scadOf(specs = jobSpecs()) {
  const n = (v) => String(Math.round(v * 1e9) / 1e9 + 0);
  const vec = (v) => `[${v.map(n).join(', ')}]`;
  const node = (r) => {
    if (r.kind === 'primitive' && r.type === 'box') return `cube(${vec(r.size)}, center = true);`;
    if (r.kind === 'transform') {
      if (r.rot.some((a) => a !== 0)) throw new Error('rotations are not written');
      return `translate(${vec(r.pos)}) ${node(r.source)}`;
    }
    if (r.kind === 'boolean') return `${r.op === 'cut' ? 'difference' : 'union'}() { ${node(r.left)} ${node(r.right)} }`;
    throw new Error(`no SCAD for ${r.kind}`);
  };
  return `rotate([90, 0, 0]) {\n${specs.map((s) => `  translate(${vec([s.x ?? 0, 0, s.z ?? 0])}) ${node(s.root)}`).join('\n')}\n}\n`;
}
