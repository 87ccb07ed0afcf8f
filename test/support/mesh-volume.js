// The volume in mm³ of a mesh body (its stored unit-cube triangles scaled by its size).
import { decodePositions } from '../../www/mesh-data.js';

export function meshBodyVolume(body) {
  const p = decodePositions(body.mesh);
  const s = body.size;
  let v = 0;
  for (let i = 0; i < p.length; i += 9) {
    const [a, b, c] = [0, 3, 6].map((o) => [0, 1, 2].map((k) => p[i + o + k] * s[k]));
    v += a[0] * (b[1] * c[2] - b[2] * c[1]) + a[1] * (b[2] * c[0] - b[0] * c[2]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return v / 6;
}
