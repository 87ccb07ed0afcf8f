// The editor's bridge to the CAD kernel: the cache of kernel results of the
// bodies on screen, their computation after a load or a change (hydrate),
// the busy state and the reset that abandons everything in flight. The
// exact operations build on this one cache. No DOM at import time.

import { createCADClient as realCADClient, CAD_CLIENT_MESSAGES } from './cad-client.js';
import { isMeshLike, localRecipe, recipeKey, cadBody } from './cad-schema.js';
import { hasPaintedCadFaces } from './face-keys.js';
import {
  OP_MESSAGES, MAX_EDGES, inWorld, edgeRecipe, edgeFailure, shellRecipe, draftRecipe, featureRecipe, featureDone,
  booleanRecipe, holeRecipe, loftRecipe, onBed,
} from './cad-tools-ops.js';
import { setupCADPanel } from './cad-tools-panel.js';
import { newId } from './ids.js';

export { loadFont, textLoops, MAX_TEXT } from './cad-tools-text.js';

export const CACHE_ENTRIES = 48;

export const CAD_STATUS_TEXTS = Object.freeze({
  loading: 'Načítám přesné CAD jádro (22 MB)…',
  working: 'Počítám geometrii…',
  ready: 'Přesné CAD jádro je připravené.',
  error: 'Operace byla odmítnuta. Původní model je zachovaný.',
  idle: 'Přesné operace se načtou při prvním použití.',
});

export const CAD_TOOL_MESSAGES = Object.freeze({
  sizeMismatch: 'Rozměry uloženého CAD dílu neodpovídají jeho geometrii. Použij platnou zálohu.',
});

const SIZE_TOLERANCE = 0.0001;

export const needsKernel = (body) => !isMeshLike(body) && (body.type === 'cad' || hasPaintedCadFaces(body));

/*
 * A result cache keyed by recipe key. Storing moves the key to the newest
 * place; beyond `limit` entries the oldest keys that belong to no current
 * body go (results of bodies on screen are never evicted).
 */
export function createResultCache({ limit = CACHE_ENTRIES, currentKeys = () => new Set() } = {}) {
  const map = new Map();
  return {
    get size() {
      return map.size;
    },
    get(key) {
      return map.get(key);
    },
    has(key) {
      return map.has(key);
    },
    set(key, result) {
      map.delete(key);
      map.set(key, result);
      if (map.size <= limit) return;
      const keep = currentKeys();
      for (const k of [...map.keys()]) {
        if (map.size <= limit) break;
        if (!keep.has(k)) map.delete(k);
      }
    },
    clear() {
      map.clear();
    },
  };
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/*
 * setupCADTools({ current, getBodies, commit, render, toast, onPreview, onStatus, onError, onLock,
 *   createClient, panel, wait })
 * current() the current body; commit(list, {select}) stores a list as one
 * undo step; onPreview(result or null, {restore, forget}) shows or clears a
 * preview; onStatus(text), onError(text), onLock(flag) feed the editor's
 * lines and lock; createClient (or createCADClient) makes the kernel client;
 * panel, when given, receives the CAD panel. wait(ms) is the pause of the
 * waiting loops (tests shorten it).
 */
export function setupCADTools(options = {}) {
  const {
    current = () => null, getBodies = () => [], commit = () => {}, render = () => {}, toast = () => {},
    onPreview = () => {}, onStatus = () => {}, onError = () => {}, onLock = () => {}, wait = sleep,
  } = options;
  const createClient = options.createClient ?? options.createCADClient ?? realCADClient;
  let epoch = 0;
  let op = 0;
  let working = false;
  let hydrating = null;
  let statusValue = 'idle';
  const pick = { mode: 'body', face: null, edges: new Set(), bodyId: null };
  // The edge dialog's preview: {bodyId, key, result}, and whether the dialog is open.
  let preview = null;
  let edgeDialogOpen = false;
  const listeners = new Set();
  // Recipes that failed to hydrate since the last reset: tried again only
  // after a reset, so one broken part does not speak up at every edit.
  const failedKeys = new Set();

  const keyOf = (body) => {
    try {
      return recipeKey(body);
    } catch {
      return null;
    }
  };
  const cache = createResultCache({ currentKeys: () => new Set(getBodies().map(keyOf).filter(Boolean)) });

  const client = createClient({
    status(value) {
      statusValue = value;
      onStatus(CAD_STATUS_TEXTS[value] ?? '');
      notify();
    },
  });

  const dataFor = (body) => {
    if (!body || isMeshLike(body)) return undefined;
    const key = keyOf(body);
    return key === null ? undefined : cache.get(key);
  };

  const fail = (message) => {
    onError(message);
    if (!edgeDialogOpen) toast(message);
    notify();
  };

  function notify() {
    for (const listener of listeners) listener();
  }

  // Computes the results of the bodies that need one and have none, in list
  // order, one at a time; a reset in between stops the run.
  async function run(started) {
    for (const body of getBodies()) {
      if (epoch !== started) return;
      if (!needsKernel(body) || dataFor(body)) continue;
      const key = keyOf(body);
      if (failedKeys.has(key)) continue;
      let result;
      try {
        result = await client.analyze(localRecipe(body), { normalizeResult: false });
      } catch (e) {
        if (epoch === started) {
          // a stopped, timed-out or crashed kernel is no verdict on the part
          if (!Object.values(CAD_CLIENT_MESSAGES).includes(e?.message)) failedKeys.add(key);
          fail(e?.message || CAD_STATUS_TEXTS.error);
        }
        continue;
      }
      if (epoch !== started) return;
      const size = Array.isArray(result?.size) ? result.size : [];
      if (body.type === 'cad' && ![0, 1, 2].every((i) => Math.abs(size[i] - body.size[i]) <= SIZE_TOLERANCE)) {
        failedKeys.add(key);
        fail(CAD_TOOL_MESSAGES.sizeMismatch);
        continue;
      }
      cache.set(key, result);
    }
    if (epoch === started) {
      render();
      notify();
    }
  }

  function hydrate() {
    if (hydrating) return hydrating.then(() => hydrate());
    const started = epoch;
    const task = run(started).finally(() => {
      if (hydrating === task) hydrating = null;
    });
    hydrating = task;
    return task;
  }

  function unlock() {
    if (!working) return;
    working = false;
    onLock(false);
    notify();
  }

  /*
   * One exact operation at a time; its result may land only while it is
   * still the current one (no reset, no newer operation). With `rethrow` a
   * refusal goes to the caller instead of the error line.
   */
  async function compute(task, { rethrow = false } = {}) {
    if (working) {
      if (rethrow) throw new Error(OP_MESSAGES.busy);
      return undefined;
    }
    working = true;
    onLock(true);
    notify();
    const started = epoch;
    const number = ++op;
    const live = () => epoch === started && op === number;
    onError('');
    try {
      return await task(live);
    } catch (e) {
      if (rethrow) throw e;
      if (live()) fail(e?.message || CAD_STATUS_TEXTS.error);
      return undefined;
    } finally {
      if (live()) {
        unlock();
        render();
      }
    }
  }

  // Running work is abandoned: its result will be dropped.
  function abandon() {
    op += 1;
    unlock();
    client.cancel();
  }

  const findBody = (id) => getBodies().find((b) => b.id === id) ?? null;
  const refuseLocked = (...bodies) => {
    if (bodies.some((b) => b?.locked === true)) throw new Error(OP_MESSAGES.locked);
  };

  // A result becomes the new body in place of the old one (and a consumed
  // tool goes): one commit, one undo step. The cached result is the new
  // body's own, in its local frame.
  function applyResult(old, result, { remove = null, name } = {}) {
    const body = cadBody(old, result, name);
    cache.set(JSON.stringify(body.cad.root), { ...result, origin: [0, 0, 0] });
    const list = getBodies();
    const next = list.some((b) => b.id === old.id)
      ? list.filter((b) => b.id !== remove).map((b) => (b.id === old.id ? body : b))
      : [...list, body];
    clearPick();
    commit(next, { select: body.id });
    return body;
  }

  async function waitIdle(tries, ms) {
    for (let i = 0; i < tries && working; i++) await wait(ms);
    return !working;
  }

  // -------------------------------------------------------------- picking

  function clearPick() {
    pick.face = null;
    pick.edges.clear();
  }

  function setMode(mode) {
    pick.mode = mode;
    pick.bodyId = current()?.id ?? null;
    clearPick();
    notify();
  }

  // Face and edge modes wait for running work and compute the body's result.
  async function enterMode(mode) {
    const body = current();
    if (mode === 'body' || !body) {
      setMode('body');
      return true;
    }
    if (!(await waitIdle(150, 200))) return false;
    if (current()?.id !== body.id) return false;
    if (isMeshLike(body)) {
      toast(localRecipeError(body));
      return false;
    }
    if (!dataFor(body)) {
      await compute(async (live) => {
        const result = await client.analyze(localRecipe(body), { normalizeResult: false });
        if (live()) cache.set(keyOf(body), result);
      });
      if (!dataFor(body) || current()?.id !== body.id) return false;
    }
    setMode(mode);
    return true;
  }

  function localRecipeError(body) {
    try {
      localRecipe(body);
      return '';
    } catch (e) {
      return e.message;
    }
  }

  function pickFace(body, index) {
    if (working || !body || body.id !== current()?.id) return false;
    pick.bodyId = body.id;
    pick.edges.clear();
    pick.face = pick.face === index ? null : index;
    notify();
    return true;
  }

  function pickEdge(body, index) {
    if (working || !body || body.id !== current()?.id) return false;
    pick.bodyId = body.id;
    pick.face = null;
    if (pick.edges.has(index)) pick.edges.delete(index);
    else if (pick.edges.size >= MAX_EDGES) {
      toast(OP_MESSAGES.tooManyEdges);
      return false;
    } else pick.edges.add(index);
    discardPreview();
    notify();
    return true;
  }

  const selectedFace = (body = current()) => {
    const data = dataFor(body);
    return pick.face === null || !data || pick.bodyId !== body?.id ? null : data.faces?.[pick.face] ?? null;
  };
  const selectedEdges = (body = current()) => {
    const data = dataFor(body);
    if (!data || pick.bodyId !== body?.id) return [];
    return [...pick.edges].map((i) => data.edges?.[i]).filter(Boolean);
  };

  // ---------------------------------------------------------- operations

  // Evaluates a world recipe with recentring and replaces the body.
  function operate(body, recipe, done, { remove = null, previous } = {}) {
    return compute(async (live) => {
      const result = await client.analyze(recipe, previous ? { normalizeResult: true, previous } : { normalizeResult: true });
      if (!live() || !findBody(body.id)) return false;
      applyResult(findBody(body.id), result, { remove });
      if (done) toast(done);
      return true;
    });
  }

  // Fillet and chamfer: a preview of an identical request is applied as it is.
  function discardPreview() {
    if (preview) onPreview(null, { forget: true });
    preview = null;
  }

  function edgeRequest(kind, size) {
    const body = current();
    if (!body) throw new Error(OP_MESSAGES.noEdges);
    refuseLocked(body);
    return { body, recipe: edgeRecipe(body, kind, size, selectedEdges(body)) };
  }

  async function previewEdges(kind, size) {
    const { body, recipe } = edgeRequest(kind, size);
    const key = JSON.stringify(recipe);
    if (preview?.bodyId === body.id && preview.key === key) {
      onPreview(preview.result, {});
      return true;
    }
    discardPreview();
    return compute(async (live) => {
      const result = await analyzeEdges(kind, recipe);
      if (!live()) return false;
      preview = { bodyId: body.id, key, result };
      onPreview(result, {});
      return true;
    });
  }

  // The kernel's answer for a fillet or chamfer, a refusal in the tool's words.
  async function analyzeEdges(kind, recipe) {
    try {
      return await client.analyze(recipe, { normalizeResult: true });
    } catch (e) {
      throw new Error(edgeFailure(kind, e.message), { cause: e });
    }
  }

  async function applyEdges(kind, size) {
    const { body, recipe } = edgeRequest(kind, size);
    const done = kind === 'fillet' ? OP_MESSAGES.filleted : OP_MESSAGES.chamfered;
    if (preview?.bodyId === body.id && preview.key === JSON.stringify(recipe)) {
      const { result } = preview;
      preview = null;
      onPreview(null, { restore: true });
      applyResult(body, result);
      toast(done);
      return true;
    }
    discardPreview();
    return compute(async (live) => {
      const result = await analyzeEdges(kind, recipe);
      if (!live() || !findBody(body.id)) return false;
      onPreview(null, { restore: true });
      applyResult(findBody(body.id), result);
      toast(done);
      return true;
    });
  }

  // A new size was typed: the preview goes and running work stops.
  function sizeTyped() {
    discardPreview();
    if (working) abandon();
  }

  async function shellSelected(thickness) {
    const body = current();
    refuseLocked(body);
    return operate(body, shellRecipe(body, selectedFace(body), thickness), OP_MESSAGES.shelled);
  }

  async function draftSelected(angle) {
    const body = current();
    refuseLocked(body);
    return operate(body, draftRecipe(body, selectedFace(body), angle), OP_MESSAGES.drafted);
  }

  async function addFeature(feature) {
    const body = current();
    refuseLocked(body);
    return operate(body, featureRecipe(body, selectedFace(body), feature), featureDone(feature));
  }

  async function combine(toolId, op, keep) {
    const target = current();
    const tool = findBody(toolId);
    if (!target || !tool || tool.id === target.id) throw new Error(OP_MESSAGES.noFace);
    refuseLocked(target, keep ? null : tool);
    return operate(target, booleanRecipe(target, tool, op), op === 'cut' ? OP_MESSAGES.subtracted : OP_MESSAGES.joined,
      { remove: keep ? null : tool.id });
  }

  // A through or blind hole: a mesh part is drilled by the mesh-hole worker
  // (`meshHole`, committed by the editor), any other part by the kernel.
  async function cutHole(body, hole) {
    refuseLocked(body);
    if (body?.type === 'mesh' && options.meshHole) return (await options.meshHole(body, hole)) === true;
    const done = await operate(body, holeRecipe(body, hole));
    return done === true;
  }

  // A body recomputed from a new local root (timeline, parameters): waits
  // for running work, passes the old tree so edits follow their edges, and
  // applies only while the body exists. Refusals go to the caller.
  async function rebuildBody(body, root) {
    if (!(await waitIdle(120, 250))) throw new Error(OP_MESSAGES.busy);
    const live0 = findBody(body.id);
    refuseLocked(live0 ?? body);
    const previous = body.type === 'cad' && body.cad?.root ? inWorld(body, body.cad.root) : undefined;
    const result = await compute(async (live) => {
      const out = await client.analyze(inWorld(body, root), previous ? { normalizeResult: true, previous } : { normalizeResult: true });
      if (!live()) throw new Error(OP_MESSAGES.busy);
      const now = findBody(body.id);
      if (!now) return false;
      applyResult({ ...now, bindings: body.bindings }, out);
      return true;
    }, { rethrow: true });
    return result === true;
  }

  async function rebuild(body, root) {
    if (!body || body.id !== current()?.id) return false;
    return rebuildBody(body, root);
  }

  // A new loft in its own kernel client, standing on the bed.
  let loftClient = null;
  async function createLoft(spec, { id = newId(), name = 'Přechod', color = '#4d8ada' } = {}) {
    const recipe = loftRecipe(spec);
    loftClient ??= createClient({});
    const result = await loftClient.analyze(recipe, { normalizeResult: true });
    const body = onBed(cadBody({ id, name, color }, result));
    cache.set(JSON.stringify(body.cad.root), { ...result, origin: [0, 0, 0] });
    commit([...getBodies(), body], { select: body.id });
    toast(OP_MESSAGES.lofted);
    return body;
  }

  const api = {
    cache,
    client,
    dataFor,
    hydrate,
    compute,
    isBusy: () => working || edgeDialogOpen,
    isWorking: () => working,
    // Pending: a hydration is running or an exact body still has no result.
    isPending: () => hydrating !== null,
    statusText: () => CAD_STATUS_TEXTS[statusValue] ?? '',
    status: () => statusValue,
    mode: () => pick.mode,
    faceIndex: () => (pick.bodyId === current()?.id ? pick.face : null),
    edgeIndices: () => (pick.bodyId === current()?.id ? [...pick.edges] : []),
    selectedFace,
    selectedEdges,
    enterMode,
    pickFace,
    pickEdge,
    ensureFaces: () => enterMode('face'),
    bodySelected() {
      pick.mode = 'body';
      clearPick();
      discardPreview();
      notify();
    },
    setEdgeDialog(flag) {
      edgeDialogOpen = Boolean(flag);
      if (!flag) discardPreview();
      notify();
    },
    previewEdges,
    applyEdges,
    sizeTyped,
    shellSelected,
    draftSelected,
    addFeature,
    combine,
    cutHole,
    canDrillMesh: () => typeof options.meshHole === 'function' && options.canMeshHole?.() !== false,
    rebuildBody,
    rebuild,
    createLoft,
    // A kernel client of its own, for tools that create new parts.
    newClient: () => createClient({}),
    stop() {
      if (working) {
        client.cancel();
      }
    },
    onChange(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    refresh: () => notify(),
    reset() {
      epoch += 1;
      op += 1;
      edgeDialogOpen = false;
      discardPreview();
      unlock();
      hydrating = null;
      failedKeys.clear();
      pick.mode = 'body';
      clearPick();
      client.cancel();
      notify();
    },
  };
  if (options.panel) setupCADPanel(options.panel, api, { current, getBodies, toast });
  return api;
}
