// Copies the library files the client serves from node_modules into www/vendor/.
// www/vendor/ is not tracked; run this after `npm ci` (the setup scripts do).
// Add-ons that import the bare name "three" get that import rewritten to a
// relative path: import maps do not reach module workers.
import { mkdirSync, copyFileSync, readFileSync, writeFileSync, rmSync, existsSync } from 'node:fs';
import { dirname, join, relative, posix } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const nm = join(root, 'node_modules');
const out = join(root, 'www', 'vendor');

// [source under node_modules, destination under www/vendor]
export const FILES = [
  ['three/build/three.module.js', 'three.module.js'],
  ['three/examples/jsm/controls/OrbitControls.js', 'addons/OrbitControls.js'],
  ['three/examples/jsm/geometries/RoundedBoxGeometry.js', 'addons/RoundedBoxGeometry.js'],
  ['three/examples/jsm/loaders/STLLoader.js', 'addons/STLLoader.js'],
  ['three/examples/jsm/exporters/STLExporter.js', 'addons/STLExporter.js'],
  ['three/examples/jsm/environments/RoomEnvironment.js', 'addons/RoomEnvironment.js'],
  ['three-mesh-bvh/build/index.module.js', 'addons/three-mesh-bvh.js'],
  ['replicad/dist/replicad.js', 'cad/replicad.js'],
  ['replicad/dist/casting-rs4QjB74.js', 'cad/casting-rs4QjB74.js'],
  ['replicad-opencascadejs/dist/replicad_single.js', 'cad/replicad_single.js'],
  ['replicad-opencascadejs/dist/replicad_single.wasm', 'cad/replicad_single.wasm'],
  ['manifold-3d/manifold.js', 'manifold/manifold.js'],
  ['manifold-3d/manifold.wasm', 'manifold/manifold.wasm'],
  ['fflate/esm/browser.js', 'fflate.js'],
  ['opentype.js/dist/opentype.module.js', 'opentype.module.js'],
  ['dejavu-fonts-ttf/ttf/DejaVuSans-Bold.ttf', 'fonts/DejaVuSans-Bold.ttf'],
  ['qrcode-generator/dist/qrcode.mjs', 'qrcode/qrcode.mjs'],
  ['qrcode-generator/dist/qrcode_UTF8.mjs', 'qrcode/qrcode_UTF8.mjs'],
  ['jsqr/dist/jsQR.js', 'jsqr/jsQR.js'],
  ['pdfjs-dist/build/pdf.mjs', 'pdfjs/pdf.mjs'],
  ['pdfjs-dist/build/pdf.worker.mjs', 'pdfjs/pdf.worker.mjs'],
  ['tesseract.js/dist/tesseract.esm.min.js', 'tesseract/tesseract.esm.min.js'],
  ['tesseract.js/dist/worker.min.js', 'tesseract/worker.min.js'],
  ['tesseract.js-core/tesseract-core-lstm.wasm.js', 'tesseract/core/tesseract-core-lstm.wasm.js'],
  ['tesseract.js-core/tesseract-core-simd-lstm.wasm.js', 'tesseract/core/tesseract-core-simd-lstm.wasm.js'],
  ['tesseract.js-core/tesseract-core-relaxedsimd-lstm.wasm.js', 'tesseract/core/tesseract-core-relaxedsimd-lstm.wasm.js'],
  ['@tesseract.js-data/ces/4.0.0_best_int/ces.traineddata.gz', 'tesseract/lang/ces.traineddata.gz'],
  ['@tesseract.js-data/eng/4.0.0_best_int/eng.traineddata.gz', 'tesseract/lang/eng.traineddata.gz'],
  ['@opencvjs/web/lib/opencv_js.js', 'opencv/opencv_js.js'],
];

// The bare specifier "three" in an add-on becomes the relative path of three.module.js.
export function rewriteThree(text, dest) {
  let rel = posix.relative(posix.dirname(dest), 'three.module.js');
  if (!rel.startsWith('.')) rel = './' + rel;
  return text.replace(/(\bfrom\s*|\bimport\s*\(?\s*)(['"])three\2/g, `$1$2${rel}$2`);
}

export function vendor() {
  rmSync(out, { recursive: true, force: true });
  for (const [src, dest] of FILES) {
    const from = join(nm, src);
    if (!existsSync(from)) throw new Error(`missing ${relative(root, from)}: run npm ci`);
    const to = join(out, dest);
    mkdirSync(dirname(to), { recursive: true });
    if (dest.startsWith('addons/')) writeFileSync(to, rewriteThree(readFileSync(from, 'utf8'), dest));
    else copyFileSync(from, to);
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  vendor();
  console.log(`vendored ${FILES.length} files into ${relative(root, out)}`);
}
