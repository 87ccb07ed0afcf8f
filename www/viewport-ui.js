// The page around the 3D view: the layout of 3D view, divider and plan,
// the status line and overhang legend over the view, and the view menu
// whose every control sends "plaxitor:view-set".

import { h } from './app-dom.js';
import { SHADING_LABELS, COLOR_LABELS, TEXTURE_LABELS, PLAN_SHARE, planShareAfterKey } from './viewport-math.js';
import { ANALYSIS_COLORS, LEGEND_TEXTS } from './print-analysis.js';

export const OVERHANG_LABEL = '🔥 Analýza tisku (Převisy)';

const SWITCHES = [
  ['xray', 'Rentgen'],
  ['shadows', 'Stíny'],
  ['edges', 'Hrany'],
  ['grid', 'Mřížka'],
  ['symmetry', 'Osa symetrie'],
  ['ortho', 'Ortho'],
  ['lowPower', 'Úsporný režim'],
];

const rgb = (c) => `rgb(${c.map((v) => Math.round(v * 255)).join(',')})`;

export const sendViewSet = (detail) => document.dispatchEvent(new CustomEvent('plaxitor:view-set', { detail }));

function options(labels, name) {
  return h('select', { id: `view-${name}`, name },
    ...Object.entries(labels).map(([value, text]) => h('option', { value, text })));
}

/*
 * buildViewportDom(container, canvas) → { main, plan, divider, status,
 * legend, menu, update(state), setLayout(layout), setShare(share) }
 * The 3D canvas moves into the layout's main pane.
 */
export function buildViewportDom(container, canvas) {
  const main = h('div', { class: 'viewport-main' });
  const plan = h('div', { class: 'viewport-plan', 'aria-label': 'Půdorys' });
  const divider = h('div', {
    class: 'viewport-divider', role: 'separator', tabindex: '0', 'aria-orientation': 'vertical',
    'aria-label': 'Poměr 2D a 3D', 'aria-valuemin': String(PLAN_SHARE.min), 'aria-valuemax': String(PLAN_SHARE.max),
  });
  const layout = h('div', { class: 'viewport-layout', 'data-layout': '3d' }, plan, divider, main);
  const status = h('p', { class: 'viewport-status', 'aria-live': 'polite' });
  status.hidden = true;
  const legend = h('p', { class: 'viewport-legend', id: 'view-legend' });
  legend.hidden = true;

  const shading = Object.entries(SHADING_LABELS).map(([value, text]) => h('button', {
    type: 'button', class: 'button small', 'data-shading': value, text, 'aria-pressed': 'false',
  }));
  const switches = Object.fromEntries(SWITCHES.map(([name, text]) => {
    const input = h('input', { type: 'checkbox', id: `view-${name}`, name });
    return [name, { input, label: h('label', { class: 'view-menu-row' }, input, ` ${text}`) }];
  }));
  const colorBy = options(COLOR_LABELS, 'colorBy');
  const texture = options(TEXTURE_LABELS, 'texture');
  const layer = h('input', { type: 'number', id: 'view-layer', min: '0.05', max: '10', step: '0.05' });
  const overhang = h('button', { type: 'button', id: 'view-overhang', class: 'button small', text: OVERHANG_LABEL, 'aria-pressed': 'false' });
  const menu = h('details', { class: 'view-menu', id: 'view-menu' },
    h('summary', { text: 'Zobrazení' }),
    h('div', { class: 'view-menu-body' },
      h('div', { class: 'view-shading', role: 'group', 'aria-label': 'Povrch' }, ...shading),
      ...Object.values(switches).map((s) => s.label),
      h('label', {}, 'Barvy ', colorBy),
      h('label', {}, 'Textura ', texture),
      h('label', {}, 'Výška vrstvy (mm) ', layer),
      overhang));
  main.append(canvas, status, legend, menu);
  container.append(layout);
  // Esc closes the open menus of the view (a dialog keeps Esc for itself)
  document.addEventListener('keydown', (event) => {
    if (event.key !== 'Escape' || document.querySelector('dialog[open]')) return;
    for (const open of container.querySelectorAll('details[open]')) open.open = false;
  });

  for (const b of shading) b.addEventListener('click', () => sendViewSet({ shading: b.dataset.shading }));
  for (const [name, { input }] of Object.entries(switches)) input.addEventListener('change', () => sendViewSet({ [name]: input.checked }));
  colorBy.addEventListener('change', () => sendViewSet({ colorBy: colorBy.value }));
  texture.addEventListener('change', () => sendViewSet({ texture: texture.value }));
  layer.addEventListener('change', () => {
    const value = Number(layer.value.replace(',', '.'));
    if (Number.isFinite(value)) sendViewSet({ layer: value });
  });
  overhang.addEventListener('click', () => sendViewSet({ overhang: overhang.getAttribute('aria-pressed') !== 'true' }));

  function update(state) {
    for (const b of shading) b.setAttribute('aria-pressed', String(b.dataset.shading === state.shading));
    for (const [name, { input }] of Object.entries(switches)) input.checked = Boolean(state[name]);
    colorBy.value = state.colorBy;
    texture.value = state.texture;
    if (document.activeElement !== layer) layer.value = String(state.layer);
    overhang.setAttribute('aria-pressed', String(state.overhang));
  }

  function showLegend(result) {
    legend.hidden = !result;
    if (!result) return;
    const dot = (c) => h('span', { class: 'legend-dot', style: `background:${rgb(c)}` });
    const items = [
      h('span', {}, dot(ANALYSIS_COLORS.critical), `${LEGEND_TEXTS.critical} ${result.critPct} %`),
      h('span', {}, dot(ANALYSIS_COLORS.warning), `${LEGEND_TEXTS.warning} ${result.warnPct} %`),
    ];
    if (result.thin) items.push(h('span', {}, dot(ANALYSIS_COLORS.thin), LEGEND_TEXTS.thin));
    items.push(h('b', { text: result.supports ? LEGEND_TEXTS.supports : LEGEND_TEXTS.noSupports }));
    legend.replaceChildren(...items.flatMap((item, i) => (i ? [' · ', item] : [item])));
  }

  function setShare(share) {
    layout.style.setProperty('--plan-share', `${share}%`);
    divider.setAttribute('aria-valuenow', String(share));
  }

  function bindDivider(getShare, onShare) {
    divider.addEventListener('keydown', (event) => {
      const next = planShareAfterKey(getShare(), event.key);
      if (next === getShare() && !['Home', 'End'].includes(event.key)) return;
      event.preventDefault();
      onShare(next);
    });
    divider.addEventListener('pointerdown', (event) => {
      divider.setPointerCapture?.(event.pointerId);
      const move = (e) => {
        const rect = layout.getBoundingClientRect();
        const share = Math.round(((e.clientX - rect.left) / Math.max(1, rect.width)) * 100);
        onShare(Math.max(PLAN_SHARE.min, Math.min(PLAN_SHARE.max, share)));
      };
      const up = () => {
        divider.removeEventListener('pointermove', move);
        divider.removeEventListener('pointerup', up);
      };
      divider.addEventListener('pointermove', move);
      divider.addEventListener('pointerup', up);
    });
  }

  return {
    layout, main, plan, divider, status, legend, menu, update, showLegend, setShare, bindDivider,
    setLayout(value) {
      layout.dataset.layout = value;
    },
  };
}
