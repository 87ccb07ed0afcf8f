import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, existsSync } from 'node:fs';
import { DOMParser } from '@xmldom/xmldom';
import { simplify, normalizeOutline, outlineFromSVG, outlineFromDXF, outlineFromFile, OUTLINE_MESSAGES } from '../../www/drawing-outline.js';

const DATA = '/usr/share/openscad/testdata';
const real = existsSync(DATA) ? false : 'Debian openscad-testing-data is not installed (scripts/setup.sh)';
const read = (path) => readFileSync(`${DATA}/${path}`, 'latin1');
const svg = (text) => outlineFromSVG(text, { DOMParser });

function box(points) {
  const xs = points.map((p) => p[0]), ys = points.map((p) => p[1]);
  const r = (v) => Math.round(v * 1000) / 1000;
  return [r(Math.min(...xs)), r(Math.min(...ys)), r(Math.max(...xs)), r(Math.max(...ys))];
}
const size = (points) => {
  const [x0, y0, x1, y1] = box(points);
  return [Math.round((x1 - x0) * 1000) / 1000, Math.round((y1 - y0) * 1000) / 1000];
};

test('real DXF files: polylines, circles, arcs, line loops either way round, holes', { skip: real }, () => {
  const rows = [
    // file, points, width × height of the largest closed shape
    ['dxf/lwpolyline-closed.dxf', 3, [50, 50]],
    ['dxf/lwpolyline.dxf', 3, [50, 50]], // an open LWPOLYLINE closed by a LINE
    ['dxf/circle.dxf', 64, [200, 200]],
    ['dxf/arc.dxf', 18, [100, 100]], // a quarter ARC chained with two LINEs
    ['dxf/polygon-overlap.dxf', 7, [100, 100]], // mixed directions, a doubled side
    ['dxf/polygon-concave-hole.dxf', null, [100, 100]], // the outer loop, not a hole
    ['dxf/polygon-many-holes.dxf', null, [100, 130]],
    ['dxf/multiple-layers.dxf', null, [200, 173.206]],
  ];
  for (const [file, count, expected] of rows) {
    const { points, mm } = outlineFromDXF(read(file));
    assert.equal(mm, true);
    if (count) assert.equal(points.length, count, file);
    assert.deepEqual(size(points), expected, file);
  }
  // The circle of circle.dxf stands upright: y is negated.
  const text = read('dxf/circle.dxf');
  const { points } = outlineFromDXF(text);
  assert.ok(points.every(([x, y]) => Math.abs(Math.hypot(x, y) - 100) < 1e-6));
  // Nothing usable: an open outline, decimal commas, a bow tie of no area.
  for (const file of ['dxf/open-polyline.dxf', 'dxf/nothing-decimal-comma-separated.dxf', 'dxf/polygon-self-intersect.dxf']) {
    assert.throws(() => outlineFromDXF(read(file)), { message: OUTLINE_MESSAGES.noDXFShape }, file);
  }
});

const dxf = (pairs) => pairs.map(([c, v]) => `${c}\n${v}`).join('\n');
const entities = (...list) => dxf([[0, 'SECTION'], [2, 'ENTITIES'], ...list.flat(), [0, 'ENDSEC'], [0, 'EOF']]);
const line = (x1, y1, x2, y2) => [[0, 'LINE'], [8, '0'], [10, x1], [20, y1], [30, 0], [11, x2], [21, y2], [31, 0]];

test('DXF fixtures: CRLF and padded codes, bulges, POLYLINE runs, blocks, bad numbers', () => {
  // A square of four lines in mixed directions, CRLF line ends, codes padded as R12 writers do.
  const square = entities(line(0, 0, 10, 0), line(10, 10, 10, 0), line(10, 10, 0, 10), line(0, 0, 0, 10))
    .split('\n').map((l, i) => (i % 2 === 0 ? l.padStart(3) : l)).join('\r\n');
  const s = outlineFromDXF(square);
  assert.equal(s.points.length, 4);
  assert.deepEqual(box(s.points), [0, -10, 10, 0]);
  // Three lines that do not close give nothing.
  assert.throws(() => outlineFromDXF(entities(line(0, 0, 10, 0), line(10, 0, 10, 10), line(10, 10, 0, 10))), { message: OUTLINE_MESSAGES.noDXFShape });
  // Two vertices with bulge 1: a full circle of diameter 10, 32 segments a half turn.
  const round = outlineFromDXF(entities([[0, 'LWPOLYLINE'], [90, 2], [70, 1], [10, 0], [20, 0], [42, 1], [10, 10], [20, 0], [42, 1]]));
  assert.equal(round.points.length, 64);
  assert.ok(round.points.every(([x, y]) => Math.abs(Math.hypot(x - 5, y) - 5) < 1e-9));
  // A POLYLINE with its VERTEX run; a bigger circle inside a block is not drawn.
  const poly = outlineFromDXF(dxf([
    [0, 'SECTION'], [2, 'BLOCKS'], [0, 'BLOCK'], [2, 'B'], [0, 'CIRCLE'], [10, 0], [20, 0], [40, 500], [0, 'ENDBLK'], [0, 'ENDSEC'],
    [0, 'SECTION'], [2, 'ENTITIES'], [0, 'POLYLINE'], [66, 1], [70, 1],
    [0, 'VERTEX'], [10, 0], [20, 0], [0, 'VERTEX'], [10, 30], [20, 0], [0, 'VERTEX'], [10, 30], [20, 20], [0, 'SEQEND'],
    [0, 'ENDSEC'], [0, 'EOF'],
  ]));
  assert.deepEqual(poly.points, [[0, 0], [30, 0], [30, -20]]);
  // A radius with a decimal comma voids its circle rather than reading as 20.
  const comma = outlineFromDXF(entities([[0, 'CIRCLE'], [10, 0], [20, 0], [40, '20,5']], line(0, 0, 1, 0), line(1, 0, 1, 1), line(1, 1, 0, 0)));
  assert.equal(comma.points.length, 3);
});

test('real SVG files: shapes, arcs, Béziers, view boxes in millimetres', { skip: real }, () => {
  const rows = [
    ['svg/svg-spec/spec-shapes-rect01.svg', false, [400, 200]],
    ['svg/svg-spec/spec-shapes-circle01.svg', false, [200, 200]],
    ['svg/svg-spec/spec-paths-triangle01.svg', false, [200, 200]],
    ['svg/svg-spec/spec-paths-arcs02.svg', false, [200, 100]],
    ['svg/svg-spec/spec-paths-cubic01.svg', false, [20, 19.997]],
    ['svg/svg-spec/spec-shapes-polygon01.svg', false, [216, 250]],
    ['svg/box-w-holes.svg', false, [141.7, 141.7]],
    // width 150mm and height 100mm over a 300 × 400 view box
    ['svg/viewbox/viewbox_300x400_meet_xMinYMin.svg', true, [75, 50]],
    ['svg/viewbox/viewbox_300x400_none.svg', true, [150, 50]],
    ['svg/viewbox/viewbox_600x200_slice_xMinYMin.svg', true, [150, 100]],
  ];
  for (const [file, mm, expected] of rows) {
    const out = svg(read(file));
    assert.equal(out.mm, mm, file);
    assert.deepEqual(size(out.points), expected, file);
  }
  // A circle of radius 100 sampled along its length, every point on it.
  const c = svg(read('svg/svg-spec/spec-shapes-circle01.svg')).points;
  assert.ok(c.length >= 24 && c.length <= 1500);
  const [x0, y0, x1, y1] = box(c);
  assert.ok(c.every(([x, y]) => Math.abs(Math.hypot(x - (x0 + x1) / 2, y - (y0 + y1) / 2) - 100) < 1e-6));
  assert.throws(() => svg(read('svg/svg-spec/spec-shapes-line01.svg')), { message: OUTLINE_MESSAGES.noSVGShape });
});

test('SVG fixtures: subpaths, transforms, packed arc flags and exponents, millimetres', () => {
  // Each subpath is its own shape: the larger square wins, not their union.
  const two = svg('<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0h10v10h-10z M20 0h30v30h-30z"/></svg>');
  assert.deepEqual(box(two.points), [20, 0, 50, 30]);
  assert.equal(two.points.length, 4);
  // Group and element transforms are applied, outermost first.
  const moved = svg('<svg xmlns="http://www.w3.org/2000/svg"><g transform="translate(100,0) scale(2)"><rect width="5" height="10" transform="rotate(90)"/></g></svg>');
  assert.deepEqual(box(moved.points), [80, 0, 100, 10]);
  // Packed flags ("10" is large-arc 1, sweep 0), exponents and relative commands.
  const arcs = svg('<svg xmlns="http://www.w3.org/2000/svg"><path d="M0,0a5,5 0 10 1e1,0a5 5 0 10-10 0z"/></svg>');
  assert.deepEqual(size(arcs.points), [10, 10]);
  assert.ok(arcs.points.every(([x, y]) => Math.abs(Math.hypot(x - 5, y) - 5) < 1e-9));
  // Smooth curves reflect the previous control point; implicit repeats of L after M.
  const smooth = svg('<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0 10 0 10 10 C 10 20 0 20 0 10 S -10 0 0 0"/></svg>');
  assert.ok(smooth.points.length > 24);
  assert.deepEqual(box(smooth.points).map(Math.round), [-4, 0, 10, 18]); // the reflected control point (0, 0) pulls x to −4,44
  // 50 mm over a 100-unit view box: half the drawing units, in millimetres.
  const half = svg('<svg xmlns="http://www.w3.org/2000/svg" width="50mm" viewBox="0 0 100 40"><polygon points="0,0 100,0 100,40 0,40"/></svg>');
  assert.deepEqual({ mm: half.mm, size: size(half.points) }, { mm: true, size: [50, 20] });
  const units = svg('<svg xmlns="http://www.w3.org/2000/svg" width="50" viewBox="0 0 100 40"><ellipse cx="0" cy="0" rx="30" ry="10"/></svg>');
  assert.deepEqual({ mm: units.mm, size: size(units.points) }, { mm: false, size: [60, 20] });
});

test('an untrusted SVG: ignored elements, limits and malformed documents', () => {
  const hostile = `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" onload="alert(1)">
    <script>alert(2)</script><style>rect { fill: red }</style>
    <image href="x" onerror="alert(3)" width="900" height="900"/>
    <defs><rect id="big" width="1000" height="1000"/></defs><use xlink:href="#big"/>
    <foreignObject width="800" height="800"><div xmlns="http://www.w3.org/1999/xhtml"><svg xmlns="http://www.w3.org/2000/svg"><rect width="700" height="700"/></svg></div></foreignObject>
    <rect width="10" height="20"/></svg>`;
  assert.deepEqual(size(svg(hostile).points), [10, 20]);
  const many = `<svg xmlns="http://www.w3.org/2000/svg">${'<rect width="1" height="1"/>'.repeat(5001)}</svg>`;
  assert.throws(() => svg(many), { message: OUTLINE_MESSAGES.tooComplex });
  assert.equal(svg(`<svg xmlns="http://www.w3.org/2000/svg">${'<rect width="1" height="1"/>'.repeat(5000)}</svg>`).points.length, 4);
  const long = `<svg xmlns="http://www.w3.org/2000/svg"><path d="M0 0${' l1 0 l0 1'.repeat(100_000)}"/></svg>`;
  assert.throws(() => svg(long), { message: OUTLINE_MESSAGES.tooComplex });
  for (const bad of ['<svg xmlns="http://www.w3.org/2000/svg"><rect width="1"', 'not xml at all', '<html><rect width="5" height="5"/></html>']) {
    assert.throws(() => svg(bad), { message: OUTLINE_MESSAGES.invalidSVG }, bad);
  }
  assert.throws(() => svg('<svg xmlns="http://www.w3.org/2000/svg"><line x1="0" y1="0" x2="5" y2="5"/></svg>'), { message: OUTLINE_MESSAGES.noSVGShape });
});

test('simplify: the closed polyline and the point limits; normalizeOutline', () => {
  // A closed polyline (last point = first): the base has no length, so the
  // distance to that point decides; the repeated point is dropped.
  const square = [[0, 0], [5, 0], [10, 0], [10, 10], [0, 10], [0, 0]];
  assert.deepEqual(simplify(square), [[0, 0], [10, 0], [10, 10], [0, 10]]);
  const circle = Array.from({ length: 2000 }, (_, i) => [50 * Math.cos((i / 2000) * 2 * Math.PI), 50 * Math.sin((i / 2000) * 2 * Math.PI)]);
  const a = simplify(circle), b = simplify(circle, 40);
  assert.ok(a.length <= 150 && a.length > 40, String(a.length));
  assert.ok(b.length <= 40 && b.length >= 8, String(b.length));
  assert.deepEqual(normalizeOutline([[10, 10], [30, 10], [30, 20]]), [[-10, -5], [10, -5], [10, 5]]);
  assert.deepEqual(normalizeOutline([[10, 10], [30, 10], [30, 20]], 100), [[-50, -25], [50, -25], [50, 25]]);
  // No width: counts as 1, so the target width is the scale.
  assert.deepEqual(normalizeOutline([[5, 0], [5, 10]], 2), [[0, -10], [0, 10]]);
  assert.deepEqual(normalizeOutline([[1 / 3, 0], [0, 0]]), [[0.167, 0], [-0.167, 0]]);
});

test('an outline file: read by its kind, simplified and centred; over 5 MB refused', async () => {
  const square = 'M0 0h40v20h-40z';
  const svgFile = new File([`<svg xmlns="http://www.w3.org/2000/svg" width="20mm" viewBox="0 0 40 20"><path d="${square}"/></svg>`], 'logo.svg', { type: 'image/svg+xml' });
  assert.deepEqual(await outlineFromFile(svgFile, { DOMParser }), { points: [[-10, -5], [10, -5], [10, 5], [-10, 5]], mm: true });
  const lines = entities(line(0, 0, 30, 0), line(30, 0, 30, 10), line(0, 10, 30, 10), line(0, 10, 0, 0));
  const dxfFile = new File([lines], 'Deska.DXF');
  assert.deepEqual(await outlineFromFile(dxfFile, { width: 60 }), { points: [[-30, 10], [30, 10], [30, -10], [-30, -10]], mm: true });
  const big = { name: 'velky.svg', size: 5 * 1024 * 1024 + 1, text: () => assert.fail('a file over the limit is not read') };
  await assert.rejects(outlineFromFile(big, { DOMParser }), { message: OUTLINE_MESSAGES.tooLarge });
});
