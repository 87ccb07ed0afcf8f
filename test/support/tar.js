// A small tar writer (ustar headers) for client bundles made in tests,
// including the entries a safe reader must refuse.
import { gzipSync } from 'node:zlib';

const BLOCK = 512;

function octal(buf, offset, length, value) {
  buf.write(value.toString(8).padStart(length - 1, '0') + '\0', offset, length, 'latin1');
}

// entries: { name, data (text or bytes), type ('0' file, '5' folder,
// '2' symbolic link, '1' hard link, '3' character device), link }
export function tar(entries) {
  const parts = [];
  for (const e of entries) {
    const type = e.type ?? '0';
    const data = type === '0' ? Buffer.from(e.data ?? '') : Buffer.alloc(0);
    const h = Buffer.alloc(BLOCK);
    h.write(e.name, 0, 100, 'utf8');
    octal(h, 100, 8, type === '5' ? 0o755 : 0o644);
    octal(h, 108, 8, 1000);
    octal(h, 116, 8, 1000);
    octal(h, 124, 12, data.length);
    octal(h, 136, 12, 1700000000);
    h.write(type, 156, 1, 'latin1');
    if (e.link) h.write(e.link, 157, 100, 'utf8');
    h.write('ustar\0' + '00', 257, 8, 'latin1');
    h.fill(' ', 148, 156);
    let sum = 0;
    for (const b of h) sum += b;
    h.write(sum.toString(8).padStart(6, '0') + '\0 ', 148, 8, 'latin1');
    parts.push(h, data, Buffer.alloc((BLOCK - (data.length % BLOCK)) % BLOCK));
  }
  parts.push(Buffer.alloc(2 * BLOCK));
  return Buffer.concat(parts);
}

export const tarGz = (entries) => gzipSync(tar(entries));
