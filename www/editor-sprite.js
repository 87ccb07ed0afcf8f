// Game sprites of the output bodies: a transparent PNG rendered into a
// render target of the editor's renderer, lit by a hemisphere, a key and a
// rim light and seen by an orthographic camera from above and in front.

import * as THREE from './vendor/three.module.js';

export const SPRITE_FAILED = 'Nepodařilo se vykreslit PNG.';
const FRAMES = 32;
const COLUMNS = 8;

function spriteScene(meshes, bodies) {
  const scene = new THREE.Scene();
  scene.add(new THREE.HemisphereLight(0xeef6ff, 0x1e293b, 2.4));
  const key = new THREE.DirectionalLight(0xffffff, 3.0);
  key.position.set(80, 180, 90);
  const rim = new THREE.DirectionalLight(0x38bdf8, 1.5);
  rim.position.set(-90, 70, -110);
  scene.add(key, rim);
  const group = new THREE.Group();
  const materials = [];
  for (const mesh of meshes) {
    const body = bodies.find((b) => b.id === mesh.userData.id);
    const material = new THREE.MeshStandardMaterial({
      color: body?.color ?? '#8fa9c2',
      metalness: body?.material?.metalness ?? 0.12,
      roughness: body?.material?.roughness ?? 0.34,
    });
    materials.push(material);
    const drawn = new THREE.Mesh(mesh.geometry, material);
    drawn.matrixAutoUpdate = false;
    drawn.matrix.copy(mesh.matrixWorld);
    group.add(drawn);
  }
  scene.add(group);
  return { scene, group, materials };
}

async function toPNG(canvas) {
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
  if (!blob) throw new Error(SPRITE_FAILED);
  return blob;
}

// One frame into the 2D context at (x, y).
function renderFrame(renderer, scene, camera, target, ctx2d, x, y) {
  const size = target.width;
  renderer.setRenderTarget(target);
  renderer.setClearColor(0x000000, 0);
  renderer.clear();
  renderer.render(scene, camera);
  const pixels = new Uint8Array(size * size * 4);
  renderer.readRenderTargetPixels(target, 0, 0, size, size, pixels);
  const image = new ImageData(size, size);
  // rows come bottom first
  for (let row = 0; row < size; row++) {
    image.data.set(pixels.subarray((size - 1 - row) * size * 4, (size - row) * size * 4), row * size * 4);
  }
  ctx2d.putImageData(image, x, y);
}

// A PNG blob: mode 'top' one 512 × 512 frame, 'sheet360' 32 frames of
// 256 × 256 in 8 columns, frame i turned by i/32 of a turn about Y.
export async function renderSprite(renderer, meshes, bodies, mode = 'top') {
  const { scene, group, materials } = spriteScene(meshes, bodies);
  const box = new THREE.Box3().setFromObject(group);
  const sphere = box.getBoundingSphere(new THREE.Sphere());
  const r = Math.max(10, sphere.radius);
  const centre = sphere.center;
  group.position.sub(centre);
  const pivot = new THREE.Group();
  pivot.add(group);
  scene.add(pivot);
  const half = 1.12 * r;
  const camera = new THREE.OrthographicCamera(-half, half, half, -half, 0.1, 20 * r);
  camera.position.set(0, 5 * r, 1.55 * r);
  camera.lookAt(0, 0, 0);
  const sheet = mode === 'sheet360';
  const frame = sheet ? 256 : 512;
  const target = new THREE.WebGLRenderTarget(frame, frame, { samples: 4 });
  const canvas = document.createElement('canvas');
  canvas.width = sheet ? frame * COLUMNS : frame;
  canvas.height = sheet ? frame * (FRAMES / COLUMNS) : frame;
  const ctx2d = canvas.getContext('2d');
  const previous = renderer.getRenderTarget();
  try {
    if (!ctx2d) throw new Error(SPRITE_FAILED);
    const count = sheet ? FRAMES : 1;
    for (let i = 0; i < count; i++) {
      pivot.rotation.y = (i / FRAMES) * Math.PI * 2;
      pivot.updateMatrixWorld(true);
      renderFrame(renderer, scene, camera, target, ctx2d, (i % COLUMNS) * frame, Math.floor(i / COLUMNS) * frame);
    }
    return await toPNG(canvas);
  } catch (e) {
    throw e?.message === SPRITE_FAILED ? e : new Error(SPRITE_FAILED, { cause: e });
  } finally {
    renderer.setRenderTarget(previous);
    target.dispose();
    for (const m of materials) m.dispose();
  }
}
