// One slice as a user's run would do it, in a fresh process: read a binary
// STL, slice it with the dialog's defaults on the worker pool (all cores but
// one; THREADS=1 slices on this thread alone), write the G-code.
//   node bench/slicer/slice-stl.js model.stl out.gcode
import { readFileSync, writeFileSync } from 'node:fs';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { createNodeSlicerPool } from '../../tools/slicer-workers.js';
import { stlTriangles } from './models.js';

const [input, output] = process.argv.slice(2);
const single = process.env.THREADS === '1';
// the workers start while the model is read
const pool = single ? null : createNodeSlicerPool();
const tris = stlTriangles(readFileSync(input));
const mesh = { geometry: { attributes: { position: { array: tris, itemSize: 3 } } }, matrixWorld: { elements: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] } };
const options = { layerHeight: 0.2, walls: 2, infillPct: 15 };
const result = pool ? await pool.slice([mesh], options) : sliceMeshesToGcode([mesh], options);
writeFileSync(output, result.gcode);
// as a command-line slicer ends: the worker threads end with the process
process.exit(0);
