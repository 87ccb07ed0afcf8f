// The 3D editor: owns the open document's body list, the selection and the
// undo history. Every change passes through one commit helper (checked
// whole, one undo step, redrawn, reported through onChange). The parts
// list, the properties panel and the palette live in editor-*.js; the view,
// picking, gizmo, mesh editing, writers and later tools plug in as optional
// seams, and a missing seam hides its controls.

import { WebGLRenderer } from './vendor/three.module.js';
import { defaults as DEFAULT_SETTINGS } from './projects.js';
import { MAX_PROJECT_TRIANGLES, projectTriangleCount } from './mesh-data.js';
import { newId } from './ids.js';
import { createEditorState, EditRefused, refuse } from './editor-state.js';
import {
  EDITOR_MESSAGES, SIMPLE_TYPES, simpleBody, quickPresetBody, kitBodies, kitMessage, roomError, duplicateBody, mirrorCopy,
  selectionIds, multiCopies,
} from './editor-bodies.js';
import {
  OUTPUT_MESSAGES, outputMeshes, outputTriangles, printMeshes, pendingExact, printTriangles, stlBytes, inspect, overhangStats, drawingEdges, worldBox,
  keepOnBed, liftedParts, freeSpot,
} from './editor-output.js';
import { setupCADTools } from './cad-tools.js';
import { buildEditorDom, renderParts, renderMultiBar } from './editor-list.js';
import { setupProperties } from './editor-props.js';
import { setupPalette } from './editor-palette.js';
import { renderSprite } from './editor-sprite.js';

export const NO_WEBGL = '3D zobrazení není dostupné. Otevři aplikaci v prohlížeči s podporou WebGL. Své projekty můžeš dál zálohovat.';
export const NO_WEBGL_SHORT = '3D zobrazení není dostupné.';

const TAP_MOVE = 14;
const TAP_TIME = 280;
const SEAMS = ['view', 'picking', 'gizmo', 'meshEdit', 'writers', 'planeCut', 'patterns', 'sketch', 'sculpt', 'dimensions', 'timeline'];

const TEXT = Object.freeze({
  undoGesture: '↶ Zpět (2 prsty)',
  redoGesture: '↷ Vpřed (3 prsty)',
  soloOn: 'Režim Solo: zobrazen jen vybraný díl',
  soloOff: 'Zobrazena celá scéna',
  allShown: 'Všechny díly zobrazeny',
  removed: (n) => `Smazáno dílů: ${n}`,
  duplicated: (n) => `Duplikováno dílů: ${n}`,
  mirroredMany: (n) => `Zrcadleno dílů: ${n}`,
  selectionChanged: 'Výběr dílu se změnil.',
  spriteEmpty: 'Model neobsahuje žádný díl pro export spritu.',
});

// Refusal messages of the tool commits.
export const TOOL_MESSAGES = Object.freeze({
  cad: EDITOR_MESSAGES.invalid,
  sketch: EDITOR_MESSAGES.invalid,
  hole: 'Díra by překročila limity projektu.',
  transform: 'Hodnota je mimo povolený rozsah.',
  planeCut: 'Rozříznutím by sestava překročila limity projektu.',
  patterns: EDITOR_MESSAGES.invalid,
  sculpt: 'Tvarovaný díl překročil limity projektu. Vrať poslední tah a zkus úpravu zmenšit.',
  meshEdit: 'Upravený díl překročil limity projektu.',
  shell: 'Výsledný plášť přesahuje limity projektu.',
  tube: 'Trubka překračuje limity projektu.',
});

function makeRenderer() {
  try {
    return new WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
  } catch {
    return null;
  }
}

function reducedInterface(dom) {
  dom.reduced.hidden = false;
  dom.reduced.textContent = NO_WEBGL;
  for (const button of dom.root.querySelectorAll('[data-needs-3d]')) button.disabled = true;
  const nothing = () => {};
  return {
    available: false,
    load: nothing,
    setVisible: nothing,
    setSettings: nothing,
    setUnderlay: nothing,
    thumbnail: () => null,
    exportSTL: () => null,
    inspect: () => ({ count: 0, errors: [NO_WEBGL_SHORT], warnings: [], dimensions: [0, 0, 0], triangles: 0 }),
    selectedId: () => null,
    isBusy: () => false,
    bodiesSnapshot: () => [],
    insertParts: () => false,
    insertMesh: () => false,
    upsertPhotoBody: () => false,
  };
}

/*
 * setupEditor({ onChange, toast, getSettings, createCADClient, root, now, ...seams })
 * Builds into `root` (default: the editor screen's "editor-3d" element) and
 * returns the editor's interface. A seam is a function that receives the
 * editor's context and returns its operations (view: draw, fit, preview,
 * endPreview, thumbnail, screenshot, setUnderlay, setVisible, resize).
 */
export function setupEditor(options = {}) {
  const {
    onChange = () => {}, toast = () => {}, getSettings = () => DEFAULT_SETTINGS, createCADClient,
    now = () => performance.now(),
  } = options;
  const root = options.root ?? document.getElementById('editor-3d');
  const dom = buildEditorDom(root, { seams: Object.fromEntries(SEAMS.map((s) => [s, Boolean(options[s])])) });
  const renderer = makeRenderer();
  if (!renderer) return reducedInterface(dom);
  dom.view.append(renderer.domElement);
  renderer.domElement.classList.add('editor-canvas');

  const state = createEditorState();
  const ui = { multiMode: false, multi: new Set(), solo: false, visible: false, pendingFit: false };
  const settings = () => ({ ...DEFAULT_SETTINGS, ...(getSettings() ?? {}) });

  // The CAD panel and the edit-history timeline sit below the properties.
  dom.cadPanel = document.createElement('section');
  dom.cadPanel.id = 'cad-panel';
  dom.cadPanel.className = 'cad-panel';
  dom.timeline = document.createElement('section');
  dom.timeline.id = 'history-panel';
  dom.timeline.className = 'history-panel';
  dom.timeline.hidden = true;
  dom.props.after(dom.cadPanel, dom.timeline);
  const tools = setupCADTools({
    current: () => state.current(),
    getBodies: () => state.bodies,
    commit: (next, opts) => apply(next, { copy: true, fit: true, allowBusy: true, message: EDITOR_MESSAGES.invalid, ...opts }),
    onPreview: (result, opts) => seams.view?.resultPreview?.(result, opts),
    panel: dom.cadPanel,
    render: () => draw(),
    toast,
    createCADClient,
    onStatus: (text) => { dom.kernelStatus.textContent = text; },
    onError: (text) => { dom.error.textContent = text; },
    onLock: () => refresh(),
    canMeshHole: () => Boolean(seams.meshEdit?.cutMeshHole),
    meshHole: (body, hole) => drillMesh(body, hole),
  });
  dom.kernelStatus.textContent = tools.statusText();
  const busy = () => tools.isBusy();

  const context = {
    renderer,
    container: dom.view,
    state,
    tools,
    settings,
    toast,
    bodies: () => state.bodies,
    selectedId: () => state.selected,
    current: () => state.current(),
    timelinePanel: dom.timeline,
    dataFor: (body) => tools.dataFor(body),
    visibleIds: () => (ui.solo ? new Set(selectionIds(state.bodies, ui.multi, state.selected)) : null),
    selection: () => selectionIds(state.bodies, ui.multi, state.selected),
    commit: (next, opts) => apply(next, { copy: true, ...opts }),
    select: (id) => choose(id),
    seam: (name) => seams[name] ?? null,
    propsPanel: dom.props,
    mirror: () => mirror(),
    openPalette: (body) => palette.open(body),
  };
  const seams = {};
  context.seams = seams;
  for (const name of SEAMS) {
    if (typeof options[name] === 'function') seams[name] = options[name](context) ?? {};
    else if (options[name]) seams[name] = options[name];
  }
  const view = seams.view;
  // A picked face or edge shows in the view at once: redraw when the pick changes.
  let pickShown = '';
  tools.onChange(() => {
    const key = JSON.stringify([tools.faceIndex?.() ?? null, tools.edgeIndices?.() ?? []]);
    if (key === pickShown) return;
    pickShown = key;
    draw();
  });

  function draw() {
    if (ui.visible) view?.draw?.();
    seams.gizmo?.sync?.();
  }

  function refresh() {
    const ids = selectionIds(state.bodies, ui.multi, state.selected);
    renderParts(dom, { state, ui, busy: busy(), onChoose: choose, onToggle: toggleFlag });
    renderMultiBar(dom, { ui, count: ids.length });
    props.render();
    seams.timeline?.render?.();
    seams.gizmo?.refresh?.();
    dom.undo.disabled = !state.canUndo || busy();
    dom.redo.disabled = !state.canRedo || busy();
    const current = state.current();
    const locked = busy();
    dom.duplicate.disabled = !current || locked;
    dom.mirror.disabled = !current || locked;
    dom.remove.disabled = !current || locked;
    for (const b of [...Object.values(dom.add), ...dom.quickPresets, dom.paletteOpen, ...Object.values(dom.tools)]) b.disabled = locked;
  }

  // Step 5 of every change: the view and the shell hear about it.
  function changed({ fit = false } = {}) {
    seams.picking?.clear?.();
    tools.bodySelected();
    refresh();
    draw();
    if (fit) fitView(fit);
    onChange(state.snapshot());
    tools.hydrate();
  }

  // The one commit helper. Throws EditRefused with the message to show.
  function apply(next, { message, select, copy = false, fit = false, allowBusy = false, done } = {}) {
    if (!allowBusy && busy()) refuse(EDITOR_MESSAGES.busy);
    state.commit(Array.isArray(next) ? keepOnBed(state.bodies, next, tools.dataFor) : next, { message, select, copy });
    changed({ fit });
    if (done) toast(done);
    return true;
  }

  // Runs a user command: a refusal shows its message and returns false.
  function attempt(command) {
    try {
      return command() ?? true;
    } catch (e) {
      if (!(e instanceof EditRefused) && !(e instanceof Error)) throw e;
      toast(e.message);
      return false;
    }
  }

  // fit 'bed': the view keeps the bed in sight too (a part was added).
  function fitView(fit = true) {
    if (ui.visible) view?.fit?.({ withBed: fit === 'bed' });
    else ui.pendingFit = fit;
  }

  function choose(id) {
    if (busy()) return;
    if (ui.multiMode) {
      if (ui.multi.has(id)) ui.multi.delete(id);
      else ui.multi.add(id);
    }
    state.select(id);
    seams.picking?.clear?.();
    tools.bodySelected();
    refresh();
    draw();
  }

  const replaceBody = (body) => state.bodies.map((b) => (b.id === body.id ? body : b));
  const findBody = (id) => state.bodies.find((b) => b.id === id) ?? null;

  function toggleFlag(id, flag) {
    attempt(() => {
      const body = findBody(id);
      if (!body) return false;
      const next = { ...body };
      if (body[flag] === true) delete next[flag];
      else next[flag] = true;
      apply(replaceBody(next));
      if (flag === 'locked') toast(`${body.name}${next.locked ? ' zamčen' : ' odemčen'}`);
      return true;
    });
  }

  // ------------------------------------------------------------------
  // Adding

  function addBodies(bodies, { select = bodies[0]?.id, done, fit = 'bed' } = {}) {
    if (busy()) refuse(EDITOR_MESSAGES.busy);
    const room = roomError(state.bodies, bodies.length);
    if (room) refuse(room);
    const triangles = projectTriangleCount(bodies);
    if (triangles && projectTriangleCount(state.bodies) + triangles > MAX_PROJECT_TRIANGLES) refuse(EDITOR_MESSAGES.insertMeshLimit);
    return apply([...state.bodies, ...bodies], { select, fit, done });
  }

  const addSimple = (type) => attempt(() => addBodies([simpleBody(type, state.bodies)]));
  const addPreset = (id) => attempt(() => addBodies([quickPresetBody(id, state.bodies)]));
  const addKit = (kit) => attempt(() => {
    const bodies = kitBodies(kit);
    return addBodies(bodies, { done: kitMessage(bodies) });
  });

  // ------------------------------------------------------------------
  // Body commands

  function requireCurrent() {
    const body = state.current();
    if (!body) refuse(TEXT.selectionChanged);
    return body;
  }

  // A copy of the current body (duplicate or mirror copy), with the body
  // and mesh-triangle limits of the project.
  function copyCurrent(make, done) {
    return attempt(() => {
      const body = requireCurrent();
      const room = roomError(state.bodies);
      if (room) refuse(room);
      if (body.type === 'mesh' && projectTriangleCount(state.bodies) + body.mesh.triangles > MAX_PROJECT_TRIANGLES) refuse(EDITOR_MESSAGES.meshLimit);
      const copy = make(body);
      return apply([...state.bodies, copy], { select: copy.id, done });
    });
  }

  function duplicate() {
    if (dom.multiBar.hidden === false && selectionIds(state.bodies, ui.multi, state.selected).length > 1) return multiCommand('duplicate');
    return copyCurrent(duplicateBody);
  }

  const mirror = () => copyCurrent(mirrorCopy, EDITOR_MESSAGES.mirrored);

  function remove() {
    if (dom.multiBar.hidden === false && selectionIds(state.bodies, ui.multi, state.selected).length > 1) return multiCommand('delete');
    return attempt(() => {
      const body = requireCurrent();
      if (body.locked === true) refuse(EDITOR_MESSAGES.locked);
      const next = state.bodies.filter((b) => b.id !== body.id);
      return apply(next, { select: next.at(-1)?.id ?? null });
    });
  }

  function multiCommand(kind) {
    return attempt(() => {
      if (busy()) refuse(EDITOR_MESSAGES.busy);
      const ids = selectionIds(state.bodies, ui.multi, state.selected);
      if (kind === 'delete') {
        const gone = state.bodies.filter((b) => ids.includes(b.id) && b.locked !== true).map((b) => b.id);
        if (!gone.length) return false;
        const next = state.bodies.filter((b) => !gone.includes(b.id));
        for (const id of gone) ui.multi.delete(id);
        return apply(next, { select: next.at(-1)?.id ?? null, done: TEXT.removed(gone.length) });
      }
      const made = multiCopies(state.bodies, ids, kind);
      if (!made) return false;
      if (kind === 'mirror') for (const b of made.added) ui.multi.add(b.id);
      const text = kind === 'mirror' ? TEXT.mirroredMany(made.added.length) : TEXT.duplicated(made.added.length);
      return apply(made.list, { select: made.added[0].id, done: text });
    });
  }

  function toggleSolo() {
    ui.solo = !ui.solo;
    toast(ui.solo ? TEXT.soloOn : TEXT.soloOff);
    refresh();
    draw();
  }

  function showAll() {
    attempt(() => {
      ui.solo = false;
      if (state.bodies.some((b) => b.hidden === true)) {
        apply(state.bodies.map((b) => {
          if (b.hidden !== true) return b;
          const shown = { ...b };
          delete shown.hidden;
          return shown;
        }));
      } else {
        refresh();
        draw();
      }
      toast(TEXT.allShown);
    });
  }

  function setMultiMode(on) {
    ui.multiMode = on;
    if (on && state.selected) ui.multi.add(state.selected);
    if (!on) ui.multi.clear();
    refresh();
  }

  // ------------------------------------------------------------------
  // Undo and redo

  function undo() {
    if (busy() || !state.undo()) return false;
    changed();
    return true;
  }

  function redo() {
    if (busy() || !state.redo()) return false;
    changed();
    return true;
  }

  // Quick taps: two fingers undo, three or more redo.
  function bindGestures() {
    let tap = null;
    const surface = dom.view;
    surface.addEventListener('touchstart', (event) => {
      if (!tap) tap = { start: now(), points: new Map(), count: 0, moved: false };
      for (const t of event.changedTouches) tap.points.set(t.identifier, [t.clientX, t.clientY]);
      tap.count = Math.max(tap.count, event.touches.length);
    }, { passive: true });
    surface.addEventListener('touchmove', (event) => {
      if (!tap) return;
      for (const t of event.changedTouches) {
        const p = tap.points.get(t.identifier);
        if (p && Math.hypot(t.clientX - p[0], t.clientY - p[1]) > TAP_MOVE) tap.moved = true;
      }
    }, { passive: true });
    const end = (event) => {
      if (!tap || event.touches.length > 0) return;
      const done = tap;
      tap = null;
      if (event.type === 'touchcancel' || done.moved || now() - done.start > TAP_TIME || done.count < 2) return;
      const s = settings();
      if (done.count === 2 && s.gestureUndo !== false && undo()) toast(TEXT.undoGesture);
      else if (done.count >= 3 && s.gestureRedo !== false && redo()) toast(TEXT.redoGesture);
    };
    surface.addEventListener('touchend', end);
    surface.addEventListener('touchcancel', end);
  }

  // ------------------------------------------------------------------
  // The panels

  const props = setupProperties(dom, {
    state, tools, settings, toast, attempt, apply, replaceBody, findBody, seams, busy,
    openPalette: (body) => palette.open(body),
    worldBox: (id) => worldBox(state.bodies, id, tools.dataFor),
  });
  const palette = setupPalette(dom, {
    onInsert: (body) => attempt(() => addBodies([body], { done: 'Tvar vložen do projektu.' })),
    onReplace: (body) => attempt(() => {
      const old = findBody(body.id);
      if (!old) refuse(TEXT.selectionChanged);
      return apply(replaceBody(body), { select: body.id, done: 'Parametry tvaru upraveny.' });
    }),
    onKit: (kit) => addKit(kit),
  });

  function bindControls() {
    for (const type of SIMPLE_TYPES) dom.add[type].addEventListener('click', () => addSimple(type));
    for (const button of dom.quickPresets) button.addEventListener('click', () => addPreset(button.dataset.preset));
    dom.paletteOpen.addEventListener('click', () => palette.open(null));
    dom.undo.addEventListener('click', undo);
    dom.redo.addEventListener('click', redo);
    dom.duplicate.addEventListener('click', duplicate);
    dom.mirror.addEventListener('click', mirror);
    dom.remove.addEventListener('click', remove);
    dom.solo.addEventListener('click', toggleSolo);
    dom.showAll.addEventListener('click', showAll);
    dom.multiToggle.addEventListener('click', () => setMultiMode(!ui.multiMode));
    dom.multiMirror.addEventListener('click', () => multiCommand('mirror'));
    dom.multiDuplicate.addEventListener('click', () => multiCommand('duplicate'));
    dom.multiDelete.addEventListener('click', () => multiCommand('delete'));
    dom.multiSolo.addEventListener('click', toggleSolo);
    dom.fit?.addEventListener('click', () => view?.fit?.());
    for (const [seam, b] of Object.entries(dom.tools)) b.addEventListener('click', () => seams[seam]?.open?.());
    bindGestures();
    document.addEventListener('plaxitor:screenshot', (event) => {
      if (event.detail && view?.screenshot) event.detail.image = view.screenshot(0.82);
    });
    document.addEventListener('plaxitor:cut-plane', () => seams.planeCut?.open?.());
    document.addEventListener('plaxitor:mesh-edit', (event) => seams.meshEdit?.open?.(event.detail?.mode ?? event.detail));
    document.addEventListener('plaxitor:selection', () => refresh());
  }
  bindControls();

  // ------------------------------------------------------------------
  // Tool commits: each refuses while the kernel works and when the target
  // is no longer the current body.

  function toolCommit(kind) {
    return (next, { select, target, fit = kind === 'cad' } = {}) => {
      if (busy() && kind !== 'cad') refuse(EDITOR_MESSAGES.busy);
      if (target !== undefined && target !== state.selected) refuse(TEXT.selectionChanged);
      return apply(next, { message: TOOL_MESSAGES[kind], select, copy: true, fit, allowBusy: kind === 'cad' });
    };
  }
  context.toolCommit = toolCommit;

  // A hole into a mesh part: the mesh-hole worker cuts it, and the result
  // replaces the part unless the selection moved on meanwhile.
  async function drillMesh(body, hole) {
    const cut = seams.meshEdit?.cutMeshHole;
    if (!cut) refuse(TOOL_MESSAGES.hole);
    if (body.locked === true) refuse(EDITOR_MESSAGES.locked);
    const made = await cut(body, hole);
    if (!findBody(body.id)) refuse(TEXT.selectionChanged);
    return toolCommit('hole')(replaceBody({ ...made, id: body.id }), { select: body.id, target: body.id });
  }

  // ------------------------------------------------------------------
  // The interface

  const outputOptions = (id) => ({ only: id || '', dataFor: tools.dataFor, busy: busy() });
  const exportGuard = (id, message = OUTPUT_MESSAGES.pending) => {
    if (busy() || pendingExact(state.bodies, tools.dataFor, id || '')) throw new Error(message);
  };
  const meshes = (id) => [...outputMeshes(state.bodies, { only: id || '', dataFor: tools.dataFor })].map((e) => e.mesh);
  // printing and the files take the world triangles of the one hand-off
  const placed = (id, normals = false) => printMeshes(state.bodies, { only: id || '', dataFor: tools.dataFor, normals });

  // With `free`, the parts move (together) beside the existing ones, into
  // the nearest free space on the bed, instead of standing in them.
  function insertParts(parts, { free = false } = {}) {
    if (!Array.isArray(parts) || !parts.length) return false;
    return attempt(() => {
      let copies = JSON.parse(JSON.stringify(parts)).map((b) => ({ ...b, id: newId() }));
      if (free) {
        const [dx, dz] = freeSpot(state.bodies, copies, tools.dataFor);
        const moved = (v, d) => Math.max(-5000, Math.min(5000, Math.round((v + d) * 1000) / 1000));
        copies = copies.map((b) => ({ ...b, pos: [moved(b.pos[0], dx), b.pos[1], moved(b.pos[2], dz)] }));
      }
      return addBodies(copies, { message: EDITOR_MESSAGES.invalid });
    }) === true;
  }

  const api = {
    available: true,
    renderer,
    cadTools: tools,
    load(bodies) {
      tools.reset();
      seams.picking?.reset?.();
      seams.picking?.clear?.();
      seams.patterns?.close?.();
      seams.dimensions?.hide?.();
      ui.multi.clear();
      ui.solo = false;
      state.load(bodies);
      refresh();
      draw();
      fitView();
      tools.hydrate();
    },
    setVisible(flag) {
      ui.visible = Boolean(flag);
      view?.setVisible?.(ui.visible);
      if (ui.visible) {
        view?.resize?.();
        draw();
        if (ui.pendingFit) {
          const fit = ui.pendingFit;
          ui.pendingFit = false;
          view?.fit?.({ withBed: fit === 'bed' });
        }
      }
    },
    setSettings() {
      const s = settings();
      view?.setSettings?.(s);
      seams.gizmo?.setSettings?.(s);
      props.render();
    },
    selectedId: () => state.selected,
    isBusy: busy,
    // An exact operation runs, or an exact body's geometry is still coming.
    outputPending: (id) => busy() || pendingExact(state.bodies, tools.dataFor, id || ''),
    bodiesSnapshot: () => state.snapshot(),
    insertParts,
    insertMesh(body, options) {
      return insertParts([body], options);
    },
    upsertPhotoBody(body) {
      return attempt(() => {
        const copy = JSON.parse(JSON.stringify(body));
        if (findBody(copy.id)) return apply(replaceBody(copy), { select: copy.id, fit: true });
        return addBodies([copy]);
      }) === true;
    },
    rebuildBody: (...args) => tools.rebuildBody?.(...args),
    shellSelected: (...args) => tools.shellSelected?.(...args),
    draftSelected: (...args) => tools.draftSelected?.(...args),
    cadFaceIndex: () => tools.faceIndex?.() ?? null,
    // A simple part's new size (its bound parameters changed); one undo step.
    resizeBody(id, size) {
      const body = findBody(id);
      if (!body) refuse(TEXT.selectionChanged);
      if (body.locked === true) refuse(EDITOR_MESSAGES.locked);
      const next = { ...JSON.parse(JSON.stringify(body)), size: [...size] };
      delete next.faceColors;
      return apply(replaceBody(next), { message: EDITOR_MESSAGES.invalid });
    },
    setPose(id, pos, rot) {
      const body = findBody(id);
      if (!body) refuse(TEXT.selectionChanged);
      if (body.locked === true) refuse(EDITOR_MESSAGES.locked);
      const r3 = (v) => Math.round(v * 1000) / 1000;
      return apply(replaceBody({ ...body, pos: pos.map(r3), rot: rot.map(r3) }), { message: TOOL_MESSAGES.transform });
    },
    inspect: (id) => inspect(state.bodies, outputOptions(id)),
    liftedParts: (id) => liftedParts(state.bodies, outputOptions(id)),
    overhangStats: (id) => overhangStats(state.bodies, outputOptions(id)),
    drawingEdges: (id) => drawingEdges(state.bodies, outputOptions(id)),
    printTriangles: (id) => printTriangles(state.bodies, outputOptions(id)),
    outputMeshes(id) {
      exportGuard(id);
      return placed(id);
    },
    exportSTL(id) {
      exportGuard(id);
      const bytes = stlBytes(state.bodies, outputOptions(id));
      return bytes ? new Blob([bytes], { type: 'model/stl' }) : null;
    },
    async exportGameSprite({ mode = 'top', id = '' } = {}) {
      exportGuard(id);
      const list = meshes(id);
      if (!list.length) throw new Error(TEXT.spriteEmpty);
      try {
        return await renderSprite(renderer, list, state.bodies, mode);
      } finally {
        for (const m of list) m.geometry.dispose();
      }
    },
    undo,
    redo,
    commit: toolCommit('cad'),
    toolCommit,
    state: () => ({ depth: state.depth, selected: state.selected, multi: [...ui.multi], solo: ui.solo }),
  };

  if (view) {
    api.thumbnail = (bodies) => view.thumbnail?.(bodies) ?? null;
    api.setUnderlay = (photo) => view.setUnderlay?.(photo);
    api.previewPose = (id, pos, rot) => view.preview?.(id, pos, rot);
    api.endPreview = (id) => view.endPreview?.(id);
    // 'iso', 'top', 'front' or 'side'
    api.standardView = (name) => view.standardView?.(name);
  }
  if (seams.picking) {
    api.pickPoint = (x, y) => seams.picking.pickPoint?.(x, y) ?? null;
    api.toScreen = (pos) => seams.picking.toScreen?.(pos) ?? null;
  }
  if (seams.sculpt) api.openSculpt = (tool) => seams.sculpt.open?.(tool);
  if (seams.sketch) api.openSketch = (tool) => seams.sketch.open?.(tool);
  const writers = seams.writers;
  if (writers?.export3MF) {
    api.export3MF = (name, id) => {
      exportGuard(id, OUTPUT_MESSAGES.pending3MF);
      const entries = outputTriangles(state.bodies, { only: id || '', dataFor: tools.dataFor, zUp: true, local: true });
      return writers.export3MF(name, id, { entries, bodies: state.snapshot() });
    };
  }
  if (writers?.exportMeshesToGLB) {
    api.exportGLB = (id, opts) => {
      exportGuard(id);
      return writers.exportMeshesToGLB(placed(id, true), opts);
    };
  }
  if (writers?.sliceMeshesToGcode) {
    api.slice = (id, opts) => {
      exportGuard(id);
      return writers.sliceMeshesToGcode(placed(id), opts);
    };
  }
  refresh();
  return api;
}
