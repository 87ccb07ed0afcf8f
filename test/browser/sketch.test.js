// The sketch tools in the whole client with the real kernel: the quick
// sketch dragged and extruded; through and blind holes into a box, an
// exact part and a mesh part; the dimensioned sketch clicked, closed,
// dimensioned, related, dragged, undone, refused on a conflict and created
// standing on the bed. Every context is closed after its test.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, createProject, screen, toastSays } from '../support/client.js';
import { encodePositions } from '../../www/mesh-data.js';

const openClient = clientsOfOneBrowser();

function unitBox() {
  const c = [[-0.5, -0.5, -0.5], [0.5, -0.5, -0.5], [0.5, 0.5, -0.5], [-0.5, 0.5, -0.5], [-0.5, -0.5, 0.5], [0.5, -0.5, 0.5], [0.5, 0.5, 0.5], [-0.5, 0.5, 0.5]];
  const out = [];
  for (const q of [[0, 3, 2, 1], [4, 5, 6, 7], [0, 1, 5, 4], [2, 3, 7, 6], [1, 2, 6, 5], [0, 4, 7, 3]]) {
    for (const t of [[q[0], q[1], q[2]], [q[0], q[2], q[3]]]) for (const v of t) out.push(...c[v]);
  }
  return new Float32Array(out);
}

const BOX = { id: 'a', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 30], pos: [0, 5, 0], rot: [0, 0, 0] };
const MESH = { id: 'm', type: 'mesh', name: 'Síť', color: '#8fa9c2', size: [20, 10, 20], pos: [60, 5, 0], rot: [0, 0, 0], mesh: { encoding: 'float32-le', triangles: 12, positions: encodePositions(unitBox()) } };

async function editorWith(bodies) {
  const { page, errors } = await openClient();
  const record = await createProject(page, 'Skici', { bodies, photoDraft: null });
  await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id)), record.id);
  await screen(page, 'editor');
  const ed = (fn, arg) => page.evaluate(([source, a]) => import('/app.js').then(({ editor }) => new Function('ed', 'a', `return (${source})(ed, a);`)(editor(), a)), [fn.toString(), arg]);
  return { page, errors, ed };
}

// A point in mm of a canvas that shows `span` mm across `width` canvas
// pixels with its origin at (ox, oy), as page coordinates.
async function at(page, selector, [x, z], { width, height, span, ox = width / 2, oy = height / 2 }) {
  const r = await page.locator(selector).boundingBox();
  const scale = width / span;
  return { x: r.x + ((ox + x * scale) * r.width) / width, y: r.y + ((oy + z * scale) * r.height) / height };
}

test('quick sketch, and through and blind holes into a box, an exact part and a mesh', { timeout: 600_000 }, async () => {
  const { page, errors, ed } = await editorWith([BOX, MESH]);
  const find = (id) => ed((e, i) => e.bodiesSnapshot().find((b) => b.id === i), id);
  const volume = (id) => ed((e, i) => e.cadTools.dataFor(e.bodiesSnapshot().find((b) => b.id === i))?.volume, id);
  const choose = (id) => page.click(`#editor-parts [data-id="${id}"] .part-choose`);
  const QUICK = { width: 600, height: 360, span: 200 };

  // the quick sketch: a drag from (0, 0) to (20, 10) draws a 20 × 10 rectangle centred at (10, 5)
  await page.click('#editor-tool-sketch');
  await page.waitForSelector('#sketch-quick[open]');
  assert.equal(await page.textContent('#sketch-quick-caption'), 'Pohled shora · X → · Z ↓ · dílek 10 mm');
  const from = await at(page, '#sketch-quick-view', [0, 0], QUICK), to = await at(page, '#sketch-quick-view', [20, 10], QUICK);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2);
  await page.mouse.move(to.x, to.y);
  await page.mouse.up();
  assert.deepEqual([await page.inputValue('#sketch-quick-width'), await page.inputValue('#sketch-quick-depth')], ['20,0', '10,0']);
  await page.fill('#sketch-quick-height', '0,5');
  await page.click('#sketch-quick-create');
  assert.equal(await page.textContent('#sketch-quick-summary'), 'Zadej rozměry od 1 do 1 000 mm.');
  await page.fill('#sketch-quick-height', '15');
  await page.dispatchEvent('#sketch-quick-height', 'input');
  assert.equal(await page.textContent('#sketch-quick-summary'), '20 × 10 mm → výška 15 mm');
  await page.click('#sketch-quick-create');
  await toastSays(page, 'Skica vytažena do 3D');
  const sketched = (await ed((e) => e.bodiesSnapshot())).at(-1);
  assert.deepEqual([sketched.type, sketched.profile, sketched.size, sketched.pos, sketched.name, sketched.color], ['extrusion', 'rectangle', [20, 15, 10], [10, 7.5, 5], 'Skica 3', '#63b5a0']);
  assert.equal(await page.isVisible('#sketch-quick'), false);

  // a through hole into the box joins its holes
  await choose('a');
  await ed((e) => e.openSketch('hole'));
  await page.waitForSelector('#sketch-hole[open]');
  assert.equal(await page.textContent('#sketch-hole-summary'), 'Ø 6,667 mm · skrz celou výšku 10 mm');
  await page.fill('#sketch-hole-diameter', '4');
  await page.fill('#sketch-hole-x', '5');
  await page.dispatchEvent('#sketch-hole-x', 'input');
  await page.click('#sketch-hole-create');
  await toastSays(page, 'Průchozí díra vytvořena');
  assert.deepEqual((await find('a')).holes, [{ x: 5, z: 0, diameter: 4 }]);

  // a blind hole placed by a tap: the box becomes an exact part with both holes
  await ed((e) => e.openSketch('hole'));
  await page.selectOption('#sketch-hole-mode', 'blind');
  const HOLE = { width: 600, height: 360, span: Math.max(40, 1.4 * 20, (1.4 * 30) / 0.6) };
  const tap = await at(page, '#sketch-hole-view', [-5, 6], HOLE);
  await page.mouse.click(tap.x, tap.y);
  assert.deepEqual([await page.inputValue('#sketch-hole-x'), await page.inputValue('#sketch-hole-z')], ['-5', '6']);
  await page.fill('#sketch-hole-diameter', '3');
  await page.fill('#sketch-hole-depth', '10');
  await page.dispatchEvent('#sketch-hole-depth', 'input');
  assert.equal(await page.textContent('#sketch-hole-summary'), 'Hloubka musí být alespoň 0,001 mm a menší než tloušťka v tomto místě (10,000 mm).');
  await page.click('#sketch-hole-q2');
  assert.equal(await page.inputValue('#sketch-hole-depth'), '5');
  assert.equal(await page.textContent('#sketch-hole-summary'), 'Hloubka 5 mm · pod středem zbývá 5,000 mm');
  assert.equal(await page.textContent('#sketch-hole-create'), 'Vytvořit díru do hloubky');
  await page.click('#sketch-hole-create');
  await toastSays(page, 'Díra do hloubky vytvořena');
  const exact = await find('a');
  assert.equal(exact.type, 'cad');
  const full = 20 * 10 * 30;
  const afterBlind = full - Math.PI * 4 * 10 - Math.PI * 2.25 * 5;
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => editor().cadTools.dataFor(editor().bodiesSnapshot().find((b) => b.id === 'a'))?.volume > 0));
  assert.ok(Math.abs((await volume('a')) - afterBlind) < 1, `${await volume('a')} vs ${afterBlind}`);

  // a through hole into the exact part is an exact cut
  await ed((e) => e.openSketch('hole'));
  await page.fill('#sketch-hole-diameter', '2');
  await page.fill('#sketch-hole-z', '-8');
  await page.dispatchEvent('#sketch-hole-z', 'input');
  await page.click('#sketch-hole-create');
  await toastSays(page, 'Průchozí díra vytvořena');
  assert.ok(Math.abs((await volume('a')) - (afterBlind - Math.PI * 10)) < 1);

  // the mesh part: its top view is the silhouette, the hole goes through the mesh-hole worker
  await choose('m');
  await ed((e) => e.openSketch('hole'));
  await page.fill('#sketch-hole-diameter', '4');
  await page.dispatchEvent('#sketch-hole-diameter', 'input');
  await page.click('#sketch-hole-create');
  await page.waitForSelector('#sketch-hole', { state: 'hidden', timeout: 120_000 });
  await toastSays(page, 'Průchozí díra vytvořena');
  const drilled = await find('m');
  assert.equal(drilled.type, 'mesh');
  assert.ok(drilled.mesh.triangles > 12, JSON.stringify(drilled).slice(0, 300));

  assert.deepEqual(errors, []);
});

const POLY = { width: 640, height: 420, span: 200 };
const sides = (page) => page.$$eval('#poly-sides li', (items) => items.map((i) => i.textContent));

test('dimensioned sketch: outline, length, relations, conflict, drag, corner editor, undo, create', { timeout: 600_000 }, async () => {
  const { page, errors, ed } = await editorWith([BOX]);
  const click = async (p) => {
    const q = await at(page, '#poly-canvas', p, POLY);
    await page.mouse.click(q.x, q.y);
  };
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:poly-sketch', { detail: {} })));
  await page.waitForSelector('#poly-sketch-dialog[open]');
  assert.equal(await page.textContent('#poly-info'), 'Klikni do mřížky a začni kreslit.');
  for (const p of [[0, 0], [40, 0], [40, 20], [0, 20]]) await click(p);
  assert.equal(await page.textContent('#poly-info'), 'Bodů: 4. Uzavři tvar klikem na první (oranžový) bod.');
  await click([0, 0]);
  assert.match(await page.textContent('#poly-info'), /^Tvar je uzavřený\./);
  assert.deepEqual(await sides(page), ['40,0 mm ═', '20,0 mm ‖', '40,0 mm ═', '20,0 mm ‖']);

  // side 1 typed 60: the first corner stays, the right side moves
  const openSide = async (mid) => {
    const r = await page.locator('#poly-canvas').boundingBox();
    const q = await at(page, '#poly-canvas', mid, POLY);
    await page.mouse.click(q.x, q.y - (12 * r.height) / 420);
    await page.waitForSelector('#poly-side:not([hidden])');
  };
  await openSide([20, 0]);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'poly-side-length');
  await page.fill('#poly-side-length', '60');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#poly-side', { state: 'hidden' });
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒', '20,0 mm ‖', '60,0 mm ═', '20,0 mm ‖']);

  // an adjacent parallel is refused, the opposite one is kept
  await openSide([30, 0]);
  await page.selectOption('#poly-side-relation', 'par');
  await page.selectOption('#poly-side-other', { value: '1' });
  await page.click('#poly-side-apply');
  assert.equal(await page.textContent('#poly-side-error'), 'Sousední strany nemůžou být rovnoběžné (splynuly by do jedné čáry). Vyber jinou stranu.');
  await page.selectOption('#poly-side-other', { value: '2' });
  await page.click('#poly-side-apply');
  await page.waitForSelector('#poly-side', { state: 'hidden', timeout: 5000 }).catch(async () => assert.fail(`${await page.textContent('#poly-side-error')} ${errors}`));
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒 ∥3', '20,0 mm ‖', '60,0 mm ═', '20,0 mm ‖']);

  // a conflict names its constraints and changes nothing
  await openSide([30, 20]);
  await page.fill('#poly-side-length', '30');
  await page.click('#poly-side-apply');
  const conflict = await page.textContent('#poly-side-error');
  assert.ok(conflict.startsWith('Tyhle vazby si odporují (nejde splnit všechny najednou). Nic jsem nezměnil. Odporují si: '), conflict);
  assert.match(conflict, /strana 3: Pevná délka 30 mm/);
  assert.match(conflict, /strana 1: Pevná délka 60 mm/);
  await page.keyboard.press('Escape');
  await page.waitForSelector('#poly-side', { state: 'hidden' });
  assert.equal(await page.isVisible('#poly-sketch-dialog'), true);
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒 ∥3', '20,0 mm ‖', '60,0 mm ═', '20,0 mm ‖']);

  // undo and redo inside the dialog
  await page.locator('#poly-sketch-title').click();
  await page.keyboard.press('Control+z');
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒', '20,0 mm ‖', '60,0 mm ═', '20,0 mm ‖']);
  await page.keyboard.press('Control+Shift+z');
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒 ∥3', '20,0 mm ‖', '60,0 mm ═', '20,0 mm ‖']);

  // a corner drag: corner 3 down by 10 mm, its neighbours follow their h and v
  const c3 = await at(page, '#poly-canvas', [60, 20], POLY), c3b = await at(page, '#poly-canvas', [60, 30], POLY);
  await page.mouse.move(c3.x, c3.y);
  await page.mouse.down();
  await page.mouse.move(c3.x, (c3.y + c3b.y) / 2);
  await page.mouse.move(c3b.x, c3b.y);
  await page.mouse.up();
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒 ∥3', '30,0 mm ‖', '60,0 mm ═', '30,0 mm ‖']);

  // a press shorter than 4 px opens the corner editor
  const c2 = await at(page, '#poly-canvas', [60, 0], POLY);
  await page.mouse.move(c2.x, c2.y);
  await page.mouse.down();
  await page.mouse.move(c2.x + 1, c2.y + 1);
  await page.mouse.up();
  await page.waitForSelector('#poly-corner:not([hidden])');
  await page.fill('#poly-corner-radius', '300');
  await page.keyboard.press('Enter');
  assert.equal(await page.textContent('#poly-corner-error'), 'Zaoblení musí být 0 až 200 mm.');
  await page.fill('#poly-corner-radius', '3');
  await page.keyboard.press('Enter');
  await page.waitForSelector('#poly-corner', { state: 'hidden' });
  assert.deepEqual(await sides(page), ['60,0 mm ═ 🔒 ∥3', '30,0 mm ‖', '60,0 mm ═', '30,0 mm ‖']);

  // create: an exact part, 60 × 10 × 30, standing on the bed
  await page.fill('#poly-name', 'Deska');
  await page.click('#poly-create');
  await toastSays(page, 'Díl vytvořen. Rozměry a další úpravy najdeš vpravo, kroky v Historii úprav.');
  const made = (await ed((e) => e.bodiesSnapshot())).at(-1);
  assert.equal(made.type, 'cad');
  assert.equal(made.name, 'Deska');
  assert.ok(made.size.every((v, i) => Math.abs(v - [60, 10, 30][i]) < 1e-3), String(made.size));
  assert.ok(Math.abs(made.pos[1] - 5) < 1e-6);
  assert.equal(await page.isVisible('#poly-sketch-dialog'), false);
  assert.deepEqual(errors, []);
});
