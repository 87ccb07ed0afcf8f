import test from 'node:test';
import assert from 'node:assert/strict';
import validator from 'gltf-validator';
import * as THREE from '../../www/vendor/three.module.js';
import { exportMeshesToGLB, glbEntries, GLB_MESSAGES as M } from '../../www/glb-exporter.js';
import { printMeshes } from '../../www/editor-output.js';
import { simpleBody } from '../../www/editor-bodies.js';

// A box mesh of the given size at a position, with an optional scale.
function box([w, h, d], at = [0, 0, 0], scale = [1, 1, 1], indexed = true) {
  let geometry = new THREE.BoxGeometry(w, h, d);
  if (!indexed) geometry = geometry.toNonIndexed();
  const mesh = new THREE.Mesh(geometry);
  mesh.position.set(...at);
  mesh.scale.set(...scale);
  mesh.updateMatrixWorld(true);
  return mesh;
}

function read(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const jsonLength = view.getUint32(12, true);
  const json = JSON.parse(new TextDecoder().decode(bytes.subarray(20, 20 + jsonLength)));
  const binLength = view.getUint32(20 + jsonLength, true);
  const bin = bytes.slice(28 + jsonLength, 28 + jsonLength + binLength);
  const accessor = (i) => {
    const a = json.accessors[i];
    const v = json.bufferViews[a.bufferView];
    return new Float32Array(bin.buffer, v.byteOffset, a.count * 3);
  };
  return { view, jsonLength, binLength, json, accessor };
}

async function validate(bytes) {
  const report = await validator.validateBytes(bytes);
  assert.equal(report.issues.numErrors, 0, JSON.stringify(report.issues.messages.slice(0, 5)));
}

test('byte layout, Czech names and 0 validator errors in both modes', async () => {
  const entries = [
    { name: 'Křídlo – levé', color: '#ff0000', material: { metalness: 0.8, roughness: 0.2, emissive: 0.5 }, mesh: box([200, 50, 100]) },
    { name: 'Čtverec', color: '#808080', mesh: box([10, 10, 10], [150, 0, 0], [1, 1, 1], false) },
  ];
  for (const game of [false, true]) {
    const bytes = exportMeshesToGLB(entries, { game });
    const { view, jsonLength, binLength, json } = read(bytes);
    assert.equal(view.getUint32(0, true), 0x46546c67);
    assert.equal(view.getUint32(4, true), 2);
    assert.equal(view.getUint32(8, true), bytes.length);
    assert.equal(jsonLength % 4, 0);
    assert.equal(binLength % 4, 0);
    assert.equal(view.getUint32(16, true), 0x4e4f534a);
    assert.equal(view.getUint32(24 + jsonLength, true), 0x004e4942);
    assert.equal(json.asset.generator, 'Morvanel Orbistra Ship Studio');
    assert.deepEqual(json.nodes.map((n) => n.name), ['Křídlo – levé', 'Čtverec']);
    assert.equal(json.buffers[0].byteLength, 2 * 36 * 3 * 4 * 2);
    await validate(bytes);
  }
  const { json } = read(exportMeshesToGLB(entries));
  const [red, grey] = json.materials;
  assert.deepEqual(red.pbrMetallicRoughness.baseColorFactor, [1, 0, 0, 1]);
  assert.deepEqual(red.emissiveFactor, [0.5, 0, 0]);
  assert.equal(red.pbrMetallicRoughness.metallicFactor, 0.8);
  assert.ok(Math.abs(grey.pbrMetallicRoughness.baseColorFactor[0] - 0.216) < 0.001);
  assert.equal(grey.pbrMetallicRoughness.metallicFactor, 0.35);
  assert.equal(grey.emissiveFactor, undefined);
});

test('plain and game scaling of a 200 × 50 × 100 mm body', () => {
  const entries = [{ name: 'a', mesh: box([200, 50, 100], [30, 25, -7]) }];
  const plain = read(exportMeshesToGLB(entries)).json.accessors[0];
  assert.deepEqual(plain.min, [-1, -0.25, -0.5]);
  assert.deepEqual(plain.max, [1, 0.25, 0.5]);
  const game = read(exportMeshesToGLB(entries, { game: true })).json.accessors[0];
  assert.deepEqual(game.min, [-0.5, 0, -0.25]);
  assert.deepEqual(game.max, [0.5, 0.25, 0.25]);
  // min and max are the written float32 values
  const odd = read(exportMeshesToGLB([{ mesh: box([0.3, 0.7, 0.1], [0.1, 0, 0]) }], { scale: 0.1 }));
  const values = odd.accessor(0);
  assert.equal(odd.json.accessors[0].max[0], Math.max(...values.filter((_, i) => i % 3 === 0)));
  assert.equal(odd.json.nodes[0].name, 'Dil');
});

// Every triangle's normal points away from the mesh centre.
function outward(file, i) {
  const p = file.accessor(2 * i);
  const n = file.accessor(2 * i + 1);
  const c = [0, 1, 2].map((k) => p.filter((_, j) => j % 3 === k).reduce((a, b) => a + b) / (p.length / 3));
  for (let t = 0; t < p.length; t += 9) {
    const a = new THREE.Vector3().fromArray(p, t);
    const e1 = new THREE.Vector3().fromArray(p, t + 3).sub(a);
    const e2 = new THREE.Vector3().fromArray(p, t + 6).sub(a);
    const face = e1.cross(e2);
    const centre = a.clone().add(new THREE.Vector3().fromArray(p, t + 3)).add(new THREE.Vector3().fromArray(p, t + 6)).divideScalar(3);
    const away = centre.sub(new THREE.Vector3(...c));
    if (face.dot(away) <= 0) return false;
    if (new THREE.Vector3().fromArray(n, t).dot(away) <= 0) return false;
  }
  return true;
}

test('a mirrored mesh keeps outward faces and normals; computed normals too', async () => {
  const mirrored = box([20, 10, 30], [0, 5, 0], [-1, 1, 1]);
  const bare = box([20, 10, 30], [40, 5, 0], [1, -2, 1]);
  bare.geometry.deleteAttribute('normal');
  const bytes = exportMeshesToGLB([{ name: 'zrcadlo', mesh: mirrored }, { name: 'bez normál', mesh: bare }]);
  const file = read(bytes);
  assert.ok(outward(file, 0), 'mirrored');
  assert.ok(outward(file, 1), 'computed normals');
  await validate(bytes);
});

test('three.js meshes pass as they are; editor meshes get their bodies; refusals', () => {
  const mesh = box([10, 10, 10]);
  mesh.name = 'Síť';
  mesh.userData = { id: 'x', color: '#00ff00' };
  const { json } = read(exportMeshesToGLB([mesh]));
  assert.equal(json.nodes[0].name, 'Síť');
  assert.deepEqual(json.materials[0].pbrMetallicRoughness.baseColorFactor, [0, 1, 0, 1]);
  const [entry] = glbEntries([mesh], [{ id: 'x', name: 'Tělo', color: '#0000ff', material: { metalness: 0 } }]);
  assert.deepEqual([entry.name, entry.color, entry.material.metalness, entry.mesh], ['Tělo', '#0000ff', 0, mesh]);
  assert.throws(() => exportMeshesToGLB([]), { message: M.empty });
  const empty = new THREE.Mesh(new THREE.BufferGeometry());
  empty.geometry.setAttribute('position', new THREE.Float32BufferAttribute([], 3));
  assert.throws(() => exportMeshesToGLB([{ mesh: empty }]), { message: M.geometry });
});

// Signed volume of a triangle list: positive when the winding faces out.
const signedVolume = (p) => {
  let v = 0;
  for (let i = 0; i < p.length; i += 9) {
    v += (p[i] * (p[i + 4] * p[i + 8] - p[i + 5] * p[i + 7]) - p[i + 1] * (p[i + 3] * p[i + 8] - p[i + 5] * p[i + 6])
      + p[i + 2] * (p[i + 3] * p[i + 7] - p[i + 4] * p[i + 6])) / 6;
  }
  return v;
};

test('the editor hands GLB its world triangles: a live mirror twin faces out, normals on the outer side', async () => {
  const body = {
    ...simpleBody('box', []), id: 'a', name: 'Křídlo', size: [10, 20, 30], pos: [40, 15, -20], rot: [30, 45, 70], mirrorX: true,
  };
  const bytes = exportMeshesToGLB(glbEntries(printMeshes([body], { normals: true }), [body]), {});
  await validate(bytes);
  const { json, accessor } = read(bytes);
  assert.equal(json.meshes.length, 2);
  for (const mesh of json.meshes) {
    const p = accessor(mesh.primitives[0].attributes.POSITION);
    const n = accessor(mesh.primitives[0].attributes.NORMAL);
    // plain mode: 100 mm are one unit
    assert.ok(Math.abs(signedVolume(p) - 6000 / 1e6) < 1e-6, `${signedVolume(p)}`);
    for (let i = 0; i < p.length; i += 9) {
      const u = [p[i + 3] - p[i], p[i + 4] - p[i + 1], p[i + 5] - p[i + 2]];
      const w = [p[i + 6] - p[i], p[i + 7] - p[i + 1], p[i + 8] - p[i + 2]];
      const c = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]];
      assert.ok(c[0] * n[i] + c[1] * n[i + 1] + c[2] * n[i + 2] > 0);
    }
  }
});
