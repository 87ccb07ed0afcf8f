// The rotating 3D preview of the designer dialogs (box configurator, QR
// Studio): coloured triangle meshes in world millimetres, Y up, orbit
// controls, the camera fitted to the parts. One WebGL renderer for all of
// them, made on first use.

import * as THREE from './vendor/three.module.js';
import { OrbitControls } from './vendor/addons/OrbitControls.js';

let sharedRenderer = null;

function rendererOnce() {
  if (!sharedRenderer) {
    sharedRenderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    sharedRenderer.setPixelRatio(Math.min(2, globalThis.devicePixelRatio || 1));
  }
  return sharedRenderer;
}

/*
 * createDesignerPreview(container, { fov, hemisphere: [sky, ground, intensity],
 * lights: [[color, intensity, [x, y, z]]], from: [x, y, z], autoRotate })
 * → { show(parts, {from}), clear(), stop(), dispose(), canvas }. parts:
 * [{positions, color, roughness}]; `from` changes the camera's direction.
 */
export function createDesignerPreview(container, { fov = 38, hemisphere = ['#ffffff', '#3b485b', 2], lights = [['#ffffff', 2, [1, 3, 2]]], from = [1, 1.4, 2], autoRotate = false } = {}) {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color('#111827');
  scene.add(new THREE.HemisphereLight(hemisphere[0], hemisphere[1], hemisphere[2]));
  for (const [color, intensity, [x, y, z]] of lights) {
    const light = new THREE.DirectionalLight(color, intensity);
    light.position.set(x, y, z);
    scene.add(light);
  }
  const camera = new THREE.PerspectiveCamera(fov, 1, 0.1, 50000);
  const group = new THREE.Group();
  scene.add(group);
  let renderer = null;
  let controls = null;
  let frame = 0;
  let running = false;

  function attach() {
    if (renderer) return;
    renderer = rendererOnce();
    container.append(renderer.domElement);
    renderer.domElement.classList.add('designer-canvas');
    controls = new OrbitControls(camera, renderer.domElement);
    controls.enableDamping = false;
    controls.autoRotate = autoRotate;
    controls.autoRotateSpeed = 1.2;
    controls.addEventListener('start', () => { controls.autoRotate = false; });
    controls.addEventListener('change', draw);
  }

  let drawn = '';
  function size() {
    const w = Math.max(1, container.clientWidth), h = Math.max(1, container.clientHeight);
    const canvas = renderer.domElement;
    const ratio = renderer.getPixelRatio();
    if (drawn === `${w}x${h}` && canvas.width === Math.floor(w * ratio) && canvas.height === Math.floor(h * ratio)) return;
    drawn = `${w}x${h}`;
    renderer.setSize(w, h, false);
    renderer.domElement.style.width = '100%';
    renderer.domElement.style.height = '100%';
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
  }

  function loop() {
    frame = 0;
    if (!running || !renderer) return;
    if (renderer.domElement.parentElement !== container) container.append(renderer.domElement);
    size();
    controls.update();
    renderer.render(scene, camera);
    if (controls.autoRotate) frame = requestAnimationFrame(loop);
  }

  function draw() {
    if (!frame && running) frame = requestAnimationFrame(loop);
  }

  function clear() {
    for (const child of [...group.children]) {
      child.geometry.dispose();
      child.material.dispose();
      group.remove(child);
    }
    draw();
  }

  function fit() {
    const box = new THREE.Box3().setFromObject(group);
    if (box.isEmpty()) return;
    const centre = box.getCenter(new THREE.Vector3());
    const diagonal = box.getSize(new THREE.Vector3()).length();
    const a = Math.min(1, camera.aspect) * fov * (Math.PI / 180);
    const distance = (diagonal / (2 * Math.sin(a / 2))) * 1.15;
    const dir = new THREE.Vector3(...from).normalize();
    camera.position.copy(centre).addScaledVector(dir, distance);
    camera.near = Math.max(0.1, distance / 100);
    camera.far = distance * 20;
    camera.updateProjectionMatrix();
    controls.target.copy(centre);
    controls.update();
  }

  return {
    get canvas() {
      return renderer?.domElement ?? null;
    },
    show(parts, { from: seen } = {}) {
      if (seen) from = seen;
      attach();
      running = true;
      clear();
      size();
      for (const part of parts) {
        const geo = new THREE.BufferGeometry();
        geo.setAttribute('position', new THREE.BufferAttribute(Float32Array.from(part.positions), 3));
        geo.computeVertexNormals();
        const material = new THREE.MeshStandardMaterial({ color: part.color, roughness: part.roughness ?? 0.5, metalness: part.metalness ?? 0.05, flatShading: true });
        const mesh = new THREE.Mesh(geo, material);
        mesh.name = part.name ?? '';
        group.add(mesh);
      }
      fit();
      controls.autoRotate = autoRotate;
      draw();
    },
    clear,
    stop() {
      running = false;
      if (frame) cancelAnimationFrame(frame);
      frame = 0;
    },
    dispose() {
      this.stop();
      clear();
      renderer?.domElement.remove();
    },
  };
}
