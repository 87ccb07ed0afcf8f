import test from 'node:test';
import assert from 'node:assert/strict';
import { unzipSync, strFromU8 } from 'fflate';
import { DOMParser } from '@xmldom/xmldom';
import { write3MF, filamentCode, export3MF, meshParts, THREE_MF_MESSAGES as M } from '../../www/three-mf.js';

const tri = (x = 0, y = 0, z = 0) => [x, y, z, x + 1, y, z, x, y + 1, z];
const part = (name, colors, at = 0) => ({ name, positions: colors.flatMap((_, i) => tri(at + i * 3)), colors });

// The unzipped package: entry names in order and the parsed documents.
function open(bytes) {
  const files = unzipSync(bytes);
  const xml = (name) => {
    const errors = [];
    const doc = new DOMParser({ onError: (level, message) => errors.push(`${level}: ${message}`) }).parseFromString(strFromU8(files[name]), 'text/xml');
    assert.deepEqual(errors, [], name);
    return doc;
  };
  const all = (doc, tag) => Array.from(doc.getElementsByTagName(tag));
  return { names: Object.keys(files), files, xml, all };
}

test('filamentCode and its range', () => {
  assert.deepEqual([1, 2, 3, 4, 16].map(filamentCode), ['4', '8', '0C', '1C', 'DC']);
  for (const n of [0, 17, 1.5, '1']) assert.throws(() => filamentCode(n), { message: M.filament });
});

test('package: entry order, filaments, paint codes, extruders', () => {
  const bytes = write3MF([part('Červený', ['#ff0000', '#FF0000']), part('Modrý & <spol>', ['#0000ff', '#00FF00', '#0000FF'], 10)], 'Sada "A"');
  const { names, files, xml, all } = open(bytes);
  assert.deepEqual(names, ['[Content_Types].xml', '_rels/.rels', '3D/3dmodel.model', 'Metadata/model_settings.config', 'Metadata/project_settings.config']);
  assert.deepEqual(JSON.parse(strFromU8(files['Metadata/project_settings.config'])), {
    filament_colour: ['#FF0000', '#0000FF', '#00FF00'], filament_type: ['PLA', 'PLA', 'PLA'],
  });
  const model = xml('3D/3dmodel.model');
  const root = model.documentElement;
  assert.equal(root.getAttribute('xmlns'), 'http://schemas.microsoft.com/3dmanufacturing/core/2015/02');
  assert.equal(root.getAttribute('unit'), 'millimeter');
  assert.deepEqual(all(model, 'base').map((b) => b.getAttribute('displaycolor')), ['#FF0000FF', '#0000FFFF', '#00FF00FF']);
  const objects = all(model, 'object');
  assert.deepEqual(objects.map((o) => [o.getAttribute('id'), o.getAttribute('name')]), [['2', 'Červený'], ['3', 'Modrý & <spol>'], ['4', 'Sada "A"']]);
  const triangles = all(objects[1], 'triangle').map((t) => [t.getAttribute('p1'), t.getAttribute('paint_color')]);
  assert.deepEqual(triangles, [['1', '8'], ['2', '0C'], ['1', '8']]);
  assert.deepEqual(all(model, 'component').map((c) => c.getAttribute('objectid')), ['2', '3']);
  assert.equal(all(model, 'item')[0].getAttribute('objectid'), '4');
  assert.match(strFromU8(files['3D/3dmodel.model']), /name="Modrý &amp; &lt;spol&gt;"/);
  const config = xml('Metadata/model_settings.config');
  const extruders = all(config, 'part').map((p) => all(p, 'metadata').map((m) => m.getAttribute('value')));
  assert.deepEqual(extruders, [['Červený', '1'], ['Modrý & <spol>', '2']]);
  const types = xml('[Content_Types].xml');
  assert.deepEqual(all(types, 'Default').map((d) => d.getAttribute('Extension')), ['rels', 'model', 'config']);
  assert.equal(all(xml('_rels/.rels'), 'Relationship')[0].getAttribute('Target'), '/3D/3dmodel.model');
});

test('welding: shared corners, collapsed triangles and empty parts', () => {
  const square = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0];
  const collapsed = [0, 0, 0, 2e-7, 0, 0, 0, 1, 0];
  const bytes = write3MF([
    { name: 'čtverec', positions: [...square, ...collapsed], colors: ['#111111', '#111111', '#222222'] },
    { name: 'prázdný', positions: collapsed, colors: ['#333333'] },
    { name: 'řídicí\u0001\u001f', positions: Float32Array.from(tri(5)), colors: ['#111111'] },
  ]);
  const { xml, all } = open(bytes);
  const model = xml('3D/3dmodel.model');
  const objects = all(model, 'object');
  // the empty part is left out and the ids stay consecutive
  assert.deepEqual(objects.map((o) => o.getAttribute('name')), ['čtverec', 'řídicí', 'Morvanel']);
  assert.equal(all(objects[0], 'vertex').length, 4);
  assert.equal(all(objects[0], 'triangle').length, 2);
  // the collapsed triangle's colour still counts as a filament
  assert.equal(all(model, 'base').length, 3);
  // Float32 coordinates are written exactly
  assert.equal(all(objects[1], 'vertex')[1].getAttribute('x'), '6');
  assert.deepEqual(all(xml('Metadata/model_settings.config'), 'part').map((p) => p.getAttribute('id')), ['2', '3']);
  assert.throws(() => write3MF([{ name: 'x', positions: collapsed, colors: ['#111111'] }]), { message: M.empty });
});

// The mesh text a plain writer gives: keys as joined texts in a Map, every
// number through String.
function plainMesh(positions, tail) {
  const index = new Map();
  const vertices = [];
  const corner = (c) => {
    const xyz = [0, 1, 2].map((k) => positions[c * 3 + k]);
    const key = xyz.map((v) => Math.round(v * 1e6)).join(' ');
    if (!index.has(key)) {
      index.set(key, index.size);
      vertices.push(`<vertex x="${xyz[0]}" y="${xyz[1]}" z="${xyz[2]}"/>`);
    }
    return index.get(key);
  };
  const triangles = [];
  for (let t = 0; t < positions.length / 9; t++) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(t * 3 + k));
    if (a !== b && b !== c && a !== c) triangles.push(`<triangle v1="${a}" v2="${b}" v3="${c}${tail}`);
  }
  return `<vertices>${vertices.join('')}</vertices><triangles>${triangles.join('')}</triangles>`;
}

test('mesh text: the welded vertices and triangles as a plain writer gives them, at any table size', () => {
  let seed = 7;
  const random = () => (seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 2 ** 32;
  // shared coordinates on a coarse grid, distinct ones, near twins that weld
  // to the first, signed zeros and values past 2³¹ on the welding grid
  const value = (i) => {
    const r = random();
    if (r < 0.2) return Math.round(random() * 8) / 4;
    if (r < 0.3) return [0, -0, 5e3, -4e3, 1e-7, 123.456][i % 6];
    if (r < 0.35) return 0.25 + 4e-7;
    return (random() - 0.5) * 300;
  };
  const tail = '" pid="1" p1="0" paint_color="4"/>';
  for (const [Type, triangles] of [[Float64Array, 3000], [Float32Array, 8000], [Float64Array, 3]]) {
    const positions = Type.from({ length: triangles * 9 }, (_, i) => value(i));
    // half the corners repeat an earlier corner, as in a closed mesh
    for (let c = 3; c < triangles * 3; c++) {
      const from = Math.floor(random() * c) * 3;
      if (random() < 0.5) positions.copyWithin(c * 3, from, from + 3);
    }
    const text = strFromU8(unzipSync(write3MF([{ name: 'síť', positions, colors: Array(triangles).fill('#123456') }]))['3D/3dmodel.model']);
    const mesh = text.slice(text.indexOf('<vertices>'), text.indexOf('</mesh>'));
    assert.equal(mesh, plainMesh(positions, tail), `${Type.name} × ${triangles}`);
  }
});

test('refusals: no parts, 17 colours, bad colours; 16 colours pass', () => {
  assert.throws(() => write3MF([]), { message: M.empty });
  const hex = (i) => `#${i.toString(16).padStart(6, '0')}`;
  const colours = (n) => Array.from({ length: n }, (_, i) => hex(i + 1));
  const sixteen = open(write3MF([part('a', colours(16))]));
  assert.deepEqual(sixteen.all(sixteen.xml('3D/3dmodel.model'), 'triangle').at(-1).getAttribute('paint_color'), 'DC');
  assert.throws(() => write3MF([part('a', colours(17))]), { message: M.colours });
  for (const bad of ['red', '#12345', '#1234567', '#12345g', undefined]) {
    assert.throws(() => write3MF([part('a', [bad])]), { message: M.colour }, String(bad));
  }
});

test('meshParts: Z up, face colours, mirrored twins keep their keys', () => {
  const geometry = { attributes: { position: { array: Float32Array.from([...tri(), ...tri(0, 0, 1)]) } }, index: null };
  const translate = (x, y, z) => ({ elements: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1] });
  const body = { id: 'b', name: 'Díl', color: '#abcdef', faceColors: { 'm:1': '#ff0000' } };
  const [p] = meshParts([{ geometry, matrixWorld: translate(10, 20, 30), userData: { id: 'b' } }], [body]);
  // world (10, 20, 30) is written as (10, −30, 20)
  assert.deepEqual(Array.from(p.positions.slice(0, 3)), [10, -30, 20]);
  assert.deepEqual(p.colors, ['#abcdef', '#ff0000']);
  assert.equal(p.name, 'Díl');
});

// A stand-in of a module worker that runs the real writer.
function fakeWorker({ crash = false, silent = false } = {}) {
  const worker = new EventTarget();
  const emit = (type, data) => worker.dispatchEvent(Object.assign(new Event(type, { cancelable: true }), { data }));
  return Object.assign(worker, {
    terminated: false,
    transferred: null,
    terminate() {
      this.terminated = true;
    },
    postMessage(message, transfer) {
      this.transferred = transfer;
      if (silent) return;
      queueMicrotask(() => {
        if (crash) return emit('error');
        try {
          emit('message', { id: message.id, result: write3MF(message.parts, message.name) });
        } catch (e) {
          emit('message', { id: message.id, error: e.message });
        }
      });
    },
  });
}

test('export3MF: buffers moved once, errors, crash and time limit; always terminated', async () => {
  const shared = new Float32Array(tri());
  const w1 = fakeWorker();
  const bytes = await export3MF([{ name: 'a', positions: shared, colors: ['#000000'] }, { name: 'b', positions: shared, colors: ['#000000'] }], 'x', { createWorker: () => w1 });
  assert.ok(bytes.length > 100);
  assert.deepEqual(w1.transferred, [shared.buffer]);
  assert.ok(w1.terminated);
  const w2 = fakeWorker();
  await assert.rejects(export3MF([], 'x', { createWorker: () => w2 }), { message: M.empty });
  assert.ok(w2.terminated);
  const w3 = fakeWorker({ crash: true });
  await assert.rejects(export3MF([part('a', ['#000000'])], 'x', { createWorker: () => w3 }), { message: M.crashed });
  assert.ok(w3.terminated);
  const w4 = fakeWorker({ silent: true });
  await assert.rejects(export3MF([part('a', ['#000000'])], 'x', { createWorker: () => w4, timeout: 10 }), { message: M.timeout });
  assert.ok(w4.terminated);
});
