// Stand-ins on 127.0.0.1 for what the print dialog talks to: OctoPrint and
// Moonraker printers reading their upload forms as those servers do (their
// routes, status codes, reply bodies, CORS when it is switched on), and a
// plain static web server for the client away from the launcher's port.
import http from 'node:http';
import { readFile } from 'node:fs/promises';
import { join, normalize, extname } from 'node:path';

// Splits a multipart/form-data body as a printer's web server does.
export function parseMultipart(contentType, body) {
  const m = /^multipart\/form-data; boundary=([0-9A-Za-z'()+_,\-./:=?]{1,70})$/.exec(contentType ?? '');
  if (!m) throw new Error(`not a form: ${contentType}`);
  const delimiter = Buffer.from(`--${m[1]}`);
  const between = Buffer.from(`\r\n--${m[1]}`);
  if (!body.subarray(0, delimiter.length).equals(delimiter)) throw new Error('the form does not start with its boundary');
  const parts = [];
  let pos = delimiter.length;
  for (;;) {
    const after = body.subarray(pos, pos + 2).toString();
    if (after === '--') {
      if (body.subarray(pos + 2).toString() !== '\r\n') throw new Error('bytes after the closing boundary');
      return { boundary: m[1], parts };
    }
    if (after !== '\r\n') throw new Error('a boundary without its line break');
    const headEnd = body.indexOf('\r\n\r\n', pos + 2);
    const next = body.indexOf(between, headEnd + 4);
    if (headEnd < 0 || next < 0) throw new Error('a cut part');
    const headers = Object.fromEntries(body.subarray(pos + 2, headEnd).toString().split('\r\n').map((line) => {
      const colon = line.indexOf(':');
      return [line.slice(0, colon).toLowerCase(), line.slice(colon + 1).trim()];
    }));
    const disposition = /^form-data; name="([^"]*)"(?:; filename="([^"]*)")?$/.exec(headers['content-disposition'] ?? '');
    if (!disposition) throw new Error(`bad part header: ${headers['content-disposition']}`);
    parts.push({ name: disposition[1], filename: disposition[2], type: headers['content-type'], data: body.subarray(headEnd + 4, next) });
    pos = next + between.length;
  }
}

// The reply a printer of the kind gives to an accepted upload.
function acceptedBody(kind, form) {
  const file = form.parts.find((p) => p.name === 'file')?.filename ?? '';
  const start = form.parts.some((p) => p.name === 'print' && p.data.toString() === 'true');
  if (kind === 'octoprint') {
    return { done: true, files: { local: { name: file, origin: 'local', refs: { resource: `/api/files/local/${file}` } } } };
  }
  return { result: { item: { path: file, root: 'gcodes' }, print_started: start, print_queued: false, action: 'create_file' } };
}

/*
 * A stand-in printer: OctoPrint takes files at /api/files/local and answers
 * with a Content-Length, Moonraker at /server/files/upload and answers
 * chunked; both answer 201 unless `status` says otherwise. With `cors` it
 * answers preflights and names the page's origin, as OctoPrint with CORS
 * on and Moonraker with cors_domains do; without, a page of another origin
 * cannot read it. `received` holds every upload with its headers and form.
 */
export async function standInPrinter(kind, { cors = false } = {}) {
  const uploadPath = kind === 'octoprint' ? '/api/files/local' : '/server/files/upload';
  const printer = { received: [], status: 201 };
  const corsHeaders = (req) => (cors && req.headers.origin ? {
    'Access-Control-Allow-Origin': req.headers.origin,
    'Access-Control-Allow-Methods': 'GET, POST, DELETE, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Content-Type, X-Api-Key',
  } : {});
  const answer = (req, res, status, body) => {
    const text = JSON.stringify(body);
    const headers = { 'Content-Type': 'application/json', ...corsHeaders(req) };
    if (kind === 'octoprint') {
      res.writeHead(status, { ...headers, 'Content-Length': Buffer.byteLength(text) });
      res.end(text);
    } else {
      res.writeHead(status, headers);
      res.write(text.slice(0, 10));
      res.end(text.slice(10));
    }
  };
  printer.server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      if (req.method === 'OPTIONS') {
        res.writeHead(cors ? 204 : 200, { Allow: 'POST, OPTIONS', ...corsHeaders(req) }).end();
        return;
      }
      if (req.method !== 'POST' || req.url !== uploadPath) {
        answer(req, res, 404, { error: 'Not Found' });
        return;
      }
      const form = parseMultipart(req.headers['content-type'], Buffer.concat(chunks));
      printer.received.push({ headers: req.headers, ...form });
      const status = printer.status;
      if (status < 300) answer(req, res, status, acceptedBody(kind, form));
      else answer(req, res, status, kind === 'octoprint' ? { error: 'Can not select or print a file while printing' } : { error: { code: status, message: 'Printer is busy' } });
    });
  });
  await new Promise((resolve) => printer.server.listen(0, '127.0.0.1', resolve));
  printer.port = printer.server.address().port;
  printer.url = `http://127.0.0.1:${printer.port}`;
  printer.close = () => new Promise((resolve) => printer.server.close(resolve));
  return printer;
}

const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json',
  '.wasm': 'application/wasm', '.png': 'image/png', '.svg': 'image/svg+xml', '.webmanifest': 'application/manifest+json', '.ttf': 'font/ttf',
};

// A plain static web server of the folder on a free loopback port.
export async function staticSite(root) {
  const server = http.createServer(async (req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)).replace(/^(\.\.[/\\])+/, '');
    try {
      const body = await readFile(join(root, path === '/' ? 'index.html' : path));
      res.writeHead(200, { 'Content-Type': TYPES[extname(path)] ?? 'application/octet-stream', 'Content-Length': body.length });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((resolve) => server.close(resolve)) };
}
