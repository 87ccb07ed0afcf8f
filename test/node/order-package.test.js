// The customer's order package: safe names and folders, the care guide line
// by line, and whole packages opened by Debian's unzip (tested, listed,
// deflated), with the model as STL and 3MF from rotated bodies with hidden
// and reference ones left out.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { unzipSync, strFromU8 } from 'fflate';
import {
  safeZipName, careGuide, buildCustomerOrderZip, STL_HEADER, ORDER_PACKAGE_MESSAGES,
} from '../../www/order-package.js';
import { simpleBody } from '../../www/editor-bodies.js';
import { formatMoney, formatGrams } from '../../www/format.js';
import { formatDate } from '../../www/app-text.js';

const formatCurrency = (c) => formatMoney(c, 'CZK');
const NOW = new Date('2026-03-03T10:00:00Z');
const item = (over = {}) => ({
  job: { job: 'Držák kamery 2×', client: 'Jana Nová', qty: 3 },
  spool: { label: 'Prusament PETG Orange', material: 'petg', colorHex: '#f97316' },
  cost: { total: 40759, used: 86.4, material: 30000, labor: 10759 },
  createdAt: NOW.getTime(),
  meta: { shopName: 'Dílna Brno', contact: 'dilna@example.org', printerName: 'MK4' },
  ...over,
});

// Debian's unzip as the independent reader: test, names, methods.
function unzip(bytes) {
  const dir = mkdtempSync(join(tmpdir(), 'order-'));
  try {
    const file = join(dir, 'p.zip');
    writeFileSync(file, bytes);
    const tested = execFileSync('unzip', ['-t', file], { encoding: 'utf8' });
    const names = execFileSync('unzip', ['-Z1', file], { encoding: 'utf8' }).split('\n').filter(Boolean);
    const verbose = execFileSync('unzip', ['-v', file], { encoding: 'utf8' });
    return { ok: /No errors detected/.test(tested), names, verbose };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('safe names: diacritics, symbols, the client cleaning, fallbacks', () => {
  const table = [
    ['Držák kamery 2×', undefined, 'Drzak-kamery-2'], ['  Jana  Nová ', undefined, 'Jana-Nova'], ['a.b_c-d', undefined, 'a-b_c-d'],
    ['---', undefined, 'Zakazka'], ['★☆!', 'Zakaznik', 'Zakaznik'], ['._.', undefined, 'Zakazka'], ['', 'X', 'X'], [null, undefined, 'Zakazka'],
    ['../../etc/passwd', undefined, 'etc-passwd'], ['Ωmega 😀 díl', undefined, 'mega-dil'], ['x'.repeat(120), undefined, 'x'.repeat(90)],
  ];
  for (const [input, fallback, out] of table) assert.equal(safeZipName(input, fallback), out, String(input));
});

test('the care guide line by line', () => {
  const files = ['F/Karta-zakazky-X.html', 'F/Pece-o-3D-vytisk.txt'];
  const guide = careGuide({ item: item(), design: { zipThankYou: 'Díky!' }, files, formatCurrency, formatGrams, now: NOW });
  assert.deepEqual(guide.split('\n'), [
    'KARTA DOKONČENÉ ZAKÁZKY — DÍLNA BRNO',
    '='.repeat(60),
    `Datum dokončení: ${formatDate(NOW)}`,
    'Zakázka:         Držák kamery 2×',
    'Zákazník:        Jana Nová',
    'Množství:        3 ks',
    `Materiál:        Prusament PETG Orange (${formatGrams(86.4)})`,
    'Tiskárna:        MK4',
    `Celková cena:    ${formatCurrency(40759)}`,
    'Kontakt dílny:   dilna@example.org',
    '',
    'PÉČE O 3D VÝTISK',
    '-'.repeat(16),
    '• Tepelná odolnost do ~75 °C, dobrá pružnost a odolnost proti vlhkosti.',
    '• Vhodné i pro venkovní a technické použití; čistěte vlažnou vodou.',
    '',
    'OBSAH TOHOTO BALÍČKU',
    '-'.repeat(20),
    '- F/Karta-zakazky-X.html',
    '- F/Pece-o-3D-vytisk.txt',
    '(Poznámka: Zdrojový 3D model není přibalen.)',
    '',
    'Díky!',
  ]);
  assert.equal(formatDate(NOW), '3. 3. 2026');
  // the bare minimum: defaults, unknown material cared for as PLA, the customer's model, no thank-you
  const bare = careGuide({ item: { spool: { material: 'nylon' } }, design: { zipThankYou: '' }, isCustomerModel: true, formatCurrency, formatGrams, now: NOW }).split('\n');
  assert.equal(bare[0], 'KARTA DOKONČENÉ ZAKÁZKY — MORVANEL 3D TISK');
  assert.equal(bare[3], 'Zakázka:         3D výtisk');
  assert.equal(bare[4], 'Množství:        1 ks');
  assert.ok(bare.includes('• Čistěte vlažnou vodou a jemným mýdlem (ne do myčky).'));
  assert.ok(!bare.some((l) => l.startsWith('Zákazník:') || l.startsWith('Tiskárna:') || l.startsWith('Kontakt')));
  assert.deepEqual(bare.slice(-3), ['', '', 'Děkujeme za zakázku!']);
});

test('folders from the template, nothing chosen, thumbnails, a model that is not the customer\'s', async () => {
  const project = { name: 'Kamera', thumbnail: 'https://example.org/x.png', document: { bodies: [simpleBody('box', [])] } };
  const a = await buildCustomerOrderZip({ item: item(), project, design: { zipFolder: '{Zakaznik}_{DATUM}' }, options: { now: NOW, includeStl: true, include3mf: true }, formatCurrency, formatGrams });
  assert.equal(a.zipName, 'Jana-Nova_2026-03-03.zip');
  assert.deepEqual(a.fileList, ['Jana-Nova_2026-03-03/Karta-zakazky-Drzak-kamery-2.html', 'Jana-Nova_2026-03-03/Pece-o-3D-vytisk.txt']);
  const opened = unzip(a.bytes);
  assert.ok(opened.ok);
  assert.deepEqual(opened.names, a.fileList);
  assert.match(opened.verbose, /Defl:N/);

  const b = await buildCustomerOrderZip({
    item: item({ job: { job: '***', client: '' } }), project: { ...project, thumbnail: 'data:image/jpeg;base64,/9j/4AA=' },
    design: { zipFolder: '{NAZEV}-{nazev}-{Datum}' }, options: { now: NOW, includeQuote: false, includeCare: false }, formatCurrency, formatGrams,
  });
  assert.equal(b.zipName, 'Zakazka-Zakazka-2026-03-03.zip');
  assert.deepEqual(b.fileList, ['Zakazka-Zakazka-2026-03-03/nahled-modelu.jpg']);
  assert.deepEqual([...unzipSync(b.bytes)['Zakazka-Zakazka-2026-03-03/nahled-modelu.jpg']], [0xff, 0xd8, 0xff, 0xe0, 0]);

  const c = await buildCustomerOrderZip({ item: { job: { job: '!!' } }, design: {}, options: { now: NOW, includeCare: false }, formatCurrency, formatGrams });
  assert.equal(c.zipName, 'Zakazka-Zakazka.zip');
  await assert.rejects(buildCustomerOrderZip({ item: item(), project, design: { zipIncludeQuote: false, zipIncludeCare: false, zipIncludePreview: false }, options: { isCustomerModel: false, includeStl: true }, formatCurrency, formatGrams }),
    { message: ORDER_PACKAGE_MESSAGES.empty });
  // the card in the package is the handover page
  const card = strFromU8(unzipSync(a.bytes)[a.fileList[0]]);
  assert.match(card, /<h1>Karta dokončené zakázky 3D tisku<\/h1>/);
  assert.match(card, /výrobní 3D model zůstává v archivu dílny/);
  assert.match(card, /^<!DOCTYPE html>\n<html lang="cs">\n<head>\n<meta http-equiv="Content-Security-Policy"/);
});

const stlTriangles = (bytes) => {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const count = view.getUint32(80, true);
  assert.equal(bytes.length, 84 + 50 * count);
  const tris = [];
  for (let t = 0; t < count; t++) {
    const f = Array.from({ length: 12 }, (_, k) => view.getFloat32(84 + t * 50 + k * 4, true));
    tris.push({ normal: f.slice(0, 3), corners: [f.slice(3, 6), f.slice(6, 9), f.slice(9, 12)] });
  }
  return tris;
};

test('the customer\'s model: STL and 3MF of rotated bodies, hidden and reference ones left out, exact meshes unscaled', async () => {
  const kryt = { ...simpleBody('box', []), id: 'a', name: 'Kryt', color: '#ff0000', size: [10, 20, 30], pos: [0, 15, 0], rot: [0, 90, 0] };
  const hidden = { ...simpleBody('box', []), id: 'h', hidden: true, pos: [500, 0, 0] };
  const reference = { ...simpleBody('box', []), id: 'r', reference: true, pos: [-500, 0, 0] };
  // an exact body: its kernel mesh (a tetrahedron, mm, outward) moved but not scaled; a degenerate triangle too
  const tet = { vertices: [0, 0, 0, 10, 0, 0, 0, 10, 0, 0, 0, 10], triangles: [0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3, 0, 0, 1] };
  const exact = { ...simpleBody('box', []), id: 'k', type: 'cad', cad: {}, name: '', color: 'red', size: [5, 5, 5], pos: [100, 0, 0], rot: [0, 0, 0] };
  const project = { name: 'Kamera držák', thumbnail: 'data:image/png;base64,iVBORw0KGgo=', document: { bodies: [kryt, hidden, reference, exact] } };
  const asked = [];
  const pkg = await buildCustomerOrderZip({
    item: item(), project, design: {}, formatCurrency, formatGrams,
    options: { now: NOW, isCustomerModel: true, include3mf: true, exactMesh: (b) => { asked.push(b.id); return { mesh: tet }; } },
  });
  assert.deepEqual(asked, ['k']);
  const folder = 'Zakazka-Drzak-kamery-2';
  assert.deepEqual(pkg.fileList, ['Karta-zakazky-Drzak-kamery-2.html', 'model-Kamera-drzak.stl', 'model-Kamera-drzak.3mf', 'nahled-modelu.png', 'Pece-o-3D-vytisk.txt'].map((f) => `${folder}/${f}`));
  const opened = unzip(pkg.bytes);
  assert.ok(opened.ok);
  assert.deepEqual(opened.names, pkg.fileList);
  const files = unzipSync(pkg.bytes);
  const guide = strFromU8(files[`${folder}/Pece-o-3D-vytisk.txt`]).split('\n');
  assert.deepEqual(guide.filter((l) => l.startsWith('- ')), pkg.fileList.map((p) => `- ${p}`));
  assert.ok(!guide.includes('(Poznámka: Zdrojový 3D model není přibalen.)'));

  const stl = files[`${folder}/model-Kamera-drzak.stl`];
  assert.equal(strFromU8(stl.slice(0, STL_HEADER.length)), STL_HEADER);
  assert.ok(stl.slice(STL_HEADER.length, 80).every((b) => b === 0));
  const tris = stlTriangles(stl);
  assert.equal(tris.length, 12 + 5);
  // the box: 10 × 20 × 30 turned 90° about Y, lifted 15, then Z up: x ±15, y ±5, z 5…25
  const box = tris.slice(0, 12).flatMap((t) => t.corners);
  const range = (k) => [Math.min(...box.map((c) => c[k])), Math.max(...box.map((c) => c[k]))].map((v) => Math.round(v * 1000) / 1000);
  assert.deepEqual([range(0), range(1), range(2)], [[-15, 15], [-5, 5], [5, 25]]);
  const centre = [0, 0, 15];
  for (const { normal, corners } of tris.slice(0, 12)) {
    assert.ok(Math.abs(Math.hypot(...normal) - 1) < 1e-5);
    const mid = [0, 1, 2].map((k) => (corners[0][k] + corners[1][k] + corners[2][k]) / 3 - centre[k]);
    assert.ok(normal[0] * mid[0] + normal[1] * mid[1] + normal[2] * mid[2] > 0, 'outward');
  }
  // the exact body: tetrahedron corners at 100 + (x, −z, y), unscaled; the degenerate triangle's normal is zero
  const tetCorners = tris.slice(12).flatMap((t) => t.corners.map((c) => c.map((v) => Math.round(v * 1000) / 1000).join(',')));
  assert.deepEqual([...new Set(tetCorners)].sort(), ['100,-10,0', '100,0,0', '100,0,10', '110,0,0'].sort());
  assert.deepEqual(tris.at(-1).normal, [0, 0, 0]);
  for (const { normal, corners } of tris.slice(12, 16)) {
    const mid = [0, 1, 2].map((k) => (corners[0][k] + corners[1][k] + corners[2][k]) / 3 - [102.5, -2.5, 2.5][k]);
    assert.ok(normal[0] * mid[0] + normal[1] * mid[1] + normal[2] * mid[2] > 0, 'outward');
  }

  const model = strFromU8(unzipSync(files[`${folder}/model-Kamera-drzak.3mf`])['3D/3dmodel.model']);
  const names = [...model.matchAll(/<object id="\d+" type="model" name="([^"]*)"/g)].map((m) => m[1]);
  assert.deepEqual(names, ['Kryt', 'Dil', 'Kamera držák']);
  assert.match(model, /displaycolor="#ff0000FF"/i);
  assert.match(model, /displaycolor="#63b5a0FF"/i);
  assert.equal(unzip(files[`${folder}/model-Kamera-drzak.3mf`]).ok, true);
});
