// Editor benchmark: one edit cycle (checked whole, undo checkpoint, applied,
// reported through onChange; no 3D view) and one undo, on a 200-body project
// of simple, preset, exact and mesh bodies whose meshes come near the
// 300 000-triangle limit, beside the floor: JSON.stringify + JSON.parse of
// the same body list, in the same page and the same run. Medians of 9
// samples after 3 warm-up rounds; the target is at most 3× the floor.
//
//   node bench/editor/run.js        (after the launcher is built)
import { serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { header } from '../ratio.js';

const WARMUP = 3;
const SAMPLES = 9;
header('editor benchmark', SAMPLES);
const TARGET = 3;

async function main() {
  const app = await serving();
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1366, height: 900 } });
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/manifest.webmanifest`);
    const result = await page.evaluate(async ({ warmup, samples }) => {
      const { setupEditor } = await import('/editor.js');
      const { encodePositions } = await import('/mesh-data.js');
      const { presetDefaults } = await import('/presets.js');
      const mesh = (i, n) => {
        const p = new Float32Array(n * 9);
        for (let t = 0; t < n; t++) {
          const a = (t / n) * Math.PI * 2;
          p.set([-0.5, -0.5, -0.5, 0.5 * Math.cos(a), 0.5, 0.5 * Math.sin(a), 0.5, 0.5 - (t % 5) / 10, 0.5], t * 9);
        }
        return { id: `m${i}`, type: 'mesh', name: `Síť ${i}`, color: '#8fa9c2', size: [50, 50, 50], pos: [i * 60, 25, 0], rot: [0, 0, 0], mesh: { encoding: 'float32-le', triangles: n, positions: encodePositions(p) } };
      };
      const bodies = [mesh(0, 149_500), mesh(1, 149_500)];
      for (let i = 0; i < 40; i++) {
        const size = [10 + i, 20, 30];
        bodies.push({ id: `c${i}`, type: 'cad', name: `Přesný ${i}`, color: '#63b5a0', size, pos: [i, 10, 40], rot: [0, 0, 0], cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'transform', pos: [1, 0, 0], rot: [0, 0, 0], source: { kind: 'primitive', type: 'box', size } } } });
      }
      for (let i = 0; i < 60; i++) {
        bodies.push({ id: `p${i}`, type: 'preset', name: `Tvar ${i}`, color: '#deb979', size: [40, 8, 40], pos: [i, 4, 80], rot: [0, 0, 0], preset: { shape: 'star', params: presetDefaults('star') } });
      }
      while (bodies.length < 200) {
        const i = bodies.length;
        bodies.push({ id: `s${i}`, type: ['box', 'cylinder', 'sphere', 'cone'][i % 4], name: `Díl ${i}`, color: '#c78e80', size: [20, 20, 20], pos: [i, 10, 120], rot: [0, 15, 0], holes: [] });
      }
      // a kernel that answers at once, so hydration never waits
      const createCADClient = () => ({
        analyze: async (root) => ({ size: root.source?.size ?? root.size, mesh: { vertices: [], triangles: [] } }),
        cancel() {},
      });
      let reported = null;
      const root = document.createElement('div');
      document.body.replaceChildren(root);
      const ed = setupEditor({ root, createCADClient, onChange: (list) => { reported = list; }, toast() {} });
      ed.load(bodies);
      await new Promise((r) => setTimeout(r, 50));

      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const time = (fn) => {
        const t0 = performance.now();
        fn();
        return performance.now() - t0;
      };
      const floor = [];
      const edit = [];
      const undo = [];
      let x = 0;
      for (let round = 0; round < warmup + samples; round++) {
        const list = ed.bodiesSnapshot();
        const f = time(() => JSON.parse(JSON.stringify(list)));
        x += 1;
        const e = time(() => ed.setPose('s150', [x, 10, 120], [0, 15, 0]));
        if (reported?.find((b) => b.id === 's150').pos[0] !== x) throw new Error('the edit was not reported');
        const u = time(() => ed.undo());
        if (ed.bodiesSnapshot().find((b) => b.id === 's150').pos[0] === x) throw new Error('the undo did not restore');
        if (round >= warmup) {
          floor.push(f);
          edit.push(e);
          undo.push(u);
        }
      }
      const chars = JSON.stringify(ed.bodiesSnapshot()).length;
      return { floor: median(floor), edit: median(edit), undo: median(undo), chars, count: ed.bodiesSnapshot().length };
    }, { warmup: WARMUP, samples: SAMPLES });
    await context.close();
    const ratio = (v) => (v / result.floor).toFixed(2);
    console.log(`editor, ${result.count} bodies, ${(result.chars / 1e6).toFixed(1)} M characters of JSON`);
    console.log(`floor (stringify + parse): ${result.floor.toFixed(1)} ms`);
    console.log(`edit cycle: ${result.edit.toFixed(1)} ms = ${ratio(result.edit)}× floor (target ≤ ${TARGET}×)`);
    console.log(`undo: ${result.undo.toFixed(1)} ms = ${ratio(result.undo)}× floor (target ≤ ${TARGET}×)`);
  } finally {
    await browser.close();
    await app.stop();
  }
}

await main();
