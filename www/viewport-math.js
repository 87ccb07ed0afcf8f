// The 3D view's plain rules: view options and their storage, the
// low-power choice, the stable random colour of a body, camera distances
// and the seeded generator of the procedural textures. No DOM, no three.js.

export const VIEW_KEY = 'plaxitor-view-v1';
export const LOW_POWER_KEY = 'plaxitor-low-power';

export const VIEW_DEFAULTS = Object.freeze({
  shading: 'solid', xray: false, shadows: true, edges: false, colorBy: 'part', texture: 'none', layer: 0.2,
});

export const SHADING_LABELS = Object.freeze({ wire: 'Drát', solid: 'Plné', material: 'Materiál', clay: 'Hlína', metal: 'Kov' });
export const COLOR_LABELS = Object.freeze({ part: 'Barva dílu', random: 'Náhodně', single: 'Jednotná' });
export const TEXTURE_LABELS = Object.freeze({
  none: 'Bez textury', layers: 'Tiskové vrstvy', carbon: 'Karbon', wood: 'Dřevo', brushed: 'Broušený kov', checker: 'Šachovnice',
});

export const MIN_LAYER = 0.05;
export const SINGLE_COLOR = '#b8c2cc';

const isBool = (v) => typeof v === 'boolean';
const OPTION_RULES = Object.freeze({
  shading: (v) => v === 'material', // a stored shading is honoured only when it is `material`
  xray: isBool,
  shadows: isBool,
  edges: isBool,
  colorBy: (v) => Object.hasOwn(COLOR_LABELS, v),
  texture: (v) => Object.hasOwn(TEXTURE_LABELS, v),
  layer: (v) => Number.isFinite(v) && v >= MIN_LAYER && v <= 10,
});

// The view options from the stored text: known keys with sound values,
// defaults for everything else, and for text that is no JSON object.
export function parseStoredView(text) {
  const view = { ...VIEW_DEFAULTS };
  let stored;
  try {
    stored = JSON.parse(text);
  } catch {
    return view;
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return view;
  for (const [key, rule] of Object.entries(OPTION_RULES)) {
    if (Object.hasOwn(stored, key) && rule(stored[key])) view[key] = stored[key];
  }
  return view;
}

// The effective view: the options with `shading` replaced by `wire` when
// the wire switch is on, or by the MatCap mode when one is chosen.
export function effectiveView(options, { wire = false, matcap = '' } = {}) {
  const shading = wire ? 'wire' : matcap || options.shading;
  return { ...options, shading };
}

// Low power: the stored choice ("1" / "0"), else on for a software
// renderer or a device with at most 2 GB of memory.
export function lowPowerDecision({ stored = null, rendererName = '', memory } = {}) {
  if (stored === '1') return true;
  if (stored === '0') return false;
  if (/llvmpipe|swiftshader|software/i.test(String(rendererName))) return true;
  return Number.isFinite(memory) && memory <= 2;
}

export const pixelRatioFor = (lowPower, devicePixelRatio = 1) => (lowPower ? 0.75 * Math.min(devicePixelRatio, 1) : Math.min(devicePixelRatio, 2));

// FNV-1a 32-bit over the UTF-16 code units of a text.
export function fnv1a(text) {
  let hash = 0x811c9dc5;
  const s = String(text);
  for (let i = 0; i < s.length; i += 1) {
    hash ^= s.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash >>> 0;
}

function hslToHex(h, s, l) {
  const a = s * Math.min(l, 1 - l);
  const channel = (n) => {
    const k = (n + h / 30) % 12;
    const v = l - a * Math.max(-1, Math.min(k - 3, 9 - k, 1));
    return Math.round(v * 255).toString(16).padStart(2, '0');
  };
  return `#${channel(0)}${channel(8)}${channel(4)}`;
}

// A body's stable random colour: hue = hash modulo 360, saturation 0.55,
// lightness 0.58.
export function randomColor(id) {
  return hslToHex(fnv1a(id) % 360, 0.55, 0.58);
}

const RAD = Math.PI / 180;

// The angle that frames a sphere: the smaller of the vertical field of
// view and the horizontal one (degrees in, radians out).
export function framingAngle(fovDeg, aspect) {
  const fov = fovDeg * RAD;
  return Math.min(fov, 2 * Math.atan(Math.tan(fov / 2) * aspect));
}

// The camera distance that shows a box of this diagonal whole.
export function fitDistance(diagonal, fovDeg, aspect, { min = 70, factor = 1.2 } = {}) {
  const a = framingAngle(fovDeg, aspect);
  return Math.max(min, (factor * diagonal) / (2 * Math.sin(a / 2)));
}

// Half the height of the orthographic frustum that keeps the apparent size
// of the perspective view (half its 38° field of view).
export function orthoHalfHeight(distance) {
  return Math.max(20, distance) * Math.tan(19 * RAD);
}

// The distance of the perspective camera after an orthographic zoom.
export const perspectiveDistance = (distance, zoom) => distance / Math.max(0.05, zoom);

// A height-only resize keeps the model's apparent size.
export function resizedDistance(distance, old, next) {
  if (!old || !next || Math.abs(old.width - next.width) > 1 || old.height <= 0 || next.height <= 0) return distance;
  return (distance * next.height) / old.height;
}

// The camera distance of the CAD result preview framing a sphere (radius,
// distance of its centre from the body's centre) with half angle a.
export function previewDistance(radius, centreGap, halfAngle) {
  return Math.max(12, (1.35 * radius) / Math.sin(halfAngle), 1.2 * centreGap);
}

// The minimal standard generator (Park–Miller): values in (0, 1).
export function seededRandom(seed = 7) {
  let state = seed % 2147483647;
  if (state <= 0) state += 2147483646;
  return () => {
    state = (state * 16807) % 2147483647;
    return state / 2147483647;
  };
}

// The layer band factor at fraction f of a layer.
const smoothstep = (a, b, x) => {
  const t = Math.max(0, Math.min(1, (x - a) / (b - a)));
  return t * t * (3 - 2 * t);
};
export const layerFactor = (f) => 0.82 + 0.18 * smoothstep(0, 0.35, f) * smoothstep(1, 0.65, f);

// The split layout's plan share: 25–75 %, keys ±5, Home 25, End 75.
export const PLAN_SHARE = Object.freeze({ min: 25, max: 75, start: 50, step: 5 });
export function planShareAfterKey(share, key) {
  const clamp = (v) => Math.max(PLAN_SHARE.min, Math.min(PLAN_SHARE.max, v));
  if (key === 'Home') return PLAN_SHARE.min;
  if (key === 'End') return PLAN_SHARE.max;
  if (key === 'ArrowLeft' || key === 'ArrowDown') return clamp(share - PLAN_SHARE.step);
  if (key === 'ArrowRight' || key === 'ArrowUp') return clamp(share + PLAN_SHARE.step);
  return share;
}

// The header switch's values and the layouts they stand for.
export const LAYOUTS = Object.freeze({ '3d': '3d', '2d': '2d', both: 'split' });
