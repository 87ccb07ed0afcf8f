// The body list of a document: its validation rules and the preview
// geometry of every body in unit space (the renderer scales by `size`,
// rotates by `rot` and moves to `pos`).

import * as THREE from './vendor/three.module.js';
import { CAD_ENGINE, validRecipe, validBindings } from './cad-schema.js';
import { presetError } from './presets.js';
import { presetGeometry, extrudeXZ, ellipsePoints } from './preset-geometry.js';
import { validMesh, decodePositions, projectTriangleCount, LRUCache, MAX_PROJECT_TRIANGLES } from './mesh-data.js';
import { modsError, hasLiveMods, applyLiveMods } from './modifiers.js';
import { creasedNormals, flatNormals, groupCorners, SMOOTH_ANGLE } from './normals.js';

export const names = Object.freeze({
  box: 'Kvádr',
  cylinder: 'Válec',
  sphere: 'Koule',
  cone: 'Kužel',
  extrusion: 'Vytažení',
  cad: 'CAD díl',
  mesh: 'Síť STL',
  preset: 'Předpřipravený tvar',
});

export const MAX_BODIES = 200;
export const MAX_HOLES = 24;

const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const finite = (v) => typeof v === 'number' && Number.isFinite(v);
const inRange = (v, lo, hi) => finite(v) && v >= lo && v <= hi;
const vec3 = (v, lo, hi) => Array.isArray(v) && v.length === 3 && v.every((x) => inRange(x, lo, hi));
const optBool = (v) => v === undefined || typeof v === 'boolean';
const COLOR = /^#[0-9a-fA-F]{6}$/;
const FACE_KEY = /^[cm]:\d{1,6}$/;

export function profileOf(body) {
  if (!isRecord(body)) return null;
  if (body.type === 'box') return 'rectangle';
  if (body.type === 'cylinder') return 'circle';
  if (body.type === 'extrusion' && (body.profile === 'rectangle' || body.profile === 'circle')) return body.profile;
  return null;
}

// Sag of the 96-segment polygon that draws a round outline, per unit radius.
const CHORD_SAG = 1 - Math.cos(Math.PI / 96);

export function holeError(body, holes = body?.holes === undefined ? [] : body.holes) {
  if (!Array.isArray(holes) || holes.length > MAX_HOLES) return 'Jedno těleso může mít nejvýše 24 děr.';
  if (holes.length === 0) return '';
  const profile = profileOf(body);
  if (!profile) return 'Díry jsou dostupné pro kvádr, válec a vytaženou skicu.';
  const size = Array.isArray(body.size) ? body.size : [];
  const w = size[0];
  const depth = size[2];
  for (let i = 0; i < holes.length; i++) {
    const h = holes[i];
    if (!isRecord(h) || !finite(h.x) || !finite(h.z) || !finite(h.diameter) || h.diameter < 1) return 'Průměr díry musí být alespoň 1 mm.';
    const r = h.diameter / 2;
    // Written so that a missing or broken size fails instead of passing.
    let inside;
    if (profile === 'rectangle') {
      inside = Math.abs(h.x) + r <= w / 2 - 0.1 && Math.abs(h.z) + r <= depth / 2 - 0.1;
    } else {
      const a = w / 2, b = depth / 2, m = Math.min(a, b);
      inside = Math.hypot(h.x / a, h.z / b) + r / m <= 1 - (0.1 + (Math.max(w, depth) / 2) * CHORD_SAG) / m;
    }
    if (!inside) return 'Díra musí zůstat uvnitř tělesa s okrajem alespoň 0,1 mm.';
    for (let j = 0; j < i; j++) {
      const o = holes[j];
      if (Math.hypot(h.x - o.x, h.z - o.z) < r + o.diameter / 2 + 0.1) return 'Díry se nesmí dotýkat ani překrývat.';
    }
  }
  return '';
}

function validMaterial(m) {
  if (m === undefined) return true;
  if (!isRecord(m)) return false;
  return ['metalness', 'roughness', 'emissive'].every((k) => m[k] === undefined || inRange(m[k], 0, 1));
}

function validFaceColors(fc) {
  if (fc === undefined) return true;
  if (!isRecord(fc)) return false;
  const keys = Object.keys(fc);
  if (keys.length > 10000) return false;
  return keys.every((k) => FACE_KEY.test(k) && typeof fc[k] === 'string' && COLOR.test(fc[k]));
}

function validBody(b) {
  if (!isRecord(b)) return false;
  if (typeof b.id !== 'string' || b.id.length === 0 || b.id.length >= 100) return false;
  if (typeof b.type !== 'string' || !Object.hasOwn(names, b.type)) return false;
  if (typeof b.name !== 'string' || b.name.length > 100) return false;
  if (typeof b.color !== 'string' || !COLOR.test(b.color)) return false;
  const exact = b.type === 'cad' || b.type === 'mesh';
  if (!vec3(b.size, exact ? 0.001 : 1, 1000)) return false;
  if (!vec3(b.pos, -5000, 5000) || !vec3(b.rot, -5000, 5000)) return false;
  if (b.taper !== undefined && !inRange(b.taper, -0.85, 0.85)) return false;
  for (const k of ['smooth', 'mirrorX', 'hidden', 'locked', 'reference']) if (!optBool(b[k])) return false;
  if (!validMaterial(b.material) || !validFaceColors(b.faceColors)) return false;
  if (modsError(b.mods) !== '' || holeError(b) !== '') return false;
  if (!validBindings(b.bindings)) return false;
  switch (b.type) {
    case 'extrusion':
      return b.profile === 'rectangle' || b.profile === 'circle';
    case 'cad':
      return isRecord(b.cad) && b.cad.version === 1 && b.cad.engine === CAD_ENGINE && validRecipe(b.cad.root)
        && (b.holes === undefined || (Array.isArray(b.holes) && b.holes.length === 0));
    case 'preset':
      return isRecord(b.preset) && isRecord(b.preset.params) && presetError(b.preset.shape, b.size, b.preset.params) === '';
    case 'mesh':
      return validMesh(b.mesh);
    default:
      return true;
  }
}

// The whole-document rule set of a body list.
export function valid(bodies) {
  if (!Array.isArray(bodies) || bodies.length > MAX_BODIES) return false;
  const ids = new Set();
  for (const b of bodies) {
    if (!validBody(b)) return false;
    if (ids.has(b.id)) return false;
    ids.add(b.id);
  }
  return projectTriangleCount(bodies) <= MAX_PROJECT_TRIANGLES;
}

// ---------------------------------------------------------------------------
// Preview geometry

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
// Cleaning bodies that arrive from outside (files, the library, saved
// versions): every record keeps the members it knows, each cleaned by its
// own shape; of the members it does not know it keeps only short scalars
// (finite numbers, booleans, null, texts of at most 200 characters). No key
// "__proto__", "constructor" or "prototype" is ever copied. What the rules
// of `valid` judge is copied as it is, so a broken body stays broken and is
// refused by them instead of being mended here.

const SHORT_TEXT = 200;
const COPY_DEPTH = 8;
const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);
const ownKeys = (v) => Object.keys(v).filter((k) => !FORBIDDEN_KEYS.has(k));
const shortScalar = (v) => v === null || typeof v === 'boolean' || finite(v) || (typeof v === 'string' && v.length <= SHORT_TEXT);

// A plain copy of JSON data without prototype keys; anything nested deeper
// than COPY_DEPTH, or not JSON data, becomes null (and fails the rules).
function plainCopy(v, depth = 0) {
  if (v === null || typeof v === 'boolean' || typeof v === 'string' || finite(v)) return v;
  if (depth >= COPY_DEPTH || typeof v !== 'object') return null;
  if (Array.isArray(v)) return v.map((x) => plainCopy(x, depth + 1));
  const out = {};
  for (const k of ownKeys(v)) out[k] = plainCopy(v[k], depth + 1);
  return out;
}

// Shapes: 'any' copies as it is (the rules check it), 'scalar' keeps a
// short scalar only, a record of shapes is a record with those members, a
// one-element list is a list of that shape, a function cleans by itself.
const listOf = (shape) => [shape];
const HOLE = { x: 'any', z: 'any', diameter: 'any' };
const FACE = { center: 'any', normal: 'any' };
const SECTION = { shape: 'any', w: 'any', d: 'any', n: 'any' };
const SKETCH = { start: 'any', startR: 'any', segs: listOf({ t: 'any', p: 'any', m: 'any', r: 'any' }) };
const EDGE = { type: 'any', start: 'any', end: 'any', mid: 'any', length: 'any' };
const PARAMS = {}; // preset parameters are numbers: only short scalars stay

// The recipe node kinds and their fields; children are cleaned as nodes.
const NODE = 'node';
const RECIPE_FIELDS = {
  primitive: { type: 'any', size: 'any', profile: 'any', holes: listOf(HOLE) },
  preset: { shape: 'any', size: 'any', params: PARAMS },
  'photo-profile': { points: 'any', height: 'any', holes: listOf(HOLE), offset: 'any' },
  sketch: { profile: SKETCH, height: 'any', taper: 'any' },
  revolve: { profile: SKETCH, angle: 'any' },
  loft: { bottom: SECTION, top: SECTION, height: 'any' },
  transform: { source: NODE, pos: 'any', rot: 'any' },
  boolean: { op: 'any', left: NODE, right: NODE },
  fillet: { source: NODE, radius: 'any', edges: listOf(EDGE) },
  chamfer: { source: NODE, radius: 'any', edges: listOf(EDGE) },
  draft: { source: NODE, angle: 'any', face: FACE },
  shell: { source: NODE, thickness: 'any', face: FACE },
  feature: { source: NODE, mode: 'any', profile: 'any', face: FACE, width: 'any', depth: 'any', height: 'any', u: 'any', v: 'any' },
};
// Only a text feature carries its text and glyph loops (the rules check them there alone).
const TEXT_FEATURE = { ...RECIPE_FIELDS.feature, text: 'any', loops: 'any' };

const BODY = {
  id: 'any', type: 'any', name: 'any', color: 'any', size: 'any', pos: 'any', rot: 'any', profile: 'any',
  holes: listOf(HOLE), taper: 'any', smooth: 'any', sculpted: 'scalar', mirrorX: 'any', hidden: 'any', locked: 'any',
  reference: 'any', faceColors: 'any', bindings: 'any',
  mods: { twist: 'any', bend: 'any', noise: 'any', subdiv: 'any', array: { count: 'any', dx: 'any', dy: 'any', dz: 'any' } },
  material: { metalness: 'any', roughness: 'any', emissive: 'any' },
  preset: { shape: 'any', params: PARAMS },
  mesh: { encoding: 'any', triangles: 'any', positions: 'any' },
  cad: { version: 'any', engine: 'any', root: NODE },
};

function cleanByShape(value, shape, budget) {
  if (shape === 'any') return plainCopy(value);
  if (shape === 'scalar') return shortScalar(value) ? value : undefined;
  if (shape === NODE) return cleanNode(value, budget);
  if (Array.isArray(shape)) return Array.isArray(value) ? value.map((x) => cleanByShape(x, shape[0], budget)) : plainCopy(value);
  return cleanRecord(value, shape, budget);
}

function cleanRecord(value, shape, budget) {
  if (!isRecord(value)) return plainCopy(value);
  const out = {};
  for (const k of ownKeys(value)) {
    const v = Object.hasOwn(shape, k) ? cleanByShape(value[k], shape[k], budget) : shortScalar(value[k]) ? value[k] : undefined;
    if (v !== undefined) out[k] = v;
  }
  return out;
}

// A recipe node; a tree larger or deeper than any valid recipe is cut off
// (the rest becomes null, which the recipe rules refuse).
function cleanNode(node, budget) {
  if (budget.nodes <= 0 || budget.depth <= 0) return null;
  budget.nodes -= 1;
  budget.depth -= 1;
  let fields = isRecord(node) && typeof node.kind === 'string' && Object.hasOwn(RECIPE_FIELDS, node.kind) ? RECIPE_FIELDS[node.kind] : {};
  if (node?.kind === 'feature' && node.profile === 'text') fields = TEXT_FEATURE;
  const out = cleanRecord(node, { kind: 'any', ...fields }, budget);
  budget.depth += 1;
  return out;
}

// A copy of a body list that keeps what the body record knows (see above);
// anything that is not a list of records is copied for the rules to refuse.
export function cleanBodies(bodies) {
  if (!Array.isArray(bodies)) return plainCopy(bodies);
  return bodies.map((b) => cleanByShape(b, BODY, { nodes: 300, depth: 90 }));
}
