// The slicer dialog: slices the model (or one body) in the slicer's worker
// with the chosen material, layer height, walls, infill, speed and brim,
// shows time, filament and layers, steps through the layers on a canvas,
// downloads the G-code and hands the figures to the price calculator.
// Nothing touches the page until setupSlicerDialog is called.

import { SLICER_MATERIALS, SLICER_MESSAGES, drawSlicedLayer } from './slicer.js';
import { sliceInPool, cancelPoolSlice } from './slicer-pool.js';
import { download, filename } from './files.js';
import { countText, durationText, formatFixed, formatNumber } from './format.js';
import { slicerStart } from './slicer-profile.js';

const DEFAULT_PRINTER = Object.freeze({ name: 'Anycubic Kobra 3 V2', bedX: 255, bedY: 255, bedZ: 260 });

export const SLICER_TEXT = Object.freeze({
  progress: (percent) => `Slicuji… ${percent} %`,
  printer: (name, x, y, z) => `Tiskárna: ${name} (${x}×${y}×${z} mm)`,
  usage: (grams, meters) => `${formatNumber(grams, 1)} g (${formatNumber(meters, 2)} m)`,
  layers: (n) => countText(n, 'vrstva', 'vrstvy', 'vrstev'),
  label: (i, n, z) => `${i + 1} / ${n} (Z = ${formatFixed(Number.isFinite(z) ? z : 0.2, 2)} mm)`,
  done: (stats) => `Naslicováno: ${countText(stats.layerCount, 'vrstva', 'vrstvy', 'vrstev')} · ${formatNumber(stats.grams, 1)} g · ${durationText(stats.minutes)}`,
  saved: 'G-code uložen',
  material: (row) => `${row.label} (${row.nozzle} / ${row.bed} °C)`,
});

const positive = (v) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : 0);

// The printer's name and sizes for the info line and the slicer's bed.
export function slicerPrinter(printer) {
  const p = printer && typeof printer === 'object' ? printer : null;
  if (!p) return { ...DEFAULT_PRINTER, depth: DEFAULT_PRINTER.bedY };
  const name = typeof p.name === 'string' && p.name.trim() ? p.name : DEFAULT_PRINTER.name;
  const bedX = positive(p.bedX) || 255;
  return {
    name, bedX, bedY: positive(p.bedY) || 255, bedZ: positive(p.bedZ) || 260, depth: positive(p.bedY) || positive(p.bedZ) || 255,
    technology: p.technology === 'resin' ? 'resin' : 'fdm',
  };
}

export function setupSlicerDialog({ getMeshes, getPrinter = () => null, toast = () => {}, onQuote } = {}) {
  const $ = (id) => document.getElementById(id);
  const dialog = $('slicer-dialog');
  if (!dialog) return { open() {} };
  const el = {
    info: $('slicer-printer-info'), material: $('slicer-material'), layer: $('slicer-layer'), walls: $('slicer-walls'),
    infill: $('slicer-infill'), speed: $('slicer-speed'), brim: $('slicer-brim'), run: $('slicer-run'),
    progress: $('slicer-progress'), error: $('slicer-error'), result: $('slicer-result'), time: $('slicer-time'),
    usage: $('slicer-usage'), layers: $('slicer-layers'), slider: $('slicer-slider'), label: $('slicer-slider-label'),
    canvas: $('slicer-canvas'), download: $('slicer-download'), quote: $('slicer-quote'), close: $('slicer-close'),
  };
  el.material.replaceChildren(...Object.entries(SLICER_MATERIALS).map(([key, row]) => new Option(SLICER_TEXT.material(row), key, key === 'PLA', key === 'PLA')));
  el.quote.hidden = typeof onQuote !== 'function';

  const state = {
    bodyId: '', modelName: 'Model', printer: slicerPrinter(null), profile: slicerStart(null), result: null, name: '', material: 'PLA', serial: 0,
  };

  // The speed list holds the profile's speed as a choice of its own.
  const startFrom = (profile) => {
    const value = String(profile.speed);
    let option = [...el.speed.options].find((o) => o.value === value);
    if (!option) {
      option = new Option(`${value} mm/s (profil)`, value);
      option.dataset.profile = '';
      el.speed.querySelector('option[data-profile]')?.remove();
      el.speed.append(option);
    }
    el.speed.value = value;
    const rowKey = profile.material === 'ASA' ? 'ABS' : profile.material;
    if (Object.hasOwn(SLICER_MATERIALS, rowKey)) el.material.value = rowKey;
  };

  const showLayer = () => {
    const r = state.result;
    if (!r) return;
    const n = r.layers.length;
    const i = Math.max(0, Math.min(n - 1, Number(el.slider.value) || 0));
    el.label.textContent = SLICER_TEXT.label(i, n, r.layers[i]?.z);
    drawSlicedLayer(el.canvas, r, i);
  };

  const showResult = () => {
    const { stats, layers } = state.result;
    el.result.hidden = false;
    el.time.textContent = durationText(stats.minutes);
    el.usage.textContent = SLICER_TEXT.usage(stats.grams, stats.meters);
    el.layers.textContent = SLICER_TEXT.layers(stats.layerCount);
    el.slider.min = '0';
    el.slider.max = String(layers.length - 1);
    el.slider.value = String(Math.min(layers.length - 1, Math.floor(layers.length / 2)));
    showLayer();
  };

  const options = () => ({
    material: el.material.value,
    layerHeight: Number(el.layer.value),
    walls: Number(el.walls.value),
    infillPct: Number(el.infill.value),
    speed: Number(el.speed.value),
    accel: state.profile.accel,
    brim: el.brim.checked,
    bedX: state.printer.bedX,
    bedZ: state.printer.depth,
    printerName: state.printer.name,
    modelName: state.modelName,
    technology: state.printer.technology,
  });

  async function slice() {
    const serial = ++state.serial;
    const opts = options();
    el.error.textContent = '';
    el.progress.textContent = SLICER_TEXT.progress(0);
    let meshes = [];
    try {
      meshes = getMeshes(state.bodyId || undefined) ?? [];
      // the share of finished layers
      const pending = sliceInPool(meshes, opts, (fraction) => {
        if (serial === state.serial) el.progress.textContent = SLICER_TEXT.progress(Math.round(fraction * 100));
      });
      for (const m of meshes) m.geometry?.dispose?.();
      meshes = [];
      const result = await pending;
      if (serial !== state.serial) return;
      state.result = result;
      state.name = opts.modelName;
      state.material = opts.material;
      showResult();
      toast(SLICER_TEXT.done(result.stats));
    } catch (err) {
      if (err?.superseded || serial !== state.serial) return;
      el.error.textContent = err?.message || SLICER_MESSAGES.failed;
    } finally {
      for (const m of meshes) m.geometry?.dispose?.();
      if (serial === state.serial) el.progress.textContent = '';
    }
  }

  el.run.addEventListener('click', () => slice());
  el.slider.addEventListener('input', showLayer);
  el.download.addEventListener('click', () => {
    if (!state.result) return;
    download(state.result.gcode, `${filename(state.name)}.gcode`, 'text/plain');
    toast(SLICER_TEXT.saved);
  });
  el.quote.addEventListener('click', () => {
    if (!state.result || typeof onQuote !== 'function') return;
    const { grams, minutes } = state.result.stats;
    dialog.close();
    onQuote({ title: state.name, grams, hours: Math.round((minutes / 60) * 100) / 100, material: state.material });
  });
  el.close?.addEventListener('click', () => dialog.close());
  // closing the dialog stops a running slice on every worker
  dialog.addEventListener('close', () => {
    state.serial++;
    cancelPoolSlice();
    el.progress.textContent = '';
  });

  return {
    open({ bodyId = '', modelName = 'Model', material = 'PLA' } = {}) {
      state.bodyId = typeof bodyId === 'string' ? bodyId : '';
      state.modelName = typeof modelName === 'string' && modelName.trim() ? modelName : 'Model';
      const printer = getPrinter();
      state.printer = slicerPrinter(printer);
      state.profile = slicerStart(printer, material);
      startFrom(state.profile);
      const p = state.printer;
      el.info.textContent = `${SLICER_TEXT.printer(p.name, p.bedX, p.bedY, p.bedZ)} · ${state.profile.label}`;
      if (!dialog.open) dialog.showModal();
      return slice();
    },
  };
}
