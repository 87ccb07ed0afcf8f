// The update host's stand-in with one good signed client bundle on it, for
// the update check of the Windows executable under wine.
//
//   node test/support/serve-update.mjs
//
// Prints what the check needs as NAME=value lines (the address of the host,
// the file of its test authority, the two public keys), then "ready", and
// serves until it gets SIGTERM or SIGINT.
import { createHash } from 'node:crypto';
import { UPDATE_HOST, WEB_PREFIX, edKeys, dsaKeys, base64, signEd25519, signMLDSA } from './update-channel.js';
import { startUpdateHost } from './update-host.js';
import { tarGz } from './tar.js';

const BUNDLE_CODE = 56;
const BUNDLE_PATH = '/pc/web-2.41.0.tar.gz';

const bundle = tarGz([
  { name: './', type: '5' },
  { name: './index.html', data: `<!doctype html><title>Morvanel ${BUNDLE_CODE}</title>\n` },
  { name: './updater.js', data: `export const APP_VERSION_CODE = ${BUNDLE_CODE};\n` },
]);
const manifest = Buffer.from(JSON.stringify({
  version: '2.41.0',
  versionCode: BUNDLE_CODE,
  url: `${WEB_PREFIX}${BUNDLE_PATH.slice(1)}`,
  sha256: createHash('sha256').update(bundle).digest('hex'),
}, null, 2) + '\n');

const host = await startUpdateHost();
host.files.set('/pc/web-latest.json', { body: manifest });
host.files.set('/pc/web-latest.json.sig', { body: signEd25519(manifest) });
host.files.set('/pc/web-latest.json.mldsa', { body: signMLDSA(manifest) });
host.files.set(BUNDLE_PATH, { body: bundle });

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.once(signal, async () => {
    await host.close();
    process.exit(0);
  });
}

console.log([
  `MORVANEL_TEST_UPDATE_HOST=${UPDATE_HOST}`,
  `MORVANEL_TEST_UPDATE_CA=${host.caFile}`,
  `MORVANEL_TEST_ED25519_KEY=${base64(edKeys.publicKey)}`,
  `MORVANEL_TEST_MLDSA_KEY=${base64(dsaKeys.publicKey)}`,
  'ready',
].join('\n'));
