// The pictures on the project cards, drawn by the editor's renderer.
// Importing this module touches no page.

import * as THREE from './vendor/three.module.js';
import { isMeshLike, localRecipe } from './cad-schema.js';
import { createCADClient } from './cad-client.js';
import { hasPaintedCadFaces } from './face-keys.js';
import { colorOf, exactGeometry, unitGeometry, hasFaceColors } from './model-geometry.js';
import { THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT } from './project-files.js';

const JPEG_QUALITY = 0.87;
const PICTURE_KERNEL_IDLE = 12_000;
const VIEW = new THREE.Vector3(1, 0.78, 1.12).normalize();
const ASPECT = THUMBNAIL_WIDTH / THUMBNAIL_HEIGHT;
const toRadians = THREE.MathUtils.degToRad;

// The camera-space bound of every vertex of the meshes, seen along VIEW.
function fitCamera(meshes) {
  const camera = new THREE.OrthographicCamera();
  camera.position.copy(VIEW);
  camera.lookAt(0, 0, 0);
  camera.updateMatrixWorld(true);
  const view = camera.matrixWorldInverse;
  const bound = new THREE.Box3();
  const point = new THREE.Vector3();
  for (const mesh of meshes) {
    mesh.updateMatrixWorld(true);
    const toView = new THREE.Matrix4().multiplyMatrices(view, mesh.matrixWorld);
    const positions = mesh.geometry.getAttribute('position');
    for (let i = 0; i < positions.count; i += 1) {
      point.fromBufferAttribute(positions, i).applyMatrix4(toView);
      if (Number.isFinite(point.x) && Number.isFinite(point.y) && Number.isFinite(point.z)) bound.expandByPoint(point);
    }
  }
  if (bound.isEmpty()) return null;
  const size = bound.getSize(new THREE.Vector3());
  const half = Math.max(size.y, size.x / ASPECT, 0.001) * 0.58;
  const centre = bound.getCenter(new THREE.Vector3()).applyMatrix4(camera.matrixWorld);
  const distance = Math.max(1, 2 * size.length());
  camera.left = -half * ASPECT;
  camera.right = half * ASPECT;
  camera.top = half;
  camera.bottom = -half;
  camera.near = 0.01;
  camera.far = 3 * distance;
  camera.position.copy(centre).addScaledVector(VIEW, distance);
  camera.lookAt(centre);
  camera.updateProjectionMatrix();
  camera.updateMatrixWorld(true);
  return camera;
}

// Pixels of a render target (rows bottom-up) as a JPEG data URL.
function encodeJPEG(pixels) {
  const canvas = document.createElement('canvas');
  canvas.width = THUMBNAIL_WIDTH;
  canvas.height = THUMBNAIL_HEIGHT;
  const context = canvas.getContext('2d');
  const image = context.createImageData(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT);
  const row = THUMBNAIL_WIDTH * 4;
  for (let y = 0; y < THUMBNAIL_HEIGHT; y += 1) {
    image.data.set(pixels.subarray((THUMBNAIL_HEIGHT - 1 - y) * row, (THUMBNAIL_HEIGHT - y) * row), y * row);
  }
  context.putImageData(image, 0, 0);
  return canvas.toDataURL('image/jpeg', JPEG_QUALITY);
}

/*
 * setupProjectThumbnails(renderer, exactMesh, options) → renderThumbnail
 * renderer: a three.js WebGLRenderer; exactMesh(body): the body's cached
 * kernel result (or its `mesh`) when there is one. renderThumbnail(bodies)
 * answers a 240 × 200 JPEG data URL, or null without bodies, without a
 * graphics context or without anything to frame. Bodies that need the
 * kernel go to a CAD worker of the pictures' own, closed 12 seconds after
 * the last picture. options.createClient and options.idleTime are for tests.
 */
export function setupProjectThumbnails(renderer, exactMesh = () => null, {
  createClient = createCADClient, idleTime = PICTURE_KERNEL_IDLE,
} = {}) {
  let kernel = null;
  let idleTimer = null;
  let rendering = 0;

  function pictureKernel() {
    if (!kernel) kernel = createClient({});
    return kernel;
  }

  function closeKernelLater() {
    clearTimeout(idleTimer);
    idleTimer = setTimeout(() => {
      idleTimer = null;
      if (rendering > 0 || !kernel) return;
      const client = kernel;
      kernel = null;
      client.terminate();
    }, idleTime);
  }

  async function bodyMesh(body) {
    const reference = body.reference === true;
    const painted = hasFaceColors(body);
    const material = new THREE.MeshStandardMaterial({
      color: painted ? 0xffffff : colorOf(body.color),
      vertexColors: painted,
      roughness: 0.42,
      metalness: 0.07,
      transparent: reference,
      opacity: reference ? 0.3 : 1,
    });
    let exact;
    try {
      exact = exactMesh(body) ?? null;
      if (!exact && !isMeshLike(body) && (body.type === 'cad' || hasPaintedCadFaces(body))) {
        exact = await pictureKernel().analyze(localRecipe(body));
      }
    } catch (e) {
      material.dispose();
      throw e;
    }
    const geometry = exact ? exactGeometry(exact, body, painted) : unitGeometry(body, painted);
    const mesh = new THREE.Mesh(geometry, material);
    const [x, y, z] = Array.isArray(body.pos) ? body.pos : [0, 0, 0];
    const [rx, ry, rz] = Array.isArray(body.rot) ? body.rot : [0, 0, 0];
    mesh.position.set(x, y, z);
    mesh.rotation.set(toRadians(rx), toRadians(ry), toRadians(rz), 'XYZ');
    if (!exact && Array.isArray(body.size)) mesh.scale.set(body.size[0], body.size[1], body.size[2]);
    return mesh;
  }

  function lost() {
    try {
      return renderer.getContext().isContextLost();
    } catch {
      return true;
    }
  }

  function draw(scene, camera) {
    const target = new THREE.WebGLRenderTarget(THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, {
      samples: 2,
      colorSpace: THREE.SRGBColorSpace,
    });
    const previous = renderer.getRenderTarget();
    try {
      renderer.setRenderTarget(target);
      renderer.render(scene, camera);
      const pixels = new Uint8Array(THUMBNAIL_WIDTH * THUMBNAIL_HEIGHT * 4);
      renderer.readRenderTargetPixels(target, 0, 0, THUMBNAIL_WIDTH, THUMBNAIL_HEIGHT, pixels);
      return pixels;
    } finally {
      renderer.setRenderTarget(previous);
      target.dispose();
    }
  }

  return async function renderThumbnail(bodies) {
    if (!Array.isArray(bodies) || bodies.length === 0 || lost()) return null;
    rendering += 1;
    clearTimeout(idleTimer);
    const scene = new THREE.Scene();
    const meshes = [];
    try {
      for (const body of bodies) meshes.push(await bodyMesh(body));
      if (lost()) return null;
      scene.background = new THREE.Color('#162132');
      scene.add(new THREE.HemisphereLight(0xffffff, 0x738096, 2));
      const sun = new THREE.DirectionalLight(0xffffff, 2);
      sun.position.set(2, 4, 3);
      scene.add(sun);
      for (const mesh of meshes) scene.add(mesh);
      const camera = fitCamera(meshes);
      if (!camera) return null;
      return encodeJPEG(draw(scene, camera));
    } finally {
      scene.clear();
      for (const mesh of meshes) {
        mesh.geometry.dispose();
        mesh.material.dispose();
      }
      rendering -= 1;
      if (rendering === 0 && kernel) closeKernelLater();
    }
  };
}
