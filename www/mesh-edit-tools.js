// The small dialogs of the mesh tools: "⬚ Dutý plášť (Shell)" and
// "〰 Trubka po křivce" (a point canvas), and the client of the mesh-hole
// worker. Dialogs are built on first use.

import { h } from './app-dom.js';
import { buildShellMeshBody, partInMillimetres, shellMessage } from './mesh-edit-bodies.js';
import { buildTubeMeshBody, ARCH_POINTS, TUBE_MAX_POINTS } from './mesh-edit-tube.js';
import { HOLE_MESSAGES } from './mesh-hole-worker.js';
import { parseNumber } from './format.js';
import { createWorkerClient } from './worker-rpc.js';

const PX_PER_MM = 1.8;
const GRID = 20;
const TUBE_DONE = 'Trubka po křivce vložena do scény';

function dialogOf(id, title, ...content) {
  const dialog = h('dialog', { id, class: 'dialog', 'aria-labelledby': `${id}-title` }, h('h2', { id: `${id}-title`, text: title }), ...content);
  document.body.append(dialog);
  return dialog;
}
const field = (id, label, value) => h('label', { class: 'field' }, h('span', { text: label }), h('input', { id, type: 'text', inputmode: 'decimal', value }));
const check = (id, label, on) => h('label', { class: 'check' }, h('input', { id, type: 'checkbox', checked: on }), h('span', { text: label }));
const btn = (id, text, cls = 'button') => h('button', { id, type: 'button', class: cls, text });

/*
 * setupMeshTools({ getPart, add, toast, tubeCount }) → { openShell(body), openTube() }
 * getPart() as for setupMeshEdit; add(body, 'shell' | 'tube') inserts a new
 * body or throws;
 * tubeCount() → the number for the next tube's name.
 */
export function setupMeshTools({ getPart, add, toast = () => {}, tubeCount = () => 1 }) {
  let shell = null;
  let tube = null;
  const points = [];

  function openShell() {
    const part = partInMillimetres(getPart, toast);
    if (!part) return false;
    if (!shell) {
      shell = dialogOf('shell-dialog', '⬚ Dutý plášť (Shell)',
        field('shell-wall', 'Stěna pláště (mm)', '2'), check('shell-open-top', 'Otevřený vrch', true),
        h('p', { id: 'shell-status', class: 'dialog-status', role: 'status' }),
        h('div', { class: 'dialog-actions' }, btn('shell-cancel', 'Zrušit'), btn('shell-create', 'Vytvořit plášť', 'button primary')));
      shell.querySelector('#shell-cancel').addEventListener('click', () => shell.close());
      shell.querySelector('#shell-create').addEventListener('click', () => {
        const wall = parseNumber(shell.querySelector('#shell-wall').value);
        try {
          const body = buildShellMeshBody(shell.part.body, shell.part.corners, { wall, openTop: shell.querySelector('#shell-open-top').checked });
          add(body, 'shell');
          toast(shellMessage(wall));
          shell.close();
        } catch (e) {
          shell.querySelector('#shell-status').textContent = e.message;
        }
      });
    }
    shell.part = part;
    shell.querySelector('#shell-status').textContent = '';
    shell.showModal();
    return true;
  }

  function drawCanvas(canvas) {
    const g = canvas.getContext('2d');
    const w = canvas.width, ht = canvas.height;
    g.fillStyle = '#1d2328';
    g.fillRect(0, 0, w, ht);
    g.strokeStyle = '#33404a';
    for (let x = (w / 2) % GRID; x < w; x += GRID) g.strokeRect(x, 0, 0, ht);
    for (let y = ht % GRID; y < ht; y += GRID) g.strokeRect(0, y, w, 0);
    const at = ([x, y]) => [w / 2 + x * PX_PER_MM, ht - 10 - y * PX_PER_MM];
    g.strokeStyle = '#63b5a0';
    g.lineWidth = 3;
    g.beginPath();
    points.forEach((p, i) => (i ? g.lineTo(...at(p)) : g.moveTo(...at(p))));
    g.stroke();
    g.fillStyle = '#ebad75';
    for (const p of points) {
      const [x, y] = at(p);
      g.fillRect(x - 3, y - 3, 6, 6);
    }
  }

  function openTube() {
    if (!tube) {
      const canvas = h('canvas', { id: 'tube-canvas', width: '360', height: '220', class: 'tube-canvas' });
      tube = dialogOf('tube-dialog', '〰 Trubka po křivce', canvas,
        h('div', { class: 'dialog-actions' }, btn('tube-undo-point', '↶ Zpět bod'), btn('tube-clear', 'Vymazat'), btn('tube-arch', '⌒ Oblouk')),
        field('tube-radius', 'Poloměr (mm)', '6'), field('tube-wall', 'Stěna (0 = plná)', '0'), check('tube-closed', 'Uzavřená smyčka', false),
        h('p', { id: 'tube-status', class: 'dialog-status', role: 'status' }),
        h('div', { class: 'dialog-actions' }, btn('tube-cancel', 'Zrušit'), btn('tube-create', 'Vložit trubku', 'button primary')));
      canvas.addEventListener('pointerdown', (e) => {
        if (points.length >= TUBE_MAX_POINTS) return;
        const r = canvas.getBoundingClientRect();
        const px = ((e.clientX - r.left) * canvas.width) / r.width, py = ((e.clientY - r.top) * canvas.height) / r.height;
        const snap = (v) => Math.round(v * 2) / 2;
        points.push([snap((px - canvas.width / 2) / PX_PER_MM), Math.max(0, snap((canvas.height - 10 - py) / PX_PER_MM))]);
        drawCanvas(canvas);
      });
      tube.querySelector('#tube-undo-point').addEventListener('click', () => {
        points.pop();
        drawCanvas(canvas);
      });
      tube.querySelector('#tube-clear').addEventListener('click', () => {
        points.length = 0;
        drawCanvas(canvas);
      });
      tube.querySelector('#tube-arch').addEventListener('click', () => {
        points.splice(0, points.length, ...ARCH_POINTS.map((p) => [...p]));
        drawCanvas(canvas);
      });
      tube.querySelector('#tube-cancel').addEventListener('click', () => tube.close());
      tube.querySelector('#tube-create').addEventListener('click', () => {
        try {
          const body = buildTubeMeshBody(points, {
            radius: parseNumber(tube.querySelector('#tube-radius').value),
            wall: parseNumber(tube.querySelector('#tube-wall').value),
            closed: tube.querySelector('#tube-closed').checked,
            name: `Trubka ${tubeCount()}`,
          });
          add(body, 'tube');
          toast(TUBE_DONE);
          tube.close();
        } catch (e) {
          tube.querySelector('#tube-status').textContent = e.message;
        }
      });
    }
    tube.querySelector('#tube-status').textContent = '';
    drawCanvas(tube.querySelector('#tube-canvas'));
    tube.showModal();
    return true;
  }

  return { openShell, openTube };
}

const HOLE_WORKER_URL = new URL('./mesh-hole-worker.js', import.meta.url);

// The mesh-hole worker's client: cut(body, hole) → a promise of the new body.
export function createMeshHoleClient({ createWorker = () => new Worker(HOLE_WORKER_URL, { type: 'module' }) } = {}) {
  const client = createWorkerClient({ create: createWorker, messages: { crashed: HOLE_MESSAGES.failed } });
  return {
    cut: (body, hole) => client.request({ body, hole }),
    terminate: () => client.terminate(),
  };
}
