// The editor's `gizmo` seam: the transform gizmo over the 3D view, the
// panel of precise transforms beside the properties and the view cube,
// each changing bodies only through the editor's transform commit.

import * as THREE from './vendor/three.module.js';
import { setupGizmo, placedBodies } from './gizmo.js';
import { setupTransformTools } from './transform-tools.js';
import { setupViewCube } from './view-cube.js';
import { needsKernel } from './cad-tools.js';
import { outputMeshes } from './editor-output.js';

const boxOf = (mesh) => {
  if (!mesh.geometry.boundingBox) mesh.geometry.computeBoundingBox();
  const box = mesh.geometry.boundingBox.clone().applyMatrix4(mesh.matrixWorld);
  return { min: box.min.toArray(), max: box.max.toArray() };
};

/*
 * transformSeam(context) with the editor's seam context (the view seam
 * built before it). Returns the gizmo's operations plus setSettings,
 * sync (after every drawing) and refresh (after every editor change).
 */
export function transformSeam(context) {
  const view = context.seams?.view;
  if (!view?.scene) return {};
  const canvas = context.renderer.domElement;
  const overlay = canvas.parentElement ?? context.container;
  // the editor hands out its tool commits after its seams are built
  const commitTransform = (...args) => context.toolCommit('transform')(...args);

  // The drawn mesh of a body, or of its live mirror twin.
  const meshFor = (id, twin = false) => view.objects().find((m) => m.userData.id === id && m.userData.twin === twin) ?? null;

  const selection = () => {
    const bodies = context.bodies();
    return context.selection().map((id) => bodies.find((b) => b.id === id)).filter(Boolean);
  };

  // Runs an editor commit: a refusal is shown and gives false.
  function attempt(command) {
    try {
      command();
      return true;
    } catch (e) {
      context.toast(e.message);
      return false;
    }
  }

  // A body's world box: its drawn mesh, else its preview geometry; an
  // exact body without kernel data has none yet.
  function boundsFor(body) {
    if (needsKernel(body) && !context.dataFor(body)) return null;
    const drawn = meshFor(body.id);
    if (drawn) return boxOf(drawn);
    const entries = [...outputMeshes([body], { all: true, dataFor: context.dataFor })];
    const own = entries.find((e) => !e.twin);
    const box = own ? boxOf(own.mesh) : null;
    for (const e of entries) e.mesh.geometry.dispose();
    return box;
  }

  const gizmo = setupGizmo({
    scene: view.scene,
    viewport: view,
    getCamera: () => view.camera(),
    controls: view.controls,
    getSelection: selection,
    getMeshFor: (id) => meshFor(id),
    getTwinFor: (id) => meshFor(id, true),
    isBlocked: () => {
      // hidden while picking moves, measures or paints
      const picking = context.seam?.('picking')?.state?.();
      return context.tools.isBusy() || view.layout?.() === '2d' || Boolean(picking && (picking.moveMode || picking.measuring || picking.painting));
    },
    onCommit: (snapshots) => attempt(() => {
      const list = placedBodies(context.bodies(), snapshots);
      if (list) commitTransform(list);
    }),
    invalidate: () => view.invalidate(),
    toast: context.toast,
    container: overlay,
  });
  gizmo.bind(canvas);

  const panel = setupTransformTools({
    current: () => context.current(),
    commit: (body) => attempt(() => commitTransform(context.bodies().map((b) => (b.id === body.id ? body : b)), { target: body.id })),
    toast: context.toast,
    getSettings: () => context.settings(),
    isBusy: () => context.tools.isBusy(),
    boundsFor,
    getBodies: () => context.bodies(),
    mirror: () => context.mirror?.(),
  });
  if (context.propsPanel) context.propsPanel.after(panel.element);
  else context.container.after(panel.element);

  const cube = setupViewCube({ viewport: view, onSelectView: (direction) => view.standardView(direction) });
  overlay.append(cube.element);
  const turnCube = () => cube.sync(view.camera());
  view.controls.addEventListener('change', turnCube);
  turnCube();
  // a switch to or from the orthographic camera changes the gizmo's size
  document.addEventListener('plaxitor:view-state', () => {
    gizmo.updateScaleForCamera();
    turnCube();
    view.invalidate();
  });

  function setSettings(s = {}) {
    gizmo.setEnabled(s.gizmo !== false);
    gizmo.setDefaults({ posSnap: s.gizmoSnap, rotSnap: s.gizmoRotSnap, space: s.gizmoSpace });
    cube.setVisible(s.viewCube !== false);
  }
  setSettings(context.settings());

  return {
    ...gizmo,
    setSettings,
    sync() {
      gizmo.sync();
      turnCube();
    },
    refresh: () => panel.refresh(),
    panel,
    cube,
    // the screen position of a world point in CSS pixels of the 3D view
    screenOf(point) {
      const rect = canvas.getBoundingClientRect();
      const p = new THREE.Vector3(...point).project(view.camera());
      return { x: rect.left + ((p.x + 1) / 2) * rect.width, y: rect.top + ((1 - p.y) / 2) * rect.height };
    },
  };
}
