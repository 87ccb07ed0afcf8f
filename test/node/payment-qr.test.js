// Payment codes: the IBAN check, the short payment descriptor exact to the
// published format (and every refusal), and the SVG code rasterised here and
// read back by jsQR.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { DOMParser } from '@xmldom/xmldom';
import { validIban, paymentAccount, buildSpdPaymentString, makeQrSvg, utf8Length } from '../../www/payment-qr.js';

const jsQR = createRequire(import.meta.url)('jsqr');
const CZ = 'CZ65 0800 0000 1920 0014 5399';

test('IBANs: country letters, check digits, mod 97, the country length', () => {
  const table = [
    [CZ, true],
    ['cz6508000000192000145399', true],
    ['\tCZ65\u00a008000000192000145399 ', true],
    ['SK31 1200 0000 1987 4263 7541', true],
    ['GB82 WEST 1234 5698 7654 32', true],
    ['DE89 3704 0044 0532 0130 00', true],
    ['CZ66 0800 0000 1920 0014 5399', false], // check digits
    ['CZ65 0800 0000 1920 0014 5398', false], // mod 97
    ['CZ65 0800 0000 1920 0014 539', false], // CZ is 24
    ['SK31 1200 0000 1987 4263 75410', false], // SK is 24
    ['GB82 WEST 1234 5698 7654 3', false],
    ['1265 0800 0000 1920 0014 5399', false],
    ['CZ6A 0800 0000 1920 0014 5399', false],
    ['CZ65*0800000019200014539', false],
    ['CZ65-0800-0000-1920-0014-5399', false],
    ['', false], [null, false], [42, false],
  ];
  for (const [iban, ok] of table) assert.equal(validIban(iban), ok, String(iban));
  assert.equal(paymentAccount(`${CZ}+GIBACZPX`), 'CZ6508000000192000145399+GIBACZPX');
  assert.equal(paymentAccount('SK3112000000198742637541+TATRSKBXXXX'), 'SK3112000000198742637541+TATRSKBXXXX');
  for (const bad of [`${CZ}+GIBACZ`, `${CZ}+GIBACZPX1`, `${CZ}+`, `${CZ}+GIBACZPX+GIBACZPX`, `${CZ}+GIBA*ZPX`]) {
    assert.equal(paymentAccount(bad), '', bad);
  }
});

test('payment texts exact to the format; every refusal gives no code', () => {
  const table = [
    [{ iban: CZ, amount: 1250.5, currency: 'CZK', vs: '2026-001', message: 'Držák' },
      'SPD*1.0*ACC:CZ6508000000192000145399*AM:1250.50*CC:CZK*X-VS:2026001*MSG:Drzak'],
    [{ iban: `${CZ}+GIBACZPX`, amount: 407.59 },
      'SPD*1.0*ACC:CZ6508000000192000145399+GIBACZPX*AM:407.59*CC:CZK'],
    [{ iban: 'SK31 1200 0000 1987 4263 7541', amount: 40759 / 100, currency: 'EUR', message: 'Kryt * ACC:CZ00 & ×' },
      'SPD*1.0*ACC:SK3112000000198742637541*AM:407.59*CC:EUR*MSG:Kryt  ACCCZ00  '],
    [{ iban: CZ, amount: -5, vs: 'abc', message: '***' }, 'SPD*1.0*ACC:CZ6508000000192000145399*AM:0.00*CC:CZK'],
    [{ iban: CZ, amount: '12', vs: '12345678901234' }, 'SPD*1.0*ACC:CZ6508000000192000145399*AM:0.00*CC:CZK*X-VS:1234567890'],
    [{ iban: CZ, amount: Number.NaN, message: 'Příliš žluťoučký kůň úpěl ďábelské ódy – a ještě jednou, déle a déle' },
      'SPD*1.0*ACC:CZ6508000000192000145399*AM:0.00*CC:CZK*MSG:Prilis zlutoucky kun upel dabelske ody  a jeste jednou dele '],
    [{ iban: CZ, amount: 9999999.99 }, 'SPD*1.0*ACC:CZ6508000000192000145399*AM:9999999.99*CC:CZK'],
    [{ iban: CZ, amount: 10000000 }, ''],
    [{ iban: CZ, amount: 9999999.996 }, ''],
    [{ iban: 'CZ65 0800', amount: 1 }, ''],
    [{ iban: 'CZ6508000000192000145399*AM:1.00*CC:CZK', amount: 1 }, ''],
    [{ iban: 'CZ66 0800 0000 1920 0014 5399', amount: 1 }, ''],
    [{ iban: `${CZ}+GIBA`, amount: 1 }, ''],
    [{ iban: CZ, amount: 1, currency: 'czk' }, ''],
    [{ iban: CZ, amount: 1, currency: 'CZK*X' }, ''],
    [{ iban: CZ, amount: 1, currency: 'EU' }, ''],
    [{ amount: 1 }, ''],
  ];
  for (const [input, expected] of table) assert.equal(buildSpdPaymentString(input), expected, JSON.stringify(input));
  assert.equal(buildSpdPaymentString(), '');
});

// The SVG's rectangles painted into pixels (4 px per SVG unit) and read by jsQR.
function readSvg(svg) {
  const doc = new DOMParser().parseFromString(svg, 'image/svg+xml');
  const root = doc.documentElement;
  const size = Number(root.getAttribute('width'));
  const scale = 4, side = Math.ceil(size * scale);
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  const rects = [...root.getElementsByTagName('rect')];
  assert.equal(rects[0].getAttribute('fill'), '#ffffff');
  for (const r of rects.slice(1)) {
    const x0 = Math.round(Number(r.getAttribute('x')) * scale), y0 = Math.round(Number(r.getAttribute('y')) * scale);
    const w = Math.round(Number(r.getAttribute('width')) * scale), hgt = Math.round(Number(r.getAttribute('height')) * scale);
    for (let y = y0; y < Math.min(side, y0 + hgt); y++) {
      for (let x = x0; x < Math.min(side, x0 + w); x++) data.fill(0, (y * side + x) * 4, (y * side + x) * 4 + 3);
    }
  }
  return { size, count: rects.length - 1, root, text: jsQR(data, side, side)?.data ?? null };
}

test('SVG codes read back, Czech text included, at the size asked for', () => {
  const spd = buildSpdPaymentString({ iban: CZ, amount: 1250.5, vs: '2026-001', message: 'Držák' });
  for (const [text, size] of [[spd, 112], ['Žluťoučký kůň — 3D tisk', 96], ['x'.repeat(300), 240], ['😀 ok', 112]]) {
    const svg = makeQrSvg(text, size);
    const back = readSvg(svg);
    assert.equal(back.text, text);
    assert.equal(back.size, size);
    assert.equal(back.root.getAttribute('viewBox'), `0 0 ${size} ${size}`);
    assert.equal(back.root.getAttribute('role'), 'img');
    assert.equal(back.root.getAttribute('aria-label'), 'QR Platba');
  }
  // the default size and the quiet zone of two modules: version 1 has 21 modules
  const small = readSvg(makeQrSvg('A'));
  assert.equal(small.size, 112);
  const first = small.root.getElementsByTagName('rect')[1];
  assert.equal(first.getAttribute('x'), (2 * 112 / 25).toFixed(2));
  assert.equal(first.getAttribute('width'), (112 / 25 + 0.08).toFixed(2));
});

test('the byte limit counts UTF-8 bytes at level M', () => {
  // version 40-M holds 2331 bytes
  const fits = 'č'.repeat(1165) + 'a';
  assert.equal(utf8Length(fits), 2331);
  assert.notEqual(makeQrSvg(fits), '');
  assert.equal(makeQrSvg(fits + 'a'), '');
  assert.equal(makeQrSvg('😀'.repeat(583)), '');
  assert.notEqual(makeQrSvg('😀'.repeat(582)), '');
});
