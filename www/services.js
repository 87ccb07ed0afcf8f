// The client's calls to the vendor's services: the sync API and the web
// host. Pure module: nothing touches the page at import.
import { SYNC_URL, WEB_HOST, UPDATE_COMMAND } from './build-settings.js';

export { SYNC_URL, WEB_HOST, UPDATE_COMMAND };

// Fixed salts shared by every device that is to read the same data; they
// never change.
export const SYNC_SALT = 'morvanel-sync'; // HKDF salt of the sync key material
export const LOGIN_SALT = 'morvanel-login-v2:'; // PBKDF2 salt prefix of name and password
export const PAIR_SALT = 'morvanel-pair-v1'; // HKDF salt of the pairing key

// Texts of a failed call, and what a reply that is no JSON reads as.
export const SYNC_MESSAGES = Object.freeze({
  timeout: 'Server neodpověděl včas.',
  offline: 'Bez připojení k internetu nebo k serveru.',
  tooLarge: 'Odpověď serveru je příliš velká.',
  notJson: null,
});
export const SERVICE_MESSAGES = Object.freeze({
  timeout: 'Server neodpověděl včas.',
  offline: 'Nejde se připojit k serveru. Zkontroluj internet.',
  tooLarge: 'Odpověď serveru je příliš velká.',
  notJson: 'object',
});

export const DEFAULT_TIMEOUT = 60000;
export const DEFAULT_LIMIT = 256 * 1024 * 1024;

const LOOPBACK = /^(localhost|127(\.\d{1,3}){3}|\[::1\])$/;

// The Czech status of services that stay off, or "" when the address may be
// used: https, or plain http to this computer only.
export function servicesProblem(url = SYNC_URL) {
  let u;
  try {
    u = new URL(url);
  } catch {
    return 'Online služby jsou vypnuté: adresa serveru v sestavení je neplatná.';
  }
  if (u.protocol === 'https:') return '';
  if (u.protocol === 'http:' && LOOPBACK.test(u.hostname)) return '';
  return 'Online služby jsou vypnuté: server musí mít adresu https:// (kromě tohoto počítače).';
}

function failure(message, code, status = 0) {
  const e = new Error(message);
  e.code = code;
  e.status = status;
  return e;
}

// Reads a reply body through a byte counter; refuses more than limit bytes.
async function readLimited(res, limit, messages) {
  const declared = Number(res.headers.get('content-length'));
  if (Number.isFinite(declared) && declared > limit) throw failure(messages.tooLarge, 'too-large', res.status);
  if (!res.body) return '';
  const reader = res.body.getReader();
  const chunks = [];
  let total = 0;
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    total += value.byteLength;
    if (total > limit) {
      await reader.cancel().catch(() => {});
      throw failure(messages.tooLarge, 'too-large', res.status);
    }
    chunks.push(value);
  }
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const c of chunks) {
    bytes.set(c, at);
    at += c.byteLength;
  }
  return new TextDecoder().decode(bytes);
}

// One call: {status, ok, data}. data is the reply's JSON, or, when the reply
// is no JSON, null (sync calls) or {} (the other services). Fails with a
// Czech message when the call times out, the server cannot be reached, the
// reply passes limit bytes, or the services are off.
export async function callService(path, {
  method = 'GET', token, body, timeout = DEFAULT_TIMEOUT, messages = SYNC_MESSAGES, limit = DEFAULT_LIMIT, base = SYNC_URL,
} = {}) {
  const problem = servicesProblem(base);
  if (problem) throw failure(problem, 'off');
  const headers = {};
  if (token) headers.Authorization = `Bearer ${token}`;
  const init = { method, headers, cache: 'no-store', credentials: 'omit', redirect: 'error' };
  if (body !== undefined) {
    headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const controller = new AbortController();
  init.signal = controller.signal;
  const timer = setTimeout(() => controller.abort(), timeout);
  try {
    let res;
    try {
      res = await fetch(base + path, init);
    } catch {
      if (controller.signal.aborted) throw failure(messages.timeout, 'timeout');
      throw failure(messages.offline, 'offline');
    }
    let text;
    try {
      text = await readLimited(res, limit, messages);
    } catch (e) {
      if (e.code === 'too-large') throw e;
      if (controller.signal.aborted) throw failure(messages.timeout, 'timeout', res.status);
      throw failure(messages.offline, 'offline', res.status);
    }
    let data = messages.notJson === 'object' ? {} : null;
    try {
      if (text) data = JSON.parse(text);
    } catch {
      // not JSON: the lenient value stays
    }
    return { status: res.status, ok: res.ok, data };
  } finally {
    clearTimeout(timer);
  }
}

// The reply's own error text, else the fallback.
export function serviceError(data, fallback) {
  const text = data && typeof data === 'object' && typeof data.error === 'string' ? data.error.trim() : '';
  return text || fallback;
}

// A gallery picture's address when it lies on the sync host's origin; ""
// for anything else (another host, another scheme, no text).
export function thumbUrl(thumb, base = SYNC_URL) {
  if (typeof thumb !== 'string' || !thumb) return '';
  try {
    const origin = new URL(base).origin;
    const u = new URL(thumb, origin);
    return u.origin === origin ? u.href : '';
  } catch {
    return '';
  }
}
