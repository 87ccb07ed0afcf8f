// Pictures of the client's screens for review: the built launcher serves the
// client in a temporary home, Debian's chromium shows the projects, the
// editor and the designers in a desktop window and in a phone viewport, and the PNGs go to build/screenshots/.
//
//   node tools/screenshots.js          (after the launcher is built)
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { serving, ROOT, ORIGIN } from '../test/support/launcher.js';
import { launchChromium } from '../test/support/browser.js';

const OUT = join(ROOT, 'build', 'screenshots');

const VIEWS = [
  { name: 'desktop', options: { viewport: { width: 1366, height: 800 } } },
  { name: 'phone', options: { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true } },
];

// A few projects with sub-projects, as a user would have them.
async function seed(page) {
  await page.evaluate(async () => {
    const { openRepository } = await import('./projects.js');
    const repo = await openRepository();
    const box = (name, size, color) => ({
      id: crypto.randomUUID(), type: 'box', name, color, size, pos: [0, size[1] / 2, 0], rot: [0, 0, 0],
    });
    const doc = (...bodies) => ({ bodies, photoDraft: null });
    const shelf = await repo.create({ name: 'Police do dílny', document: doc(box('Deska', [200, 6, 120], '#63b5a0'), box('Konzola', [20, 80, 100], '#e0a44f')) });
    await repo.create({ name: 'Plate 1', parentId: shelf.id, document: doc(box('Konzola', [20, 80, 100], '#e0a44f')) });
    await repo.create({ name: 'Plate 2', parentId: shelf.id, document: doc(box('Deska', [200, 6, 120], '#63b5a0')) });
    await repo.create({ name: 'Držák na telefon', document: doc(box('Základna', [80, 8, 60], '#5b8def')) });
    await repo.create({ name: 'Krabička na SD karty', document: doc(box('Dno', [60, 3, 40], '#c76bd6'), box('Víko', [60, 3, 40], '#c76bd6'), box('Přepážka', [2, 20, 40], '#c76bd6')) });
    await repo.create({ name: 'Háček na klíče' });
    repo.close();
  });
}

// The export dialog of the open project and the import dialog with a
// small STL in its preview.
async function dialogs(page, name) {
  await page.click('#header-export');
  await page.waitForSelector('#export-dialog[open]');
  const exportFile = join(OUT, `export-dialog-${name}.png`);
  await page.screenshot({ path: exportFile });
  console.log(exportFile);
  // the technical drawing of the open project, from the export dialog
  await page.click('#export-drawing');
  await page.waitForFunction(() => document.getElementById('drawing-preview')?.naturalWidth > 0);
  const drawingFile = join(OUT, `drawing-dialog-${name}.png`);
  await page.screenshot({ path: drawingFile });
  console.log(drawingFile);
  await page.click('#drawing-close');
  // the dimension labels of the chosen part (on the phone the button sits in
  // the sheet, so it is pressed through the tool registry in both layouts)
  const dimensions = () => page.evaluate(() => import('/editor-tools.js').then(({ TOOLS, pressTool }) => pressTool(TOOLS.find((t) => t.id === 'dimensions'))));
  await dimensions();
  await page.waitForSelector('.model-dimension:not(.measure):not([hidden])');
  const labelsFile = join(OUT, `dimension-labels-${name}.png`);
  await page.locator('#editor-view').screenshot({ path: labelsFile });
  console.log(labelsFile);
  await dimensions();
  await page.evaluate(() => {
    const corners = [[0, 0, 0], [0, 10, 0], [20, 0, 0], [0, 0, 0], [20, 0, 0], [20, 10, 5], [20, 0, 0], [0, 10, 0], [20, 10, 5], [0, 0, 0], [20, 10, 5], [0, 10, 0]];
    const bytes = new DataView(new ArrayBuffer(84 + 4 * 50));
    bytes.setUint32(80, 4, true);
    corners.forEach((c, i) => c.forEach((v, k) => bytes.setFloat32(84 + Math.floor(i / 3) * 50 + 12 + (i % 3) * 12 + k * 4, v, true)));
    const file = new File([bytes.buffer], 'Držák kabelu.stl', { type: 'model/stl' });
    document.dispatchEvent(new CustomEvent('plaxitor:import-file', { detail: { file, preferNew: false }, cancelable: true }));
  });
  await page.waitForFunction(() => document.getElementById('stl-dimensions')?.textContent.endsWith('mm'));
  const importFile = join(OUT, `stl-dialog-${name}.png`);
  await page.screenshot({ path: importFile });
  console.log(importFile);
  await page.click('#stl-cancel');
}

// The editor as a workspace: the desktop layout at 1440 × 900 with a part
// chosen and a menu open, the phone layout with its sheet and quick tools.
async function workspace(page, view) {
  const shot = async (name) => {
    const file = join(OUT, `${name}-${view.name}.png`);
    await page.screenshot({ path: file });
    console.log(file);
  };
  await page.evaluate(() => document.querySelector('#editor-parts .part-choose').click());
  if (view.name === 'desktop') {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.waitForSelector('#desk-menubar');
    await shot('workspace');
    await page.click('#desk-menubar [data-menu="tools"]');
    await shot('workspace-menu');
    await page.keyboard.press('Escape');
    await page.setViewportSize(view.options.viewport);
  } else {
    await shot('workspace');
    await page.evaluate(() => document.getElementById('mobile-add').click());
    await shot('workspace-sheet');
    await page.evaluate(() => document.getElementById('mobile-sheet-close').click());
    await page.evaluate(() => document.getElementById('quick-fan').click());
    await shot('workspace-quick');
    await page.evaluate(() => document.getElementById('quick-fan').click());
  }
}

// The sketch dialogs: the quick sketch, the hole dialog on the chosen part
// and the dimensioned sketch with an L outline.
async function sketches(page, name) {
  const shot = async (dialog, file) => {
    await page.waitForSelector(`#${dialog}[open]`);
    const path = join(OUT, `${file}-${name}.png`);
    await page.screenshot({ path });
    console.log(path);
    await page.evaluate((id) => document.getElementById(id).close(), dialog);
  };
  await page.evaluate(() => import('./app.js').then(({ editor }) => editor().openSketch()));
  await shot('sketch-quick', 'quick-sketch');
  if (await page.evaluate(() => import('./app.js').then(({ editor }) => editor().openSketch('hole')))) await shot('sketch-hole', 'hole-dialog');
  await page.evaluate(() => document.dispatchEvent(new CustomEvent('plaxitor:poly-sketch', {
    detail: { outline: [[0, 0], [60, 0], [60, 15], [15, 15], [15, 40], [0, 40]] },
  })));
  await shot('poly-sketch-dialog', 'poly-sketch');
}

// The designer screen, the box configurator, the drawer organiser and QR
// Studio in its 2D and 3D views.
async function designers(page, name) {
  const shot = async (what) => {
    const file = join(OUT, `${what}-${name}.png`);
    await page.screenshot({ path: file });
    console.log(file);
  };
  await page.evaluate(() => import('./app.js').then((app) => app.show('designer')));
  await page.waitForSelector('[data-screen="designer"]:not([hidden])');
  await shot('designer');
  const previewed = () => page.waitForFunction(() => document.querySelector('#box-template-stl')?.disabled === false, null, { timeout: 120_000 });
  await page.click('#box-template-open');
  await previewed();
  await shot('box-template');
  await page.keyboard.press('Escape');
  await page.click('#drawer-open');
  await previewed();
  await shot('drawer-organizer');
  await page.keyboard.press('Escape');
  await page.click('#qr-studio-open');
  await page.fill('#qr-text-text', 'https://example.org/morvanel');
  await page.fill('#qr-caption', 'Dílna Morvanel');
  await shot('qr-studio-2d');
  await page.click('#qr-view-3d');
  await page.waitForFunction(() => document.getElementById('qr-status').textContent.startsWith('✓'), null, { timeout: 120_000 });
  await shot('qr-studio-3d');
  await page.keyboard.press('Escape');
}

// The workshop with a seeded stock: the dashboard, the stock tab, the add
// and detail dialogs and the shopping list.
async function workshop(page, name) {
  const shot = async (what) => {
    const file = join(OUT, `${what}-${name}.png`);
    await page.screenshot({ path: file });
    console.log(file);
  };
  await page.evaluate(async () => {
    const { changeStore } = await import('./print-stock-db.js');
    const spools = [
      ['PETG', 'Prusament', 'Černá', 3, 612, 59900],
      ['PLA', 'Fillamentum', 'Bílá', 0, 0, 49900],
      ['PLA', 'Prusament', 'Duhová', 1, 180, 69900],
      ['ASA', 'Polymaker', 'Modrá', 2, 750, 65000],
      ['TPU', 'Filament PM', 'Průhledná', 1, 420, 79900],
      ['PETG', 'Spectrum', 'Oranžová', 4, 1000, 54900],
    ];
    await changeStore('spools', (s) => Promise.all(spools.map(([material, brand, color, qty, left, priceCents]) => s.put({
      label: `${material} · ${color} · ${brand}`, material, brand, color, qty, left, net: 1000, priceCents, finish: 'lesk', quality: 'good',
    }))));
    location.hash = 'stock';
  });
  await page.waitForSelector('#stock-overview-cards .spool-card');
  await shot('workshop-overview');
  await page.click('#stock-tab-spools');
  await page.waitForSelector('#stock-cards .spool-card');
  await shot('workshop-stock');
  await page.click('#stock-add');
  await page.waitForSelector('#stock-add-dialog[open]');
  await shot('workshop-add');
  await page.keyboard.press('Escape');
  await page.click('#stock-cards .spool-card [data-act=detail]');
  await page.waitForSelector('#stock-detail-dialog[open]');
  await shot('workshop-detail');
  await page.keyboard.press('Escape');
  await page.click('#stock-shopping');
  await page.waitForSelector('#stock-shopping-dialog[open]');
  await shot('workshop-shopping');
  await page.keyboard.press('Escape');

  // the print log with failures, one printer due for maintenance
  await page.evaluate(async () => {
    const { changeStore, changeStores } = await import('./print-stock-db.js');
    let printerId = null;
    await changeStore('printers', async (p) => {
      printerId = await p.put({ name: 'Bambu Lab P1S', watts: 140, wearPerHour: 12, bedX: 256, bedY: 256, bedZ: 256, nozzle: 0.4, speed: 250, timeFactor: 1.08, accel: 0, serviceIntervalHours: 100, lastServiceHours: 0, lastServiceAt: null, note: '', isDefault: true });
      await p.put({ name: 'Prusa MK4', watts: 120, wearPerHour: 10, bedX: 250, bedY: 210, bedZ: 220, nozzle: 0.4, speed: 250, timeFactor: 1, accel: 0, serviceIntervalHours: 200, lastServiceHours: 0, lastServiceAt: null, note: 'Dílna vlevo', isDefault: false });
    });
    const day = 86_400_000;
    const prints = [
      ['Držák kamery', 'ok', null, 14.5, 18], ['Krabička na SD karty', 'ok', null, 22, 12], ['Police – konzola', 'fail', 'adhesion', 6.2, 9],
      ['Háček na klíče', 'ok', null, 31, 4], ['Kolo', 'fail', 'spaghetti', 4.1, 30], ['Víko', 'cancel', null, 1.3, 6],
      ['Kolo', 'fail', 'adhesion', 3, 7], ['Držák na telefon', 'ok', null, 26, 15],
    ];
    await changeStores(['prints'], ({ prints: store }) => Promise.all(prints.map(([job, status, reason, hours, pct], i) => store.put({
      job, status, reason, hours, pct, printerId, printerName: 'Bambu Lab P1S', spoolLabel: 'PETG · Černá · Prusament', note: '', createdAt: new Date(Date.now() - (prints.length - i) * day).toISOString(),
    }))));
  });
  // the open workshop reads what another page wrote only after a reload
  await page.reload();
  await page.waitForSelector('#stock-overview-cards .spool-card', { state: 'attached' });
  await page.click('#stock-tab-quotes');
  await page.waitForSelector('#print-log-causes:not([hidden])');
  await page.locator('#print-log-panel').scrollIntoViewIfNeeded();
  await shot('print-log-panel');
  await page.click('#print-log-open');
  await page.waitForSelector('#print-log-dialog[open]');
  await shot('print-log-dialog');
  await page.keyboard.press('Escape');

  // "Moje tiskárny" and the notifications tab of the settings
  await page.evaluate(() => { location.hash = 'settings'; });
  await page.click('#settings-tab-printers');
  await page.waitForSelector('#workshop-printer-cards .printer-card.low');
  await shot('workshop-printers');
  await page.click('#workshop-printer-details summary');
  await page.fill('#printer-picker-search', 'kobra');
  await page.locator('#workshop-printer-picker').scrollIntoViewIfNeeded();
  await shot('workshop-printer-picker');
  await page.click('#settings-tab-notifications');
  await page.waitForSelector('#notif-form');
  await shot('workshop-notifications');
}

async function main() {
  mkdirSync(OUT, { recursive: true });
  const app = await serving();
  const browser = await launchChromium();
  try {
    for (const view of VIEWS) {
      const context = await browser.newContext(view.options);
      const page = await context.newPage();
      await page.goto(`${ORIGIN}/index.html`);
      await page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);
      await seed(page);
      await page.evaluate(() => localStorage.setItem('plaxitor-pc-tour', '1'));
      await page.reload();
      await page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);
      // the cards of projects with bodies get their pictures
      await page.waitForFunction(() => document.querySelectorAll('#project-list img.card-picture').length === 3);
      const file = join(OUT, `projects-${view.name}.png`);
      await page.screenshot({ path: file });
      console.log(file);
      // the editor with the shelf open and its first part chosen
      await page.evaluate(async () => {
        const app = await import('./app.js');
        const { openRepository } = await import('./projects.js');
        const repo = await openRepository();
        const shelf = (await repo.list()).find((p) => p.name === 'Police do dílny');
        repo.close();
        await app.openProject(shelf.id);
      });
      await page.waitForSelector('#editor-parts li');
      const editorFile = join(OUT, `editor-${view.name}.png`);
      await page.screenshot({ path: editorFile, fullPage: true });
      console.log(editorFile);
      await workspace(page, view);
      // the transform gizmo's rings over the chosen part, and the precise panel
      await page.click('#gizmo-rotate');
      for (const [selector, shot] of [['#editor-view', 'gizmo'], ['#transform-panel', 'transform-panel']]) {
        const shotFile = join(OUT, `${shot}-${view.name}.png`);
        await page.locator(selector).screenshot({ path: shotFile });
        console.log(shotFile);
      }
      await page.click('#gizmo-move');
      await dialogs(page, view.name);
      await sketches(page, view.name);
      // an exact part with a history: its CAD panel in edge mode and its timeline
      await page.evaluate(async () => {
        const { editor } = await import('./app.js');
        const base = { kind: 'primitive', type: 'box', size: [80, 8, 60] };
        const edge = { type: 'LINE', start: [-40, 4, 30], end: [40, 4, 30], mid: [0, 4, 30], length: 80 };
        const hole = { kind: 'feature', mode: 'cut', profile: 'circle', face: { center: [0, 4, 0], normal: [0, 1, 0] }, width: 8, depth: 8, height: 3, u: 20, v: 0, source: base };
        const root = { kind: 'fillet', radius: 2, edges: [edge], source: hole };
        editor().insertParts([{ id: 'x', type: 'cad', name: 'Držák', color: '#5b8def', size: [80, 8, 60], pos: [0, 4, 0], rot: [0, 0, 0], bindings: { '2|radius': 'zaobleni' }, cad: { version: 1, engine: 'replicad-1.2.1', root } }]);
      });
      await page.waitForFunction(() => import('./app.js').then(({ editor }) => {
        const ed = editor();
        const body = ed.bodiesSnapshot().at(-1);
        return Boolean(ed.cadTools.dataFor(body));
      }), null, { timeout: 180_000 });
      await page.evaluate(() => import('./app.js').then(({ editor }) => editor().cadTools.enterMode('edge')));
      if (await page.$('#desk-tab-history')) await page.click('#desk-tab-history');
      else await page.click('.mobile-section[data-section="part"]');
      await page.click('#history-panel li:nth-child(3) .history-step');
      for (const [id, shot] of [['cad-panel', 'cad-panel'], ['history-panel', 'cad-timeline']]) {
        if (view.name === 'phone') await page.click(`.mobile-section[data-section="${id === 'cad-panel' ? 'measure' : 'part'}"]`);
        const shotFile = join(OUT, `${shot}-${view.name}.png`);
        await page.locator(`#${id}`).screenshot({ path: shotFile });
        console.log(shotFile);
      }
      await designers(page, view.name);
      await workshop(page, view.name);
      await context.close();
    }
  } finally {
    await browser.close();
    await app.stop();
  }
}

await main();
