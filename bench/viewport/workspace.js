// The workspace's own figures beside the viewport benchmark (no peer, for
// information): the whole client at 1440 × 900 with one part chosen,
//   - a tool's shortcut (Shift+A, "Přidat díl") until its dialog is open,
//     timed in the page from the key event to the frame that shows it;
//   - the switch to the phone layout (390 × 844) and back, from the window's
//     resize until the desktop frame is gone or back.
// Medians of SAMPLES after a warm-up round.
import { performance } from 'node:perf_hooks';
import { client, openWithPart } from '../../test/support/client.js';
import { median } from '../ratio.js';

const DESK = { width: 1440, height: 900 };
const PHONE = { width: 390, height: 844 };

export async function measureWorkspace(browser, samples) {
  const init = () => {
    localStorage.setItem('plaxitor-pc-tour', '1');
    localStorage.setItem('plaxitor-low-power', '1');
  };
  const { context, page } = await client(browser, { options: { viewport: DESK }, init });
  try {
    await openWithPart(page);
    await page.waitForFunction(() => document.documentElement.classList.contains('desk-on'));
    const view = await page.evaluate(() => {
      const r = document.getElementById('editor-view').getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    });

    const shortcut = await page.evaluate(async (n) => {
      const dialog = () => document.getElementById('preset-dialog');
      const once = () => new Promise((resolve, reject) => {
        const t0 = performance.now();
        document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'A', code: 'KeyA', shiftKey: true, bubbles: true, cancelable: true }));
        const limit = t0 + 5000;
        const check = () => {
          if (dialog()?.open) resolve(performance.now() - t0);
          else if (performance.now() > limit) reject(new Error('Shift+A opened no dialog'));
          else requestAnimationFrame(check);
        };
        requestAnimationFrame(check);
      });
      const times = [];
      for (let i = 0; i <= n; i++) {
        const t = await once();
        dialog().close();
        if (i > 0) times.push(t);
      }
      return times;
    }, samples);

    const switchTo = async (size, desktop) => {
      const t0 = performance.now();
      await page.setViewportSize(size);
      await page.waitForFunction((want) => document.documentElement.classList.contains('desk-on') === want, desktop);
      return performance.now() - t0;
    };
    const toPhone = [];
    const toDesk = [];
    for (let i = 0; i <= samples; i++) {
      const p = await switchTo(PHONE, false);
      const d = await switchTo(DESK, true);
      if (i > 0) {
        toPhone.push(p);
        toDesk.push(d);
      }
    }
    return { view, shortcut: median(shortcut), toPhone: median(toPhone), toDesk: median(toDesk) };
  } finally {
    await context.close();
  }
}
