// The transform gizmo, the precise panel with its fixtures and alignment,
// and the view cube in chromium through the launcher: the editor with the
// real view and gizmo seams on a plain page of the client's origin, driven
// by mouse events at the handles' projected screen positions.
/* global ed, gz, vp, log */
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, editorStyles, frames } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();
const LIMIT = { timeout: 120_000 };
const LOCKED = 'Díl je zamčený — nejprve ho odemkni v záložce Díly.';

const body = (id, type, pos, over = {}) => ({
  id, type, name: id, color: '#63b5a0', size: [40, 40, 40], pos, rot: [0, 0, 0], ...(type === 'box' || type === 'cylinder' ? { holes: [] } : {}), ...over,
});
const BODIES = [
  body('A', 'box', [0, 20, 0]),
  body('B', 'cylinder', [100, 20, 0], { mirrorX: true }),
  body('P', 'preset', [-100, 4, 0], { size: [40, 8, 40], preset: { shape: 'star', params: { points: 5, inner: 0.5 } } }),
  body('L', 'box', [0, 20, 100], { locked: true }),
];

async function gizmoPage(browser, settings = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, hasTouch: true });
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await editorStyles(page);
  await page.evaluate(async ({ bodies, settings: s }) => {
    localStorage.setItem('plaxitor-low-power', '1');
    const { setupEditor } = await import('/editor.js');
    const { setupViewport } = await import('/viewport.js');
    const { transformSeam } = await import('/transform-seam.js');
    window.log = { toasts: [], settings: { unit: 'mm', precision: 1, gizmoSnap: 5, ...s } };
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    window.ed = setupEditor({
      root,
      toast: (t) => log.toasts.push(t),
      getSettings: () => log.settings,
      view: (context) => (window.vp = setupViewport(context)),
      gizmo: (context) => (window.gz = transformSeam(context)),
    });
    ed.setVisible(true);
    ed.load(bodies);
  }, { bodies: BODIES, settings });
  return { context, page, errors };
}

const bodyOf = (page, id) => page.evaluate((i) => ed.bodiesSnapshot().find((b) => b.id === i), id);
const undoDepth = (page) => page.evaluate(() => ed.state().depth.undo);
const lastToast = (page) => page.evaluate(() => log.toasts.at(-1));
const select = (page, id) => page.click(`#editor-parts [data-id="${id}"] .part-choose`);
const screenOf = (page, point) => page.evaluate((p) => gz.screenOf(p), point);

// Drags from a handle point (world) to another world point by the mouse;
// `during` runs before the release.
async function drag(page, from, to, during = async () => {}) {
  const a = await screenOf(page, from);
  const b = await screenOf(page, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2);
  await page.mouse.move(b.x, b.y);
  await during();
  await page.mouse.up();
  await frames(page, 1);
}
// The same with one finger, through the browser's touch input.
async function touchDrag(page, from, to) {
  const a = await screenOf(page, from);
  const b = await screenOf(page, to);
  const cdp = await page.context().newCDPSession(page);
  const at = (p) => [{ x: p.x, y: p.y, id: 1 }];
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: at(a) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at({ x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 }) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove', touchPoints: at(b) });
  await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
  await cdp.detach();
  await frames(page, 1);
}
const handle = (page, axis, along) => page.evaluate(([a, t]) => gz.handlePoint(a, t), [axis, along]);
const plus = (p, d) => p.map((v, i) => v + d[i]);

test('gizmo: moving with and without the magnet, turning past 360, sizing, and its refusals', LIMIT, async () => {
  const { page, errors } = await gizmoPage(openClient.shared.browser);
  await frames(page);
  assert.equal(await page.evaluate(() => gz.isVisible()), true);
  assert.equal(await page.getAttribute('#gizmo-move', 'aria-pressed'), 'true');
  assert.equal(await page.textContent('#gizmo-snap'), '🧲 5');
  assert.equal(await page.textContent('#gizmo-space'), '🌐 Svět');

  // translate X with the magnet at 5 mm: 12 mm under the pointer is 10
  let depth = await undoDepth(page);
  const x = await handle(page, 0);
  await drag(page, x, plus(x, [12, 0, 0]), async () => {
    assert.equal(await page.textContent('#gizmo-readout'), 'Posun X: +10,0 mm');
    const colours = await page.evaluate(() => {
      const seen = [];
      gz.object.traverse((o) => {
        if (o.isMesh && o.material.visible && o.parent.visible && o.parent.parent.visible) seen.push([`#${o.material.color.getHexString()}`, o.material.opacity]);
      });
      return seen;
    });
    assert.deepEqual(colours.filter(([, o]) => o === 1).map(([c]) => c), ['#fbbf24', '#fbbf24']);
    assert.equal(colours.filter(([c, o]) => o === 0.35 && c !== '#fbbf24').length, 4);
  });
  assert.deepEqual((await bodyOf(page, 'A')).pos, [10, 20, 0]);
  assert.equal(await undoDepth(page), ++depth);
  assert.equal(await page.isHidden('#gizmo-readout'), true);

  // a finger on the Y arrow: 8 mm up with the magnet is 10
  const y = await handle(page, 1);
  await touchDrag(page, y, plus(y, [0, 8, 0]));
  assert.deepEqual((await bodyOf(page, 'A')).pos, [10, 30, 0]);
  assert.equal(await undoDepth(page), ++depth);

  // pressed and released on the handle without moving: no undo step
  const z = await handle(page, 2);
  await drag(page, z, z);
  assert.equal(await undoDepth(page), depth);

  // the magnet off: 0.01 mm resolution on Z
  await page.click('#gizmo-snap');
  assert.equal(await lastToast(page), 'Přichytávání: 10 mm');
  await page.click('#gizmo-snap');
  assert.equal(await lastToast(page), 'Přichytávání vypnuto');
  assert.equal(await page.textContent('#gizmo-snap'), '🧲 Vyp');
  await drag(page, z, plus(z, [0, 0, 7.37]));
  const moved = (await bodyOf(page, 'A')).pos;
  assert.ok(Math.abs(moved[2] - 7.37) < 0.6 && moved[2] % 5 !== 0, String(moved));
  assert.equal(Math.round(moved[2] * 100), moved[2] * 100);
  assert.equal(await undoDepth(page), ++depth);

  // rotate: 350° turned by +45° (snapped from 50°) is stored as 35°
  await page.evaluate(() => ed.commit(ed.bodiesSnapshot().map((b) => (b.id === 'A' ? { ...b, rot: [0, 350, 0] } : b))));
  depth += 1;
  await page.click('#gizmo-rotate');
  assert.equal(await page.textContent('#gizmo-snap'), '🧲 15°');
  const ring = await handle(page, 1);
  const centre = await page.evaluate(() => gz.object.position.toArray());
  const r = Math.hypot(...ring.map((v, i) => v - centre[i]));
  // on the Y ring the angle runs from +Z towards +X; the handle is at 45°
  const a = (95 * Math.PI) / 180;
  await drag(page, ring, plus(centre, [r * Math.sin(a), 0, r * Math.cos(a)]), async () => {
    assert.equal(await page.textContent('#gizmo-readout'), 'Otočení Y: +45°');
  });
  assert.deepEqual((await bodyOf(page, 'A')).rot, [0, 35, 0]);
  assert.equal(await undoDepth(page), ++depth);

  // local axes follow the part's turn: its X axis runs at 35° about Y
  await page.click('#gizmo-move');
  await page.click('#gizmo-space');
  assert.equal(await page.textContent('#gizmo-space'), '📐 Lok');
  const localX = await page.evaluate(() => {
    const [x, o] = [gz.handlePoint(0, 1), gz.object.position.toArray()];
    const d = x.map((v, i) => v - o[i]);
    const l = Math.hypot(...d);
    return d.map((v) => v / l);
  });
  const t = (35 * Math.PI) / 180;
  assert.ok(Math.hypot(localX[0] - Math.cos(t), localX[1], localX[2] + Math.sin(t)) < 1e-6, String(localX));
  await page.click('#gizmo-space');
  assert.equal(await page.textContent('#gizmo-space'), '🌐 Svět');

  // scale the cylinder: its X cube 5 mm outwards makes it 50 wide
  await page.click('#gizmo-scale');
  await select(page, 'B');
  const cube = await handle(page, 0, 0.845);
  await drag(page, cube, plus(cube, [5, 0, 0]), async () => {
    assert.match(await page.textContent('#gizmo-readout'), /^Rozměr X: (49|50)(,\d+)? mm$/);
    // the live mirror twin follows
    const widths = await page.evaluate(() => vp.objects().filter((m) => m.userData.id === 'B').map((m) => m.scale.x));
    assert.equal(widths.length, 2);
    assert.ok(widths[0] > 45 && widths[0] === widths[1], String(widths));
  });
  const sized = await bodyOf(page, 'B');
  assert.ok(Math.abs(sized.size[0] - 50) < 1, String(sized.size));
  assert.deepEqual(sized.size.slice(1), [40, 40]);
  assert.equal(await undoDepth(page), ++depth);
  // its Y cube makes it taller: it still stands on the bed, also after undo and redo
  const top = await handle(page, 1, 0.845);
  await drag(page, top, plus(top, [0, 5, 0]));
  const taller = await bodyOf(page, 'B');
  assert.ok(taller.size[1] > 45, String(taller.size));
  assert.ok(Math.abs(taller.pos[1] - taller.size[1] / 2) < 1e-6, `${taller.pos} ${taller.size}`);
  assert.equal(await undoDepth(page), ++depth);
  await page.evaluate(() => ed.undo());
  assert.deepEqual((await bodyOf(page, 'B')).pos, [100, 20, 0]);
  await page.evaluate(() => ed.redo());
  assert.deepEqual((await bodyOf(page, 'B')).pos, taller.pos);
  assert.equal(await page.evaluate(() => ed.selectedId()), 'B');

  // refusals: a preset, two bodies
  await select(page, 'P');
  await drag(page, await handle(page, 0, 0.845), plus(await handle(page, 0, 0.845), [5, 0, 0]));
  assert.equal(await lastToast(page), 'Rozměr tohoto dílu změň v jeho parametrech.');
  assert.deepEqual((await bodyOf(page, 'P')).size, [40, 8, 40]);
  await page.click('#editor-multi');
  await select(page, 'A');
  const pair = await handle(page, 0, 0.845);
  await drag(page, pair, plus(pair, [5, 0, 0]));
  assert.equal(await lastToast(page), 'Změna rozměru po osách funguje pro 1 vybraný díl.');
  assert.equal(await undoDepth(page), depth);

  // a locked body is skipped: with A it stays put, alone it has no gizmo
  await page.click('#gizmo-move');
  await select(page, 'P');
  await select(page, 'L');
  const before = await bodyOf(page, 'A');
  const arrow = await handle(page, 1);
  await drag(page, arrow, plus(arrow, [0, 10, 0]));
  assert.deepEqual((await bodyOf(page, 'L')).pos, [0, 20, 100]);
  const after = (await bodyOf(page, 'A')).pos;
  assert.ok(Math.abs(after[1] - before.pos[1] - 10) < 0.6, String(after));
  await page.click('#editor-multi');
  await select(page, 'L');
  await frames(page);
  assert.equal(await page.evaluate(() => gz.isVisible()), false);

  // the setting hides the gizmo and its bar
  await page.evaluate(() => {
    log.settings.gizmo = false;
    ed.setSettings();
  });
  assert.equal(await page.isHidden('#gizmo-bar'), true);
  assert.deepEqual(errors, []);
});

test('precise panel, fixtures, alignment and the view cube in six directions', LIMIT, async () => {
  const { page, errors } = await gizmoPage(openClient.shared.browser);
  await frames(page);
  const status = () => page.textContent('#tt-status');
  // the gizmo's size follows a switch to the orthographic camera
  const sizes = () => page.evaluate(() => {
    const c = vp.camera();
    const expected = c.isOrthographicCamera ? Math.max(6, (0.14 * (c.top - c.bottom)) / c.zoom) : Math.max(6, 0.165 * c.position.distanceTo(gz.object.position));
    return [gz.object.scale.x, expected, Boolean(c.isOrthographicCamera)];
  });
  for (const ortho of [true, false]) {
    await page.evaluate((o) => document.dispatchEvent(new CustomEvent('plaxitor:view-set', { detail: { ortho: o } })), ortho);
    const [scale, expected, isOrtho] = await sizes();
    assert.equal(isOrtho, ortho);
    assert.ok(Math.abs(scale - expected) < 1e-6, `${scale} ${expected}`);
  }
  // typed values, Enter, steps and quick steps
  await page.fill('#tt-value', '12,5');
  await page.press('#tt-value', 'Enter');
  assert.deepEqual((await bodyOf(page, 'A')).pos, [12.5, 20, 0]);
  assert.equal(await status(), 'Pozice X: 12,5 mm');
  await page.click('#tt-plus');
  assert.equal((await bodyOf(page, 'A')).pos[0], 13.5);
  await page.click('#tt-quick-10');
  await page.click('#tt-minus');
  assert.equal((await bodyOf(page, 'A')).pos[0], 3.5);
  await page.fill('#tt-step', '1000,5');
  await page.press('#tt-step', 'Tab');
  assert.equal(await lastToast(page), 'Krok musí být větší než 0 a nejvýše 1 000 mm.');
  await page.fill('#tt-value', 'abc');
  await page.click('#tt-apply');
  assert.equal(await lastToast(page), 'Zadej platnou hodnotu a vyber osu.');
  await page.click('#tt-mode-size');
  await page.click('#tt-axis-1');
  await page.fill('#tt-value', '0,5');
  await page.click('#tt-apply');
  assert.equal(await lastToast(page), 'Rozměry musí být od 1 do 1 000 mm.');
  await page.fill('#tt-value', '30');
  await page.click('#tt-apply');
  assert.deepEqual((await bodyOf(page, 'A')).size, [40, 30, 40]);
  assert.equal(await status(), 'Rozměr Y: 30 mm');
  // it stood on the bed, and still does
  assert.equal((await bodyOf(page, 'A')).pos[1], 15);

  // fixtures: the box lifted 5 mm above the bed
  await page.evaluate(() => {
    const a = ed.bodiesSnapshot().find((b) => b.id === 'A');
    ed.setPose('A', [a.pos[0], a.pos[1] + 5, a.pos[2]], a.rot);
  });
  let depth = await page.evaluate(() => ed.state().depth.undo);
  await page.click('#tt-bed');
  assert.deepEqual((await bodyOf(page, 'A')).pos, [3.5, 15, 0]);
  assert.equal(await lastToast(page), 'Díl posazen na podložku (Y = 0).');
  await page.click('#tt-bed');
  assert.equal(await lastToast(page), 'Díl už leží na podložce (Y = 0).');
  assert.equal(await page.evaluate(() => ed.state().depth.undo), depth + 1);
  await page.evaluate(() => ed.commit(ed.bodiesSnapshot().map((b) => (b.id === 'A' ? { ...b, pos: [7, 15, -9] } : b))));
  await page.click('#tt-axis-x');
  assert.deepEqual((await bodyOf(page, 'A')).pos, [0, 15, -9]);
  await page.evaluate(() => ed.commit(ed.bodiesSnapshot().map((b) => (b.id === 'A' ? { ...b, pos: [7, 15, -9] } : b))));
  await page.click('#tt-centre');
  assert.deepEqual((await bodyOf(page, 'A')).pos, [0, 15, 0]);
  for (const turned of [90, 180, 270, 0]) {
    await page.click('#tt-turn');
    assert.deepEqual((await bodyOf(page, 'A')).rot, [0, turned, 0]);
  }
  await page.evaluate(() => ed.commit(ed.bodiesSnapshot().map((b) => (b.id === 'A' ? { ...b, rot: [10, 20, 30] } : b))));
  await page.click('#tt-zero');
  assert.deepEqual((await bodyOf(page, 'A')).rot, [0, 0, 0]);
  await page.click('#tt-mirror');
  assert.equal(await lastToast(page), 'Vytvořena zrcadlová kopie podle osy X');
  assert.equal((await page.evaluate(() => ed.bodiesSnapshot())).length, 5);

  // alignment: A's left face against B's right face on X (B: x 80…120)
  await select(page, 'A');
  await page.selectOption('#tt-align-ref', 'B');
  await page.selectOption('#tt-align-anchor', 'after');
  await page.click('#tt-align');
  assert.deepEqual((await bodyOf(page, 'A')).pos, [140, 15, 0]);
  assert.equal(await lastToast(page), 'Díl je zarovnaný.');
  await page.uncheck('#tt-align-x');
  await page.click('#tt-align');
  assert.equal(await lastToast(page), 'Vyber alespoň jednu osu.');

  // a locked body: the panel and the fixtures refuse
  await select(page, 'L');
  depth = await page.evaluate(() => ed.state().depth.undo);
  for (const id of ['#tt-bed', '#tt-centre', '#tt-apply']) {
    await page.click(id);
    assert.equal(await lastToast(page), LOCKED, id);
  }
  assert.deepEqual((await bodyOf(page, 'L')).pos, [0, 20, 100]);
  assert.equal(await page.evaluate(() => ed.state().depth.undo), depth);

  // the view cube: a real click on the front face, then every face; the
  // camera looks from that side and the cube turns that face to the viewer
  const look = () => page.evaluate(() => {
    const cam = vp.camera();
    return cam.position.clone().sub(vp.controls.target).normalize().toArray();
  });
  await page.click('#view-cube-front');
  const faces = { front: [0, 0, 1], back: [0, 0, -1], right: [1, 0, 0], left: [-1, 0, 0], top: [0, 1, 0], bottom: [0, -1, 0] };
  for (const [face, dir] of Object.entries(faces)) {
    if (face !== 'front') await page.dispatchEvent(`#view-cube-${face}`, 'click');
    await frames(page);
    const seen = await look();
    assert.ok(seen.reduce((s, v, i) => s + v * dir[i], 0) > 0.999, `${face}: ${seen}`);
    // the face looked at fills the cube's square; the four around it are edge-on
    const areas = await page.$$eval('.view-cube-face', (all) => Object.fromEntries(all.map((e) => {
      const box = e.getBoundingClientRect();
      return [e.id.slice(10), Math.round(box.width * box.height)];
    })));
    assert.ok(areas[face] >= 54 * 54, `${face} faces the viewer: ${JSON.stringify(areas)}`);
    const opposite = { front: 'back', back: 'front', right: 'left', left: 'right', top: 'bottom', bottom: 'top' }[face];
    for (const other of Object.keys(faces)) {
      if (other !== face && other !== opposite) assert.ok(areas[other] <= 2 * 56, `${other} edge-on from ${face}: ${JSON.stringify(areas)}`);
    }
  }
  await page.evaluate(() => {
    log.settings.viewCube = false;
    ed.setSettings();
  });
  assert.equal(await page.isHidden('#view-cube'), true);
  assert.deepEqual(errors, []);
});
