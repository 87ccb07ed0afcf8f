// Viewport benchmark: a project of about 300 000 triangles drawn by the
// editor's 3D view in headless chromium (SwiftShader) through the launcher,
// the camera orbiting by the same step every frame, beside a bare three.js
// scene with the same meshes, lights, canvas size and renderer settings, in
// the same page and run. Each frame ends with a one-pixel read so that the
// GPU work is counted. Medians of 9 samples of 10 frames after 3 warm-up
// rounds; the sides alternate round by round. Target: at most 1.2× the
// bare frame. Two view sizes: the desktop layout's 3D view in a 1440 × 900
// window and the phone's in a 390 × 844 one. Also: buildPrintAnalysisGeometry
// on those triangles against computeVertexNormals on the same unindexed
// geometry.
//
//   node bench/viewport/run.js [--desktop=836x787] [--phone=390x560]
//   (after the launcher is built; in a private network namespace when
//   other launchers run). The sizes are the 3D view's CSS pixels.
import { serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { cores, report, ms, missed } from '../ratio.js';
import { measureWorkspace } from './workspace.js';

const WARMUP = 3;
const SAMPLES = 9;
const FRAMES = 10;
const TARGET = 1.2;

// --name=WIDTHxHEIGHT from the command line, else the fallback.
function sizeArg(name, fallback) {
  const given = process.argv.find((a) => a.startsWith(`--${name}=`))?.split('=')[1];
  const m = /^(\d+)x(\d+)$/.exec(given ?? '');
  return m ? [Number(m[1]), Number(m[2])] : fallback;
}

// The 3D view's size in each layout: the window less the panes and bars.
const CASES = [
  { label: 'desktop', window: [1440, 900], view: sizeArg('desktop', [836, 787]), analysis: true },
  { label: 'phone', window: [390, 844], view: sizeArg('phone', [390, 560]), analysis: false, phone: true },
];

async function measure(browser, { window, view, analysis, phone }) {
  const context = await browser.newContext({ viewport: { width: window[0], height: window[1] }, ...(phone ? { isMobile: true, hasTouch: true, deviceScaleFactor: 1 } : {}) });
  try {
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/manifest.webmanifest`);
    return await page.evaluate(async ({ warmup, samples, frames, view, analysis }) => {
      localStorage.setItem('plaxitor-low-power', '1');
      const THREE = await import('/vendor/three.module.js');
      const { setupEditor } = await import('/editor.js');
      const { setupViewport } = await import('/viewport.js');
      const { encodePositions } = await import('/mesh-data.js');
      const { buildPrintAnalysisGeometry } = await import('/print-analysis.js');
      const style = document.createElement('style');
      style.textContent = `.editor-view { position: relative; width: ${view[0]}px; height: ${view[1]}px; } .viewport-layout, .viewport-main { width: 100%; height: 100%; }`;
      document.head.append(style);

      // two round meshes of 148 996 triangles and 100 boxes: 300 196 triangles
      const sphere = new THREE.SphereGeometry(0.5, 386, 194).toNonIndexed();
      const positions = encodePositions(sphere.getAttribute('position').array);
      const triangles = sphere.getAttribute('position').count / 3;
      const bodies = [0, 1].map((i) => ({
        id: `m${i}`, type: 'mesh', name: `Síť ${i}`, color: '#8fa9c2', size: [60, 60, 60], pos: [i * 80 - 40, 30, 0], rot: [0, 0, 0],
        mesh: { encoding: 'float32-le', triangles, positions },
      }));
      for (let i = 0; i < 100; i += 1) {
        bodies.push({ id: `b${i}`, type: 'box', name: `Kvádr ${i}`, color: '#c78e80', size: [8, 8, 8], pos: [(i % 10) * 12 - 54, 4, 50 + Math.floor(i / 10) * 12], rot: [0, 0, 0], holes: [] });
      }
      const root = document.createElement('div');
      document.body.replaceChildren(root);
      let vp;
      const ed = setupEditor({ root, toast() {}, view: (c) => (vp = setupViewport(c)) });
      ed.setVisible(true);
      ed.load(bodies);
      vp.fit();
      vp.tick();

      // the bare scene: the same geometries, placements, lights and renderer settings
      const renderer = ed.renderer;
      const bareRenderer = new THREE.WebGLRenderer({ antialias: true, alpha: true, preserveDrawingBuffer: true });
      bareRenderer.setPixelRatio(renderer.getPixelRatio());
      bareRenderer.setSize(renderer.domElement.width / renderer.getPixelRatio(), renderer.domElement.height / renderer.getPixelRatio(), false);
      bareRenderer.shadowMap.enabled = renderer.shadowMap.enabled;
      bareRenderer.shadowMap.type = renderer.shadowMap.type;
      const bare = new THREE.Scene();
      bare.background = new THREE.Color('#0e141e');
      bare.add(new THREE.HemisphereLight('#ffffff', '#899b82', 2.7));
      const sun = new THREE.DirectionalLight('#fff6dc', 3.2);
      sun.position.set(70, 150, 70);
      bare.add(sun);
      let drawnTriangles = 0;
      for (const m of vp.objects()) {
        const copy = new THREE.Mesh(m.geometry, m.material.clone());
        copy.matrixAutoUpdate = false;
        copy.matrix.copy(m.matrixWorld);
        bare.add(copy);
        drawnTriangles += (m.geometry.index ? m.geometry.index.count : m.geometry.getAttribute('position').count) / 3;
      }
      const bareCamera = vp.camera().clone();
      const target = vp.controls.target.clone();
      const pixel = new Uint8Array(4);
      const step = new THREE.Quaternion().setFromAxisAngle(new THREE.Vector3(0, 1, 0), 0.02);
      const orbit = (camera) => {
        camera.position.sub(target).applyQuaternion(step).add(target);
        camera.lookAt(target);
      };
      const sync = (r) => {
        const gl = r.getContext();
        gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, pixel);
      };
      const viewRound = () => {
        const t0 = performance.now();
        for (let f = 0; f < frames; f += 1) {
          orbit(vp.camera());
          vp.controls.dispatchEvent({ type: 'change' });
          vp.tick();
          sync(renderer);
        }
        return (performance.now() - t0) / frames;
      };
      const bareRound = () => {
        const t0 = performance.now();
        for (let f = 0; f < frames; f += 1) {
          orbit(bareCamera);
          bareRenderer.render(bare, bareCamera);
          sync(bareRenderer);
        }
        return (performance.now() - t0) / frames;
      };
      const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
      const viewTimes = [];
      const bareTimes = [];
      for (let round = 0; round < warmup + samples; round += 1) {
        const first = round % 2 ? [bareRound, viewRound] : [viewRound, bareRound];
        const times = first.map((fn) => [fn, fn()]);
        if (round < warmup) continue;
        for (const [fn, t] of times) (fn === viewRound ? viewTimes : bareTimes).push(t);
      }
      const rendersPerFrame = vp.renders();

      const canvas = [renderer.domElement.width, renderer.domElement.height];
      const drawn = { view: median(viewTimes), bare: median(bareTimes), drawnTriangles, rendersPerFrame, canvas, bareCanvas: [bareRenderer.domElement.width, bareRenderer.domElement.height] };
      if (!analysis) return drawn;
      // the analysis against plain normals on the same unindexed triangles
      const all = [];
      for (const m of vp.objects()) {
        const g = m.geometry.index ? m.geometry.toNonIndexed() : m.geometry;
        const p = g.getAttribute('position').array;
        const out = new Float32Array(p.length);
        const v = new THREE.Vector3();
        for (let i = 0; i < p.length; i += 3) {
          v.set(p[i], p[i + 1], p[i + 2]).applyMatrix4(m.matrixWorld);
          out.set([v.x, v.y, v.z], i);
        }
        all.push(out);
      }
      const merged = new Float32Array(all.reduce((n, a) => n + a.length, 0));
      let at = 0;
      for (const a of all) {
        merged.set(a, at);
        at += a.length;
      }
      const flat = new THREE.BufferGeometry();
      flat.setAttribute('position', new THREE.BufferAttribute(merged, 3));
      const identity = new THREE.Matrix4();
      const analysisTimes = [];
      const normals = [];
      for (let round = 0; round < warmup + samples; round += 1) {
        let t0 = performance.now();
        const result = buildPrintAnalysisGeometry(flat, identity, 0);
        const a = performance.now() - t0;
        t0 = performance.now();
        flat.computeVertexNormals();
        const n = performance.now() - t0;
        if (result.geometry.getAttribute('position').count !== flat.getAttribute('position').count) throw new Error('the analysis lost triangles');
        result.geometry.dispose();
        if (round >= warmup) {
          analysisTimes.push(a);
          normals.push(n);
        }
      }
      return {
        ...drawn,
        analysis: median(analysisTimes), normals: median(normals), analysedTriangles: merged.length / 9,
        renderer: ed.renderer.getContext().getParameter(ed.renderer.getContext().RENDERER),
      };
    }, { warmup: WARMUP, samples: SAMPLES, frames: FRAMES, view, analysis });
  } finally {
    await context.close();
  }
}

async function main() {
  const app = await serving();
  const browser = await launchChromium();
  try {
    console.log(`viewport benchmark, ${cores} cores, ${SAMPLES} samples of ${FRAMES} frames after ${WARMUP} warm-up rounds`);
    for (const c of CASES) {
      const result = await measure(browser, c);
      if (result.canvas.join() !== result.bareCanvas.join()) throw new Error(`canvas sizes differ: ${result.canvas} / ${result.bareCanvas}`);
      console.log(`${c.label}: window ${c.window.join(' × ')}, 3D view ${c.view.join(' × ')} CSS px (canvas ${result.canvas.join(' × ')}), ${result.drawnTriangles} triangles drawn`);
      report(`  3D view frame (${c.label})`, result.view, 'bare three.js frame', result.bare, TARGET);
      if (c.analysis) {
        console.log(`  analysis of ${result.analysedTriangles} triangles: ${ms(result.analysis)}; computeVertexNormals: ${ms(result.normals)}; ratio ${(result.analysis / result.normals).toFixed(2)} (${result.renderer})`);
      }
    }
    const w = await measureWorkspace(browser, SAMPLES);
    console.log(`workspace (whole client, ${SAMPLES} samples; its desktop 3D view is ${w.view.join(' × ')} CSS px at 1440 × 900): shortcut Shift+A until its dialog is open ${ms(w.shortcut)}; `
      + `layout switch to the phone ${ms(w.toPhone)}, back to the desktop ${ms(w.toDesk)} (from the window's resize until the desktop frame is gone or back)`);
  } finally {
    await browser.close();
    await app.stop();
  }
  if (missed()) process.exitCode = 1;
}

await main();
