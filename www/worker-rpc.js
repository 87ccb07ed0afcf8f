// Requests to a module worker and their answers, matched by id, with
// progress, a time limit, crash handling and an optional main-thread
// fallback. `serveWorker` is the worker side, `createWorkerClient` the page's.

// In the worker shell: every message {id, ...fields} is handed to `handler`;
// its result (or the promise of one) goes back as {id, result}, progress as
// {id, progress}, a thrown error as {id, error: message}.
export function serveWorker(handler) {
  self.onmessage = async (e) => {
    const { id, ...request } = e.data ?? {};
    let transfer = [];
    const tools = {
      progress: (value) => self.postMessage({ id, progress: value }),
      transfer: (list) => { transfer = Array.isArray(list) ? list : []; },
    };
    try {
      const result = await handler(request, tools);
      self.postMessage({ id, result }, transfer);
    } catch (err) {
      self.postMessage({ id, error: err?.message ?? String(err) });
    }
  };
}

// On the page: one worker at a time, started on first use and again after a
// crash, a time limit or a reset; every pending request is rejected with the
// caller's message when the worker is lost.
export function createWorkerClient({ create, messages = {}, timeLimit = 0, fallback, onStatus } = {}) {
  let worker = null;
  let lastId = 0;
  const pending = new Map();

  const failAll = (text) => {
    const list = [...pending.values()];
    pending.clear();
    for (const p of list) {
      clearTimeout(p.timer);
      p.reject(new Error(text));
    }
  };
  const drop = (text) => {
    const w = worker;
    worker = null;
    w?.terminate();
    onStatus?.('lost');
    failAll(text);
  };
  const start = () => {
    const w = create();
    const lost = () => { if (worker === w) drop(messages.crashed ?? ''); };
    w.addEventListener('error', lost);
    w.addEventListener('messageerror', lost);
    w.addEventListener('message', (e) => {
      const { id, progress, result, error } = e.data ?? {};
      const p = pending.get(id);
      if (!p) return;
      if (progress !== undefined && result === undefined && error === undefined) {
        p.onProgress?.(progress);
        return;
      }
      pending.delete(id);
      clearTimeout(p.timer);
      if (error !== undefined) p.reject(new Error(error || messages.crashed || ''));
      else p.resolve(result);
    });
    return w;
  };

  return {
    request(message, { transfer = [], onProgress, timeLimit: limit = timeLimit } = {}) {
      if (typeof Worker === 'undefined' && typeof fallback === 'function') {
        return new Promise((resolve) => resolve(fallback(message, { progress: (v) => onProgress?.(v) })));
      }
      return new Promise((resolve, reject) => {
        const id = ++lastId;
        try {
          worker ??= start();
          const entry = { resolve, reject, onProgress, timer: 0 };
          if (limit > 0) entry.timer = setTimeout(() => { if (pending.has(id)) drop(messages.timeout ?? ''); }, limit);
          pending.set(id, entry);
          worker.postMessage({ ...message, id }, transfer);
        } catch {
          pending.delete(id);
          drop(messages.crashed ?? '');
          reject(new Error(messages.crashed ?? ''));
        }
      });
    },
    reset(text) {
      if (worker || pending.size) drop(text ?? messages.cancelled ?? '');
    },
    terminate() {
      const w = worker;
      worker = null;
      w?.terminate();
      failAll(messages.cancelled ?? '');
    },
  };
}
