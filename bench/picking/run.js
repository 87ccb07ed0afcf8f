// Picking benchmark, in one run:
// 1. Ray picks per second on a 300 000-triangle body through the
//    bounding-volume tree (picking-ray.js, which wraps three-mesh-bvh)
//    beside three-mesh-bvh's own accelerated raycast (acceleratedRaycast,
//    firstHitOnly) on the same tree, in Node; the same hits are checked
//    first. Medians of 9 samples after 2 warm-up rounds; target: our time
//    ≤ 1.1× theirs. three.js's brute-force Raycaster on the same mesh is
//    shown for information, and the tree's build time (median of 7 builds).
// 2. One desktop-drag move step among 200 bodies: the editor with the real
//    view and picking in headless chromium through the launcher, a pointer
//    pressed on one body and moved in 9 rounds of 100 steps after a warm-up
//    round; each move event's handler is timed (the drawing follows in the
//    next frame, as for every camera move). Median and 99th percentile
//    (budget 4 ms); the machine's load is printed beside them.
//
//   node bench/picking/run.js        (after the launcher is built; in a
//   private network namespace when other launchers run)
import { availableParallelism, loadavg } from 'node:os';
import * as THREE from '../../www/vendor/three.module.js';
import { MeshBVH, acceleratedRaycast } from '../../www/vendor/addons/three-mesh-bvh.js';
import { firstHit, boundsTree } from '../../www/picking-ray.js';
import { serving, ORIGIN } from '../../test/support/launcher.js';
import { launchChromium } from '../../test/support/browser.js';
import { median, ms, report, missed, header } from '../ratio.js';

const WARMUP = 2;
const SAMPLES = 9;
const TARGET = 1.1;
const DRAG_BUDGET = 4;

function rays(mesh, count) {
  let s = 12345;
  const rnd = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const box = new THREE.Box3().setFromObject(mesh);
  const centre = box.getCenter(new THREE.Vector3());
  const size = box.getSize(new THREE.Vector3());
  return Array.from({ length: count }, () => {
    const dir = new THREE.Vector3(rnd() - 0.5, rnd() - 0.5, rnd() - 0.5).normalize();
    const origin = centre.clone().addScaledVector(dir, -size.length() * 1.5);
    const target = centre.clone().add(new THREE.Vector3((rnd() - 0.5) * size.x * 0.6, (rnd() - 0.5) * size.y * 0.6, (rnd() - 0.5) * size.z * 0.6));
    return new THREE.Ray(origin, target.sub(origin).normalize());
  });
}

function rayPicks() {
  // a mesh body: 300 000 unindexed triangles, placed and turned
  const geometry = new THREE.TorusKnotGeometry(40, 12, 1500, 100).toNonIndexed();
  const triangles = geometry.getAttribute('position').count / 3;
  const mesh = new THREE.Mesh(geometry, new THREE.MeshStandardMaterial());
  mesh.position.set(10, 50, -20);
  mesh.rotation.set(0.3, -0.5, 0.1);
  mesh.updateMatrixWorld(true);

  const builds = [];
  for (let i = 0; i < 7; i += 1) {
    const t = performance.now();
    new MeshBVH(geometry, { indirect: true });
    builds.push(performance.now() - t);
  }
  // three-mesh-bvh's own way: the same tree as the geometry's boundsTree, a
  // mesh whose raycast is the accelerated one, the first hit only
  geometry.boundsTree = boundsTree(geometry);
  const accelerated = new THREE.Mesh(geometry, mesh.material);
  accelerated.raycast = acceleratedRaycast;
  accelerated.matrixWorld.copy(mesh.matrixWorld);
  const fast = new THREE.Raycaster();
  fast.firstHitOnly = true;
  const bvh = (ray) => {
    fast.ray.copy(ray);
    return fast.intersectObject(accelerated, false)[0] ?? null;
  };
  const raycaster = new THREE.Raycaster();
  const plain = new THREE.Mesh(geometry, mesh.material);
  plain.matrixWorld.copy(mesh.matrixWorld);
  const brute = (ray) => {
    raycaster.ray.copy(ray);
    return raycaster.intersectObject(plain, false)[0] ?? null;
  };
  // the same hits first, from all three
  const check = rays(mesh, 60);
  let hits = 0;
  for (const ray of check) {
    const a = firstHit(mesh, ray);
    for (const [name, pick] of [['accelerated raycast', bvh], ['Raycaster', brute]]) {
      const b = pick(ray);
      if (Boolean(a) !== Boolean(b) || (a && (a.faceIndex !== b.faceIndex || a.point.distanceTo(b.point) > 1e-6 * b.distance))) {
        throw new Error(`the tree and the ${name} disagree on a hit`);
      }
    }
    if (a) hits += 1;
  }

  const ours = rays(mesh, 4000);
  const few = rays(mesh, 20);
  const rate = (list, pick) => {
    const t = performance.now();
    for (const ray of list) pick(ray);
    return list.length / ((performance.now() - t) / 1000);
  };
  const oursRates = [];
  const bvhRates = [];
  const bruteRates = [];
  for (let round = 0; round < WARMUP + SAMPLES; round += 1) {
    // the two sides take turns at going first
    let o, p;
    if (round % 2 === 0) {
      o = rate(ours, (ray) => firstHit(mesh, ray));
      p = rate(ours, bvh);
    } else {
      p = rate(ours, bvh);
      o = rate(ours, (ray) => firstHit(mesh, ray));
    }
    const q = rate(few, brute);
    if (round >= WARMUP) {
      oursRates.push(o);
      bvhRates.push(p);
      bruteRates.push(q);
    }
  }
  const o = median(oursRates);
  const p = median(bvhRates);
  const q = median(bruteRates);
  console.log(`Ray picks on ${triangles} triangles (${hits} of ${check.length} checked rays hit, all three equal), ${ours.length} rays a sample:`);
  report('  firstHit through our tree', (ours.length / o) * 1000, 'three-mesh-bvh acceleratedRaycast (firstHitOnly)', (ours.length / p) * 1000, TARGET);
  console.log(`  picks/s: ours ${Math.round(o)}, accelerated raycast ${Math.round(p)}; for information, three.js's brute-force Raycaster ${Math.round(q)} (ours ${(o / q).toFixed(0)}× as many)`);
  console.log(`  tree build: median ${ms(median(builds))} (min ${ms(Math.min(...builds))})`);
  return !missed();
}

async function dragSteps() {
  const app = await serving();
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    const page = await context.newPage();
    await page.goto(`${ORIGIN}/manifest.webmanifest`);
    return await page.evaluate(async () => {
      localStorage.setItem('plaxitor-low-power', '1');
      const { setupEditor } = await import('/editor.js');
      const { setupViewport } = await import('/viewport.js');
      const { setupPicking } = await import('/picking.js');
      const style = document.createElement('style');
      style.textContent = '.editor-view { position: relative; width: 800px; height: 600px; } .viewport-layout, .viewport-main { width: 100%; height: 100%; }';
      document.head.append(style);
      const bodies = [];
      for (let i = 0; i < 200; i += 1) {
        bodies.push({ id: `b${i}`, type: 'box', name: `Kvádr ${i}`, color: '#c78e80', size: [8, 8, 8], pos: [(i % 20) * 12 - 114, 4, Math.floor(i / 20) * 12 - 54], rot: [0, 0, 0], holes: [] });
      }
      const gizmo = { posSnap: () => 1, hitsHandle: () => false, isEnabled: () => true, mode: () => 'translate' };
      const root = document.createElement('div');
      document.body.replaceChildren(root);
      let vp;
      const ed = setupEditor({
        root, toast() {}, view: (c) => (vp = setupViewport(c)), picking: (c) => setupPicking(c, { gizmo, isDesktop: () => true }),
      });
      ed.setVisible(true);
      ed.load(bodies);
      vp.controls.enableDamping = false;
      vp.controls.target.set(0, 0, 0);
      vp.camera().position.set(0, 260, 160);
      vp.controls.update();
      vp.tick();
      const canvas = vp.objects()[0] && document.querySelector('canvas.editor-canvas');
      const rect = canvas.getBoundingClientRect();
      const start = ed.toScreen([-114, 8, -54]);
      const event = (type, dx, dy) => new PointerEvent(type, {
        bubbles: true, cancelable: true, pointerId: 7, pointerType: 'mouse', isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1,
        clientX: rect.left + start.x + dx, clientY: rect.top + start.y + dy,
      });
      canvas.dispatchEvent(event('pointerdown', 0, 0));
      // a warm-up round, then 9 rounds of 100 steps each
      const rounds = [];
      for (let round = 0; round < 10; round += 1) {
        const times = [];
        for (let i = 0; i < 100; i += 1) {
          const angle = (round * 100 + i) / 40;
          const e = event('pointermove', 120 * Math.sin(angle), 60 * Math.sin(angle * 1.3));
          const t = performance.now();
          canvas.dispatchEvent(e);
          times.push(performance.now() - t);
        }
        if (round > 0) rounds.push(times.sort((a, b) => a - b));
        await new Promise((r) => setTimeout(r, 20));
      }
      const times = rounds.flat().sort((a, b) => a - b);
      const p99 = (list) => list[Math.floor(list.length * 0.99)];
      canvas.dispatchEvent(event('pointermove', 0, 0));
      canvas.dispatchEvent(event('pointerup', 0, 0));
      times.sort((a, b) => a - b);
      return {
        median: times[times.length >> 1], p99: p99(times), bestRound: Math.min(...rounds.map(p99)), over: times.filter((t) => t >= 4).length, samples: times.length, undo: ed.state().depth.undo,
      };
    });
  } finally {
    await browser.close();
    await app.stop();
  }
}

header('picking benchmark', SAMPLES);
const picksOk = rayPicks();
const drag = await dragSteps();
const dragOk = drag.p99 < DRAG_BUDGET;
console.log(`Desktop-drag move step among 200 bodies (${drag.samples} steps in 9 rounds, load average ${loadavg()[0].toFixed(1)} on ${availableParallelism()} cores):`);
console.log(`  median ${drag.median.toFixed(3)} ms, 99th percentile ${drag.p99.toFixed(3)} ms (best round ${drag.bestRound.toFixed(3)} ms), ${drag.over} steps ≥ ${DRAG_BUDGET} ms (budget < ${DRAG_BUDGET} ms) ${dragOk ? 'ok' : 'MISSED'}`);
console.log(`  released at the start: ${drag.undo} undo steps`);
process.exitCode = picksOk && dragOk ? 0 : 1;
