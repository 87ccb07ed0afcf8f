// The browser's own Base64 decoder beside the table decoder of the mesh
// data, in Debian's chromium against the real launcher: both accept and
// refuse the same texts, with the same bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';
import { VALID_BASE64, invalidBase64 } from '../support/base64-cases.js';
import { encodePositions } from '../../www/mesh-data.js';

const client = clientsOfOneBrowser();

test('Uint8Array.fromBase64 and toBase64 decode and encode exactly as the table decoder and encoder do', { timeout: 60_000 }, async () => {
  const { page, errors } = await client();
  const base = encodePositions(new Float32Array([-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.125, 0, -0.25]));
  const valid = [base, ...VALID_BASE64];
  const invalid = invalidBase64(base);
  const result = await page.evaluate(async ({ valid, invalid }) => {
    const { BASE64_DECODERS, BASE64_ENCODERS, decodePositions } = await import('/mesh-data.js');
    const bytes = (b) => (b === null ? null : Array.from(new Uint8Array(b)));
    const { table, fromBase64 } = BASE64_DECODERS;
    return {
      names: Object.keys(BASE64_DECODERS),
      valid: valid.map((t) => [bytes(table(t)), bytes(fromBase64(t))]),
      invalid: invalid.map(([label, t]) => [label, table(t), fromBase64(t)]),
      decoded: Array.from(decodePositions({ encoding: 'float32-le', triangles: 1, positions: valid[0] })),
      encoders: Object.keys(BASE64_ENCODERS),
      encoded: [0, 1, 2, 3, 4, 5, 100].map((n) => {
        const bytes = new Uint8Array(n).map((_, i) => (i * 97 + 13) & 255);
        return [BASE64_ENCODERS.table(bytes), BASE64_ENCODERS.toBase64(bytes)];
      }),
    };
  }, { valid, invalid });
  assert.deepEqual(result.names, ['table', 'fromBase64'], 'the page decodes with the browser\'s own decoder');
  for (const [i, [table, native]] of result.valid.entries()) {
    assert.deepEqual(native, table, valid[i]);
    assert.deepEqual(table, Array.from(Buffer.from(valid[i], 'base64')), valid[i]);
  }
  for (const [label, table, native] of result.invalid) assert.deepEqual([table, native], [null, null], label);
  assert.deepEqual(result.decoded, [-0.5, -0.5, -0.5, 0.5, 0.5, 0.5, 0.125, 0, -0.25]);
  assert.deepEqual(result.encoders, ['table', 'toBase64'], 'the page encodes with the browser\'s own encoder');
  for (const [table, native] of result.encoded) assert.equal(native, table);
  assert.equal(result.encoded[2][0], 'DW4=', 'padding');
  assert.deepEqual(errors, []);
});
