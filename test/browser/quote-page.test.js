// The branded quote page in Debian's chromium: hostile text in every field
// parsed by the browser stays text, and the page opened on the app's origin
// keeps its content policy: nothing of the records runs, a handler or a
// script added afterwards is refused and reported, it cannot fetch, and its
// print button (hidden in print media) prints.
import test from 'node:test';
import assert from 'node:assert/strict';
import { clientsOfOneBrowser } from '../support/client.js';

const openClient = clientsOfOneBrowser();
const EVIL = `"'><img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script><svg onload="window.__pwned=3">`;

// Notes every policy violation of the page from its very start.
const recordViolations = () => {
  window.__violations = [];
  document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.violatedDirective));
};

test('the parsed page holds hostile text as text; opened, it runs only its print button', { timeout: 120_000 }, async () => {
  const { context, page, errors } = await openClient();
  await context.addInitScript(recordViolations);
  const { parsed, url } = await page.evaluate(async (evil) => {
    const { renderBrandedQuoteHtml, PRINT_SCRIPT } = await import('/quote-page.js');
    const html = renderBrandedQuoteHtml({
      spool: { label: evil, material: evil, colorHex: evil },
      job: { job: evil, client: evil, qty: evil, discount: evil },
      cost: { material: 100, labor: 200, discount: 50, total: 250, used: 12 },
      meta: { shopName: evil, contact: evil, logo: `data:image/png;base64,AAAA${evil}`, note: evil, printerName: evil },
      design: { footerNote: evil, zipThankYou: evil, showQrPayment: true, iban: 'CZ65 0800 0000 1920 0014 5399' },
      formatCurrency: (c) => `${evil}${c}`, formatGrams: () => evil, isHandover: true,
    });
    const doc = new DOMParser().parseFromString(html, 'text/html');
    const handlers = [...doc.querySelectorAll('*')].flatMap((el) => [...el.attributes].filter((a) => /^on/i.test(a.name)).map((a) => `${el.tagName} ${a.name}`));
    return {
      parsed: {
        scripts: [...doc.scripts].map((s) => s.textContent === PRINT_SCRIPT),
        handlers,
        images: doc.images.length,
        svgs: [...doc.querySelectorAll('svg')].map((s) => s.getAttribute('aria-label')),
        firstInHead: doc.head.firstElementChild.getAttribute('http-equiv'),
        title: doc.title,
        heading: doc.querySelector('h2').textContent,
        note: doc.querySelector('.note').textContent,
      },
      url: URL.createObjectURL(new Blob([html], { type: 'text/html' })),
    };
  }, EVIL);
  assert.deepEqual(parsed, {
    scripts: [true], handlers: [], images: 0, svgs: ['QR Platba'], firstInHead: 'Content-Security-Policy',
    title: `Karta dokončené zakázky 3D tisku — ${EVIL}`, heading: EVIL, note: [EVIL, EVIL, EVIL].join('\n'),
  });

  const card = await context.newPage();
  try {
    await card.goto(url);
    await card.waitForSelector('#print-page');
    assert.deepEqual(await card.evaluate(() => ({ pwned: window.__pwned ?? null, violations: window.__violations })), { pwned: null, violations: [] });
    // the one script is live: the button prints
    await card.evaluate(() => { window.print = () => { window.__printed = true; }; });
    await card.click('#print-page');
    await card.waitForFunction(() => window.__printed === true);
    // added afterwards: an inline handler, an inline script, a fetch
    await card.evaluate(() => {
      const b = document.createElement('button');
      b.id = 'late';
      b.setAttribute('onclick', 'window.__pwned = 4');
      document.body.append(b);
      const s = document.createElement('script');
      s.textContent = 'window.__pwned = 5';
      document.body.append(s);
    });
    await card.click('#late');
    const fetched = await card.evaluate(() => fetch(`${location.origin}/index.html`).then(() => 'fetched', (e) => e.name));
    assert.equal(fetched, 'TypeError');
    await card.waitForFunction(() => window.__violations.length >= 3);
    const seen = await card.evaluate(() => ({ pwned: window.__pwned ?? null, violations: [...new Set(window.__violations)].sort() }));
    assert.deepEqual(seen, { pwned: null, violations: ['connect-src', 'script-src-attr', 'script-src-elem'] });
    await card.emulateMedia({ media: 'print' });
    assert.equal(await card.$eval('#print-page', (b) => getComputedStyle(b).display), 'none');
  } finally {
    await card.close();
  }
  assert.deepEqual(errors, []);
});
