// Assembles the served client tree and packs it for linking into the launcher.
//
//   node tools/assemble.mjs <www folder> <pack file> [<tree folder>]
//
// Every file larger than 16 KiB, other than PNG images and MP4 videos, is
// stored gzip-compressed as "<name>.gz" (never both forms). Symbolic links and
// other special files are refused: the tree must hold plain files only.
//
// Pack layout (little-endian): "MVTREE1\0", u32 count, then per entry
// u32 name length, u64 offset, u64 size, name bytes (UTF-8, "www/..."),
// then the file data, each file starting on an 8-byte boundary.
import { readdirSync, lstatSync, readFileSync, writeFileSync, mkdirSync, rmSync, renameSync } from 'node:fs';
import { join, dirname, extname } from 'node:path';
import { gzipSync, constants } from 'node:zlib';

export const GZIP_OVER = 16 * 1024;

export function shouldCompress(name, size) {
  const ext = extname(name).toLowerCase();
  return size > GZIP_OVER && ext !== '.png' && ext !== '.mp4';
}

function walk(dir, rel, out) {
  for (const entry of readdirSync(dir).sort()) {
    const full = join(dir, entry);
    const r = rel ? `${rel}/${entry}` : entry;
    const st = lstatSync(full);
    if (st.isDirectory()) walk(full, r, out);
    else if (st.isFile()) out.push([r, full]);
    else throw new Error(`not a plain file: ${full}`);
  }
  return out;
}

// The build settings the client reads (www/build-settings.js), from the
// environment variables of the same names; unset ones keep the defaults.
export const SETTINGS = Object.freeze({
  SYNC_URL: ['MORVANEL_SYNC_URL', 'http://127.0.0.1:18791/api'],
  WEB_HOST: ['MORVANEL_WEB_HOST', 'http://127.0.0.1:18791'],
  UPDATE_COMMAND: ['MORVANEL_UPDATE_COMMAND', 'git pull && bash scripts/run.sh'],
});

// The settings file of the source tree with the values the environment
// sets; a default build serves the file as it is.
export function buildSettings(text, env = process.env) {
  let out = text;
  for (const [name, [variable, fallback]] of Object.entries(SETTINGS)) {
    const value = env[variable] || fallback;
    if (value === fallback) continue;
    const line = new RegExp(`^export const ${name} = .*;$`, 'm');
    if (!line.test(out)) throw new Error(`build-settings.js has no line for ${name}`);
    out = out.replace(line, () => `export const ${name} = ${JSON.stringify(value)};`);
  }
  return out;
}

export function assemble(wwwDir, env = process.env) {
  const files = [];
  for (const [rel, full] of walk(wwwDir, '', [])) {
    const data = rel === 'build-settings.js' ? Buffer.from(buildSettings(readFileSync(full, 'utf8'), env)) : readFileSync(full);
    if (shouldCompress(rel, data.length)) {
      files.push([`www/${rel}.gz`, gzipSync(data, { level: constants.Z_BEST_COMPRESSION })]);
    } else {
      files.push([`www/${rel}`, data]);
    }
  }
  return files;
}

export function pack(files) {
  const names = files.map(([n]) => Buffer.from(n, 'utf8'));
  let headerSize = 12;
  for (const n of names) headerSize += 20 + n.length;
  const align = (x) => (x + 7) & ~7;
  let offset = align(headerSize);
  const offsets = files.map(([, d]) => { const o = offset; offset = align(o + d.length); return o; });
  const buf = Buffer.alloc(offset);
  buf.write('MVTREE1\0', 0, 'latin1');
  buf.writeUInt32LE(files.length, 8);
  let p = 12;
  files.forEach(([, d], i) => {
    buf.writeUInt32LE(names[i].length, p);
    buf.writeBigUInt64LE(BigInt(offsets[i]), p + 4);
    buf.writeBigUInt64LE(BigInt(d.length), p + 12);
    names[i].copy(buf, p + 20);
    p += 20 + names[i].length;
    d.copy(buf, offsets[i]);
  });
  return buf;
}

if (process.argv[1] && import.meta.url === new URL(`file://${process.argv[1]}`).href) {
  const [wwwDir, packFile, treeDir] = process.argv.slice(2);
  if (!wwwDir || !packFile) {
    console.error('usage: node tools/assemble.mjs <www folder> <pack file> [<tree folder>]');
    process.exit(2);
  }
  const files = assemble(wwwDir);
  if (treeDir) {
    rmSync(treeDir, { recursive: true, force: true });
    for (const [name, data] of files) {
      mkdirSync(dirname(join(treeDir, name)), { recursive: true });
      writeFileSync(join(treeDir, name), data);
    }
  }
  writeFileSync(packFile + '.tmp', pack(files));
  renameSync(packFile + '.tmp', packFile);
  const total = files.reduce((s, [, d]) => s + d.length, 0);
  console.log(`packed ${files.length} files, ${(total / 1048576).toFixed(1)} MiB`);
}
