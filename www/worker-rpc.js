// Requests to module workers: numbered requests, progress, transfers, and a
// client that rejects every pending request when its worker fails or runs
// out of time, then starts a fresh worker for the next request.

const messageOf = (e) => (e instanceof Error && e.message ? e.message : typeof e === 'string' && e ? e : 'Operace se nezdařila.');

// In a worker shell: handler(request, { progress, transfer }) → result.
export function serveWorker(handler) {
  self.addEventListener('message', async (event) => {
    const request = event.data ?? {};
    const { id } = request;
    let list = [];
    const tools = {
      progress: (value) => self.postMessage({ id, progress: value }),
      transfer: (items) => { list = items; },
    };
    try {
      const result = await handler(request, tools);
      self.postMessage({ id, result }, list);
    } catch (e) {
      self.postMessage({ id, error: messageOf(e) });
    }
  });
}

export function createWorkerClient({ create, messages = {}, timeLimit = 0, fallback = null, onStatus = () => {} } = {}) {
  let worker = null;
  let lastId = 0;
  const pending = new Map();

  function failAll(message) {
    if (worker) {
      try {
        worker.terminate();
      } catch { /* gone */ }
    }
    worker = null;
    const entries = [...pending.values()];
    pending.clear();
    for (const entry of entries) {
      clearTimeout(entry.timer);
      entry.reject(new Error(message));
    }
    onStatus('idle');
  }

  function start() {
    worker = create();
    worker.addEventListener('message', (event) => {
      const data = event.data;
      const entry = data && pending.get(data.id);
      if (!entry) return;
      if (Object.hasOwn(data, 'progress')) {
        entry.onProgress?.(data.progress);
        return;
      }
      pending.delete(data.id);
      clearTimeout(entry.timer);
      if (Object.hasOwn(data, 'error')) entry.reject(new Error(String(data.error || messages.crashed)));
      else entry.resolve(data.result);
      if (!pending.size) onStatus('ready');
    });
    worker.addEventListener('error', (event) => {
      event?.preventDefault?.();
      failAll(messages.crashed);
    });
    worker.addEventListener('messageerror', () => failAll(messages.crashed));
  }

  function request(message, { transfer = [], onProgress, timeLimit: limit = timeLimit } = {}) {
    if (typeof Worker === 'undefined' && typeof fallback === 'function') {
      return Promise.resolve().then(() => fallback(message, { progress: (v) => onProgress?.(v) }));
    }
    if (!worker) start();
    const id = ++lastId;
    onStatus('working');
    return new Promise((resolve, reject) => {
      const timer = limit > 0 ? setTimeout(() => failAll(messages.timeout ?? messages.crashed), limit) : 0;
      pending.set(id, { resolve, reject, timer, onProgress });
      try {
        worker.postMessage({ ...message, id }, transfer);
      } catch {
        failAll(messages.crashed);
      }
    });
  }

  return {
    request,
    reset(message = messages.cancelled ?? messages.crashed) {
      failAll(message);
    },
    terminate() {
      failAll(messages.cancelled ?? messages.crashed);
    },
  };
}
