// The editor's 3D view. setupViewport fills the editor's `view` seam: it
// configures and draws with the editor's one WebGL renderer (scene,
// cameras, orbit control, shading, overhang view, plan, underlay), renders
// only after a change or a camera move, answers the view events and makes
// the card pictures and screenshots. The plain rules live in
// viewport-math.js and import in Node.

import * as THREE from './vendor/three.module.js';
import { OrbitControls } from './vendor/addons/OrbitControls.js';
import { recall, remember } from './app-dom.js';
import { setupProjectThumbnails } from './project-pictures.js';
import { CAD_STATUS_TEXTS } from './cad-tools.js';
import {
  VIEW_KEY, LOW_POWER_KEY, VIEW_DEFAULTS, parseStoredView, effectiveView, lowPowerDecision, pixelRatioFor,
  fitDistance, framingAngle, orthoHalfHeight, perspectiveDistance, resizedDistance, previewDistance, LAYOUTS, PLAN_SHARE,
} from './viewport-math.js';
import { SCENE, DEFAULT_BED, buildScene } from './viewport-scene.js';
import { createBodyDrawer } from './viewport-draw.js';
import { createPlan, PLAN_FAILED } from './viewport-plan.js';
import { buildViewportDom } from './viewport-ui.js';

export * from './viewport-math.js';
export { PLAN_FAILED } from './viewport-plan.js';

export const VIEW_TOASTS = Object.freeze({
  orthoOn: 'Ortografický pohled (Ortho — bez zkreslení)',
  orthoOff: 'Perspektivní pohled',
  clay: 'Povrch MatCap: Hlína',
  metal: 'Povrch MatCap: Kov',
  standard: 'Standardní barvy a materiály',
  symmetryOn: 'Osa symetrie X = 0 zapnuta',
  symmetryOff: 'Osa symetrie skryta',
  wireOn: 'Drátový pohled zapnutý',
  wireOff: 'Plný pohled',
  overhangOn: 'Analýza převisů (>45°) a tenkých stěn zapnuta',
  overhangOff: 'Analýza tisku vypnuta',
  focused: 'Vycentrováno na: ',
});

export const STANDARD_VIEWS = Object.freeze({
  iso: Object.freeze([1, 0.85, 1]),
  top: Object.freeze([0, 1, 0.001]),
  front: Object.freeze([0, 0, 1]),
  side: Object.freeze([1, 0, 0]),
});

const FIT_DIRECTION = Object.freeze([1, 0.8, 1]);
const START_DIRECTION = Object.freeze(SCENE.start.map((v, i) => v - SCENE.target[i]));
const BED_FRAME_HEIGHT = 20;
const JPEG_SCREENSHOT = 0.82;
const PREVIEW_COLOR = '#78aaff';
const PREVIEW_EDGES = '#174da1';

// The graphics renderer's name, for the automatic low-power choice.
function rendererName(renderer) {
  try {
    const gl = renderer.getContext();
    const info = gl.getExtension('WEBGL_debug_renderer_info');
    return String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) ?? '');
  } catch {
    return '';
  }
}

/*
 * setupViewport(context, { getPrinter, createPlanRenderer, requestFrame })
 * context: the editor's seam context (renderer, container, bodies, tools,
 * settings, toast, selectedId, visibleIds, dataFor, selection).
 * getPrinter(): the active printer ({ bed: [x, y] }) when there is one.
 * Returns the view seam's operations.
 */
export function setupViewport(context, options = {}) {
  const { renderer, container, tools, toast = () => {} } = context;
  const {
    getPrinter = () => null,
    createPlanRenderer,
    requestFrame = (f) => requestAnimationFrame(f),
  } = options;
  const dataFor = (body) => context.dataFor(body);
  const world = buildScene();
  const { scene } = world;
  const bodyRoot = new THREE.Group();
  bodyRoot.name = 'bodies';
  scene.add(bodyRoot);
  const previewRoot = new THREE.Group();
  scene.add(previewRoot);
  const drawer = createBodyDrawer({ renderer, dataFor });
  const ui = buildViewportDom(container, renderer.domElement);

  // ------------------------------------------------------------------
  // View options, switches and low power

  const view = {
    options: parseStoredView(recall(VIEW_KEY)),
    wire: false,
    matcap: '',
    overhang: false,
    grid: true,
    symmetry: false,
    ortho: false,
    lowPower: lowPowerDecision({ stored: recall(LOW_POWER_KEY), rendererName: rendererName(renderer), memory: globalThis.navigator?.deviceMemory }),
  };
  const effective = () => effectiveView(view.options, view);
  const viewState = () => ({
    ...effective(), lowPower: view.lowPower, overhang: view.overhang, grid: view.grid, ortho: view.ortho,
    symmetry: view.symmetry, solo: Boolean(context.visibleIds?.()),
  });

  renderer.shadowMap.enabled = true;
  renderer.shadowMap.type = THREE.PCFSoftShadowMap;

  // ------------------------------------------------------------------
  // Cameras and the orbit control

  const perspective = new THREE.PerspectiveCamera(SCENE.fov, 1, SCENE.near, SCENE.far);
  perspective.position.set(...SCENE.start);
  const orthographic = new THREE.OrthographicCamera(-1, 1, 1, -1, SCENE.orthoNear, SCENE.orthoFar);
  let camera = perspective;
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = true;
  controls.maxPolarAngle = SCENE.maxPolar;
  controls.minDistance = SCENE.minDistance;
  controls.maxDistance = SCENE.maxDistance;
  controls.target.set(...SCENE.target);
  controls.update();

  const loop = { visible: false, dirty: true, scheduled: false, renders: 0, frames: 0 };
  let size = { width: 0, height: 0 };
  let overlay = null; // the dimension labels' redraw (drawn by the dimension tools)
  let drawing = { pickables: [], pending: [], legend: null, box: new THREE.Box3(), byId: new Map() };
  const poses = new Map();
  let plan = null;
  let layout = '3d';
  let planShare = PLAN_SHARE.start;
  let cadPreview = null; // { remembered, objects, size }

  const aspect = () => (size.height > 0 ? size.width / size.height : 1);
  const distance = () => camera.position.distanceTo(controls.target);

  function invalidate() {
    loop.dirty = true;
    plan?.invalidate();
    schedule();
  }
  controls.addEventListener('change', invalidate);

  function setOrthoFrustum(half) {
    const a = aspect();
    Object.assign(orthographic, { left: -half * a, right: half * a, top: half, bottom: -half });
    orthographic.updateProjectionMatrix();
  }

  function setOrtho(on) {
    if (on === (camera === orthographic)) return;
    if (on) {
      setOrthoFrustum(orthoHalfHeight(distance()));
      orthographic.position.copy(perspective.position);
      orthographic.quaternion.copy(perspective.quaternion);
      orthographic.zoom = 1;
      orthographic.updateProjectionMatrix();
      camera = orthographic;
    } else {
      const d = perspectiveDistance(distance(), orthographic.zoom);
      const dir = orthographic.position.clone().sub(controls.target).normalize();
      perspective.position.copy(controls.target).addScaledVector(dir, d);
      perspective.quaternion.copy(orthographic.quaternion);
      camera = perspective;
    }
    view.ortho = on;
    controls.object = camera;
    controls.update();
    invalidate();
  }

  // Moves the camera to look at `target` from `direction` at `dist`.
  function moveCamera(target, direction, dist) {
    const dir = new THREE.Vector3(...direction).normalize();
    controls.target.copy(target);
    camera.position.copy(target).addScaledVector(dir, dist);
    if (camera === orthographic) {
      setOrthoFrustum(orthoHalfHeight(dist));
      orthographic.zoom = 1;
      orthographic.updateProjectionMatrix();
    }
    camera.lookAt(target);
    controls.update();
    invalidate();
  }

  function currentDirection() {
    const dir = camera.position.clone().sub(controls.target);
    return dir.lengthSq() > 1e-12 ? dir.normalize().toArray() : FIT_DIRECTION;
  }

  function frameBox(box, { min = 70, factor = 1.2, keepDirection = true, direction = FIT_DIRECTION } = {}) {
    if (!box || box.isEmpty()) {
      moveCamera(new THREE.Vector3(...SCENE.target), SCENE.start.map((v, i) => v - SCENE.target[i]), Math.hypot(...SCENE.start.map((v, i) => v - SCENE.target[i])));
      return;
    }
    const diagonal = box.getSize(new THREE.Vector3()).length();
    const dist = fitDistance(diagonal, SCENE.fov, aspect(), { min, factor });
    moveCamera(box.getCenter(new THREE.Vector3()), keepDirection ? currentDirection() : direction, dist);
  }

  // The active printer's bed as a box a little above the bed (empty
  // projects, or a part just added, show all of it).
  function bedBox() {
    const printer = getPrinter();
    const given = printer?.bed ?? [printer?.bedX, printer?.bedY];
    const [x, y] = Array.isArray(given) && given.every((v) => Number.isFinite(v) && v > 0) ? given : DEFAULT_BED;
    return new THREE.Box3(new THREE.Vector3(-x / 2, 0, -y / 2), new THREE.Vector3(x / 2, BED_FRAME_HEIGHT, y / 2));
  }

  // withBed: the bed stays in sight beside what is drawn.
  function fit({ withBed = false } = {}) {
    if (cadPreview) {
      framePreview();
      return;
    }
    if (drawing.box.isEmpty()) {
      frameBox(bedBox(), { keepDirection: false, direction: START_DIRECTION });
      plan?.fit(bedBox());
      return;
    }
    const box = withBed ? drawing.box.clone().union(bedBox()) : drawing.box;
    frameBox(box);
    plan?.fit(box);
  }

  function focus(id) {
    const body = context.bodies().find((b) => b.id === id);
    const parts = drawing.byId.get(id);
    if (!body || !parts?.length) return false;
    const box = new THREE.Box3();
    for (const m of parts) {
      if (!m.geometry.boundingBox) m.geometry.computeBoundingBox();
      box.union(m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld));
    }
    frameBox(box, { min: 50, factor: 1.35 });
    toast(`${VIEW_TOASTS.focused}${body.name}`);
    return true;
  }

  // A named standard view, or any direction [x, y, z] to look from.
  function standardView(name) {
    const dir = Array.isArray(name) ? name : STANDARD_VIEWS[name];
    if (!dir) return;
    moveCamera(controls.target.clone(), dir, Math.max(40, distance() || 180));
  }

  // ------------------------------------------------------------------
  // Size and pixel ratio

  function applyQuality() {
    // setting the ratio resizes (and clears) the canvas: only on a change
    const ratio = pixelRatioFor(view.lowPower, globalThis.devicePixelRatio ?? 1);
    if (renderer.getPixelRatio() !== ratio) renderer.setPixelRatio(ratio);
    world.setShadows(!view.lowPower && view.options.shadows);
  }

  function resize() {
    plan?.resize();
    // a hidden 3D pane (plan layout, closed editor) keeps its last size
    if (!ui.main.clientWidth || !ui.main.clientHeight) return;
    const next = { width: ui.main.clientWidth, height: ui.main.clientHeight };
    if (loop.visible && size.height > 0 && next.height !== size.height) {
      const d = resizedDistance(distance(), size, next);
      if (camera === orthographic) {
        const ratio = next.height / size.height;
        if (Math.abs(next.width - size.width) <= 1) setOrthoFrustum(orthographic.top * ratio);
      } else if (d !== distance()) {
        const dir = camera.position.clone().sub(controls.target).normalize();
        camera.position.copy(controls.target).addScaledVector(dir, d);
      }
    }
    const keepHalf = camera === orthographic ? orthographic.top : 0;
    size = next;
    applyQuality();
    renderer.setSize(size.width, size.height, false);
    perspective.aspect = aspect();
    perspective.updateProjectionMatrix();
    if (keepHalf) setOrthoFrustum(keepHalf);
    invalidate();
  }
  if (typeof ResizeObserver === 'function') new ResizeObserver(() => resize()).observe(ui.main);

  // ------------------------------------------------------------------
  // Drawing

  function selectionSet() {
    const ids = context.selection?.() ?? [context.selectedId()].filter(Boolean);
    return { current: context.selectedId(), ids: new Set(ids) };
  }

  function cadSelection() {
    const face = tools?.faceIndex?.();
    const edges = tools?.edgeIndices?.() ?? [];
    return { face: Number.isInteger(face) ? face : null, edges: Array.isArray(edges) ? edges : [] };
  }

  function draw() {
    const printer = getPrinter();
    world.setBed(printer?.bed ?? [printer?.bedX, printer?.bedY], printer?.bedShape);
    world.grid.visible = view.grid;
    world.symmetry.visible = view.symmetry;
    applyQuality();
    const eff = effective();
    // the mark under the mouse goes with the meshes it sits on (and comes back below)
    hovered.remove?.();
    hovered.remove = null;
    drawing = drawer.draw(bodyRoot, {
      bodies: context.bodies(),
      view: { ...eff, castShadows: !view.lowPower && view.options.shadows },
      selection: selectionSet(),
      solo: context.visibleIds?.() ?? null,
      overhang: view.overhang,
      hideBodies: Boolean(cadPreview),
      cadSelection: cadSelection(),
      cameraDistance: distance(),
      poses,
    });
    ui.showLegend(drawing.legend);
    plan?.setMeshes(drawing.pickables);
    showHover();
    invalidate();
  }

  // ------------------------------------------------------------------
  // The face or edge under the pointer (desktop): one mark, redrawn only
  // when what lies under the pointer changes.

  const hovered = { target: null, key: '', remove: null };

  function showHover() {
    hovered.remove?.();
    hovered.remove = null;
    const t = hovered.target;
    if (!t || cadPreview) return;
    const body = context.bodies().find((b) => b.id === t.id);
    const mesh = drawing.byId.get(t.id)?.find((m) => !m.userData.twin);
    const data = body ? dataFor(body) : null;
    if (!mesh || !data?.mesh) return;
    hovered.remove = drawer.hover(mesh, data, t, Math.max(0.18, 0.0015 * distance()));
  }

  // target: { id, face } or { id, edge } (indices of the kernel's lists), or null.
  function setHover(target) {
    const next = target && (Number.isInteger(target.face) || Number.isInteger(target.edge))
      ? { id: target.id, face: Number.isInteger(target.face) ? target.face : null, edge: Number.isInteger(target.edge) ? target.edge : null } : null;
    const key = next ? JSON.stringify(next) : '';
    if (key === hovered.key) return false;
    hovered.key = key;
    hovered.target = next;
    showHover();
    loop.dirty = true; // the 3D view alone: the plan shows no marks
    schedule();
    return true;
  }

  // ------------------------------------------------------------------
  // The render loop: only after a change or a camera move

  function schedule() {
    if (loop.scheduled || !loop.visible) return;
    loop.scheduled = true;
    requestFrame(frame);
  }

  function busyStatus() {
    const text = tools?.statusText?.() ?? '';
    return text === CAD_STATUS_TEXTS.loading || text === CAD_STATUS_TEXTS.working ? text : '';
  }

  function frame() {
    loop.scheduled = false;
    if (!loop.visible) return;
    loop.frames += 1;
    const moved = controls.update();
    if (plan) plan.frame();
    const status = busyStatus();
    if (ui.status.textContent !== status) ui.status.textContent = status;
    ui.status.hidden = !status;
    if (loop.dirty || moved) {
      loop.dirty = false;
      renderer.render(scene, camera);
      loop.renders += 1;
    }
    overlay?.({ camera, hidden: Boolean(cadPreview) || Boolean(status) });
    // damping still settling, or the kernel still working: keep going
    if (moved || status || controls.enableDamping && loop.dirty) schedule();
  }

  // ------------------------------------------------------------------
  // View events

  function publish() {
    ui.update(viewState());
    document.dispatchEvent(new CustomEvent('plaxitor:view-state', { detail: viewState() }));
  }

  function store() {
    remember(VIEW_KEY, JSON.stringify(effective()));
  }

  const toggles = {
    shading(value, say) {
      if (value === 'wire') {
        if (!view.wire) say(VIEW_TOASTS.wireOn);
        view.wire = true;
        return;
      }
      if (view.wire) say(VIEW_TOASTS.wireOff);
      view.wire = false;
      if (value === 'clay' || value === 'metal') {
        if (view.matcap !== value) say(VIEW_TOASTS[value]);
        view.matcap = value;
      } else if (value === 'solid' || value === 'material') {
        if (view.matcap) say(VIEW_TOASTS.standard);
        view.matcap = '';
        view.options.shading = value;
      }
    },
    overhang(value, say) {
      if (view.overhang !== value) say(value ? VIEW_TOASTS.overhangOn : VIEW_TOASTS.overhangOff);
      view.overhang = value;
    },
    grid(value) {
      view.grid = value;
    },
    symmetry(value, say) {
      if (view.symmetry !== value) say(value ? VIEW_TOASTS.symmetryOn : VIEW_TOASTS.symmetryOff);
      view.symmetry = value;
    },
    ortho(value, say) {
      if (view.ortho !== value) say(value ? VIEW_TOASTS.orthoOn : VIEW_TOASTS.orthoOff);
      setOrtho(value);
    },
    lowPower(value) {
      view.lowPower = value;
      remember(LOW_POWER_KEY, value ? '1' : '0');
    },
  };

  // Applies the given items of a view-set; say(text) toasts a switch.
  function applyView(detail, say = () => {}) {
    if (!detail || typeof detail !== 'object') return;
    for (const [key, value] of Object.entries(detail)) {
      if (key === 'shading') {
        if (['wire', 'solid', 'material', 'clay', 'metal'].includes(value)) toggles.shading(value, say);
      } else if (Object.hasOwn(toggles, key)) {
        if (typeof value === 'boolean') toggles[key](value, say);
      } else if (Object.hasOwn(VIEW_DEFAULTS, key)) {
        const next = parseStoredView(JSON.stringify({ [key]: value }));
        if (next[key] === value) view.options[key] = value;
      }
    }
  }

  document.addEventListener('plaxitor:view-set', (event) => {
    applyView(event.detail, toast);
    store();
    draw();
    publish();
  });
  document.addEventListener('plaxitor:view-request', publish);

  // ------------------------------------------------------------------
  // Layouts and the plan

  function setLayout(next) {
    if (!['3d', '2d', 'split'].includes(next) || next === layout) return layout;
    if (next !== '3d' && !plan) {
      try {
        plan = createPlan(ui.plan, { onChange: schedule, ...(createPlanRenderer ? { createRenderer: createPlanRenderer } : {}) });
        plan.setMeshes(drawing.pickables);
      } catch {
        plan = null;
        toast(PLAN_FAILED);
        return layout;
      }
    }
    layout = next;
    ui.setLayout(layout);
    for (const b of document.querySelectorAll('.view-switch [data-view]')) b.setAttribute('aria-pressed', String(LAYOUTS[b.dataset.view] === layout));
    requestFrame(() => {
      resize();
      if (plan && layout !== '3d') plan.fit(drawing.box);
      // the plan draws now, not at the first camera move
      invalidate();
    });
    return layout;
  }

  for (const b of document.querySelectorAll('.view-switch [data-view]')) {
    b.addEventListener('click', () => setLayout(LAYOUTS[b.dataset.view]));
  }
  ui.setShare(planShare);
  ui.bindDivider(() => planShare, (share) => {
    planShare = share;
    ui.setShare(share);
    resize();
  });

  // ------------------------------------------------------------------
  // CAD result preview

  function framePreview() {
    if (!cadPreview) return;
    const { points, centre } = cadPreview;
    if (!points.length) {
      frameBox(cadPreview.box, { min: 12, factor: 1.35 });
      return;
    }
    const sphere = new THREE.Sphere().setFromPoints(points);
    const a = framingAngle(SCENE.fov, aspect()) / 2;
    const gap = sphere.center.distanceTo(centre);
    const dir = gap > 1e-9 ? sphere.center.clone().sub(centre).toArray() : currentDirection();
    moveCamera(sphere.center, dir, previewDistance(sphere.radius, gap, a));
  }

  /*
   * showResult(result, { points, centre }): result = the kernel's analysis
   * of the proposed body ({ mesh, edgeMesh, origin }); points: world
   * start, middle and end points of the selected edges; centre: the
   * body's world centre.
   */
  function dropPreviewGroup() {
    const { group } = cadPreview;
    group.removeFromParent();
    group.traverse((o) => {
      o.geometry?.dispose();
      o.material?.dispose();
    });
  }

  function showResult(result, { points = [], centre = [0, 0, 0] } = {}) {
    if (!result?.mesh?.vertices?.length) {
      clearResult();
      return;
    }
    // the camera is remembered once, by the first of a run of previews
    const remembered = cadPreview?.remembered ?? {
      target: controls.target.clone(), position: camera.position.clone(), size: { ...size }, zoom: camera.zoom,
    };
    if (cadPreview) dropPreviewGroup();
    const group = new THREE.Group();
    const origin = Array.isArray(result.origin) ? result.origin : [0, 0, 0];
    group.position.set(origin[0], origin[1], origin[2]);
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.Float32BufferAttribute(result.mesh.vertices, 3));
    geo.setIndex(Array.from(result.mesh.triangles));
    geo.computeVertexNormals();
    group.add(new THREE.Mesh(geo, new THREE.MeshStandardMaterial({ color: PREVIEW_COLOR, roughness: 0.4 })));
    if (result.edgeMesh?.lines?.length) {
      const eg = new THREE.BufferGeometry();
      eg.setAttribute('position', new THREE.Float32BufferAttribute(result.edgeMesh.lines, 3));
      group.add(new THREE.LineSegments(eg, new THREE.LineBasicMaterial({ color: PREVIEW_EDGES })));
    }
    previewRoot.add(group);
    group.updateMatrixWorld(true);
    cadPreview = {
      remembered,
      group,
      points: points.map((p) => new THREE.Vector3(...p)),
      centre: new THREE.Vector3(...centre),
      box: new THREE.Box3().setFromObject(group),
    };
    controls.rotateSpeed = 0.6;
    draw();
    framePreview();
  }

  // Ends the preview; with restore the remembered camera comes back (its
  // distance scaled when only the view's height changed meanwhile).
  function clearResult({ restore = true } = {}) {
    if (!cadPreview) return;
    const { remembered } = cadPreview;
    dropPreviewGroup();
    cadPreview = null;
    controls.rotateSpeed = 1;
    if (restore) {
      const dir = remembered.position.clone().sub(remembered.target);
      const d = resizedDistance(dir.length(), remembered.size, size);
      controls.target.copy(remembered.target);
      camera.position.copy(remembered.target).addScaledVector(dir.normalize(), d);
      camera.zoom = remembered.zoom;
      camera.updateProjectionMatrix();
      controls.update();
    }
    draw();
  }

  // ------------------------------------------------------------------
  // Pictures

  const thumbnail = setupProjectThumbnails(renderer, (body) => dataFor(body) ?? null);

  function screenshot(quality = JPEG_SCREENSHOT) {
    renderer.render(scene, camera);
    loop.renders += 1;
    return renderer.domElement.toDataURL('image/jpeg', quality);
  }

  // ------------------------------------------------------------------
  // Settings of the settings screen

  function setSettings(s = {}) {
    if (s.shading === 'clay' || s.shading === 'metal') view.matcap = s.shading;
    else if (s.shading === 'standard') view.matcap = '';
    applyView({
      grid: typeof s.grid === 'boolean' ? s.grid : view.grid,
      symmetry: typeof s.symmetryAxis === 'boolean' ? s.symmetryAxis : view.symmetry,
      ortho: typeof s.ortho === 'boolean' ? s.ortho : view.ortho,
    });
    draw();
    publish();
  }

  // ------------------------------------------------------------------
  // Underlay

  function setUnderlay(photo) {
    world.setUnderlay(photo, invalidate);
  }

  setSettings(context.settings?.() ?? {});

  return {
    scene,
    camera: () => camera,
    cameras: { perspective, orthographic },
    controls,
    objects: () => drawing.pickables,
    pendingObjects: () => drawing.pending,
    plan: () => plan,
    draw,
    invalidate,
    setHover,
    hover: () => hovered.target,
    fit,
    focus,
    standardView,
    setOrtho: (on) => applyView({ ortho: Boolean(on) }),
    showResult,
    clearResult,
    // The CAD tools' preview: a result framed with the current part's
    // selected edges, or none (with restore, the camera comes back).
    resultPreview(result, { restore = false } = {}) {
      if (!result) {
        clearResult({ restore });
        return;
      }
      const body = context.current?.() ?? context.bodies().find((b) => b.id === context.selectedId());
      const matrix = new THREE.Matrix4();
      if (body) {
        const [rx, ry, rz] = (body.rot ?? [0, 0, 0]).map((d) => THREE.MathUtils.degToRad(d));
        matrix.compose(new THREE.Vector3(...body.pos), new THREE.Quaternion().setFromEuler(new THREE.Euler(rx, ry, rz, 'XYZ')), new THREE.Vector3(1, 1, 1));
      }
      const world = (p) => new THREE.Vector3(...p).applyMatrix4(matrix).toArray();
      const points = (tools?.selectedEdges?.() ?? []).flatMap((e) => [e.start, e.mid, e.end].filter(Array.isArray).map(world));
      showResult(result, { points, centre: body ? [...body.pos] : [0, 0, 0] });
    },
    preview(id, pos, rot) {
      poses.set(id, { pos, rot });
      draw();
    },
    endPreview(id) {
      poses.delete(id);
      draw();
    },
    setOverlay(fn) {
      overlay = typeof fn === 'function' ? fn : null;
      invalidate();
    },
    thumbnail,
    screenshot,
    setUnderlay,
    setSettings,
    setLayout,
    layout: () => layout,
    planShare: () => planShare,
    state: viewState,
    legend: () => drawing.legend,
    renders: () => loop.renders,
    frames: () => loop.frames,
    // one frame of the render loop at once (benchmarks)
    tick: () => frame(),
    setVisible(flag) {
      loop.visible = Boolean(flag);
      for (const s of document.querySelectorAll('.view-switch')) s.hidden = !loop.visible;
      if (loop.visible) invalidate();
    },
    resize,
    dispose() {
      drawer.dispose();
      plan?.dispose();
      controls.dispose();
    },
  };
}
