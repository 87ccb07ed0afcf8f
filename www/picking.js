// Picking on the editor's views: taps select bodies, exact faces and exact
// edges (an ambiguous tap opens a chooser, never a guess), a body is dragged
// over the bed with snapping ("Tahat" on phones, the desktop drag with the
// gizmo in translate mode), two taps measure and taps paint faces. It fills
// the editor's `picking` seam; the plain rules live in picking-rules.js,
// the ray casting in picking-ray.js, the measuring and painting in
// picking-tools.js.

import { Box3, Plane, Raycaster, Vector2, Vector3 } from './vendor/three.module.js';
import { h } from './app-dom.js';
import {
  PICK_TEXTS, DOUBLE_TAP_MS, isTap, edgeRadius, edgeCandidates, rankEdges, edgeVisible, edgeLabel, dragOffset, dragPosition,
  samePosition, dragReadout, normalAxis, HORIZONTAL_VIEW, TAP_RADIUS,
} from './picking-rules.js';
import { castRay, localNormal, triangleCount } from './picking-ray.js';
import { setupPickTools } from './picking-tools.js';

export * from './picking-rules.js';
export { castRay, firstHit, boundsTree, nearestCorner } from './picking-ray.js';

const raycaster = new Raycaster();
const ndc = new Vector2();

const dialogOpen = () => Boolean(document.querySelector('dialog[open]'));

/*
 * setupPicking(context, { view, gizmo, isDesktop, dimensionsOn, now })
 * context: the editor's seam context (container, renderer, tools, bodies,
 * current, select, commit, settings, toast, seam). view: the view seam
 * (default: the editor's). gizmo: the gizmo seam or a getter of it
 * (posSnap(), hitsHandle(canvas, event), isEnabled(), mode); without it
 * there is no desktop drag. isDesktop(): the desktop layout is shown.
 * dimensionsOn(): dimension labels are on. Returns the picking seam.
 */
export function setupPicking(context, options = {}) {
  const view = options.view ?? context.seam?.('view');
  if (!view) return {};
  const { tools, toast = () => {} } = context;
  const canvas = options.canvas ?? context.renderer.domElement;
  const container = context.container ?? canvas.parentElement;
  const now = options.now ?? (() => performance.now());
  const isDesktop = options.isDesktop ?? (() => document.documentElement.classList.contains('pc'));
  const dimensionsOn = options.dimensionsOn ?? (() => Boolean(context.seam?.('dimensions')?.isOn?.()));
  const gizmoOf = () => (typeof options.gizmo === 'function' ? options.gizmo() : options.gizmo ?? context.seam?.('gizmo')) ?? null;
  const busy = () => Boolean(tools?.isBusy?.());
  const bodyById = (id) => context.bodies().find((b) => b.id === id) ?? null;
  const current = () => context.current?.() ?? null;

  const chooser = h('div', { id: 'pick-chooser', class: 'pick-chooser', role: 'dialog' });
  chooser.hidden = true;
  const readout = h('div', { id: 'pick-readout', class: 'pick-readout', 'aria-live': 'off' });
  readout.hidden = true;
  container.append(chooser, readout);

  const state = { moveMode: false, drag: null, lastTap: null, lockedPress: null };
  const gesture = { pointers: new Map(), count: 0, down: null, type: 'mouse', canvas: null, noTap: false };

  // ------------------------------------------------------------ geometry

  const planOf = () => view.plan?.() ?? null;
  const cameraFor = (el) => (el === canvas ? view.camera() : planOf()?.camera);

  function cssPoint(event, el) {
    const r = el.getBoundingClientRect();
    return [event.clientX - r.left, event.clientY - r.top];
  }

  // size: the canvas's CSS size when known (a drag reads it once)
  function rayAt(x, y, el = canvas, size = null) {
    const cam = cameraFor(el);
    const width = (size ? size.width : el.clientWidth) || 1;
    const height = (size ? size.height : el.clientHeight) || 1;
    cam.updateMatrixWorld();
    ndc.set((x / width) * 2 - 1, -(y / height) * 2 + 1);
    raycaster.setFromCamera(ndc, cam);
    return raycaster.ray.clone();
  }

  const pickables = () => view.objects();
  const meshesOf = (id, { twins = true, pending = false } = {}) => [...pickables(), ...(pending ? view.pendingObjects() : [])]
    .filter((m) => m.userData.id === id && (twins || !m.userData.twin));

  // A point in world terms → CSS pixels of the 3D view.
  function project(point, cam = view.camera()) {
    const p = new Vector3(...point).project(cam);
    return {
      x: (p.x + 1) / 2 * canvas.clientWidth,
      y: (1 - p.y) / 2 * canvas.clientHeight,
      inDepth: p.z >= -1 && p.z <= 1,
    };
  }

  function pickPoint(x, y) {
    const hit = castRay(pickables(), rayAt(x, y))[0];
    return hit ? hit.point.toArray().map((v) => Math.round(v * 100) / 100 + 0) : null;
  }

  function toScreen(point) {
    const cam = view.camera();
    cam.updateMatrixWorld();
    const p = project(point, cam);
    const shown = canvas.isConnected && canvas.clientWidth > 0 && canvas.clientHeight > 0;
    return { x: p.x, y: p.y, visible: p.inDepth && shown };
  }

  // Where a canvas lies in the container (read once per drag: reading it
  // at every move would force a layout).
  function canvasOffset(el = canvas) {
    const c = container.getBoundingClientRect();
    const r = el.getBoundingClientRect();
    return [r.left - c.left, r.top - c.top];
  }

  // Where an overlay goes: container pixels of a point of a canvas.
  function place(element, x, y, el = canvas, offset = canvasOffset(el)) {
    element.style.left = `${Math.round(offset[0] + x)}px`;
    element.style.top = `${Math.round(offset[1] + y)}px`;
  }

  // ------------------------------------------------------------- chooser

  function hideChooser() {
    chooser.hidden = true;
    chooser.replaceChildren();
  }

  function openChooser(title, items, at, el) {
    chooser.replaceChildren(h('p', { class: 'pick-chooser-title', text: title }), ...items.map(({ text, choose }) => {
      const b = h('button', { type: 'button', class: 'button small', text });
      b.addEventListener('click', () => {
        hideChooser();
        choose();
      });
      return b;
    }));
    chooser.setAttribute('aria-label', title);
    place(chooser, at[0], at[1], el);
    chooser.hidden = false;
  }

  // ------------------------------------------------------ modes and tools

  const pickTools = setupPickTools({
    context, view, container, toast, current, meshesOf,
    endOthers: (except) => {
      if (except !== 'move') setMoveMode(false);
    },
  });

  function setMoveMode(on) {
    const flag = Boolean(on) && Boolean(current()) && !busy();
    if (flag === state.moveMode) {
      pickTools.setMoveButton(flag);
      return;
    }
    if (!flag) cancelDrag();
    state.moveMode = flag;
    pickTools.setMoveButton(flag);
    context.seam?.('gizmo')?.sync?.();
    if (flag) {
      pickTools.stop();
      if (tools?.mode?.() !== 'body') tools?.enterMode?.('body');
      toast(PICK_TEXTS.moveHint);
    }
  }
  pickTools.onMove(() => setMoveMode(!state.moveMode));

  tools?.onChange?.(() => {
    if (state.moveMode && (!current() || busy() || tools.mode() !== 'body')) setMoveMode(false);
  });

  // ------------------------------------------------------------- tapping

  // The selection after a tap: one body directly, several through the chooser.
  function selectBody(id) {
    context.select(id);
    pickTools.stop();
    document.dispatchEvent(new CustomEvent('plaxitor:mobile-panel', { detail: { panel: 'edit', open: true } }));
  }

  function faceOfTriangle(data, triangle) {
    const group = (data.mesh?.faceGroups ?? []).find((g) => 3 * triangle >= g.start && 3 * triangle < g.start + g.count);
    if (!group) return -1;
    return (data.faces ?? []).findIndex((f) => f.id === group.faceId);
  }

  // The hit mesh shows the body's kernel mesh (not a preview drawn before it came).
  const drawsKernel = (data, mesh) => Boolean(data?.mesh?.triangles) && data.mesh.triangles.length / 3 === triangleCount(mesh.geometry);

  function tapCurrent(body, hit, el) {
    const data = tools?.dataFor?.(body);
    const in3D = el === canvas;
    const labels = in3D && dimensionsOn();
    if (data && drawsKernel(data, hit.object) && (tools.mode?.() === 'face' || (labels && body.type === 'cad'))) {
      const face = faceOfTriangle(data, hit.faceIndex);
      if (face >= 0) tools.pickFace(body, face);
    }
    if (labels && body.type === 'box') {
      const axis = normalAxis(localNormal(hit));
      if (axis >= 0) document.dispatchEvent(new CustomEvent('plaxitor:edit-dimension', { detail: { axis } }));
    }
    const t = now();
    const last = state.lastTap;
    state.lastTap = { id: body.id, time: t };
    if (in3D && last?.id === body.id && t - last.time <= DOUBLE_TAP_MS && !isDesktop() && context.settings?.()?.gestureFocus !== false) {
      state.lastTap = null;
      view.focus?.(body.id);
    }
  }

  function tap(x, y, el, pointerType) {
    hideChooser();
    if (busy()) return;
    const body = current();
    if (el === canvas && body && tools?.mode?.() === 'edge' && tools.dataFor?.(body)) {
      pickEdge(body, [x, y], pointerType);
      return;
    }
    const hits = castRay(pickables(), rayAt(x, y, el));
    if (!hits.length) return;
    const first = hits[0];
    const owner = bodyById(first.object.userData.id);
    if (!owner) return;
    if (pickTools.measuring()) {
      pickTools.addPoint(first);
      return;
    }
    if (pickTools.painting()) {
      pickTools.paint(owner, first);
      return;
    }
    if (body && owner.id === body.id) {
      tapCurrent(body, first, el);
      return;
    }
    state.lastTap = null;
    const ids = [...new Set(hits.map((hit) => hit.object.userData.id))];
    if (ids.length === 1) {
      selectBody(ids[0]);
      return;
    }
    toast(PICK_TEXTS.bodyChooser);
    openChooser(PICK_TEXTS.bodyChooserTitle, ids.map((id) => ({ text: bodyById(id)?.name ?? id, choose: () => selectBody(id) })), [x, y], el);
  }

  // Edges by their distance on screen; hidden ones dropped by a ray test.
  // → the offered candidates, best first, or null without a drawn mesh.
  function edgesAt(body, at, pointerType) {
    const data = tools.dataFor(body);
    const mesh = meshesOf(body.id, { twins: false })[0];
    const lines = data.edgeMesh?.lines ?? [];
    if (!mesh) return null;
    const cam = view.camera();
    cam.updateMatrixWorld();
    const world = (i) => new Vector3(lines[i * 3], lines[i * 3 + 1], lines[i * 3 + 2]).applyMatrix4(mesh.matrixWorld);
    const edges = (data.edgeMesh?.edgeGroups ?? []).map((g) => {
      const segments = [];
      for (let i = g.start; i + 1 < g.start + g.count; i += 2) {
        const wa = world(i);
        const wb = world(i + 1);
        const a = project(wa.toArray(), cam);
        const b = project(wb.toArray(), cam);
        if (a.inDepth && b.inDepth) segments.push({ a: [a.x, a.y], b: [b.x, b.y], wa, wb });
      }
      return { edge: (data.edges ?? []).findIndex((e) => e.id === g.edgeId), segments };
    }).filter((e) => e.edge >= 0);
    const candidates = edgeCandidates(edges, at, edgeRadius(pointerType));
    const offered = rankEdges(candidates, (c) => {
      const s = edges.find((e) => e.edge === c.edge).segments[c.segment];
      const point = s.wa.clone().lerp(s.wb, c.t);
      const p = project(point.toArray(), cam);
      const ray = rayAt(p.x, p.y);
      const hit = castRay(pickables(), ray)[0];
      return edgeVisible(point.clone().sub(ray.origin).dot(ray.direction), hit ? hit.distance : null);
    });
    return offered;
  }

  function pickEdge(body, at, pointerType) {
    const offered = edgesAt(body, at, pointerType);
    if (!offered) return;
    const data = tools.dataFor(body);
    if (!offered.length) {
      toast(PICK_TEXTS.noEdge);
      return;
    }
    if (offered.length === 1) {
      tools.pickEdge(body, offered[0].edge);
      return;
    }
    openChooser(PICK_TEXTS.edgeChooser, offered.map((c) => ({
      text: edgeLabel(c.edge, data.edges[c.edge]?.length),
      choose: () => tools.pickEdge(current(), c.edge),
    })), at, canvas);
  }

  // ---------------------------------------------------------- hovering

  // With a mouse, the face or edge that a click would pick is marked
  // before the click; worked out once per animation frame at most.
  const finePointer = () => globalThis.matchMedia?.('(pointer: fine)')?.matches !== false;
  const hovering = { at: null, queued: false, checks: 0 };

  function hoverTarget(at) {
    const body = current();
    const mode = tools?.mode?.();
    if (!body || (mode !== 'face' && mode !== 'edge') || busy() || state.drag || dialogOpen()) return null;
    if (pickTools.measuring() || pickTools.painting()) return null;
    const data = tools.dataFor?.(body);
    if (!data) return null;
    if (mode === 'edge') {
      const offered = edgesAt(body, at, 'mouse');
      return offered?.length ? { id: body.id, edge: offered[0].edge } : null;
    }
    const hit = castRay(pickables(), rayAt(at[0], at[1]))[0];
    if (!hit || hit.object.userData.id !== body.id || hit.object.userData.twin || !drawsKernel(data, hit.object)) return null;
    const face = faceOfTriangle(data, hit.faceIndex);
    return face >= 0 ? { id: body.id, face } : null;
  }

  function updateHover() {
    hovering.queued = false;
    hovering.checks += 1;
    view.setHover?.(hovering.at ? hoverTarget(hovering.at) : null);
  }

  function queueHover(at) {
    hovering.at = at;
    if (hovering.queued) return;
    hovering.queued = true;
    requestAnimationFrame(updateHover);
  }

  canvas.addEventListener('pointermove', (event) => {
    if (event.pointerType !== 'mouse' || event.buttons || !finePointer()) {
      if (hovering.at) queueHover(null);
      return;
    }
    queueHover(cssPoint(event, canvas));
  });
  canvas.addEventListener('pointerleave', () => queueHover(null));
  tools?.onChange?.(() => {
    if (hovering.at) queueHover(hovering.at);
  });

  // ------------------------------------------------------------- dragging

  function dragKind() {
    if (state.moveMode) return { desktop: false };
    const gizmo = gizmoOf();
    if (gizmo?.posSnap && isDesktop() && gizmo.isEnabled?.() !== false && gizmo.mode?.() === 'translate'
      && (tools?.mode?.() ?? 'body') === 'body' && !pickTools.measuring() && !pickTools.painting()) return { desktop: true };
    return null;
  }

  function worldBox(meshes) {
    const box = new Box3();
    for (const m of meshes) {
      if (!m.geometry.boundingBox) m.geometry.computeBoundingBox();
      box.union(m.geometry.boundingBox.clone().applyMatrix4(m.matrixWorld));
    }
    return { min: box.min.toArray(), max: box.max.toArray() };
  }

  function otherBoxes(id) {
    const byBody = new Map();
    for (const m of pickables()) {
      if (m.userData.id === id || m.userData.twin) continue;
      if (!byBody.has(m.userData.id)) byBody.set(m.userData.id, []);
      byBody.get(m.userData.id).push(m);
    }
    return [...byBody.values()].map(worldBox);
  }

  function startDrag(event, at) {
    if (event.button !== 0 || event.isPrimary === false) return false;
    const kind = dragKind();
    if (!kind || busy() || dialogOpen()) return false;
    const body = current();
    if (!body) return false;
    const own = meshesOf(body.id, { twins: false });
    const hit = castRay(own, rayAt(at[0], at[1]))[0];
    if (!hit) return false;
    if (body.locked === true) {
      state.lockedPress = { id: event.pointerId, at, type: event.pointerType };
      return false;
    }
    const cam = view.camera();
    const dir = cam.getWorldDirection(new Vector3());
    const horizontal = kind.desktop && Math.abs(dir.y) > HORIZONTAL_VIEW;
    const plane = new Plane().setFromNormalAndCoplanarPoint(horizontal ? new Vector3(0, 1, 0) : dir.clone().negate(), hit.point);
    const meshes = meshesOf(body.id, { pending: true });
    state.drag = {
      pointer: event.pointerId,
      body,
      meshes: meshes.map((m) => ({ mesh: m, matrix: m.matrix.clone(), twin: m.userData.twin === true })),
      plane,
      start: hit.point.clone(),
      desktop: kind.desktop,
      horizontal,
      others: kind.desktop ? otherBoxes(body.id) : [],
      box: worldBox(own),
      position: [...body.pos],
      rect: canvas.getBoundingClientRect(),
      offset: canvasOffset(),
    };
    if (view.controls) view.controls.enabled = false;
    try {
      canvas.setPointerCapture(event.pointerId);
    } catch {
      // a synthetic pointer cannot be captured; the drag works without
    }
    return true;
  }

  // Puts the body's drawn meshes (and its mirror twin) at a position.
  function poseMeshes(drag, position) {
    for (const { mesh, matrix, twin } of drag.meshes) {
      mesh.matrix.copy(matrix);
      mesh.matrix.elements[12] = twin ? -position[0] : position[0];
      mesh.matrix.elements[13] = position[1];
      mesh.matrix.elements[14] = position[2];
      mesh.updateMatrixWorld(true);
    }
    view.invalidate?.();
  }

  // One move step: the plane point, snapped, aligned, clamped.
  function moveDrag(event) {
    const drag = state.drag;
    const at = [event.clientX - drag.rect.left, event.clientY - drag.rect.top];
    const point = rayAt(at[0], at[1], canvas, drag.rect).intersectPlane(drag.plane, new Vector3());
    if (!point) return;
    const delta = point.sub(drag.start).toArray();
    const step = drag.desktop ? Number(gizmoOf()?.posSnap?.()) || 0 : 0;
    const { offset, aligned } = dragOffset({ delta, step, box: drag.box, others: drag.others, alt: event.altKey, bedSnap: !drag.horizontal });
    drag.position = dragPosition(drag.body.pos, offset);
    poseMeshes(drag, drag.position);
    if (drag.desktop) {
      const moved = drag.position.map((v, i) => Math.round((v - drag.body.pos[i]) * 1000) / 1000 + 0);
      readout.textContent = dragReadout(moved, aligned);
      place(readout, at[0] + 16, at[1] + 16, canvas, drag.offset);
      readout.hidden = false;
    }
  }

  function endDrag(commit) {
    const drag = state.drag;
    if (!drag) return;
    state.drag = null;
    readout.hidden = true;
    if (view.controls) view.controls.enabled = true;
    try {
      if (canvas.hasPointerCapture?.(drag.pointer)) canvas.releasePointerCapture(drag.pointer);
    } catch {
      // already released
    }
    const body = bodyById(drag.body.id);
    if (commit && body && !samePosition(drag.position, body.pos)) {
      try {
        context.commit(context.bodies().map((b) => (b.id === body.id ? { ...b, pos: drag.position } : b)));
        return;
      } catch (e) {
        toast(e.message);
      }
    }
    poseMeshes(drag, drag.body.pos);
  }

  function cancelDrag() {
    endDrag(false);
  }

  // --------------------------------------------------------- the gesture

  const canvases = () => [canvas, planOf()?.canvas].filter(Boolean);

  container.addEventListener('pointerdown', (event) => {
    const el = canvases().find((c) => c === event.target);
    if (!el) return;
    hideChooser();
    const at = cssPoint(event, el);
    // the same pointer down again: its last release went unseen
    if (gesture.pointers.has(event.pointerId)) gesture.pointers.clear();
    if (!gesture.pointers.size) Object.assign(gesture, { count: 0, down: at, type: event.pointerType || 'mouse', canvas: el, noTap: false });
    gesture.pointers.set(event.pointerId, at);
    gesture.count = Math.max(gesture.count, gesture.pointers.size);
    if (gesture.pointers.size > 1) {
      cancelDrag();
      return;
    }
    const gizmo = gizmoOf();
    if (el === canvas && gizmo?.hitsHandle?.(canvas, event)) {
      gesture.noTap = true;
      return;
    }
    if (el === canvas && startDrag(event, at)) gesture.noTap = true;
  }, true);

  container.addEventListener('pointermove', (event) => {
    if (state.drag?.pointer === event.pointerId) {
      moveDrag(event);
      return;
    }
    const press = state.lockedPress;
    if (press?.id === event.pointerId) {
      const [x, y] = cssPoint(event, canvas);
      if (Math.hypot(x - press.at[0], y - press.at[1]) > (press.type === 'touch' ? TAP_RADIUS.touch : TAP_RADIUS.mouse)) {
        state.lockedPress = null;
        toast(PICK_TEXTS.locked);
      }
    }
  }, true);

  function release(event, cancelled) {
    if (state.lockedPress?.id === event.pointerId) state.lockedPress = null;
    if (state.drag?.pointer === event.pointerId) endDrag(!cancelled);
    if (!gesture.pointers.has(event.pointerId)) return;
    gesture.pointers.delete(event.pointerId);
    if (cancelled) gesture.noTap = true;
    if (gesture.pointers.size) return;
    const el = gesture.canvas;
    const up = cssPoint(event, el);
    if (!gesture.noTap && isTap({ pointerType: gesture.type, down: gesture.down, up, pointers: gesture.count, busy: busy() })) {
      tap(gesture.down[0], gesture.down[1], el, gesture.type);
    }
  }
  container.addEventListener('pointerup', (event) => release(event, false), true);
  container.addEventListener('pointercancel', (event) => release(event, true), true);
  canvas.addEventListener('lostpointercapture', (event) => {
    if (state.drag?.pointer === event.pointerId) cancelDrag();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape') return;
    if (state.drag) cancelDrag();
    else if (state.moveMode && !dialogOpen()) setMoveMode(false);
  });

  // ----------------------------------------------------------- interface

  return {
    // After a change or a new selection: the chooser goes, the measurement
    // is cleared, and modes started on another body end.
    clear() {
      hideChooser();
      pickTools.clear();
      if (state.moveMode && !current()) setMoveMode(false);
    },
    // A new document: every mode ends.
    reset() {
      hideChooser();
      queueHover(null);
      cancelDrag();
      setMoveMode(false);
      pickTools.stop();
      state.lastTap = null;
    },
    pickPoint,
    toScreen,
    setMoveMode,
    isDragging: () => Boolean(state.drag),
    state: () => ({
      moveMode: state.moveMode, dragging: Boolean(state.drag), chooser: chooser.hidden ? null : [...chooser.querySelectorAll('button')].map((b) => b.textContent),
      hoverChecks: hovering.checks,
      ...pickTools.state(),
    }),
  };
}
