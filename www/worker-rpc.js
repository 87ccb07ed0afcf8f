// Requests and replies between the page and a worker. One message shape:
// a request is {id, ...fields}; the worker answers {id, progress} any number
// of times, then {id, result} or {id, error} with a Czech message. An error
// that also carries `fatal` means the worker is of no further use (its
// library did not load).
//
// serveWorker(handler) is the whole of a worker shell; createWorkerClient
// numbers the requests, keeps at most one worker, enforces the time limits
// and turns every failure of the worker into rejected requests, so the next
// request gets a fresh worker.

const messageOf = (e, fallback) => (e instanceof Error && e.message ? e.message : fallback);

/*
 * serveWorker(handler, { serial, failed, scope }) in a worker shell: every
 * message is a request; handler(request, { progress(value), transfer(list) })
 * returns the result or a promise of it. The result goes back with the
 * buffers given to transfer moved; a thrown error goes back as its message
 * (`failed` when it has none) and with `fatal` when the error has it. With
 * `serial`, requests are handled one after another in arrival order.
 */
export function serveWorker(handler, { serial = false, failed = '', scope = globalThis } = {}) {
  const answer = async (request) => {
    const id = request?.id;
    let transfer = [];
    const tools = {
      progress(value) {
        scope.postMessage({ id, progress: value });
      },
      transfer(list) {
        transfer = Array.isArray(list) ? list : [];
      },
    };
    try {
      const result = await handler(request, tools);
      try {
        scope.postMessage({ id, result }, transfer);
      } catch (e) {
        // a result that cannot be copied back
        scope.postMessage({ id, error: failed || messageOf(e, '') });
      }
    } catch (e) {
      const reply = { id, error: messageOf(e, failed) };
      if (e?.fatal === true) reply.fatal = true;
      scope.postMessage(reply);
    }
  };
  let queue = Promise.resolve();
  scope.addEventListener('message', (event) => {
    if (serial) queue = queue.then(() => answer(event.data)).catch(() => { /* every request has answered */ });
    else answer(event.data).catch(() => { /* nothing to answer with */ });
  });
}

/*
 * createWorkerClient({ create, messages, timeLimit, fallback, fallbackAfterLoadFailure, onStatus })
 *   → { request(message, { transfer, onProgress, timeLimit }), reset(reason?), terminate(reason?), pending }
 *
 * create() makes a new worker. messages holds the caller's Czech texts:
 * `crashed` (the worker failed: its `error` or `messageerror`, a failed
 * postMessage, a `fatal` answer), `timeout` (a request took longer than its
 * time limit, in ms; 0 is none), optionally `cancelled` (reset and
 * terminate without a reason), `failed` (an error answer without a text;
 * else `crashed`) and `unsendable` (a request that cannot be copied to the
 * worker rejects alone with it and the worker stays). On every failure of
 * the worker all pending requests are rejected with the message, the worker
 * is terminated and the next request starts a fresh one.
 *
 * fallback(message, { progress }) answers on this thread where there is no
 * Worker or one cannot be made; with fallbackAfterLoadFailure also after a
 * worker was lost before it ever answered (its module did not load).
 * onStatus(state, { pending }) hears 'started' (a fresh worker), 'answered'
 * (a result), 'refused' (an error answer, an unsendable request) and
 * 'stopped' (the worker dropped, or reset with none).
 */
export function createWorkerClient({
  create, messages = {}, timeLimit = 0, fallback = null, fallbackAfterLoadFailure = false, onStatus,
} = {}) {
  const M = { crashed: 'Výpočet se nepodařil.', ...messages };
  let worker = null;
  let lastId = 0;
  let onThisThread = false;
  const pending = new Map(); // id → { resolve, reject, onProgress, timer }

  const status = (state) => {
    if (typeof onStatus !== 'function') return;
    try {
      onStatus(state, { pending: pending.size });
    } catch { /* the owner's problem */ }
  };
  const asError = (reason) => (reason instanceof Error ? reason : new Error(reason));

  function drop(reason) {
    const gone = worker;
    worker = null;
    if (gone) {
      try {
        gone.terminate();
      } catch { /* gone already */ }
    }
    const entries = [...pending.values()];
    pending.clear();
    for (const entry of entries) {
      clearTimeout(entry.timer);
      entry.reject(asError(reason));
    }
    status('stopped');
  }

  function settle(id) {
    const entry = pending.get(id);
    pending.delete(id);
    clearTimeout(entry.timer);
    return entry;
  }

  function start() {
    const made = create();
    let answered = false;
    const lost = (event) => {
      event?.preventDefault?.();
      if (worker !== made) return;
      if (!answered && fallback && fallbackAfterLoadFailure) onThisThread = true;
      drop(M.crashed);
    };
    made.addEventListener('message', (event) => {
      if (worker !== made) return;
      answered = true;
      const data = event.data;
      if (!data || !pending.has(data.id)) return;
      if (data.fatal === true) {
        drop(M.crashed);
        return;
      }
      if (Object.hasOwn(data, 'progress')) {
        const { onProgress } = pending.get(data.id);
        try {
          onProgress?.(data.progress);
        } catch (e) {
          settle(data.id).reject(e);
        }
        return;
      }
      const entry = settle(data.id);
      if (Object.hasOwn(data, 'error')) {
        status('refused');
        entry.reject(new Error(typeof data.error === 'string' && data.error ? data.error : M.failed ?? M.crashed));
      } else {
        status('answered');
        entry.resolve(data.result);
      }
    });
    made.addEventListener('error', lost);
    made.addEventListener('messageerror', lost);
    worker = made;
    status('started');
  }

  const runHere = (message, onProgress) => new Promise((resolve) => {
    resolve(fallback(message, { progress: (value) => onProgress?.(value) }));
  });

  function request(message, { transfer = [], onProgress, timeLimit: limit = timeLimit } = {}) {
    if (fallback && (onThisThread || typeof globalThis.Worker === 'undefined')) return runHere(message, onProgress);
    if (!worker) {
      try {
        start();
      } catch {
        if (fallback) {
          onThisThread = true;
          return runHere(message, onProgress);
        }
        return Promise.reject(new Error(M.crashed));
      }
    }
    const id = ++lastId;
    return new Promise((resolve, reject) => {
      const entry = { resolve, reject, onProgress, timer: null };
      pending.set(id, entry);
      if (limit > 0) entry.timer = setTimeout(() => drop(M.timeout), limit);
      try {
        worker.postMessage({ ...message, id }, transfer);
      } catch (e) {
        if (M.unsendable) {
          settle(id);
          status('refused');
          reject(new Error(M.unsendable, { cause: e }));
        } else {
          drop(M.crashed);
        }
      }
    });
  }

  return {
    request,
    // Rejects every pending request (with `reason`, a text or an error) and
    // drops the worker; the next request starts a fresh one.
    reset(reason = M.cancelled ?? M.crashed) {
      drop(reason);
    },
    terminate(reason = M.cancelled ?? M.crashed) {
      drop(reason);
    },
    get pending() {
      return pending.size;
    },
  };
}
