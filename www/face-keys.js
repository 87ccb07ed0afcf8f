// Face keys name the paintable regions of a drawn body, one key per
// triangle: "c:" and the kernel's face index for exact bodies, "m:" and the
// lowest triangle index of a flat region for every other geometry. Painted
// colours (a body's `faceColors`) are stored under these keys, so the rules
// here must never change for stored projects to keep their colours.
// No DOM, no three.js: Node and workers import this.

const SAME_NORMAL = 0.99999;
const GRID = 1e6;

function unitNormal(p, t) {
  const o = t * 9;
  const ux = p[o + 3] - p[o], uy = p[o + 4] - p[o + 1], uz = p[o + 5] - p[o + 2];
  const vx = p[o + 6] - p[o], vy = p[o + 7] - p[o + 1], vz = p[o + 8] - p[o + 2];
  const x = uy * vz - uz * vy, y = uz * vx - ux * vz, z = ux * vy - uy * vx;
  const length = Math.hypot(x, y, z);
  return length > 0 ? [x / length, y / length, z / length] : [0, 0, 0];
}

function pointKey(p, i) {
  return `${Math.round(p[i] * GRID)},${Math.round(p[i + 1] * GRID)},${Math.round(p[i + 2] * GRID)}`;
}

// Region keys of a non-indexed triangle list (nine numbers a triangle).
// Triangles join a region when they share an edge (end points equal on a
// 10^-6 grid) and their normals are nearly equal. Each edge remembers only
// the first triangle seen on it; union–find keeps the smaller root, so a
// region's number is its lowest triangle index.
export function meshRegionKeys(positions) {
  const count = Math.floor(positions.length / 9);
  const parent = new Int32Array(count);
  for (let t = 0; t < count; t += 1) parent[t] = t;
  const find = (t) => {
    let root = t;
    while (parent[root] !== root) root = parent[root];
    while (parent[t] !== root) {
      const next = parent[t];
      parent[t] = root;
      t = next;
    }
    return root;
  };
  const normals = new Array(count);
  const firstOnEdge = new Map();
  for (let t = 0; t < count; t += 1) {
    normals[t] = unitNormal(positions, t);
    const corners = [pointKey(positions, t * 9), pointKey(positions, t * 9 + 3), pointKey(positions, t * 9 + 6)];
    for (let e = 0; e < 3; e += 1) {
      const a = corners[e];
      const b = corners[(e + 1) % 3];
      const edge = a < b ? `${a}|${b}` : `${b}|${a}`;
      const first = firstOnEdge.get(edge);
      if (first === undefined) {
        firstOnEdge.set(edge, t);
        continue;
      }
      const n = normals[t];
      const m = normals[first];
      if (n[0] * m[0] + n[1] * m[1] + n[2] * m[2] <= SAME_NORMAL) continue;
      const ra = find(t);
      const rb = find(first);
      if (ra < rb) parent[rb] = ra;
      else if (rb < ra) parent[ra] = rb;
    }
  }
  const keys = new Array(count);
  for (let t = 0; t < count; t += 1) keys[t] = `m:${find(t)}`;
  return keys;
}

// Face keys of a kernel display mesh, one per triangle in `triangles`
// order. A group names its face by the face's id; the key carries the
// face's position in the result's face list.
export function cadFaceKeys(mesh, faces = []) {
  const count = Math.floor((mesh?.triangles?.length ?? 0) / 3);
  const keys = new Array(count).fill(null);
  const indexOf = new Map();
  faces.forEach((face, i) => {
    if (face && !indexOf.has(face.id)) indexOf.set(face.id, Number.isInteger(face.index) ? face.index : i);
  });
  (mesh?.faceGroups ?? []).forEach((group, position) => {
    const index = indexOf.get(group.faceId) ?? position;
    const end = Math.min(count, (group.start + group.count) / 3);
    for (let t = group.start / 3; t < end; t += 1) keys[t] = `c:${index}`;
  });
  return keys;
}

// True when the body has painted faces of the kernel's face list.
export function hasPaintedCadFaces(body) {
  const colors = body?.faceColors;
  return colors !== null && typeof colors === 'object' && Object.keys(colors).some((k) => k.startsWith('c:'));
}

// The colour of each triangle: its key's painted colour, else the fallback.
export function triangleColors(keys, faceColors, fallback) {
  const painted = faceColors && typeof faceColors === 'object' ? faceColors : {};
  return keys.map((key) => (key !== null && Object.hasOwn(painted, key) ? painted[key] : fallback));
}
