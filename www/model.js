// The body list of a document: its validation rules and the cleaning of
// bodies that arrive from outside. No three.js here: the repository and the
// editor's pure modules load this in Node; the preview geometry of the
// bodies lives in model-geometry.js.

import { CAD_ENGINE, validRecipe, validBindings } from './cad-schema.js';
import { presetError } from './presets.js';
import { validMesh, projectTriangleCount, MAX_PROJECT_TRIANGLES } from './mesh-data.js';
import { modsError } from './modifiers-rules.js';
import { isRecord, finite, inRange } from './checks.js';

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
