// The 3D view's plain rules, each as a table of cases.
import test from 'node:test';
import assert from 'node:assert/strict';
import * as THREE from '../../www/vendor/three.module.js';
import {
  fnv1a, randomColor, fitDistance, orthoHalfHeight, perspectiveDistance, resizedDistance, parseStoredView, effectiveView,
  lowPowerDecision, pixelRatioFor, seededRandom, layerFactor, planShareAfterKey, previewDistance, VIEW_DEFAULTS,
} from '../../www/viewport.js';

const LIMIT = { timeout: 20_000 };
const close = (a, b, eps = 1e-9) => assert.ok(Math.abs(a - b) <= eps, `${a} ≠ ${b}`);

test('FNV-1a over UTF-16 code units and the random colour', LIMIT, () => {
  for (const [text, hash] of [['', 0x811c9dc5], ['a', 0xe40c292c], ['foobar', 0xbf9cf968]]) assert.equal(fnv1a(text), hash, text);
  // a character outside the basic plane counts as its two code units
  assert.equal(fnv1a('😀'), fnv1a('\ud83d\ude00'));
  assert.notEqual(fnv1a('ž'), fnv1a('z'));
  for (const id of ['a', 'b1c2', '3f0e6a5e-0c1d-4f6e-9a55-2b0b6ab1a0c3', 'žluťoučký']) {
    const expected = new THREE.Color().setHSL((fnv1a(id) % 360) / 360, 0.55, 0.58, THREE.SRGBColorSpace).getHexString(THREE.SRGBColorSpace);
    assert.equal(randomColor(id), `#${expected}`, id);
    assert.equal(randomColor(id), randomColor(String(id)));
  }
});

test('camera distances: fit, orthographic half height, zoom back, height-only resize, CAD preview', LIMIT, () => {
  const fov = 38;
  for (const [diagonal, aspect, expected] of [
    [0, 1.5, 70],
    [10, 1.5, 70],
    [300, 1.5, (1.2 * 300) / (2 * Math.sin((38 * Math.PI) / 360))],
    // a tall, narrow view frames by its horizontal angle
    [300, 0.5, (1.2 * 300) / (2 * Math.sin(Math.atan(Math.tan((38 * Math.PI) / 360) * 0.5)))],
  ]) close(fitDistance(diagonal, fov, aspect), expected, 1e-9);
  close(fitDistance(0, fov, 1, { min: 50, factor: 1.35 }), 50);

  // the orthographic frustum shows what the perspective view showed at the target
  for (const d of [5, 20, 180, 5000]) {
    const half = orthoHalfHeight(d);
    close(half, Math.max(20, d) * Math.tan((19 * Math.PI) / 180));
    if (d >= 20) close(half, d * Math.tan(((fov / 2) * Math.PI) / 180));
  }
  for (const [d, zoom, expected] of [[200, 1, 200], [200, 2, 100], [200, 0.5, 400], [200, 0.01, 4000]]) close(perspectiveDistance(d, zoom), expected);

  for (const [old, next, expected] of [
    [{ width: 800, height: 600 }, { width: 800, height: 300 }, 100],
    [{ width: 800, height: 600 }, { width: 801, height: 900 }, 300],
    [{ width: 800, height: 600 }, { width: 600, height: 300 }, 200],
    [{ width: 0, height: 0 }, { width: 800, height: 300 }, 200],
  ]) close(resizedDistance(200, old, next), expected);

  close(previewDistance(0, 0, 0.3), 12);
  close(previewDistance(10, 0, 0.3), (1.35 * 10) / Math.sin(0.3));
  close(previewDistance(1, 100, 0.3), 120);
});

test('stored view: known keys with sound values, shading only when material', LIMIT, () => {
  const cases = [
    ['not json', VIEW_DEFAULTS],
    [null, VIEW_DEFAULTS],
    ['[1,2]', VIEW_DEFAULTS],
    ['"text"', VIEW_DEFAULTS],
    ['{"shading":"wire","xray":true}', { ...VIEW_DEFAULTS, xray: true }],
    ['{"shading":"clay"}', VIEW_DEFAULTS],
    ['{"shading":"material","texture":"wood","layer":0.12}', { ...VIEW_DEFAULTS, shading: 'material', texture: 'wood', layer: 0.12 }],
    ['{"colorBy":"random","edges":true,"shadows":false}', { ...VIEW_DEFAULTS, colorBy: 'random', edges: true, shadows: false }],
    ['{"colorBy":"rainbow","texture":"marble","layer":0.01,"xray":"yes","__proto__":{"x":1}}', VIEW_DEFAULTS],
    ['{"layer":"0.2","extra":1}', VIEW_DEFAULTS],
  ];
  for (const [text, expected] of cases) assert.deepEqual(parseStoredView(text), expected, String(text));
  assert.equal(Object.hasOwn(parseStoredView('{"extra":1}'), 'extra'), false);

  const options = { ...VIEW_DEFAULTS, shading: 'material' };
  assert.equal(effectiveView(options).shading, 'material');
  assert.equal(effectiveView(options, { matcap: 'clay' }).shading, 'clay');
  assert.equal(effectiveView(options, { wire: true, matcap: 'clay' }).shading, 'wire');
});

test('low power: the stored choice, else a software renderer or little memory', LIMIT, () => {
  const cases = [
    [{ stored: '1', rendererName: 'NVIDIA GeForce' }, true],
    [{ stored: '0', rendererName: 'Google SwiftShader' }, false],
    [{ rendererName: 'ANGLE (Google, Vulkan 1.3.0 (SwiftShader Device (Subzero)), SwiftShader driver)' }, true],
    [{ rendererName: 'llvmpipe (LLVM 15.0.6, 256 bits)' }, true],
    [{ rendererName: 'Microsoft Basic Render Driver SOFTWARE' }, true],
    [{ rendererName: 'ANGLE (Intel, Mesa Intel(R) UHD Graphics 620)', memory: 8 }, false],
    [{ rendererName: 'Adreno 610', memory: 2 }, true],
    [{ rendererName: 'Adreno 610', memory: 4 }, false],
    [{ stored: 'garbage', rendererName: 'Mali-G52' }, false],
    [{}, false],
  ];
  for (const [input, expected] of cases) assert.equal(lowPowerDecision(input), expected, JSON.stringify(input));
  for (const [low, dpr, expected] of [[false, 1, 1], [false, 3, 2], [true, 2, 0.75], [true, 0.5, 0.375]]) assert.equal(pixelRatioFor(low, dpr), expected);
});

test('seeded textures, layer bands and the divider keys', LIMIT, () => {
  const random = seededRandom(7);
  const first = [random(), random(), random()];
  // seed 7 · 16807 = 117649, then the next states modulo 2^31 − 1
  assert.deepEqual(first, [117649, 1977326743, 621132276].map((v) => v / 2147483647));
  const again = seededRandom(7);
  assert.deepEqual([again(), again(), again()], first);
  assert.notDeepEqual(seededRandom(8)(), first[0]);
  for (const [f, expected] of [[0, 0.82], [0.5, 1], [1, 0.82], [0.175, 0.82 + 0.18 * 0.5]]) close(layerFactor(f), expected, 1e-12);
  for (const [share, key, expected] of [
    [50, 'ArrowRight', 55], [50, 'ArrowLeft', 45], [75, 'ArrowRight', 75], [25, 'ArrowDown', 25], [60, 'Home', 25], [30, 'End', 75], [40, 'a', 40],
  ]) assert.equal(planShareAfterKey(share, key), expected, `${share} ${key}`);
});
