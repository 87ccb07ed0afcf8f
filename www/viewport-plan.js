// The flat plan of the editor: a view from above with a renderer of its
// own, pan and zoom only, every drawn body in one translucent grey.

import * as THREE from './vendor/three.module.js';
import { OrbitControls } from './vendor/addons/OrbitControls.js';

export const PLAN_FAILED = '2D náhled se nepodařilo otevřít. 3D zůstává dostupné.';
const PLAN_COLOR = '#91a7bb';

/*
 * createPlan(host, { createRenderer, onChange }) → the plan, or throws when its
 * renderer cannot be made. { camera, canvas, setMeshes(meshes), fit(box),
 * frame(), resize(), dispose() }
 */
export function createPlan(host, { onChange = () => {}, createRenderer = () => new THREE.WebGLRenderer({ antialias: true, alpha: false, preserveDrawingBuffer: true }) } = {}) {
  const renderer = createRenderer();
  if (!renderer) throw new Error(PLAN_FAILED);
  renderer.domElement.classList.add('plan-canvas');
  host.append(renderer.domElement);
  const scene = new THREE.Scene();
  scene.background = new THREE.Color('#0e141e');
  const grid = new THREE.GridHelper(1000, 100, '#2c435c', '#192638');
  scene.add(grid);
  const camera = new THREE.OrthographicCamera(-100, 100, 100, -100, -15000, 30000);
  camera.up.set(0, 0, -1);
  camera.position.set(0, 1000, 0);
  camera.lookAt(0, 0, 0);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableRotate = false;
  controls.screenSpacePanning = true;
  controls.minZoom = 0.1;
  controls.maxZoom = 40;
  const material = new THREE.MeshBasicMaterial({ color: PLAN_COLOR, transparent: true, opacity: 0.24, depthWrite: false, side: THREE.DoubleSide });
  let dirty = true;
  let shown = [];
  let half = 100;
  controls.addEventListener('change', () => {
    dirty = true;
    onChange();
  });

  function resize() {
    const width = Math.max(1, host.clientWidth);
    const height = Math.max(1, host.clientHeight);
    renderer.setSize(width, height, false);
    const aspect = width / height;
    camera.left = -half * aspect;
    camera.right = half * aspect;
    camera.top = half;
    camera.bottom = -half;
    camera.updateProjectionMatrix();
    dirty = true;
  }

  // The drawn meshes, sharing their geometry and placement.
  function setMeshes(meshes) {
    for (const m of shown) m.removeFromParent();
    shown = meshes.map((source) => {
      const m = new THREE.Mesh(source.geometry, material);
      m.matrixAutoUpdate = false;
      m.matrix.copy(source.matrixWorld);
      m.userData = source.userData;
      scene.add(m);
      return m;
    });
    dirty = true;
  }

  function fit(box) {
    const centre = box && !box.isEmpty() ? box.getCenter(new THREE.Vector3()) : new THREE.Vector3();
    const size = box && !box.isEmpty() ? box.getSize(new THREE.Vector3()) : new THREE.Vector3();
    half = Math.max(20, 0.65 * size.x, 0.65 * size.z);
    controls.target.set(centre.x, 0, centre.z);
    camera.position.set(centre.x, 1000, centre.z);
    camera.zoom = 1;
    camera.lookAt(controls.target);
    resize();
    controls.update();
  }

  return {
    camera,
    canvas: renderer.domElement,
    renderer,
    meshes: () => shown,
    setMeshes,
    fit,
    resize,
    invalidate() {
      dirty = true;
    },
    // Draws when something changed; true when it drew.
    frame() {
      controls.update();
      if (!dirty) return false;
      dirty = false;
      renderer.render(scene, camera);
      return true;
    },
    dispose() {
      controls.dispose();
      material.dispose();
      grid.geometry.dispose();
      grid.material.dispose();
      renderer.dispose();
      renderer.domElement.remove();
    },
  };
}
