// The editor core in chromium through the launcher, built on a plain page
// of the client's origin with a stand-in kernel that can be held back or
// made to fail. Every context is closed after its test.
/* global ed, log, kernel, settings, clock:writable, pick, meshBody, tap */
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';
import { ORIGIN } from '../support/launcher.js';

const openClient = clientsOfOneBrowser();
const LIMIT = { timeout: 120_000 };

const MESSAGES = {
  busy: 'Počkej na dokončení CAD výpočtu.',
  locked: 'Díl je zamčený — nejprve ho odemkni v záložce Díly.',
  tooMany: 'Projekt může mít nejvýše 200 těles',
  meshInsert: 'Vložením by projekt překročil limit 300 000 importovaných trojúhelníků.',
  meshDuplicate: 'Projekt může obsahovat nejvýše 300 000 importovaných trojúhelníků.',
  changed: 'Výběr dílu se změnil.',
  pending: 'Nejdřív dokonči načtení přesné geometrie.',
};

// A page with an editor in an empty element. `kernel` holds the stand-in's
// requests: kernel.hold = true keeps them waiting, kernel.fail = text makes
// them fail; kernel.release(result) answers the waiting ones.
async function editorPage(browser, { init } = {}) {
  const context = await browser.newContext({ viewport: { width: 1200, height: 900 }, hasTouch: true });
  if (init) await context.addInitScript(init);
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  await page.evaluate(async () => {
    const { setupEditor } = await import('/editor.js');
    window.log = { toasts: [], changes: [] };
    window.settings = { unit: 'mm', precision: 1, gestureUndo: true, gestureRedo: true };
    window.clock = 0;
    window.kernel = {
      hold: false,
      fail: '',
      waiting: [],
      calls: 0,
      release(result) {
        for (const w of this.waiting.splice(0)) w.resolve(result);
      },
    };
    const createCADClient = ({ status }) => ({
      analyze(root) {
        kernel.calls += 1;
        status('working');
        return new Promise((resolve, reject) => {
          if (kernel.fail) reject(new Error(kernel.fail));
          else if (kernel.hold) kernel.waiting.push({ resolve, reject, root });
          else resolve({ size: root.size ?? [10, 10, 10], mesh: { vertices: [-5, -5, -5, 5, -5, -5, -5, 5, -5], normals: [], triangles: [0, 1, 2] } });
        }).finally(() => status('ready'));
      },
      cancel() {
        for (const w of kernel.waiting.splice(0)) w.reject(new Error('Výpočet zrušen.'));
      },
    });
    const root = document.createElement('div');
    document.body.replaceChildren(root);
    window.ed = setupEditor({
      root,
      createCADClient,
      toast: (t) => log.toasts.push(t),
      onChange: (bodies) => log.changes.push(bodies),
      getSettings: () => settings,
      now: () => clock,
    });
    window.pick = (id) => document.querySelector(`#editor-parts [data-id="${id}"] .part-choose`).click();
  });
  return { context, page, errors };
}

const box = (id, over = {}) => ({ id, type: 'box', name: `Kvádr ${id}`, color: '#63b5a0', size: [40, 40, 40], pos: [0, 20, 0], rot: [0, 0, 0], holes: [], ...over });
const state = (page) => page.evaluate(() => ({ bodies: ed.bodiesSnapshot(), selected: ed.selectedId(), depth: ed.state().depth }));
const lastToast = (page) => page.evaluate(() => log.toasts.at(-1));
const typeInto = (page, id, value) => page.fill(`#${id}`, value).then(() => page.dispatchEvent(`#${id}`, 'change'));

test('refused edits leave the list, the selection and both stacks unchanged', LIMIT, async () => {
  const { page, context } = await editorPage(openClient.shared.browser);
  try {
    // a mesh of n triangles spanning the unit cube
    await page.evaluate(async () => {
      const { encodePositions } = await import('/mesh-data.js');
      window.meshBody = (id, n) => {
        const p = new Float32Array(n * 9);
        for (let i = 0; i < n; i++) p.set([-0.5, -0.5, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5, 0.5 - (i % 7) / 100], i * 9);
        return { id, type: 'mesh', name: `Síť ${id}`, color: '#8fa9c2', size: [10, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0], mesh: { encoding: 'float32-le', triangles: n, positions: encodePositions(p) } };
      };
    });
    const cases = [
      { name: 'width below range', bodies: [box('a')], act: () => typeInto(page, 'prop-size-0', '0,5'), message: 'Hodnota musí být v rozsahu 1 až 1 000 mm.' },
      { name: 'text in a field', bodies: [box('a')], act: () => typeInto(page, 'prop-pos-1', 'abc'), message: 'Hodnota musí být v rozsahu -5 000 až 5 000 mm.' },
      { name: 'rotation beyond 360', bodies: [box('a')], act: () => typeInto(page, 'prop-rot-2', '361'), message: 'Hodnota musí být v rozsahu -360 až 360 °.' },
      { name: 'size of a locked body', bodies: [box('a', { locked: true })], act: () => typeInto(page, 'prop-size-0', '50'), message: MESSAGES.locked },
      { name: 'remove a locked body', bodies: [box('a', { locked: true })], act: () => page.click('#editor-remove'), message: MESSAGES.locked },
      { name: 'taper of a locked body', bodies: [box('a', { locked: true })], act: () => page.evaluate(() => document.querySelector('#prop-taper')), message: null },
      { name: 'a size that breaks a hole', bodies: [box('a', { holes: [{ x: 0, z: 0, diameter: 30 }] })], act: () => typeInto(page, 'prop-size-0', '25'), message: 'Díra musí zůstat uvnitř tělesa s okrajem alespoň 0,1 mm.' },
      { name: 'mesh scaled out of range', bodies: 'mesh', act: () => typeInto(page, 'prop-size-0', '2000'), message: 'Hodnota musí být v rozsahu 0,001 až 1 000 mm.' },
      { name: 'proportional mesh scale out of range', bodies: 'mesh-flat', act: () => typeInto(page, 'prop-size-0', '30'), message: 'Změnou měřítka by rozměry překročily rozsah 0,001 až 1 000 mm.' },
      { name: 'reference box with a bad clearance', bodies: [box('a')], act: () => typeInto(page, 'prop-ref-clearance', '101').then(() => page.click('#prop-ref-box')), message: 'Přídavek musí být od 0 do 100 mm.' },
      { name: 'tool commit of an invalid list', bodies: [box('a')], act: () => page.evaluate(() => { try { ed.toolCommit('planeCut')([{ id: 'x' }]); } catch (e) { log.toasts.push(e.message); } }), message: 'Rozříznutím by sestava překročila limity projektu.' },
      { name: 'tool commit for another body', bodies: [box('a'), box('b')], act: () => page.evaluate(() => { try { ed.toolCommit('meshEdit')([], { target: 'b' }); } catch (e) { log.toasts.push(e.message); } }), message: MESSAGES.changed },
      { name: 'pose of a locked body', bodies: [box('a', { locked: true })], act: () => page.evaluate(() => { try { ed.setPose('a', [1, 2, 3], [0, 0, 0]); } catch (e) { log.toasts.push(e.message); } }), message: MESSAGES.locked },
      { name: 'the 201st body', bodies: 'full', act: () => page.click('#editor-add-box'), message: MESSAGES.tooMany },
      { name: 'a kit past 200 bodies', bodies: 'full', act: () => page.evaluate(() => { ed.insertParts([{ id: 'z' }]); }), message: MESSAGES.tooMany },
      { name: 'a mesh past the triangle limit', bodies: 'meshes', act: () => page.evaluate(() => ed.insertMesh(meshBody('m3', 150_001))), message: MESSAGES.meshInsert },
      { name: 'duplicating a mesh past the triangle limit', bodies: 'meshes', act: () => page.click('#editor-duplicate'), message: MESSAGES.meshDuplicate },
    ];
    for (const c of cases) {
      await page.evaluate((bodies) => {
        let list = bodies;
        if (bodies === 'mesh') list = [meshBody('m', 12)];
        if (bodies === 'mesh-flat') list = [{ ...meshBody('m', 12), size: [10, 10, 500] }];
        if (bodies === 'meshes') list = [meshBody('m1', 150_000), meshBody('m2', 140_000)];
        if (bodies === 'full') list = Array.from({ length: 200 }, (_, i) => ({ id: `f${i}`, type: 'box', name: `K ${i}`, color: '#63b5a0', size: [10, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0] }));
        ed.load(list);
        // one committed step so that both stacks have something to lose
        ed.toolCommit('transform')(ed.bodiesSnapshot().map((b, i) => (i === 0 ? { ...b, name: `${b.name}!` } : b)));
        ed.undo();
        ed.redo();
        ed.undo();
        log.toasts.length = 0;
        log.changes.length = 0;
      }, c.bodies);
      if (c.message === null) {
        // a locked body has no modifier or taper controls
        assert.equal(await c.act(), null, c.name);
        continue;
      }
      const before = await state(page);
      await c.act();
      assert.equal(await lastToast(page), c.message, c.name);
      assert.deepEqual(await state(page), before, c.name);
      assert.equal(await page.evaluate(() => log.changes.length), 0, c.name);
    }
  } finally {
    await context.close();
  }
});

test('kernel work: busy refusals, pending exports, failures and late results', LIMIT, async () => {
  const { page, context, errors } = await editorPage(openClient.shared.browser);
  try {
    const cad = { id: 'c', type: 'cad', name: 'Přesný', color: '#63b5a0', size: [10, 20, 30], pos: [0, 10, 0], rot: [0, 0, 0], cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } } };
    await page.evaluate((body) => {
      kernel.hold = true;
      ed.load([body]);
    }, cad);
    await page.waitForFunction(() => kernel.waiting.length === 1);
    const pending = await page.evaluate(() => {
      const out = [];
      for (const f of [() => ed.printTriangles(''), () => ed.exportSTL('')]) {
        try { f(); out.push('ok'); } catch (e) { out.push(e.message); }
      }
      out.push(ed.inspect('').errors.join(' | '));
      return out;
    });
    assert.deepEqual(pending, [MESSAGES.pending, MESSAGES.pending, 'Počkej na dokončení výpočtu přesné geometrie.']);
    assert.equal(await page.textContent('#editor-kernel-status'), 'Počítám geometrii…');
    await page.evaluate(() => kernel.release({ size: [10, 20, 30], mesh: { vertices: [-5, -10, -15, 5, -10, -15, -5, 10, -15], normals: [], triangles: [0, 1, 2] } }));
    await page.waitForFunction(() => ed.inspect('').errors.length === 0);
    assert.equal(await page.evaluate(() => ed.printTriangles('').length), 9, 'the kernel mesh is drawn, not the unit box');
    assert.equal(await page.textContent('#editor-kernel-status'), 'Přesné CAD jádro je připravené.');

    // while an exact operation runs: adding, kits, undo and tool commits are refused
    await page.evaluate(() => {
      ed.setPose('c', [1, 10, 0], [0, 0, 0]);
      window.release = null;
      ed.cadTools.compute(() => new Promise((resolve) => { window.release = resolve; }));
    });
    const before = await state(page);
    assert.equal(await page.isDisabled('#editor-add-box'), true);
    assert.equal(await page.evaluate((b) => ed.insertParts([b]), box('n')), false);
    assert.equal(await lastToast(page), MESSAGES.busy);
    assert.equal(await page.isDisabled('#editor-undo'), true);
    assert.equal(await page.evaluate(() => ed.undo()), false);
    const refused = await page.evaluate(() => { try { ed.toolCommit('sculpt')(ed.bodiesSnapshot()); return 'ok'; } catch (e) { return e.message; } });
    assert.equal(refused, MESSAGES.busy);
    assert.deepEqual(await state(page), before);
    await page.evaluate(() => window.release());
    await page.waitForFunction(() => !ed.isBusy());
    assert.equal(await page.isDisabled('#editor-undo'), false);

    // a failing kernel: the error line shows it and the body stays pending
    await page.evaluate(() => {
      kernel.hold = false;
      kernel.fail = 'Neplatná nebo příliš složitá CAD operace.';
      ed.load([{ ...ed.bodiesSnapshot()[0], id: 'd', size: [10, 20, 31], cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 31] } } }]);
    });
    await page.waitForFunction(() => document.getElementById('editor-error').textContent === 'Neplatná nebo příliš složitá CAD operace.');
    assert.equal(await page.evaluate(() => { try { ed.printTriangles(''); return 'ok'; } catch (e) { return e.message; } }), MESSAGES.pending);

    // a stored size that does not match the geometry
    await page.evaluate(() => {
      kernel.fail = '';
      ed.load([{ ...ed.bodiesSnapshot()[0], id: 'e', size: [10, 20, 99] }]);
    });
    await page.waitForFunction(() => document.getElementById('editor-error').textContent.startsWith('Rozměry uloženého CAD dílu'));

    // a load drops the result of the previous project's late hydration
    await page.evaluate((body) => {
      kernel.hold = true;
      ed.load([{ ...body, id: 'late', size: [10, 20, 32], cad: { ...body.cad, root: { ...body.cad.root, size: [10, 20, 32] } } }]);
    }, cad);
    await page.waitForFunction(() => kernel.waiting.length === 1);
    await page.evaluate(() => ed.load([]));
    await page.evaluate(() => kernel.release({ size: [10, 20, 32], mesh: { vertices: [], triangles: [] } }));
    assert.equal(await page.evaluate(() => ed.cadTools.cache.size), 1, 'only the earlier result is cached');
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('undo depth, redo clearing and independent change copies', LIMIT, async () => {
  const { page, context } = await editorPage(openClient.shared.browser);
  try {
    await page.evaluate((b) => ed.load([b]), box('a'));
    assert.equal(await page.isDisabled('#editor-undo'), true);
    for (let i = 1; i <= 51; i++) await typeInto(page, 'prop-pos-0', String(i));
    const { depth } = await state(page);
    assert.deepEqual([depth.undo, depth.redo], [50, 0]);
    let undone = 0;
    while (!(await page.isDisabled('#editor-undo'))) {
      await page.click('#editor-undo');
      undone += 1;
    }
    assert.equal(undone, 50);
    assert.equal((await state(page)).bodies[0].pos[0], 1, 'the first edit can no longer be undone');
    await page.click('#editor-redo');
    assert.equal((await state(page)).bodies[0].pos[0], 2);
    await typeInto(page, 'prop-name', 'Nový název');
    assert.equal(await page.isDisabled('#editor-redo'), true, 'an edit empties the redo stack');

    const copies = await page.evaluate(() => {
      const [a, b] = log.changes.slice(-2);
      const before = JSON.stringify(ed.bodiesSnapshot());
      a[0].name = 'změněno';
      a.push({});
      return { shared: a === b || a[0] === b[0], untouched: JSON.stringify(ed.bodiesSnapshot()) === before };
    });
    assert.deepEqual(copies, { shared: false, untouched: true });
  } finally {
    await context.close();
  }
});

test('units and the decimal comma', LIMIT, async () => {
  const { page, context } = await editorPage(openClient.shared.browser);
  try {
    await page.evaluate((b) => {
      settings.unit = 'in';
      settings.precision = 2;
      ed.load([b]);
    }, box('a'));
    await typeInto(page, 'prop-pos-0', '1');
    assert.equal((await state(page)).bodies[0].pos[0], 25.4);
    assert.equal(await page.inputValue('#prop-pos-0'), '1,00');
    assert.equal(await page.inputValue('#prop-size-0'), '1,57');
    await page.evaluate(() => { settings.unit = 'cm'; ed.setSettings(); });
    assert.equal(await page.inputValue('#prop-pos-0'), '2,54');
    await typeInto(page, 'prop-size-0', '0,05');
    assert.equal(await lastToast(page), 'Hodnota musí být v rozsahu 0,1 až 100 cm.');
    assert.equal(await page.inputValue('#prop-size-0'), '4,00');
    await typeInto(page, 'prop-size-0', '12,345678');
    assert.equal((await state(page)).bodies[0].size[0], 123.45678);
    await page.evaluate(() => { settings.unit = 'mm'; settings.precision = 1; ed.setSettings(); });
    await typeInto(page, 'prop-rot-1', '-12,5');
    assert.equal((await state(page)).bodies[0].rot[1], -12.5);
    // an unchanged value commits nothing
    const depth = (await state(page)).depth.undo;
    await typeInto(page, 'prop-rot-1', '-12,5');
    assert.equal((await state(page)).depth.undo, depth);
    // a tiny value reads with three significant digits
    await typeInto(page, 'prop-pos-0', '0,0004');
    assert.equal(await page.inputValue('#prop-pos-0'), '0,0004');
  } finally {
    await context.close();
  }
});

test('body commands, the parts list and the palette', LIMIT, async () => {
  const { page, context, errors } = await editorPage(openClient.shared.browser);
  try {
    await page.evaluate(() => ed.load([]));
    assert.equal(await page.isVisible('#editor-parts-empty'), true);
    await page.click('#editor-add-box');
    await page.click('#editor-add-cylinder');
    await page.click('#editor-preset-star');
    let s = await state(page);
    assert.deepEqual(s.bodies.map((b) => [b.type, b.name, b.color]), [
      ['box', 'Kvádr 1', '#63b5a0'], ['cylinder', 'Válec 2', '#deb979'], ['preset', 'Hvězda 3', '#8fa9c2'],
    ]);
    assert.equal(s.bodies[2].preset.params.points, 5);
    assert.equal(s.selected, s.bodies[2].id);
    assert.equal(await page.textContent('#editor-parts-count'), '(3 díly)');

    // palette: a new tube, then its re-edit keeps id, position and colour
    await page.click('#editor-palette-open');
    await page.click('[data-shape="tube"]');
    await page.fill('#palette-wall', '20');
    await page.dispatchEvent('#palette-wall', 'input');
    assert.equal(await page.textContent('#palette-message'), 'Stěna musí být alespoň 0,1 mm a menší než polovina průměru.');
    assert.equal(await page.isDisabled('#palette-submit'), true);
    await page.fill('#palette-wall', '2,5');
    await page.dispatchEvent('#palette-wall', 'input');
    await page.click('#palette-submit');
    assert.equal(await lastToast(page), 'Tvar vložen do projektu.');
    s = await state(page);
    const tube = s.bodies.at(-1);
    assert.deepEqual([tube.name, tube.preset.params.wall], ['Trubka', 2.5]);
    await page.evaluate((id) => ed.setPose(id, [7, 20, 3], [0, 10, 0]), tube.id);
    await page.click('#prop-preset-edit');
    assert.equal(await page.textContent('#palette-title'), 'Upravit parametry tvaru');
    await page.fill('#palette-width', '50');
    await page.dispatchEvent('#palette-width', 'input');
    await page.click('#palette-submit');
    const edited = (await state(page)).bodies.at(-1);
    assert.deepEqual([edited.id, edited.pos, edited.rot, edited.color, edited.size[0]], [tube.id, [7, 20, 3], [0, 10, 0], tube.color, 50]);

    // a kit from the dialog
    await page.click('#editor-palette-open');
    await page.click('[data-kit="wings"]');
    assert.equal(await lastToast(page), 'Přidáno: Pravé křídlo (+symetrický pár)');
    s = await state(page);
    const left = s.bodies.find((b) => b.name === 'Levé křídlo');

    // mirror copy of the left wing
    await page.evaluate((id) => pick(id), left.id);
    await page.click('#editor-mirror');
    s = await state(page);
    assert.deepEqual([s.bodies.at(-1).name, s.bodies.at(-1).pos[0]], ['Pravé křídlo', 34]);
    assert.equal(await lastToast(page), 'Vytvořena zrcadlová kopie podle osy X');

    // duplicate, eye, lock, remove
    await page.click('#editor-duplicate');
    s = await state(page);
    assert.equal(s.bodies.at(-1).name, 'Pravé křídlo kopie');
    const last = s.bodies.at(-1).id;
    await page.click(`#editor-parts [data-id="${last}"] .part-lock`);
    assert.equal(await lastToast(page), 'Pravé křídlo kopie zamčen');
    assert.match(await page.textContent(`#editor-parts [data-id="${last}"] .part-note`), /🔒/);
    await page.click(`#editor-parts [data-id="${last}"] .part-eye`);
    assert.equal((await state(page)).bodies.at(-1).hidden, true);
    assert.equal(await page.getAttribute(`#editor-parts [data-id="${last}"] .part-eye`, 'title'), 'Zobrazit díl');
    await page.click('#editor-show-all');
    assert.equal((await state(page)).bodies.at(-1).hidden, undefined);
    assert.equal(await lastToast(page), 'Všechny díly zobrazeny');

    // live mirror and its split in one step
    const first = s.bodies[0].id;
    await page.evaluate((id) => pick(id), first);
    await page.check('#prop-mirror');
    assert.match(await page.textContent(`#editor-parts [data-id="${first}"] .part-note`), /⇄/);
    const depth = (await state(page)).depth.undo;
    await page.click('#prop-split');
    s = await state(page);
    assert.equal(s.depth.undo, depth + 1);
    assert.equal(s.bodies[0].mirrorX, undefined);
    assert.deepEqual([s.bodies[1].name, s.bodies[1].pos[0]], ['Kvádr 1 (zrcadlo)', 0]);

    // multi-selection: mirror and delete of the chosen bodies
    await page.click('#editor-multi');
    await page.evaluate((ids) => ids.forEach((id) => pick(id)), [s.bodies[2].id, s.bodies[3].id]);
    assert.equal(await page.textContent('#editor-multi-count'), 'Vybráno: 3');
    const count = s.bodies.length;
    await page.click('#editor-multi-mirror');
    assert.equal(await lastToast(page), 'Zrcadleno dílů: 3');
    assert.equal((await state(page)).bodies.length, count + 3);
    assert.equal(await page.textContent('#editor-multi-count'), 'Vybráno: 6');
    await page.click('#editor-multi-delete');
    assert.equal(await lastToast(page), 'Smazáno dílů: 6');
    assert.equal((await state(page)).bodies.length, count - 3);
    await page.click('#editor-multi');

    // reference box around the current body
    s = await state(page);
    await page.evaluate((id) => pick(id), s.bodies[0].id);
    await typeInto(page, 'prop-ref-clearance', '2');
    await page.click('#prop-ref-box');
    s = await state(page);
    assert.equal(s.bodies[0].reference, true);
    assert.equal(s.bodies.at(-1).name, `Základ podle ${s.bodies[0].name}`);
    assert.equal(s.selected, s.bodies.at(-1).id);

    // removing everything leaves no selection and the empty hint
    await page.evaluate(() => ed.load([{ id: 'only', type: 'sphere', name: 'Koule', color: '#63b5a0', size: [10, 10, 10], pos: [0, 5, 0], rot: [0, 0, 0] }]));
    await page.click('#editor-remove');
    assert.equal((await state(page)).selected, null);
    assert.equal(await page.isVisible('#editor-parts-empty'), true);
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});

test('touch gestures undo and redo on quick taps only', LIMIT, async () => {
  const { page, context } = await editorPage(openClient.shared.browser);
  try {
    await page.evaluate((b) => {
      ed.load([b]);
      ed.setPose('a', [5, 20, 0], [0, 0, 0]);
      // a tap of n fingers that moves by `move` px and lasts `ms`
      window.tap = (n, { move = 0, ms = 100 } = {}) => {
        const target = document.getElementById('editor-view');
        const touches = (dx) => Array.from({ length: n }, (_, i) => new Touch({ identifier: i, target, clientX: 100 + i * 40 + dx, clientY: 100 }));
        const fire = (type, list, changed) => target.dispatchEvent(new TouchEvent(type, { touches: list, changedTouches: changed, bubbles: true }));
        fire('touchstart', touches(0), touches(0));
        fire('touchmove', touches(move), touches(move));
        clock += ms;
        fire('touchend', [], touches(move));
      };
    }, box('a'));
    const x = () => state(page).then((s) => s.bodies[0].pos[0]);
    const cases = [
      [() => page.evaluate(() => tap(2, { move: 15 })), 5, 'moved'],
      [() => page.evaluate(() => tap(2, { ms: 281 })), 5, 'too slow'],
      [() => page.evaluate(() => tap(1)), 5, 'one finger'],
      [() => page.evaluate(() => tap(2)), 0, 'undo', '↶ Zpět (2 prsty)'],
      [() => page.evaluate(() => tap(3)), 5, 'redo', '↷ Vpřed (3 prsty)'],
      [() => page.evaluate(() => { settings.gestureUndo = false; tap(2); }), 5, 'switched off'],
    ];
    for (const [act, expected, name, toast] of cases) {
      await page.evaluate(() => { log.toasts.length = 0; });
      await act();
      assert.equal(await x(), expected, name);
      assert.equal(await lastToast(page), toast, name);
    }
  } finally {
    await context.close();
  }
});

test('without WebGL the editor is reduced', LIMIT, async () => {
  const init = () => {
    const original = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function getContext(kind, ...rest) {
      return /webgl/.test(kind) ? null : original.call(this, kind, ...rest);
    };
  };
  const { page, context } = await editorPage(openClient.shared.browser, { init });
  try {
    const reduced = await page.evaluate(() => ({
      available: ed.available,
      inspect: ed.inspect(''),
      stl: ed.exportSTL(''),
      load: ed.load([{ id: 'a' }]),
      message: document.getElementById('editor-reduced').textContent,
      disabled: ['editor-add-box', 'editor-undo', 'editor-redo', 'editor-duplicate', 'editor-remove', 'editor-palette-open']
        .every((id) => document.getElementById(id).disabled),
      canvas: document.querySelectorAll('canvas').length,
    }));
    assert.deepEqual(reduced, {
      available: false,
      inspect: { count: 0, errors: ['3D zobrazení není dostupné.'], warnings: [], dimensions: [0, 0, 0], triangles: 0 },
      stl: null,
      load: undefined,
      message: '3D zobrazení není dostupné. Otevři aplikaci v prohlížeči s podporou WebGL. Své projekty můžeš dál zálohovat.',
      disabled: true,
      canvas: 0,
    });
  } finally {
    await context.close();
  }
});

test('absent seams hide their controls; exports and sprites of the output', LIMIT, async () => {
  const { page, context, errors } = await editorPage(openClient.shared.browser);
  try {
    const seams = await page.evaluate(() => ({
      fit: document.getElementById('editor-fit'),
      sketch: document.getElementById('editor-tool-sketch').hidden,
      apply: document.getElementById('prop-mod-apply'),
      members: ['thumbnail', 'setUnderlay', 'pickPoint', 'export3MF', 'exportGLB', 'slice', 'openSculpt'].filter((k) => k in ed),
    }));
    assert.deepEqual(seams, { fit: null, sketch: true, apply: null, members: [] });
    await page.evaluate((b) => ed.load([b, { ...b, id: 'r', reference: true }]), box('a', { mirrorX: true, pos: [30, 20, 0] }));
    const out = await page.evaluate(async () => {
      const stl = ed.exportSTL('');
      const bytes = new DataView(await stl.arrayBuffer());
      const sprite = await ed.exportGameSprite({ mode: 'top' });
      const sheet = await ed.exportGameSprite({ mode: 'sheet360' });
      const size = async (blob) => {
        const image = await createImageBitmap(blob);
        return [image.width, image.height];
      };
      const empty = await ed.exportGameSprite({ id: 'r' }).then(() => 'ok', (e) => e.message);
      return { triangles: bytes.getUint32(80, true), type: sprite.type, top: await size(sprite), sheet: await size(sheet), empty };
    });
    assert.deepEqual(out, { triangles: 24, type: 'image/png', top: [512, 512], sheet: [2048, 1024], empty: 'Model neobsahuje žádný díl pro export spritu.' });

    // given seams show their controls and members; "Apply" bakes through the mesh seam
    const given = await page.evaluate(async (b) => {
      const { setupEditor } = await import('/editor.js');
      const root = document.createElement('div');
      document.body.append(root);
      const calls = [];
      const other = setupEditor({
        root,
        toast: (t) => calls.push(t),
        view: () => ({ draw() {}, fit() { calls.push('fit'); }, thumbnail: () => 'data:image/png;base64,' }),
        meshEdit: {
          sculptMeshBody: (geometry, body) => ({ ...body, type: 'mesh', mods: undefined, sculpted: undefined, holes: undefined, mesh: { encoding: 'float32-le', triangles: 1, positions: 'AAAAvwAAAL8AAAC/AAAAPwAAAL8AAAA/AAAAvwAAAD8AAAA/' } }),
        },
      });
      other.load([{ ...b, mods: { twist: 30 } }]);
      root.querySelector('#editor-fit').click();
      root.querySelector('#prop-mod-apply').click();
      return { thumbnail: other.thumbnail([]), calls, type: other.bodiesSnapshot()[0].type, sketch: root.querySelector('#editor-tool-sketch').hidden };
    }, box('a'));
    assert.deepEqual(given, {
      thumbnail: 'data:image/png;base64,', calls: ['fit', 'Modifikátory použity: díl je teď síť s výsledným tvarem.'], type: 'mesh', sketch: true,
    });
    assert.deepEqual(errors, []);
  } finally {
    await context.close();
  }
});
