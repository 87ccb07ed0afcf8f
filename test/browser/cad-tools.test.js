// The CAD tools in chromium through the launcher: with a stand-in kernel
// that can be held back (late results, preview reuse, cancelling by
// typing), and in the whole client with the real kernel (the edge limit, a
// subtraction and its undo, a locked target, a hydration size mismatch, a
// hole through a body taller than 998 mm, timeline edits, deleted steps and
// going back as single undo steps, the parameters dialog, and a feature
// placed by dragging on the face view). Every context is closed after its test.
/* global tools, kernel, log, result, pending */
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, createProject, screen } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();

const LOCKED = 'Díl je zamčený — nejprve ho odemkni v záložce Díly.';
const EDGE = { type: 'LINE', start: [10, 5, -15], end: [10, 5, 15], mid: [10, 5, 0], length: 30 };

// The CAD tools alone on a page, with a stand-in kernel: kernel.hold keeps
// requests waiting, kernel.release(result) answers them.
async function toolsPage(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.evaluate(async (edge) => {
    const { setupCADTools } = await import('/cad-tools.js');
    const body = { id: 'a', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0] };
    window.log = { commits: [], previews: [], toasts: [], bodies: [body] };
    window.kernel = {
      hold: false, calls: 0, cancels: 0, waiting: [],
      release(result) {
        for (const w of this.waiting.splice(0)) w.resolve(result);
      },
    };
    const result = (root) => ({ root, origin: [1, 2, 3], size: [20, 10, 30], volume: 5990, solidCount: 1, faces: [], edges: [edge] });
    const createClient = ({ status }) => ({
      analyze(root) {
        kernel.calls += 1;
        status('working');
        return new Promise((resolve, reject) => {
          if (kernel.hold) kernel.waiting.push({ resolve, reject, root });
          else resolve(result(root));
        });
      },
      cancel() {
        kernel.cancels += 1;
        for (const w of kernel.waiting.splice(0)) w.reject(new Error('Výpočet zrušen. Původní model zůstal zachovaný.'));
      },
    });
    const panel = document.createElement('section');
    document.body.replaceChildren(panel);
    window.tools = setupCADTools({
      current: () => log.bodies[0],
      getBodies: () => log.bodies,
      commit: (list) => {
        log.bodies = list;
        log.commits.push(list);
      },
      onPreview: (r) => log.previews.push(r ? 'shown' : 'cleared'),
      toast: (t) => log.toasts.push(t),
      createClient,
      panel,
    });
    // the body's own result, with the one edge to pick
    tools.cache.set(JSON.stringify({ kind: 'primitive', type: 'box', size: [20, 10, 30] }), result(null));
    window.result = result;
  }, EDGE);
  return { context, page, errors };
}

test('stand-in kernel: late results are dropped, a preview is reused, typing cancels', { timeout: 60_000 }, async () => {
  const { page, context, errors } = await toolsPage(openClient.shared.browser);
  try {
    await page.evaluate(() => tools.enterMode('edge'));
    await page.click('#cad-edge-0');
    assert.equal(await page.evaluate(() => tools.edgeIndices().length), 1);

    // a result that arrives after a reset changes nothing
    await page.evaluate(() => {
      kernel.hold = true;
      window.pending = tools.rebuildBody(log.bodies[0], { kind: 'primitive', type: 'box', size: [30, 10, 30] }).catch((e) => e.message);
    });
    await page.waitForFunction(() => kernel.waiting.length === 1);
    const late = await page.evaluate(async () => {
      const waiting = kernel.waiting.splice(0);
      tools.reset();
      waiting[0].resolve(result(waiting[0].root));
      return { answer: await pending, commits: log.commits.length, busy: tools.isBusy() };
    });
    assert.deepEqual(late, { answer: 'výpočet byl přerušen nebo je jádro zaneprázdněné, zkus to prosím znovu', commits: 0, busy: false });

    // "Použít" after a preview of the same size makes no second kernel call
    await page.evaluate(() => {
      kernel.hold = false;
      kernel.calls = 0;
      tools.enterMode('edge');
    });
    await page.click('#cad-edge-0');
    await page.click('#cad-fillet');
    await page.fill('#cad-edge-size', '2');
    await page.dispatchEvent('#cad-edge-size', 'input');
    await page.click('#cad-edge-preview');
    await page.waitForFunction(() => log.previews.includes('shown'));
    await page.click('#cad-edge-apply');
    await page.waitForFunction(() => log.commits.length === 1);
    const reused = await page.evaluate(() => ({ calls: kernel.calls, type: log.bodies[0].type, toast: log.toasts.at(-1) }));
    assert.deepEqual(reused, { calls: 1, type: 'cad', toast: 'Hrany zaobleny.' });

    // typing a new size stops the running preview; its late result is not shown
    await page.evaluate(() => {
      log.bodies = [{ id: 'a', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0] }];
      log.previews = [];
      kernel.hold = true;
      tools.bodySelected();
      tools.enterMode('edge');
    });
    await page.click('#cad-edge-0');
    await page.click('#cad-chamfer');
    await page.fill('#cad-edge-size', '1');
    await page.click('#cad-edge-preview');
    await page.waitForFunction(() => kernel.waiting.length === 1);
    await page.fill('#cad-edge-size', '1,5');
    await page.dispatchEvent('#cad-edge-size', 'input');
    const typed = await page.evaluate(() => ({ cancels: kernel.cancels, waiting: kernel.waiting.length, previews: log.previews, busy: tools.isWorking() }));
    assert.ok(typed.cancels >= 1);
    assert.deepEqual([typed.waiting, typed.previews.includes('shown'), typed.busy], [0, false, false]);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

const body = (id, size, pos, extra = {}) => ({ id, type: 'box', name: id, color: '#63b5a0', size, pos, rot: [0, 0, 0], ...extra });
const BAD = {
  id: 'bad', type: 'cad', name: 'bad', color: '#8fa9c2', size: [10, 20, 31], pos: [200, 10, 0], rot: [0, 0, 0],
  cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } },
};

test('real kernel: edge limit, timeline, parameters, subtraction, locks, hydration, tall holes, a dragged feature, a deleted step and going back', { timeout: 600_000 }, async () => {
  const { page, errors } = await openClient();
  const bodies = [
    body('a', [20, 10, 30], [0, 5, 0]), body('b', [10, 10, 10], [8, 5, 0]), body('c', [10, 10, 10], [-40, 5, 0], { locked: true }),
    body('tall', [20, 999, 20], [100, 499.5, 0]), BAD,
  ];
  const record = await createProject(page, 'CAD', { bodies, photoDraft: null });
  await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id)), record.id);
  await screen(page, 'editor');
  const ed = (fn, arg) => page.evaluate(([source, a]) => import('/app.js').then(({ editor }) => new Function('ed', 'a', `return (${source})(ed, a);`)(editor(), a)), [fn.toString(), arg]);
  const toast = (t) => page.waitForFunction((x) => document.getElementById('toast').textContent === x, t, { timeout: 180_000 });
  const choose = (id) => page.click(`#editor-parts [data-id="${id}"] .part-choose`);
  const find = (id) => ed((e, i) => e.bodiesSnapshot().find((b) => b.id === i), id);
  const volume = (id) => ed((e, i) => e.cadTools.dataFor(e.bodiesSnapshot().find((b) => b.id === i))?.volume, id);

  // a stored exact part whose size was edited by hand does not hydrate
  await page.waitForFunction(() => document.getElementById('editor-error').textContent
    === 'Rozměry uloženého CAD dílu neodpovídají jeho geometrii. Použij platnou zálohu.', null, { timeout: 180_000 });
  assert.equal(await volume('bad'), undefined);

  // one straight edge of a 20 × 10 × 30 box along Z: the radius stays below 10
  await choose('a');
  await ed((e) => e.cadTools.enterMode('edge'));
  const index = await ed((e) => e.cadTools.dataFor(e.bodiesSnapshot()[0]).edges
    .findIndex((x) => x.type === 'LINE' && Math.abs(x.mid[0] - 10) < 1e-6 && Math.abs(x.mid[1] - 5) < 1e-6));
  await page.click(`#cad-edge-${index}`);
  await page.click('#cad-fillet');
  assert.equal(await page.textContent('#cad-edge-range'), 'Vybráno hran: 1 · Rozsah: od 0,05 do méně než 10 mm');
  await page.fill('#cad-edge-size', '10');
  await page.click('#cad-edge-apply');
  await page.waitForFunction(() => document.getElementById('cad-edge-dialog-status').textContent === 'Na téhle hraně musí být poloměr menší než 10 mm.');
  await page.fill('#cad-edge-size', '2');
  await page.dispatchEvent('#cad-edge-size', 'input');
  await page.click('#cad-edge-apply');
  await toast('Hrany zaobleny.');
  const filletVolume = (w, r) => w * 10 * 30 - (1 - Math.PI / 4) * r * r * 30;
  assert.ok(Math.abs((await volume('a')) - filletVolume(20, 2)) < 0.01);

  // a timeline edit is one undo step
  const depth = () => ed((e) => e.state().depth.undo);
  const before = await depth();
  await page.click('#history-panel li:nth-child(2) .history-step');
  await page.fill('#history-panel .history-field', '3');
  await page.click('#history-panel .history-apply');
  await toast('Krok 2 změněn, díl přepočítán.');
  assert.equal(await depth(), before + 1);
  await page.click('#editor-undo');
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => editor().bodiesSnapshot()[0].cad.root.source.source.radius === 2));
  await page.click('#editor-redo');

  // a parameter bound to the width: the fillet follows its edge
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:params')));
  await page.fill('#params-rows .params-name', 'sirka');
  await page.fill('#params-rows .params-value', '24');
  await page.click('#params-save');
  await toast('Parametry uloženy.');
  await choose('a');
  await page.click('#history-panel li:nth-child(1) .history-step');
  await page.fill('#history-panel .history-field >> nth=0', 'sirka');
  await page.click('#history-panel .history-apply');
  await toast('Krok 1 změněn, díl přepočítán.');
  const widened = await volume('a');
  assert.ok(Math.abs(widened - filletVolume(24, 3)) < 0.01, `${widened} ${JSON.stringify(await find('a'))}`);
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:params')));
  await page.fill('#params-rows .params-value', '30');
  await page.click('#params-save');
  await toast('Přepočítáno dílů: 1.');
  assert.ok(Math.abs((await volume('a')) - filletVolume(30, 3)) < 0.01);
  assert.deepEqual((await find('a')).bindings, { '0|size.0': 'sirka' });

  // a subtraction removes the tool; one undo brings both back
  const count = () => ed((e) => e.bodiesSnapshot().length);
  await page.click('#cad-boolean');
  await page.selectOption('#cad-boolean-tool', 'b');
  await page.check('#cad-boolean-cut');
  await page.click('#cad-boolean-apply');
  await toast('Těleso odečteno od vybraného dílu.');
  assert.equal(await count(), 4);
  await page.click('#editor-undo');
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => editor().bodiesSnapshot().length === 5));

  // a locked target is refused and nothing changes
  await choose('c');
  await page.click('#cad-boolean');
  await page.selectOption('#cad-boolean-tool', 'b');
  await page.click('#cad-boolean-apply');
  await page.waitForFunction((t) => document.getElementById('cad-boolean-dialog-status').textContent === t, LOCKED);
  await page.click('#cad-boolean-close');
  assert.equal(await count(), 5);

  // a through hole in a body 999 mm tall cuts its whole height
  const made = await ed((e) => e.cadTools.cutHole(e.bodiesSnapshot().find((b) => b.id === 'tall'), { x: 0, z: 0, diameter: 4 }));
  assert.equal(made, true);
  assert.ok(Math.abs((await volume('tall')) - (20 * 999 * 20 - Math.PI * 4 * 999)) < 0.5);

  // a new loft stands on the bed
  const loft = await ed((e) => e.cadTools.createLoft({ bottom: { shape: 'circle', w: 40, d: 40 }, top: { shape: 'rect', w: 25, d: 25 }, height: 30 }));
  assert.deepEqual([loft.name, loft.pos[1], loft.size[1]], ['Přechod', 15, 30]);
  assert.equal(await count(), 6);

  // the face view: a mouse drag on the top face centres a hole and sets its
  // diameter; the fields follow, and the hole is cut where the view showed it
  const holed = filletVolume(30, 3) - Math.PI * 4 * 10;
  await choose('a');
  await ed((e) => e.cadTools.enterMode('face'));
  const top = await ed((e) => {
    const data = e.cadTools.dataFor(e.bodiesSnapshot().find((b) => b.id === 'a'));
    const index = data.faces.findIndex((f) => f.type === 'PLANE' && f.normal[1] > 0.99999);
    return { index, face: data.faces[index] };
  });
  await page.click(`#cad-face-${top.index}`);
  await page.click('#cad-feature-hole');
  assert.equal(await page.textContent('#cad-feature-dialog-title'), `Skica na ploše ${top.index + 1}`);
  const view = page.locator('#cad-feature-view');
  await view.scrollIntoViewIfNeeded();
  const frame = await view.boundingBox();
  const px = ([u, v]) => [frame.x + ((300 + 3 * u) * frame.width) / 600, frame.y + ((180 - 3 * v) * frame.height) / 360];
  const fields = () => page.evaluate(() => ['u', 'v', 'width', 'height'].map((k) => document.getElementById(`cad-feature-${k}`).value));
  await page.mouse.move(...px([5, -4]));
  await page.mouse.down();
  await page.mouse.move(...px([6, -2.5]), { steps: 3 });
  await page.mouse.move(...px([7, -4]), { steps: 3 });
  await page.mouse.up();
  assert.deepEqual(await fields(), ['5', '-4', '4', '15']);
  // a touch drag spans a rectangle from corner to corner (the fields follow; the hole's circle ignores depth)
  await page.selectOption('#cad-feature-profile', 'rectangle');
  const touch = await page.context().newCDPSession(page);
  const finger = (type, at) => touch.send('Input.dispatchTouchEvent', { type, touchPoints: at ? [{ x: at[0], y: at[1] }] : [] });
  await finger('touchStart', px([-6, 3]));
  await finger('touchMove', px([0, 0]));
  await finger('touchMove', px([4, -5]));
  await finger('touchEnd');
  assert.deepEqual(await fields(), ['-1', '-1', '10', '8']);
  // typed fields move the profile back; then apply the circle
  await page.selectOption('#cad-feature-profile', 'circle');
  for (const [k, value] of [['u', '5'], ['v', '-4'], ['width', '4']]) await page.fill(`#cad-feature-${k}`, value);
  await page.click('#cad-feature-apply');
  await toast('Výřez vytvořen přesným CAD jádrem.');
  await page.waitForFunction(() => !document.getElementById('cad-feature-dialog').open);
  assert.ok(Math.abs((await volume('a')) - holed) < 0.01);
  // the hole's wall, not the fillet's round face: its centre lies at half the part's height
  const wall = await ed((e) => e.cadTools.dataFor(e.bodiesSnapshot().find((b) => b.id === 'a')).faces
    .find((f) => f.type === 'CYLINDRE' && Math.abs(f.center[1]) < 0.5).center);
  const { center, u, v } = top.face;
  for (const k of [0, 2]) assert.ok(Math.abs(wall[k] - (center[k] + 5 * u[k] - 4 * v[k])) < 1e-6, `${wall} ${JSON.stringify(top.face)}`);

  // the timeline: "Smazat krok" and "Vrátit se sem" ask first, recompute the part and are one undo step each
  const steps = () => page.$$eval('#history-panel .history-step', (list) => list.map((b) => b.textContent));
  const question = () => page.evaluate(() => ['confirm-title', 'confirm-text', 'confirm-ok'].map((id) => document.getElementById(id).textContent));
  const waitVolume = (expected) => page.waitForFunction(([id, x]) => import('/app.js').then(({ editor }) => {
    const volumeNow = editor().cadTools.dataFor(editor().bodiesSnapshot().find((b) => b.id === id))?.volume;
    return Math.abs(volumeNow - x) < 0.01;
  }), ['a', expected], { timeout: 180_000 });
  // one edit through its question: the part after it, one undo step, and the undo bringing the part back
  async function confirmedEdit(step, button, asked, done, volumeAfter, stepsAfter) {
    assert.equal((await steps()).length, 3);
    const undoDepth = await depth();
    await page.click(`#history-panel li:nth-child(${step}) .history-step`);
    await page.click(`#history-panel .${button}`);
    await page.waitForSelector('#confirm-dialog[open]');
    assert.deepEqual(await question(), asked);
    await page.click('#confirm-ok');
    await toast(done);
    await waitVolume(volumeAfter);
    assert.equal((await steps()).length, stepsAfter);
    assert.deepEqual((await find('a')).bindings, { '0|size.0': 'sirka' });
    assert.equal(await depth(), undoDepth + 1);
    await page.click('#editor-undo');
    await waitVolume(holed);
    // an undo may leave another part current (the editor's selection rule)
    await choose('a');
    assert.equal((await steps()).length, 3);
  }
  await confirmedEdit(2, 'history-delete', ['Smazat krok?', '„Zaoblení 3 mm · 1 hrana“ zmizí a díl se přepočítá bez něj.', 'Smazat krok'],
    'Krok 2 smazán.', 30 * 10 * 30 - Math.PI * 4 * 10, 2);
  // "Vrátit se sem" on the base step: asked with the count of later steps
  await confirmedEdit(1, 'history-back', ['Vrátit se ke kroku?',
    'Všechny kroky po „Kvádr 30 × 10 × 30 mm“ (2) se zahodí. Jde to vrátit přes Zpět (Ctrl+Z).', 'Vrátit se'], 'Díl vrácen ke kroku 1.', 9000, 1);
  assert.deepEqual(errors, []);
});
