// The update channel of the launcher build that the update tests run: the
// update host and both download prefixes on loopback, and test keys derived
// from fixed seeds with @noble/curves (Ed25519) and @noble/post-quantum
// (ML-DSA-65), so every build and every test run agree on them.
//
//   node test/support/update-channel.js   prints the CMake settings, one a line
import { fileURLToPath } from 'node:url';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ed25519 } from '@noble/curves/ed25519.js';
import { shake256 } from '@noble/hashes/sha3.js';

export const HOST_PORT = 18793;
export const UPDATE_HOST = `https://localhost:${HOST_PORT}`;
export const WEB_PREFIX = `https://localhost:${HOST_PORT}/`;
export const IP_PREFIX = `https://127.0.0.1:${HOST_PORT}/`;

const seed = (label) => shake256(new TextEncoder().encode(label), { dkLen: 32 });
export const edKeys = ed25519.keygen(seed('morvanel update test: ed25519'));
export const dsaKeys = ml_dsa65.keygen(seed('morvanel update test: ml-dsa-65'));
export const base64 = (bytes) => Buffer.from(bytes).toString('base64');

// Signature files as the signing side writes them: Base64 and a line break.
export const signEd25519 = (bytes) => base64(ed25519.sign(bytes, edKeys.secretKey)) + '\n';
export const signMLDSA = (bytes) => base64(ml_dsa65.sign(bytes, dsaKeys.secretKey)) + '\n';

export function cmakeSettings() {
  return [
    `-DMORVANEL_UPDATE_HOST=${UPDATE_HOST}`,
    `-DMORVANEL_UPDATE_PREFIX_WEB=${WEB_PREFIX}`,
    `-DMORVANEL_UPDATE_PREFIX_IP=${IP_PREFIX}`,
    `-DMORVANEL_UPDATE_ED25519_KEY_BASE64=${base64(edKeys.publicKey)}`,
    `-DMORVANEL_UPDATE_MLDSA65_KEY_BASE64=${base64(dsaKeys.publicKey)}`,
  ];
}

if (process.argv[1] === fileURLToPath(import.meta.url)) console.log(cmakeSettings().join('\n'));
