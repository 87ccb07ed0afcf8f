// Debian's chromium driven by Playwright, against the real launcher.
import { chromium } from 'playwright-core';
import { serving, ORIGIN } from './launcher.js';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

// Flags for a closed network: no background connections, no first-run UI.
export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--no-default-browser-check',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--disable-features=Translate,MediaRouter,OptimizationHints',
  '--use-gl=swiftshader',
  '--enable-unsafe-swiftshader',
];

export function launchChromium(options = {}) {
  return chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS, ...options });
}

// The launcher serving in a temporary home and a headless browser with a
// page on the client's origin. close() ends both.
export async function openClient({ path = '/index.html', launcherEnv = {} } = {}) {
  const app = await serving(launcherEnv);
  let browser;
  try {
    browser = await launchChromium();
    const context = await browser.newContext();
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(e));
    await page.goto(ORIGIN + path);
    return {
      app,
      browser,
      context,
      page,
      errors,
      async close() {
        await browser.close();
        await app.stop();
      },
    };
  } catch (e) {
    await browser?.close();
    await app.stop();
    throw e;
  }
}
