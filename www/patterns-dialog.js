// The pattern dialog "Rozmnožit vybraný díl": a straight row or a circle /
// arc, a small map of the centres and a summary; the whole pattern is one
// undo step.

import { h } from './app-dom.js';
import { planPattern, copyAngle } from './patterns.js';
import { countText, plural, formatNumber, formatFixed, parseNumber, round6 } from './format.js';

export const PATTERN_TEXT = Object.freeze({
  changed: 'Zdrojový díl se změnil. Otevři pole znovu.',
  busy: 'Počkej na dokončení CAD výpočtu.',
  noBody: 'Nejdřív vyber díl.',
  created: (n) => `${plural(n, 'Vytvořena', 'Vytvořeny', 'Vytvořeno')} ${countText(n, 'kopie', 'kopie', 'kopií')}. Celé pole lze vrátit jedním krokem.`,
});
const AXIS_NAMES = ['Osa X', 'Osa Y ↑', 'Osa Z'];

function build() {
  const num = (id, label, value) => h('label', { class: 'field', id: `${id}-field` }, h('span', { id: `${id}-label`, text: label }), h('input', { id, type: 'text', inputmode: 'decimal', value }));
  const axis = h('select', { id: 'pattern-axis' });
  AXIS_NAMES.forEach((text, i) => axis.append(h('option', { value: String(i), text })));
  const dialog = h('dialog', { id: 'pattern-dialog', class: 'dialog', 'aria-labelledby': 'pattern-title' },
    h('h2', { id: 'pattern-title', text: 'Rozmnožit vybraný díl' }),
    h('div', { class: 'segmented' },
      h('label', { class: 'check' }, h('input', { id: 'pattern-linear', type: 'radio', name: 'pattern-mode', value: 'linear', checked: true }), h('span', { text: 'Přímá řada' })),
      h('label', { class: 'check' }, h('input', { id: 'pattern-circular', type: 'radio', name: 'pattern-mode', value: 'circular' }), h('span', { text: 'Kruh / oblouk' }))),
    num('pattern-count', 'Počet včetně původního dílu', '4'),
    h('label', { class: 'field' }, h('span', { id: 'pattern-axis-label', text: 'Směr řady' }), axis),
    num('pattern-step', 'Rozteč střed–střed (mm)', '0'),
    h('div', { id: 'pattern-circle', hidden: true },
      num('pattern-radius', 'Poloměr (mm)', '40'), num('pattern-angle', 'Celkový úhel (°)', '360'),
      num('pattern-cx', 'Střed X', '0'), num('pattern-cy', 'Střed Y', '0'), num('pattern-cz', 'Střed Z', '0'),
      h('label', { class: 'check' }, h('input', { id: 'pattern-rotate', type: 'checkbox' }), h('span', { text: 'Otáčet kopie kolem osy spolu s rozmístěním' }))),
    h('canvas', { id: 'pattern-map', width: '240', height: '160', class: 'pattern-map' }),
    h('p', { id: 'pattern-summary', class: 'dialog-text' }),
    h('p', { id: 'pattern-status', class: 'dialog-status', role: 'status' }),
    h('div', { class: 'dialog-actions' },
      h('button', { id: 'pattern-cancel', type: 'button', class: 'button', text: 'Zavřít' }),
      h('button', { id: 'pattern-create', type: 'button', class: 'button primary', text: 'Vytvořit pole' })));
  document.body.append(dialog);
  return { dialog, $: (id) => dialog.querySelector(`#${id}`) };
}

/*
 * setupPatternTools({ current, getBodies, isBusy, commit, toast }) → { open, close }
 * commit(new list, id to select) stores the list as one undo step or throws.
 */
export function setupPatternTools({ current, getBodies, isBusy = () => false, commit, toast = () => {} }) {
  let ui = null;
  let source = null;
  let circleSeen = false;

  const $ = (id) => ui.$(id);
  const val = (id) => parseNumber($(id).value);
  const mode = () => ($('pattern-circular').checked ? 'circular' : 'linear');
  const setNum = (id, v) => {
    $(id).value = formatFixed(round6(v), 3).replace(/,?0+$/, '') || '0';
  };

  function options() {
    const axis = Number($('pattern-axis').value);
    const base = { mode: mode(), count: val('pattern-count'), axis };
    if (base.mode === 'linear') return { ...base, step: val('pattern-step') };
    return { ...base, center: [val('pattern-cx'), val('pattern-cy'), val('pattern-cz')], angle: val('pattern-angle'), rotate: $('pattern-rotate').checked };
  }

  // The centre at the radius from the source: along the line from the
  // source to the current centre, or by default along X (along Y when the
  // axis is X).
  function centreFromRadius(keepLine = true) {
    const r = val('pattern-radius');
    if (!Number.isFinite(r)) return;
    const axis = Number($('pattern-axis').value);
    const now = [val('pattern-cx'), val('pattern-cy'), val('pattern-cz')];
    let dir = now.map((c, k) => (k === axis ? 0 : c - source.pos[k]));
    const len = Math.hypot(...dir);
    if (!keepLine || !(len > 1e-9)) dir = axis === 0 ? [0, 1, 0] : [1, 0, 0];
    else dir = dir.map((d) => d / len);
    const c = source.pos.map((p, k) => p + dir[k] * r);
    setNum('pattern-cx', c[0]);
    setNum('pattern-cy', c[1]);
    setNum('pattern-cz', c[2]);
  }

  function radiusFromCentre() {
    const axis = Number($('pattern-axis').value);
    const d = source.pos.map((p, k) => (k === axis ? 0 : p - [val('pattern-cx'), val('pattern-cy'), val('pattern-cz')][k]));
    const r = Math.hypot(...d);
    if (Number.isFinite(r)) setNum('pattern-radius', r);
  }

  function drawMap(centres) {
    const canvas = $('pattern-map');
    const g = canvas.getContext('2d');
    g.fillStyle = '#1d2328';
    g.fillRect(0, 0, canvas.width, canvas.height);
    const axis = Number($('pattern-axis').value);
    const [i, j] = axis === 1 ? [0, 2] : axis === 0 ? [2, 1] : [0, 1];
    const xs = centres.map((c) => c[i]), ys = centres.map((c) => c[j]);
    const span = Math.max(1, Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
    const s = (Math.min(canvas.width, canvas.height) - 30) / span;
    const mx = (Math.max(...xs) + Math.min(...xs)) / 2, my = (Math.max(...ys) + Math.min(...ys)) / 2;
    centres.forEach((c, n) => {
      g.fillStyle = n === 0 ? '#59bfb5' : '#ebad75';
      g.beginPath();
      g.arc(canvas.width / 2 + (c[i] - mx) * s, canvas.height / 2 - (c[j] - my) * s, n === 0 ? 7 : 4, 0, 2 * Math.PI);
      g.fill();
    });
  }

  function update() {
    const circular = mode() === 'circular';
    $('pattern-circle').hidden = !circular;
    $('pattern-step-field').hidden = circular;
    $('pattern-axis-label').textContent = circular ? 'Osa otáčení' : 'Směr řady';
    const o = options();
    const count = o.count;
    const copies = Number.isInteger(count) ? count - 1 : 0;
    let tail;
    if (circular) tail = `poloměr ${formatNumber(val('pattern-radius'))} mm · úhel ${formatNumber(o.angle)}°`;
    else tail = `rozteč ${formatNumber(o.step)} mm`;
    const ref = source.reference === true ? ' · všechny budou podklady' : '';
    $('pattern-summary').textContent = `${countText(count, 'kus', 'kusy', 'kusů')} celkem · ${countText(copies, 'nová kopie', 'nové kopie', 'nových kopií')} · ${tail}${ref}. Zpět odstraní celé pole jedním krokem.`;
    const centres = [source.pos];
    for (let n = 1; n < Math.min(count, 60); n++) {
      if (!circular) {
        const p = [...source.pos];
        p[o.axis] += n * o.step;
        centres.push(p);
      } else {
        const a = (copyAngle(o.angle, count, n) * Math.PI) / 180;
        const d = source.pos.map((p, k) => p - o.center[k]);
        const [u, w] = o.axis === 1 ? [0, 2] : o.axis === 0 ? [1, 2] : [0, 1];
        const sign = o.axis === 1 ? -1 : 1;
        const p = [...source.pos];
        p[u] = o.center[u] + d[u] * Math.cos(a) - sign * d[w] * Math.sin(a);
        p[w] = o.center[w] + sign * d[u] * Math.sin(a) + d[w] * Math.cos(a);
        centres.push(p);
      }
    }
    if (centres.every((c) => c.every(Number.isFinite))) drawMap(centres);
  }

  function create() {
    $('pattern-status').textContent = '';
    try {
      if (isBusy()) throw new Error(PATTERN_TEXT.busy);
      const now = getBodies().find((b) => b.id === source.id);
      if (now && JSON.stringify(now) !== source.snapshot) throw new Error(PATTERN_TEXT.changed);
      const { copies, next } = planPattern(getBodies(), source.id, options());
      commit(next, copies[copies.length - 1].id);
      toast(PATTERN_TEXT.created(copies.length));
      close();
    } catch (e) {
      $('pattern-status').textContent = e.message;
    }
  }

  function bind() {
    $('pattern-linear').addEventListener('change', update);
    $('pattern-circular').addEventListener('change', () => {
      if (!circleSeen) {
        circleSeen = true;
        $('pattern-axis').value = '1';
        centreFromRadius(false);
      }
      update();
    });
    $('pattern-radius').addEventListener('input', () => {
      centreFromRadius();
      update();
    });
    for (const id of ['pattern-cx', 'pattern-cy', 'pattern-cz']) {
      $(id).addEventListener('input', () => {
        radiusFromCentre();
        update();
      });
    }
    $('pattern-axis').addEventListener('change', () => {
      if (mode() === 'circular') centreFromRadius(false);
      update();
    });
    for (const id of ['pattern-count', 'pattern-step', 'pattern-angle', 'pattern-rotate']) $(id).addEventListener('input', update);
    $('pattern-create').addEventListener('click', create);
    $('pattern-cancel').addEventListener('click', () => close());
  }

  function close() {
    source = null;
    if (ui?.dialog.open) ui.dialog.close();
  }

  function open() {
    const body = current();
    if (!body) {
      toast(PATTERN_TEXT.noBody);
      return false;
    }
    if (!ui) {
      ui = build();
      bind();
    }
    source = { id: body.id, pos: [...body.pos], reference: body.reference === true, snapshot: JSON.stringify(body) };
    circleSeen = false;
    $('pattern-linear').checked = true;
    $('pattern-axis').value = '0';
    $('pattern-count').value = '4';
    setNum('pattern-step', Math.min(1000, body.size[0] + 5));
    setNum('pattern-radius', Math.min(1000, Math.max(40, 1.5 * body.size[0])));
    $('pattern-angle').value = '360';
    $('pattern-rotate').checked = false;
    centreFromRadius(false);
    $('pattern-status').textContent = '';
    if (!ui.dialog.open) ui.dialog.showModal();
    update();
    return true;
  }

  return { open, close };
}
