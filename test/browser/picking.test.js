// Picking in chromium through the launcher: the editor with the real view
// and picking seams on a plain page of the client's origin, a stand-in
// kernel whose edges the test chooses, and a gizmo stand-in that reports
// translate mode and its magnet. Real mouse events and touch events (the
// DevTools protocol's touch input); one page for the whole file.
/* global ed, vp, pk, log, kernel, gizmo, THREE */
import test, { before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serving } from '../support/launcher.js';
import { launchChromium } from '../support/browser.js';
import { openPickPage, pickScene, pagePoint } from '../support/pick-page.js';

const LIMIT = { timeout: 120_000 };
const TEXTS = {
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  several: 'Pod tímto místem je více těles. Vyber ze seznamu.',
  paintOther: 'Maluj na právě vybraném tělese.',
  edgeChooser: 'Kterou hranu chceš vybrat?',
};

let app;
let browser;
let context;
let page;
const errors = [];

const box = (id, pos, extra = {}) => ({ id, type: 'box', name: `Kvádr ${id}`, color: '#8fa9c2', size: [20, 20, 20], pos, rot: [0, 0, 0], holes: [], ...extra });

before(async () => {
  app = await serving();
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1000, height: 800 }, hasTouch: true });
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e));
  await openPickPage(page);
});

after(async () => {
  await context?.close();
  await browser?.close();
  await app?.stop();
});

const scene = (bodies, from, target) => pickScene(page, bodies, from, target);
const at = (point) => pagePoint(page, point);

const selected = () => page.evaluate(() => ed.selectedId());
const depth = () => page.evaluate(() => ed.state().depth.undo);
const bodyOf = (id) => page.evaluate((i) => ed.bodiesSnapshot().find((b) => b.id === i), id);

async function click(point, moved = [0, 0]) {
  const [x, y] = await at(point);
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x + moved[0], y + moved[1], { steps: 2 });
  await page.mouse.up();
}

// A finger: down, moved by `moved` px, up (touch events of the protocol).
async function touch(point, moved = [0, 0]) {
  const [x, y] = await at(point);
  const cdp = await context.newCDPSession(page);
  try {
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    for (const f of [0.25, 0.5, 0.75, 1]) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: [{ x: x + moved[0] * f, y: y + moved[1] * f }] });
    }
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  } finally {
    await cdp.detach();
  }
}

// A finger dragging the point by a world offset (the pixels of both ends).
async function fingerDrag(point, offset) {
  const [x, y] = await at(point);
  const [x2, y2] = await at(point.map((v, i) => v + offset[i]));
  await touch(point, [x2 - x, y2 - y]);
}

// A mouse drag on the point by a world offset on the horizontal plane
// through it (the camera looks from above); released where it ended.
async function drag(point, offset, { hold } = {}) {
  const [x, y] = await at(point);
  const [x2, y2] = await at(point.map((v, i) => v + offset[i]));
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.move(x2, y2, { steps: 4 });
  const readout = await page.evaluate(() => {
    const r = document.getElementById('pick-readout');
    return r.hidden ? null : r.textContent;
  });
  if (hold) await hold();
  await page.mouse.up();
  return readout;
}

test('taps: mouse within 6 px, a finger within 10 px; anything more turns the camera and selects nothing', LIMIT, async () => {
  const cases = [
    // [input, moved px, selects B]
    [click, [5, 0], true],
    [click, [8, 0], false],
    [touch, [0, 8], true],
    [touch, [0, 12], false],
  ];
  for (const [input, moved, selects] of cases) {
    await scene([box('a', [-20, 10, 0]), box('b', [20, 10, 0])], [0, 60, 260]);
    assert.equal(await selected(), 'a');
    await input([20, 10, 10], moved);
    await page.waitForFunction(() => !ed.isBusy());
    assert.equal(await selected(), selects ? 'b' : 'a', `${input.name} ${moved}`);
  }
  // the seam's point conversion
  const point = await page.evaluate(() => {
    const p = ed.toScreen([20, 15, 10]);
    return ed.pickPoint(p.x, p.y);
  });
  assert.ok(Math.abs(point[0] - 20) < 0.2 && Math.abs(point[1] - 15) < 0.2 && point[2] === 10, String(point));
  assert.equal(await page.evaluate(() => ed.pickPoint(2, 2)), null);
  assert.deepEqual(errors, []);
});

test('bodies: a mirror twin counts as its body, two bodies open the chooser', LIMIT, async () => {
  // looking along −X: the body at X 30 hides its twin at X −30
  await scene([box('c', [0, 10, 80]), box('m', [30, 10, 0], { mirrorX: true })], [300, 10, 0]);
  await click([40, 10, 0]);
  assert.equal(await selected(), 'm');
  assert.deepEqual(await page.evaluate(() => pk.state().chooser), null);
  // two bodies in a row along the ray
  await scene([box('c', [0, 10, 80]), box('p', [30, 10, 0]), box('q', [-30, 10, 0])], [300, 10, 0]);
  await click([40, 10, 0]);
  assert.equal(await selected(), 'c');
  assert.deepEqual(await page.evaluate(() => pk.state().chooser), ['Kvádr p', 'Kvádr q']);
  assert.deepEqual(await page.evaluate(() => log.toasts), [TEXTS.several]);
  assert.equal(await page.textContent('#pick-chooser .pick-chooser-title'), 'Který díl chceš vybrat?');
  await page.click('#pick-chooser button:has-text("Kvádr q")');
  assert.equal(await selected(), 'q');
  assert.equal(await page.evaluate(() => pk.state().chooser), null);
  assert.deepEqual(await page.evaluate(() => log.panels.at(-1)), { panel: 'edit', open: true });
  // a tap on the plan selects the same way
  await scene([box('c', [0, 10, 80]), box('p', [30, 10, 0])], [300, 10, 0]);
  const spot = await page.evaluate(async () => {
    vp.setLayout('2d');
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const plan = vp.plan();
    plan.camera.updateMatrixWorld();
    const p = new THREE.Vector3(30, 20, 0).project(plan.camera);
    const r = plan.canvas.getBoundingClientRect();
    return [r.left + (p.x + 1) / 2 * plan.canvas.clientWidth, r.top + (1 - p.y) / 2 * plan.canvas.clientHeight];
  });
  await page.mouse.click(...spot);
  assert.equal(await selected(), 'p');
  await page.evaluate(() => vp.setLayout('3d'));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
});

test('the current body: its exact face, the size editor with labels on, a double tap focusing on phones', LIMIT, async () => {
  await scene([box('a', [0, 10, 0]), box('b', [40, 10, 0])], [60, 120, 160]);
  assert.equal(await page.evaluate(() => ed.cadTools.enterMode('face')), true);
  await page.evaluate(() => vp.tick());
  await click([0, 20, 0]); // the top face: the kernel's face 2
  assert.equal(await page.evaluate(() => ed.cadTools.faceIndex()), 2);
  await click([0, 10, 10]); // the front face: 4
  assert.equal(await page.evaluate(() => ed.cadTools.faceIndex()), 4);
  // labels on: a tap on a box's side asks for that size
  await page.evaluate(() => { log.labels = true; });
  await click([10, 12, 3]);
  await click([3, 20, 2]);
  assert.deepEqual(await page.evaluate(() => log.dimensions), [0, 1]);
  await page.evaluate(() => { log.labels = false; });
  // a second tap within 330 ms focuses, not on the desktop; a later one does not
  const focused = () => page.evaluate(() => log.toasts.filter((t) => t.startsWith('Vycentrováno na: ')));
  await page.evaluate(() => { log.clock = 10_000; });
  await click([0, 20, 0]);
  await page.evaluate(() => { log.clock = 10_331; });
  await click([0, 20, 0]);
  assert.deepEqual(await focused(), []);
  await page.evaluate(() => { log.desktop = false; log.clock = 20_000; });
  await click([0, 20, 0]);
  await page.evaluate(() => { log.clock = 20_330; });
  await click([0, 20, 0]);
  assert.deepEqual(await focused(), ['Vycentrováno na: Kvádr a']);
  await page.evaluate(() => { log.desktop = true; });
});

test('edges: two near ones go to the chooser, one hidden behind a face is never offered', LIMIT, async () => {
  // in the body's frame: two edges 1 mm apart on the front face, one inside the body
  await page.evaluate(() => {
    kernel.edges = [[[-10, 5, 10], [10, 5, 10]], [[-10, 4, 10], [10, 4, 10]], [[-10, 5.5, 0], [10, 5.5, 0]], [[-10, -8, 10], [-2, -8, 10]]];
  });
  await scene([box('e', [0, 10, 0], { size: [20, 20.5, 20] })], [0, 10, 200]);
  assert.equal(await page.evaluate(() => ed.cadTools.enterMode('edge')), true);
  await page.evaluate(() => vp.tick());
  await click([0, 15, 10]);
  assert.deepEqual(await page.evaluate(() => pk.state().chooser), ['Hrana 1 · 20,0 mm', 'Hrana 2 · 20,0 mm']);
  assert.equal(await page.textContent('#pick-chooser .pick-chooser-title'), TEXTS.edgeChooser);
  await page.click('#pick-chooser button:has-text("Hrana 2")');
  assert.deepEqual(await page.evaluate(() => ed.cadTools.edgeIndices()), [1]);
  // a lone edge is toggled at once; far from every edge: the hint
  await click([-6, 2, 10]);
  assert.deepEqual(await page.evaluate(() => ed.cadTools.edgeIndices()), [1, 3]);
  await click([8, -6, 10]);
  assert.equal(await page.evaluate(() => log.toasts.at(-1)), 'Přibliž model nebo vyber hranu ze seznamu v nabídce Vybrat.');
  // the hidden edge alone under the pointer (its own screen line) is not offered either
  await page.evaluate(() => {
    kernel.edges = [[[-10, 0, -10], [10, 0, -10]]];
  });
  await scene([box('h', [0, 10, 0], { size: [20, 20.5, 20] })], [0, 10, 200]);
  await page.evaluate(() => ed.cadTools.enterMode('edge'));
  await click([0, 10, 10]);
  assert.deepEqual(await page.evaluate(() => ed.cadTools.edgeIndices()), []);
  assert.equal(await page.evaluate(() => pk.state().chooser), null);
});

test('drags: nothing stored at the start, magnet steps, alignment winning, a locked body staying put', LIMIT, async () => {
  const top = [0, 300, 0.001];
  // released where it started: no undo step
  await scene([box('a', [0, 10, 0]), box('b', [61.5, 10, 0])], top, [0, 0, 0]);
  let steps = await depth();
  // (the sides on Z already line up with the other body's)
  assert.ok([null, '0 mm · ⟂ zarovnáno Z'].includes(await drag([0, 20, 0], [0, 0, 0])));
  assert.equal(await depth(), steps);
  assert.deepEqual((await bodyOf('a')).pos, [0, 10, 0]);
  // magnet at 5 mm: 12.6 → 15
  await page.evaluate(() => { gizmo.snap = 5; });
  const readout = await drag([0, 20, 0], [12.6, 0, -7.4], {
    hold: async () => assert.equal(await page.evaluate(() => pk.state().dragging), true),
  });
  assert.equal(readout, 'X +15,0 · Z −5,0 mm');
  assert.deepEqual((await bodyOf('a')).pos, [15, 10, -5]);
  assert.equal(await depth(), steps + 1);
  // 40.4 → 40 by the magnet; the right side at 50 is 1.5 mm from the other's left at 51.5: alignment wins
  await scene([box('a', [0, 10, 0]), box('b', [61.5, 10, 0])], top, [0, 0, 0]);
  assert.equal(await drag([0, 20, 0], [40.4, 0, 0.6]), 'X +41,5 mm · ⟂ zarovnáno X Z');
  assert.deepEqual((await bodyOf('a')).pos, [41.5, 10, 0]);
  // Alt: the magnet alone, no alignment
  await scene([box('a', [0, 10, 0]), box('b', [61.5, 10, 0])], top, [0, 0, 0]);
  await page.keyboard.down('Alt');
  assert.equal(await drag([0, 20, 0], [40.4, 0, 0.6]), 'X +40,0 mm');
  await page.keyboard.up('Alt');
  assert.deepEqual((await bodyOf('a')).pos, [40, 10, 0]);
  // a locked body: no drag, the message, nothing stored
  await scene([box('a', [0, 10, 0], { locked: true }), box('b', [61.5, 10, 0])], top, [0, 0, 0]);
  steps = await depth();
  await drag([0, 20, 0], [20, 0, 0]);
  assert.deepEqual((await bodyOf('a')).pos, [0, 10, 0]);
  assert.equal(await depth(), steps);
  assert.ok((await page.evaluate(() => log.toasts)).includes(TEXTS.locked));
  // move mode ("Tahat"), a finger: the camera-facing plane, no magnet, no readout
  await page.evaluate(() => { gizmo.mode = () => 'rotate'; });
  await scene([box('a', [0, 10, 0])], [0, 10, 300]);
  await page.click('#pick-move');
  assert.equal(await page.evaluate(() => pk.state().moveMode), true);
  steps = await depth();
  await fingerDrag([0, 10, 10], [12.34, 6, 0]);
  assert.equal(await depth(), steps + 1);
  const moved = (await bodyOf('a')).pos;
  assert.ok(Math.abs(moved[0] - 12.34) < 0.5 && Math.abs(moved[1] - 16) < 0.5 && moved[2] === 0, String(moved));
  await page.keyboard.press('Escape');
  assert.equal(await page.evaluate(() => pk.state().moveMode), false);
  await page.evaluate(() => { gizmo.mode = () => 'translate'; gizmo.snap = 0; });
});

test('measuring two points with vertex snapping; painting faces by their kernel keys', LIMIT, async () => {
  await scene([box('a', [0, 10, 0]), box('b', [40, 10, 0])], [0, 300, 0.001], [0, 0, 0]);
  await page.click('#pick-measure');
  assert.equal(await page.textContent('#pick-status'), 'Klepni na první bod modelu.');
  await page.check('#pick-snap-vertex');
  await click([-9, 20, -9]);
  assert.equal(await page.textContent('#pick-status'), 'První bod vybrán. Klepni na druhý.');
  await click([49, 20, 9]);
  assert.deepEqual(await page.evaluate(() => pk.state().points), [[-10, 20, -10], [50, 20, 10]]);
  assert.equal(await page.textContent('#pick-status'), 'Vzdálenost 63,246 mm · Rozdíly po osách v mm: X 60 · Y 0 · Z 20');
  assert.equal(await page.textContent('#pick-measure-label'), '63,246 mm');
  // the markers draw over everything in the measuring colour
  const marker = await page.evaluate(() => {
    const m = vp.scene.getObjectByName('measure').children[0];
    return { color: `#${m.material.color.getHexString()}`, depthTest: m.material.depthTest, radius: Math.round(m.geometry.parameters.radius * 1000) / 1000 };
  });
  assert.deepEqual(marker, { color: '#c75c30', depthTest: false, radius: 0.6 });
  // a third tap starts anew
  await click([0, 20, 0]);
  assert.equal((await page.evaluate(() => pk.state().points)).length, 1);
  await page.click('#pick-measure');
  assert.equal(await page.evaluate(() => vp.scene.getObjectByName('measure') ?? null), null);

  // painting an exact face: the kernel computes the faces first
  const steps = await depth();
  await page.fill('#pick-paint-color', '#123456');
  await page.click('#pick-paint');
  await page.waitForFunction(() => pk.state().painting);
  await page.evaluate(() => vp.tick());
  await click([3, 20, 2]);
  assert.deepEqual((await bodyOf('a')).faceColors, { 'c:2': '#123456' });
  assert.equal(await depth(), steps + 1);
  await click([-4, 20, 5]); // the same face, the same colour: no step
  assert.equal(await depth(), steps + 1);
  await click([40, 20, 0]);
  assert.equal(await page.evaluate(() => log.toasts.at(-1)), TEXTS.paintOther);
  await page.click('#pick-paint-clear');
  assert.equal((await bodyOf('a')).faceColors, undefined);
  assert.equal(await depth(), steps + 2);
  // the face chosen in the CAD face list
  await page.click('#pick-paint-face');
  assert.equal(await page.evaluate(() => log.toasts.at(-1)), 'Nejprve vyber CAD plochu klepnutím nebo ze seznamu.');
  await page.evaluate(() => ed.cadTools.pickFace(ed.bodiesSnapshot().find((b) => b.id === 'a'), 4));
  await page.click('#pick-paint-face');
  assert.deepEqual((await bodyOf('a')).faceColors, { 'c:4': '#123456' });
  assert.deepEqual(errors, []);
});
