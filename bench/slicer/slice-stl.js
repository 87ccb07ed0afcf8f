// One slice as a user's run would do it: read a binary STL, slice it with
// the dialog's defaults on the worker pool (all cores but one; THREADS=1
// slices on this thread alone), write the G-code.
//   node bench/slicer/slice-stl.js model.stl out.gcode
// In a fresh process (the above) the workers start cold while the model is
// read. With --serve the process stays, as the slicer dialog does: the pool
// is started and warmed first ("ready" on standard output), then every
// line "model.stl out.gcode" on standard input is one such slice, answered
// with "done" once the G-code is written.
import { readFileSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { sliceMeshesToGcode } from '../../www/slicer.js';
import { createNodeSlicerPool } from '../../tools/slicer-workers.js';
import { stlTriangles } from './models.js';

const single = process.env.THREADS === '1';
const options = { layerHeight: 0.2, walls: 2, infillPct: 15 };
const identity = { elements: [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1] };

async function sliceFile(pool, input, output) {
  const tris = stlTriangles(readFileSync(input));
  const mesh = { geometry: { attributes: { position: { array: tris, itemSize: 3 } } }, matrixWorld: identity };
  const result = pool ? await pool.slice([mesh], options) : sliceMeshesToGcode([mesh], options);
  writeFileSync(output, result.gcode);
}

if (process.argv[2] === '--serve') {
  const pool = single ? null : createNodeSlicerPool();
  await pool?.warm();
  console.log('ready');
  for await (const line of createInterface({ input: process.stdin })) {
    const [input, output] = line.split(' ');
    await sliceFile(pool, input, output);
    console.log('done');
  }
  pool?.terminate();
} else {
  // the workers start while the model is read
  const pool = single ? null : createNodeSlicerPool();
  await sliceFile(pool, ...process.argv.slice(2));
}
// as a command-line slicer ends: the worker threads end with the process
process.exit(0);
