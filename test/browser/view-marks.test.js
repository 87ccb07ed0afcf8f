// What the 3D view shows and offers at once, in chromium through the
// launcher: a picked edge and a face under the mouse change the view's
// pixels with the camera unmoved, the plan draws right after "2D", an empty
// project frames the whole bed and an added part keeps the bed in sight
// (the editor page of the picking tests, a mouse without touch); Numpad 0,
// Esc on the view menu, a toast beside the view's controls and a parameter
// typed into a size field (the whole client).
/* global ed, vp, pk, kernel, THREE */
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, screen, toastSays } from '../support/client.js';
import { openPickPage, pickScene, pagePoint } from '../support/pick-page.js';

const openClient = clientsOfOneBrowser();
const LIMIT = { timeout: 120_000 };
const box = (id, pos, extra = {}) => ({ id, type: 'box', name: `Kvádr ${id}`, color: '#8fa9c2', size: [20, 20, 20], pos, rot: [0, 0, 0], holes: [], ...extra });

async function editorPage() {
  const context = await openClient.shared.browser.newContext({ viewport: { width: 1000, height: 800 } });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await openPickPage(page);
  return { context, page, errors };
}

const cameraOf = (page) => page.evaluate(() => [...vp.camera().position.toArray(), ...vp.controls.target.toArray()].map((v) => Math.round(v * 1e6) / 1e6));
const shot = (page) => page.locator('canvas.editor-canvas').screenshot();

// A drawing of the view after the next render (renders counted by the view).
async function afterRender(page, before) {
  await page.waitForFunction((n) => vp.renders() > n, before);
  return shot(page);
}

test('a picked edge and a face under the mouse change the view\'s pixels, the camera unmoved', LIMIT, async () => {
  const { context, page, errors } = await editorPage();
  try {
    await page.evaluate(() => { kernel.edges = [[[-10, 10, 10], [10, 10, 10]]]; });
    await pickScene(page, [box('a', [0, 10, 0])], [60, 120, 160]);
    assert.equal(await page.evaluate(() => ed.cadTools.enterMode('face')), true);
    await page.mouse.move(2, 2); // outside the view
    let renders = await page.evaluate(() => { vp.invalidate(); return vp.renders(); });
    const plain = await afterRender(page, renders);
    const camera = await cameraOf(page);

    // hovering the top face marks it; nothing is picked by it
    renders = await page.evaluate(() => vp.renders());
    const [x, y] = await pagePoint(page, [0, 20, 0]);
    await page.mouse.move(x, y);
    await page.waitForFunction(() => vp.hover()?.face === 2);
    const hovered = await afterRender(page, renders);
    assert.equal(hovered.equals(plain), false, 'the hovered face shows');
    assert.equal(await page.evaluate(() => ed.cadTools.faceIndex()), null);
    // moving over the same face draws nothing again; the next face draws once
    renders = await page.evaluate(() => vp.renders());
    for (const [dx, dy] of [[3, 1], [-2, 2], [1, -3]]) {
      const checks = await page.evaluate(() => pk.state().hoverChecks);
      await page.mouse.move(x + dx, y + dy);
      await page.waitForFunction((n) => pk.state().hoverChecks > n, checks);
    }
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.evaluate(() => vp.renders()), renders, 'no drawing while the same face stays under the mouse');
    const [fx, fy] = await pagePoint(page, [0, 10, 10]);
    await page.mouse.move(fx, fy);
    await page.waitForFunction(() => vp.hover()?.face === 4);
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.equal(await page.evaluate(() => vp.renders()), renders + 1, 'one drawing for the new face');
    // leaving the view takes the mark away again
    renders = await page.evaluate(() => vp.renders());
    await page.mouse.move(2, 2);
    await page.waitForFunction(() => vp.hover() === null);
    assert.equal((await afterRender(page, renders)).equals(plain), true);

    // a clicked edge shows as soon as it is picked (pointer outside, no mark of hovering)
    assert.equal(await page.evaluate(() => ed.cadTools.enterMode('edge')), true);
    const [ex, ey] = await pagePoint(page, [0, 20, 10]);
    await page.mouse.move(ex, ey);
    await page.waitForFunction(() => vp.hover()?.edge === 0);
    await page.mouse.down();
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => ed.cadTools.edgeIndices()), [0]);
    renders = await page.evaluate(() => vp.renders());
    await page.mouse.move(2, 2);
    await page.waitForFunction(() => vp.hover() === null);
    const picked = await afterRender(page, renders);
    assert.equal(picked.equals(plain), false, 'the picked edge shows');
    assert.deepEqual(await cameraOf(page), camera, 'the camera did not move');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('the plan has pixels right after "2D"; an empty project frames the bed, an added part keeps it in sight', LIMIT, async () => {
  const { context, page, errors } = await editorPage();
  try {
    // the bed's corners and a box's corners in the camera's terms (-1 … 1 inside the view)
    const extent = (boxes) => page.evaluate((list) => {
      const camera = vp.camera();
      camera.updateMatrixWorld(true);
      let most = 0;
      for (const [min, max] of list) {
        for (const i of [0, 1, 2, 3, 4, 5, 6, 7]) {
          const p = new THREE.Vector3(i & 1 ? max[0] : min[0], i & 2 ? max[1] : min[1], i & 4 ? max[2] : min[2]).project(camera);
          most = Math.max(most, Math.abs(p.x), Math.abs(p.y));
        }
      }
      return most;
    }, boxes);
    const bed = [[-127.5, 0, -127.5], [127.5, 0, 127.5]];
    await page.evaluate(() => ed.load([]));
    await page.evaluate(() => vp.tick());
    const empty = await extent([bed]);
    assert.ok(empty < 1 && empty > 0.5, `the whole bed, filling the view: ${empty}`);
    await page.click('#editor-add-box');
    const added = await page.evaluate(() => ed.bodiesSnapshot()[0]);
    const half = added.size.map((v) => v / 2);
    const part = [added.pos.map((v, i) => v - half[i]), added.pos.map((v, i) => v + half[i])];
    assert.ok(await extent([bed, part]) < 1, 'the part and the bed in view');

    // the plan draws at once: its middle shows the part, no wheel turned
    await page.evaluate(() => vp.setLayout('2d'));
    await page.waitForFunction(() => {
      const plan = vp.plan()?.canvas;
      if (!plan?.width) return false;
      const probe = document.createElement('canvas');
      probe.width = plan.width;
      probe.height = plan.height;
      const g = probe.getContext('2d');
      g.drawImage(plan, 0, 0);
      const [r, gr, b, a] = g.getImageData(plan.width >> 1, plan.height >> 1, 1, 1).data;
      // not blank, not the bare background (#0e141e)
      return a > 0 && Math.abs(r - 0x0e) + Math.abs(gr - 0x14) + Math.abs(b - 0x1e) > 24;
    }, null, { timeout: 10_000 });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('Numpad 0 and the ISO button give the isometric view; a parameter typed into a size field binds it', LIMIT, async () => {
  const { context, page, errors } = await openClient({ options: { viewport: { width: 1440, height: 900 } } });
  try {
    await page.click('#new-project');
    await page.waitForSelector('#name-dialog[open]');
    await page.fill('#name-input', 'Parametry');
    await page.click('#name-submit');
    await screen(page, 'editor');
    await page.click('#editor-add-box');
    // where the camera looks from, read off the view cube (it turns with the camera)
    const lookingFrom = () => page.evaluate(() => {
      const m = document.querySelector('#view-cube .view-cube-body').style.transform.match(/matrix3d\(([^)]+)\)/);
      const e = m[1].split(',').map(Number);
      const d = [e[2], -e[6], e[10]];
      const n = Math.hypot(...d);
      return d.map((v) => Math.round((v / n) * 1000) / 1000 + 0);
    });
    const iso = [1, 0.85, 1].map((v) => Math.round((v / Math.hypot(1, 0.85, 1)) * 1000) / 1000);
    await page.click('#view-cube-top');
    assert.notDeepEqual(await lookingFrom(), iso);
    await page.locator('canvas.editor-canvas').hover();
    await page.keyboard.press('Numpad0');
    assert.deepEqual(await lookingFrom(), iso);
    await page.keyboard.press('Numpad1');
    assert.deepEqual(await lookingFrom(), [0, 0, 1]);
    await page.click('#view-cube-iso');
    assert.deepEqual(await lookingFrom(), iso);

    // Esc closes the open view menu; a toast leaves the view cube and the gizmo bar clear
    await page.click('#view-menu > summary');
    assert.equal(await page.evaluate(() => document.getElementById('view-menu').open), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.evaluate(() => document.getElementById('view-menu').open), false);
    const overlaps = await page.evaluate(async () => {
      document.getElementById('view-cube').scrollIntoView({ block: 'end' });
      (await import('/app-dialogs.js')).toast('Hláška, která se nesmí položit přes ovládání pohledu.');
      const box = (e) => e.getBoundingClientRect();
      const t = box(document.getElementById('toast'));
      return ['#view-cube', '.gizmo-bar'].filter((sel) => {
        const r = box(document.querySelector(sel));
        return r.left < t.right && r.right > t.left && r.top < t.bottom && r.bottom > t.top;
      });
    });
    assert.deepEqual(overlaps, []);

    // a parameter, then its name in the width field: the size follows it, also when it changes
    const setParameter = async (value) => {
      await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:params')));
      await page.waitForSelector('#params-dialog[open]');
      await page.fill('#params-rows .params-name >> nth=0', 'tloustka');
      await page.fill('#params-rows .params-value >> nth=0', value);
      await page.click('#params-save');
      await page.waitForSelector('#params-dialog', { state: 'hidden' });
    };
    const body = () => page.evaluate(async () => (await import('/app-state.js')).shell.editor.bodiesSnapshot()[0]);
    await setParameter('7');
    await page.fill('#prop-size-0', 'tloustka*2');
    await page.press('#prop-size-0', 'Enter');
    await page.waitForFunction(async () => (await import('/app-state.js')).shell.editor.bodiesSnapshot()[0].size[0] === 14);
    assert.deepEqual((await body()).bindings, { '0|size.0': 'tloustka*2' });
    assert.equal(await page.getAttribute('#prop-size-0', 'title'), 'Vázáno na parametry: tloustka*2');
    await setParameter('5,5');
    await toastSays(page, 'Přepočítáno dílů: 1.');
    assert.equal((await body()).size[0], 11);
    // a plain number ends the binding; a name that is no parameter is refused
    await page.fill('#prop-size-0', '30');
    await page.press('#prop-size-0', 'Enter');
    await page.waitForFunction(async () => (await import('/app-state.js')).shell.editor.bodiesSnapshot()[0].size[0] === 30);
    assert.equal((await body()).bindings, undefined);
    await page.fill('#prop-size-0', 'sirka+1');
    await page.press('#prop-size-0', 'Enter');
    await toastSays(page, 'Parametr „sirka“ neexistuje.');
    assert.equal((await body()).size[0], 30);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
