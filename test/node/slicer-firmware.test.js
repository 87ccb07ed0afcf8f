// The time our G-code states against the time the printer's firmware takes
// to run it (Klipper's own motion planner in batch mode, through the
// firmware-time tool beside the repository): within ±3 % on two small models.
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { stlTriangles } from '../../bench/slicer/models.js';

const TOOL = process.env.FIRMWARE_TIME ?? new URL('../../../shared/tools/firmware-time/firmware-time', import.meta.url).pathname;
const fixtures = new URL('../fixtures/prusa-slicer/', import.meta.url);
const mesh = (name) => ({
  geometry: { attributes: { position: { array: stlTriangles(new Uint8Array(readFileSync(new URL(`${name}.stl`, fixtures)))), itemSize: 3 } } },
  matrixWorld: { elements: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] },
});

export async function firmwareSeconds(gcode) {
  const dir = mkdtempSync(join(tmpdir(), 'firmware-time-'));
  try {
    const file = join(dir, 'model.gcode');
    writeFileSync(file, gcode);
    const { stdout } = await promisify(execFile)(TOOL, [file], { timeout: 300000 });
    const m = /firmware seconds: ([\d.]+)/.exec(stdout);
    assert.ok(m, stdout);
    return Number(m[1]);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

test('the stated time is the firmware time within ±3 %', { timeout: 600000, skip: !existsSync(TOOL) && `no firmware-time tool at ${TOOL}` }, async () => {
  const cases = [
    ['tunnel', { layerHeight: 0.2, infillPct: 15 }],
    ['cylinder', { layerHeight: 0.28, infillPct: 25, walls: 3, speed: 200, brim: true }],
  ];
  const runs = cases.map(async ([name, options]) => {
    const r = sliceMeshesToGcode([mesh(name)], options);
    const firmware = await firmwareSeconds(r.gcode);
    const off = r.stats.seconds / firmware - 1;
    assert.ok(Math.abs(off) <= 0.03, `${name}: stated ${r.stats.seconds.toFixed(0)} s, firmware ${firmware} s (${(off * 100).toFixed(1)} %)`);
  });
  await Promise.all(runs);
});
