// The order package in Debian's chromium: an exact body without a cached
// mesh is analysed by a CAD worker of the package's own (the real kernel),
// turned and placed but not scaled, and that worker is ended afterwards.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';

const openClient = clientsOfOneBrowser();

test('an exact body through the real CAD worker, which is ended afterwards', { timeout: 240_000 }, async () => {
  const { page, errors } = await openClient();
  const result = await page.evaluate(async () => {
    const { buildCustomerOrderZip } = await import('/order-package.js');
    const { createCADClient } = await import('/cad-client.js');
    const { unzipSync } = await import('/vendor/fflate.js');
    const { formatMoney, formatGrams } = await import('/format.js');
    const body = {
      id: 'c', type: 'cad', name: 'Přesný', color: '#63b5a0', size: [1, 1, 1], pos: [0, 15, 0], rot: [0, 90, 0],
      cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } },
    };
    let made = 0, ended = 0;
    const pkg = await buildCustomerOrderZip({
      item: { job: { job: 'Díl' } }, project: { name: 'Díl', document: { bodies: [body] } }, design: {},
      formatCurrency: (c) => formatMoney(c), formatGrams,
      options: {
        isCustomerModel: true, includeQuote: false, includeCare: false, includePreview: false,
        createCADClient: () => {
          made++;
          const client = createCADClient();
          return { ...client, terminate: () => { ended++; client.terminate(); } };
        },
      },
    });
    const stl = unzipSync(pkg.bytes)['Zakazka-Dil/model-Dil.stl'];
    const view = new DataView(stl.buffer, stl.byteOffset, stl.byteLength);
    const count = view.getUint32(80, true);
    const lo = [Infinity, Infinity, Infinity], hi = [-Infinity, -Infinity, -Infinity];
    for (let t = 0; t < count; t++) {
      for (let k = 0; k < 9; k++) {
        const v = view.getFloat32(84 + t * 50 + 12 + k * 4, true);
        lo[k % 3] = Math.min(lo[k % 3], v);
        hi[k % 3] = Math.max(hi[k % 3], v);
      }
    }
    const round = (v) => Math.round(v * 1000) / 1000;
    return { files: pkg.fileList, made, ended, triangles: count > 0, lo: lo.map(round), hi: hi.map(round) };
  });
  // the primitive is centred in its own frame: 10 × 20 × 30 turned 90° about Y, lifted 15, Z up
  assert.deepEqual(result, { files: ['Zakazka-Dil/model-Dil.stl'], made: 1, ended: 1, triangles: true, lo: [-15, -5, 5], hi: [15, 5, 25] });
  assert.deepEqual(errors, []);
});
