// Writes the small comparison models and PrusaSlicer's statements about them
// into test/fixtures/prusa-slicer/ (run by hand when the models or the matched
// settings change; the estimator's tests read the result without PrusaSlicer).
import { mkdirSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { execFileSync } from 'node:child_process';
import { smallModels } from '../slicer/models.js';
import { ensurePrusaSlicer, slice, command, CONFIG } from './prusa.js';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
const out = join(root, 'test', 'fixtures', 'prusa-slicer');
mkdirSync(out, { recursive: true });
ensurePrusaSlicer();
const work = mkdtempSync(join(tmpdir(), 'prusa-fixtures-'));
try {
  const version = execFileSync('prusa-slicer', ['--help'], { encoding: 'utf8' }).split('\n').find((l) => l.startsWith('PrusaSlicer-'));
  const models = {};
  for (const [name, bytes] of Object.entries(await smallModels())) {
    writeFileSync(join(out, `${name}.stl`), bytes);
    models[name] = slice(join(out, `${name}.stl`), join(work, `${name}.gcode`));
  }
  const fixture = {
    made: 'node bench/estimator/make-fixtures.js',
    version,
    command: command('<model>.stl', '<model>.gcode', relative(root, CONFIG)).join(' '),
    models,
  };
  writeFileSync(join(out, 'estimates.json'), JSON.stringify(fixture, null, 2) + '\n');
  console.log(`wrote ${relative(root, out)}`);
} finally {
  rmSync(work, { recursive: true, force: true });
}
