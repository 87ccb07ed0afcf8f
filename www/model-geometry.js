// The preview geometry of the bodies: every body in unit space (the
// renderer scales by `size`, rotates by `rot` and moves to `pos`), and the
// geometry of kernel display meshes and painted faces. The body-list rules
// live in model.js.

import * as THREE from './vendor/three.module.js';
import { profileOf } from './model.js';
import { presetGeometry, extrudeXZ, ellipsePoints } from './preset-geometry.js';
import { decodePositions, LRUCache } from './mesh-data.js';
import { hasLiveMods, applyLiveMods } from './modifiers.js';
import { creasedNormals, flatNormals, groupCorners, SMOOTH_ANGLE } from './normals.js';
import { cadFaceKeys, meshRegionKeys, triangleColors } from './face-keys.js';
import { finite } from './checks.js';

const disposeGeometry = (g) => g.dispose();

// Mesh bodies: keyed by the positions text and a variant of shading.
const meshGeometryCache = new LRUCache({ maxEntries: 12, onEvict: disposeGeometry });
// Bodies with live modifiers: keyed by a mesh's whole positions text (empty
// for other bodies) and the JSON of everything else the result depends on.
const modifiedGeometryCache = new LRUCache({ maxEntries: 16, onEvict: disposeGeometry });

const fromPositions = (pos, normals) => {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(pos, 3));
  geo.setAttribute('normal', new THREE.BufferAttribute(normals, 3));
  return geo;
};

// Welded vertex normals of a sculpted mesh, or null when welding drops a triangle.
function weldedNormals(pos) {
  const { group, count } = groupCorners(pos, 1000);
  const sums = new Float64Array(count * 3);
  for (let c = 0; c < group.length; c += 3) {
    const a = group[c], b = group[c + 1], d = group[c + 2];
    if (a === b || b === d || a === d) return null;
    const o = c * 3;
    const ux = pos[o + 3] - pos[o], uy = pos[o + 4] - pos[o + 1], uz = pos[o + 5] - pos[o + 2];
    const vx = pos[o + 6] - pos[o], vy = pos[o + 7] - pos[o + 1], vz = pos[o + 8] - pos[o + 2];
    const nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
    for (const g of [a, b, d]) {
      sums[g * 3] += nx;
      sums[g * 3 + 1] += ny;
      sums[g * 3 + 2] += nz;
    }
  }
  const out = new Float32Array(pos.length);
  for (let c = 0; c < group.length; c++) {
    const g = group[c];
    const x = sums[g * 3], y = sums[g * 3 + 1], z = sums[g * 3 + 2];
    const len = Math.hypot(x, y, z);
    if (len > 0) {
      out[c * 3] = x / len;
      out[c * 3 + 1] = y / len;
      out[c * 3 + 2] = z / len;
    }
  }
  return out;
}

function meshGeometry(body) {
  const text = body.mesh.positions;
  const smooth = body.smooth === true;
  const sculpted = body.sculpted === true;
  const variant = smooth ? `|s${body.size.join(',')}` : sculpted ? '|w' : '';
  const cached = meshGeometryCache.get(text, variant);
  if (cached) return cached.clone();
  const pos = decodePositions(body.mesh);
  let normals = null;
  if (smooth) normals = creasedNormals(pos, SMOOTH_ANGLE, body.size);
  else if (sculpted && body.mesh.triangles <= 60000) {
    try {
      normals = weldedNormals(pos);
    } catch {
      normals = null;
    }
  }
  const geo = fromPositions(pos, normals ?? flatNormals(pos));
  meshGeometryCache.set(text, variant, geo);
  return geo.clone();
}

function sectionGeometry(body, profile) {
  const [sx, , sz] = body.size;
  const outline = profile === 'circle'
    ? ellipsePoints(0, 0, 0.5, 0.5, 96)
    : [[-0.5, -0.5], [0.5, -0.5], [0.5, 0.5], [-0.5, 0.5]];
  const holes = (Array.isArray(body.holes) ? body.holes : []).map((h) => ellipsePoints(h.x / sx, h.z / sz, h.diameter / (2 * sx), h.diameter / (2 * sz), 96));
  return extrudeXZ(outline, holes);
}

function applyTaper(geo, body) {
  const t = body.taper;
  if (!finite(t) || Math.abs(t) < 0.001) return geo;
  geo.computeBoundingBox();
  const { min, max } = geo.boundingBox;
  const height = max.y - min.y;
  if (height < 1e-6) return geo;
  const p = geo.getAttribute('position');
  for (let i = 0; i < p.count; i++) {
    const k = Math.max(0.08, 1 - (t * (p.getY(i) - min.y)) / height);
    p.setX(i, p.getX(i) * k);
    p.setZ(i, p.getZ(i) * k);
  }
  p.needsUpdate = true;
  if (body.type === 'mesh' && body.smooth === true && !geo.index) {
    geo.setAttribute('normal', new THREE.BufferAttribute(creasedNormals(p.array, SMOOTH_ANGLE, body.size), 3));
  } else {
    geo.computeVertexNormals();
  }
  geo.computeBoundingBox();
  return geo;
}

function baseGeometry(body) {
  if (body.type === 'cad') return new THREE.BoxGeometry(1, 1, 1);
  let geo;
  const holes = Array.isArray(body.holes) ? body.holes : [];
  const profile = profileOf(body);
  if (body.type === 'preset') geo = presetGeometry(body);
  else if (body.type === 'mesh') geo = meshGeometry(body);
  else if (profile && (body.type === 'extrusion' || holes.length > 0)) geo = sectionGeometry(body, profile);
  else if (body.type === 'sphere') geo = new THREE.SphereGeometry(0.5, 40, 28);
  else if (body.type === 'cone') geo = new THREE.ConeGeometry(0.5, 1, 48);
  else if (body.type === 'cylinder') geo = new THREE.CylinderGeometry(0.5, 0.5, 1, 96);
  else geo = new THREE.BoxGeometry(1, 1, 1);
  return applyTaper(geo, body);
}

// A new display geometry of the body in unit space (a unit box for `cad`).
export function geometry(body) {
  if (body.type === 'cad' || !hasLiveMods(body.mods)) return baseGeometry(body);
  const fingerprint = body.type === 'mesh' ? body.mesh.positions : '';
  const key = JSON.stringify([body.type, body.size, body.preset, body.profile, body.holes, body.taper, body.mods,
    body.smooth === true, body.sculpted === true]);
  const cached = modifiedGeometryCache.get(fingerprint, key);
  if (cached) return cached.clone();
  const base = baseGeometry(body);
  const size = body.size;
  const normals = body.smooth === true ? (pos) => creasedNormals(pos, SMOOTH_ANGLE, size) : flatNormals;
  const geo = applyLiveMods(base, body.mods, size, normals);
  base.dispose();
  modifiedGeometryCache.set(fingerprint, key, geo);
  return geo.clone();
}

// ---------------------------------------------------------------------------
// Kernel meshes and painted faces

// A three.js colour from a stored "#rrggbb", grey for anything else.
export function colorOf(text) {
  return new THREE.Color(typeof text === 'string' && /^#[0-9a-fA-F]{6}$/.test(text) ? text : '#b8c2cc');
}

// Separate triangles, each with the colour of its face key.
function paintedGeometry(positions, keys, body) {
  const geo = new THREE.BufferGeometry();
  geo.setAttribute('position', new THREE.BufferAttribute(Float32Array.from(positions), 3));
  const fallback = typeof body.color === 'string' ? body.color : '#b8c2cc';
  const colors = new Float32Array(positions.length);
  const cache = new Map();
  triangleColors(keys, body.faceColors, fallback).forEach((hex, t) => {
    if (!cache.has(hex)) cache.set(hex, colorOf(hex));
    const c = cache.get(hex);
    for (let k = 0; k < 3; k += 1) colors.set([c.r, c.g, c.b], t * 9 + k * 3);
  });
  geo.setAttribute('color', new THREE.BufferAttribute(colors, 3));
  geo.computeVertexNormals();
  return geo;
}

// Geometry of a kernel display mesh, in the body's own frame.
export function exactGeometry(result, body, painted) {
  const mesh = result.mesh ?? result;
  if (!painted) {
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(mesh.vertices, 3));
    if (mesh.normals?.length === mesh.vertices.length) geo.setAttribute('normal', new THREE.Float32BufferAttribute(mesh.normals, 3));
    geo.setIndex(Array.from(mesh.triangles));
    if (!geo.getAttribute('normal')) geo.computeVertexNormals();
    return geo;
  }
  const { vertices, triangles } = mesh;
  const positions = new Float32Array(triangles.length * 3);
  for (let i = 0; i < triangles.length; i += 1) {
    const v = triangles[i] * 3;
    positions[i * 3] = vertices[v];
    positions[i * 3 + 1] = vertices[v + 1];
    positions[i * 3 + 2] = vertices[v + 2];
  }
  return paintedGeometry(positions, cadFaceKeys(mesh, result.faces ?? []), body);
}

// Preview geometry in unit space; painted regions by their mesh keys.
export function unitGeometry(body, painted) {
  const geo = geometry(body);
  if (!painted) return geo;
  const flat = geo.index ? geo.toNonIndexed() : geo;
  const positions = flat.getAttribute('position').array;
  const out = paintedGeometry(positions, meshRegionKeys(positions), body);
  if (flat !== geo) flat.dispose();
  geo.dispose();
  return out;
}

export function hasFaceColors(body) {
  return body.faceColors !== null && typeof body.faceColors === 'object' && Object.keys(body.faceColors).length > 0;
}
