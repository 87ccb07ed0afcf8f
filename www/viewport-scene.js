// The fixed furniture of the 3D view: background, lights with the sun's
// shadow, the bed's shadow catcher, the grid, the symmetry guide, the
// active printer's bed outline and the photo underlay.

import * as THREE from './vendor/three.module.js';

export const SCENE = Object.freeze({
  background: '#0e141e',
  fov: 38,
  near: 0.1,
  far: 30000,
  start: Object.freeze([130, 115, 155]),
  target: Object.freeze([0, 15, 0]),
  orthoNear: -15000,
  orthoFar: 30000,
  maxPolar: 0.995 * Math.PI,
  minDistance: 5,
  maxDistance: 18000,
});

export const DEFAULT_BED = Object.freeze([255, 255]);
const GUIDE_Y = 0.12;

function line(points, color, opacity = 1) {
  const geo = new THREE.BufferGeometry().setFromPoints(points.map((p) => new THREE.Vector3(...p)));
  return new THREE.Line(geo, new THREE.LineBasicMaterial({ color, transparent: opacity < 1, opacity }));
}

function disposeTree(object) {
  object.traverse((o) => {
    o.geometry?.dispose();
    if (o.material) for (const m of [o.material].flat()) {
      m.map?.dispose();
      m.dispose();
    }
  });
}

const ROUND_BED_SEGMENTS = 128;

// The bed outline's corner points at height y: the rectangle of the bed, or
// for a round bed the circle of its diameter (the smaller size), closed.
export function bedOutline([x, z], shape = 'rect', y = 0.05) {
  if (shape !== 'round') return [[-x / 2, y, -z / 2], [x / 2, y, -z / 2], [x / 2, y, z / 2], [-x / 2, y, z / 2], [-x / 2, y, -z / 2]];
  const r = Math.min(x, z) / 2;
  const points = [];
  for (let i = 0; i <= ROUND_BED_SEGMENTS; i++) {
    const a = (2 * Math.PI * i) / ROUND_BED_SEGMENTS;
    points.push([r * Math.cos(a), y, r * Math.sin(a)]);
  }
  return points;
}

/*
 * The scene's furniture. Returns { scene, sun, catcher, grid, symmetry,
 * setBed([x, y], shape), setShadows(on), setUnderlay(photo, onReady) }.
 */
export function buildScene() {
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(SCENE.background);
  scene.add(new THREE.HemisphereLight('#ffffff', '#899b82', 2.7));
  const sun = new THREE.DirectionalLight('#fff6dc', 3.2);
  sun.position.set(70, 150, 70);
  sun.shadow.mapSize.set(1024, 1024);
  Object.assign(sun.shadow.camera, { left: -200, right: 200, top: 200, bottom: -200, near: 1, far: 600 });
  sun.shadow.bias = -0.001;
  scene.add(sun, sun.target);

  const catcher = new THREE.Mesh(new THREE.PlaneGeometry(2000, 2000), new THREE.ShadowMaterial({ opacity: 0.13 }));
  catcher.rotation.x = -Math.PI / 2;
  catcher.position.y = -0.1;
  catcher.receiveShadow = true;
  catcher.name = 'shadow-catcher';
  scene.add(catcher);

  const grid = new THREE.GridHelper(1000, 100, '#2c435c', '#192638');
  grid.material.transparent = true;
  grid.material.opacity = 0.48;
  grid.material.depthWrite = false;
  scene.add(grid);

  const symmetry = new THREE.Group();
  symmetry.name = 'symmetry-guide';
  symmetry.add(line([[0, GUIDE_Y, -280], [0, GUIDE_Y, 280]], '#38bdf8'));
  symmetry.add(line([[-18, GUIDE_Y, 0], [18, GUIDE_Y, 0]], '#ff9f1a'));
  const plane = new THREE.Mesh(
    new THREE.PlaneGeometry(280, 140),
    new THREE.MeshBasicMaterial({ color: '#38bdf8', transparent: true, opacity: 0.08, side: THREE.DoubleSide, depthWrite: false }),
  );
  plane.rotation.y = Math.PI / 2;
  plane.position.set(0, GUIDE_Y + 70, 0);
  symmetry.add(plane);
  symmetry.visible = false;
  scene.add(symmetry);

  // The bed outline: bed X along world X, bed Y along world Z, centred.
  let bed = null;
  let bedSize = null;
  let bedShape = 'rect';
  function setBed(size, shape = 'rect') {
    const [x, y] = Array.isArray(size) && size.every((v) => Number.isFinite(v) && v > 0) ? size : DEFAULT_BED;
    const round = shape === 'round' ? 'round' : 'rect';
    if (bedSize && bedSize[0] === x && bedSize[1] === y && bedShape === round) return;
    if (bed) {
      scene.remove(bed);
      disposeTree(bed);
    }
    bedSize = [x, y];
    bedShape = round;
    bed = line(bedOutline([x, y], round), '#5b7a99', 0.9);
    bed.name = 'bed-outline';
    scene.add(bed);
  }
  setBed(DEFAULT_BED);

  function setShadows(on) {
    sun.castShadow = on;
    catcher.visible = on;
  }

  // The photo underlay: drawn first, never hiding the model; a newer image
  // cancels an older load.
  let underlay = null;
  let loading = 0;
  function clearUnderlay() {
    if (!underlay) return;
    scene.remove(underlay);
    disposeTree(underlay);
    underlay = null;
  }
  function setUnderlay(photo, onReady = () => {}) {
    const ticket = ++loading;
    if (!photo || photo.visible !== true || typeof photo.image !== 'string') {
      clearUnderlay();
      onReady();
      return;
    }
    const image = new Image();
    image.onload = () => {
      if (ticket !== loading) return;
      clearUnderlay();
      const texture = new THREE.Texture(image);
      texture.colorSpace = THREE.SRGBColorSpace;
      texture.needsUpdate = true;
      const opacity = 1 - (Number(photo.opacity) || 0) / 100;
      const mesh = new THREE.Mesh(
        new THREE.PlaneGeometry(photo.width, photo.depth),
        new THREE.MeshBasicMaterial({ map: texture, transparent: true, opacity, depthWrite: false }),
      );
      mesh.rotation.set(-Math.PI / 2, 0, 0);
      const holder = new THREE.Group();
      holder.name = 'underlay';
      holder.position.set(Number(photo.x) || 0, -0.04, Number(photo.z) || 0);
      holder.rotation.y = THREE.MathUtils.degToRad(Number(photo.angle) || 0);
      holder.renderOrder = -10;
      mesh.renderOrder = -10;
      holder.add(mesh);
      underlay = holder;
      scene.add(holder);
      onReady();
    };
    image.src = photo.image;
  }

  return {
    scene, sun, catcher, grid, symmetry, setBed, setShadows, setUnderlay,
    underlay: () => underlay,
    bedSize: () => bedSize,
  };
}
