import test from 'node:test';
import assert from 'node:assert/strict';
import {
  encodePositions, decodePositions, validMesh, projectTriangleCount, prepareSTLBody, LRUCache, decodeCacheInfo, BASE64_DECODERS,
  BASE64_ENCODERS,
  MAX_STL_BYTES, MAX_MESH_TRIANGLES, MAX_PROJECT_TRIANGLES, MAX_PROJECT_BYTES,
} from '../../www/mesh-data.js';
import { VALID_BASE64, invalidBase64 } from '../support/base64-cases.js';

const INVALID = 'Neplatná geometrie importované sítě.';
const COORDS = 'Síť obsahuje neplatné souřadnice.';
const BOUNDS = 'Síť nemá platnou normalizovanou obálku.';

// n triangles whose corners span the unit cube; `seed` varies the inside.
function floats(n, seed = 1) {
  const f = new Float32Array(n * 9);
  let s = seed;
  for (let i = 0; i < f.length; i++) {
    s = (Math.imul(s, 1103515245) + 12345) >>> 0;
    f[i] = s / 4294967296 - 0.5;
  }
  f.set([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5]);
  return f;
}
const record = (f) => ({ encoding: 'float32-le', triangles: f.length / 9, positions: encodePositions(f) });

test('limits', () => {
  assert.deepEqual([MAX_STL_BYTES, MAX_MESH_TRIANGLES, MAX_PROJECT_TRIANGLES, MAX_PROJECT_BYTES], [25_000_000, 200_000, 300_000, 32_000_000]);
});

test('encoding is little-endian Base64 and round-trips across the 32 768-byte slices', () => {
  assert.equal(encodePositions(new Float32Array([1])), 'AACAPw==');
  assert.equal(encodePositions([1, -2]), 'AACAPwAAAMA=');
  assert.equal(encodePositions([]), '');
  // float counts around one and two slices of 32 768 bytes (8 192 floats)
  for (const n of [8191, 8192, 8193, 16383, 16384, 16385]) {
    const f = new Float32Array(n).map((_, i) => Math.sin(i) * 1000);
    assert.equal(encodePositions(f), Buffer.from(f.buffer).toString('base64'), `${n} floats`);
  }
  // mesh records of 910…912 triangles cross the first slice boundary (910·36 < 32 768 < 911·36)
  for (const n of [910, 911, 912, 1821, 1822]) {
    const f = floats(n, n);
    const back = decodePositions(record(f));
    assert.deepEqual(back, f, `${n} triangles`);
    const bytes = Buffer.from(record(f).positions, 'base64');
    assert.equal(bytes.readFloatLE(bytes.length - 4), f[f.length - 1], 'little-endian on disk');
  }
  // a plain list of numbers is taken as 32-bit floats
  assert.equal(encodePositions([0.1]), encodePositions(new Float32Array([0.1])));
});

test('the record and its normalisation window', () => {
  const one = (corners) => ({ encoding: 'float32-le', triangles: 1, positions: encodePositions(new Float32Array(corners)) });
  const span = [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0];
  const ok = one(span);
  assert.equal(ok.positions.length, 48);
  assert.deepEqual(Array.from(decodePositions(ok)), span);
  const cases = [
    ['exact span', ok, ''],
    ['corner at 0.500005', one([-0.5, -0.5, -0.5, 0.500005, 0.5, 0.5, 0, 0, 0]), ''],
    ['corner at −0.50002', one([-0.50002, -0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0]), COORDS],
    ['reaching only 0.4999 and −0.4999', one([-0.4999, -0.4999, -0.4999, 0.4999, 0.4999, 0.4999, 0, 0, 0]), ''],
    ['one axis only to ±0.49', one([-0.5, -0.49, -0.5, 0.5, 0.49, 0.5, 0, 0, 0]), BOUNDS],
    ['X down to −0.49 only', one([-0.49, -0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0]), BOUNDS],
    ['Z up to 0.49 only', one([-0.5, -0.5, -0.5, 0.5, 0.5, 0.49, 0, 0, 0]), BOUNDS],
    ['NaN corner', one([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, NaN, 0, 0]), COORDS],
    ['infinite corner', one([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, Infinity, 0, 0]), COORDS],
    ['padding inside', { ...ok, positions: ok.positions.slice(0, 20) + '=' + ok.positions.slice(21) }, INVALID],
    ['padding at the end', { ...ok, positions: ok.positions.slice(0, 47) + '=' }, INVALID],
    ['URL-safe character', { ...ok, positions: '-' + ok.positions.slice(1) }, INVALID],
    ['white space', { ...ok, positions: ' ' + ok.positions.slice(1) }, INVALID],
    ['character above 255', { ...ok, positions: '\u0141' + ok.positions.slice(1) }, INVALID],
    ['one character short', { ...ok, positions: ok.positions.slice(1) }, INVALID],
    ['triangles 2 for one', { ...ok, triangles: 2 }, INVALID],
    ['triangles 0', { ...ok, triangles: 0, positions: '' }, INVALID],
    ['triangles 1.5', { ...ok, triangles: 1.5 }, INVALID],
    ['triangles above the limit', { ...ok, triangles: 200001 }, INVALID],
    ['other encoding', { ...ok, encoding: 'float32-be' }, INVALID],
    ['positions a list', { ...ok, positions: span }, INVALID],
    ['not a record', null, INVALID],
  ];
  for (const [label, mesh, expected] of cases) {
    if (expected) {
      assert.throws(() => decodePositions(mesh), { message: expected }, label);
      assert.equal(validMesh(mesh), false, label);
    } else {
      assert.equal(validMesh(mesh), true, label);
    }
  }
});

test('the normalisation window to the last 32-bit float on either side', () => {
  const f32 = (bits) => new Float32Array(new Uint32Array([bits]).buffer)[0];
  const bitsOf = (v) => new Uint32Array(new Float32Array([v]).buffer)[0];
  // the patterns of the largest float at most v and of the smallest at least v
  // (positive v; the nearest float is one of the two)
  const atMost = (v) => bitsOf(v) - (f32(bitsOf(v)) > v ? 1 : 0);
  const atLeast = (v) => bitsOf(v) + (f32(bitsOf(v)) < v ? 1 : 0);
  const [inside, beyond] = [f32(atMost(0.50001)), f32(atMost(0.50001) + 1)];
  const [reaches, short] = [f32(atLeast(0.4999)), f32(atLeast(0.4999) - 1)];
  assert.ok(inside <= 0.50001 && beyond > 0.50001 && reaches >= 0.4999 && short < 0.4999);
  const one = (corners) => ({ encoding: 'float32-le', triangles: 1, positions: encodePositions(new Float32Array(corners)) });
  for (const [label, corners, expected] of [
    ['the last float inside, both signs', [-inside, -0.5, -0.5, inside, 0.5, 0.5, 0, 0, 0], ''],
    ['the first beyond, positive', [-0.5, -0.5, -0.5, 0.5, beyond, 0.5, 0, 0, 0], COORDS],
    ['the first beyond, negative', [-0.5, -0.5, -beyond, 0.5, 0.5, 0.5, 0, 0, 0], COORDS],
    ['reaching 0.4999 by the smallest float, both signs', [-0.5, -reaches, -0.5, 0.5, reaches, 0.5, 0, 0, 0], ''],
    ['one float short of 0.4999, positive', [-0.5, -0.5, -0.5, 0.5, 0.5, short, 0, 0, 0], BOUNDS],
    ['one float short of −0.4999', [-short, -0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0], BOUNDS],
    ['negative zero and NaN with the sign set', [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, -0, -0, f32(0xffc00000)], COORDS],
    ['infinity below', [-Infinity, -0.5, -0.5, 0.5, 0.5, 0.5, 0, 0, 0], COORDS],
  ]) {
    if (expected) assert.throws(() => decodePositions(one(corners)), { message: expected }, label);
    else assert.equal(validMesh(one(corners)), true, label);
  }
});

test('the native Base64 decoders accept and refuse exactly what the table decoder does', () => {
  const natives = Object.keys(BASE64_DECODERS).filter((name) => name !== 'table');
  assert.ok(natives.length > 0, 'Node has a native decoder');
  const base = record(floats(1, 3)).positions;
  for (const text of [base, record(floats(3, 4)).positions, ...VALID_BASE64]) {
    const expected = new Uint8Array(Buffer.from(text, 'base64'));
    assert.deepEqual(new Uint8Array(BASE64_DECODERS.table(text)), expected, 'table decoder');
    for (const name of natives) assert.deepEqual(new Uint8Array(BASE64_DECODERS[name](text)), expected, name);
  }
  for (const [label, text] of invalidBase64(base)) {
    assert.equal(text.length, base.length, label);
    assert.equal(BASE64_DECODERS.table(text), null, `table: ${label}`);
    for (const name of natives) assert.equal(BASE64_DECODERS[name](text), null, `${name}: ${label}`);
  }
  // a small native result is a buffer of its own, not a view into a shared pool
  for (const name of natives) assert.equal(BASE64_DECODERS[name](base).byteLength, 36, name);
});

test('the native Base64 encoders write exactly what the table encoder does, padding included', () => {
  const natives = Object.keys(BASE64_ENCODERS).filter((name) => name !== 'table');
  assert.ok(natives.length > 0, 'Node has a native encoder');
  const all = new Uint8Array(256).map((_, i) => i);
  for (const bytes of [new Uint8Array(0), all.subarray(250, 251), all.subarray(250, 252), all.subarray(250), all, all.subarray(7, 100)]) {
    const expected = Buffer.from(bytes).toString('base64');
    assert.equal(BASE64_ENCODERS.table(bytes), expected, `table, ${bytes.length} bytes`);
    for (const name of natives) assert.equal(BASE64_ENCODERS[name](bytes), expected, `${name}, ${bytes.length} bytes`);
  }
});

test('decoding hands out copies and caches by text', () => {
  const mesh = record(floats(5, 77));
  const a = decodePositions(mesh);
  a.fill(9);
  const b = decodePositions(mesh);
  assert.notEqual(a, b);
  assert.equal(b[0], -0.5, 'the cached floats were not changed through a copy');
  // a record with the cached text but the wrong count is still refused
  assert.throws(() => decodePositions({ ...mesh, triangles: 4 }), { message: INVALID });
  // at most 64 entries and 16 000 000 bytes of floats
  for (let i = 0; i < 70; i++) decodePositions(record(floats(2, 1000 + i)));
  assert.equal(decodeCacheInfo().entries, 64);
  // three of the largest meshes (7 200 000 bytes each): only the last two fit
  for (let i = 0; i < 3; i++) decodePositions(record(floats(200000, 2000 + i)));
  assert.deepEqual(decodeCacheInfo(), { entries: 2, bytes: 14_400_000 });
});

test('LRU cache: hits refresh, the oldest goes, byte bound, released values', () => {
  const dropped = [];
  const cache = new LRUCache({ maxEntries: 3, maxBytes: 10, sizeOf: (v) => v.length, onEvict: (v) => dropped.push(v) });
  cache.set('a', '', 'xx');
  cache.set('b', '', 'xx');
  cache.set('c', '', 'xx');
  assert.equal(cache.get('a'), 'xx'); // a is now the newest
  cache.set('d', '', 'xx');
  assert.deepEqual([cache.has('a'), cache.has('b'), cache.has('c'), cache.has('d')], [true, false, true, true]);
  cache.set('e', 's1', 'xxxxxxxx'); // 4 > 3 entries drops c, then 2 + 2 + 8 > 10 bytes drops a
  assert.equal(dropped.length, 3);
  assert.deepEqual([cache.has('a'), cache.has('c'), cache.has('d')], [false, false, true]);
  assert.equal(cache.size, 2);
  assert.equal(cache.get('e', 's1'), 'xxxxxxxx');
  assert.equal(cache.get('e'), undefined, 'the second key part counts');
  cache.set('e', 's1', 'y');
  assert.equal(dropped.at(-1), 'xxxxxxxx', 'a replaced value is released');
  assert.equal(cache.bytes, 3);
});

test('project triangle count', () => {
  const bodies = [
    { type: 'mesh', mesh: { triangles: 100 } },
    { type: 'box', mesh: { triangles: 1000 } },
    { type: 'mesh', mesh: { triangles: 5 } },
  ];
  assert.equal(projectTriangleCount(bodies), 105);
  assert.equal(projectTriangleCount(null), 0);
});

test('STL import with units, up axis and scale, in both call forms', () => {
  // corners of one triangle: x, y, z spans the cube; the asymmetric third corner shows the axis turn
  const corners = new Float32Array([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.25, -0.125, 0.375]);
  const parsed = { mesh: { encoding: 'float32-le', triangles: 1, positions: encodePositions(corners) }, rawSize: [10, 20, 30] };

  const zUp = prepareSTLBody(parsed, 'Díl', 'cm', 'Z', 2);
  assert.deepEqual(zUp.size, [200, 600, 400], 'Y and Z exchanged, × 10 × 2');
  assert.deepEqual(zUp.pos, [0, 300, 0]);
  assert.deepEqual(zUp.rot, [0, 0, 0]);
  assert.deepEqual([zUp.type, zUp.name, zUp.color], ['mesh', 'Díl', '#63b5a0']);
  assert.deepEqual(Array.from(decodePositions(zUp.mesh)), [-0.5, -0.5, 0.5, 0.5, 0.5, -0.5, 0.25, 0.375, 0.125], '(x, y, z) → (x, z, −y)');
  assert.deepEqual(prepareSTLBody(parsed, { name: 'Díl', unit: 'cm', up: 'Z', scale: 2 }).size, zUp.size);

  const yUp = prepareSTLBody(parsed, { unit: 'in', up: 'Y' });
  assert.deepEqual(yUp.size, [254, 508, 762]);
  assert.equal(yUp.mesh.positions, parsed.mesh.positions);
  assert.notEqual(yUp.mesh, parsed.mesh);
  assert.equal(yUp.name, 'Import STL');
  assert.deepEqual(prepareSTLBody(parsed).size, [10, 30, 20], 'defaults: mm, Z up, scale 1');
  assert.equal(prepareSTLBody(parsed, '   ').name, 'Import STL');
  assert.equal(prepareSTLBody(parsed, `  ${'x'.repeat(120)} `).name.length, 100);
  assert.notEqual(prepareSTLBody(parsed).id, prepareSTLBody(parsed).id);

  const cases = [
    [{ ...parsed, rawSize: [10, 0, 30] }, {}, 'STL nemá platné prostorové rozměry.'],
    [{ ...parsed, rawSize: [10, 20] }, {}, 'STL nemá platné prostorové rozměry.'],
    [{ ...parsed, mesh: { ...parsed.mesh, triangles: 2 } }, {}, 'STL nemá platné prostorové rozměry.'],
    [parsed, { unit: 'm' }, 'Zkontroluj jednotky a měřítko importu.'],
    [parsed, { up: 'X' }, 'Zkontroluj jednotky a měřítko importu.'],
    [parsed, { scale: 0 }, 'Zkontroluj jednotky a měřítko importu.'],
    [parsed, { scale: 1000.5 }, 'Zkontroluj jednotky a měřítko importu.'],
    [parsed, { scale: NaN }, 'Zkontroluj jednotky a měřítko importu.'],
    [parsed, { unit: 'in', scale: 2 }, 'Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.'],
    [{ ...parsed, rawSize: [1e-4, 1, 1] }, {}, 'Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.'],
  ];
  for (const [p, o, message] of cases) assert.throws(() => prepareSTLBody(p, o), { message }, JSON.stringify(o));
  const big = { ...parsed, rawSize: [10, 20, 40] };
  assert.deepEqual(prepareSTLBody(big, { unit: 'cm', scale: 2.5, up: 'Y' }).size, [250, 500, 1000], '1 000 mm is allowed');
  assert.throws(() => prepareSTLBody(big, { unit: 'cm', scale: 2.50001, up: 'Y' }), { message: 'Rozměry musí být od 0,001 do 1 000 mm. Uprav jednotky nebo měřítko.' });
});
