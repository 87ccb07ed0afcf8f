// Patterns: copies of a body along a straight line or around an axis, as
// independent bodies. `patternCopies` and `planPattern` are pure; the dialog
// is `setupPatternTools` (patterns-dialog.js).

import * as THREE from './vendor/three.module.js';
import { newId } from './ids.js';
import { valid, MAX_BODIES } from './model.js';
import { projectTriangleCount, MAX_PROJECT_TRIANGLES, MAX_PROJECT_BYTES } from './mesh-data.js';
import { round6 } from './format.js';
import { finite } from './checks.js';

export const MAX_PATTERN_COUNT = 60;

export const PATTERN_MESSAGES = Object.freeze({
  source: 'Vyber díl a druh pole.',
  count: 'Počet musí být od 2 do 60 kusů včetně původního dílu.',
  axis: 'Vyber osu X, Y nebo Z.',
  step: 'Rozteč musí být od 0,001 do 1 000 mm; záporná hodnota obrátí směr.',
  center: 'Souřadnice středu musí být od −5 000 do 5 000 mm.',
  angle: 'Úhel musí být od 0,1 do 360°; záporný úhel obrátí směr.',
  onAxis: 'Zdrojový díl musí ležet mimo osu kruhového pole.',
  range: 'Některá kopie je mimo pracovní rozsah ±5 000 mm. Zmenši počet, rozteč nebo poloměr.',
  gone: 'Vybraný díl už v projektu není.',
  bodies: 'Pole by překročilo limit 200 těles v projektu.',
  triangles: 'Pole by překročilo limit 300 000 importovaných trojúhelníků. Zmenši počet kopií.',
  invalid: 'Pole obsahuje neplatné těleso nebo překračuje limity projektu.',
  backup: 'Pole by vytvořilo příliš velký projekt pro zálohu. Zmenši počet kopií.',
});
const P = PATTERN_MESSAGES;
const DEG = Math.PI / 180;
const AXES = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];
const fail = (message) => {
  throw new Error(message);
};

// The turn of copy i of a circular pattern, in degrees.
export function copyAngle(angle, count, i) {
  return Math.abs(angle) === 360 ? (angle * i) / count : (angle * i) / (count - 1);
}

const rotationMatrix = (rot) => new THREE.Matrix4().makeRotationFromEuler(new THREE.Euler(rot[0] * DEG, rot[1] * DEG, rot[2] * DEG, 'XYZ'));

/*
 * patternCopies(source, { mode, count, axis, step | center, angle, rotate })
 * → the count − 1 new bodies (fresh ids). Turns follow the right-hand rule
 * about the +axis.
 */
export function patternCopies(source, options = {}) {
  const { mode, count, axis } = options;
  if (!source || (mode !== 'linear' && mode !== 'circular')) fail(P.source);
  if (!(Number.isInteger(count) && count >= 2 && count <= MAX_PATTERN_COUNT)) fail(P.count);
  if (![0, 1, 2].includes(axis)) fail(P.axis);
  const pos = source.pos;
  const copies = [];
  const place = (i, p, rot) => {
    const at = p.map(round6);
    if (at.some((v) => !(Math.abs(v) <= 5000))) fail(P.range);
    const copy = structuredClone(source);
    copy.id = newId();
    copy.name = `${String(source.name ?? '').slice(0, 83)} · pole ${i + 1}`.slice(0, 100);
    copy.pos = at;
    copy.rot = rot;
    copies.push(copy);
  };
  if (mode === 'linear') {
    const { step } = options;
    if (!(finite(step) && Math.abs(step) >= 0.001 && Math.abs(step) <= 1000)) fail(P.step);
    for (let i = 1; i < count; i++) {
      const p = [...pos];
      p[axis] += i * step;
      place(i, p, [...source.rot]);
    }
    return copies;
  }
  const { center, angle, rotate } = options;
  if (!(Array.isArray(center) && center.length === 3 && center.every((c) => finite(c) && Math.abs(c) <= 5000))) fail(P.center);
  if (!(finite(angle) && Math.abs(angle) >= 0.1 && Math.abs(angle) <= 360)) fail(P.angle);
  const offset = new THREE.Vector3(...pos).sub(new THREE.Vector3(...center));
  const along = offset.dot(AXES[axis]);
  const off = offset.clone().sub(AXES[axis].clone().multiplyScalar(along));
  if (off.length() < 0.001) fail(P.onAxis);
  const own = rotationMatrix(source.rot);
  for (let i = 1; i < count; i++) {
    const turn = new THREE.Matrix4().makeRotationAxis(AXES[axis], copyAngle(angle, count, i) * DEG);
    const p = offset.clone().applyMatrix4(turn).add(new THREE.Vector3(...center));
    let rot = [...source.rot];
    if (rotate) {
      const e = new THREE.Euler().setFromRotationMatrix(turn.clone().multiply(own), 'XYZ');
      rot = [e.x, e.y, e.z].map((r) => round6(r / DEG) + 0);
    }
    place(i, p.toArray(), rot);
  }
  return copies;
}

const BACKUP_LIMIT = MAX_PROJECT_BYTES - 2_100_000;
const utf8Length = (text) => new TextEncoder().encode(text).length;

/*
 * planPattern(bodies, source id, options) → { copies, next }: the copies and
 * the whole new list, checked against the project's limits.
 */
export function planPattern(bodies, sourceId, options) {
  const source = bodies.find((b) => b.id === sourceId);
  if (!source) fail(P.gone);
  const copies = patternCopies(source, options);
  const next = [...bodies, ...copies];
  if (next.length > MAX_BODIES) fail(P.bodies);
  if (source.type === 'mesh' && projectTriangleCount(next) > MAX_PROJECT_TRIANGLES) fail(P.triangles);
  if (!valid(next)) fail(P.invalid);
  const record = { format: 'nubrelko', version: 6, units: 'mm', name: 'Pole', bodies: next, photoDraft: null };
  if (utf8Length(JSON.stringify(record)) > BACKUP_LIMIT) fail(P.backup);
  return { copies, next };
}
