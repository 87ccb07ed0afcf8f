// The rule modules and the repository load in plain Node: no DOM, and
// nothing of three.js (checked on the list of modules really loaded).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const ROOT = fileURLToPath(new URL('../..', import.meta.url));
const HOOKS = join(ROOT, 'test', 'support', 'record-loads.mjs');

// Imports `modules` (paths under www/) in a fresh Node and answers the URLs
// it resolved.
function loadedBy(modules) {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-loads-'));
  const log = join(dir, 'loads.txt');
  const source = modules.map((m) => `await import(${JSON.stringify(pathToFileURL(join(ROOT, 'www', m)).href)});`).join('\n')
    + "\nif (typeof document !== 'undefined' || typeof window !== 'undefined') throw new Error('a DOM appeared');";
  return new Promise((resolve, reject) => {
    execFile(process.execPath, ['--import', pathToFileURL(HOOKS).href, '--input-type=module', '-e', source], {
      env: { ...process.env, MORVANEL_LOAD_LOG: log, MORVANEL_LOAD_HOOKS: '' }, timeout: 30_000,
    }, (error, stdout, stderr) => {
      try {
        if (error) reject(new Error(`${error.message}\n${stderr}`));
        else resolve(readFileSync(log, 'utf8').split('\n').filter(Boolean));
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    });
  });
}

const RULES = [
  'model.js', 'modifiers-rules.js', 'editor-state.js', 'editor-bodies.js', 'transform-math.js', 'gizmo-math.js',
  'projects.js', 'presets.js', 'cad-schema.js', 'mesh-data.js', 'ids.js', 'checks.js',
];

test('the rule modules and the repository load without a DOM and without three.js', { timeout: 60_000 }, async () => {
  const urls = await loadedBy(RULES);
  const www = pathToFileURL(join(ROOT, 'www')).href;
  for (const m of RULES) assert.ok(urls.includes(`${www}/${m}`), `${m} was loaded`);
  const vendor = urls.filter((u) => u.startsWith(`${www}/vendor/`));
  assert.deepEqual(vendor, [], 'nothing from www/vendor');
});

// The check itself sees three.js where it is loaded.
test('the load list shows three.js when a drawing module is loaded', { timeout: 60_000 }, async () => {
  const urls = await loadedBy(['model-geometry.js']);
  assert.ok(urls.some((u) => /\/www\/vendor\/three[^/]*\.js$/.test(u)), urls.join('\n'));
});
