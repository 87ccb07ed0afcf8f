// The plane cut dialog "Řez rovinou": tilt, direction and offset of the
// plane with a coloured clipped preview (part A orange, part B green), what
// to keep, lay-flat and connector pins; the cut runs in its own worker.

import * as THREE from './vendor/three.module.js';
import { OrbitControls } from './vendor/addons/OrbitControls.js';
import { h } from './app-dom.js';
import { rendererOnce } from './mesh-edit-view.js';
import { cutNormal, CUT_MESSAGES } from './plane-cut.js';
import { formatNumber, parseNumber } from './format.js';
import { createWorkerClient } from './worker-rpc.js';
import { inRange } from './checks.js';

export const PLANE_CUT_TEXT = Object.freeze({
  noBody: 'Nejdřív vyber načtený díl.',
  exactNote: 'Řez převede výsledek na uzavřenou síť.',
  working: 'Počítám řez…',
});
const WORKER_URL = new URL('./plane-cut-worker.js', import.meta.url);
const COLOR_A = 0xebad75;
const COLOR_B = 0x59bfb5;

function build() {
  const num = (id, label, value, extra = {}) => h('label', { class: 'field' }, h('span', { text: label }), h('input', { id, type: 'text', inputmode: 'decimal', value, ...extra }));
  const select = (id, label, options, value) => {
    const s = h('select', { id });
    for (const [v, text] of options) s.append(h('option', { value: v, text, selected: v === value }));
    return h('label', { class: 'field' }, h('span', { text: label }), s);
  };
  const dialog = h('dialog', { id: 'plane-cut-dialog', class: 'dialog plane-cut-dialog', 'aria-labelledby': 'plane-cut-title' },
    h('h2', { id: 'plane-cut-title', text: 'Řez rovinou' }),
    h('p', { id: 'plane-cut-note', class: 'dialog-text', hidden: true, text: PLANE_CUT_TEXT.exactNote }),
    h('div', { id: 'plane-cut-view', class: 'plane-cut-view' }),
    num('plane-cut-tilt', 'Sklon (°)', '0'), num('plane-cut-direction', 'Směr sklonu (°)', '0'),
    num('plane-cut-offset', 'Posun roviny od středu (mm)', '0'),
    h('input', { id: 'plane-cut-slider', type: 'range', min: '-1', max: '1', step: '0.1', value: '0', 'aria-label': 'Posun roviny' }),
    select('plane-cut-keep', 'Ponechat', [['both', 'Obě části'], ['0', 'Oranžovou část A'], ['1', 'Zelenou část B']], 'both'),
    h('label', { class: 'check' }, h('input', { id: 'plane-cut-lay-flat', type: 'checkbox' }), h('span', { text: 'Položit řezem dolů' })),
    h('details', { id: 'plane-cut-pins' }, h('summary', { text: 'Spojovací kolíky (díl půjde po tisku složit)' }),
      select('plane-cut-pin-count', 'Počet kolíků', [['0', 'Bez kolíků'], ['2', '2'], ['3', '3'], ['4', '4']], '2'),
      num('plane-cut-pin-diameter', 'Průměr kolíku (mm)', '5'), num('plane-cut-pin-length', 'Délka kolíku (mm)', '12'),
      num('plane-cut-pin-clearance', 'Vůle otvoru (mm)', '0,2')),
    h('p', { id: 'plane-cut-status', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' },
      h('button', { id: 'plane-cut-cancel', type: 'button', class: 'button', text: 'Zrušit' }),
      h('button', { id: 'plane-cut-run', type: 'button', class: 'button primary', text: 'Rozříznout' })));
  document.body.append(dialog);
  return { dialog, $: (id) => dialog.querySelector(`#${id}`) };
}


/*
 * setupPlaneCut({ current, sourceMesh, commit, toast, createWorker }) → { open, close }
 * current() → the body or null; sourceMesh(body) → { positions (drawn
 * triangles in world orientation and scale, relative to pos), pending,
 * exact } or null; commit(cut body id, new bodies) stores them or throws.
 */
export function setupPlaneCut({ current, sourceMesh, commit, toast = () => {}, createWorker = () => new Worker(WORKER_URL, { type: 'module' }) }) {
  let ui = null;
  // one worker, kept between cuts; a lost one is replaced at the next cut
  const worker = createWorkerClient({ create: createWorker, messages: { crashed: CUT_MESSAGES.failed } });
  let job = null;
  let preview = null;
  let target = null;

  // the progress line reads as plain text, refusals in the error colour
  const status = (text, { info = false } = {}) => {
    ui.$('plane-cut-status').textContent = text;
    ui.$('plane-cut-status').classList.toggle('info', info);
  };

  function readPlane() {
    const tilt = parseNumber(ui.$('plane-cut-tilt').value), direction = parseNumber(ui.$('plane-cut-direction').value);
    const offset = parseNumber(ui.$('plane-cut-offset').value);
    if (!inRange(tilt, -180, 180) || !inRange(direction, -180, 180) || !Number.isFinite(offset)) return null;
    return { normal: cutNormal(tilt, direction), offset };
  }

  function readPins() {
    if (!ui.$('plane-cut-pins').open) return null;
    const count = Number(ui.$('plane-cut-pin-count').value);
    if (!count) return null;
    const pins = {
      count,
      diameter: parseNumber(ui.$('plane-cut-pin-diameter').value),
      length: parseNumber(ui.$('plane-cut-pin-length').value),
      clearance: parseNumber(ui.$('plane-cut-pin-clearance').value),
    };
    if (!inRange(pins.diameter, 2, 20) || !inRange(pins.length, 4, 60) || !inRange(pins.clearance, 0, 1)) return false;
    return pins;
  }

  function buildPreview(positions, radius) {
    let renderer;
    try {
      renderer = rendererOnce();
    } catch {
      return null;
    }
    renderer.localClippingEnabled = true;
    const host = ui.$('plane-cut-view');
    host.append(renderer.domElement);
    const w = Math.max(1, host.clientWidth), ht = Math.max(1, host.clientHeight);
    renderer.setSize(w, ht, false);
    renderer.domElement.style.width = '100%';
    renderer.domElement.style.height = '100%';
    const scene = new THREE.Scene();
    scene.background = new THREE.Color(0x1d2328);
    scene.add(new THREE.HemisphereLight(0xffffff, 0x445566, 2.5));
    const camera = new THREE.PerspectiveCamera(40, w / ht, radius / 100, radius * 100);
    camera.position.set(radius * 1.8, radius * 1.4, radius * 2.4);
    const controls = new OrbitControls(camera, renderer.domElement);
    const geo = new THREE.BufferGeometry();
    geo.setAttribute('position', new THREE.BufferAttribute(Float32Array.from(positions), 3));
    geo.computeVertexNormals();
    const planeA = new THREE.Plane(), planeB = new THREE.Plane();
    const a = new THREE.Mesh(geo, new THREE.MeshStandardMaterial({ color: COLOR_A, clippingPlanes: [planeA], side: THREE.DoubleSide, flatShading: true }));
    const b = new THREE.Mesh(geo, new THREE.MeshStandardMaterial({ color: COLOR_B, clippingPlanes: [planeB], side: THREE.DoubleSide, flatShading: true }));
    const sheet = new THREE.Mesh(new THREE.PlaneGeometry(radius * 2.6, radius * 2.6), new THREE.MeshBasicMaterial({ color: 0xffffff, transparent: true, opacity: 0.18, side: THREE.DoubleSide, depthWrite: false }));
    scene.add(a, b, sheet);
    const draw = () => renderer.render(scene, camera);
    controls.addEventListener('change', draw);
    return {
      update(plane, keep) {
        const n = new THREE.Vector3(...plane.normal);
        planeA.set(n, -plane.offset);
        planeB.set(n.clone().negate(), plane.offset);
        a.visible = keep !== '1';
        b.visible = keep !== '0';
        sheet.position.copy(n.clone().multiplyScalar(plane.offset));
        sheet.quaternion.setFromUnitVectors(new THREE.Vector3(0, 0, 1), n);
        draw();
      },
      dispose() {
        controls.dispose();
        geo.dispose();
        renderer.domElement.remove();
      },
    };
  }

  function refresh() {
    const plane = readPlane();
    if (!plane) {
      status(CUT_MESSAGES.plane);
      return;
    }
    if (!job) status('');
    preview?.update(plane, ui.$('plane-cut-keep').value);
  }

  function run() {
    if (job || !target) return;
    const plane = readPlane();
    if (!plane) {
      status(CUT_MESSAGES.plane);
      return;
    }
    const pins = readPins();
    if (pins === false) {
      status(CUT_MESSAGES.plane);
      return;
    }
    const keepText = ui.$('plane-cut-keep').value;
    const request = {
      positions: target.positions,
      base: { id: target.body.id, name: target.body.name, color: target.body.color, reference: target.body.reference === true, pos: [...target.body.pos] },
      normal: plane.normal, offset: plane.offset, keep: keepText === 'both' ? 'both' : Number(keepText),
      layFlat: ui.$('plane-cut-lay-flat').checked, pins,
    };
    status(PLANE_CUT_TEXT.working, { info: true });
    ui.$('plane-cut-run').disabled = true;
    const done = () => {
      job = null;
      if (ui) ui.$('plane-cut-run').disabled = false;
    };
    job = worker.request({ request }).then((bodies) => ({ bodies }), (e) => ({ error: e.message })).then((answer) => {
      done();
      if (answer.error !== undefined) {
        status(answer.error || CUT_MESSAGES.failed);
        return;
      }
      try {
        commit(target.body.id, answer.bodies);
        close();
      } catch (e) {
        status(e.message);
      }
    });
  }

  function bind() {
    for (const id of ['plane-cut-tilt', 'plane-cut-direction', 'plane-cut-offset', 'plane-cut-keep']) ui.$(id).addEventListener('input', refresh);
    ui.$('plane-cut-slider').addEventListener('input', (e) => {
      ui.$('plane-cut-offset').value = formatNumber(Number(e.target.value), 2).replace(/\s/g, '');
      refresh();
    });
    ui.$('plane-cut-run').addEventListener('click', run);
    ui.$('plane-cut-cancel').addEventListener('click', () => close());
    ui.dialog.addEventListener('cancel', (e) => {
      if (job) e.preventDefault();
      else close();
    });
  }

  function close() {
    preview?.dispose();
    preview = null;
    target = null;
    if (ui?.dialog.open) ui.dialog.close();
  }

  function open() {
    const body = current();
    let source;
    try {
      source = body ? sourceMesh(body) : null;
    } catch (e) {
      toast(e.message);
      return false;
    }
    if (!source || source.pending || !source.positions?.length) {
      toast(PLANE_CUT_TEXT.noBody);
      return false;
    }
    if (!ui) {
      ui = build();
      bind();
    }
    target = { body, positions: source.positions };
    let radius = 0;
    for (let i = 0; i < source.positions.length; i += 3) radius = Math.max(radius, Math.hypot(source.positions[i], source.positions[i + 1], source.positions[i + 2]));
    const limit = Math.ceil(radius);
    Object.assign(ui.$('plane-cut-slider'), { min: String(-limit), max: String(limit) });
    ui.$('plane-cut-note').hidden = !(body.type === 'cad' || (body.faceColors && Object.keys(body.faceColors).length));
    status('');
    ui.$('plane-cut-run').disabled = false;
    if (!ui.dialog.open) ui.dialog.showModal();
    preview = buildPreview(source.positions, Math.max(1, radius));
    refresh();
    return true;
  }

  return { open, close };
}
