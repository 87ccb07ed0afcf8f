// The G-code reader: durations, comment settings, sliced 3MF packages built
// with the real fflate, large files read as head and tail, our own G-code
// read back, and files written by the real PrusaSlicer.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import * as THREE from '../../www/vendor/three.module.js';
import { zipSync, strToU8 } from '../../www/vendor/fflate.js';
import { parseDuration, parseGcodeInfo, parse3mfInfo, readSlicerFile, GCODE_INFO_MESSAGES } from '../../www/gcode-info.js';
import { sliceMeshesToGcode } from '../../www/slicer.js';

test('durations', () => {
  const cases = [
    ['1d 2h 3m 4s', 93784], ['2h 03m', 7380], ['1 hours 2 minutes', 3720], ['45 min', 2700], ['2 hod 10 m', 7800],
    ['1h 5m', 3900], ['12s', 12], ['1.5h', 5400], ['3 days', 259200], ['2 Hours 1 Second', 7201], ['0m 30.6s', 31],
    ['', null], ['5400', null], ['rychle', null], ['12 mm', null],
  ];
  for (const [text, seconds] of cases) assert.equal(parseDuration(text), seconds, text);
});

test('comment settings: first key wins, lists, lengths, densities, zero-gram filaments', () => {
  const ours = parseGcodeInfo('; filament used [g] = 12.3\n; estimated printing time (normal mode) = 1h 5m\n; filament used [g] = 99');
  assert.deepEqual(ours, { seconds: 3900, filaments: [{ grams: 12.3, meters: null, type: '', color: '' }], source: 'gcode' });
  const prusa = parseGcodeInfo('G1 X1\n; filament used [mm] = 1234.5\r\n; filament_type = PETG\n');
  assert.deepEqual(prusa.filaments, [{ grams: 3.8, meters: 1.2345, type: 'PETG', color: '' }]);
  assert.equal(prusa.seconds, null);
  const orca = parseGcodeInfo([
    '; filament used [g] = 0.00, 15.20, 0.00',
    '; filament used [mm] = 0, 5000.5, 0',
    '; filament_type = PLA;petg;ABS;TPU',
    '; filament_colour = #FF0000;#00FF00;#0000FF;#FFFFFF',
    '; total estimated time: 1h 2m 3s',
  ].join('\n'));
  assert.deepEqual(orca, { seconds: 3723, filaments: [{ grams: 15.2, meters: 5.0005, type: 'PETG', color: '#00FF00' }], source: 'gcode' });
  const cura = parseGcodeInfo(';FLAVOR:Marlin\n;TIME:5400\n;Filament used: 1.2m\n;LAYER:0\n');
  assert.equal(cura.seconds, 5400);
  assert.deepEqual(cura.filaments, [{ grams: 3.6, meters: 1.2, type: '', color: '' }]);
  // Simplify3D's weight, one type for several filaments, the first usable time key
  const s3d = parseGcodeInfo(';   Filament weight = 4.1g, 2g\n; filament_type = abs\n; build time = soon\n; print time = 20 min');
  assert.deepEqual(s3d.filaments.map((f) => [f.grams, f.type]), [[4.1, 'ABS'], [2, 'ABS']]);
  assert.equal(s3d.seconds, 1200);
  assert.deepEqual(parseGcodeInfo('; estimated printing time = 2h').filaments, []);
  assert.throws(() => parseGcodeInfo('G28\nG1 X10\n; nothing here'), { message: GCODE_INFO_MESSAGES.noData });
});

const package3mf = (files) => zipSync(Object.fromEntries(Object.entries(files).map(([k, v]) => [k, strToU8(v)])));
const plate = (prediction, filaments) => `<plate>\n  <metadata key="index" value="1"/>\n  <metadata key="prediction" value="${prediction}"/>\n${
  filaments.map(([id, type, color, g, m]) => `  <filament id="${id}" tray_info_idx="GFL99" type="${type}" color="${color}" used_m="${m}" used_g="${g}"/>`).join('\n')}\n</plate>`;

test('sliced 3MF: plates summed, embedded G-code, unsliced and corrupt packages', () => {
  const two = package3mf({
    '3D/3dmodel.model': '<model/>',
    'Metadata/slice_info.config': `<?xml version="1.0"?>\n<config>\n${plate(1200, [[1, 'pla', '#FF0000', 10.111, 3.3], [2, 'PETG', '#000000', 0, 0]])}\n${plate(1800, [[1, 'PLA', '#FF0000', 5.222, 1.7], [3, 'ABS', '#FFFFFF', 2.5, 0.9]])}\n</config>`,
    'Metadata/plate_1.gcode': '; filament used [g] = 999',
  });
  const r = parse3mfInfo(two);
  assert.equal(r.seconds, 3000);
  assert.equal(r.source, '3mf');
  assert.deepEqual(r.filaments, [{ grams: 15.33, meters: 5, type: 'PLA', color: '#FF0000' }, { grams: 2.5, meters: 0.9, type: 'ABS', color: '#FFFFFF' }]);
  // a summary without figures: the embedded G-code is read
  const embedded = package3mf({ 'Metadata/slice_info.config': '<config><plate><metadata key="index" value="1"/></plate></config>', 'Metadata/Plate_1.GCODE': '; filament used [g] = 7.5\n; estimated printing time (normal mode) = 10m' });
  assert.deepEqual(parse3mfInfo(embedded.buffer), { seconds: 600, filaments: [{ grams: 7.5, meters: null, type: '', color: '' }], source: '3mf' });
  assert.throws(() => parse3mfInfo(package3mf({ '3D/3dmodel.model': '<model/>' })), { message: GCODE_INFO_MESSAGES.unsliced });
  assert.throws(() => parse3mfInfo(strToU8('PK\x03\x04 not really a zip')), { message: GCODE_INFO_MESSAGES.corrupt });
  assert.throws(() => parse3mfInfo(two.slice(0, 200)), { message: GCODE_INFO_MESSAGES.corrupt });
});

test('files: 3MF by name, a large G-code read as head and tail only', async () => {
  const mib = 1024 * 1024;
  const filler = (n) => ';x\n'.repeat(Math.ceil(n / 3));
  const decoy = '; filament used [g] = 999\n; estimated printing time (normal mode) = 99h\n';
  const tail = '; filament used [g] = 42.5\n; estimated printing time (normal mode) = 3h 20m\n';
  const big = new Blob([filler(2 * mib), decoy, filler(2 * mib), tail]);
  assert.ok(big.size > 3 * mib);
  assert.deepEqual(await readSlicerFile(big), { seconds: 12000, filaments: [{ grams: 42.5, meters: null, type: '', color: '' }], source: 'gcode' });
  // at most 3 MiB is read whole: the decoy then comes first and wins
  assert.equal((await readSlicerFile(new Blob([filler(mib), decoy, filler(mib), tail]))).filaments[0].grams, 999);
  const zip = package3mf({ 'Metadata/slice_info.config': plate(60, [[1, 'PLA', '#FFFFFF', 1.5, 0.5]]) });
  assert.equal((await readSlicerFile(new File([zip], 'Díl.GCODE.3MF'))).seconds, 60);
});

test('our own G-code reads back with its own figures', () => {
  const knot = new THREE.Mesh(new THREE.TorusKnotGeometry(10, 3, 64, 8));
  const cases = [
    [[new THREE.Mesh(new THREE.BoxGeometry(20, 20, 20))], { material: 'PLA' }],
    [[knot], { material: 'PETG', infillPct: 40, speed: 300 }],
    [[new THREE.Mesh(new THREE.CylinderGeometry(30, 30, 60, 48))], { material: 'ABS', layerHeight: 0.12, brim: true }],
    [[new THREE.Mesh(new THREE.SphereGeometry(4))], { material: 'TPU', speed: 20 }],
  ];
  for (const [meshes, options] of cases) {
    const r = sliceMeshesToGcode(meshes, options);
    const info = parseGcodeInfo(r.gcode);
    assert.equal(info.seconds, Math.round(r.stats.seconds));
    assert.deepEqual(info.filaments.map((f) => f.grams), [r.stats.grams]);
  }
});

// Real slicers' files, with the commands that wrote them beside them; the
// expected figures come from the files by this test's own patterns.
// (CuraEngine's package holds no machine definitions to slice with.)
const FIXTURES = new URL('../fixtures/slicers/', import.meta.url);
const fixture = (name) => {
  const bytes = readFileSync(new URL(name, FIXTURES));
  return name.endsWith('.gz') ? gunzipSync(bytes) : bytes;
};
const UNIT = { d: 86400, h: 3600, m: 60, s: 1 };

test('files of PrusaSlicer 2.5 read back exactly', async () => {
  const names = readdirSync(FIXTURES).filter((n) => /\.gcode(\.gz)?$/.test(n));
  assert.ok(names.length >= 3, names.join());
  let large = 0;
  for (const name of names) {
    const bytes = fixture(name);
    const text = bytes.toString('utf8');
    const t = /^; estimated printing time \(normal mode\) = (.+)$/m.exec(text)[1];
    const seconds = [...t.matchAll(/(\d+)([dhms])/g)].reduce((s, [, n, u]) => s + Number(n) * UNIT[u], 0);
    const grams = Number(/^; filament used \[g\] = ([\d.]+)$/m.exec(text)[1]);
    assert.ok(seconds > 0 && grams > 0, name);
    if (bytes.length > 3 * 1024 * 1024) large++;
    const info = await readSlicerFile(new File([bytes], name.replace(/\.gz$/, '')));
    assert.equal(info.seconds, seconds, name);
    assert.deepEqual(info.filaments.map((f) => f.grams), [grams], name);
  }
  assert.ok(large >= 1, 'one file above 3 MiB');
});
