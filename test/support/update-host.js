// A stand-in of the vendor's update host: HTTPS on 127.0.0.1 only, with a
// certificate from a test CA made here with the openssl command. The launcher
// under test trusts that CA through OpenSSL's standard SSL_CERT_FILE.
import https from 'node:https';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { HOST_PORT } from './update-channel.js';
import { streamText } from './stream-text.js';

function openssl(dir, ...args) {
  execFileSync('openssl', args, { cwd: dir, stdio: ['ignore', 'ignore', 'pipe'] });
}

// A CA and two host certificates signed by it: one for the names the
// launcher's prefixes use, one for another name.
function makeCertificates(dir) {
  const key = (name) => openssl(dir, 'genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-256', '-out', `${name}.key`);
  key('ca');
  openssl(dir, 'req', '-x509', '-new', '-key', 'ca.key', '-out', 'ca.pem', '-days', '2', '-subj', '/CN=Morvanel update test CA',
    '-addext', 'basicConstraints=critical,CA:TRUE', '-addext', 'keyUsage=critical,keyCertSign,cRLSign');
  for (const [name, san] of [['host', 'DNS:localhost,IP:127.0.0.1'], ['other', 'DNS:other.invalid']]) {
    key(name);
    openssl(dir, 'req', '-new', '-key', `${name}.key`, '-out', `${name}.csr`, '-subj', `/CN=${san.split(',')[0].slice(4)}`);
    writeFileSync(join(dir, `${name}.ext`),
      `subjectAltName=${san}\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\nkeyUsage=critical,digitalSignature\n`);
    openssl(dir, 'x509', '-req', '-in', `${name}.csr`, '-CA', 'ca.pem', '-CAkey', 'ca.key', '-CAcreateserial',
      '-out', `${name}.pem`, '-days', '2', '-extfile', `${name}.ext`);
  }
  const read = (f) => readFileSync(join(dir, f));
  return {
    caFile: join(dir, 'ca.pem'),
    host: { key: read('host.key'), cert: read('host.pem') },
    other: { key: read('other.key'), cert: read('other.pem') },
  };
}

// files: path → { body, status, headers, delay (ms before the answer) };
// every request is recorded. Bodies go out chunked, or with Content-Length as
// static file servers and CDNs send them once framing is 'length'.
export async function startUpdateHost() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-update-host-'));
  const certs = makeCertificates(dir);
  const files = new Map();
  const requests = [];
  let framing = 'chunked';
  const server = https.createServer(certs.host, (req, res) => {
    requests.push(req.url);
    const f = files.get(req.url);
    if (!f) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('404 page not found\n');
      return;
    }
    const answer = () => {
      const headers = { ...f.headers };
      if (framing === 'length') headers['Content-Length'] = Buffer.byteLength(f.body ?? '');
      res.writeHead(f.status ?? 200, headers);
      res.end(f.body);
    };
    if (f.delay) setTimeout(answer, f.delay).unref();
    else answer();
  });
  const listen = () => new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(HOST_PORT, '127.0.0.1', () => {
      server.off('error', reject);
      resolve();
    });
  });
  const stop = () => {
    server.closeAllConnections();
    return new Promise((resolve) => server.close(resolve));
  };
  await listen();
  return {
    caFile: certs.caFile,
    // The key and certificate for the launcher's host names.
    keyFile: join(dir, 'host.key'),
    certFile: join(dir, 'host.pem'),
    files,
    requests,
    get framing() { return framing; },
    set framing(how) { framing = how; },
    // Gives the port up for another server, and takes it back.
    pause: stop,
    resume: listen,
    // Serve with the certificate for another name (true) or the right one.
    wrongName(on) {
      server.setSecureContext(on ? certs.other : certs.host);
    },
    reset() {
      files.clear();
      requests.length = 0;
      framing = 'chunked';
      server.setSecureContext(certs.host);
    },
    async close() {
      if (server.listening) await stop();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Debian's Python serving folder as a plain static file server (http.server:
// HTTP/1.0, Content-Length, the connection closed after each reply) over TLS
// with the update host's certificate, on the update host's port.
export async function startStaticHost(folder, host) {
  const script = `
import functools, http.server, ssl, sys
folder, cert, key, port = sys.argv[1:5]
class Handler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        sys.stderr.write(self.requestline + "\\n")
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(port)), functools.partial(Handler, directory=folder))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("ready", flush=True)
server.serve_forever()
`;
  const proc = spawn('python3', ['-c', script, folder, host.certFile, host.keyFile, String(HOST_PORT)], { stdio: ['ignore', 'pipe', 'pipe'] });
  // Python logs a request as it starts the reply, but the pipe may be read
  // only after the launcher has finished with the reply: callers wait for a
  // path with logged() before they look at requests.
  const log = streamText(proc.stderr);
  const requestsIn = (text) => [...text.matchAll(/^GET (\S+) HTTP/gm)].map((m) => m[1]);
  const exited = new Promise((resolve) => proc.once('exit', resolve));
  await new Promise((resolve, reject) => {
    proc.stdout.once('data', resolve);
    exited.then((code) => reject(new Error(`python3 static server ended (${code}): ${log.text}`)));
  });
  return {
    get requests() {
      return requestsIn(log.text);
    },
    logged: (path) => log.shows((text) => requestsIn(text).includes(path)),
    async close() {
      proc.kill();
      await exited;
    },
  };
}
