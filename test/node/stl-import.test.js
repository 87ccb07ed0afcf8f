import test from 'node:test';
import assert from 'node:assert/strict';
import { parseSTL, prepareSTLBody, prepareSTEPBodies, flatStepParts, stepPartsError, STL_MESSAGES as M, STEP_MESSAGES as S } from '../../www/stl-import.js';
import { decodePositions, validMesh } from '../../www/mesh-data.js';
import { valid } from '../../www/model.js';
import { loadKernel, importStep } from '../../www/cad-kernel.js';
import { stepOfBoxes } from '../support/step.js';
import { readFileSync } from 'node:fs';
import { STLLoader } from '../../www/vendor/addons/STLLoader.js';

// Binary STL of triangles given as lists of nine numbers.
function binarySTL(triangles, { header = 'binary', count = triangles.length, extra = 0 } = {}) {
  const bytes = new Uint8Array(84 + triangles.length * 50 + extra);
  bytes.set(new TextEncoder().encode(header).subarray(0, 80));
  const view = new DataView(bytes.buffer);
  view.setUint32(80, count, true);
  triangles.forEach((t, i) => t.forEach((v, k) => view.setFloat32(84 + i * 50 + 12 + k * 4, v, true)));
  return bytes.buffer;
}

const facet = (t) => `facet normal 0 0 0\n outer loop\n${[0, 3, 6].map((k) => `  vertex ${t[k]} ${t[k + 1]} ${t[k + 2]}\n`).join('')} endloop\nendfacet\n`;
const textSTL = (triangles, { lead = '', end = 'endsolid a\n' } = {}) => `${lead}solid a\n${triangles.map(facet).join('')}${end}`;
const bytesOf = (text) => new TextEncoder().encode(text).buffer;

// An asymmetric tetrahedron spanning 20 × 10 × 5, faces outward, with one
// vertex D at the far corner (20, 10, 5): a mirror or a swap of axes shows.
const [O, A, B, D] = [[0, 0, 0], [20, 0, 0], [0, 10, 0], [20, 10, 5]];
const BOX = [[O, B, A], [O, A, D], [A, B, D], [O, D, B]].map((t) => t.flat());

test('parseSTL: good files of both formats', () => {
  for (const [label, buffer, format] of [
    ['binary', binarySTL(BOX), 'binary'],
    ['binary with a header starting "solid"', binarySTL(BOX, { header: 'solid but binary' }), 'binary'],
    ['text', bytesOf(textSTL(BOX)), 'ascii'],
    ['text with leading white space and CRLF', bytesOf(textSTL(BOX, { lead: ' \r\n\t' }).replace(/\n/g, '\r\n')), 'ascii'],
  ]) {
    const r = parseSTL(buffer);
    assert.equal(r.format, format, label);
    assert.deepEqual(r.rawSize, [20, 10, 5], label);
    assert.equal(r.discarded, 0, label);
    assert.equal(r.mesh.triangles, 4, label);
    assert.ok(validMesh(r.mesh), label);
  }
  const two = parseSTL(binarySTL([...BOX, [1, 1, 1, 1, 1, 1, 2, 2, 2], [0, 0, 0, 1, 1, 1, 2, 2, 2]]));
  assert.equal(two.discarded, 2);
  assert.equal(two.mesh.triangles, 4);
});

test('parseSTL: binary files read as the three.js loader reads them', () => {
  // The binary records are read directly; text goes through the loader.
  // The same corners written as text must give the very same record.
  for (const name of ['cylinder.stl', 'tunnel.stl']) {
    const file = readFileSync(new URL(`../fixtures/prusa-slicer/${name}`, import.meta.url));
    const buffer = file.buffer.slice(file.byteOffset, file.byteOffset + file.byteLength);
    const binary = parseSTL(buffer);
    assert.equal(binary.format, 'binary', name);
    const corners = new STLLoader().parse(buffer).getAttribute('position').array;
    const triangles = [];
    // (a negative zero written as "-0", as String() would drop its sign)
    const exact = (v) => (Object.is(v, -0) ? '-0' : String(v));
    for (let i = 0; i < corners.length; i += 9) triangles.push(Array.from(corners.subarray(i, i + 9), exact));
    const text = parseSTL(bytesOf(textSTL(triangles)));
    assert.equal(text.format, 'ascii', name);
    assert.ok(binary.mesh.positions === text.mesh.positions, `${name}: the same corners`);
    assert.deepEqual([binary.mesh.triangles, binary.rawSize, binary.discarded], [text.mesh.triangles, text.rawSize, text.discarded], name);
  }
});

test('parseSTL: damaged buffers, each to its message', () => {
  const ZEROS = Array.from({ length: 4 }, () => new Array(9).fill(0));
  const many = Array.from({ length: 3 }, () => BOX[0]);
  const cases = [
    ['too short', new ArrayBuffer(83), M.size],
    ['not a buffer', 'solid', M.size],
    ['over 25 MB', new ArrayBuffer(25_000_001), M.size],
    ['zero triangles declared and present', binarySTL([]), M.binaryCount],
    ['binary, 200 001 triangles', binarySTL(Array.from({ length: 200_001 }, () => BOX[0])), M.binaryCount],
    ['truncated binary (its floats are no UTF-8)', binarySTL(BOX).slice(0, 84 + 50 * 3 + 20), M.utf8],
    ['wrong count, header "solid"', binarySTL(ZEROS, { header: 'solid x', count: 5 }), M.notSTL],
    ['huge count', binarySTL(ZEROS, { count: 0x7f7f7f7f }), M.notSTL],
    ['wrong count, floats no UTF-8', binarySTL(BOX, { count: 5 }), M.utf8],
    ['empty (all zero)', new ArrayBuffer(200), M.notSTL],
    ['NaN coordinate', binarySTL([[NaN, 0, 0, 1, 0, 0, 0, 1, 1], ...BOX]), M.coords],
    ['infinite coordinate', binarySTL([[Infinity, 0, 0, 1, 0, 0, 0, 1, 1], ...BOX]), M.coords],
    ['beyond 1e12', binarySTL([[2e12, 0, 0, 1, 0, 0, 0, 1, 1], ...BOX]), M.coords],
    ['text without endsolid', bytesOf(textSTL(BOX, { end: '' })), M.notSTL],
    ['text with a NUL', bytesOf(textSTL(BOX).replace('outer', 'ou\0ter')), M.notSTL],
    ['bad UTF-8', Uint8Array.from([...new TextEncoder().encode(textSTL(BOX)), 0xff, 0xfe]).buffer, M.utf8],
    ['10 facets, 29 vertices', bytesOf(textSTL(Array.from({ length: 10 }, () => BOX[0])).replace(/\s+vertex[^\n]*\n/, '\n')), M.incomplete],
    ['facets without endfacet', bytesOf(textSTL(many).replace('endfacet', 'end')), M.incomplete],
    ['text with no facet', bytesOf(`solid a\n${' '.repeat(100)}\nendsolid a\n`), M.incomplete],
    ['keyword flood', bytesOf(`solid a\n${'vertex '.repeat(600_001)}endsolid\n`), M.tooDetailed],
    ['unreadable numbers', bytesOf(textSTL(BOX).replace(/vertex 0 0 0/, 'vertex x y z')), M.coords],
    ['flat', binarySTL([[0, 0, 0, 1, 0, 0, 0, 1, 0], [0, 0, 0, 2, 0, 0, 0, 2, 0]]), M.flat],
    ['all degenerate', binarySTL([[1, 1, 1, 1, 1, 1, 1, 1, 1], [0, 0, 0, 1, 1, 1, 2, 2, 2]]), M.empty],
  ];
  for (const [label, buffer, message] of cases) {
    assert.throws(() => parseSTL(buffer), (e) => e.message === message || assert.fail(`${label}: ${e.message}`));
  }
});

// A small seeded generator.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

test('parseSTL: a generated corpus of mutated files ends in a record or one of the messages', () => {
  const messages = new Set(Object.values(M));
  const sources = [new Uint8Array(binarySTL(BOX)), new TextEncoder().encode(textSTL(BOX))];
  const next = random(20);
  let records = 0;
  const quiet = console.error;
  console.error = () => {};
  try {
    for (let n = 0; n < 600; n++) {
      const src = sources[n % 2];
      let bytes = src.slice();
      const kind = n % 3;
      if (kind === 0) bytes = bytes.slice(0, Math.floor(next() * bytes.length));
      else if (kind === 1) for (let k = 0; k < 1 + next() * 4; k++) bytes[Math.floor(next() * bytes.length)] ^= 1 << Math.floor(next() * 8);
      else new DataView(bytes.buffer).setUint32(80, [0, 1, 3, 5, 0x7fffffff][Math.floor(next() * 5)], true);
      let r;
      try {
        r = parseSTL(bytes.buffer);
      } catch (e) {
        assert.ok(messages.has(e.message), `mutation ${n}: ${e.message}`);
        continue;
      }
      records++;
      assert.ok(r.rawSize.every(Number.isFinite));
      let body;
      try {
        body = prepareSTLBody(r, { name: 'x', unit: 'mm', up: 'Z', scale: Math.min(1000, 100 / Math.max(...r.rawSize)) });
      } catch (e) {
        assert.equal(e.message, SIZE, `mutation ${n}`);
        continue;
      }
      assert.ok(valid([body]), `mutation ${n} gives a valid body`);
    }
  } finally {
    console.error = quiet;
  }
  assert.ok(records > 10, 'some mutations stay readable');
});

// Whether the body has a vertex at the editor-space point (mm).
function hasVertex(body, point) {
  const f = decodePositions(body.mesh);
  for (let i = 0; i < f.length; i += 3) {
    if ([0, 1, 2].every((k) => Math.abs(body.pos[k] + f[i + k] * body.size[k] - point[k]) < 1e-3)) return true;
  }
  return false;
}

// The point is there and its mirror images through the body's centre planes are not.
function cornerAt(body, point) {
  assert.ok(hasVertex(body, point), `vertex at ${point}`);
  for (let k = 0; k < 3; k++) {
    const mirror = point.slice();
    mirror[k] = 2 * body.pos[k] - point[k];
    assert.ok(!hasVertex(body, mirror), `no mirrored vertex at ${mirror}`);
  }
}

// Signed volume: positive when the triangles face outward.
function volume(body) {
  const f = decodePositions(body.mesh);
  let v = 0;
  for (let i = 0; i < f.length; i += 9) {
    const [ax, ay, az, bx, by, bz, cx, cy, cz] = f.subarray(i, i + 9);
    v += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6;
  }
  return v * body.size[0] * body.size[1] * body.size[2];
}

test('STL orientation: Z up and Y up, sizes and units, never mirrored', () => {
  const parsed = parseSTL(binarySTL(BOX));
  const z = prepareSTLBody(parsed, 'Díl', 'mm', 'Z', 1);
  assert.deepEqual(z.size, [20, 5, 10]);
  assert.deepEqual(z.pos, [0, 2.5, 0]);
  // file corner (20, 10, 5) with Z up: x stays, height 5, depth −10 (towards −Z)
  cornerAt(z, [10, 5, -5]);
  const y = prepareSTLBody(parsed, { name: 'Díl', unit: 'mm', up: 'Y', scale: 1 });
  assert.deepEqual(y.size, [20, 10, 5]);
  cornerAt(y, [10, 10, 2.5]);
  assert.ok(volume(z) > 0 && volume(y) > 0, 'outward faces kept');
  const fileVolume = (20 * 10 * 5) / 6;
  assert.ok(Math.abs(Math.abs(volume(z)) - Math.abs(volume(y))) < 1e-3 * fileVolume);
  assert.deepEqual(prepareSTLBody(parsed, 'a', 'in', 'Z', 1).size, [508, 127, 254]);
  assert.deepEqual(prepareSTLBody(parsed, 'a', 'cm', 'Z', 0.1).size.map((v) => Math.round(v * 1e9) / 1e9), [20, 5, 10]);
});

// A STEP result like the kernel's, from parts of triangle lists.
function stepResult(parts) {
  const out = parts.map((tris) => {
    const positions = Float32Array.from(tris.flat());
    const min = [0, 1, 2].map((k) => Math.min(...positions.filter((_, i) => i % 3 === k)));
    const max = [0, 1, 2].map((k) => Math.max(...positions.filter((_, i) => i % 3 === k)));
    return { positions, triangles: tris.length, min, max };
  });
  const rawMin = [0, 1, 2].map((k) => Math.min(...out.map((p) => p.min[k])));
  const rawMax = [0, 1, 2].map((k) => Math.max(...out.map((p) => p.max[k])));
  return { parts: out, totalTriangles: out.reduce((s, p) => s + p.triangles, 0), rawMin, rawMax, rawSize: rawMax.map((v, k) => v - rawMin[k]) };
}
const SIZE = 'Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.';
const moved = (tris, d) => tris.map((t) => t.map((v, i) => v + d[i % 3]));

test('prepareSTEPBodies: layout, names, colours, both axes and call forms', () => {
  const result = stepResult([BOX, moved(BOX, [30, 0, 0]), moved(BOX, [0, 20, 10])]);
  const z = prepareSTEPBodies(result, 'Sestava', 'mm', 'Z', 1);
  assert.deepEqual(z.map((b) => b.name), ['Sestava 1', 'Sestava 2', 'Sestava 3']);
  assert.deepEqual(z.map((b) => b.color), ['#63b5a0', '#deb979', '#8fa9c2']);
  // whole box x 0…50, y 0…30, z 0…15: centre (25, 15), bottom 0
  assert.deepEqual(z.map((b) => b.pos), [[-15, 2.5, 10], [15, 2.5, 10], [-15, 12.5, -10]]);
  cornerAt(z[0], [-5, 5, 5]);
  assert.ok(valid(z));
  assert.ok(z.every((b) => volume(b) > 0));
  const y = prepareSTEPBodies(result, { name: 'Sestava', unit: 'cm', up: 'Y', scale: 0.1 });
  assert.deepEqual(y.map((b) => b.pos), [[-15, 5, -5], [15, 5, -5], [-15, 25, 5]]);
  cornerAt(y[0], [-5, 10, -2.5]);
  assert.ok(y.every((b) => volume(b) > 0));
  const one = prepareSTEPBodies(stepResult([BOX]), { name: '  ' });
  assert.equal(one[0].name, 'Import STEP');
  assert.equal(prepareSTEPBodies(result, '')[0].name, 'STEP 1');
  assert.throws(() => prepareSTEPBodies(result, 'a', 'in', 'Z', 2), { message: S.tooLarge });
});

test('prepareSTEPBodies: a flat part is skipped, none left is refused', () => {
  const flat = [[0, 0, 0, 5, 0, 0, 0, 5, 0]];
  const mixed = stepResult([BOX, flat]);
  assert.equal(flatStepParts(mixed), 1);
  const bodies = prepareSTEPBodies(mixed, 'A', 'mm', 'Z', 1);
  assert.equal(bodies.length, 1);
  assert.ok(valid(bodies));
  assert.equal(stepPartsError(stepResult([flat])), S.noSolid);
  assert.throws(() => prepareSTEPBodies(stepResult([flat]), 'A'), { message: S.noSolid });
  const big = stepResult([BOX]);
  big.parts[0].triangles = 200_001;
  assert.equal(stepPartsError(big), S.partTriangles);
});

test('a real STEP assembly through the kernel keeps its layout, Z up', { timeout: 180_000 }, async () => {
  const kernel = await loadKernel();
  // a 20 × 10 × 5 plate and a 4 mm cube above its +x, +y corner
  const bytes = stepOfBoxes(kernel, [[[0, 0, 0], [20, 10, 5]], [[16, 6, 9], [20, 10, 13]]]);
  const result = importStep(kernel, bytes, { tolerance: 0.25, angularTolerance: 0.45 });
  const bodies = prepareSTEPBodies(result, 'Sestava', 'mm', 'Z', 1);
  assert.ok(valid(bodies));
  assert.deepEqual(bodies.map((b) => b.size), [[20, 5, 10], [4, 4, 4]]);
  // centre (10, 5) horizontally, bottom 0: the cube sits at +x, high, towards −Z
  assert.deepEqual(bodies.map((b) => b.pos), [[0, 2.5, 0], [8, 11, -3]]);
  assert.ok(bodies.every((b) => volume(b) > 0));
});
