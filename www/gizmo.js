// The transform gizmo over the selected parts: arrows, rings and cubes per
// axis drawn over everything, with larger invisible hit volumes for
// fingers, a bar of modes, the magnet and world or local axes. A drag
// moves the drawn meshes live; the release hands the new placements to
// the editor as one undo step. The arithmetic lives in gizmo-math.js.

import * as THREE from './vendor/three.module.js';
import { h } from './app-dom.js';
import {
  MODES, POS_SNAPS, ROT_SNAPS, AXIS_COLORS, ACTIVE_COLOR, FADED, GIZMO_TEXTS, gizmoSize, axisParameter, rayPlane,
  ringAngle, unwrapAngle, moveAmount, movedPosition, turnAmount, turnedRotation, scaledSize, readout, changedEnough,
  snapsOf, snapLabel, snapMessage, snapIndex, scaleRefusal,
} from './gizmo-math.js';

export * from './gizmo-math.js';

const DEG = Math.PI / 180;
const UNIT = [new THREE.Vector3(1, 0, 0), new THREE.Vector3(0, 1, 0), new THREE.Vector3(0, 0, 1)];
// Handles in gizmo units (the gizmo's size is 1).
const SHAPE = Object.freeze({
  shaft: 0.78, shaftRadius: 0.022, cone: 0.28, coneAt: 0.88, coneRadius: 0.075,
  ring: 0.86, ringTube: 0.02, cube: 0.17, cubeShaft: 0.76, hitRadius: 0.19, hitTube: 0.14,
});
const ON_TOP = 1000;
const BUTTON_IDS = Object.freeze({ translate: 'gizmo-move', rotate: 'gizmo-rotate', scale: 'gizmo-scale' });

const v3 = (a) => new THREE.Vector3(a[0], a[1], a[2]);

function material(color) {
  return new THREE.MeshBasicMaterial({ color, transparent: true, opacity: 1, depthTest: false, depthWrite: false, toneMapped: false });
}

// A mesh drawn over everything; `hit` meshes are invisible and only caught by rays.
function part(geometry, mat, { hit = false } = {}) {
  const mesh = new THREE.Mesh(geometry, hit ? new THREE.MeshBasicMaterial({ visible: false }) : mat);
  mesh.renderOrder = ON_TOP;
  mesh.userData.hit = hit;
  return mesh;
}

// Turns a handle built along +Y onto an axis.
function alongAxis(object, axis) {
  if (axis === 0) object.rotation.z = -Math.PI / 2;
  if (axis === 2) object.rotation.x = Math.PI / 2;
  return object;
}

function cylinderAt(radius, length, from) {
  const g = new THREE.CylinderGeometry(radius, radius, length, 12);
  g.translate(0, from + length / 2, 0);
  return g;
}

// One handle group per mode and axis: its visible parts share one material.
function buildHandle(mode, axis) {
  const mat = material(AXIS_COLORS[axis]);
  const group = new THREE.Group();
  group.userData = { mode, axis, material: mat };
  if (mode === 'translate') {
    const cone = new THREE.ConeGeometry(SHAPE.coneRadius, SHAPE.cone, 16);
    cone.translate(0, SHAPE.coneAt, 0);
    group.add(part(cylinderAt(SHAPE.shaftRadius, SHAPE.shaft, 0), mat), part(cone, mat));
    group.add(part(cylinderAt(SHAPE.hitRadius, SHAPE.coneAt + SHAPE.cone / 2, 0.1), null, { hit: true }));
    alongAxis(group, axis);
  } else if (mode === 'scale') {
    const cube = new THREE.BoxGeometry(SHAPE.cube, SHAPE.cube, SHAPE.cube);
    cube.translate(0, SHAPE.cubeShaft + SHAPE.cube / 2, 0);
    group.add(part(cylinderAt(SHAPE.shaftRadius, SHAPE.cubeShaft, 0), mat), part(cube, mat));
    group.add(part(cylinderAt(SHAPE.hitRadius, SHAPE.cubeShaft + SHAPE.cube, 0.1), null, { hit: true }));
    alongAxis(group, axis);
  } else {
    // a torus lies in its XY plane: turned so that its normal is the axis
    group.add(part(new THREE.TorusGeometry(SHAPE.ring, SHAPE.ringTube, 8, 64), mat));
    group.add(part(new THREE.TorusGeometry(SHAPE.ring, SHAPE.hitTube, 8, 48), null, { hit: true }));
    if (axis === 0) group.rotation.y = Math.PI / 2;
    if (axis === 1) group.rotation.x = Math.PI / 2;
  }
  return group;
}

/*
 * setupGizmo({ scene, viewport, getCamera, controls, getSelection,
 *   getMeshFor, isBlocked, onPreview, onCommit, invalidate, toast, container })
 * getSelection() → the selected bodies (the current one first);
 * getMeshFor(id) → its drawn mesh; getTwinFor(id) → its live mirror
 * twin's mesh, if any; onCommit(snapshots, mode) stores
 * [{ body, pos, rot, size }] and returns false when refused; container:
 * the element over the 3D view that takes the bar and the readout.
 */
export function setupGizmo(options) {
  const {
    scene, getCamera, controls, getSelection = () => [], getMeshFor = () => null, getTwinFor = () => null, isBlocked = () => false,
    onPreview = () => {}, onCommit = () => true, invalidate = () => {}, toast = () => {}, container,
  } = options;
  const state = { enabled: true, mode: 'translate', space: 'world', posIndex: 1, rotIndex: 1, drag: null, anchored: false };
  const root = new THREE.Group();
  root.name = 'gizmo';
  root.visible = false;
  const handles = {};
  for (const mode of MODES) {
    const group = new THREE.Group();
    group.name = `gizmo-${mode}`;
    handles[mode] = [0, 1, 2].map((axis) => buildHandle(mode, axis));
    group.add(...handles[mode]);
    root.add(group);
    handles[mode].group = group;
  }
  scene.add(root);
  const raycaster = new THREE.Raycaster();

  // ------------------------------------------------------------------
  // The bar and the readout

  const modeButtons = MODES.map((mode) => h('button', {
    id: BUTTON_IDS[mode], type: 'button', class: 'button small', 'data-mode': mode, text: GIZMO_TEXTS[mode], title: GIZMO_TEXTS[mode],
  }));
  const snapButton = h('button', { id: 'gizmo-snap', type: 'button', class: 'button small', title: 'Přichytávání' });
  const spaceButton = h('button', { id: 'gizmo-space', type: 'button', class: 'button small', title: 'Osy světa nebo dílu' });
  const bar = h('div', { id: 'gizmo-bar', class: 'gizmo-bar', role: 'toolbar', 'aria-label': 'Úchyty' }, ...modeButtons, snapButton, spaceButton);
  const readoutBox = h('p', { id: 'gizmo-readout', class: 'gizmo-readout', 'aria-live': 'polite' });
  readoutBox.hidden = true;
  container?.append(bar, readoutBox);

  const snapStep = (mode = state.mode) => (mode === 'rotate' ? ROT_SNAPS[state.rotIndex] : POS_SNAPS[state.posIndex]);

  function renderBar() {
    bar.hidden = !state.enabled;
    for (const b of modeButtons) b.setAttribute('aria-pressed', String(b.dataset.mode === state.mode));
    snapButton.textContent = snapLabel(state.mode, snapStep());
    spaceButton.textContent = state.space === 'local' ? GIZMO_TEXTS.local : GIZMO_TEXTS.world;
  }

  for (const b of modeButtons) b.addEventListener('click', () => setMode(b.dataset.mode));
  snapButton.addEventListener('click', () => {
    const list = snapsOf(state.mode);
    if (state.mode === 'rotate') state.rotIndex = (state.rotIndex + 1) % list.length;
    else state.posIndex = (state.posIndex + 1) % list.length;
    renderBar();
    toast(snapMessage(state.mode, snapStep()));
  });
  spaceButton.addEventListener('click', () => {
    state.space = state.space === 'local' ? 'world' : 'local';
    renderBar();
    sync();
  });

  // ------------------------------------------------------------------
  // Placement

  // Bodies a drag may change: selected, neither locked nor hidden, drawn.
  function movable() {
    return getSelection().filter((b) => b && b.locked !== true && b.hidden !== true && getMeshFor(b.id));
  }

  function orientation(bodies) {
    const q = new THREE.Quaternion();
    if (bodies.length === 1 && (state.space === 'local' || state.mode === 'scale')) {
      const [rx, ry, rz] = bodies[0].rot;
      q.setFromEuler(new THREE.Euler(rx * DEG, ry * DEG, rz * DEG, 'XYZ'));
    }
    return q;
  }

  function updateScaleForCamera() {
    if (!root.visible) return;
    const camera = getCamera();
    if (!camera) return;
    const size = camera.isOrthographicCamera
      ? gizmoSize({ ortho: true, height: camera.top - camera.bottom, zoom: camera.zoom })
      : gizmoSize({ distance: camera.position.distanceTo(root.position) });
    root.scale.setScalar(size);
    root.updateMatrixWorld(true);
  }

  function sync() {
    if (state.drag) return;
    const bodies = movable();
    const visible = state.enabled && !isBlocked() && bodies.length > 0;
    root.visible = visible;
    if (visible) {
      const anchor = new THREE.Vector3();
      for (const b of bodies) anchor.add(new THREE.Vector3().setFromMatrixPosition(getMeshFor(b.id).matrixWorld));
      root.position.copy(anchor.divideScalar(bodies.length));
      root.quaternion.copy(orientation(bodies));
      for (const mode of MODES) handles[mode].group.visible = mode === state.mode;
      updateScaleForCamera();
    }
    renderBar();
    invalidate();
  }

  function setMode(mode) {
    if (!MODES.includes(mode) || state.drag) return;
    state.mode = mode;
    sync();
  }

  // ------------------------------------------------------------------
  // Rays and handles

  function rayFrom(canvas, event) {
    const camera = getCamera();
    const rect = canvas.getBoundingClientRect();
    if (!camera || !rect.width || !rect.height) return null;
    const ndc = new THREE.Vector2(((event.clientX - rect.left) / rect.width) * 2 - 1, -((event.clientY - rect.top) / rect.height) * 2 + 1);
    raycaster.setFromCamera(ndc, camera);
    return raycaster.ray;
  }

  // The axis of the current mode's handle under the pointer, or null.
  function handleAt(canvas, event) {
    if (!root.visible || !rayFrom(canvas, event)) return null;
    root.updateMatrixWorld(true);
    const hits = [];
    for (const handle of handles[state.mode]) {
      for (const mesh of handle.children) {
        if (mesh.userData.hit) hits.push(...raycaster.intersectObject(mesh, false).map((hit) => ({ ...hit, axis: handle.userData.axis })));
      }
    }
    hits.sort((a, b) => a.distance - b.distance);
    return hits.length ? hits[0].axis : null;
  }

  function highlight(axis) {
    for (const mode of MODES) {
      for (const handle of handles[mode]) {
        const mat = handle.userData.material;
        const active = axis === null || handle.userData.axis === axis;
        mat.color.set(axis !== null && active ? ACTIVE_COLOR : AXIS_COLORS[handle.userData.axis]);
        mat.opacity = active ? 1 : FADED;
      }
    }
  }

  // ------------------------------------------------------------------
  // Dragging

  const vec = (v) => [v.x, v.y, v.z];

  // The drag's value under the pointer: the axis parameter, or the ring angle.
  function measure(drag, ray) {
    if (drag.mode === 'rotate') {
      const hit = rayPlane(vec(ray.origin), vec(ray.direction), drag.origin, drag.axisDir);
      return hit ? ringAngle(hit, drag.origin, drag.axisDir) : null;
    }
    return axisParameter(vec(ray.origin), vec(ray.direction), drag.origin, drag.axisDir);
  }

  // The drawn mesh (and its mirror twin at −X, turned by −Y and −Z) at a placement.
  function placeMesh(snap, next) {
    const { mesh, twin, start } = snap;
    const scale = start.scale.map((s, i) => s * (next.size[i] / snap.size[i]));
    const put = (object, [x, y, z], [rx, ry, rz]) => {
      object.position.set(x, y, z);
      object.rotation.set(rx * DEG, ry * DEG, rz * DEG, 'XYZ');
      object.scale.set(...scale);
      object.updateMatrix();
      object.updateMatrixWorld(true);
    };
    put(mesh, next.pos, next.rot);
    if (twin) put(twin, [-next.pos[0], next.pos[1], next.pos[2]], [next.rot[0], -next.rot[1], -next.rot[2]]);
  }

  function restoreMeshes(drag) {
    for (const snap of drag.snapshots) placeMesh(snap, snap);
  }

  function begin(canvas, event) {
    if (state.drag || !state.enabled || event.button !== 0 || event.isPrimary === false || isBlocked()) return false;
    const axis = handleAt(canvas, event);
    if (axis === null) return false;
    const bodies = movable();
    if (!bodies.length) return false;
    if (state.mode === 'scale') {
      const refusal = scaleRefusal(bodies);
      if (refusal) {
        toast(refusal);
        return true;
      }
    }
    const axisDir = vec(UNIT[axis].clone().applyQuaternion(root.quaternion).normalize());
    const drag = { pointer: event.pointerId, mode: state.mode, axis, axisDir, origin: vec(root.position), changed: false, canvas };
    const start = measure(drag, raycaster.ray);
    if (start === null) return true;
    drag.start = start;
    drag.last = start;
    drag.snapshots = bodies.map((body) => {
      const mesh = getMeshFor(body.id);
      return {
        body, mesh, twin: getTwinFor(body.id), pos: [...body.pos], rot: [...body.rot], size: [...body.size],
        start: { scale: [mesh.scale.x, mesh.scale.y, mesh.scale.z] },
        next: { pos: [...body.pos], rot: [...body.rot], size: [...body.size] },
      };
    });
    try {
      canvas.setPointerCapture?.(event.pointerId);
    } catch {
      // a pointer the browser no longer tracks: the drag still ends on its pointerup
    }
    state.drag = drag;
    if (controls) controls.enabled = false;
    highlight(axis);
    invalidate();
    return true;
  }

  function move(event) {
    const drag = state.drag;
    if (!drag || event.pointerId !== drag.pointer) return;
    const ray = rayFrom(drag.canvas, event);
    const now = ray && measure(drag, ray);
    if (now === null || now === undefined) return;
    const step = snapStep(drag.mode);
    let amount;
    if (drag.mode === 'rotate') {
      drag.last = unwrapAngle(drag.last, now);
      amount = turnAmount(drag.last - drag.start, step);
    } else {
      amount = drag.mode === 'translate' ? moveAmount(now - drag.start, step) : now - drag.start;
    }
    for (const snap of drag.snapshots) {
      const next = { pos: snap.pos, rot: snap.rot, size: snap.size };
      if (drag.mode === 'translate') next.pos = movedPosition(snap.pos, drag.axisDir, amount);
      else if (drag.mode === 'rotate') next.rot = turnedRotation(snap.rot, drag.axis, amount);
      else next.size = scaledSize(snap.size, drag.axis, amount, step, { mesh: snap.body.type === 'mesh' });
      snap.next = next;
      placeMesh(snap, next);
    }
    drag.changed = drag.snapshots.some((s) => changedEnough(s, s.next));
    if (drag.mode === 'translate') root.position.copy(v3(drag.origin).addScaledVector(v3(drag.axisDir), amount));
    const first = drag.snapshots[0];
    readoutBox.textContent = readout(drag.mode, drag.axis, drag.mode === 'scale' ? first.next.size[drag.axis] : amount);
    const rect = container?.getBoundingClientRect?.();
    if (rect) {
      readoutBox.style.left = `${event.clientX - rect.left + 14}px`;
      readoutBox.style.top = `${event.clientY - rect.top + 14}px`;
    }
    readoutBox.hidden = false;
    onPreview(drag.snapshots, drag.mode);
    invalidate();
  }

  function end(commit) {
    const drag = state.drag;
    if (!drag) return;
    state.drag = null;
    if (controls) controls.enabled = true;
    if (drag.canvas.hasPointerCapture?.(drag.pointer)) drag.canvas.releasePointerCapture(drag.pointer);
    readoutBox.hidden = true;
    highlight(null);
    let stored = false;
    if (commit && drag.changed) {
      const snapshots = drag.snapshots.map((s) => ({ body: s.body, pos: s.next.pos, rot: s.next.rot, size: s.next.size }));
      stored = onCommit(snapshots, drag.mode) !== false;
    }
    if (!stored) restoreMeshes(drag);
    sync();
  }

  function bind(canvas) {
    // capture: the gizmo decides before the orbit control and the picking
    canvas.addEventListener('pointerdown', (event) => {
      if (begin(canvas, event)) event.preventDefault();
    }, { capture: true });
    canvas.addEventListener('pointermove', move);
    canvas.addEventListener('pointerup', (event) => {
      if (state.drag && event.pointerId === state.drag.pointer) end(true);
    });
    canvas.addEventListener('pointercancel', (event) => {
      if (state.drag && event.pointerId === state.drag.pointer) end(false);
    });
    canvas.addEventListener('lostpointercapture', (event) => {
      if (state.drag && event.pointerId === state.drag.pointer) end(false);
    });
    document.addEventListener('keydown', (event) => {
      if (state.drag && event.key === 'Escape') end(false);
    });
  }

  controls?.addEventListener?.('change', updateScaleForCamera);

  function setEnabled(flag) {
    state.enabled = Boolean(flag);
    if (!state.enabled && state.drag) end(false);
    sync();
  }

  function setDefaults({ posSnap, rotSnap, space } = {}) {
    if (posSnap !== undefined) state.posIndex = snapIndex(POS_SNAPS, posSnap, 1);
    if (rotSnap !== undefined) state.rotIndex = snapIndex(ROT_SNAPS, rotSnap, 15);
    if (space === 'world' || space === 'local') state.space = space;
    sync();
  }

  renderBar();
  return {
    bind,
    sync,
    updateScaleForCamera,
    setEnabled,
    setDefaults,
    isEnabled: () => state.enabled,
    isDragging: () => Boolean(state.drag),
    // the position snap of a body drag: the magnet's step in millimetres, 0 when off
    posSnap: () => POS_SNAPS[state.posIndex],
    hitsHandle: (canvas, event) => handleAt(canvas, event) !== null,
    setMode,
    mode: () => state.mode,
    space: () => state.space,
    isVisible: () => root.visible,
    // world point of a handle of the current mode (at `along` gizmo units
    // on its axis; rings: on the ring halfway between the other two axes,
    // where no other ring passes), for tests and tours
    handlePoint(axis, along) {
      root.updateMatrixWorld(true);
      const local = UNIT[axis].clone().multiplyScalar(along ?? SHAPE.coneAt);
      if (state.mode === 'rotate') local.copy(UNIT[(axis + 1) % 3]).add(UNIT[(axis + 2) % 3]).setLength(SHAPE.ring);
      return local.applyMatrix4(root.matrixWorld).toArray();
    },
    object: root,
    element: bar,
  };
}
