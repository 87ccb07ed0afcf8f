// One cold run in a fresh process: load the modules and Manifold, build the
// set and write its STL to the path given.
import { writeFileSync } from 'node:fs';

const { ourJob } = await import('./job.js');
writeFileSync(process.argv[2], await ourJob());
