// The recipes of the exact operations and their checks: pure functions of
// bodies, kernel results and typed values, shared by the CAD panel, its
// dialogs and the rebuilds. No DOM.

import { localRecipe, reduceAngle, validRecipe, worldRecipe } from './cad-schema.js';
import { formatNumber } from './format.js';

export const OP_MESSAGES = Object.freeze({
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  busy: 'výpočet byl přerušen nebo je jádro zaneprázdněné, zkus to prosím znovu',
  edgeSize: 'Zadej velikost od 0,05 do 200 mm.',
  edgeLimit: (kind, limit) => `Na téhle hraně musí být ${kind === 'fillet' ? 'poloměr' : 'velikost sražení'} menší než ${formatNumber(limit, 4)} mm.`,
  chamferFailed: 'Sražení se pro tuto hranu nepodařilo. Zkus menší velikost nebo jinou hranu.',
  noEdges: 'Nejdřív vyber hrany dílu.',
  tooManyEdges: 'Pro jednu operaci vyber nejvýše 32 hran.',
  curvedFace: 'Na tuhle plochu nejde kreslit – vyber rovnou plochu.',
  noFace: 'Nejdřív klikni na plochu dílu ve 3D, pak zvol operaci.',
  shellFace: 'Nejdřív vyber rovnou plochu, která má zůstat otevřená.',
  draftFace: 'Nejdřív vyber rovnou plochu, od které se má úkos měřit (třeba spodek).',
  shellThickness: 'Tloušťka musí být 0,1 až 100 mm.',
  draftAngle: 'Úhel musí být 0,1 až 45°.',
  loftSizes: 'Zkontroluj rozměry (0,5 až 1 000 mm, 3 až 24 stran).',
  filleted: 'Hrany zaobleny.',
  chamfered: 'Hrany sraženy.',
  joined: 'Tělesa spojena do jednoho dílu.',
  subtracted: 'Těleso odečteno od vybraného dílu.',
  shelled: 'Díl vydlabán. Tloušťku změníš v Historii úprav.',
  drafted: 'Boky nakloněny. Úhel změníš v Historii úprav.',
  lofted: 'Přechod vytvořen.',
  engraved: 'Text vygravírován do plochy.',
  embossed: 'Vystouplý text vytvořen.',
  cutOut: 'Výřez vytvořen přesným CAD jádrem.',
  extruded: 'Skica vytažena z vybrané plochy.',
});

export const MAX_EDGES = 32;
const AGREE = 0.0001;

// The local root of a body wrapped in its placement.
export const inWorld = (body, root) => ({ kind: 'transform', source: root, pos: [...body.pos], rot: body.rot.map(reduceAngle) });

export const sigOf = ({ type, start, end, mid, length }) => ({ type, start: [...start], end: [...end], mid: [...mid], length });

/*
 * The limit of a fillet or chamfer size on a plain box with one straight
 * edge selected: the smaller box size along the two axes on which the
 * edge's ends agree. Infinity when there is none.
 */
export function edgeLimit(body, edges) {
  let local;
  try {
    local = localRecipe(body);
  } catch {
    return Infinity;
  }
  if (local?.kind !== 'primitive' || local.type !== 'box' || local.holes?.length || edges.length !== 1 || edges[0].type !== 'LINE') return Infinity;
  const [e] = edges;
  const sizes = [0, 1, 2].filter((k) => Math.abs(e.start[k] - e.end[k]) <= AGREE).map((k) => local.size[k]);
  return sizes.length === 2 ? Math.min(...sizes) : Infinity;
}

export const rangeText = (limit) => (limit <= 200 ? `od 0,05 do méně než ${formatNumber(limit, 4)} mm` : '0,05–200 mm · podle tvaru hran');

// The world recipe of a fillet or chamfer of the given edges, or a refusal.
export function edgeRecipe(body, kind, size, edges) {
  if (!edges.length) throw new Error(OP_MESSAGES.noEdges);
  if (!(Number.isFinite(size) && size >= 0.05 && size <= 200)) throw new Error(OP_MESSAGES.edgeSize);
  const limit = edgeLimit(body, edges);
  if (size >= limit) throw new Error(OP_MESSAGES.edgeLimit(kind, limit));
  return inWorld(body, { kind, radius: size, edges: edges.map(sigOf), source: localRecipe(body) });
}

// A refused chamfer that asks for a smaller radius speaks of its size.
export const edgeFailure = (kind, message) => (kind === 'chamfer' && message.includes('Zmenši poloměr') ? OP_MESSAGES.chamferFailed : message);

const faceRef = (face) => ({ center: [...face.center], normal: [...face.normal] });

function planarFace(face, missing) {
  if (!face) throw new Error(missing);
  if (face.type !== 'PLANE') throw new Error(missing);
  return faceRef(face);
}

export function shellRecipe(body, face, thickness) {
  const ref = planarFace(face, OP_MESSAGES.shellFace);
  if (!(Number.isFinite(thickness) && thickness >= 0.1 && thickness <= 100)) throw new Error(OP_MESSAGES.shellThickness);
  return inWorld(body, { kind: 'shell', thickness, face: ref, source: localRecipe(body) });
}

export function draftRecipe(body, face, angle) {
  const ref = planarFace(face, OP_MESSAGES.draftFace);
  if (!(Number.isFinite(angle) && Math.abs(angle) >= 0.1 && Math.abs(angle) <= 45)) throw new Error(OP_MESSAGES.draftAngle);
  return inWorld(body, { kind: 'draft', angle, face: ref, source: localRecipe(body) });
}

/*
 * A feature on a face: {mode, profile, width, depth, height, u, v, through,
 * text, loops}. Text carries its outline (cad-tools-text.js).
 */
export function featureRecipe(body, face, f) {
  if (!face) throw new Error(OP_MESSAGES.noFace);
  if (face.type !== 'PLANE') throw new Error(OP_MESSAGES.curvedFace);
  const clamp = (v) => Math.min(1000, Math.max(0.1, v));
  const node = {
    kind: 'feature', source: localRecipe(body), mode: f.mode, profile: f.profile, face: faceRef(face),
    width: clamp(f.width), depth: clamp(f.profile === 'circle' ? f.width : f.depth),
    height: f.through && f.mode === 'cut' ? 2 * Math.hypot(...body.size) + 2 : f.height, u: f.u, v: f.v,
  };
  if (f.profile === 'text') Object.assign(node, { text: f.text, loops: f.loops });
  return inWorld(body, node);
}

export const featureDone = (f) => (f.profile === 'text'
  ? (f.mode === 'cut' ? OP_MESSAGES.engraved : OP_MESSAGES.embossed)
  : (f.mode === 'cut' ? OP_MESSAGES.cutOut : OP_MESSAGES.extruded));

// A cut or union of two bodies in world space.
export const booleanRecipe = (target, tool, op) => ({ kind: 'boolean', op, left: worldRecipe(target), right: worldRecipe(tool) });

const cylinder = (d, h, y, x, z) => ({ kind: 'transform', pos: [x, y, z], rot: [0, 0, 0], source: { kind: 'primitive', type: 'cylinder', size: [d, h, d] } });

/*
 * The world recipe of an exact hole: {x, z, diameter} through the body, or
 * with `depth` and `top` to a depth below the material's top.
 */
export function holeRecipe(body, hole) {
  const sy = body.size[1];
  const d = hole.diameter;
  let tool;
  if (Number.isFinite(hole.depth) && Number.isFinite(hole.top)) {
    const L = Math.min(1000, Math.max(1, sy / 2 - hole.top + hole.depth + 0.01));
    tool = cylinder(d, L, hole.top - hole.depth + L / 2, hole.x, hole.z);
  } else if (sy + 2 <= 1000) {
    tool = cylinder(d, sy + 2, 0, hole.x, hole.z);
  } else {
    // one cylinder cannot be taller than 1000 mm: two overlapping ones
    tool = { kind: 'boolean', op: 'union', left: cylinder(d, 1000, -2, hole.x, hole.z), right: cylinder(d, 1000, 2, hole.x, hole.z) };
  }
  return inWorld(body, { kind: 'boolean', op: 'cut', left: localRecipe(body), right: tool });
}

// A loft from the dialog's rows, or a refusal.
export function loftRecipe({ bottom, top, height }) {
  const section = (s) => (s.shape === 'polygon' ? { shape: 'polygon', w: s.w, n: s.n } : { shape: s.shape, w: s.w, d: s.d });
  const recipe = { kind: 'loft', height, bottom: section(bottom), top: section(top) };
  if (!validRecipe(recipe)) throw new Error(OP_MESSAGES.loftSizes);
  return recipe;
}

// A new exact part stands on the bed.
export const onBed = (body) => ({ ...body, pos: [body.pos[0], body.size[1] / 2, body.pos[2]] });
