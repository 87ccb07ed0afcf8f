// What a G-code file extrudes, read from its own comments: filament (mm)
// per feature by the ";TYPE:" lines both our slicer and PrusaSlicer write,
// in the feature groups they share, and the layer tops. Absolute or
// relative extrusion, "G92 E" resets; retractions and their refills (moves
// without X or Y) are not extrusion.
export const GROUPS = Object.freeze({
  'External perimeter': 'walls (outer)',
  'Overhang perimeter': 'walls (outer)',
  Perimeter: 'walls (inner)',
  'Solid infill': 'solid infill',
  'Top solid infill': 'solid infill',
  'Bridge infill': 'solid infill',
  'Internal infill': 'sparse infill',
  'Skirt/Brim': 'brim',
});

export function gcodeFeatures(text) {
  let relative = false;
  let e = 0;
  let type = '';
  const mm = {};
  const tops = [];
  let lastZ = null;
  for (const line of text.split('\n')) {
    if (line.startsWith(';TYPE:')) {
      type = GROUPS[line.slice(6)] ?? line.slice(6);
      continue;
    }
    if (line.startsWith(';Z:')) {
      tops.push(Number(line.slice(3)));
      continue;
    }
    if (line.startsWith(';LAYER:')) {
      lastZ = 'next';
      continue;
    }
    if (line.startsWith('M83')) relative = true;
    else if (line.startsWith('M82')) relative = false;
    const reset = /^G92 E([-\d.]+)/.exec(line);
    if (reset) {
      e = Number(reset[1]);
      continue;
    }
    if (lastZ === 'next') {
      const z = /^G[01] Z([\d.]+)/.exec(line);
      if (z) {
        tops.push(Number(z[1]));
        lastZ = null;
      }
    }
    const m = /^G[01] [^;]*E([-\d.]+)/.exec(line);
    if (!m) continue;
    const value = Number(m[1]);
    const d = relative ? value : value - e;
    if (!relative) e = value;
    if (d > 0 && /[XY]/.test(line) && type) mm[type] = (mm[type] ?? 0) + d;
  }
  return { mm, tops };
}

// Grams of filament (1.75 mm) of the given density.
export const grams = (mm, density = 1.24) => (mm * Math.PI * 0.875 ** 2 * density) / 1000;
