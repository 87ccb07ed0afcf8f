// The print dialog's plain logic: check rows and the gate, the estimate
// line, stock rows, the address rule, slicer options, names and the forms.
import { slicerStart } from '../../www/slicer-profile.js';
import test from 'node:test';
import assert from 'node:assert/strict';
import {
  printChecks, estimateText, stockRow, linkError, printerAddress, gcodeFileName, threeMFName, sendSliceOptions, sliceMaterial,
  printerForm, uploadHeaders, uploadToPrinter, launcherError, PRINT_TEXT,
} from '../../www/print-checks.js';

const bed = { name: 'Dílna', bedX: 300, bedY: 200, bedZ: 200, timeFactor: 1 };
const report = (dimensions, errors = [], warnings = []) => ({ dimensions, errors, warnings });

test('check rows and the gate', () => {
  const rows = [
    // [report, printer, overhangs, rows as level + text, blocked]
    [report([150, 100, 280]), bed, { ratio: 0, over: 0 }, [
      ['ok', '150 × 280 mm, výška 100 mm · ✓ Vejde se na Dílna (300×200×200 mm) · otoč o 90°'],
      ['ok', 'Bez převisů, podpěry nejsou potřeba.'],
    ], false],
    [report([310, 10, 20.04], [], ['Díly se překrývají.']), bed, { ratio: 0.081, over: 50 }, [
      ['bad', '310 × 20 mm, výška 10 mm · ⚠ Přesahuje podložku Dílna (300×200×200 mm) — zmenši rozměr nebo rozděl na podprojekty'],
      ['warn', 'Převisy: 8 % povrchu visí ve vzduchu – zapni ve sliceru podpěry, nebo díl otoč.'],
      ['warn', 'Díly se překrývají.'],
    ], true],
    [report([20.25, 10, 20], ['Není co exportovat.']), null, { ratio: 0.05, over: 1.5 }, [
      ['bad', 'Není co exportovat.'],
      ['warn', '20,3 × 20 mm, výška 10 mm · Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky.'],
      ['ok', 'Malé převisy (5 % povrchu) – obvykle bez podpěr.'],
    ], true],
    // no printer: a warning row, and the buttons stay open
    [report([400, 400, 400]), null, null, [
      ['warn', '400 × 400 mm, výška 400 mm · Nastav tiskárnu v Nastavení → Tiskárny pro kontrolu podložky.'],
    ], false],
  ];
  for (const [r, printer, overhangs, want, blocked] of rows) {
    const got = printChecks(r, printer, overhangs);
    assert.deepEqual(got.rows.map((row) => [row.level, row.text]), want);
    assert.equal(got.blocked, blocked);
  }
});

test('the estimate line: time factor, hours, grams and metres', () => {
  const result = { seconds: 3600, grams: 12.345, meters: 4.12 };
  assert.equal(estimateText(result, { timeFactor: 1.1 }, 'PETG'), 'Odhad: 1 h 6 min · 12,3 g PETG (4,12 m) při vrstvě 0,2 mm a 15 % výplně.');
  assert.equal(estimateText({ ...result, seconds: 2700 }, null, 'PLA'), 'Odhad: 45 min · 12,3 g PLA (4,12 m) při vrstvě 0,2 mm a 15 % výplně.');
});

test('stock rows: material, else type, else name; none without spools', () => {
  const spools = [
    { name: 'PLA Silk', left: 300 },
    { material: 'PLA+', name: 'PETG omylem', left: 700.4 },
    { type: 'petg', left: 40 },
    { material: 'ABS', left: 'hodně' },
    { name: 'ASA černá', left: 0 },
  ];
  assert.deepEqual(stockRow(spools, 'PLA', 250), { level: 'ok', text: 'Na skladě je 1 000 g PLA – stačí.' });
  assert.deepEqual(stockRow(spools, 'PETG', 62.5), { level: 'warn', text: 'Na skladě je jen 40 g PETG, potřeba ~62,5 g.' });
  assert.deepEqual(stockRow(spools, 'ASA', 5), { level: 'bad', text: 'Na skladě nemáš žádný ASA.' });
  assert.deepEqual(stockRow(spools, 'ABS', 5), { level: 'bad', text: 'Na skladě nemáš žádný ABS.' });
  assert.equal(stockRow([], 'PLA', 5), null);
});

test('the address rule and the address as sent', () => {
  const refused = 'Vyber typ tiskárny a zadej její adresu (např. http://192.168.1.50).';
  const rows = [
    [{ kind: 'octoprint', url: ' http://192.168.1.50// ' }, ''],
    [{ kind: 'moonraker', url: 'HTTPS://printer.local' }, ''],
    [{ kind: '', url: 'http://192.168.1.50' }, refused],
    [{ kind: 'octoprint', url: '192.168.1.50' }, refused],
    [{ kind: 'octoprint', url: 'ftp://192.168.1.50' }, refused],
    [{ kind: 'octoprint', url: 'http://' }, refused],
    [{ kind: 'octoprint', url: 'http://tiskárna.local' }, refused],
    [{ kind: 'klipper', url: 'http://192.168.1.50' }, refused],
  ];
  for (const [link, want] of rows) assert.equal(linkError(link), want, link.url);
  assert.equal(printerAddress('  http://10.0.0.2:7125///  '), 'http://10.0.0.2:7125');
});

test('file names, slicer options and ASA as ABS', () => {
  assert.equal(gcodeFileName(''), 'morvanel.gcode');
  assert.equal(gcodeFileName('  '), 'morvanel.gcode');
  assert.equal(gcodeFileName('Držák č. 5'), 'Držák-č-5.gcode');
  assert.equal(threeMFName(undefined), 'model.3mf');
  assert.deepEqual([sliceMaterial('ASA'), sliceMaterial('PETG'), sliceMaterial('nylon')], ['ABS', 'PETG', 'PLA']);
  assert.deepEqual(sendSliceOptions(null, 'ASA', 'Víko'), {
    material: 'ABS', layerHeight: 0.2, walls: 2, infillPct: 15, speed: 133, accel: 10000, brim: false, bedX: 255, bedZ: 255, printerName: 'tiskárna', modelName: 'Víko',
  });
  const printer = { name: 'Bambu Lab P1S', bedX: 256, bedY: 250, bedZ: 256, speed: 300, accel: 5000 };
  const TPU_START = slicerStart(printer, 'TPU');
  assert.deepEqual(sendSliceOptions(printer, 'TPU', ''), {
    material: 'TPU', layerHeight: 0.2, walls: 2, infillPct: 15, speed: TPU_START.speed, accel: TPU_START.accel, brim: false, bedX: 256, bedZ: 250, printerName: 'Bambu Lab P1S', modelName: '',
  });
  // the G-code sent starts from the settings the slicer dialog starts from
  assert.deepEqual([TPU_START.speed, TPU_START.accel], [39, 5000]);
});

test('the launcher headers and the printer form of each kind', async () => {
  assert.deepEqual(uploadHeaders({ kind: 'moonraker', url: 'http://10.0.0.2/', key: '', start: false }, 'Víko č. 1.gcode'), {
    'X-Printer-Kind': 'moonraker', 'X-Printer-Url': 'http://10.0.0.2', 'X-Printer-Key': '', 'X-Printer-Start': '0', 'X-File-Name': 'V%C3%ADko%20%C4%8D.%201.gcode',
  });
  const fields = async (form) => Promise.all([...form.body.entries()].map(async ([k, v]) => (typeof v === 'string' ? [k, v] : [k, v.name, v.type, await v.text()])));
  const octo = printerForm({ kind: 'octoprint', url: 'http://10.0.0.2//', key: 'K', start: true }, 'G28\n', 'a.gcode');
  assert.equal(octo.url, 'http://10.0.0.2/api/files/local');
  assert.deepEqual(octo.headers, { 'X-Api-Key': 'K' });
  assert.deepEqual(await fields(octo), [['file', 'a.gcode', 'text/plain', 'G28\n'], ['print', 'true'], ['select', 'true']]);
  const moon = printerForm({ kind: 'moonraker', url: 'http://10.0.0.3', key: '', start: true }, 'G28\n', 'b.gcode');
  assert.equal(moon.url, 'http://10.0.0.3/server/files/upload');
  assert.deepEqual(moon.headers, {});
  assert.deepEqual(await fields(moon), [['file', 'b.gcode', 'text/plain', 'G28\n'], ['print', 'true']]);
  const idle = printerForm({ kind: 'octoprint', url: 'http://10.0.0.2', key: '', start: false }, 'G28\n', 'c.gcode');
  assert.deepEqual((await fields(idle)).slice(1), [['print', 'false']]);
});

test('launcher errors: the JSON error, else the status', async () => {
  const reply = (status, body) => new Response(body, { status });
  assert.equal(await launcherError(reply(400, '{"error":"Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50)."}\n')),
    'Adresa tiskárny musí být v domácí síti (např. http://192.168.1.50).');
  assert.equal(await launcherError(reply(403, 'Cizí stránka\n')), 'HTTP 403');
  assert.equal(await launcherError(reply(502, '{"ok":false}')), 'HTTP 502');
});

test('straight to the printer: accepted, refused with its status, or no answer in time', async (t) => {
  const { standInPrinter } = await import('../support/printers.js');
  const http = await import('node:http');
  const printer = await standInPrinter('moonraker');
  // a printer that takes the connection and never answers
  const silent = http.createServer(() => {});
  await new Promise((resolve) => silent.listen(0, '127.0.0.1', resolve));
  t.after(() => Promise.all([printer.close(), new Promise((resolve) => { silent.closeAllConnections(); silent.close(resolve); })]));
  const link = { kind: 'moonraker', url: `${printer.url}/`, key: 'k', start: false };
  await uploadToPrinter(link, 'G28\n', 'a.gcode');
  assert.equal(printer.received.length, 1);
  assert.equal(printer.received[0].parts.find((p) => p.name === 'file').data.toString(), 'G28\n');
  printer.status = 409;
  await assert.rejects(uploadToPrinter(link, 'G28\n', 'a.gcode'), { message: 'Tiskárna odpověděla HTTP 409.' });
  const noAnswer = 'Tiskárna neodpovídá, nebo nepovoluje přístup z aplikace (v OctoPrintu zapni CORS, v Moonrakeru cors_domains).';
  await assert.rejects(uploadToPrinter({ ...link, url: `http://127.0.0.1:${silent.address().port}` }, 'G28\n', 'a.gcode', { timeout: 300 }), { message: noAnswer });
});

test('a part above the bed is a bad row of its own and closes the print buttons', () => {
  const fits = report([20, 10, 20]);
  const lifted = [{ id: 'a', name: 'Víko', lowest: 10 }, { id: 'b', name: 'Kolík', lowest: 3 }];
  const checks = printChecks(fits, bed, { ratio: 0, over: 0 }, lifted);
  assert.deepEqual(checks.rows.filter((r) => r.level === 'bad'), [
    { level: 'bad', text: 'Díl se nedotýká podložky.', part: 'Víko' },
    { level: 'bad', text: 'Díl se nedotýká podložky.', part: 'Kolík' },
  ]);
  assert.equal(checks.blocked, true);
  // without a printer too, and nothing lifted leaves the gate open
  assert.equal(printChecks(fits, null, null, lifted).blocked, true);
  assert.equal(printChecks(fits, bed, null, []).blocked, false);
  assert.equal(printChecks(fits, bed, null).blocked, false);
});

test('an API key that a request header cannot carry is refused in Czech', () => {
  const link = { kind: 'octoprint', url: 'http://192.168.1.50' };
  for (const [key, message] of [
    ['', ''], ['ABCdef-123_456', ''], ['klíč', PRINT_TEXT.keyAscii], ['ab cd', PRINT_TEXT.keyAscii], ['a\u00a0b', PRINT_TEXT.keyAscii],
  ]) assert.equal(linkError({ ...link, key }), message, key);
});
