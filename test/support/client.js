// Page helpers for tests that drive the whole client (index.html) in
// chromium: opening it, waiting for screens and toasts, and reaching the
// page's repository for set-up and for reading what is stored.
import { before, after, afterEach } from 'node:test';
import { ORIGIN, serving } from './launcher.js';
import { launchChromium } from './browser.js';

export const DESKTOP = { viewport: { width: 1366, height: 800 } };
export const PHONE = { viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true };

export const ready = (page) => page.waitForFunction(() => performance.getEntriesByName('morvanel-ready').length > 0);

export async function open(page, path = '/index.html') {
  await page.goto(ORIGIN + path);
  await ready(page);
}

// A new context (its own storage) with the client open; page errors are
// collected in `errors`. `options` are the context's options (viewport and
// so on); `init` runs in the page before its scripts; with `clock` the
// page's timers are fake from the start (Playwright's clock, which also
// replaces `performance`, so the start is awaited by the first screen).
export async function client(browser, settings = {}) {
  const unknown = Object.keys(settings).filter((k) => !['options', 'init', 'path', 'clock'].includes(k));
  if (unknown.length) throw new Error(`client(): unknown settings ${unknown.join(', ')} (context options go under "options")`);
  const { options = DESKTOP, init, path = '/index.html', clock } = settings;
  const context = await browser.newContext(options);
  try {
    if (clock) await context.clock.install(clock === true ? {} : clock);
    if (init) await context.addInitScript(init);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    if (clock) {
      await page.goto(ORIGIN + path);
      await page.waitForSelector('[data-screen]:not([hidden]):not([aria-busy])');
    } else {
      await open(page, path);
    }
    return { context, page, errors };
  } catch (e) {
    await context.close();
    throw e;
  }
}

// For a test file: the launcher and one browser for all its tests; the
// answer opens a client in a new context of that browser, and its `shared`
// holds the launcher and the browser. Every context a test opened is closed
// after it, passed or failed, so nothing of it runs into the next test.
// A page of the client's origin without the client itself, so nothing but
// the test opens the client's databases; page errors in `errors`.
export async function bareOrigin(browser) {
  const context = await browser.newContext();
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.goto(`${ORIGIN}/manifest.webmanifest`);
  return { page, errors };
}

export function clientsOfOneBrowser() {
  const shared = { app: null, browser: null };
  before(async () => {
    shared.app = await serving();
    shared.browser = await launchChromium();
  });
  afterEach(async () => {
    for (const context of shared.browser?.contexts() ?? []) await context.close().catch(() => {});
  });
  after(async () => {
    await shared.browser?.close();
    await shared.app?.stop();
  });
  const openClient = (settings) => client(shared.browser, settings);
  openClient.shared = shared;
  return openClient;
}

export const screen = (page, name) => page.waitForSelector(`[data-screen="${name}"]:not([hidden]):not([aria-busy])`);
export const visibleScreens = (page) => page.$$eval('[data-screen]', (all) => all.filter((s) => !s.hidden).map((s) => s.dataset.screen));
export const hash = (page) => page.evaluate(() => location.hash);
export const text = (page, selector) => page.$eval(selector, (e) => e.textContent.trim());

export async function toastSays(page, expected) {
  await page.waitForFunction((t) => {
    const line = document.getElementById('toast');
    return !line.hidden && line.textContent === t;
  }, expected);
}

// The repository of the page's storage, for set-up and for reading what is
// stored. It runs in a page of its own on the page's origin in the same
// context, so its writes reach the page as another page's writes.
export async function repo(page, fn, arg) {
  const { origin } = new URL(page.url());
  const other = await page.context().newPage();
  try {
    await other.goto(`${origin.startsWith('http') ? origin : ORIGIN}/manifest.webmanifest`);
    return await other.evaluate(async ([source, a]) => {
      const { openRepository } = await import('/projects.js');
      const r = await openRepository();
      try {
        return await new Function('r', 'a', `return (${source})(r, a);`)(r, a);
      } finally {
        r.close();
      }
    }, [fn.toString(), arg]);
  } finally {
    await other.close();
  }
}

export const box = (name, x = 0) => ({ id: `b-${name}`, type: 'box', name, color: '#63b5a0', size: [20, 10, 20], pos: [x, 5, 0], rot: [0, 0, 0] });
export const doc = (...names) => ({ bodies: names.map((n, i) => box(n, i * 30)), photoDraft: null });

export async function createProject(page, name, document = doc()) {
  return repo(page, (r, a) => r.create(a), { name, document });
}

// The editor's style sheet on a plain page of the client's origin, with an
// 800 × 500 view (the sheet's minimum height lifted); a missing sheet fails at once.
export function editorStyles(page) {
  return page.evaluate(async () => {
    const css = document.createElement('link');
    css.rel = 'stylesheet';
    css.href = '/desktop-editor.css';
    const loaded = new Promise((resolve, reject) => {
      css.onload = resolve;
      css.onerror = () => reject(new Error(`${css.href} did not load`));
    });
    document.head.append(css);
    await loaded;
    const style = document.createElement('style');
    style.textContent = '.editor-view { position: relative; width: 800px; height: 500px; min-height: 0; }';
    document.head.append(style);
  });
}

// Resolves after n animation frames of the page.
export const frames = (page, n = 6) => page.evaluate((count) => new Promise((resolve) => {
  let left = count;
  const tick = () => (--left <= 0 ? resolve() : requestAnimationFrame(tick));
  requestAnimationFrame(tick);
}), n);

// Opens a project with one part ("Kvádr") in the editor and chooses that part.
export async function openWithPart(page) {
  const record = await createProject(page, 'Dílna', doc('Kvádr'));
  await page.evaluate(async (id) => {
    const app = await import('/app.js');
    await app.openProject(id);
    await app.show('editor');
  }, record.id);
  await page.waitForSelector('#editor-parts li');
  await page.evaluate(() => document.querySelector('#editor-parts .part-choose').click());
  await page.waitForFunction(() => import('/app.js').then(({ editor }) => editor().selectedId() === 'b-Kvádr'));
}
