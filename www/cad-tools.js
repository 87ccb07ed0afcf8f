// The editor's bridge to the CAD kernel: the cache of kernel results of the
// bodies on screen, their computation after a load or a change (hydrate),
// the busy state and the reset that abandons everything in flight. The
// exact operations build on this one cache. No DOM at import time.

import { createCADClient as realCADClient } from './cad-client.js';
import { isMeshLike, localRecipe, recipeKey } from './cad-schema.js';
import { hasPaintedCadFaces } from './face-keys.js';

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

/*
 * setupCADTools({ getBodies, render, toast, onStatus, onError, onLock, createCADClient })
 * → { dataFor, hydrate, isBusy, reset, statusText, cache, client, compute }
 * onStatus(text) hears the kernel status line; onError(message) the error line;
 * onLock(flag) when an operation starts and ends (the editor locks its controls).
 */
export function setupCADTools({
  getBodies = () => [], render = () => {}, toast = () => {}, onStatus = () => {}, onError = () => {}, onLock = () => {},
  createCADClient = realCADClient,
} = {}) {
  let epoch = 0;
  let working = false;
  let hydrating = null;
  let statusValue = 'idle';
  const keyOf = (body) => {
    try {
      return recipeKey(body);
    } catch {
      return null;
    }
  };
  const cache = createResultCache({ currentKeys: () => new Set(getBodies().map(keyOf).filter(Boolean)) });

  const client = createCADClient({
    status(value) {
      statusValue = value;
      onStatus(CAD_STATUS_TEXTS[value] ?? '');
    },
  });

  const dataFor = (body) => {
    if (!body || isMeshLike(body)) return undefined;
    const key = keyOf(body);
    return key === null ? undefined : cache.get(key);
  };

  const fail = (message) => {
    onError(message);
    toast(message);
  };

  // Computes the results of the bodies that need one and have none, in list
  // order, one at a time; a reset in between stops the run.
  async function run(started) {
    for (const body of getBodies()) {
      if (epoch !== started) return;
      if (!needsKernel(body) || dataFor(body)) continue;
      const key = keyOf(body);
      let result;
      try {
        result = await client.analyze(localRecipe(body), { normalizeResult: false });
      } catch (e) {
        if (epoch === started) fail(e?.message || CAD_STATUS_TEXTS.error);
        continue;
      }
      if (epoch !== started) return;
      const size = Array.isArray(result?.size) ? result.size : [];
      if (body.type === 'cad' && ![0, 1, 2].every((i) => Math.abs(size[i] - body.size[i]) <= SIZE_TOLERANCE)) {
        fail(CAD_TOOL_MESSAGES.sizeMismatch);
        continue;
      }
      cache.set(key, result);
    }
    if (epoch === started) render();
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

  // One exact operation at a time; its result may land only while it is
  // still the current one (no reset, no newer operation).
  async function compute(task) {
    if (working) return undefined;
    working = true;
    onLock(true);
    const started = epoch;
    const current = () => epoch === started;
    onError('');
    try {
      return await task(current);
    } catch (e) {
      if (current()) fail(e?.message || CAD_STATUS_TEXTS.error);
      return undefined;
    } finally {
      if (current()) {
        working = false;
        onLock(false);
        render();
      }
    }
  }

  return {
    cache,
    client,
    dataFor,
    hydrate,
    compute,
    isBusy: () => working,
    // Pending: a hydration is running or an exact body still has no result.
    isPending: () => hydrating !== null,
    statusText: () => CAD_STATUS_TEXTS[statusValue] ?? '',
    reset() {
      epoch += 1;
      if (working) {
        working = false;
        onLock(false);
      }
      hydrating = null;
      client.cancel();
    },
  };
}
