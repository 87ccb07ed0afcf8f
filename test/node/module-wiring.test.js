// The rule modules and the repository load in plain Node: no DOM, and
// nothing of three.js (checked on the list of modules really loaded).
import test from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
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

// The static imports of a module and everything they import, as paths
// under www/ (dynamic import() calls are not followed).
function staticClosure(entry) {
  const pattern = /^\s*(?:import|export)\s[^'";]*?from\s*['"](\.[^'"]+)['"]|^\s*import\s*['"](\.[^'"]+)['"]/gm;
  const seen = new Set();
  const visit = (path) => {
    if (seen.has(path)) return;
    seen.add(path);
    const text = readFileSync(join(ROOT, 'www', path), 'utf8');
    for (const m of text.matchAll(pattern)) {
      const url = new URL(m[1] ?? m[2], pathToFileURL(join(ROOT, 'www', path)));
      visit(fileURLToPath(url).slice(join(ROOT, 'www').length + 1));
    }
  };
  visit(entry);
  return seen;
}

test('the start of the page loads no editor, print or tool module and preloads exactly what it imports', () => {
  const boot = staticClosure('app.js');
  for (const late of ['editor.js', 'viewport.js', 'app-editor.js', 'print.js', 'slicer.js', 'tolerance-test.js', 'stl-import.js']) {
    assert.ok(!boot.has(late), `${late} is loaded at start`);
  }
  assert.ok(![...boot].some((p) => p.startsWith('vendor/')), 'nothing from www/vendor at start');
  const html = readFileSync(join(ROOT, 'www', 'index.html'), 'utf8');
  const preloaded = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)">/g)].map((m) => m[1]);
  assert.deepEqual(new Set(preloaded), new Set([...boot].filter((p) => p !== 'app.js')));
});

test('no two modules import each other, directly or in a circle', () => {
  const graph = new Map();
  const pattern = /^\s*(?:import|export)\s[^'";]*?from\s*['"](\.[^'"]+)['"]|^\s*import\s*['"](\.[^'"]+)['"]/gm;
  const www = join(ROOT, 'www');
  for (const name of readdirSync(www).filter((n) => n.endsWith('.js'))) {
    const text = readFileSync(join(www, name), 'utf8');
    graph.set(name, [...text.matchAll(pattern)].map((m) => fileURLToPath(new URL(m[1] ?? m[2], pathToFileURL(join(www, name)))).slice(www.length + 1)));
  }
  // depth-first search with the path on a stack: a module met again on the
  // path closes a circle
  const state = new Map();
  const circles = [];
  const visit = (name, path) => {
    state.set(name, 'open');
    for (const next of graph.get(name) ?? []) {
      if (state.get(next) === 'open') circles.push([...path.slice(path.indexOf(next)), next].join(' → '));
      else if (!state.has(next)) visit(next, [...path, next]);
    }
    state.set(name, 'done');
  };
  for (const name of graph.keys()) if (!state.has(name)) visit(name, [name]);
  assert.deepEqual(circles, []);
});

test('screen modules register themselves and import no switch of screens back', () => {
  for (const name of ['app-projects.js', 'app-library.js', 'app-settings.js', 'app-editor-screen.js', 'app-editor.js']) {
    const text = readFileSync(join(ROOT, 'www', name), 'utf8');
    const imported = [...text.matchAll(/import\s*\{([^}]*)\}\s*from\s*'\.\/app-screens\.js'/g)].flatMap((m) => m[1].split(',').map((s) => s.trim()));
    assert.ok(!imported.includes('show'), `${name} imports show`);
  }
  for (const name of ['app-projects.js', 'app-library.js', 'app-settings.js', 'app-editor-screen.js']) {
    assert.match(readFileSync(join(ROOT, 'www', name), 'utf8'), /registerScreen\('/, `${name} registers its screen`);
  }
  assert.doesNotMatch(readFileSync(join(ROOT, 'www', 'app-screens.js'), 'utf8'), /from '\.\/app-(projects|library|settings|editor|editor-screen|save)\.js'/);
});
