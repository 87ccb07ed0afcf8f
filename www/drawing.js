// Technical drawings of the model's edges: three orthographic views and an
// isometric view with overall dimensions and a title block on an A4
// landscape sheet (SVG), and the three views at true size as DXF lines for
// CNC and laser work. The outline importers live in drawing-outline.js and
// are re-exported here, so the drawing and its files are one module.
// Pure: no DOM.

import { formatNumber } from './format.js';
import { cutText } from './text-cut.js';

export { simplify, normalizeOutline, outlineFromSVG, outlineFromDXF, outlineFromFile } from './drawing-outline.js';

export const VIEWS = Object.freeze([
  Object.freeze({ name: 'front', label: 'Pohled zepředu', cell: [14, 14] }),
  Object.freeze({ name: 'top', label: 'Pohled shora', cell: [14, 108] }),
  Object.freeze({ name: 'side', label: 'Pohled z boku', cell: [150, 14] }),
  Object.freeze({ name: 'iso', label: 'Izometrie', cell: [150, 108] }),
]);
export const SCALES = Object.freeze([5, 4, 2.5, 2, 1, 0.5, 0.4, 0.25, 0.2, 0.1, 0.05, 0.02, 0.01]);
const CELL_W = 120;
const CELL_H = 80;
const MIN_LENGTH = 0.05;
const COS30 = Math.cos(Math.PI / 6);

const PROJECTIONS = {
  front: (x, y) => [x, -y],
  top: (x, y, z) => [x, z],
  side: (x, y, z) => [-z, -y],
  iso: (x, y, z) => [(x - z) * COS30, -y + (x + z) * 0.5],
};

// Edges as drawingEdges gives them (6n numbers) or as six-number segments;
// calls fn(x1, y1, z1, x2, y2, z2) for each segment with finite ends.
function eachEdge(edges, fn) {
  if (!edges) return;
  const flat = ArrayBuffer.isView(edges) || (Array.isArray(edges) && typeof edges[0] === 'number');
  if (flat) {
    for (let i = 0; i + 5 < edges.length; i += 6) {
      const s = [edges[i], edges[i + 1], edges[i + 2], edges[i + 3], edges[i + 4], edges[i + 5]];
      if (s.every(Number.isFinite)) fn(...s);
    }
    return;
  }
  for (const s of edges) {
    if (s && s.length >= 6 && Array.prototype.slice.call(s, 0, 6).every(Number.isFinite)) fn(s[0], s[1], s[2], s[3], s[4], s[5]);
  }
}

// 2D segments [x1, y1, x2, y2] of a view in model millimetres (x to the
// right, y downwards), cleaned: segments under 0.05 mm dropped, and a
// segment dropped when the same one, either way round, was kept already
// (ends compared on a 0.05 mm grid).
export function project(edges, view) {
  const to = PROJECTIONS[view];
  if (!to) throw new Error(`Neznámý pohled: ${view}`);
  const out = [];
  const seen = new Set();
  const q = (v) => Math.round(v * 20);
  eachEdge(edges, (x1, y1, z1, x2, y2, z2) => {
    const [a, b] = to(x1, y1, z1);
    const [c, d] = to(x2, y2, z2);
    if (Math.hypot(c - a, d - b) < MIN_LENGTH) return;
    const k1 = `${q(a)},${q(b)}`, k2 = `${q(c)},${q(d)}`;
    const key = k1 < k2 ? `${k1};${k2}` : `${k2};${k1}`;
    if (seen.has(key)) return;
    seen.add(key);
    out.push([a, b, c, d]);
  });
  return out;
}

export function bounds2d(segments) {
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const [a, b, c, d] of segments) {
    x0 = Math.min(x0, a, c);
    x1 = Math.max(x1, a, c);
    y0 = Math.min(y0, b, d);
    y1 = Math.max(y1, b, d);
  }
  if (!(x0 <= x1)) return { x0: 0, y0: 0, x1: 0, y1: 0, w: 0, h: 0 };
  return { x0, y0, x1, y1, w: x1 - x0, h: y1 - y0 };
}

// The sheet: each view centred in its 120 × 80 mm cell at one common scale,
// the largest of the list that leaves 15 % of the fullest cell free.
export function layoutDrawing(edges) {
  const views = VIEWS.map((v) => {
    const segments = project(edges, v.name);
    return { v, segments, model: bounds2d(segments) };
  });
  const need = Math.max(1e-9, ...views.map(({ model }) => Math.max(model.w / CELL_W, model.h / CELL_H)));
  const scale = SCALES.find((s) => s * need <= 0.85) ?? 0.01;
  return {
    scale,
    dims: { w: views[0].model.w, h: views[0].model.h, d: views[1].model.h },
    views: views.map(({ v, segments, model }) => {
      const box = { x: v.cell[0], y: v.cell[1], w: CELL_W, h: CELL_H };
      const origin = {
        x: box.x + box.w / 2 - (model.x0 + model.w / 2) * scale,
        y: box.y + box.h / 2 - (model.y0 + model.h / 2) * scale,
      };
      const lines = segments.map(([a, b, c, d]) => [origin.x + a * scale, origin.y + b * scale, origin.x + c * scale, origin.y + d * scale]);
      return { name: v.name, label: v.label, lines, box, model, origin };
    }),
  };
}

// Fixed decimals without a negative zero.
function fixed(v, decimals) {
  const t = v.toFixed(decimals);
  return /^-0\.?0*$/.test(t) ? t.slice(1) : t;
}
const c2 = (v) => fixed(v, 2);
const c4 = (v) => fixed(v, 4);

export const escapeXML = (text) =>
  String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
// eslint-disable-next-line no-control-regex
const stripControls = (text) => String(text ?? '').replace(/[\u0000-\u001f\u007f-\u009f\ufffe\uffff]/g, '');

export const czechDate = (d = new Date()) => `${d.getDate()}. ${d.getMonth() + 1}. ${d.getFullYear()}`;
export const scaleText = (scale) =>
  scale >= 1 ? `${formatNumber(scale, 1)} : 1` : `1 : ${formatNumber(1 / scale, 1)}`;
const length = (v) => formatNumber(v, 1);

function arrow(x, y, dx, dy) {
  // A filled head 2.2 mm long and 1.6 mm wide, its tip at (x, y), pointing along (dx, dy).
  const bx = x - dx * 2.2, by = y - dy * 2.2;
  const px = -dy * 0.8, py = dx * 0.8;
  return `<polygon points="${c2(x)},${c2(y)} ${c2(bx + px)},${c2(by + py)} ${c2(bx - px)},${c2(by - py)}"/>`;
}

// Overall dimensions of one orthographic view: its width 6 mm below it and
// its height 6 mm to its left, in model millimetres.
function dimensions(view) {
  const { lines, model } = view;
  if (!lines.length) return '';
  const b = bounds2d(lines);
  const out = [];
  const y = b.y1 + 6;
  out.push(`<line x1="${c2(b.x0)}" y1="${c2(b.y1 + 1)}" x2="${c2(b.x0)}" y2="${c2(y + 1.5)}"/>`);
  out.push(`<line x1="${c2(b.x1)}" y1="${c2(b.y1 + 1)}" x2="${c2(b.x1)}" y2="${c2(y + 1.5)}"/>`);
  out.push(`<line x1="${c2(b.x0)}" y1="${c2(y)}" x2="${c2(b.x1)}" y2="${c2(y)}"/>`);
  out.push(arrow(b.x0, y, -1, 0), arrow(b.x1, y, 1, 0));
  out.push(`<text class="dim" font-size="3" stroke="none" x="${c2((b.x0 + b.x1) / 2)}" y="${c2(y - 1)}" text-anchor="middle">${length(model.w)}</text>`);
  const x = b.x0 - 6;
  out.push(`<line x1="${c2(b.x0 - 1)}" y1="${c2(b.y0)}" x2="${c2(x - 1.5)}" y2="${c2(b.y0)}"/>`);
  out.push(`<line x1="${c2(b.x0 - 1)}" y1="${c2(b.y1)}" x2="${c2(x - 1.5)}" y2="${c2(b.y1)}"/>`);
  out.push(`<line x1="${c2(x)}" y1="${c2(b.y0)}" x2="${c2(x)}" y2="${c2(b.y1)}"/>`);
  out.push(arrow(x, b.y0, 0, -1), arrow(x, b.y1, 0, 1));
  const ty = (b.y0 + b.y1) / 2;
  out.push(`<text class="dim" font-size="3" stroke="none" x="${c2(x - 1)}" y="${c2(ty)}" text-anchor="middle" transform="rotate(-90 ${c2(x - 1)} ${c2(ty)})">${length(model.h)}</text>`);
  return `<g class="dims" stroke="#000" stroke-width="0.2" fill="#000">${out.join('')}</g>`;
}

export function drawingSVG(layout, { title, author, date } = {}) {
  const name = cutText(stripControls(title).trim(), 40) || 'Díl';
  const who = stripControls(author).trim() || 'Morvanel';
  const when = stripControls(date ?? czechDate()).trim();
  const { w, h, d } = layout.dims;
  const out = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<svg xmlns="http://www.w3.org/2000/svg" width="297mm" height="210mm" viewBox="0 0 297 210" font-family="DejaVu Sans, Arial, sans-serif">',
    '<rect x="0" y="0" width="297" height="210" fill="#fff"/>',
    '<rect class="frame" x="5" y="5" width="287" height="200" fill="none" stroke="#000" stroke-width="0.5"/>',
  ];
  for (const view of layout.views) {
    const path = view.lines.map(([a, b, c, e]) => `M${c2(a)} ${c2(b)}L${c2(c)} ${c2(e)}`).join('');
    const width = view.name === 'iso' ? 0.2 : 0.3;
    if (path) out.push(`<path class="view-${view.name}" d="${path}" fill="none" stroke="#000" stroke-width="${width}" stroke-linecap="round"/>`);
    const label = VIEWS.find((v) => v.name === view.name)?.label ?? '';
    // The isometric cell ends above the title block: its label starts at
    // the cell's left edge so it never runs into the block's texts.
    const at = view.name === 'iso' ? `x="${c2(view.box.x)}" text-anchor="start"` : `x="${c2(view.box.x + view.box.w / 2)}" text-anchor="middle"`;
    out.push(`<text class="label" ${at} y="${c2(view.box.y + view.box.h + 5)}" font-size="3.2" fill="#666">${escapeXML(label)}</text>`);
    if (view.name !== 'iso') out.push(dimensions(view));
  }
  out.push(
    '<g class="title-block">',
    '<rect x="185" y="180" width="102" height="22" fill="none" stroke="#000" stroke-width="0.3"/>',
    `<text x="188" y="186.5" font-size="5" font-weight="bold">${escapeXML(name)}</text>`,
    `<text x="188" y="191.5" font-size="3">${escapeXML(`Rozměry: ${length(w)} × ${length(h)} × ${length(d)} mm`)}</text>`,
    `<text x="188" y="195.5" font-size="3">${escapeXML(`${who} · ${when}`)}</text>`,
    `<text x="188" y="199.5" font-size="3">${escapeXML(`Měřítko ${scaleText(layout.scale)}`)}</text>`,
    '<text x="284" y="199.5" font-size="3" text-anchor="end">Jednotky: mm</text>',
    '</g>',
    '</svg>',
  );
  return `${out.join('\n')}\n`;
}

// The front, top and side views at 1 : 1 side by side, each with its top
// edge on y = 0 and y growing upwards, 20 mm apart; one LINE per segment on
// the view's layer.
export function drawingDXF(edges) {
  const out = ['0', 'SECTION', '2', 'HEADER', '9', '$INSUNITS', '70', '4', '0', 'ENDSEC', '0', 'SECTION', '2', 'ENTITIES'];
  let offset = 0;
  for (const name of ['front', 'top', 'side']) {
    const segments = project(edges, name);
    if (!segments.length) continue;
    const b = bounds2d(segments);
    const layer = name.toUpperCase();
    for (const [a, y1, c, y2] of segments) {
      out.push('0', 'LINE', '8', layer,
        '10', c4(a - b.x0 + offset), '20', c4(b.y0 - y1), '30', '0.0000',
        '11', c4(c - b.x0 + offset), '21', c4(b.y0 - y2), '31', '0.0000');
    }
    offset += b.w + 20;
  }
  out.push('0', 'ENDSEC', '0', 'EOF');
  return out.join('\n');
}
