// A stand-in of the vendor's update host: HTTPS on 127.0.0.1 only, with a
// certificate from a test CA made here with the openssl command. The launcher
// under test trusts that CA through OpenSSL's standard SSL_CERT_FILE.
import https from 'node:https';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { HOST_PORT } from './update-channel.js';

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
// every request is recorded.
export async function startUpdateHost() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-update-host-'));
  const certs = makeCertificates(dir);
  const files = new Map();
  const requests = [];
  const server = https.createServer(certs.host, (req, res) => {
    requests.push(req.url);
    const f = files.get(req.url);
    if (!f) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('404 page not found\n');
      return;
    }
    const answer = () => {
      res.writeHead(f.status ?? 200, f.headers ?? {});
      res.end(f.body);
    };
    if (f.delay) setTimeout(answer, f.delay).unref();
    else answer();
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(HOST_PORT, '127.0.0.1', resolve);
  });
  return {
    caFile: certs.caFile,
    files,
    requests,
    // Serve with the certificate for another name (true) or the right one.
    wrongName(on) {
      server.setSecureContext(on ? certs.other : certs.host);
    },
    reset() {
      files.clear();
      requests.length = 0;
      server.setSecureContext(certs.host);
    },
    async close() {
      server.closeAllConnections();
      await new Promise((resolve) => server.close(resolve));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
