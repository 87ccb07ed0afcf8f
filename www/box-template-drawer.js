// The drawer organiser: trays cut to the inside of a real drawer, the grid
// edits (merge, split), the floor plan and the package of one STL per tray.
// Pure: Node imports it.

import { zipSync, strToU8 } from './vendor/fflate.js';
import { box, cutAll } from './designs-blocks.js';
import { binarySTL, meshCorners } from './stl-write.js';
import { xmlText } from './three-mf.js';

export const DRAWER_DEFAULTS = Object.freeze({ width: 240, depth: 180, cols: 2, rows: 2, gap: 1, wall: 2 });
export const TRAY_DEFAULTS = Object.freeze({ height: 30, across: 1, down: 1 });
export const TRAY_COLORS = Object.freeze(['#78ac9f', '#92a6bc']);

export const DRAWER_MESSAGES = Object.freeze({
  fields: 'Zadej platné rozměry v milimetrech.',
  tray: ' potřebuje platnou výšku a 1 až 5 přihrádek v každém směru.',
  small: 'Zvětši misku nebo sniž počet přepážek. Každá přihrádka potřebuje alespoň 1 mm.',
});

export const trayName = (i) => `Miska ${String(i + 1).padStart(2, '0')}`;

const byPlace = (a, b) => a.z - b.z || a.x - b.x;
const cell = (x, z, { height = TRAY_DEFAULTS.height, across = 1, down = 1 } = {}) => ({ x, z, w: 1, d: 1, height, across, down });

// cols × rows single-cell trays, row by row.
export function drawerTrays(cols, rows) {
  const trays = [];
  for (let z = 0; z < rows; z++) for (let x = 0; x < cols; x++) trays.push(cell(x, z));
  return trays;
}

const area = (t) => t.w * t.d;

function mergedRect(a, b) {
  const x = Math.min(a.x, b.x), z = Math.min(a.z, b.z);
  const w = Math.max(a.x + a.w, b.x + b.w) - x, d = Math.max(a.z + a.d, b.z + b.d) - z;
  return { x, z, w, d };
}

// Two trays merge when together they fill their bounding rectangle.
export function canMerge(trays, i, j) {
  const a = trays[i], b = trays[j];
  if (!a || !b || i === j) return false;
  const r = mergedRect(a, b);
  return area(a) + area(b) === r.w * r.d;
}

export const canSplit = (trays, i) => Boolean(trays[i]) && area(trays[i]) > 1;

/*
 * mergeTrays(trays, i, j) → a new sorted list where trays i and j are one
 * tray with tray i's height and compartments, or null when they do not
 * fill a rectangle.
 */
export function mergeTrays(trays, i, j) {
  if (!canMerge(trays, i, j)) return null;
  const first = trays[i];
  const merged = { ...mergedRect(first, trays[j]), height: first.height, across: first.across, down: first.down };
  return [...trays.filter((_, k) => k !== i && k !== j).map((t) => ({ ...t })), merged].sort(byPlace);
}

// splitTray(trays, i) → a new sorted list with tray i as single cells of its
// height and one compartment each, or null for a single-cell tray.
export function splitTray(trays, i) {
  if (!canSplit(trays, i)) return null;
  const t = trays[i];
  const cells = [];
  for (let z = t.z; z < t.z + t.d; z++) for (let x = t.x; x < t.x + t.w; x++) cells.push(cell(x, z, { height: t.height }));
  return [...trays.filter((_, k) => k !== i).map((o) => ({ ...o })), ...cells].sort(byPlace);
}

function checkedDrawer(settings) {
  const s = {};
  for (const key of Object.keys(DRAWER_DEFAULTS)) {
    s[key] = Number(settings[key]);
    if (!Number.isFinite(s[key])) throw new Error(DRAWER_MESSAGES.fields);
  }
  if (s.width <= s.gap || s.depth <= s.gap || s.cols < 1 || s.rows < 1 || s.wall <= 0) throw new Error(DRAWER_MESSAGES.fields);
  return { ...s, dx: (s.width - s.gap) / s.cols, dz: (s.depth - s.gap) / s.rows };
}

const wholeCount = (n) => Number.isInteger(n) && n >= 1 && n <= 5;

// Each tray's sizes, compartments and place, checked; throws the Czech message.
function layout(settings, trays) {
  const s = checkedDrawer(settings);
  const t = s.wall;
  return trays.map((tray, i) => {
    const { height, across, down } = tray;
    if (!Number.isFinite(height) || height <= t || height > 200 || !wholeCount(across) || !wholeCount(down)) {
      throw new Error(trayName(i) + DRAWER_MESSAGES.tray);
    }
    const w = tray.w * s.dx - s.gap, d = tray.d * s.dz - s.gap;
    const pw = (w - (across + 1) * t) / across, pd = (d - (down + 1) * t) / down;
    if (Math.min(pw, pd, height - t) < 1) throw new Error(DRAWER_MESSAGES.small);
    const cx = s.gap + tray.x * s.dx, cz = s.gap + tray.z * s.dz;
    return { tray, i, w, d, pw, pd, t, corner: [cx, cz], x: cx + w / 2 - s.width / 2, z: cz + d / 2 - s.depth / 2 };
  });
}

function trayRecipe({ tray, w, d, pw, pd, t }) {
  const pockets = [];
  for (let iz = 0; iz < tray.down; iz++) {
    for (let ix = 0; ix < tray.across; ix++) {
      pockets.push(box(pw, tray.height - t + 1, pd, -w / 2 + t + pw / 2 + ix * (pw + t), (tray.height + t + 1) / 2, -d / 2 + t + pd / 2 + iz * (pd + t)));
    }
  }
  return cutAll(box(w, tray.height, d, 0, tray.height / 2, 0), pockets);
}

// drawerRecipes(settings, trays) → part specs, the drawer centred on the origin.
export function drawerRecipes(settings, trays) {
  return layout(settings, trays).map((p) => ({
    name: trayName(p.i), root: trayRecipe(p), color: TRAY_COLORS[p.i % 2], x: p.x, z: p.z,
  }));
}

const num = (v) => String(Math.round(v * 1000) / 1000 + 0);

// The floor plan in millimetres: one labelled rectangle per tray.
export function drawerPlanSvg(settings, trays) {
  const s = checkedDrawer(settings);
  const items = layout(settings, trays).map(({ i, w, d, corner: [cx, cz] }) => {
    const size = Math.min(5, w / 9, d / 4);
    return `<rect x="${num(cx)}" y="${num(cz)}" width="${num(w)}" height="${num(d)}" fill="#eff3ee" stroke="black" stroke-width="0.4"/>`
      + `<text x="${num(cx + w / 2)}" y="${num(cz + d / 2)}" font-size="${num(size)}" text-anchor="middle" dominant-baseline="middle" font-family="sans-serif">${xmlText(trayName(i))}</text>`;
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<svg xmlns="http://www.w3.org/2000/svg" width="${num(s.width)}mm" height="${num(s.depth)}mm" viewBox="0 0 ${num(s.width)} ${num(s.depth)}">`
    + `<rect x="0" y="0" width="${num(s.width)}" height="${num(s.depth)}" fill="none" stroke="#94a3b8" stroke-width="0.4"/>${items.join('')}</svg>\n`;
}

export const DRAWER_PACKAGE_NAME = 'Organizer-do-zasuvky.zip';

/*
 * drawerPackage(settings, trays, evaluate) → a promise of the ZIP bytes: one
 * binary STL per tray ("Miska 01.stl", …), each centred on X and Y and
 * standing on Z = 0, turned Z up, and the plan "Planek.svg". `evaluate(root,
 * options)` is the mesh evaluator or the kernel (both give mesh.vertices and
 * mesh.triangles); its results are not changed.
 */
export async function drawerPackage(settings, trays, evaluate) {
  const specs = drawerRecipes(settings, trays);
  const files = {};
  for (const spec of specs) {
    const result = await evaluate(spec.root, { normalizeResult: true });
    const { vertices } = result.mesh;
    const min = [Infinity, Infinity, Infinity], max = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < vertices.length; i += 3) {
      for (let k = 0; k < 3; k++) {
        if (vertices[i + k] < min[k]) min[k] = vertices[i + k];
        if (vertices[i + k] > max[k]) max[k] = vertices[i + k];
      }
    }
    const offset = [-(min[0] + max[0]) / 2, -min[1], -(min[2] + max[2]) / 2];
    files[`${spec.name}.stl`] = binarySTL(meshCorners(result.mesh, offset), { zUp: true });
  }
  files['Planek.svg'] = strToU8(drawerPlanSvg(settings, trays));
  return zipSync(files, { level: 3 });
}
