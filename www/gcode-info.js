// The G-code reader: print time and filament use as a desktop slicer wrote
// them into G-code (header or footer comments) or into a sliced 3MF (its
// plate summary), so a quote can use the slicer's own figures. Reads the
// offline slicer's G-code the same way. No state, no page access.

import { unzipSync, strFromU8 } from './vendor/fflate.js';

export const GCODE_INFO_MESSAGES = Object.freeze({
  noData: 'V souboru nejsou údaje ze sliceru (čas a spotřeba). Exportuj G-code přímo ze sliceru.',
  corrupt: 'Soubor 3MF nejde otevřít (je poškozený?).',
  unsliced: 'Tenhle 3MF není naslicovaný. Ve sliceru dej „Slicovat“ a exportuj G-code (nebo „Export sliced file“).',
});

const DENSITIES = Object.freeze({ PLA: 1.24, PETG: 1.27, ABS: 1.04, ASA: 1.07, TPU: 1.21, PA: 1.14, PC: 1.2 });
const FILAMENT_AREA = Math.PI * (1.75 / 2) ** 2;
export const HEAD_BYTES = 1.5 * 1024 * 1024;
const TIME_KEYS = [
  'estimated printing time (normal mode)', 'total estimated time', 'model printing time',
  'estimated printing time', 'build time', 'print time',
];

const round2 = (v) => Math.round(v * 100) / 100;

// ---- durations -----------------------------------------------------------------

const NUMBER = String.raw`(\d+(?:\.\d+)?|\.\d+)\s*`;
const UNITS = [
  [new RegExp(`${NUMBER}(?:days|day|d)\\b`), 86400],
  [new RegExp(`${NUMBER}(?:hours|hour|hod|h)\\b`), 3600],
  [new RegExp(`${NUMBER}(?:minutes|minute|min|m)\\b`), 60],
  [new RegExp(`${NUMBER}(?:seconds|second|sec|s)\\b`), 1],
];

// "1d 2h 3m 4s", "2h 03m", "1 hours 2 minutes", "2 hod 10 m" → whole
// seconds; null without any unit.
export function parseDuration(text) {
  const lower = String(text ?? '').toLowerCase();
  let sum = 0;
  let found = false;
  for (const [pattern, factor] of UNITS) {
    const m = pattern.exec(lower);
    if (!m) continue;
    found = true;
    sum += Number(m[1]) * factor;
  }
  return found ? Math.round(sum) : null;
}

// ---- G-code ----------------------------------------------------------------------

const SETTING = /^\s*;\s*([^=:]*?)\s*[=:]\s*(.*?)\s*$/;
const CURA_TIME = /^\s*;TIME:(\d+)\s*$/;

const list = (value) => (value ?? '').split(/[,;]/).map((s) => s.trim()).filter(Boolean);
const numbers = (value) => list(value).map((s) => Number.parseFloat(s)).filter(Number.isFinite);

// Comment settings of the text (first occurrence of a key wins) and the
// seconds of the first Cura ";TIME:" line.
function commentSettings(text) {
  const settings = new Map();
  let curaTime = null;
  let start = 0;
  while (start <= text.length) {
    let end = text.indexOf('\n', start);
    if (end < 0) end = text.length;
    const semicolon = text.indexOf(';', start);
    if (semicolon >= 0 && semicolon < end) {
      const line = text.slice(start, end);
      if (curaTime === null) {
        const t = CURA_TIME.exec(line);
        if (t) curaTime = Number(t[1]);
      }
      const m = SETTING.exec(line);
      if (m && m[1]) {
        const key = m[1].trim().toLowerCase();
        if (!settings.has(key)) settings.set(key, m[2]);
      }
    }
    start = end + 1;
  }
  return { settings, curaTime };
}

// Time and filaments of a G-code text as {seconds, filaments, source}.
export function parseGcodeInfo(text) {
  const { settings, curaTime } = commentSettings(String(text ?? ''));
  const get = (key) => settings.get(key);
  const types = list(get('filament_type')).map((t) => t.toUpperCase());
  const colours = list(get('filament_colour') ?? get('filament_color') ?? get('extruder_colour'));
  let grams = numbers(get('filament used [g]'));
  let lengths = numbers(get('filament used [mm]')).map((mm) => mm / 1000);
  if (!lengths.length) lengths = numbers(get('filament used'));
  if (!grams.length) grams = numbers(get('filament weight')?.replace(/g/gi, ''));
  if (!grams.length && lengths.length) {
    grams = lengths.map((m, i) => {
      const density = DENSITIES[types[i] ?? types[0]] ?? 1.24;
      return Math.round(((m * 1000 * FILAMENT_AREA * density) / 1000) * 10) / 10;
    });
  }
  const filaments = grams
    .map((g, i) => ({ grams: round2(g), meters: lengths[i] ?? null, type: types[i] ?? types[0] ?? '', color: colours[i] ?? '' }))
    .filter((f) => f.grams > 0);
  let seconds = null;
  for (const key of TIME_KEYS) {
    if (!settings.has(key)) continue;
    seconds = parseDuration(get(key));
    if (seconds !== null) break;
  }
  if (seconds === null) seconds = curaTime;
  if (!filaments.length && seconds === null) throw new Error(GCODE_INFO_MESSAGES.noData);
  return { seconds, filaments, source: 'gcode' };
}

// ---- sliced 3MF ------------------------------------------------------------------

const attributes = (tag) => Object.fromEntries([...tag.matchAll(/([\w:-]+)\s*=\s*"([^"]*)"/g)].map((m) => [m[1], m[2]]));

function entries(bytes, wanted) {
  try {
    return Object.entries(unzipSync(bytes, { filter: (file) => wanted(file.name.toLowerCase()) }));
  } catch {
    throw new Error(GCODE_INFO_MESSAGES.corrupt);
  }
}

function plateSummary(text) {
  let seconds = 0;
  const sums = new Map();
  for (const plate of text.split(/<plate>/i).slice(1)) {
    for (const tag of plate.match(/<metadata\b[^>]*>/gi) ?? []) {
      const a = attributes(tag);
      if (a.key === 'prediction') seconds += Number.parseFloat(a.value) || 0;
    }
    for (const tag of plate.match(/<filament\b[^>]*>/gi) ?? []) {
      const a = attributes(tag);
      const g = Number.parseFloat(a.used_g);
      if (!(g > 0)) continue;
      const type = (a.type ?? '').toUpperCase();
      const color = a.color ?? '';
      const key = JSON.stringify([a.id ?? '', type, color]);
      const m = Number.parseFloat(a.used_m);
      const held = sums.get(key);
      if (held) {
        held.grams = round2(held.grams + g);
        held.meters = Number.isFinite(m) ? (held.meters ?? 0) + m : held.meters;
      } else {
        sums.set(key, { grams: round2(g), meters: Number.isFinite(m) ? m : null, type, color });
      }
    }
  }
  return { seconds, filaments: [...sums.values()] };
}

// Time and filaments of a sliced 3MF: the plate summary, else its G-code.
export function parse3mfInfo(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes ?? []);
  const summaries = entries(data, (name) => name.endsWith('slice_info.config'));
  for (const [, content] of summaries) {
    const { seconds, filaments } = plateSummary(strFromU8(content));
    if (filaments.length || seconds > 0) return { seconds: seconds > 0 ? Math.round(seconds) : null, filaments, source: '3mf' };
  }
  const gcode = entries(data, (name) => name.endsWith('.gcode'));
  if (gcode.length) return { ...parseGcodeInfo(strFromU8(gcode[0][1])), source: '3mf' };
  throw new Error(GCODE_INFO_MESSAGES.unsliced);
}

// ---- files -------------------------------------------------------------------------

// A picked file: a 3MF read whole; G-code whole up to 3 MiB, else its first
// and last 1.5 MiB joined by a line feed (the figures are in the header or
// the footer).
export async function readSlicerFile(file) {
  if (!file || typeof file.size !== 'number') throw new Error(GCODE_INFO_MESSAGES.noData);
  if (/\.3mf$/i.test(file.name ?? '')) return parse3mfInfo(new Uint8Array(await file.arrayBuffer()));
  if (file.size <= 2 * HEAD_BYTES) return parseGcodeInfo(await file.text());
  const head = await file.slice(0, HEAD_BYTES).text();
  const tail = await file.slice(file.size - HEAD_BYTES).text();
  return parseGcodeInfo(`${head}\n${tail}`);
}
