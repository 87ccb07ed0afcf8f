// The 3D view of the mesh editor: one WebGL renderer made once and reused,
// the mesh with its wireframe, the selection in orange, orbiting, picking
// and the screen geometry that modal transforms need.

import * as THREE from './vendor/three.module.js';
import { OrbitControls } from './vendor/addons/OrbitControls.js';
import { triangulate, edgeMap, faceCenter } from './poly-mesh.js';

const ORANGE = 0xff8a1f;
let sharedRenderer = null;

// The one WebGL renderer of the mesh tools (mesh editor and cut preview).
export function rendererOnce() {
  if (!sharedRenderer) sharedRenderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
  return sharedRenderer;
}

export function createMeshView(container) {
  const renderer = rendererOnce();
  container.append(renderer.domElement);
  renderer.domElement.classList.add('mesh-edit-canvas');
  const scene = new THREE.Scene();
  scene.background = new THREE.Color(0x1d2328);
  const camera = new THREE.PerspectiveCamera(40, 1, 0.1, 20000);
  scene.add(new THREE.HemisphereLight(0xffffff, 0x445566, 2.2));
  const sun = new THREE.DirectionalLight(0xffffff, 1.6);
  sun.position.set(1, 2, 1.5);
  scene.add(sun);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = false;
  const surfaceMaterial = new THREE.MeshStandardMaterial({ color: 0x9fb7c8, roughness: 0.6, flatShading: true, side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: 1, polygonOffsetUnits: 1 });
  const wireMaterial = new THREE.LineBasicMaterial({ color: 0x1b1b1b });
  const pickFaceMaterial = new THREE.MeshBasicMaterial({ color: ORANGE, side: THREE.DoubleSide, transparent: true, opacity: 0.75, depthTest: true, polygonOffset: true, polygonOffsetFactor: -1 });
  const pickLineMaterial = new THREE.LineBasicMaterial({ color: ORANGE, depthTest: false });
  const pickPointMaterial = new THREE.PointsMaterial({ color: ORANGE, size: 8, sizeAttenuation: false, depthTest: false });
  const group = new THREE.Group();
  scene.add(group);
  let surface = null;
  let faceOfTriangle = new Uint32Array(0);
  let frame = 0;

  function draw() {
    if (frame) return;
    frame = requestAnimationFrame(() => {
      frame = 0;
      renderer.render(scene, camera);
    });
  }
  controls.addEventListener('change', draw);

  function resize() {
    const w = Math.max(1, container.clientWidth), h = Math.max(1, container.clientHeight);
    renderer.setSize(w, h, false);
    renderer.domElement.style.width = '100%';
    renderer.domElement.style.height = '100%';
    camera.aspect = w / h;
    camera.updateProjectionMatrix();
    draw();
  }

  function clear() {
    for (const child of [...group.children]) {
      child.geometry?.dispose();
      group.remove(child);
    }
  }

  function show(mesh, mode, selection, smooth) {
    clear();
    const positions = new Float32Array(mesh.verts.flat());
    const tri = triangulate(mesh);
    faceOfTriangle = tri.faceOfTriangle;
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.BufferAttribute(positions, 3));
    geo.setIndex(new THREE.BufferAttribute(tri.indices, 1));
    surfaceMaterial.flatShading = !smooth;
    surfaceMaterial.needsUpdate = true;
    const flat = geo.toNonIndexed();
    flat.computeVertexNormals();
    geo.dispose();
    surface = new THREE.Mesh(flat, surfaceMaterial);
    group.add(surface);
    const edges = edgeMap(mesh);
    const lines = [];
    for (const e of edges.values()) lines.push(...mesh.verts[e.a], ...mesh.verts[e.b]);
    const wire = new THREE.BufferGeometry();
    wire.setAttribute('position', new THREE.Float32BufferAttribute(lines, 3));
    group.add(new THREE.LineSegments(wire, wireMaterial));
    if (selection.length) {
      if (mode === 'face') {
        const chosen = new Set(selection);
        const pts = [];
        for (let t = 0; t < faceOfTriangle.length; t++) {
          if (!chosen.has(faceOfTriangle[t])) continue;
          for (let k = 0; k < 3; k++) pts.push(...mesh.verts[tri.indices[t * 3 + k]]);
        }
        const g = new THREE.BufferGeometry();
        g.setAttribute('position', new THREE.Float32BufferAttribute(pts, 3));
        group.add(new THREE.Mesh(g, pickFaceMaterial));
      } else if (mode === 'edge') {
        const pts = [];
        for (const key of selection) {
          const e = edges.get(key);
          if (e) pts.push(...mesh.verts[e.a], ...mesh.verts[e.b]);
        }
        const g = new THREE.BufferGeometry();
        g.setAttribute('position', new THREE.Float32BufferAttribute(pts, 3));
        group.add(new THREE.LineSegments(g, pickLineMaterial));
      } else {
        const g = new THREE.BufferGeometry();
        g.setAttribute('position', new THREE.Float32BufferAttribute(selection.flatMap((v) => mesh.verts[v] ?? []), 3));
        group.add(new THREE.Points(g, pickPointMaterial));
      }
    }
    draw();
  }

  function fit(mesh) {
    const box = new THREE.Box3().setFromArray(mesh.verts.flat());
    const sphere = box.getBoundingSphere(new THREE.Sphere());
    const r = Math.max(1, sphere.radius);
    controls.target.copy(sphere.center);
    camera.position.copy(sphere.center).add(new THREE.Vector3(1, 0.8, 1.3).normalize().multiplyScalar(r * 3.2));
    camera.near = r / 100;
    camera.far = r * 100;
    camera.updateProjectionMatrix();
    controls.update();
    draw();
  }

  const ndc = (x, y) => {
    const rect = renderer.domElement.getBoundingClientRect();
    return new THREE.Vector2(((x - rect.left) / rect.width) * 2 - 1, -((y - rect.top) / rect.height) * 2 + 1);
  };

  // The picked item under client point (x, y), or null.
  function pick(mesh, mode, x, y) {
    if (!surface) return null;
    const ray = new THREE.Raycaster();
    ray.setFromCamera(ndc(x, y), camera);
    const hit = ray.intersectObject(surface, false)[0];
    if (!hit) return null;
    const face = faceOfTriangle[hit.faceIndex];
    if (mode === 'face') return face;
    const f = mesh.faces[face];
    const p = hit.point;
    const at = (v) => new THREE.Vector3(...mesh.verts[v]);
    if (mode === 'vert') {
      let best = f[0];
      for (const v of f) if (at(v).distanceTo(p) < at(best).distanceTo(p)) best = v;
      return best;
    }
    let best = null, bestD = Infinity;
    for (let i = 0; i < f.length; i++) {
      const a = f[i], b = f[(i + 1) % f.length];
      const d = new THREE.Line3(at(a), at(b)).closestPointToPoint(p, true, new THREE.Vector3()).distanceTo(p);
      if (d < bestD) {
        bestD = d;
        best = a < b ? `${a}_${b}` : `${b}_${a}`;
      }
    }
    return best;
  }

  // Screen position (client pixels) of a world point.
  function toScreen(point) {
    const rect = renderer.domElement.getBoundingClientRect();
    const v = new THREE.Vector3(...point).project(camera);
    return { x: rect.left + ((v.x + 1) / 2) * rect.width, y: rect.top + ((1 - v.y) / 2) * rect.height };
  }

  // World millimetres per pixel at a point, and the camera's screen axes.
  function screenFrame(point) {
    const rect = renderer.domElement.getBoundingClientRect();
    const dist = camera.position.distanceTo(new THREE.Vector3(...point));
    const perPixel = (2 * dist * Math.tan((camera.fov * Math.PI) / 360)) / Math.max(1, rect.height);
    const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0).toArray();
    const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1).toArray();
    const view = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 2).negate().toArray();
    return { perPixel, right, up, view };
  }

  return {
    canvas: renderer.domElement, show, fit, resize, pick, toScreen, screenFrame, draw,
    setOrbit(on) {
      controls.enabled = on;
    },
    detach() {
      clear();
      renderer.domElement.remove();
    },
    faceCenter,
  };
}
