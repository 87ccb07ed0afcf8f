// QR Studio's pure parts: payloads and their escaping, the byte limit, the
// matrix read back by jsQR, the SVG picture and the 3D request settings.
import test from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { DOMParser } from '@xmldom/xmldom';
import {
  buildQrPayload, qrMatrix, buildQrSvgString, qrLabelSettings, inkRuns, caption3DText, QR_MESSAGES,
} from '../../www/qr-label.js';

const jsQR = createRequire(import.meta.url)('jsqr');

// The matrix as RGBA pixels (quiet zone of 4 modules), read back by jsQR.
export function readBack(matrix, { px = 4, mirror = false } = {}) {
  const n = matrix.length, side = (n + 8) * px;
  const data = new Uint8ClampedArray(side * side * 4).fill(255);
  for (let r = 0; r < n; r++) {
    for (let c = 0; c < n; c++) {
      if (!matrix[r][mirror ? n - 1 - c : c]) continue;
      for (let y = 0; y < px; y++) for (let x = 0; x < px; x++) {
        const o = (((r + 4) * px + y) * side + (c + 4) * px + x) * 4;
        data[o] = data[o + 1] = data[o + 2] = 0;
      }
    }
  }
  return jsQR(data, side, side)?.data ?? null;
}

test('payloads of every mode, with their escapes', () => {
  const table = [
    ['text', { text: '  https://example.org/a?b=1  ' }, 'https://example.org/a?b=1'],
    ['text', { text: '   ' }, ''],
    ['wifi', { ssid: 'Dílna;2', password: 'heslo:1\\"x,', auth: 'WPA', hidden: false }, 'WIFI:T:WPA;S:Dílna\\;2;P:heslo\\:1\\\\\\"x\\,;H:false;;'],
    ['wifi', { ssid: 'Host', password: 'ignored', auth: 'nopass', hidden: true }, 'WIFI:T:nopass;S:Host;P:;H:true;;'],
    ['wifi', { ssid: 'Síť', password: 'abc', auth: 'WEP' }, 'WIFI:T:WEP;S:Síť;P:abc;H:false;;'],
    ['wifi', { ssid: 'X', password: 'p', auth: 'bogus' }, 'WIFI:T:WPA;S:X;P:p;H:false;;'],
    ['wifi', { ssid: '', password: 'p' }, ''],
    ['vcard', { org: 'Tiskárna s.r.o.' }, 'BEGIN:VCARD\nVERSION:3.0\nFN:Tiskárna s.r.o.\nORG:Tiskárna s.r.o.\nEND:VCARD'],
    ['vcard', { name: 'Novák, Jan; ml.\\', phone: ' +420 777 000 000\n', email: ' jan@example.org ', url: 'https://example.org', note: 'Řádek 1\r\nŘádek 2\rtři\nčtyři: ok' },
      'BEGIN:VCARD\nVERSION:3.0\nFN:Novák\\, Jan\\; ml.\\\\\nTEL;TYPE=CELL:+420 777 000 000\nEMAIL:jan@example.org\nURL:https://example.org\nNOTE:Řádek 1\\nŘádek 2\\ntři\\nčtyři: ok\nEND:VCARD'],
    ['vcard', { url: 'https://example.org', note: 'jen poznámka' }, ''],
    ['phone', { phone: '+420 777 000 000' }, 'tel:+420777000000'],
    ['phone', { phone: '777-000-000', sms: 'Hotovo: vyzvedni' }, 'SMSTO:777000000:Hotovo: vyzvedni'],
    ['phone', { phone: '+ -' }, ''],
    ['email', { to: 'a@example.org', subject: 'Ahoj svět' }, 'mailto:a@example.org?subject=Ahoj%20sv%C4%9Bt'],
    ['email', { to: 'a@example.org', subject: 'A&B', body: 'x=1\n2' }, 'mailto:a@example.org?subject=A%26B&body=x%3D1%0A2'],
    ['email', { to: 'a@example.org' }, 'mailto:a@example.org'],
    ['email', { to: ' ', subject: 'x' }, ''],
    ['payment', { iban: '', amount: '10' }, ''],
  ];
  for (const [mode, data, expected] of table) assert.equal(buildQrPayload(mode, data), expected, `${mode} ${JSON.stringify(data)}`);
});

test('matrix limits, levels and a Czech read-back', () => {
  assert.throws(() => qrMatrix(' \n '), { message: QR_MESSAGES.empty });
  assert.equal(new TextEncoder().encode('č'.repeat(250)).length, 500);
  assert.ok(qrMatrix('č'.repeat(250), 'H').length > 21);
  assert.throws(() => qrMatrix('č'.repeat(250) + 'a'), { message: QR_MESSAGES.tooLong });
  assert.throws(() => qrMatrix('😀'.repeat(125) + 'a'), { message: QR_MESSAGES.tooLong });
  assert.doesNotThrow(() => qrMatrix('😀'.repeat(125)));
  // an unknown level is M; the higher levels need a larger code
  assert.deepEqual(qrMatrix('Ahoj', 'X'), qrMatrix('Ahoj', 'M'));
  assert.equal(qrMatrix('https://example.org/abc', 'L').length, 25);
  assert.equal(qrMatrix('https://example.org/abc', 'H').length, 29);
  for (const t of ['Příliš žluťoučký kůň úpěl ďábelské ódy', 'WIFI:T:WPA;S:Dílna\\;2;P:x;H:false;;', '😀 emoji', 'č'.repeat(250)]) {
    assert.equal(readBack(qrMatrix(t)), t);
  }
});

test('the SVG picture: numbers, colours and escaped caption', () => {
  const matrix = qrMatrix('Ahoj');
  const n = matrix.length;
  const svg = buildQrSvgString(matrix, { caption: `  Tom & "Jerry's" <b>${'x'.repeat(60)}`, color: '#112233', background: 'red' });
  const errors = [];
  const doc = new DOMParser({ onError: (l, m) => errors.push(m) }).parseFromString(svg, 'image/svg+xml');
  assert.deepEqual(errors, []);
  assert.ok(svg.startsWith('<?xml version="1.0" encoding="UTF-8"?>'));
  const root = doc.documentElement;
  assert.deepEqual(['width', 'height', 'viewBox', 'role', 'aria-label'].map((a) => root.getAttribute(a)), ['512', '579', '0 0 512 579', 'img', 'QR kód']);
  const rects = [...root.getElementsByTagName('rect')];
  assert.equal(rects[0].getAttribute('fill'), '#ffffff');
  assert.equal(rects[0].getAttribute('rx'), '18');
  const dark = matrix.flat().filter(Boolean).length;
  assert.equal(rects.length, dark + 1);
  const cell = 512 / (n + 8);
  const [r0, c0] = [0, 0];
  assert.ok(matrix[r0][c0]);
  assert.deepEqual(['x', 'y', 'width'].map((a) => rects[1].getAttribute(a)), [(4 * cell).toFixed(2), (4 * cell).toFixed(2), (cell + 0.08).toFixed(2)]);
  assert.equal(rects[1].getAttribute('fill'), '#112233');
  const label = root.getElementsByTagName('text')[0];
  assert.equal(label.textContent, `Tom & "Jerry's" <b>${'x'.repeat(29)}`);
  assert.match(svg, /Tom &amp; &quot;Jerry&#39;s&quot; &lt;b&gt;/);
  assert.deepEqual(['x', 'y', 'font-size', 'text-anchor'].map((a) => label.getAttribute(a)), ['256', '546.8', '28', 'middle']);
  const plain = buildQrSvgString(matrix, { color: 'bad' });
  assert.match(plain, /height="512"/);
  assert.doesNotMatch(plain, /<text/);
  assert.match(plain, /fill="#0f172a"/);
});

test('3D settings: defaults for empty or 0, then the clamps', () => {
  assert.deepEqual(qrLabelSettings({}), { width: 60, relief: 1, cornerRadius: 5, angle: 70, style: 'tag', baseT: 2.6, showFrame: true, holeStyle: 'none' });
  const s = qrLabelSettings({ width: '', relief: 0, cornerRadius: '0,5', angle: '90', style: 'stand-one', holeStyle: 'top', showFrame: false });
  assert.deepEqual(s, { width: 60, relief: 1, cornerRadius: 1, angle: 82, style: 'stand-one', baseT: 2.6, showFrame: false, holeStyle: 'none' });
  assert.deepEqual(qrLabelSettings({ width: 400, relief: '12,5', angle: 10, holeStyle: 'corners' }).width, 220);
  assert.equal(qrLabelSettings({ relief: '12,5' }).relief, 10);
  assert.equal(qrLabelSettings({ angle: 10 }).angle, 55);
  assert.equal(qrLabelSettings({ holeStyle: 'corners' }).holeStyle, 'corners');
  assert.equal(qrLabelSettings({ width: 'abc' }).width, 60);
});

test('caption bitmaps become ink runs of their bounding box', () => {
  assert.equal(caption3DText(`  ${'žluťoučký '.repeat(4)}`), 'ŽLUŤOUČKÝ ŽLUŤOUČKÝ ŽLUŤOU');
  const w = 8, h = 5;
  const rgba = new Uint8ClampedArray(w * h * 4);
  const on = [[1, 2], [1, 3], [1, 4], [3, 2], [3, 6]];
  for (const [y, x] of on) rgba[(y * w + x) * 4] = 200;
  rgba[(4 * w + 0) * 4] = 114; // below the ink threshold
  assert.deepEqual(inkRuns(rgba, w, h), { w: 5, h: 3, runs: [[0, 0, 3], [2, 0, 1], [2, 4, 5]] });
  assert.equal(inkRuns(new Uint8ClampedArray(w * h * 4), w, h), null);
});

// A stand-in worker: answers when the test says so, remembers being ended.
function standIn(log) {
  const listeners = {};
  const worker = {
    ended: false,
    posted: null,
    addEventListener: (type, fn) => { (listeners[type] ??= []).push(fn); },
    postMessage(message) { worker.posted = message; },
    terminate() { worker.ended = true; },
    answer: (result) => listeners.message.forEach((fn) => fn({ data: { id: worker.posted.id, result } })),
    crash: () => listeners.error.forEach((fn) => fn({ preventDefault() {} })),
  };
  log.push(worker);
  return worker;
}

test('the label client: a fresh worker per build, superseded replies ignored, crashes in Czech', async () => {
  const { createQrLabelClient } = await import('../../www/qr-label.js');
  const workers = [];
  const client = createQrLabelClient({ create: () => standIn(workers), timeLimit: 0 });
  const first = client.build({ n: 1 });
  const second = client.build({ n: 2 });
  assert.equal(workers.length, 2);
  assert.equal(workers[0].ended, true, 'the superseded build is ended');
  workers[1].answer({ parts: [], metrics: { n: 2 } });
  assert.equal(await first, null);
  assert.deepEqual(await second, { parts: [], metrics: { n: 2 } });
  assert.equal(workers[1].ended, true, 'a finished build ends its worker');
  const third = client.build({ n: 3 });
  workers[2].crash();
  await assert.rejects(third, { message: 'Generování 3D modelu se nezdařilo.' });
  const fourth = client.build({ n: 4 });
  client.stop();
  assert.equal(await fourth, null);
  assert.equal(workers[3].ended, true);
});
