// The editor with its real view and picking seams on a plain page of the
// client's origin, for the picking tests: a stand-in kernel whose edges
// the test chooses (window.kernel.edges, in the body's frame) and a gizmo
// stand-in that reports translate mode and its magnet. The page's globals:
// ed, vp, pk, log, kernel, gizmo, THREE.
/* global window, document, ed, vp, log, kernel, gizmo, THREE */
import assert from 'node:assert/strict';
import { ORIGIN } from './launcher.js';

export async function openPickPage(page) {
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.evaluate(async () => {
    localStorage.setItem('plaxitor-low-power', '1');
    window.THREE = await import('/vendor/three.module.js');
    const { setupEditor } = await import('/editor.js');
    const { setupViewport } = await import('/viewport.js');
    const { setupPicking } = await import('/picking.js');
    const css = document.createElement('link');
    css.rel = 'stylesheet';
    css.href = '/desktop-editor.css';
    await new Promise((resolve, reject) => {
      css.onload = resolve;
      css.onerror = () => reject(new Error('no style sheet'));
      document.head.append(css);
    });
    const style = document.createElement('style');
    style.textContent = '.editor-view { position: relative; width: 800px; height: 500px; min-height: 0; } .viewport-layout, .viewport-main { width: 100%; height: 100%; }';
    document.head.append(style);
    window.log = { toasts: [], dimensions: [], panels: [], clock: 0 };
    document.addEventListener('plaxitor:edit-dimension', (e) => log.dimensions.push(e.detail.axis));
    document.addEventListener('plaxitor:mobile-panel', (e) => log.panels.push(e.detail));
    // the stand-in kernel: a box of the body's size with its six faces; the
    // edges are the test's (window.kernel.edges, in the body's frame)
    window.kernel = { edges: [] };
    const result = (size) => {
      const g = new THREE.BoxGeometry(...size);
      const lines = kernel.edges.flat(2);
      return {
        size,
        mesh: {
          vertices: Array.from(g.getAttribute('position').array), normals: Array.from(g.getAttribute('normal').array), triangles: Array.from(g.index.array),
          faceGroups: g.groups.map((group, i) => ({ start: group.start, count: group.count, faceId: `f${i}` })),
        },
        faces: g.groups.map((_, i) => ({ id: `f${i}`, index: i })),
        edges: kernel.edges.map(([a, b], i) => ({ id: `e${i}`, index: i, length: Math.hypot(b[0] - a[0], b[1] - a[1], b[2] - a[2]) })),
        edgeMesh: { lines, edgeGroups: kernel.edges.map((_, i) => ({ start: i * 2, count: 2, edgeId: `e${i}` })) },
      };
    };
    const createCADClient = ({ status }) => ({
      async analyze(root) {
        status('working');
        await new Promise((r) => setTimeout(r, 5));
        status('ready');
        return result(root.size ?? [20, 20, 20]);
      },
      cancel() {},
    });
    window.gizmo = { snap: 0, posSnap: () => gizmo.snap, hitsHandle: () => false, isEnabled: () => true, mode: () => 'translate' };
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    window.ed = setupEditor({
      root,
      createCADClient,
      toast: (t) => log.toasts.push(t),
      getSettings: () => ({ unit: 'mm', precision: 1 }),
      view: (c) => (window.vp = setupViewport(c)),
      picking: (c) => (window.pk = setupPicking(c, {
        gizmo: () => gizmo, isDesktop: () => log.desktop !== false, dimensionsOn: () => log.labels === true, now: () => log.clock,
      })),
    });
    ed.setVisible(true);
  });
}

// A new document and a camera looking from `from` at `target`.
export async function pickScene(page, bodies, from, target = [0, 10, 0]) {
  await page.evaluate(({ bodies, from, target }) => {
    ed.load(bodies);
    vp.controls.enableDamping = false;
    vp.controls.target.set(...target);
    vp.camera().position.set(...from);
    vp.controls.update();
    vp.tick();
    log.toasts.length = 0;
  }, { bodies, from, target });
}

// Page pixels of a world point (the bar above the view changes its height).
export async function pagePoint(page, point) {
  const p = await page.evaluate((q) => ed.toScreen(q), point);
  assert.equal(p.visible, true);
  const canvasBox = await page.locator('canvas.editor-canvas').boundingBox();
  return [canvasBox.x + p.x, canvasBox.y + p.y];
}
