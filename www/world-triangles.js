// The one hand-off from a placed mesh to printing and the files: its
// triangles in world millimetres, Y up, or turned Z up where a file wants
// it. Works on three.js-like meshes (geometry.attributes.position, an
// optional index, matrixWorld); no DOM, no three.js import, so the writers'
// workers and Node tests load it.

const IDENTITY = Object.freeze([1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]);

// Corner i of a position attribute: plain arrays directly, interleaved or
// array-less attributes through getX/getY/getZ.
function cornerReader(position) {
  if (typeof position.getX === 'function' && (position.isInterleavedBufferAttribute || !position.array)) {
    return (i, v) => {
      v[0] = position.getX(i);
      v[1] = position.getY(i);
      v[2] = position.getZ(i);
    };
  }
  const a = position.array;
  const stride = position.itemSize || 3;
  return (i, v) => {
    v[0] = a[i * stride];
    v[1] = a[i * stride + 1];
    v[2] = a[i * stride + 2];
  };
}

const cornerCount = (position) => (typeof position.count === 'number' ? position.count : Math.floor((position.array?.length ?? 0) / (position.itemSize || 3)));

// The rows of the 3 × 3 inverse transpose of a column-major 4 × 4 matrix
// (it carries normals) and the determinant of its upper 3 × 3.
export function normalMatrix(e) {
  const [a, b, c, d, f, g, h, i, j] = [e[0], e[4], e[8], e[1], e[5], e[9], e[2], e[6], e[10]];
  const det = a * (f * j - g * i) - b * (d * j - g * h) + c * (d * i - f * h);
  const k = det === 0 ? 0 : 1 / det;
  return {
    det,
    n: [
      (f * j - g * i) * k, (g * h - d * j) * k, (d * i - f * h) * k,
      (c * i - b * j) * k, (a * j - c * h) * k, (b * h - a * i) * k,
      (b * g - c * f) * k, (c * d - a * g) * k, (a * f - b * d) * k,
    ],
  };
}

/*
 * worldTriangles(mesh, { zUp, local, normals }) → { triangles, local, normals }
 * triangles: a Float64Array, nine numbers per triangle (three corners x, y,
 * z) in world millimetres with Y up; with `zUp` each point (x, y, z) is
 * written as (x, −z, y), a proper turn of +90° about X, so the winding stays
 * outward. The placement is three.js's Vector3.applyMatrix4 written out.
 * local (with `local`): the same corners in the mesh's own frame, else null.
 * normals (with `normals`, when the mesh has a normal per corner): unit
 * world normals per corner (Y up), on the side the placed winding faces (a
 * mirroring placement, whose geometry is wound for the mirror, turns them
 * over), else null.
 */
export function worldTriangles(mesh, { zUp = false, local = false, normals = false } = {}) {
  const position = mesh?.geometry?.attributes?.position;
  if (!position) return { triangles: new Float64Array(0), local: local ? new Float64Array(0) : null, normals: null };
  const e = mesh.matrixWorld?.elements ?? IDENTITY;
  const normal = normals ? mesh.geometry.attributes.normal : null;
  const readNormal = normal && cornerCount(normal) === cornerCount(position) ? cornerReader(normal) : null;
  const turn = readNormal ? normalMatrix(e) : null;
  const read = cornerReader(position);
  const index = mesh.geometry.index;
  const idx = index ? (index.array ?? index) : null;
  const all = idx ? idx.length : cornerCount(position);
  const corners = all - (all % 3);
  const out = new Float64Array(corners * 3);
  const own = local ? new Float64Array(corners * 3) : null;
  const world = readNormal ? new Float64Array(corners * 3) : null;
  const v = [0, 0, 0];
  for (let c = 0; c < corners; c++) {
    read(idx ? idx[c] : c, v);
    const [x, y, z] = v;
    const w = 1 / (e[3] * x + e[7] * y + e[11] * z + e[15]);
    const wx = (e[0] * x + e[4] * y + e[8] * z + e[12]) * w;
    const wy = (e[1] * x + e[5] * y + e[9] * z + e[13]) * w;
    const wz = (e[2] * x + e[6] * y + e[10] * z + e[14]) * w;
    out[c * 3] = wx;
    out[c * 3 + 1] = zUp ? -wz : wy;
    out[c * 3 + 2] = zUp ? wy : wz;
    if (own) {
      own[c * 3] = x;
      own[c * 3 + 1] = y;
      own[c * 3 + 2] = z;
    }
    if (world) {
      readNormal(idx ? idx[c] : c, v);
      const { n, det } = turn;
      const nx = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
      const ny = n[3] * v[0] + n[4] * v[1] + n[5] * v[2];
      const nz = n[6] * v[0] + n[7] * v[1] + n[8] * v[2];
      const len = (det < 0 ? -1 : 1) * (Math.hypot(nx, ny, nz) || 1);
      world[c * 3] = nx / len;
      world[c * 3 + 1] = (zUp ? -nz : ny) / len;
      world[c * 3 + 2] = (zUp ? ny : nz) / len;
    }
  }
  return { triangles: out, local: own, normals: world };
}

/*
 * triangleMesh(triangles, { name, userData, normals }) → a three.js-like
 * mesh of world triangles already placed (identity matrixWorld), with a
 * normal per corner when given, for the writers that take meshes (slicer,
 * GLB). geometry.dispose() does nothing.
 */
export function triangleMesh(triangles, { name = 'Dil', userData = {}, normals = null } = {}) {
  const attribute = (array) => ({ array, itemSize: 3, count: array.length / 3 });
  const attributes = { position: attribute(triangles) };
  if (normals) attributes.normal = attribute(normals);
  return {
    name,
    userData,
    geometry: { attributes, index: null, dispose() {} },
    matrixWorld: { elements: IDENTITY },
  };
}
