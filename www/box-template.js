// The box configurator: the box with lids and dividers, its set of sizes and
// the drawer organiser as pure recipe builders (Node imports them), plus
// `setupBoxTemplate`, which wires the dialog of box-template-dialog.js.

import { box, cut, union, cutAll } from './designs-blocks.js';

export {
  DRAWER_DEFAULTS, DRAWER_MESSAGES, drawerTrays, drawerRecipes, mergeTrays, splitTray, trayName,
  drawerPlanSvg, drawerPackage, canMerge, canSplit,
} from './box-template-drawer.js';

export const BOX_MESSAGES = Object.freeze({
  size: 'Zkontroluj rozměry, tloušťku stěn a vůli. Vnitřní prostor musí mít alespoň 2 mm.',
  dividers: 'Příliš mnoho přepážek pro zadanou šířku. Zvětši šířku nebo sniž počet přepážek.',
});

export const LID_TYPES = Object.freeze([
  ['none', 'Bez víka'],
  ['snap', 'Nasazovací'],
  ['slide', 'Zasouvací'],
  ['latch', 'Zacvakávací'],
  ['hinge', 'S pantem'],
]);

export const BOX_DEFAULTS = Object.freeze({
  width: 90, depth: 60, height: 35, wall: 2, lid: 'snap', dividers: 0,
  bodyColor: '#3b82f6', lidColor: '#cbd5e1', clearance: 0.3,
});

export const DEFAULT_CLEARANCE = 0.3;

// An empty clearance field or 0 means the default clearance.
const clearanceOf = (value) => (value === '' || value === null || value === undefined || Number(value) === 0 ? DEFAULT_CLEARANCE : Number(value));

const snapLid = (w, d, t, c, lip) => union(
  box(w, t, d, 0, t / 2, 0),
  box(w - 2 * (t + c), lip + 0.1, d - 2 * (t + c), 0, t + (lip - 0.1) / 2, 0),
);

/*
 * boxRecipes(settings) → part specs [{name, root, color, x}] of the box and
 * its lid, or throws the Czech message. Lids are modelled upside down, their
 * plate on the plane; z positive is the front.
 */
export function boxRecipes(settings) {
  const w = Number(settings.width), d = Number(settings.depth), h = Number(settings.height);
  const t = Number(settings.wall);
  const c = clearanceOf(settings.clearance);
  const rawDividers = Number(settings.dividers ?? 0);
  const dividers = Math.min(6, Math.max(0, Math.round(Number.isFinite(rawDividers) ? rawDividers : 0)));
  const numbers = [w, d, h, t, c];
  if (!numbers.every(Number.isFinite) || Math.min(w, d, h) < 8 || Math.max(w, d, h) > 500 || t < 1
    || c < 0 || c > 3 || Math.min(w, d) - 2 * (t + c) < 2 || h - t < 2) {
    throw new Error(BOX_MESSAGES.size);
  }
  const cells = dividers + 1;
  const cellW = (w - (cells + 1) * t) / cells;
  if (cellW < 2) throw new Error(BOX_MESSAGES.dividers);

  let body = box(w, h, d, 0, h / 2, 0);
  const pockets = [];
  for (let i = 0; i < cells; i++) {
    pockets.push(box(cellW, h - t + 1, d - 2 * t, -w / 2 + t + cellW / 2 + i * (cellW + t), (h + t + 1) / 2, 0));
  }
  body = cutAll(body, pockets);

  const lip = Math.min(3, Math.max(1.5, h - t - 0.5));
  const bodyColor = settings.bodyColor ?? BOX_DEFAULTS.bodyColor;
  const lidColor = settings.lidColor ?? BOX_DEFAULTS.lidColor;
  const parts = (bodyName, root, lidName, lid, lidX) => [
    { name: bodyName, root, color: bodyColor, x: 0 },
    { name: lidName, root: lid, color: lidColor, x: lidX },
  ];

  switch (settings.lid) {
    case 'none':
      return [{ name: 'Krabička', root: body, color: bodyColor, x: 0 }];
    case 'slide': {
      const groove = Math.min(0.55 * t, 1.2);
      const slot = t + c;
      const inner = w - 2 * t + 2 * groove;
      const slid = cutAll(body, [
        box(inner, slot + 0.6, t + 1, 0, h - slot / 2 + 0.2, d / 2 - t / 2),
        box(inner, slot, d - t, 0, h - slot / 2 - 0.2, t / 2),
      ]);
      const lw = Math.max(2, inner - 2 * c);
      const ld = Math.max(2, d - t - c);
      // The notch is at least 1 mm tall (the exact kernel's smallest size).
      const notch = box(Math.min(18, 0.45 * lw), Math.max(1, 0.6 * t), Math.min(6, 0.25 * ld), 0, 0.85 * t, ld / 2 - Math.min(5, 0.2 * ld));
      return parts('Krabička', slid, 'Zasouvací víko', cut(box(lw, t, ld, 0, t / 2, 0), notch), w + 6);
    }
    case 'latch': {
      const cw = Math.min(18, 0.35 * w);
      const cd = Math.min(2.4, t + 0.8);
      const ch = Math.min(4, Math.max(2.2, 0.16 * h));
      const latched = union(body, box(cw, ch, cd + 0.8, 0, h - 1.1 * ch, d / 2 + cd / 2 - 0.4));
      const tabH = ch + t + 2.5;
      const lid = union(union(snapLid(w, d, t, c, lip),
        box(cw + 2, t, t + c + 1, 0, t / 2, d / 2 + (t + c - 1) / 2)),
      box(cw + 2, tabH, t, 0, tabH / 2, d / 2 + t / 2 + c));
      return parts('Krabička', latched, 'Víko se západkou', lid, w + 8);
    }
    case 'hinge': {
      const knuckle = Math.max(4, 2 * t);
      const side = Math.min(14, 0.24 * w);
      const offset = Math.max(side, 0.32 * w);
      const kz = -d / 2 - knuckle / 2 + 0.3;
      const hinged = union(union(body, box(side, knuckle, knuckle + 0.6, -offset, h - knuckle / 2, kz)),
        box(side, knuckle, knuckle + 0.6, offset, h - knuckle / 2, kz));
      const lid = union(snapLid(w, d, t, c, lip),
        box(Math.max(4, 2 * offset - side - 2 * c - 0.8), knuckle, knuckle + 0.6, 0, knuckle / 2, kz));
      return parts('Krabička s pantem', hinged, 'Výklopné víko', lid, w + 8);
    }
    default:
      return parts('Krabička', body, 'Víko', snapLid(w, d, t, c, lip), w + 6);
  }
}

const round1 = (v) => Math.round(v * 10) / 10;

/*
 * boxSetRecipes(settings, count, step) → {parts, built, skipped}: count sizes,
 * each (1 − step %)^i of the first in width, depth and height (0.1 mm), the
 * rest kept. A size whose recipe fails is skipped as "#n". Parts are named
 * with " (n)" and stand one behind another, 10 mm apart.
 */
export function boxSetRecipes(settings, count, step) {
  const n = Math.min(5, Math.max(2, Math.round(Number(count)) || 3));
  const s = Math.min(30, Math.max(5, Number(step) || 12)) / 100;
  const parts = [];
  const skipped = [];
  let built = 0;
  let z = 0;
  for (let i = 0; i < n; i++) {
    const scale = (1 - s) ** i;
    const size = {
      ...settings,
      width: round1(Number(settings.width) * scale),
      depth: round1(Number(settings.depth) * scale),
      height: round1(Number(settings.height) * scale),
    };
    let specs;
    try {
      specs = boxRecipes(size);
    } catch {
      skipped.push(`#${i + 1}`);
      continue;
    }
    for (const spec of specs) parts.push({ ...spec, name: `${spec.name} (${i + 1})`, z: z + (spec.z ?? 0) });
    built++;
    z += size.depth + 10;
  }
  return { parts, built, skipped };
}

// ---------------------------------------------------------------------------
// The dialog, loaded on first use; one mesh-boolean client for the page.

export function setupBoxTemplate({ onQuote = null, toast = () => {} } = {}) {
  let dialog = null;
  async function open(kind) {
    dialog ??= Promise.all([import('./box-template-dialog.js'), import('./mesh-csg.js'), import('./cad-client.js')])
      .then(([ui, csg, cad]) => ui.createBoxDialog({ meshClient: csg.createMeshCSGClient({ createCADClient: () => cad.createCADClient() }), onQuote }));
    (await dialog).open(kind);
  }
  if (typeof document !== 'undefined') {
    document.addEventListener('click', (e) => {
      const button = e.target.closest?.('#box-template-open, #drawer-open');
      if (button) open(button.id === 'drawer-open' ? 'drawer' : 'box').catch((err) => toast(err?.message || 'Operace se nezdařila.'));
    });
  }
  return { open };
}
