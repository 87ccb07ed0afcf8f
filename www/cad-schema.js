// The recipe of an exact part: a bounded tree of modelling operations, pure
// data. These rules are imported unchanged by the editor and by the CAD
// worker, which checks every request again before it builds anything.

import { presetError, SHIP_IDS } from './presets.js';
import { outlineError, holesError } from './photo-math.js';
import { cutText } from './text-cut.js';
import { isRecord, inRange } from './checks.js';

// Older callers take the cut from here.
export { cutText };

// A tag in stored files, not the installed library version.
export const CAD_ENGINE = 'replicad-1.2.1';

export const MAX_RECIPE_NODES = 256;
export const MAX_RECIPE_DEPTH = 80;

const optRange = (v, lo, hi) => v === undefined || inRange(v, lo, hi);
const vec = (v, n, lo, hi) => Array.isArray(v) && v.length === n && v.every((x) => inRange(x, lo, hi));
const vec3 = (v, lim = 10000) => vec(v, 3, -lim, lim);

const PRIMITIVE_TYPES = ['box', 'cylinder', 'sphere', 'cone', 'extrusion'];
const PROFILES = ['rectangle', 'circle'];

function primitiveHoles(holes) {
  if (holes === undefined) return true;
  return Array.isArray(holes) && holes.length <= 24
    && holes.every((h) => isRecord(h) && inRange(h.x, -10000, 10000) && inRange(h.z, -10000, 10000) && inRange(h.diameter, 1, 1000));
}

function sketchProfile(p, revolve) {
  if (!isRecord(p) || !vec(p.start, 2, -1000, 1000) || !optRange(p.startR, 0, 200)) return false;
  if (!Array.isArray(p.segs) || p.segs.length < 1 || p.segs.length > 200) return false;
  if (revolve && p.start[0] < -1e-9) return false;
  for (const s of p.segs) {
    if (!isRecord(s) || (s.t !== 'L' && s.t !== 'A') || !vec(s.p, 2, -1000, 1000) || !optRange(s.r, 0, 200)) return false;
    if (s.t === 'A' && !vec(s.m, 2, -1000, 1000)) return false;
    if (revolve && (s.p[0] < -1e-9 || (s.t === 'A' && s.m[0] < -1e-9))) return false;
  }
  return true;
}

function loftSection(s) {
  if (!isRecord(s) || !['circle', 'rect', 'polygon'].includes(s.shape)) return false;
  if (!inRange(s.w, 0.5, 1000) || !optRange(s.d, 0.5, 1000)) return false;
  return s.shape !== 'polygon' || (Number.isInteger(s.n) && s.n >= 3 && s.n <= 24);
}

function faceRef(f) {
  return isRecord(f) && vec3(f.center) && vec3(f.normal)
    && Math.abs(Math.hypot(f.normal[0], f.normal[1], f.normal[2]) - 1) < 0.0001;
}

function edgeSignature(e) {
  return isRecord(e) && typeof e.type === 'string' && e.type.length < 30
    && vec3(e.start) && vec3(e.end) && vec3(e.mid) && inRange(e.length, 0.000001, 100000);
}

function textLoops(text, loops) {
  if (typeof text !== 'string' || text.trim() === '' || text.length > 40) return false;
  if (!Array.isArray(loops) || loops.length < 1 || loops.length > 400) return false;
  let total = 0;
  for (const loop of loops) {
    if (!Array.isArray(loop) || loop.length < 3) return false;
    total += loop.length;
    if (total > 40000) return false;
    if (!loop.every((p) => vec(p, 2, -1000, 1000))) return false;
  }
  return true;
}

// Per-kind rules; each returns the child fields to descend into, or null.
const KINDS = {
  primitive: (n) => PRIMITIVE_TYPES.includes(n.type) && vec(n.size, 3, 1, 1000)
    && (n.type !== 'extrusion' || PROFILES.includes(n.profile)) && primitiveHoles(n.holes) ? [] : null,
  preset: (n) => typeof n.shape === 'string' && !SHIP_IDS.includes(n.shape) && vec3(n.size) && isRecord(n.params)
    && presetError(n.shape, n.size, n.params) === '' ? [] : null,
  'photo-profile': (n) => outlineError(n.points) === '' && inRange(n.height, 1, 1000)
    && (n.holes === undefined || holesError(n.points, n.holes) === '') && optRange(n.offset, 0, 5) ? [] : null,
  sketch: (n) => sketchProfile(n.profile, false) && inRange(n.height, 0.1, 1000) && optRange(n.taper, 0, 0.95) ? [] : null,
  revolve: (n) => sketchProfile(n.profile, true) && inRange(n.angle, 1, 360) ? [] : null,
  loft: (n) => loftSection(n.bottom) && loftSection(n.top) && inRange(n.height, 0.1, 1000) ? [] : null,
  transform: (n) => vec3(n.pos) && vec3(n.rot, 360) ? ['source'] : null,
  boolean: (n) => n.op === 'union' || n.op === 'cut' ? ['left', 'right'] : null,
  fillet: (n) => inRange(n.radius, 0.05, 200) && Array.isArray(n.edges) && n.edges.length >= 1 && n.edges.length <= 32
    && n.edges.every(edgeSignature) ? ['source'] : null,
  draft: (n) => inRange(n.angle, -45, 45) && Math.abs(n.angle) >= 0.1 && faceRef(n.face) ? ['source'] : null,
  shell: (n) => inRange(n.thickness, 0.1, 100) && faceRef(n.face) ? ['source'] : null,
  feature: (n) => (n.mode === 'add' || n.mode === 'cut') && ['rectangle', 'circle', 'text'].includes(n.profile)
    && faceRef(n.face) && inRange(n.width, 0.1, 1000) && inRange(n.depth, 0.1, 1000) && inRange(n.height, 0.1, 20000)
    && inRange(n.u, -1000, 1000) && inRange(n.v, -1000, 1000)
    && (n.profile !== 'text' || textLoops(n.text, n.loops)) ? ['source'] : null,
};
KINDS.chamfer = KINDS.fillet;

export const RECIPE_KINDS = Object.freeze(Object.keys(KINDS));

// Depth-first, left before right; a node's own rule runs before its children.
export function validRecipe(root) {
  let visited = 0;
  const stack = [[root, 0]];
  while (stack.length) {
    const [node, level] = stack.pop();
    if (level > MAX_RECIPE_DEPTH) return false;
    if (++visited > MAX_RECIPE_NODES) return false;
    if (!isRecord(node) || typeof node.kind !== 'string' || !Object.hasOwn(KINDS, node.kind)) return false;
    let children;
    try {
      children = KINDS[node.kind](node);
    } catch {
      return false;
    }
    if (!children) return false;
    for (let i = children.length - 1; i >= 0; i--) stack.push([node[children[i]], level + 1]);
  }
  return true;
}

/*
 * Bindings of a `cad` body: step number, '|', dotted field path -> expression
 * text. They arrive from files, links and sync, so a stored record is only
 * accepted when it is a plain record of bounded size whose keys name fields
 * (no path segment that reaches a prototype) and whose values are short texts.
 */
export const MAX_BINDINGS = 1000;
const BINDING_KEY = /^\d{1,3}\|[A-Za-z0-9_]+(?:\.[A-Za-z0-9_]+)*$/;
const FORBIDDEN_SEGMENTS = new Set(['__proto__', 'prototype', 'constructor']);

export function validBindingKey(key) {
  if (typeof key !== 'string' || key.length > 1000 || !BINDING_KEY.test(key)) return false;
  return !key.slice(key.indexOf('|') + 1).split('.').some((s) => FORBIDDEN_SEGMENTS.has(s));
}

export function validBindings(bindings) {
  if (bindings === undefined) return true;
  if (!isRecord(bindings)) return false;
  const proto = Object.getPrototypeOf(bindings);
  if (proto !== Object.prototype && proto !== null) return false;
  if (Object.getOwnPropertySymbols(bindings).length) return false;
  const keys = Object.getOwnPropertyNames(bindings);
  if (keys.length > MAX_BINDINGS) return false;
  return keys.every((k) => validBindingKey(k) && typeof bindings[k] === 'string' && bindings[k].length <= 1000);
}

export function isMeshLike(body) {
  if (!isRecord(body)) return false;
  return body.type === 'mesh' || (body.type === 'preset' && isRecord(body.preset) && SHIP_IDS.includes(body.preset.shape));
}

const copy = (v) => (v === undefined ? undefined : JSON.parse(JSON.stringify(v)));

export const MESH_RECIPE_MESSAGE = 'STL je trojúhelníková síť. Přesné CAD operace na ní zatím nejsou dostupné.';
export const SHIP_RECIPE_MESSAGE = 'Díly lodí (trup, čepel, hrot) jsou síťové tvary. Přesné CAD operace na nich nejsou dostupné, tvar uprav jeho parametry.';

// A fresh recipe of the body in its own frame.
export function localRecipe(body) {
  if (body.type === 'mesh') throw new Error(MESH_RECIPE_MESSAGE);
  if (isMeshLike(body)) throw new Error(SHIP_RECIPE_MESSAGE);
  if (body.type === 'cad') return copy(body.cad?.root);
  const size = Array.isArray(body.size) ? [...body.size] : body.size;
  if (body.type === 'preset') {
    return { kind: 'preset', shape: body.preset?.shape, size, params: copy(body.preset?.params) };
  }
  const node = { kind: 'primitive', type: body.type, size };
  if (body.profile !== undefined) node.profile = copy(body.profile);
  if (Array.isArray(body.holes) && body.holes.length > 0) node.holes = copy(body.holes);
  return node;
}

// A transform node takes at most ±360°; a body may hold up to ±5000°. The
// remainder keeps the same rotation inside the node's range.
export const reduceAngle = (a) => (a % 360) + 0;

export function worldRecipe(body) {
  return {
    kind: 'transform',
    source: localRecipe(body),
    pos: [...body.pos],
    rot: body.rot.map(reduceAngle),
  };
}

// Cache key of kernel results: equal local recipes share one key.
export function recipeKey(body) {
  return isMeshLike(body) ? `mesh:${body.id}` : JSON.stringify(localRecipe(body));
}

const round6 = (v) => Math.round(v * 1e6) / 1e6;

// A new exact body from a kernel result; only the named fields of the source survive.
export function cadBody(source, result, name) {
  const given = name === undefined || name === null ? source.name : name;
  const body = {
    id: source.id,
    type: 'cad',
    name: cutText(typeof given === 'string' ? given : '', 100),
    color: source.color,
    size: result.size.map(round6),
    pos: [...result.origin],
    rot: [0, 0, 0],
  };
  if (source.reference === true) body.reference = true;
  if (source.bindings !== undefined) body.bindings = copy(source.bindings);
  body.cad = { version: 1, engine: CAD_ENGINE, root: copy(result.root) };
  return body;
}
