// The editor as a workspace in the whole client through the launcher: the
// desktop layout at 1440 × 900 (3D view in front, panes beside it), the
// walk over every tool of the registry in both layouts, the layout switch
// and back, phone widths with touch, the quick tools, the shortcut settings,
// the context menu and the double click. Every context is closed after its
// test.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser, frames, openWithPart } from '../support/client.js';

const openClient = clientsOfOneBrowser();
const LIMIT = { timeout: 300_000 };
const DESK = { viewport: { width: 1440, height: 900 } };
const PHONES = [
  { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true },
  { viewport: { width: 360, height: 740 }, isMobile: true, hasTouch: true },
];
// The first-run tour is seen; the view draws lightly.
const init = () => {
  localStorage.setItem('plaxitor-pc-tour', '1');
  localStorage.setItem('plaxitor-low-power', '1');
};

// Records which controls were clicked and which page events were sent.
const watchPresses = (page) => page.evaluate(async () => {
  const { TOOLS } = await import('/editor-tools.js');
  window.pressed = [];
  document.addEventListener('click', (event) => {
    for (const t of TOOLS) {
      if (t.control && event.target instanceof Element && event.target.matches(t.control)) window.pressed.push(t.id);
    }
  }, true);
  for (const type of new Set(TOOLS.filter((t) => t.event).map((t) => t.event))) {
    document.addEventListener(type, (event) => window.pressed.push(`${type}:${event.detail}`), true);
  }
});

// Puts the page back into the editor with its part chosen after a tool
// opened a dialog, changed screen or removed the part.
const settle = (page) => page.evaluate(async () => {
  const app = await import('/app.js');
  document.querySelector('.desk-menu')?.remove();
  for (const d of document.querySelectorAll('dialog[open]')) d.close();
  await new Promise((r) => { setTimeout(r, 0); });
  for (const d of document.querySelectorAll('dialog[open]')) d.close();
  if (!document.querySelector('[data-screen="editor"]:not([hidden])')) await app.show('editor');
  const ed = app.editor();
  if (!ed.bodiesSnapshot().length) {
    ed.insertParts([{ id: `k-${Date.now()}`, type: 'box', name: 'Kvádr', color: '#63b5a0', size: [20, 10, 20], pos: [0, 5, 0], rot: [0, 0, 0] }]);
  }
  if (!ed.selectedId()) document.querySelector('#editor-parts .part-choose')?.click();
  for (const id of ['pick-move', 'editor-multi', 'pick-measure', 'pick-paint']) {
    if (document.getElementById(id)?.getAttribute('aria-pressed') === 'true') document.getElementById(id).click();
  }
  window.pressed = [];
});

const expectPress = (tool) => (tool.event ? `${tool.event}:${tool.detail}` : tool.id);
async function pressedBy(page, tool, how) {
  try {
    await page.waitForFunction((want) => window.pressed.includes(want), expectPress(tool), { timeout: 10_000 });
  } catch {
    assert.fail(`${tool.id} by ${how}: pressed ${JSON.stringify(await page.evaluate(() => window.pressed))}`);
  }
}
const clickAway = (page, id) => page.evaluate((i) => document.getElementById(i).click(), id);

// Controls a user sees in the editor that are not fields of a form: each
// one must be a tool of the registry (or one of the shell's own frames).
const unregistered = (page) => page.evaluate(async () => {
  const { TOOLS } = await import('/editor-tools.js');
  const own = '#desk-menubar *, #desk-rail *, .desk-tabs *, dialog *, .part *, #cad-faces *, #cad-edges *, #history-panel *, #prop-holes *, '
    + '#transform-panel .tt-row:not(.tt-fixtures) *, .tt-quick *, .tt-align input, #editor-props input, #mobile-bar *, #mobile-sheet *, '
    + '.mobile-sections *, #quick-tools *, #quick-fan, .model-dimensions *';
  const roots = [...document.querySelectorAll('#editor-panel, .header-actions, .view-switch')];
  const shown = (e) => e.getClientRects().length > 0 && getComputedStyle(e).visibility !== 'hidden';
  return roots.flatMap((r) => [...r.querySelectorAll('button, input[type="checkbox"]')])
    .filter((e) => shown(e) && !e.matches(own) && !TOOLS.some((t) => t.control && e.matches(t.control)))
    .map((e) => e.id || e.textContent.trim());
});

test('at 1440 × 900 the 3D view fills most of the window with the properties and CAD tools beside it; N and Ctrl+T give the view more room', LIMIT, async () => {
  const { page, errors } = await openClient({ options: DESK, init });
  await openWithPart(page);
  const boxes = () => page.evaluate(() => {
    const rect = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
    return { view: rect('editor-view'), size: rect('prop-size-0'), fillet: rect('cad-fillet'), right: rect('desk-right-pane'), w: innerWidth, h: innerHeight, scroll: document.documentElement.scrollHeight };
  });
  const b = await boxes();
  assert.ok((b.view.width * b.view.height) / (b.w * b.h) > 0.5, JSON.stringify(b.view));
  assert.ok(b.scroll <= b.h, 'the page does not scroll');
  for (const r of [b.size, b.fillet]) {
    assert.ok(r.top >= 0 && r.bottom <= Math.min(b.h, b.right.bottom) && r.left >= b.view.right, JSON.stringify(r));
  }
  await page.mouse.move(b.view.x + 50, b.view.y + 200);
  await page.keyboard.press('n');
  await page.waitForFunction((w) => document.getElementById('editor-view').getBoundingClientRect().width > w + 200, b.view.width);
  assert.equal(await page.isVisible('#desk-right-pane'), false);
  await page.keyboard.press('Control+t');
  await page.waitForFunction((w) => document.getElementById('editor-view').getBoundingClientRect().width > w + 350, b.view.width);
  await page.keyboard.press('n');
  await page.keyboard.press('Control+t');
  await page.waitForFunction((w) => Math.abs(document.getElementById('editor-view').getBoundingClientRect().width - w) < 2, b.view.width);
  assert.deepEqual(errors, []);
});

test('the walk: every tool of the registry by its menu and by rail or shortcut on the desktop, and by sheet or quick tool on the phone', LIMIT, async () => {
  const { context, page, errors } = await openClient({ options: DESK, init });
  await openWithPart(page);
  await page.evaluate(() => document.getElementById('editor-multi').click());
  assert.deepEqual(await unregistered(page), []);
  await page.evaluate(() => document.getElementById('editor-multi').click());
  assert.deepEqual(await unregistered(page), []);
  await watchPresses(page);
  const tools = await page.evaluate(async () => {
    const { TOOLS } = await import('/editor-tools.js');
    const { loadShortcuts } = await import('/desktop-keys.js');
    const keys = loadShortcuts(null);
    return TOOLS.map((t) => ({ ...t, key: t.action ? keys[t.action] : '' }));
  });
  const walked = { menu: 0, second: 0 };
  for (const tool of tools) {
    await settle(page);
    await page.click(`#desk-menubar [data-menu="${tool.menu}"]`);
    const item = page.locator(`.desk-menu [data-tool="${tool.id}"]`);
    if (await item.count() === 0) {
      // not part of the page now: its control is missing or hidden
      const present = await page.evaluate(async (id) => {
        const { toolById, toolPresent } = await import('/editor-tools.js');
        return toolPresent(toolById(id), { layout: 'desktop' });
      }, tool.id);
      assert.equal(present, false, `${tool.id} is present but not in its menu`);
      continue;
    }
    if (await item.isDisabled()) {
      const disabled = await page.evaluate((sel) => !sel || document.querySelector(sel)?.disabled !== false, tool.control);
      assert.ok(disabled, `${tool.id}: a menu entry is disabled only when its control is`);
      await page.keyboard.press('Escape');
      continue;
    }
    await item.click();
    await pressedBy(page, tool, 'menu');
    walked.menu += 1;
    await settle(page);
    if (tool.rail) {
      const rail = page.locator(`#desk-rail [data-tool="${tool.id}"]`);
      if (!(await rail.isDisabled())) {
        await rail.click();
        await pressedBy(page, tool, 'rail');
        walked.second += 1;
      }
    } else if (tool.key && !['Ctrl+P', 'Ctrl+S', 'Ctrl+E', 'Ctrl+I', 'F1'].includes(tool.key)) {
      await page.locator('#desk-status').hover();
      await page.keyboard.press(tool.key.replace('Ctrl', 'Control').replace('Del', 'Delete'));
      await pressedBy(page, tool, `key ${tool.key}`);
      walked.second += 1;
    }
  }
  assert.ok(walked.menu > 60 && walked.second > 15, JSON.stringify(walked));

  // the phone layout of the same page
  await settle(page);
  await page.setViewportSize({ width: 390, height: 844 });
  await page.waitForFunction(() => !document.documentElement.classList.contains('pc'));
  assert.deepEqual(await unregistered(page), []);
  const phone = await page.evaluate(async () => {
    const { TOOLS, toolPresent } = await import('/editor-tools.js');
    return TOOLS.filter((t) => toolPresent(t, { layout: 'phone' })).map((t) => ({ id: t.id, control: t.control, event: t.event, detail: t.detail, group: t.group, quick: t.quick }));
  });
  const bar = { add: 'add', pick: 'pick', parts: 'parts', edit: 'parts' };
  for (const tool of phone) {
    await settle(page);
    const present = await page.evaluate(async (id) => {
      const { toolById, toolPresent } = await import('/editor-tools.js');
      return toolPresent(toolById(id), { layout: 'phone' });
    }, tool.id);
    if (!present) continue;
    await clickAway(page, `mobile-${bar[tool.group]}`);
    const button = page.locator(`#mobile-sheet [data-tool="${tool.id}"]`);
    assert.equal(await button.count(), 1, `${tool.id} is in its sheet`);
    if (!(await button.isDisabled())) {
      await button.evaluate((b) => b.click());
      await pressedBy(page, tool, 'sheet');
    }
    await page.evaluate(() => document.getElementById('mobile-sheet-close').click());
  }
  assert.deepEqual(errors, []);
  await context.close();
});

test('the switch at 1000 px and back leaves every control once in its old place, the selection and the open sheet', LIMIT, async () => {
  const { page, errors } = await openClient({ options: { viewport: { width: 900, height: 900 } }, init });
  await openWithPart(page);
  const places = () => page.evaluate(() => [...document.querySelectorAll('#editor-panel [id], #editor-panel button')].map((e) => {
    const path = [];
    for (let n = e; n && n.id !== 'editor-panel'; n = n.parentElement) path.push(`${n.tagName}${n.id ? `#${n.id}` : ''}:${[...n.parentElement.children].indexOf(n)}`);
    return path.join('<');
  }).sort());
  await page.evaluate(() => {
    window.screensSeen = [];
    new MutationObserver((list) => {
      for (const m of list) if (m.target.dataset.screen && !m.target.hidden && m.target.dataset.screen !== 'editor') window.screensSeen.push(m.target.dataset.screen);
    }).observe(document.querySelector('.screens'), { subtree: true, attributes: true, attributeFilter: ['hidden'] });
  });
  await page.click('#mobile-add');
  const before = await places();
  await page.setViewportSize({ width: 1200, height: 900 });
  await page.waitForSelector('#desk-menubar');
  const ids = await page.evaluate(() => [...document.querySelectorAll('[id]')].map((e) => e.id));
  assert.deepEqual(ids.filter((id, i) => ids.indexOf(id) !== i), [], 'every id once');
  assert.ok(await page.isVisible('#desk-right-pane #editor-props'));
  await page.setViewportSize({ width: 900, height: 900 });
  await page.waitForFunction(() => !document.getElementById('desk'));
  assert.deepEqual(await places(), before);
  assert.equal(await page.evaluate(() => import('/app.js').then(({ editor }) => editor().selectedId())), 'b-Kvádr');
  assert.ok(await page.isVisible('#mobile-sheet'));
  assert.equal(await page.textContent('#mobile-sheet-title'), 'Přidat do projektu');
  // a dimension-edit request opens the size field for its axis
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:edit-dimension', { detail: { axis: 2 } })));
  await page.waitForFunction(() => document.activeElement?.id === 'tt-value');
  assert.equal(await page.getAttribute('#tt-mode-size', 'aria-pressed'), 'true');
  assert.equal(await page.getAttribute('#tt-axis-2', 'aria-pressed'), 'true');
  // while the edge dialog is open the editor is not left
  await page.evaluate(() => document.getElementById('cad-edge-dialog').show());
  await page.evaluate(() => document.querySelector('[data-nav="projects"]').click());
  await page.evaluate(() => document.getElementById('cad-edge-dialog').close());
  await page.evaluate(() => document.querySelector('[data-nav="library"]').click());
  await page.waitForSelector('[data-screen="library"]:not([hidden])');
  assert.deepEqual(await page.evaluate(() => window.screensSeen), ['library']);
  assert.deepEqual(errors, []);
});

for (const options of PHONES) {
  test(`${options.viewport.width} × ${options.viewport.height} with touch: no page is wider than the screen, the header fits, every quick tool shown opens its tool`, LIMIT, async () => {
    const { page, errors } = await openClient({ options, init });
    const fits = () => page.evaluate(() => document.documentElement.scrollWidth <= innerWidth && innerWidth === window.screen.width);
    assert.ok(await fits(), 'projects');
    await openWithPart(page);
    assert.ok(await fits(), 'editor');
    const print = await page.evaluate(() => document.getElementById('header-print').getBoundingClientRect().toJSON());
    assert.ok(print.left >= 0 && print.right <= options.viewport.width && print.width > 0, JSON.stringify(print));
    await watchPresses(page);
    await page.click('#quick-fan');
    const shown = await page.$$eval('#quick-tools [data-quick]', (all) => all.map((b) => b.dataset.quick));
    assert.ok(shown.includes('hole') && shown.includes('cut') && shown.includes('measure'), shown.join());
    assert.ok(!shown.includes('sculpt') && !shown.includes('comments'), 'tools that are not part of the page are not shown');
    for (const quick of shown) {
      await settle(page);
      await page.click('#quick-fan');
      const button = page.locator(`#quick-tools [data-quick="${quick}"]`);
      if (await button.isDisabled()) continue;
      const tool = await page.evaluate((q) => import('/editor-tools.js').then(({ toolForQuick }) => toolForQuick(q)), quick);
      await button.evaluate((b) => b.click());
      await pressedBy(page, tool, `quick tool ${quick}`);
    }
    // pins are kept in the stored record
    await settle(page);
    await page.click('#quick-fan');
    await page.click('#quick-edit');
    await page.click('#quick-tools [data-pin="fit"]');
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-quick-tools-v2')));
    assert.deepEqual(stored, { pinned: ['measure', 'mirror', 'ground', 'pattern', 'fit'], favorites: [] });
    assert.equal(await page.evaluate(() => localStorage.getItem('plaxitor-quick-tools-238') + localStorage.getItem('plaxitor-quick-tools-239')), '11');
    assert.deepEqual(errors, []);
  });
}

test('shortcut settings: a used combination moves with the note; reassigned G stops moving; keys are ignored while typing', LIMIT, async () => {
  const { page, errors } = await openClient({ options: DESK, init });
  await openWithPart(page);
  await page.click('#desk-keys-edit');
  await page.click('#desk-keys-edit-dialog [data-action="measure"]');
  await page.keyboard.press('g');
  assert.equal(await page.textContent('#desk-keys-note'), 'G předtím patřilo k „Nástroj Posun“ – tam je teď zkratka prázdná.');
  assert.equal(await page.textContent('#desk-keys-edit-dialog [data-action="translate"]'), '—');
  // Esc cancels a capture, Backspace clears
  await page.click('#desk-keys-edit-dialog [data-action="fit"]');
  await page.keyboard.press('Escape');
  assert.equal(await page.textContent('#desk-keys-edit-dialog [data-action="fit"]'), 'F');
  assert.ok(await page.isVisible('#desk-keys-edit-dialog'));
  await page.click('#desk-keys-close');
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('plaxitor-pc-keys')));
  assert.equal(stored.measure, 'G');
  assert.equal(stored.translate, '');
  await page.click('#gizmo-rotate');
  await page.locator('#desk-status').hover();
  await page.keyboard.press('g');
  await page.waitForSelector('#pick-measure[aria-pressed="true"]');
  assert.equal(await page.getAttribute('#gizmo-move', 'aria-pressed'), 'false');
  await page.keyboard.press('g');
  await page.waitForSelector('#pick-measure[aria-pressed="false"]');
  // typing in a field
  await page.fill('#prop-name', '');
  await page.type('#prop-name', 'gn');
  assert.equal(await page.inputValue('#prop-name'), 'gn');
  assert.equal(await page.getAttribute('#pick-measure', 'aria-pressed'), 'false');
  assert.ok(await page.isVisible('#desk-right-pane'));
  // cursor hints off and on
  await page.click('#desk-hints');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Bubliny s nápovědou vypnuty.');
  assert.equal(await page.evaluate(() => localStorage.getItem('plaxitor-pc-tips')), '0');
  await page.click('#desk-hints');
  await page.waitForFunction(() => document.getElementById('toast').textContent === 'Bubliny s nápovědou zapnuty.');
  // restoring the defaults
  await page.locator('#desk-status').hover();
  await page.click('#desk-keys-edit');
  await page.click('#desk-keys-restore');
  assert.equal(await page.textContent('#desk-keys-edit-dialog [data-action="translate"]'), 'G');
  await page.click('#desk-keys-close');
  // the cursor hint names the tool under the pointer with its key
  await page.hover('#desk-rail [data-tool="measure"]');
  await page.waitForFunction(() => document.getElementById('desk-tip')?.textContent === 'Měření (M)' && !document.getElementById('desk-tip').hidden);
  assert.equal(await page.textContent('#desk-hint'), 'Měření (M)');
  await page.hover('#desk-left-pane .section-title');
  await page.waitForFunction(() => document.getElementById('desk-tip').hidden);
  assert.deepEqual(errors, []);
});

test('menus by keyboard, the context menu on a right click, a right drag pans, the double click picks faces', LIMIT, async () => {
  const { page, errors } = await openClient({ options: DESK, init });
  await openWithPart(page);
  await page.focus('#desk-menubar [data-menu="file"]');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Enter');
  await page.waitForSelector('.desk-menu[aria-label="Úpravy"]');
  assert.ok(await page.evaluate(() => document.activeElement === document.querySelector('.desk-menu [role^="menuitem"]:not([disabled])')));
  await page.keyboard.press('ArrowLeft');
  await page.waitForSelector('.desk-menu[aria-label="Soubor"]');
  for (let i = 0; i < 100; i += 1) {
    if (await page.evaluate(() => document.activeElement.dataset.tool) === 'params') break;
    await page.keyboard.press('ArrowDown');
  }
  await page.keyboard.press('Enter');
  await page.waitForSelector('#params-dialog[open]');
  await page.evaluate(() => document.getElementById('params-dialog').close());
  await page.click('#desk-menubar [data-menu="view"]');
  await page.keyboard.press('Escape');
  await page.waitForSelector('.desk-menu', { state: 'detached' });

  const view = await page.evaluate(() => document.getElementById('editor-view').getBoundingClientRect().toJSON());
  await clickAway(page, 'editor-fit');
  await frames(page);
  const cx = view.x + view.width / 2;
  const cy = view.y + view.height / 2;
  await page.mouse.click(cx, cy, { button: 'right' });
  await page.waitForSelector('#desk-context-menu');
  const entries = await page.$$eval('#desk-context-menu [data-tool]', (all) => all.map((e) => e.dataset.tool));
  for (const id of ['duplicate', 'mirror', 'ground', 'meshEdit', 'solo', 'librarySave', 'remove']) assert.ok(entries.includes(id), entries.join());
  await page.keyboard.press('Escape');
  await page.waitForSelector('#desk-context-menu', { state: 'detached' });
  // a right drag moves the camera and opens nothing
  await page.mouse.move(cx, cy);
  await page.mouse.down({ button: 'right' });
  await page.mouse.move(cx + 60, cy + 10, { steps: 5 });
  await page.mouse.up({ button: 'right' });
  await frames(page);
  assert.equal(await page.$('#desk-context-menu'), null);
  // an empty spot: the adding tools
  await clickAway(page, 'editor-fit');
  await page.mouse.click(view.x + 20, view.y + view.height - 60, { button: 'right' });
  await page.waitForSelector('#desk-context-menu');
  const empty = await page.$$eval('#desk-context-menu [data-tool]', (all) => all.map((e) => e.dataset.tool));
  if (!(await page.evaluate(() => import('/app.js').then(({ editor }) => editor().selectedId())))) {
    assert.deepEqual(empty, ['import', 'add-box', 'add-cylinder', 'add-sphere', 'add-cone', 'palette']);
    await page.click('#desk-context-menu [data-tool="add-box"]');
    await page.waitForFunction(() => import('/app.js').then(({ editor }) => editor().bodiesSnapshot().length === 2));
  } else {
    await page.keyboard.press('Escape');
  }
  // the double click on the part switches to face picking
  await page.evaluate(() => document.querySelector('#editor-parts .part-choose').click());
  await clickAway(page, 'editor-fit');
  await frames(page);
  await page.mouse.dblclick(cx, cy);
  await page.waitForSelector('#cad-mode-face[aria-pressed="true"]');
  // once the kernel has the faces, the same point picks the face under it
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => Number.isInteger(editor().cadFaceIndex())), null, { timeout: 120_000 });
  await page.keyboard.press('Escape');
  await page.waitForSelector('#cad-mode-body[aria-pressed="true"]');
  assert.deepEqual(errors, []);
});
