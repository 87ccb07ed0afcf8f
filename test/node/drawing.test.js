import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { DOMParser } from '@xmldom/xmldom';
import { project, bounds2d, layoutDrawing, drawingSVG, drawingDXF, outlineFromDXF } from '../../www/drawing.js';

// The twelve edges of a box centred at c with sizes s, as six-number segments.
function boxEdges([sx, sy, sz], [cx, cy, cz] = [0, 0, 0]) {
  const out = [];
  const p = (i, j, k) => [cx + (i - 0.5) * sx, cy + (j - 0.5) * sy, cz + (k - 0.5) * sz];
  for (const a of [0, 1]) {
    for (const b of [0, 1]) {
      out.push([...p(0, a, b), ...p(1, a, b)], [...p(a, 0, b), ...p(a, 1, b)], [...p(a, b, 0), ...p(a, b, 1)]);
    }
  }
  return out;
}

test('the scale is the largest that fits every view', () => {
  const rows = [
    [[10, 10, 10], 2.5, 'Měřítko 2,5 : 1'],
    [[20, 20, 20], 1, 'Měřítko 1 : 1'],
    [[40, 40, 40], 0.5, 'Měřítko 1 : 2'],
    [[600, 10, 10], 0.1, 'Měřítko 1 : 10'],
    [[250, 10, 10], 0.4, 'Měřítko 1 : 2,5'],
  ];
  for (const [size, scale, text] of rows) {
    const layout = layoutDrawing(boxEdges(size));
    assert.equal(layout.scale, scale, size.join(' × '));
    assert.ok(drawingSVG(layout, { date: '4. 1. 2027' }).includes(`>${text}<`), text);
    assert.deepEqual(layout.dims, { w: size[0], h: size[1], d: size[2] });
  }
  // The cube's isometric view is its tallest: 20 mm for 10 mm sides.
  const iso = layoutDrawing(boxEdges([10, 10, 10])).views[3];
  assert.equal(iso.name, 'iso');
  assert.ok(Math.abs(iso.model.h - 20) < 1e-9);
});

test('each view is centred in its cell, in paper millimetres', () => {
  // A 10 × 6 × 4 box off the origin at scale 5 (its isometric view, 13 mm
  // high, needs 0,1625).
  const layout = layoutDrawing(boxEdges([10, 6, 4], [100, 3, -50]));
  assert.equal(layout.scale, 5);
  const expect = {
    front: { x0: 49, x1: 99, y0: 39, y1: 69 },
    top: { x0: 49, x1: 99, y0: 138, y1: 158 },
    side: { x0: 200, x1: 220, y0: 39, y1: 69 },
  };
  assert.deepEqual(layout.views.map((v) => v.name), ['front', 'top', 'side', 'iso']);
  for (const view of layout.views) {
    const b = bounds2d(view.lines);
    const cx = view.box.x + view.box.w / 2, cy = view.box.y + view.box.h / 2;
    assert.ok(Math.abs((b.x0 + b.x1) / 2 - cx) < 1e-9 && Math.abs((b.y0 + b.y1) / 2 - cy) < 1e-9, view.name);
    if (expect[view.name]) {
      for (const k of ['x0', 'x1', 'y0', 'y1']) assert.ok(Math.abs(b[k] - expect[view.name][k]) < 1e-9, `${view.name} ${k}`);
    }
  }
  assert.deepEqual(layout.views[0].box, { x: 14, y: 14, w: 120, h: 80 });
  assert.deepEqual(layout.views[3].box, { x: 150, y: 108, w: 120, h: 80 });
});

test('projection cleans up short, reversed and near-duplicate segments; both edge forms', () => {
  const edges = [
    [0, 0, 0, 10, 0, 0],
    [10, 0, 0, 0, 0, 0], // reversed
    [0.01, 0.01, 0, 10.01, 0, 0], // within 0.05 mm of the first
    [0, 0, 0, 0.04, 0, 0], // too short
    [0, 0, 0, 0, 0, 7], // a point in the front view
    [0, 0, 0, 0, 5, 0],
  ];
  const front = project(edges, 'front');
  assert.deepEqual(front, [[0, -0, 10, -0], [0, -0, 0, -5]]);
  assert.deepEqual(project(new Float32Array(edges.flat()), 'front'), front);
  assert.equal(project(edges, 'top').length, 2);
  assert.deepEqual(project(edges, 'side'), [[-0, -0, -7, -0], [-0, -0, -0, -5]]);
  assert.deepEqual(bounds2d(front), { x0: 0, y0: -5, x1: 10, y1: -0, w: 10, h: 5 });
  assert.throws(() => project(edges, 'back'));
});

test('an empty model gives an empty but valid sheet and DXF', () => {
  for (const edges of [new Float32Array(0), []]) {
    const layout = layoutDrawing(edges);
    assert.deepEqual(layout.dims, { w: 0, h: 0, d: 0 });
    assert.ok(layout.views.every((v) => v.lines.length === 0));
    strictSVG(drawingSVG(layout));
    assert.equal(drawingDXF(edges), '0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n4\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF');
  }
});

function strictSVG(text) {
  const problems = [];
  const doc = new DOMParser({ onError: (level, message) => problems.push(`${level}: ${message}`) }).parseFromString(text, 'image/svg+xml');
  assert.deepEqual(problems, []);
  return doc;
}

test('the SVG sheet passes a strict XML parser and holds views, dimensions and the title block', () => {
  const title = `${'&'.repeat(45)}`;
  const layout = layoutDrawing(new Float32Array(boxEdges([40, 20, 10]).flat()));
  const doc = strictSVG(drawingSVG(layout, { title, author: 'Jana <Dílna> "3D"', date: '4. 1. 2027' }));
  const root = doc.documentElement;
  assert.equal(root.getAttribute('width'), '297mm');
  assert.equal(root.getAttribute('height'), '210mm');
  assert.equal(root.getAttribute('viewBox'), '0 0 297 210');
  const frame = root.getElementsByTagName('rect')[1];
  assert.deepEqual(['x', 'y', 'width', 'height', 'stroke-width'].map((a) => frame.getAttribute(a)), ['5', '5', '287', '200', '0.5']);
  const texts = [...root.getElementsByTagName('text')];
  const content = texts.map((t) => t.textContent);
  for (const label of ['Pohled zepředu', 'Pohled shora', 'Pohled z boku', 'Izometrie', 'Rozměry: 40 × 20 × 10 mm',
    'Jana <Dílna> "3D" · 4. 1. 2027', 'Měřítko 1 : 1', 'Jednotky: mm']) assert.ok(content.includes(label), label);
  assert.ok(content.includes('&'.repeat(40)), 'the title cut to 40 characters before escaping');
  // Six overall dimensions: front 40 and 20, top 40 and 10, side 10 and 20; the vertical ones turned.
  const dims = texts.filter((t) => t.getAttribute('class') === 'dim');
  assert.deepEqual(dims.map((t) => t.textContent), ['40', '20', '40', '10', '10', '20']);
  dims.forEach((t, i) => assert.equal(/^rotate\(-90 /.test(t.getAttribute('transform') ?? ''), i % 2 === 1));
  // Every drawn coordinate lies on the sheet, with two decimals and no negative zero.
  const numbers = [];
  for (const path of root.getElementsByTagName('path')) {
    for (const m of path.getAttribute('d').matchAll(/-?\d+\.\d+/g)) numbers.push(m[0]);
  }
  for (const line of root.getElementsByTagName('line')) for (const a of ['x1', 'y1', 'x2', 'y2']) numbers.push(line.getAttribute(a));
  assert.ok(numbers.length > 50);
  for (const n of numbers) {
    assert.match(n, /^\d+\.\d\d$/);
    assert.ok(Number(n) >= 5 && Number(n) <= 292, n);
  }
});

test('the title is stripped of control characters and has a default', () => {
  const layout = layoutDrawing(boxEdges([10, 10, 10]));
  const text = drawingSVG(layout, { title: 'Dr\u0000žák\u001b <&>\u0007' });
  strictSVG(text);
  assert.ok(text.includes('>Držák &lt;&amp;&gt;</text>'));
  assert.ok(drawingSVG(layout, { title: '\u0001' }).includes('font-weight="bold">Díl</text>'));
  assert.ok(drawingSVG(layout).includes('Morvanel · '));
});

test('the DXF reads back in ezdxf: empty audit, millimetres, the views side by side', { timeout: 60_000 }, () => {
  const edges = boxEdges([40, 20, 10], [5, 10, 0]);
  edges.push(edges[0].slice()); // the same edge twice
  const dxf = drawingDXF(edges);
  assert.doesNotMatch(dxf, /-0\.0000/);
  const dir = mkdtempSync(join(tmpdir(), 'drawing-'));
  try {
    const file = join(dir, 'part.dxf');
    writeFileSync(file, dxf);
    const script = `
import json, sys, ezdxf
doc = ezdxf.readfile(sys.argv[1])
auditor = doc.audit()
lines = {}
for e in doc.modelspace().query('LINE'):
    lines.setdefault(e.dxf.layer, []).append([round(v, 4) for v in (e.dxf.start.x, e.dxf.start.y, e.dxf.start.z, e.dxf.end.x, e.dxf.end.y, e.dxf.end.z)])
print(json.dumps({'errors': [str(x) for x in auditor.errors], 'fixes': [str(x) for x in auditor.fixes], 'units': doc.header.get('$INSUNITS'), 'lines': lines}))
`;
    const out = JSON.parse(execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' }));
    assert.deepEqual(out.errors, []);
    assert.deepEqual(out.fixes, []);
    assert.equal(out.units, 4);
    const sorted = (list) => list.map((l) => {
      const [a, b] = [l.slice(0, 3), l.slice(3)];
      return JSON.stringify(a < b ? [...a, ...b] : [...b, ...a]);
    }).sort();
    // Front: 40 × 20 from x 0, top at y 0. Top: 40 × 10 from x 60. Side: 10 × 20 from x 120.
    const rect = (x, w, h) => sorted([[x, 0, 0, x + w, 0, 0], [x, -h, 0, x + w, -h, 0], [x, 0, 0, x, -h, 0], [x + w, 0, 0, x + w, -h, 0]]);
    assert.deepEqual(Object.keys(out.lines).sort(), ['FRONT', 'SIDE', 'TOP']);
    assert.deepEqual(sorted(out.lines.FRONT), rect(0, 40, 20));
    assert.deepEqual(sorted(out.lines.TOP), rect(60, 40, 10));
    assert.deepEqual(sorted(out.lines.SIDE), rect(120, 10, 20));
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('our own DXF reads back as an outline', () => {
  // The front view of a 30 × 12 box: a closed loop of four lines, y upright.
  const { points, mm } = outlineFromDXF(drawingDXF(boxEdges([30, 12, 1]).filter((e) => e[2] === e[5] && e[2] > 0)));
  assert.equal(mm, true);
  assert.equal(points.length, 4);
  const b = bounds2d(points.map((p, i) => [...p, ...points[(i + 1) % 4]]));
  assert.deepEqual([b.x0, b.x1, b.y0, b.y1], [0, 30, 0, 12]);
});
