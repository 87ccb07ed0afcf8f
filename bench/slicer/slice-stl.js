// One slice as a user's run would do it, in a fresh process: read a binary
// STL, slice it with the dialog's defaults, write the G-code.
//   node bench/slicer/slice-stl.js model.stl out.gcode
import { readFileSync, writeFileSync } from 'node:fs';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { stlTriangles } from './models.js';

const [input, output] = process.argv.slice(2);
const tris = stlTriangles(readFileSync(input));
const mesh = { geometry: { attributes: { position: { array: tris, itemSize: 3 } } }, matrixWorld: { elements: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] } };
const result = sliceMeshesToGcode([mesh], { layerHeight: 0.2, walls: 2, infillPct: 15 });
writeFileSync(output, result.gcode);
