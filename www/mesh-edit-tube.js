// A tube along a drawn curve: a Catmull–Rom curve through the points (in the
// XY plane, millimetres, Y up), rings on its Frenet frames, solid or with a
// wall, standing on the bed.

import * as THREE from './vendor/three.module.js';
import { sculptMeshBody } from './mesh-edit-bodies.js';
import { newId } from './ids.js';

export const TUBE_MESSAGES = Object.freeze({
  points: 'Nakresli alespoň 2 body křivky.',
  radius: 'Poloměr trubky musí být od 0,8 do 80 mm.',
  wall: 'Stěna musí být menší než poloměr trubky.',
});
export const TUBE_MAX_POINTS = 24;

/*
 * buildTubeMeshBody(points [[x, y], …] or [[x, y, z], …], { radius, wall,
 * closed, segments, radial, name }) → a new mesh body.
 */
export function buildTubeMeshBody(points, { radius = 5, wall = 0, closed = false, segments = 48, radial = 20, name = 'Trubka' } = {}) {
  if (!Array.isArray(points) || points.length < 2) throw new Error(TUBE_MESSAGES.points);
  if (!(typeof radius === 'number' && radius >= 0.8 && radius <= 80)) throw new Error(TUBE_MESSAGES.radius);
  if (!(typeof wall === 'number' && wall >= 0 && wall < radius - 0.4)) throw new Error(TUBE_MESSAGES.wall);
  const curve = new THREE.CatmullRomCurve3(points.map((p) => new THREE.Vector3(p[0], p[1], p[2] ?? 0)), closed, 'catmullrom', 0.45);
  const centres = curve.getSpacedPoints(segments);
  const frames = curve.computeFrenetFrames(segments, closed);
  const ringCount = closed ? segments : segments + 1;
  const ring = (r) => {
    const rings = [];
    for (let i = 0; i < ringCount; i++) {
      const c = centres[i], N = frames.normals[i], B = frames.binormals[i];
      const pts = [];
      for (let j = 0; j < radial; j++) {
        const a = (2 * Math.PI * j) / radial;
        pts.push([0, 1, 2].map((k) => c.getComponent(k) + r * (Math.cos(a) * N.getComponent(k) + Math.sin(a) * B.getComponent(k))));
      }
      rings.push(pts);
    }
    return rings;
  };
  const out = [];
  const tri = (a, b, c) => out.push(...a, ...b, ...c);
  const quad = (a, b, c, d) => {
    tri(a, b, c);
    tri(a, c, d);
  };
  // outward for the outer surface; `flip` turns a surface inside out
  const surface = (rings, flip) => {
    const steps = closed ? ringCount : ringCount - 1;
    for (let i = 0; i < steps; i++) {
      const A = rings[i], B = rings[(i + 1) % ringCount];
      for (let j = 0; j < radial; j++) {
        const k = (j + 1) % radial;
        if (flip) quad(A[j], B[j], B[k], A[k]);
        else quad(A[j], A[k], B[k], B[j]);
      }
    }
  };
  const outer = ring(radius);
  surface(outer, false);
  if (wall > 0) {
    const inner = ring(radius - wall);
    surface(inner, true);
    if (!closed) {
      for (const [i, start] of [[0, true], [ringCount - 1, false]]) {
        for (let j = 0; j < radial; j++) {
          const k = (j + 1) % radial;
          if (start) quad(outer[i][j], inner[i][j], inner[i][k], outer[i][k]);
          else quad(outer[i][j], outer[i][k], inner[i][k], inner[i][j]);
        }
      }
    }
  } else if (!closed) {
    for (const [i, start] of [[0, true], [ringCount - 1, false]]) {
      const c = [0, 1, 2].map((k) => centres[i].getComponent(k));
      for (let j = 0; j < radial; j++) {
        const k = (j + 1) % radial;
        if (start) tri(c, outer[i][k], outer[i][j]);
        else tri(c, outer[i][j], outer[i][k]);
      }
    }
  }
  const positions = Float32Array.from(out);
  let low = Infinity;
  for (let i = 1; i < positions.length; i += 3) low = Math.min(low, positions[i]);
  for (let i = 1; i < positions.length; i += 3) positions[i] -= low;
  return sculptMeshBody(positions, { id: newId(), name, color: '#63b5a0', pos: [0, 0, 0], rot: [0, 0, 0] }, { sculpted: false, smooth: true });
}

// The arch the "⌒ Oblouk" button draws.
export const ARCH_POINTS = Object.freeze([[-50, 0], [-35.36, 35.36], [0, 50], [35.36, 35.36], [50, 0]]);
