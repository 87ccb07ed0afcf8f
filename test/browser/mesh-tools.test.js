// The mesh tools in Debian's chromium through the launcher, with stand-in
// callbacks: picking in each mode of the mesh editor, typed G and E steps
// cancelled back to the exact old mesh, one commit on apply; the cut and
// pattern dialogs; each real worker answers; a crashing cut worker.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { serving, ORIGIN } from '../support/launcher.js';
import { launchChromium } from '../support/browser.js';

let app;
let browser;
let context;
let page;
const errors = [];

before(async () => {
  app = await serving();
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  page = await context.newPage();
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.setContent('<!doctype html><html lang="cs"><head><meta charset="utf-8"><link rel="stylesheet" href="/style.css"></head><body></body></html>');
  await page.evaluate(async () => {
    const unitBox = [];
    const c = [[-0.5, -0.5, -0.5], [0.5, -0.5, -0.5], [0.5, 0.5, -0.5], [-0.5, 0.5, -0.5], [-0.5, -0.5, 0.5], [0.5, -0.5, 0.5], [0.5, 0.5, 0.5], [-0.5, 0.5, 0.5]];
    for (const q of [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]]) {
      for (const t of [[q[0], q[1], q[2]], [q[0], q[2], q[3]]]) for (const v of t) unitBox.push(...c[v]);
    }
    window.unitBox = unitBox;
    window.body = { id: 'b1', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0] };
    window.log = { commits: [], toasts: [] };
    const { setupMeshEdit } = await import('/mesh-edit.js');
    window.meshEdit = setupMeshEdit({
      getPart: () => ({ body: window.body, source: new Float32Array(unitBox), scale: [20, 10, 30] }),
      commit: (b) => window.log.commits.push(b),
      toast: (t) => window.log.toasts.push(t),
    });
  });
});

after(async () => {
  await context?.close();
  await browser?.close();
  await app?.stop();
});

const snap = () => page.evaluate(() => window.meshEdit.snapshot());
async function centreOfView() {
  const box = await page.locator('#mesh-edit-view canvas').boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

test('mesh editor: picking in each mode, typed G and E cancelled exactly, apply commits once', { timeout: 60000 }, async () => {
  await page.evaluate(() => window.meshEdit.open('face'));
  await page.waitForSelector('#mesh-edit-dialog[open]');
  assert.match(await page.textContent('#mesh-edit-status'), /^6 ploch · 8 bodů · uzavřené těleso$/);
  const c = await centreOfView();
  for (const [key, mode, check] of [['1', 'vert', (s) => Number.isInteger(s)], ['2', 'edge', (s) => /^\d+_\d+$/.test(s)], ['3', 'face', (s) => Number.isInteger(s)]]) {
    await page.keyboard.press(key);
    await page.mouse.click(c.x, c.y);
    const s = await snap();
    assert.equal(s.mode, mode);
    assert.equal(s.selection.length, 1, mode);
    assert.ok(check(s.selection[0]), `${mode}: ${s.selection[0]}`);
  }
  // tapping empty space clears the selection
  const canvas = await page.locator('#mesh-edit-view canvas').boundingBox();
  await page.mouse.click(canvas.x + 5, canvas.y + 5);
  assert.equal((await snap()).selection.length, 0);
  await page.mouse.click(c.x, c.y);
  const old = await snap();

  // a typed G move along X, then Escape
  await page.keyboard.press('g');
  await page.keyboard.press('x');
  await page.keyboard.type('5');
  await page.waitForFunction(() => document.querySelector('#mesh-edit-modal').textContent.includes('zadáno 5'));
  assert.match(await page.textContent('#mesh-edit-modal'), /^Posun 5,00 mm · osa X · zadáno 5$/);
  const moved = await snap();
  assert.notDeepEqual(moved.mesh, old.mesh);
  await page.keyboard.press('Escape');
  assert.deepEqual(await snap(), old);
  assert.ok(await page.isVisible('#mesh-edit-dialog'), 'Escape ends the step, not the dialog');

  // an E step typed as 3 mm, then Escape: the extrusion goes too
  await page.keyboard.press('e');
  await page.keyboard.type('3');
  await page.waitForFunction(() => document.querySelector('#mesh-edit-modal').textContent.startsWith('Vytažení 3,00 mm'));
  assert.equal((await snap()).mesh.faces.length, 10);
  await page.keyboard.press('Escape');
  assert.deepEqual(await snap(), old);

  // E confirmed with Enter, then apply: one commit of a closed mesh body
  await page.keyboard.press('e');
  await page.keyboard.type('4');
  await page.keyboard.press('Enter');
  assert.equal((await snap()).mesh.faces.length, 10);
  await page.click('#mesh-edit-apply');
  await page.waitForFunction(() => window.log.commits.length > 0);
  await page.waitForSelector('#mesh-edit-dialog', { state: 'hidden' });
  const { commits, toasts } = await page.evaluate(() => window.log);
  assert.equal(commits.length, 1);
  assert.equal(commits[0].type, 'mesh');
  assert.equal(commits[0].id, 'b1');
  assert.equal(commits[0].sculpted, undefined);
  assert.equal(commits[0].mesh.triangles, 20);
  assert.ok(toasts.includes('Úprava sítě použita.'));
  // opened again, the same one renderer serves
  await page.evaluate(() => window.meshEdit.open('vert'));
  assert.equal(await page.locator('canvas.mesh-edit-canvas').count(), 1);
  await page.click('#mesh-edit-cancel');
  assert.equal(await page.evaluate(() => window.log.commits.length), 1);
});

test('plane cut dialog: a real cut commits two halves; a crashing worker shows its message', { timeout: 60000 }, async () => {
  await page.evaluate(async () => {
    const { setupPlaneCut } = await import('/plane-cut-dialog.js');
    const scaled = window.unitBox.map((v) => v * 20);
    window.cuts = [];
    const options = (extra) => ({
      current: () => ({ ...window.body, size: [20, 20, 20], pos: [0, 10, 0] }),
      sourceMesh: () => ({ positions: new Float32Array(scaled) }),
      commit: (id, bodies) => window.cuts.push({ id, bodies }),
      toast: (t) => window.log.toasts.push(t),
      ...extra,
    });
    window.planeCut = setupPlaneCut(options({}));
    window.crashingCut = () => setupPlaneCut(options({ createWorker: () => new Worker('/no-such-worker.js', { type: 'module' }) }));
  });
  await page.evaluate(() => window.planeCut.open());
  await page.waitForSelector('#plane-cut-dialog[open]');
  await page.fill('#plane-cut-tilt', 'abc');
  assert.equal(await page.textContent('#plane-cut-status'), 'Zadej platný sklon a posun roviny.');
  await page.fill('#plane-cut-tilt', '0');
  await page.click('#plane-cut-run');
  await page.waitForFunction(() => window.cuts.length === 1, null, { timeout: 30000 });
  const cut = await page.evaluate(() => window.cuts[0]);
  assert.equal(cut.id, 'b1');
  assert.deepEqual(cut.bodies.map((b) => b.name), ['Kvádr · A', 'Kvádr · B']);
  assert.deepEqual(cut.bodies.map((b) => b.pos.map((v) => Math.round(v * 1000) / 1000)), [[0, 15, 0], [0, 5, 0]]);
  await page.waitForSelector('#plane-cut-dialog', { state: 'hidden' });

  await page.evaluate(() => {
    // one dialog per page: the first set-up's goes
    document.getElementById('plane-cut-dialog').remove();
    window.planeCut = window.crashingCut();
    window.planeCut.open();
  });
  await page.click('#plane-cut-run');
  await page.waitForFunction(() => document.querySelector('#plane-cut-status').textContent === 'Výpočet řezu se nezdařil.');
  assert.equal(await page.evaluate(() => window.cuts.length), 1);
  await page.click('#plane-cut-cancel');
});

test('pattern dialog: summary, a circle of 3 committed once with the last copy selected', { timeout: 30000 }, async () => {
  await page.evaluate(async () => {
    const { setupPatternTools } = await import('/patterns-dialog.js');
    window.list = [{ ...window.body }];
    window.patternCommits = [];
    window.patterns = setupPatternTools({
      current: () => window.list[0],
      getBodies: () => window.list,
      commit: (next, id) => window.patternCommits.push({ next, id }),
      toast: (t) => window.log.toasts.push(t),
    });
    window.patterns.open();
  });
  await page.waitForSelector('#pattern-dialog[open]');
  assert.equal(await page.textContent('#pattern-summary'), '4 kusy celkem · 3 nové kopie · rozteč 25 mm. Zpět odstraní celé pole jedním krokem.');
  await page.check('#pattern-circular');
  assert.equal(await page.inputValue('#pattern-axis'), '1');
  assert.equal(await page.inputValue('#pattern-cx'), '40');
  await page.fill('#pattern-count', '3');
  assert.equal(await page.textContent('#pattern-summary'), '3 kusy celkem · 2 nové kopie · poloměr 40 mm · úhel 360°. Zpět odstraní celé pole jedním krokem.');
  // typing a centre updates the radius; a new radius moves the centre along that line
  await page.fill('#pattern-cz', '30');
  assert.equal(await page.inputValue('#pattern-radius'), '50');
  await page.fill('#pattern-radius', '100');
  assert.deepEqual([await page.inputValue('#pattern-cx'), await page.inputValue('#pattern-cy'), await page.inputValue('#pattern-cz')], ['80', '5', '60']);
  await page.click('#pattern-create');
  const out = await page.evaluate(() => window.patternCommits);
  assert.equal(out.length, 1);
  assert.equal(out[0].next.length, 3);
  assert.equal(out[0].id, out[0].next[2].id);
  assert.ok(await page.evaluate(() => window.log.toasts.includes('Vytvořeny 2 kopie. Celé pole lze vrátit jedním krokem.')));
});

test('the mesh-hole and mesh-boolean workers answer', { timeout: 60000 }, async () => {
  const out = await page.evaluate(async () => {
    const { createMeshHoleClient } = await import('/mesh-edit.js');
    const { encodePositions } = await import('/mesh-data.js');
    const { createMeshCSGClient } = await import('/mesh-csg.js');
    const mesh = { encoding: 'float32-le', triangles: 12, positions: encodePositions(new Float32Array(window.unitBox)) };
    const holes = createMeshHoleClient();
    const holed = await holes.cut({ ...window.body, type: 'mesh', mesh }, { x: 0, z: 0, diameter: 4 });
    holes.terminate();
    const csg = createMeshCSGClient({ createCADClient: () => ({ analyze: async () => ({ from: 'kernel' }), terminate() {} }) });
    const r = await csg.evaluate({ kind: 'transform', source: { kind: 'primitive', type: 'box', size: [10, 10, 10] }, pos: [0, 5, 0], rot: [0, 0, 0] });
    csg.terminate();
    return { triangles: holed.mesh.triangles, from: r.from, origin: r.origin, volume: r.volume, vertices: r.mesh.vertices.length };
  });
  assert.ok(out.triangles > 12);
  assert.equal(out.from, undefined, 'answered by the mesh worker, not the kernel');
  assert.deepEqual(out.origin, [0, 5, 0]);
  assert.equal(Math.round(out.volume), 1000);
  assert.ok(out.vertices > 0);
  assert.deepEqual(errors, []);
});

test('through the editor: the seams edit, cut and repeat the selected body as one step each', { timeout: 90000 }, async () => {
  const ctx = await browser.newContext({ viewport: { width: 1200, height: 900 } });
  try {
    const p = await ctx.newPage();
    const pageErrors = [];
    p.on('pageerror', (e) => pageErrors.push(e));
    await p.goto(`${ORIGIN}/manifest.webmanifest`);
    await p.evaluate(async () => {
      const { setupEditor } = await import('/editor.js');
      const { meshEditSeam, planeCutSeam, patternsSeam } = await import('/mesh-edit-seams.js');
      window.log = { toasts: [], changes: [] };
      const root = document.createElement('div');
      document.body.replaceChildren(root);
      window.ed = setupEditor({
        root,
        createCADClient: () => ({ analyze: () => new Promise(() => {}), cancel() {} }),
        toast: (t) => window.log.toasts.push(t),
        onChange: (bodies) => window.log.changes.push(bodies),
        meshEdit: meshEditSeam,
        planeCut: planeCutSeam,
        patterns: patternsSeam,
      });
      window.ed.load([{ id: 'a', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 20, 20], pos: [0, 10, 0], rot: [0, 0, 0] }]);
      document.querySelector('#editor-parts [data-id="a"] .part-choose').click();
    });
    const bodies = () => p.evaluate(() => window.ed.bodiesSnapshot());

    await p.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:mesh-edit', { detail: 'face' })));
    await p.waitForSelector('#mesh-edit-dialog[open]');
    assert.equal(await p.textContent('#mesh-edit-status'), '6 ploch · 8 bodů · uzavřené těleso');
    await p.click('#mesh-edit-apply');
    await p.waitForSelector('#mesh-edit-dialog', { state: 'hidden' });
    let list = await bodies();
    assert.deepEqual(list.map((b) => [b.id, b.type]), [['a', 'mesh']]);
    list[0].size.forEach((s) => assert.ok(Math.abs(s - 20) < 1e-4, String(s)));

    await p.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:cut-plane')));
    await p.waitForSelector('#plane-cut-dialog[open]');
    await p.click('#plane-cut-run');
    await p.waitForSelector('#plane-cut-dialog', { state: 'hidden', timeout: 30000 });
    list = await bodies();
    assert.deepEqual(list.map((b) => b.name), ['Kvádr · A', 'Kvádr · B']);
    assert.equal(await p.evaluate(() => window.ed.selectedId()), 'a');

    await p.click('#editor-tool-patterns');
    await p.waitForSelector('#pattern-dialog[open]');
    await p.fill('#pattern-count', '3');
    await p.click('#pattern-create');
    list = await bodies();
    assert.equal(list.length, 4);
    assert.equal(await p.evaluate(() => window.ed.selectedId()), list[3].id);
    assert.equal(await p.evaluate(() => window.log.changes.length), 3, 'one change per tool');

    // live modifiers applied in the properties panel: the mesh keeps the body's size
    await p.evaluate(() => {
      window.ed.load([{ id: 't', type: 'box', name: 'Kroucený', color: '#63b5a0', size: [40, 20, 10], pos: [0, 10, 0], rot: [0, 0, 0], mods: { twist: 10 } }]);
      document.querySelector('#editor-parts [data-id="t"] .part-choose').click();
    });
    await p.click('#prop-mod-apply');
    await p.waitForFunction(() => window.ed.bodiesSnapshot()[0].type === 'mesh');
    const [baked] = await bodies();
    assert.equal(baked.mods, undefined);
    assert.ok(Math.abs(baked.size[1] - 20) < 1e-3, `height ${baked.size[1]}`);
    assert.ok(baked.size[0] > 39 && baked.size[0] < 45 && baked.size[2] > 9 && baked.size[2] < 16, `footprint ${baked.size}`);
    assert.deepEqual(pageErrors, []);
  } finally {
    await ctx.close();
  }
});
