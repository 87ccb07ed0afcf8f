// A stand-in for the vendor's update host over HTTPS on 127.0.0.1, for the
// tests of the Windows HTTPS client under wine.
//
//   node test/support/https-stand-in.mjs <key.pem> <cert.pem>
//
// Prints its port on the first line of standard output and serves until it
// is killed: "/pc/web-latest.json" answers a manifest, anything else 404.
import https from 'node:https';
import { readFileSync } from 'node:fs';

const MANIFEST = '{"version":"9.9.9","versionCode":999999,"url":"/b.tar.gz","sha256":"00"}';

const [keyFile, certFile] = process.argv.slice(2);
const server = https.createServer({ key: readFileSync(keyFile), cert: readFileSync(certFile) }, (req, res) => {
  const found = req.url === '/pc/web-latest.json';
  res.writeHead(found ? 200 : 404, { 'Content-Type': 'application/json' });
  res.end(found ? MANIFEST : '');
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});
