// The editor's 3D view in chromium (SwiftShader) through the launcher: the
// editor on a plain page of the client's origin with the real view seam
// and a stand-in kernel that can be held back. Every context is closed
// after its test.
/* global ed, vp, log, kernel, THREE, boxResult, projectA, projectB */
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, createProject, doc, editorStyles, frames, ready, screen } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();
const LIMIT = { timeout: 120_000 };

const TOASTS = {
  wireOn: 'Drátový pohled zapnutý',
  wireOff: 'Plný pohled',
  clay: 'Povrch MatCap: Hlína',
  standard: 'Standardní barvy a materiály',
  orthoOn: 'Ortografický pohled (Ortho — bez zkreslení)',
  orthoOff: 'Perspektivní pohled',
  symmetryOn: 'Osa symetrie X = 0 zapnuta',
  overhangOn: 'Analýza převisů (>45°) a tenkých stěn zapnuta',
  overhangOff: 'Analýza tisku vypnuta',
  planFailed: '2D náhled se nepodařilo otevřít. 3D zůstává dostupné.',
};

// The page with the header's layout switch and an 800 × 500 editor.
// `lowPower` is stored before the view starts ("1", "0", null for the
// automatic choice, "keep" for what the last page stored).
async function viewPage(browser, { lowPower = '1', context: reuse } = {}) {
  const context = reuse ?? await browser.newContext({ viewport: { width: 1200, height: 900 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await editorStyles(page);
  await page.evaluate(async (stored) => {
    if (stored === null) localStorage.removeItem('plaxitor-low-power');
    else if (stored !== 'keep') localStorage.setItem('plaxitor-low-power', stored);
    window.THREE = await import('/vendor/three.module.js');
    const { setupEditor } = await import('/editor.js');
    const { setupViewport } = await import('/viewport.js');
    window.log = { toasts: [], states: [] };
    document.addEventListener('plaxitor:view-state', (e) => log.states.push(e.detail));
    window.kernel = { hold: false, waiting: [], release(r) { for (const w of this.waiting.splice(0)) w.resolve(r); } };
    // a kernel box of the body's size, in millimetres around its centre,
    // with its six faces and one edge along X at the bottom back
    window.boxResult = (size) => {
      const g = new THREE.BoxGeometry(...size);
      const [x, y, z] = size.map((v) => v / 2);
      return {
        size,
        mesh: {
          vertices: Array.from(g.getAttribute('position').array), normals: Array.from(g.getAttribute('normal').array), triangles: Array.from(g.index.array),
          faceGroups: g.groups.map((group, i) => ({ start: group.start, count: group.count, faceId: `f${i}` })),
        },
        faces: g.groups.map((_, i) => ({ id: `f${i}`, index: i })),
        edges: [{ id: 'e0', index: 0 }],
        edgeMesh: { lines: [-x, -y, -z, x, -y, -z], edgeGroups: [{ start: 0, count: 2, edgeId: 'e0' }] },
      };
    };
    const createCADClient = ({ status }) => ({
      analyze(root) {
        status('working');
        return new Promise((resolve, reject) => {
          if (kernel.hold) kernel.waiting.push({ resolve, reject });
          else resolve(boxResult(root.size ?? [10, 10, 10]));
        }).finally(() => status('ready'));
      },
      cancel() {
        for (const w of kernel.waiting.splice(0)) w.reject(new Error('Výpočet zrušen.'));
      },
    });
    const header = document.createElement('div');
    header.className = 'view-switch';
    header.hidden = true;
    header.innerHTML = '<button type="button" data-view="3d">3D</button><button type="button" data-view="2d">2D</button><button type="button" data-view="both">Obojí</button>';
    const root = document.createElement('div');
    document.body.replaceChildren(header, root);
    window.ed = setupEditor({
      root,
      createCADClient,
      toast: (t) => log.toasts.push(t),
      getSettings: () => ({ unit: 'mm', precision: 1 }),
      view: (context) => (window.vp = setupViewport(context)),
    });
    ed.setVisible(true);
  }, lowPower);
  return { context, page, errors };
}

const viewSet = (page, detail) => page.evaluate((d) => document.dispatchEvent(new CustomEvent('plaxitor:view-set', { detail: d })), detail);
const lastState = async (page) => {
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:view-request')));
  return page.evaluate(() => log.states.at(-1));
};

test('view events, toasts and storage across a reload; low power switches itself on', LIMIT, async () => {
  let { page } = {};
  const opened = await viewPage(openClient.shared.browser, { lowPower: null });
  const { context, errors } = opened;
  page = opened.page;
  try {
    // SwiftShader: low power by itself, nothing stored
    assert.equal((await lastState(page)).lowPower, true);
    assert.equal(await page.evaluate(() => localStorage.getItem('plaxitor-low-power')), null);
    await page.evaluate(() => ed.load([{ id: 'r1', type: 'box', name: 'A', color: '#ff0000', size: [20, 20, 20], pos: [0, 10, 0], rot: [0, 0, 0], holes: [] }]));
    await viewSet(page, { shading: 'wire' });
    await viewSet(page, { shading: 'clay' });
    await viewSet(page, { shading: 'solid' });
    await viewSet(page, { ortho: true });
    await viewSet(page, { ortho: false });
    await viewSet(page, { symmetry: true });
    await viewSet(page, { shading: 'material', colorBy: 'random', texture: 'layers', layer: 0.12, edges: true, lowPower: false });
    assert.deepEqual(await page.evaluate(() => log.toasts), [
      TOASTS.wireOn, TOASTS.wireOff, TOASTS.clay, TOASTS.standard, TOASTS.orthoOn, TOASTS.orthoOff, TOASTS.symmetryOn,
    ]);
    const state = await page.evaluate(() => log.states.at(-1));
    assert.deepEqual(state, {
      shading: 'material', xray: false, shadows: true, edges: true, colorBy: 'random', texture: 'layers', layer: 0.12,
      lowPower: false, overhang: false, grid: true, ortho: false, symmetry: true, solo: false,
    });
    // the menu shows the state and sends view-set
    assert.equal(await page.getAttribute('[data-shading="material"]', 'aria-pressed'), 'true');
    await page.click('#view-menu summary');
    await page.click('#view-xray');
    assert.equal((await lastState(page)).xray, true);
    const colour = () => page.evaluate(() => `#${vp.objects()[0].material.color.getHexString()}`);
    const first = await colour();
    assert.notEqual(first, '#ff0000');

    for (const reload of [1, 2]) {
      await page.close();
      ({ page } = await viewPage(null, { lowPower: 'keep', context }));
      await page.evaluate(() => ed.load([{ id: 'r1', type: 'box', name: 'A', color: '#ff0000', size: [20, 20, 20], pos: [0, 10, 0], rot: [0, 0, 0], holes: [] }]));
      const again = await lastState(page);
      assert.equal(again.shading, 'material', `reload ${reload}`);
      assert.equal(again.colorBy, 'random');
      assert.equal(again.texture, 'layers');
      assert.equal(again.lowPower, false, 'the stored choice wins over the automatic one');
      assert.equal(again.symmetry, false, 'the symmetry guide is no view option');
      assert.equal(await colour(), first, 'the same random colour after a reload');
    }
    // a stored wire view starts solid; corrupt text gives the defaults
    await viewSet(page, { shading: 'wire' });
    assert.equal(JSON.parse(await page.evaluate(() => localStorage.getItem('plaxitor-view-v1'))).shading, 'wire');
    await page.close();
    ({ page } = await viewPage(null, { context }));
    assert.equal((await lastState(page)).shading, 'solid');
    await page.evaluate(() => localStorage.setItem('plaxitor-view-v1', '{"colorBy":'));
    await page.close();
    ({ page } = await viewPage(null, { context }));
    const fresh = await lastState(page);
    assert.equal(fresh.colorBy, 'part');
    assert.equal(fresh.lowPower, true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('low power draws no shadow; a pending body is translucent wire, casts none and is not picked', LIMIT, async () => {
  const { page, context, errors } = await viewPage(openClient.shared.browser, { lowPower: '1' });
  try {
    await page.evaluate(() => {
      kernel.hold = true;
      ed.load([
        { id: 'b', type: 'box', name: 'B', color: '#63b5a0', size: [40, 40, 40], pos: [40, 20, 0], rot: [0, 0, 0], holes: [] },
        { id: 'c', type: 'cad', name: 'C', color: '#63b5a0', size: [10, 20, 30], pos: [0, 10, 0], rot: [0, 0, 0], cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } } },
      ]);
    });
    const shadows = () => page.evaluate(() => {
      const sun = vp.scene.children.find((o) => o.isDirectionalLight);
      const catcher = vp.scene.getObjectByName('shadow-catcher');
      return { sun: sun.castShadow, catcher: catcher.visible, bodies: vp.objects().map((m) => m.castShadow), ratio: ed.renderer?.getPixelRatio() };
    });
    assert.deepEqual(await shadows(), { sun: false, catcher: false, bodies: [false], ratio: 0.75 });
    const pending = await page.evaluate(() => vp.pendingObjects().map((m) => ({ id: m.userData.id, wire: m.material.wireframe, opacity: m.material.opacity, cast: m.castShadow })));
    assert.deepEqual(pending, [{ id: 'c', wire: true, opacity: 0.3, cast: false }]);
    assert.deepEqual(await page.evaluate(() => vp.objects().map((m) => m.userData.id)), ['b']);
    // the status line over the view repeats the kernel's work
    await page.waitForSelector('.viewport-status:not([hidden])');
    assert.equal(await page.textContent('.viewport-status'), 'Počítám geometrii…');

    await viewSet(page, { lowPower: false });
    assert.deepEqual(await shadows(), { sun: true, catcher: true, bodies: [true], ratio: 1 });
    await viewSet(page, { shadows: false });
    assert.deepEqual(await shadows(), { sun: false, catcher: false, bodies: [false], ratio: 1 });

    // the kernel answers: the body becomes solid, pickable and casts a shadow
    await viewSet(page, { shadows: true });
    await page.evaluate(() => kernel.release(boxResult([10, 20, 30])));
    await page.waitForFunction(() => vp.pendingObjects().length === 0);
    await page.waitForSelector('.viewport-status', { state: 'hidden' });
    const solid = await page.evaluate(() => vp.objects().map((m) => ({ id: m.userData.id, wire: m.material.wireframe, transparent: m.material.transparent, cast: m.castShadow })));
    assert.deepEqual(solid, [{ id: 'b', wire: false, transparent: false, cast: true }, { id: 'c', wire: false, transparent: false, cast: true }]);

    // with the edges option: dark lines on the others, the kernel edges, the
    // selected CAD face and edge on the current exact body
    const marks = await page.evaluate(() => {
      document.dispatchEvent(new CustomEvent('plaxitor:view-set', { detail: { edges: true } }));
      document.querySelector('#editor-parts [data-id="c"] .part-choose').click();
      ed.cadTools.faceIndex = () => 2;
      ed.cadTools.edgeIndices = () => [0];
      vp.draw();
      const describe = (m) => m.children.map((o) => ({
        kind: o.isInstancedMesh ? 'tubes' : o.isLineSegments ? 'lines' : 'face',
        colour: `#${o.material.color.getHexString()}`,
        opacity: o.material.opacity,
        onTop: !o.material.depthTest,
        count: o.isInstancedMesh ? o.count : (o.geometry.index?.count ?? o.geometry.getAttribute('position').count),
      }));
      const [b, c] = vp.objects();
      return { b: describe(b), c: describe(c) };
    });
    assert.deepEqual(marks.b, [{ kind: 'lines', colour: '#0b1017', opacity: 0.75, onTop: false, count: 24 }]);
    assert.deepEqual(marks.c, [
      { kind: 'lines', colour: '#ff8a15', opacity: 0.65, onTop: false, count: 2 },
      { kind: 'face', colour: '#e6c478', opacity: 0.55, onTop: true, count: 6 },
      { kind: 'lines', colour: '#ff7900', opacity: 1, onTop: true, count: 2 },
      { kind: 'tubes', colour: '#ff7900', opacity: 1, onTop: true, count: 1 },
    ]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('idle frames render nothing; GPU memory is back at baseline after repeated loads', LIMIT, async () => {
  const { page, context, errors } = await viewPage(openClient.shared.browser);
  try {
    await page.evaluate(async () => {
      const { encodePositions } = await import('/mesh-data.js');
      const p = new THREE.BoxGeometry(1, 1, 1).toNonIndexed().getAttribute('position').array;
      window.projectA = [
        { id: 'a1', type: 'box', name: 'A1', color: '#63b5a0', size: [40, 40, 40], pos: [0, 20, 0], rot: [0, 0, 0], holes: [], mirrorX: true },
        { id: 'a2', type: 'cylinder', name: 'A2', color: '#aa3344', size: [20, 30, 20], pos: [40, 15, 0], rot: [0, 0, 0], holes: [] },
        { id: 'a3', type: 'mesh', name: 'A3', color: '#8fa9c2', size: [10, 10, 10], pos: [-40, 5, 0], rot: [0, 0, 0], mesh: { encoding: 'float32-le', triangles: 12, positions: encodePositions(p) } },
        { id: 'a4', type: 'cad', name: 'A4', color: '#63b5a0', size: [10, 20, 30], pos: [0, 10, 60], rot: [0, 0, 0], cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } } },
      ];
      window.projectB = [{ id: 'b1', type: 'box', name: 'B1', color: '#63b5a0', size: [10, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0], holes: [] }];
    });
    await viewSet(page, { edges: true, overhang: true, texture: 'carbon' });
    const memory = async () => {
      await page.waitForFunction(() => vp.pendingObjects().length === 0);
      await frames(page, 3);
      return page.evaluate(() => ({ ...ed.renderer.info.memory }));
    };
    await page.evaluate(() => ed.load(projectA));
    const baseline = await memory();
    for (let i = 0; i < 4; i += 1) {
      await page.evaluate(() => ed.load(projectB));
      await memory();
      await page.evaluate(() => ed.load(projectA));
    }
    assert.deepEqual(await memory(), baseline);

    // idle: frames pass, nothing is rendered
    await frames(page, 10);
    const before = await page.evaluate(() => ({ renders: vp.renders(), gl: ed.renderer.info.render.frame }));
    await frames(page, 20);
    assert.deepEqual(await page.evaluate(() => ({ renders: vp.renders(), gl: ed.renderer.info.render.frame })), before);
    // a change renders once more
    await viewSet(page, { grid: false });
    await frames(page, 3);
    assert.ok(await page.evaluate((n) => vp.renders() > n, before.renders));
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('overhang view: colours, legend and toasts; a rotated body on the bed needs no supports', LIMIT, async () => {
  const { page, context, errors } = await viewPage(openClient.shared.browser);
  try {
    const legend = () => page.evaluate(() => (document.getElementById('view-legend').hidden ? null : document.getElementById('view-legend').textContent));
    // classes of the drawn triangles of a body, by colour
    const classes = (id) => page.evaluate((bodyId) => {
      const names = { '0.18,0.83,0.75': 'safe', '0.96,0.62,0.04': 'warning', '0.94,0.27,0.27': 'critical', '0.66,0.33,0.97': 'thin' };
      const mesh = vp.objects().find((m) => m.userData.id === bodyId && !m.userData.twin);
      const c = mesh.geometry.getAttribute('color').array;
      const count = {};
      for (let i = 0; i < c.length; i += 9) {
        const key = names[[c[i], c[i + 1], c[i + 2]].map((v) => Math.round(v * 100) / 100).join(',')];
        count[key] = (count[key] ?? 0) + 1;
      }
      return count;
    }, id);
    // a tall box turned onto its side, lying on the bed (its pos Y minus half its size Y is −15)
    await page.evaluate(() => ed.load([
      { id: 'lying', type: 'box', name: 'Ležící', color: '#63b5a0', size: [10, 40, 30], pos: [0, 5, 0], rot: [0, 0, 90], holes: [] },
      { id: 'plate', type: 'box', name: 'Deska', color: '#63b5a0', size: [40, 0.5, 30], pos: [60, 0.25, 0], rot: [0, 0, 0], holes: [] },
    ]));
    await page.click('#view-menu summary');
    await page.click('#view-overhang');
    assert.equal(await page.evaluate(() => log.toasts.at(-1)), TOASTS.overhangOn);
    assert.deepEqual(await classes('lying'), { safe: 12 });
    assert.deepEqual(await classes('plate'), { thin: 12 });
    assert.equal(await legend(), '>55° 0 % · 45° 0 % · Tenká stěna · Bez podpor ✓');

    // a box on the bed with a raised box: the raised underside is red
    await page.evaluate(() => ed.load([
      { id: 'floor', type: 'box', name: 'Dole', color: '#63b5a0', size: [20, 20, 20], pos: [0, 10, 0], rot: [0, 0, 0], holes: [] },
      { id: 'raised', type: 'box', name: 'Nahoře', color: '#63b5a0', size: [20, 20, 20], pos: [40, 30, 0], rot: [0, 0, 0], holes: [], mirrorX: true },
    ]));
    assert.deepEqual(await classes('floor'), { safe: 12 });
    assert.deepEqual(await classes('raised'), { safe: 10, critical: 2 });
    // its mirror twin is analysed like it: 4 of 36 triangles are critical
    assert.equal(await legend(), '>55° 11 % · 45° 0 % · Nutné podpory');
    await page.click('#view-overhang');
    assert.equal(await page.evaluate(() => log.toasts.at(-1)), TOASTS.overhangOff);
    assert.equal(await legend(), null);
    assert.equal(await page.evaluate(() => Boolean(vp.objects()[0].geometry.getAttribute('color'))), false);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('ortho keeps the apparent size; layouts follow the header switch; a refused plan leaves the layout', LIMIT, async () => {
  const { page, context, errors } = await viewPage(openClient.shared.browser);
  try {
    await page.evaluate(() => ed.load([{ id: 'a', type: 'box', name: 'A', color: '#63b5a0', size: [40, 40, 40], pos: [0, 20, 0], rot: [0, 0, 0], holes: [] }]));
    // screen distance of two points 20 mm apart across the view at the target
    const span = () => page.evaluate(() => {
      const camera = vp.camera();
      camera.updateMatrixWorld(true);
      const side = new THREE.Vector3(1, 0, 0).applyQuaternion(camera.quaternion);
      const a = vp.controls.target.clone().addScaledVector(side, -10).project(camera);
      const b = vp.controls.target.clone().addScaledVector(side, 10).project(camera);
      return Math.hypot(a.x - b.x, a.y - b.y);
    });
    const perspective = await span();
    await viewSet(page, { ortho: true });
    assert.equal(await page.evaluate(() => vp.camera().isOrthographicCamera), true);
    assert.ok(Math.abs((await span()) / perspective - 1) < 0.01, 'same size in ortho');
    await viewSet(page, { ortho: false });
    assert.ok(Math.abs((await span()) / perspective - 1) < 0.01, 'same size back in perspective');

    // focus, a standard view and the CAD result preview with its remembered camera
    const camera = () => page.evaluate(() => ({
      position: vp.camera().position.toArray().map((v) => Math.round(v * 1000) / 1000),
      target: vp.controls.target.toArray().map((v) => Math.round(v * 1000) / 1000),
    }));
    await page.evaluate(() => vp.focus('a'));
    assert.equal(await page.evaluate(() => log.toasts.at(-1)), 'Vycentrováno na: A');
    assert.deepEqual((await camera()).target, [0, 20, 0]);
    await page.evaluate(() => vp.standardView('top'));
    const top = await camera();
    assert.ok(top.position[1] - top.target[1] > 39 && Math.abs(top.position[0] - top.target[0]) < 1e-3, JSON.stringify(top));
    const preview = await page.evaluate(() => {
      vp.showResult({ ...boxResult([10, 20, 30]), origin: [0, 10, 0] }, { points: [[5, 20, 15], [5, 20, 0], [5, 20, -15]], centre: [0, 10, 0] });
      const during = { target: vp.controls.target.toArray(), hidden: vp.objects().every((m) => !m.visible) };
      vp.showResult({ ...boxResult([10, 20, 30]), origin: [0, 10, 0] }, { points: [[5, 0, 15], [5, 0, -15]], centre: [0, 10, 0] });
      vp.clearResult();
      return { ...during, shown: vp.objects().every((m) => m.visible) };
    });
    assert.deepEqual(preview, { target: [5, 20, 0], hidden: true, shown: true });
    assert.deepEqual(await camera(), top, 'the camera from before the first preview comes back');

    // a view that only gets lower keeps the model's apparent size
    const d0 = await page.evaluate(() => vp.camera().position.distanceTo(vp.controls.target));
    await page.evaluate(() => { document.querySelector('.editor-view').style.height = '250px'; });
    await page.waitForFunction((d) => Math.abs(vp.camera().position.distanceTo(vp.controls.target) - d) > 1, d0);
    assert.ok(Math.abs(await page.evaluate(() => vp.camera().position.distanceTo(vp.controls.target)) / d0 - 0.5) < 0.01);

    assert.equal(await page.isVisible('.view-switch'), true);
    const layout = () => page.evaluate(() => document.querySelector('.viewport-layout').dataset.layout);
    await page.click('[data-view="2d"]');
    assert.equal(await layout(), '2d');
    await page.waitForSelector('.viewport-plan canvas.plan-canvas', { state: 'visible' });
    await page.click('[data-view="both"]');
    assert.equal(await layout(), 'split');
    assert.equal(await page.getAttribute('[data-view="both"]', 'aria-pressed'), 'true');
    await page.focus('.viewport-divider');
    for (const [key, share] of [['ArrowRight', '55'], ['End', '75'], ['ArrowRight', '75'], ['Home', '25'], ['ArrowLeft', '25']]) {
      await page.keyboard.press(key);
      assert.equal(await page.getAttribute('.viewport-divider', 'aria-valuenow'), share, key);
    }
    // the plan draws the bodies
    assert.equal(await page.evaluate(() => vp.plan().meshes().length), 1);
    await page.click('[data-view="3d"]');
    assert.equal(await layout(), '3d');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
  // a browser that refuses a second graphics context
  const refused = await viewPage(openClient.shared.browser);
  try {
    await refused.page.evaluate(() => {
      HTMLCanvasElement.prototype.getContext = () => null;
    });
    await refused.page.click('[data-view="2d"]');
    assert.equal(await refused.page.evaluate(() => log.toasts.at(-1)), TOASTS.planFailed);
    assert.equal(await refused.page.evaluate(() => document.querySelector('.viewport-layout').dataset.layout), '3d');
    assert.equal(await refused.page.getAttribute('[data-view="2d"]', 'aria-pressed'), null);
  } finally {
    await refused.context.close();
  }
});

test('the whole client draws its card pictures with the editor\'s one WebGL context', LIMIT, async () => {
  // every WebGL context the page makes is counted
  const init = () => {
    window.glContexts = 0;
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
      const made = original.call(this, kind, ...rest);
      if (made && /webgl/.test(kind) && !this.dataset.counted) {
        this.dataset.counted = '1';
        window.glContexts += 1;
      }
      return made;
    };
  };
  const { page, context, errors } = await openClient({ init });
  try {
    await createProject(page, 'Obrázek', doc('A', 'B'));
    await page.reload();
    await ready(page);
    await page.evaluate(() => { location.hash = 'projects'; });
    await screen(page, 'projects');
    const src = await page.waitForFunction(() => document.querySelector('.card img.card-picture')?.src, null, { timeout: 60_000 });
    assert.match(await src.jsonValue(), /^data:image\/jpeg;base64,/);
    assert.equal(await page.evaluate(() => window.glContexts), 1);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the editor\'s thumbnail matches the card renderer\'s and leaves the view untouched; the screenshot', LIMIT, async () => {
  const { page, context, errors } = await viewPage(openClient.shared.browser);
  try {
    const result = await page.evaluate(async () => {
      const bodies = [
        { id: 'a', type: 'box', name: 'A', color: '#63b5a0', size: [40, 40, 40], pos: [0, 20, 0], rot: [0, 0, 0], holes: [] },
        { id: 'b', type: 'cylinder', name: 'B', color: '#aa3344', size: [20, 30, 20], pos: [40, 15, 0], rot: [0, 0, 30], holes: [] },
      ];
      ed.load(bodies);
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      const { setupProjectThumbnails } = await import('/project-pictures.js');
      const card = setupProjectThumbnails(new THREE.WebGLRenderer({ canvas: document.createElement('canvas') }));
      const canvas = ed.renderer.domElement;
      const before = { camera: vp.camera().position.toArray(), target: vp.controls.target.toArray(), image: canvas.toDataURL('image/png'), renders: vp.renders() };
      const mine = await ed.thumbnail(bodies);
      const theirs = await card(bodies);
      const pixels = async (src) => {
        const img = new Image();
        img.src = src;
        await img.decode();
        const c = document.createElement('canvas');
        c.width = img.width;
        c.height = img.height;
        const g = c.getContext('2d');
        g.drawImage(img, 0, 0);
        return { size: [img.width, img.height], data: g.getImageData(0, 0, img.width, img.height).data };
      };
      const a = await pixels(mine);
      const b = await pixels(theirs);
      let worst = 0;
      for (let i = 0; i < a.data.length; i += 1) worst = Math.max(worst, Math.abs(a.data[i] - b.data[i]));
      const after = { camera: vp.camera().position.toArray(), target: vp.controls.target.toArray(), image: canvas.toDataURL('image/png'), renders: vp.renders() };
      const shot = {};
      document.dispatchEvent(new CustomEvent('plaxitor:screenshot', { detail: shot }));
      const expected = canvas.toDataURL('image/jpeg', 0.82);
      const shotPixels = await pixels(shot.image);
      return {
        jpeg: mine.startsWith('data:image/jpeg'), size: a.size, worst, sameAsCard: mine === theirs,
        untouched: JSON.stringify(before) === JSON.stringify(after),
        shot: shot.image === expected, shotSize: shotPixels.size, canvasSize: [canvas.width, canvas.height],
        empty: await ed.thumbnail([]),
      };
    });
    assert.equal(result.jpeg, true);
    assert.deepEqual(result.size, [240, 200]);
    assert.ok(result.sameAsCard || result.worst <= 8, `largest pixel difference ${result.worst}`);
    assert.equal(result.untouched, true);
    assert.equal(result.shot, true);
    assert.deepEqual(result.shotSize, result.canvasSize);
    assert.equal(result.empty, null);

    // the photo underlay: placed once its image has loaded; a newer one wins
    const underlay = await page.evaluate(async () => {
      const picture = (colour) => {
        const c = document.createElement('canvas');
        c.width = 8;
        c.height = 8;
        const g = c.getContext('2d');
        g.fillStyle = colour;
        g.fillRect(0, 0, 8, 8);
        return c.toDataURL('image/jpeg');
      };
      // every image the view loads reports, one task after its load handlers ran
      const loaded = [];
      const NativeImage = window.Image;
      window.Image = class extends NativeImage {
        constructor(...args) {
          super(...args);
          this.addEventListener('load', () => setTimeout(() => loaded.push(this.src)));
        }
      };
      const base = { width: 120, depth: 80, x: 10, z: -5, angle: 30, opacity: 40, visible: true };
      ed.setUnderlay({ ...base, image: picture('#ff0000'), width: 999 });
      ed.setUnderlay({ ...base, image: picture('#00ff00') });
      const found = () => vp.scene.getObjectByName('underlay');
      // both images have loaded: the older one had its chance to be placed
      while (loaded.length < 2) await new Promise((r) => requestAnimationFrame(r));
      window.Image = NativeImage;
      const group = found();
      const plane = group.children[0];
      const out = {
        count: vp.scene.children.filter((o) => o.name === 'underlay').length,
        position: group.position.toArray(),
        angle: Math.round(THREE.MathUtils.radToDeg(group.rotation.y)),
        size: [plane.geometry.parameters.width, plane.geometry.parameters.height],
        opacity: plane.material.opacity,
      };
      ed.setUnderlay({ ...base, image: picture('#0000ff'), visible: false });
      out.hidden = !found();
      return out;
    });
    assert.deepEqual(underlay, { count: 1, position: [10, -0.04, -5], angle: 30, size: [120, 80], opacity: 0.6, hidden: true });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
