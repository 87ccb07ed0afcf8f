// The estimator's profile for what the offline slicer prints with given
// options: its layers, walls, shells, one line width, speeds and per-feature
// accelerations, no retraction, no slow-down and no flow limit, and the
// firmware braking as hard as it accelerates. The estimate of a model with
// this profile answers for the slicer's own G-code. Pure.

import { profileForPrinter, profileLabel } from './print-estimate-core.js';
import { slicerOptions, LINE_WIDTH } from './slicer.js';
import { motionPlan, SOLID_LAYERS } from './slicer-steps.js';

const INFILL_END_TRIM = 0.35;

export function slicerProfile(options = {}) {
  const opts = slicerOptions(options);
  const plan = motionPlan(opts);
  const a = plan.accel;
  const w = LINE_WIDTH;
  const s = plan.speed;
  return profileForPrinter(null, opts.material, {
    name: `Offline slicer · ${opts.layerHeight} mm`,
    layerHeight: opts.layerHeight,
    firstLayerHeight: opts.layerHeight,
    walls: opts.walls,
    topLayers: SOLID_LAYERS,
    bottomLayers: SOLID_LAYERS,
    infill: opts.infillPct / 100,
    lw: { outer: w, inner: w, sparse: w, solid: w, top: w, first: w },
    nozzle: w,
    speed: {
      outer: plan.outer, inner: s, sparse: s, solid: s, top: s, bridge: s, internalBridge: s,
      travel: plan.travel, first: plan.first, firstInfill: plan.first, gap: s,
    },
    accel: {
      outer: a.outer, inner: a.inner, sparse: a.sparse, solid: a.solid, top: a.solid, bridge: a.solid,
      travel: a.sparse, first: a.first, default: opts.accel,
    },
    accelToDecel: 1,
    maxVolumetric: Infinity,
    slowLayerTime: 0,
    retractLen: 0,
    zHop: 0,
    flowRatio: opts.row.flow,
    density: opts.row.density,
    bridgeFlow: 1,
    startSeconds: 6,
    layerChangeSeconds: 0.05,
    // fitted to the slicer's own G-code of the benchmark models: its travels
    // between loops and features, and how far its shells grow along the lines
    travelDist: 60,
    solidMargin: 6,
    sparseAnchor: 0,
    sparsePathFactor: 1,
    // infill lines run one way from the outline less the slicer's end trim,
    // which lies this much further out than the estimate's infill region
    oneWayLines: { extend: w * opts.walls - 0.15 * w - INFILL_END_TRIM, shortest: 0.6 },
    timeScale: 1,
  });
}

/*
 * The settings the slicer dialog and a print sent to the printer start
 * from: the active printer's print profile (`profileForPrinter`): its wall and
 * infill speed within the material's volumetric flow at the profile's line
 * width and layer height, its default acceleration and the material.
 * → { speed, accel, material, label }
 */
export function slicerStart(printer, material = 'PLA') {
  const key = typeof material === 'string' && material ? material : 'PLA';
  const profile = profileForPrinter(printer ?? {}, key);
  const flowSpeed = profile.maxVolumetric / (profile.lw.inner * profile.layerHeight);
  return {
    speed: Math.round(Math.min(profile.speed.inner, flowSpeed)),
    accel: Math.round(profile.accel.default),
    material: key,
    label: profileLabel(profile, key),
  };
}

/*
 * The estimator's profile of the G-code the slicer writes for a printer and
 * material, started as the slicer dialog starts (`slicerStart`): what the
 * print dialog estimates, so both dialogs state one time for one model.
 */
export const printerGcodeProfile = (printer, material = 'PLA') => {
  const start = slicerStart(printer, material);
  return slicerProfile({ material: start.material, speed: start.speed, accel: start.accel });
};
