// A user's round trip through the whole client with the real kernel: an
// exact body hydrates, a box and a preset are added, edited and undone, and
// after a reload the stored project holds the undone state.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, createProject, repo, screen } from '../support/client.js';

const openClient = clientsOfOneBrowser();

const EXACT = {
  id: 'exact', type: 'cad', name: 'Přesný kvádr', color: '#8fa9c2', size: [10, 20, 30], pos: [60, 10, 0], rot: [0, 0, 0],
  cad: { version: 1, engine: 'replicad-1.2.1', root: { kind: 'primitive', type: 'box', size: [10, 20, 30] } },
};

test('add, edit and undo in the editor; the undone state is stored', { timeout: 240_000 }, async () => {
  const { page, errors } = await openClient();
  const record = await createProject(page, 'Loď', { bodies: [EXACT], photoDraft: null });
  await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id)), record.id);
  await screen(page, 'editor');

  // the exact body gets its kernel mesh
  await page.waitForFunction(() => document.getElementById('editor-kernel-status').textContent === 'Přesné CAD jádro je připravené.', null, { timeout: 180_000 });
  const exact = await page.evaluate(() => import('/app.js').then(({ editor }) => ({ errors: editor().inspect('').errors, triangles: editor().printTriangles('').length / 9 })));
  assert.deepEqual(exact.errors, []);
  assert.ok(exact.triangles >= 12);

  await page.click('#editor-add-box');
  await page.click('#editor-preset-star');
  await page.click('#editor-parts li:nth-child(2) .part-choose');
  await page.fill('#prop-size-0', '55');
  await page.dispatchEvent('#prop-size-0', 'change');
  await page.fill('#prop-name', 'Paluba');
  await page.dispatchEvent('#prop-name', 'change');
  await page.click('#editor-undo');
  await page.waitForFunction(() => document.getElementById('saved').textContent === 'Uloženo v zařízení');

  const expected = [['cad', 'Přesný kvádr', 10], ['box', 'Kvádr 2', 55], ['preset', 'Hvězda 3', 40]];
  const stored = await repo(page, (r, id) => r.get(id), record.id);
  assert.deepEqual(stored.document.bodies.map((b) => [b.type, b.name, b.size[0]]), expected);

  await page.reload();
  await screen(page, 'editor');
  const shown = await page.evaluate(() => import('/app.js').then(({ editor }) => editor().bodiesSnapshot().map((b) => [b.type, b.name, b.size[0]])));
  assert.deepEqual(shown, expected);
  assert.equal(await page.isDisabled('#editor-undo'), true, 'a loaded project starts a new history');
  assert.deepEqual(errors, []);
});

test('a library item joins the open project as one undo step', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient();
  const part = { id: 'lib', type: 'cylinder', name: 'Noha', color: '#deb979', size: [10, 30, 10], pos: [0, 15, 0], rot: [0, 0, 0] };
  await repo(page, (r, b) => r.storeLibraryParts({ name: 'Nohy', tags: [], bodies: [b, { ...b, id: 'lib2' }] }), part);
  const record = await createProject(page, 'Stůl', { bodies: [], photoDraft: null });
  await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id, 'library')), record.id);
  await screen(page, 'library');
  await page.click('[data-item-menu]');
  await page.click('#card-menu button:has-text("Vložit do projektu „Stůl“")');
  await screen(page, 'editor');
  await page.waitForFunction(() => document.querySelectorAll('#editor-parts li').length === 2);
  await page.waitForFunction(() => document.getElementById('saved').textContent === 'Uloženo v zařízení');
  const stored = await repo(page, (r, id) => r.get(id), record.id);
  assert.deepEqual(stored.document.bodies.map((b) => b.name), ['Noha', 'Noha']);
  assert.ok(stored.document.bodies.every((b) => !b.id.startsWith('lib')), 'inserted bodies get fresh ids');
  await page.click('#editor-undo');
  await page.waitForFunction(() => document.querySelectorAll('#editor-parts li').length === 0);
  assert.deepEqual(errors, []);
});

test('keyboard shortcuts press the editor buttons outside text fields', { timeout: 120_000 }, async () => {
  const { page, errors } = await openClient();
  const record = await createProject(page, 'Zkratky', { bodies: [{ id: 'a', type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 20], pos: [0, 5, 0], rot: [0, 0, 0] }], photoDraft: null });
  await page.evaluate((id) => import('/app.js').then((app) => app.openProject(id)), record.id);
  await screen(page, 'editor');
  const count = () => page.evaluate(() => document.querySelectorAll('#editor-parts li').length);
  const steps = [['Control+d', 2], ['Control+d', 3], ['Delete', 2], ['Control+z', 3], ['Control+Shift+z', 2], ['Control+z', 3], ['Control+y', 2]];
  for (const [keys, expected] of steps) {
    await page.locator('body').press(keys);
    assert.equal(await count(), expected, keys);
  }
  // G, R and S choose the gizmo's mode
  for (const [key, id] of [['r', 'gizmo-rotate'], ['s', 'gizmo-scale'], ['g', 'gizmo-move']]) {
    await page.locator('body').press(key);
    assert.equal(await page.getAttribute(`#${id}`, 'aria-pressed'), 'true', key);
  }
  // inside a text field the keys belong to the field
  await page.focus('#prop-name');
  await page.keyboard.press('Delete');
  await page.keyboard.press('Control+d');
  assert.equal(await count(), 2);
  assert.deepEqual(errors, []);
});
