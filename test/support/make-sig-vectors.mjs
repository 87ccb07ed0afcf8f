// Writes ML-DSA-65 and Ed25519 test vectors for the launcher's signature
// checks, made with independent implementations (@noble/post-quantum,
// @noble/curves). Everything derives from fixed seeds, so the files are the
// same on every run.
//
//   node test/support/make-sig-vectors.mjs <output folder>
//
// Output: mldsa65.json and ed25519.json, byte strings as lowercase hex.
import { mkdirSync, writeFileSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ed25519, ed25519ctx, ed25519ph } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { shake256 } from '@noble/hashes/sha3.js';

const out = process.argv[2];
if (!out) {
  console.error('usage: make-sig-vectors.mjs <output folder>');
  process.exit(2);
}

const hex = (b) => Buffer.from(b).toString('hex');
const text = (s) => new TextEncoder().encode(s);
// Deterministic bytes of any length from a label.
const bytes = (label, n) => shake256(text(label), { dkLen: n });
// A signature file as a signing tool writes it: Base64 and a line break.
const sigFile = (sig) => Buffer.from(sig).toString('base64') + '\n';

const manifest = text(JSON.stringify({
  version: '2.41.0',
  versionCode: 56,
  url: 'https://web.morvanel.invalid/pc/web-2.41.0.tar.gz',
  sha256: hex(bytes('bundle', 32)),
}, null, 2) + '\n');

const messages = [
  ['empty', new Uint8Array(0)],
  ['one byte', new Uint8Array([0x61])],
  ['manifest', manifest],
  // Longer than several SHAKE blocks, so absorbing crosses block edges.
  ['5000 bytes', bytes('long message', 5000)],
];

function check(cond, what) {
  if (!cond) {
    console.error(`make-sig-vectors: ${what}`);
    process.exit(1);
  }
}

// ---- ML-DSA-65 ----
const dsaKeys = [0, 1, 2].map((i) => ml_dsa65.keygen(bytes(`mldsa key ${i}`, 32)));
const dsaValid = [];
dsaKeys.forEach((k, i) => {
  for (const [name, msg] of messages) {
    const sig = ml_dsa65.sign(msg, k.secretKey, { extraEntropy: false });
    check(ml_dsa65.verify(sig, msg, k.publicKey), `ml-dsa self-check ${i} ${name}`);
    dsaValid.push({ name: `key ${i}, ${name}`, pk: hex(k.publicKey), msg: hex(msg), sig: hex(sig), sigFile: sigFile(sig) });
  }
});
// Randomised signing gives other valid signatures of the same message.
const rnd = ml_dsa65.sign(manifest, dsaKeys[0].secretKey, { extraEntropy: bytes('entropy', 32) });
dsaValid.push({ name: 'key 0, manifest, hedged', pk: hex(dsaKeys[0].publicKey), msg: hex(manifest), sig: hex(rnd), sigFile: sigFile(rnd) });

// Signatures that are valid for something else and must not pass as the
// pure variant with an empty context over the same bytes.
const k0 = dsaKeys[0];
const dsaInvalid = [];
const addInvalid = (name, sig, pk = k0.publicKey, msg = manifest) => {
  check(!ml_dsa65.verify(sig, msg, pk), `ml-dsa invalid vector verifies: ${name}`);
  dsaInvalid.push({ name, pk: hex(pk), msg: hex(msg), sig: hex(sig) });
};
const context = text('morvanel');
const withContext = ml_dsa65.sign(manifest, k0.secretKey, { extraEntropy: false, context });
check(ml_dsa65.verify(withContext, manifest, k0.publicKey, { context }), 'context signature self-check');
addInvalid('non-empty context', withContext);
const hashML = ml_dsa65.prehash(sha512);
const preHashed = hashML.sign(manifest, k0.secretKey, { extraEntropy: false });
check(hashML.verify(preHashed, manifest, k0.publicKey), 'HashML-DSA self-check');
addInvalid('pre-hashed (HashML-DSA, SHA-512)', preHashed);
const internal = ml_dsa65.internal.sign(manifest, k0.secretKey, { extraEntropy: false });
check(ml_dsa65.internal.verify(internal, manifest, k0.publicKey), 'internal self-check');
addInvalid('internal interface (no message prefix)', internal);
addInvalid('other key', ml_dsa65.sign(manifest, dsaKeys[1].secretKey, { extraEntropy: false }));

// ---- Ed25519 ----
const L = (1n << 252n) + 27742317777372353535851937790883648493n;
const leToBig = (b) => b.reduceRight((acc, x) => (acc << 8n) | BigInt(x), 0n);
const bigToLe = (v, n) => Uint8Array.from({ length: n }, (_, i) => Number((v >> BigInt(8 * i)) & 0xffn));

const edKeys = [0, 1, 2].map((i) => ed25519.keygen(bytes(`ed25519 key ${i}`, 32)));
const edValid = [];
edKeys.forEach((k, i) => {
  for (const [name, msg] of messages) {
    const sig = ed25519.sign(msg, k.secretKey);
    check(ed25519.verify(sig, msg, k.publicKey, { zip215: false }), `ed25519 self-check ${i} ${name}`);
    edValid.push({ name: `key ${i}, ${name}`, pk: hex(k.publicKey), msg: hex(msg), sig: hex(sig), sigFile: sigFile(sig) });
  }
});

const e0 = edKeys[0];
const edInvalid = [];
const addEdInvalid = (name, sig, pk = e0.publicKey, msg = manifest) => {
  check(!ed25519.verify(sig, msg, pk, { zip215: false }), `ed25519 invalid vector verifies: ${name}`);
  edInvalid.push({ name, pk: hex(pk), msg: hex(msg), sig: hex(sig) });
};
const good = ed25519.sign(manifest, e0.secretKey);
// Same R, S + L: the same value modulo L, but not the canonical encoding.
const malleable = new Uint8Array(good);
malleable.set(bigToLe(leToBig(good.subarray(32)) + L, 32), 32);
addEdInvalid('S not reduced (S + L)', malleable);
const edCtx = ed25519ctx.sign(manifest, e0.secretKey, { context });
check(ed25519ctx.verify(edCtx, manifest, e0.publicKey, { context }), 'Ed25519ctx self-check');
addEdInvalid('Ed25519ctx', edCtx);
const edPh = ed25519ph.sign(manifest, e0.secretKey);
check(ed25519ph.verify(edPh, manifest, e0.publicKey), 'Ed25519ph self-check');
addEdInvalid('Ed25519ph', edPh);
addEdInvalid('other key', ed25519.sign(manifest, edKeys[1].secretKey));

mkdirSync(out, { recursive: true });
const write = (name, value) => {
  const tmp = join(out, `${name}.tmp`);
  writeFileSync(tmp, JSON.stringify(value, null, 1) + '\n');
  renameSync(tmp, join(out, name));
};
write('mldsa65.json', { valid: dsaValid, invalid: dsaInvalid });
write('ed25519.json', { valid: edValid, invalid: edInvalid });
console.log(`make-sig-vectors: ${dsaValid.length + dsaInvalid.length} ML-DSA-65 and ${edValid.length + edInvalid.length} Ed25519 vectors in ${out}`);
