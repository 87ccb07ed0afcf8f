// Exchange formats benchmark, each side by side with its peer in one run:
// the whole parseSTL of a binary STL of a million triangles against
// three.js's STLLoader.parse (the Base64 encoding of the mesh record, which
// the loader does not do, timed apart and shown; the decoded record is
// checked against the loader's corners first), write3MF against fflate zipping the
// same texts, exportMeshesToGLB against three.js's GLTFExporter (binary),
// both writing positions and normals only. Run: node bench/exchange/run.js
import { performance } from 'node:perf_hooks';
import * as THREE from 'three';
import { STLLoader } from 'three/examples/jsm/loaders/STLLoader.js';
import { GLTFExporter } from 'three/examples/jsm/exporters/GLTFExporter.js';
import { zipSync, unzipSync } from 'fflate';
import { parseSTL } from '../../www/stl-import.js';
import { encodePositions } from '../../www/mesh-data.js';
import { write3MF } from '../../www/three-mf.js';
import { exportMeshesToGLB } from '../../www/glb-exporter.js';
import { median, ms, report, missed, header } from '../ratio.js';

const RUNS = Math.max(7, Number(process.env.RUNS) || 7);

// GLTFExporter reads its blobs through FileReader, which Node lacks.
globalThis.FileReader ??= class {
  readAsArrayBuffer(blob) {
    blob.arrayBuffer().then((b) => {
      this.result = b;
      this.onloadend?.();
    });
  }

  readAsDataURL(blob) {
    blob.arrayBuffer().then((b) => {
      this.result = `data:${blob.type};base64,${Buffer.from(b).toString('base64')}`;
      this.onloadend?.();
    });
  }
};

// Alternating rounds after one warm-up round; medians of each side.
async function sideBySide(ours, peer) {
  const a = [], b = [];
  for (let i = 0; i <= RUNS; i++) {
    let t = performance.now();
    await ours();
    const x = performance.now() - t;
    t = performance.now();
    await peer();
    const y = performance.now() - t;
    if (i > 0) {
      a.push(x);
      b.push(y);
    }
  }
  return [median(a), median(b)];
}

// A torus of at least n triangles (a few more where n does not factor) as
// non-indexed corners in millimetres.
function torus(n) {
  const tubular = Math.round(Math.sqrt(n / 2) * 1.6);
  const radial = Math.ceil(n / 2 / tubular);
  const geo = new THREE.TorusGeometry(60, 18, radial, tubular).toNonIndexed();
  return geo;
}

header('exchange benchmark', RUNS);

{
  // parseSTL on a binary STL of at least 1 000 000 triangles
  const geo = torus(1_000_000);
  const p = geo.getAttribute('position').array;
  const count = p.length / 9;
  if (count < 1_000_000) throw new Error(`only ${count} triangles`);
  const bytes = new Uint8Array(84 + count * 50);
  const view = new DataView(bytes.buffer);
  view.setUint32(80, count, true);
  for (let t = 0; t < count; t++) for (let k = 0; k < 9; k++) view.setFloat32(84 + t * 50 + 12 + k * 4, p[t * 9 + k], true);
  const limits = { bytes: bytes.length, triangles: count };
  const check = parseSTL(bytes.buffer, limits);
  const loaded = new STLLoader().parse(bytes.buffer).getAttribute('position').array;
  if (check.mesh.triangles + check.discarded !== count || loaded.length !== count * 9 || check.discarded !== 0) {
    throw new Error('the two readers disagree');
  }
  {
    // the same corners, normalised as parseSTL does
    const corners = Buffer.from(check.mesh.positions, 'base64');
    const got = new Float32Array(corners.buffer, corners.byteOffset, corners.length / 4);
    const [ex, ey, ez] = check.rawSize;
    const lo = [0, 1, 2].map((k) => loaded.filter((_, i) => i % 3 === k).reduce((m, v) => Math.min(m, v), Infinity));
    const mid = lo.map((v, k) => v + check.rawSize[k] / 2);
    const extent = [ex, ey, ez];
    for (let i = 0; i < got.length; i++) {
      if (Math.abs(got[i] - (loaded[i] - mid[i % 3]) / extent[i % 3]) > 1e-6) throw new Error(`corner ${i} differs from the loader's`);
    }
  }
  console.log(`STL: ${count} triangles, ${(bytes.length / 1e6).toFixed(1)} MB`);
  const [ours, peer] = await sideBySide(() => parseSTL(bytes.buffer, limits), () => new STLLoader().parse(bytes.buffer).dispose());
  const floats = new Float32Array(count * 9).map((_, i) => p[i] / 200);
  const encode = [];
  for (let i = 0; i <= RUNS; i++) {
    const t = performance.now();
    encodePositions(floats);
    if (i > 0) encode.push(performance.now() - t);
  }
  report('parseSTL whole', ours, 'STLLoader.parse', peer, 1.3);
  // parseSTL reads the binary records itself (the loader serves text
  // files), checks and normalises them, and encodes the record
  console.log(`  stages of parseSTL: reading, checks and normalising ${ms(Math.max(0, ours - median(encode)))}, the Base64 encoding of the record ${ms(median(encode))} (timed alone)`);
}

{
  // write3MF against fflate zipping the very same texts at the same level
  const parts = [0, 1, 2].map((i) => {
    const positions = torus(60_000).getAttribute('position').array;
    const count = positions.length / 9;
    return { name: `Díl ${i + 1}`, positions, colors: Array.from({ length: count }, (_, t) => ['#63b5a0', '#deb979', '#8fa9c2'][(t + i) % 3]) };
  });
  const files = unzipSync(write3MF(parts, 'Sada'));
  const [ours, peer] = await sideBySide(() => write3MF(parts, 'Sada'), () => zipSync(files, { level: 6 }));
  report('write3MF (180 000 triangles)', ours, 'fflate zipSync of its texts', peer, 1.5);
}

{
  // exportMeshesToGLB against GLTFExporter on the same meshes
  const meshes = [0, 1, 2].map((i) => {
    // positions and normals, as ours writes: no texture coordinates
    const geometry = torus(100_000);
    geometry.deleteAttribute('uv');
    const mesh = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial({ color: 0x63b5a0 }));
    mesh.position.set(i * 150, 20, 0);
    mesh.name = `Díl ${i + 1}`;
    mesh.updateMatrixWorld(true);
    return mesh;
  });
  const scene = new THREE.Scene();
  scene.add(...meshes);
  scene.updateMatrixWorld(true);
  const entries = meshes.map((mesh) => ({ name: mesh.name, color: '#63b5a0', mesh }));
  const theirs = await new GLTFExporter().parseAsync(scene, { binary: true });
  const ourBytes = exportMeshesToGLB(entries);
  // the same attributes with the same corner counts, and files of about one size
  const written = (bytes) => {
    const v = new DataView(bytes.buffer ?? bytes);
    const length = v.getUint32(12, true);
    const json = JSON.parse(new TextDecoder().decode(new Uint8Array(bytes.buffer ?? bytes, 20, length)));
    return json.meshes.map((m) => Object.entries(m.primitives[0].attributes).map(([k, a]) => `${k} ${json.accessors[a].count}`).sort().join(', '));
  };
  const ourSize = ourBytes.byteLength, theirSize = theirs.byteLength;
  if (JSON.stringify(written(ourBytes)) !== JSON.stringify(written(theirs)) || Math.abs(ourSize - theirSize) > 0.01 * theirSize) {
    throw new Error(`the two exporters disagree: ${JSON.stringify(written(ourBytes))} (${ourSize} bytes) against ${JSON.stringify(written(theirs))} (${theirSize} bytes)`);
  }
  console.log(`GLB: ${written(ourBytes)[0]} per mesh on both sides; ${(ourSize / 1e6).toFixed(1)} MB and ${(theirSize / 1e6).toFixed(1)} MB`);
  const [ours, peer] = await sideBySide(() => exportMeshesToGLB(entries), () => new GLTFExporter().parseAsync(scene, { binary: true }));
  report('exportMeshesToGLB (300 000 triangles)', ours, 'GLTFExporter binary', peer, 1.0);
}

if (missed()) process.exitCode = 1;
