// PrusaSlicer 2.5 (Debian's prusa-slicer) as the estimator's peer: the exact
// command, with settings matched to the built-in profile, and what its G-code
// states about time, filament and layers.
import { execFileSync, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const CONFIG = join(dirname(fileURLToPath(import.meta.url)), 'prusa-matched.ini');

// The command line, as written into the fixtures beside its outputs.
export const command = (stl, gcode, config = CONFIG) =>
  ['prusa-slicer', '--export-gcode', '--load', config, '--center', '100,100', '-o', gcode, stl];

export function havePrusaSlicer() {
  return spawnSync('prusa-slicer', ['--help'], { stdio: 'ignore' }).status === 0;
}

// Installs Debian's package when it is missing (about 400 MB: only the
// benchmark does this; tests read committed outputs).
export function ensurePrusaSlicer() {
  if (havePrusaSlicer()) return;
  const sudo = process.getuid?.() === 0 ? [] : ['sudo'];
  const run = (args) => execFileSync(sudo[0] ?? args[0], sudo.length ? args : args.slice(1), { stdio: 'inherit', env: { ...process.env, DEBIAN_FRONTEND: 'noninteractive' } });
  run(['apt-get', 'update', '-q']);
  run(['apt-get', 'install', '-y', '-q', '--no-install-recommends', 'prusa-slicer']);
}

export function slice(stl, gcode) {
  const [bin, ...args] = command(stl, gcode);
  execFileSync(bin, args, { stdio: 'ignore' });
  return readGcode(readFileSync(gcode, 'utf8'));
}

// "; estimated printing time (normal mode) = 1d 2h 3m 4s" → seconds, with the
// filament mass and the layer count.
export function readGcode(text) {
  const time = /; estimated printing time \(normal mode\) = (.+)/.exec(text);
  const grams = /; filament used \[g\] = ([\d.]+)/.exec(text);
  if (!time || !grams) throw new Error('G-code without a time estimate');
  const unit = { d: 86400, h: 3600, m: 60, s: 1 };
  let seconds = 0;
  for (const [, n, u] of time[1].matchAll(/(\d+)([dhms])/g)) seconds += Number(n) * unit[u];
  return { seconds, grams: Number(grams[1]), layers: text.match(/^;LAYER_CHANGE$/gm)?.length ?? 0 };
}
