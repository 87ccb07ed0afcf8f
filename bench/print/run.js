// Print dialog benchmark: a 100 000-triangle model (a closed torus knot) in
// the editor of the whole client; the time from the dialog's `open` to its
// "Odhad:" line, against `estimatePrint` alone on the same triangles in a
// module worker of the same chromium, in one run. Both give the same line
// first; then 2 warm-up rounds and 9 samples of each side, alternating.
// The target is at most 1.2× the estimate alone.
//
//   node bench/print/run.js        (after the launcher is built)
import { serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { ready, createProject } from '../../test/support/client.js';
import { median, ms, report, missed, header } from '../ratio.js';

const WARMUP = 2;
const SAMPLES = 9;
header('print dialog benchmark', SAMPLES);
const TARGET = 1.2;

async function main() {
  const app = await serving();
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1366, height: 900 } });
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/index.html`);
    await ready(page);
    const body = await page.evaluate(async () => {
      const THREE = await import('/vendor/three.module.js');
      const { encodePositions } = await import('/mesh-data.js');
      const geometry = new THREE.TorusKnotGeometry(30, 9, 1000, 50).toNonIndexed();
      geometry.computeBoundingBox();
      const { min, max } = geometry.boundingBox;
      const size = [max.x - min.x, max.y - min.y, max.z - min.z];
      const p = geometry.getAttribute('position').array;
      const unit = new Float32Array(p.length);
      for (let i = 0; i < p.length; i += 3) {
        unit[i] = (p[i] - min.x) / size[0] - 0.5;
        unit[i + 1] = (p[i + 1] - min.y) / size[1] - 0.5;
        unit[i + 2] = (p[i + 2] - min.z) / size[2] - 0.5;
      }
      const triangles = unit.length / 9;
      return {
        id: 'knot', type: 'mesh', name: 'Uzel', color: '#63b5a0', size, pos: [0, size[1] / 2, 0], rot: [0, 0, 0],
        mesh: { encoding: 'float32-le', triangles, positions: encodePositions(unit) },
      };
    });
    const project = await createProject(page, 'Uzel', { bodies: [body], photoDraft: null });
    await page.evaluate(async (id) => (await import('/app.js')).openProject(id), project.id);

    const result = await page.evaluate(async ({ warmup, samples }) => {
      const { editor, printDialog } = await import('/app.js');
      const { profileForPrinter } = await import('/print-estimate.js');
      const { estimateText } = await import('/print-checks.js');
      const status = document.getElementById('print-status');
      const dialog = document.getElementById('print-dialog');
      const triangles = editor().printTriangles();

      // ours: from open to the "Odhad:" line
      const ours = () => new Promise((resolve, reject) => {
        dialog.close();
        const t0 = performance.now();
        const observer = new MutationObserver(() => {
          const text = status.textContent;
          if (text.startsWith('Odhad: ') || text.startsWith('Odhad času se nepovedl')) {
            observer.disconnect();
            if (text.startsWith('Odhad: ')) resolve({ ms: performance.now() - t0, text });
            else reject(new Error(text));
          }
        });
        observer.observe(status, { childList: true, characterData: true, subtree: true });
        printDialog().open();
      });

      // the peer: estimatePrint alone in a module worker of this page
      const source = `import { estimatePrint } from '${location.origin}/print-estimate.js';
        onmessage = async (e) => postMessage(await estimatePrint(e.data.tris, e.data.profile));`;
      const worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })), { type: 'module' });
      const profile = profileForPrinter({}, 'PLA');
      const peer = () => new Promise((resolve) => {
        const t0 = performance.now();
        worker.onmessage = (e) => resolve({ ms: performance.now() - t0, result: e.data });
        const tris = triangles.slice();
        worker.postMessage({ tris, profile }, [tris.buffer]);
      });

      const first = await ours();
      const alone = await peer();
      const same = estimateText(alone.result, null, 'PLA');
      if (first.text !== same) throw new Error(`different work: "${first.text}" against "${same}"`);
      const times = { ours: [], peer: [] };
      for (let round = 0; round < warmup + samples; round++) {
        const o = await ours();
        const p = await peer();
        if (round >= warmup) {
          times.ours.push(o.ms);
          times.peer.push(p.ms);
        }
      }
      dialog.close();
      worker.terminate();
      return { times, triangles: triangles.length / 9, layers: alone.result.layers, line: first.text };
    }, { warmup: WARMUP, samples: SAMPLES });
    await context.close();
    console.log(`print dialog, ${result.triangles} triangles, ${result.layers} layers: ${result.line}`);
    console.log(`  samples ours ${result.times.ours.map(ms).join(', ')}`);
    console.log(`  samples estimate alone ${result.times.peer.map(ms).join(', ')}`);
    report('open → "Odhad:"', median(result.times.ours), 'estimatePrint alone in a worker', median(result.times.peer), TARGET);
  } finally {
    await browser.close();
    await app.stop();
  }
  if (missed()) process.exitCode = 1;
}

await main();
