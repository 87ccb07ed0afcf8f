// The editor's body commands as pure functions: new simple and preset
// bodies, the ship kits, duplicates, mirror copies and their names, the
// split of a live mirror, the reference box, live modifiers and the
// selection set of multi-body commands. Every function returns new records
// and leaves its input alone. Pure: no DOM, no three.js.

import { names as TYPE_NAMES, MAX_BODIES } from './model.js';
import { PRESETS, presetDefaults } from './presets.js';
import { newId } from './ids.js';
import { MOD_LIMITS } from './modifiers-rules.js';
import { cutText } from './text-cut.js';
import { round6 } from './format.js';

export const BODY_COLORS = Object.freeze(['#63b5a0', '#deb979', '#8fa9c2', '#c78e80']);
export const SIMPLE_TYPES = Object.freeze(['box', 'cylinder', 'sphere', 'cone']);
export const POS_LIMIT = 5000;

export const EDITOR_MESSAGES = Object.freeze({
  tooMany: 'Projekt může mít nejvýše 200 těles',
  busy: 'Počkej na dokončení CAD výpočtu.',
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  meshLimit: 'Projekt může obsahovat nejvýše 300 000 importovaných trojúhelníků.',
  insertMeshLimit: 'Vložením by projekt překročil limit 300 000 importovaných trojúhelníků.',
  mirrored: 'Vytvořena zrcadlová kopie podle osy X',
  split: 'Zrcadlo rozděleno na 2 samostatné díly',
  clearance: 'Přídavek musí být od 0 do 100 mm.',
  refSize: 'Rozměry nového boxu musí být od 1 do 1 000 mm.',
  refDone: 'Box podle vnější obálky vytvořen. Původní díl slouží jako podklad.',
  mods: 'Takový modifikátor překročí limity projektu.',
  modsOff: 'Živé modifikátory vypnuty.',
  invalid: 'Model obsahuje neplatné rozměry.',
});

const copy = (v) => JSON.parse(JSON.stringify(v));
export const colorFor = (count) => BODY_COLORS[count % BODY_COLORS.length];

// "Projekt může mít nejvýše 200 těles" when `adding` more bodies would pass the limit.
export const roomError = (bodies, adding = 1) => (bodies.length + adding > MAX_BODIES ? EDITOR_MESSAGES.tooMany : '');

export function simpleBody(type, bodies) {
  const count = bodies.length + 1;
  return {
    id: newId(),
    type,
    name: `${TYPE_NAMES[type]} ${count}`,
    color: colorFor(bodies.length),
    size: [40, 40, 40],
    pos: [0, 20, 0],
    rot: [0, 0, 0],
    holes: [],
  };
}

// A preset body at its default size and parameters (the palette's quick add).
export function quickPresetBody(id, bodies) {
  const preset = PRESETS.find((p) => p.id === id);
  const size = [...preset.size];
  return {
    id: newId(),
    type: 'preset',
    name: `${preset.name} ${bodies.length + 1}`,
    color: colorFor(bodies.length),
    size,
    pos: [0, size[1] / 2, 0],
    rot: [0, 0, 0],
    preset: { shape: id, params: presetDefaults(id) },
  };
}

// ---------------------------------------------------------------------------
// Ship kits: [type or preset shape, name, size, pos, rot, colour, params]

const P = (shape, name, size, pos, rot, color, params = {}) => ({ shape, name, size, pos, rot, color, params });
const S = (type, name, size, pos, rot, color) => ({ type, name, size, pos, rot, color });
const R90 = [90, 0, 0];
const ZERO = [0, 0, 0];

export const SHIP_KITS = Object.freeze({
  hull: { label: 'Trup + příď', bodies: [
    P('rounded', 'Trup lodi', [30, 14, 70], [0, 10, 12], ZERO, '#334155', { radius: 3 }),
    P('prow', 'Příď lodi', [30, 14, 34], [0, 10, -40], ZERO, '#475569'),
  ] },
  wings: { label: 'Křídla L+P', bodies: [
    P('wedge', 'Pravé křídlo', [42, 42, 4], [34, 9, 14], [-90, 0, 0], '#1e293b'),
    P('wedge', 'Levé křídlo', [42, 42, 4], [-34, 9, 14], [90, 0, 180], '#1e293b'),
  ] },
  engines: { label: 'Motory L+P', bodies: [
    P('tube', 'Pravý motor', [12, 24, 12], [13, 10, 44], R90, '#475569', { wall: 2.2 }),
    P('tube', 'Levý motor', [12, 24, 12], [-13, 10, 44], R90, '#475569', { wall: 2.2 }),
    S('cylinder', 'Pravá tryska', [7, 8, 7], [13, 10, 53], R90, '#38bdf8'),
    S('cylinder', 'Levá tryska', [7, 8, 7], [-13, 10, 53], R90, '#38bdf8'),
  ] },
  cockpit: { label: 'Kokpit', bodies: [
    S('sphere', 'Kokpit', [18, 10, 32], [0, 17, -6], ZERO, '#38bdf8'),
  ] },
  cannons: { label: 'Děla L+P', bodies: [
    S('cylinder', 'Pravé dělo', [3.5, 32, 3.5], [24, 9, -16], R90, '#94a3b8'),
    S('cylinder', 'Levé dělo', [3.5, 32, 3.5], [-24, 9, -16], R90, '#94a3b8'),
    S('cylinder', 'Pravý laser', [2.4, 6, 2.4], [24, 9, -34], R90, '#ef4444'),
    S('cylinder', 'Levý laser', [2.4, 6, 2.4], [-24, 9, -34], R90, '#ef4444'),
  ] },
  reactor: { label: 'Štít / reaktor', bodies: [
    P('polygon', 'Štítový reaktor', [18, 8, 18], [0, 16, 20], ZERO, '#0284c7', { sides: 6 }),
    P('torus', 'Prstenec štítu', [22, 4, 22], [0, 16, 20], ZERO, '#38bdf8', { tube: 4 }),
  ] },
  fin: { label: 'Stabilizátor', bodies: [
    P('wedge', 'Stabilizátor', [26, 18, 4], [0, 24, 26], [0, 90, 0], '#64748b'),
  ] },
});

// New bodies of a kit, with fresh ids.
export function kitBodies(kit) {
  return SHIP_KITS[kit].bodies.map((k) => {
    const body = { id: newId(), type: k.shape ? 'preset' : k.type, name: k.name, color: k.color, size: [...k.size], pos: [...k.pos], rot: [...k.rot] };
    if (k.shape) body.preset = { shape: k.shape, params: { ...presetDefaults(k.shape), ...k.params } };
    else body.holes = [];
    return body;
  });
}

export const kitMessage = (bodies) => `Přidáno: ${bodies[0].name}${bodies.length > 1 ? ' (+symetrický pár)' : ''}`;

// ---------------------------------------------------------------------------
// Names

// Whole words only: \b ends a word before "é", so the borders are letters and digits.
const SIDE_WORDS = /(?<![\p{L}\p{N}])(levé|levý|levá|pravé|pravý|pravá)(?![\p{L}\p{N}])/giu;
const SWAP = Object.freeze({ levé: 'Pravé', levý: 'Pravý', levá: 'Pravá', pravé: 'Levé', pravý: 'Levý', pravá: 'Levá' });

const withSuffix = (name, keep, suffix) => cutText(name, keep) + suffix;

// The name of a mirror copy: left and right swapped, else " (zrcadlo)" added.
export function mirrorName(name) {
  let found = false;
  const swapped = name.replace(SIDE_WORDS, (word) => {
    found = true;
    return SWAP[word.toLocaleLowerCase('cs')];
  });
  return found ? cutText(swapped, 100) : withSuffix(name, 88, ' (zrcadlo)');
}

// ---------------------------------------------------------------------------
// Copies

const clampPos = (x) => Math.min(POS_LIMIT, x);

export function duplicateBody(body) {
  const out = copy(body);
  out.id = newId();
  out.name = withSuffix(body.name, 94, ' kopie');
  out.pos[0] = clampPos(body.pos[0] + body.size[0] + 5);
  return out;
}

// The same body placed symmetrically to the plane X = 0.
export function mirrorCopy(body, { name = mirrorName(body.name) } = {}) {
  const out = copy(body);
  out.id = newId();
  out.name = name;
  const x = body.pos[0];
  out.pos[0] = Math.abs(x) < 0.01 ? clampPos(body.size[0] + 6) : -x;
  out.rot = [body.rot[0], -body.rot[1] + 0, -body.rot[2] + 0];
  return out;
}

// A live mirror made into two bodies: the original without the flag and
// its twin as a body of its own, next to it in the list.
export function splitMirror(body) {
  const original = copy(body);
  delete original.mirrorX;
  const twin = copy(original);
  twin.id = newId();
  twin.name = withSuffix(body.name, 88, ' (zrcadlo)');
  twin.pos[0] = -body.pos[0] + 0;
  twin.rot = [body.rot[0], -body.rot[1] + 0, -body.rot[2] + 0];
  return [original, twin];
}

// Ids of the multi-body commands: the multi set when it holds more than one
// existing body, else the current body alone.
export function selectionIds(bodies, multi, selected) {
  const present = [...(multi ?? [])].filter((id) => bodies.some((b) => b.id === id));
  if (present.length > 1) return present;
  return selected && bodies.some((b) => b.id === selected) ? [selected] : [];
}

// Multi-body copies of the unlocked bodies of `ids`: { list, added } or null.
export function multiCopies(bodies, ids, kind) {
  const chosen = bodies.filter((b) => ids.includes(b.id) && b.locked !== true);
  if (!chosen.length || bodies.length + chosen.length > MAX_BODIES) return null;
  const added = chosen.map((b) => {
    if (kind === 'mirror') return mirrorCopy(b, { name: withSuffix(b.name, 88, ' (zrcadlo)') });
    const out = copy(b);
    out.id = newId();
    out.name = withSuffix(b.name, 92, ' kopie');
    out.pos[0] = clampPos(b.pos[0] + 15);
    return out;
  });
  return { list: [...bodies, ...added], added };
}

// ---------------------------------------------------------------------------
// Reference box

// A new box around a body's world box { min, max } with a clearance;
// returns { list, box } with the body made a reference, or throws.
export function referenceBox(bodies, body, box, clearance) {
  if (!(Number.isFinite(clearance) && clearance >= 0 && clearance <= 100)) throw new Error(EDITOR_MESSAGES.clearance);
  const size = [0, 1, 2].map((i) => round6(box.max[i] - box.min[i] + 2 * clearance));
  const x = round6(box.max[0] + 5 + size[0] / 2);
  if (size.some((s) => !(s >= 1 && s <= 1000)) || !(Math.abs(x) <= POS_LIMIT)) throw new Error(EDITOR_MESSAGES.refSize);
  const made = {
    id: newId(),
    type: 'box',
    name: cutText(`Základ podle ${body.name}`, 100),
    color: '#deb979',
    size,
    pos: [x, round6(size[1] / 2), round6((box.min[2] + box.max[2]) / 2)],
    rot: [0, 0, 0],
    holes: [],
  };
  const list = bodies.map((b) => (b.id === body.id ? { ...copy(b), reference: true } : b));
  list.push(made);
  return { list, box: made };
}

// ---------------------------------------------------------------------------
// Live modifiers

const MOD_KEYS = ['twist', 'bend', 'noise', 'subdiv'];

// The body's modifiers with one value changed (key 'arrayCount' for the
// array); zero values and an array of one go. Returns the new mods or undefined.
export function withModifier(body, key, value) {
  const mods = copy(body.mods ?? {});
  if (key === 'arrayCount') {
    if (value > 1) {
      const array = { ...(mods.array ?? {}), count: value };
      if (!array.dx && !array.dy && !array.dz) {
        array.dx = Math.min(MOD_LIMITS.arrayOffset, Math.round(body.size[0] * 1.2 * 10) / 10);
      }
      mods.array = array;
    } else {
      delete mods.array;
    }
  } else if (MOD_KEYS.includes(key)) {
    if (value) mods[key] = value;
    else delete mods[key];
  }
  return Object.keys(mods).length ? mods : undefined;
}
