// Module hooks that write every resolved module URL, one a line, to the
// file named by MORVANEL_LOAD_LOG. Registered with
//   node --import ./test/support/record-loads.mjs entry.js
import { register } from 'node:module';
import { appendFileSync } from 'node:fs';

export async function resolve(specifier, context, next) {
  const result = await next(specifier, context);
  if (process.env.MORVANEL_LOAD_LOG) appendFileSync(process.env.MORVANEL_LOAD_LOG, `${result.url}\n`);
  return result;
}

if (!process.env.MORVANEL_LOAD_HOOKS) {
  process.env.MORVANEL_LOAD_HOOKS = '1';
  register(import.meta.url);
}
