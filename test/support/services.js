// Runs the real services server (build/server/morvanel-services) on a port
// the system chooses, with its data in a temporary folder, and a real
// PostgreSQL for the tests that share one database between processes.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, chownSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { randomBytes } from 'node:crypto';
import { ROOT } from './launcher.js';
import { streamText } from './stream-text.js';

export const SERVICES = process.env.MORVANEL_SERVICES || join(ROOT, 'build', 'server', 'morvanel-services');

// A login token of the key shape: "PX-" and four groups of six base32 letters.
export function newToken() {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  const bytes = randomBytes(24);
  const chars = [...bytes].map((b) => alphabet[b & 31]).join('');
  return `PX-${chars.slice(0, 6)}-${chars.slice(6, 12)}-${chars.slice(12, 18)}-${chars.slice(18, 24)}`;
}

// A record id: 32 base64url characters.
export function newRecordId() {
  return randomBytes(24).toString('base64url');
}

// Starts the server; resolves once it printed its address.
export async function startServices({ args = [], data, listen = '127.0.0.1:0', env = {} } = {}) {
  const dir = data || mkdtempSync(join(tmpdir(), 'morvanel-services-'));
  const child = spawn(SERVICES, ['--listen', listen, '--data', dir, ...args], {
    env: { ...process.env, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  const out = streamText(child.stdout);
  const err = streamText(child.stderr);
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal })));
  const text = await Promise.race([
    err.shows((t) => /běží na \S+/.test(t)),
    exited.then((e) => {
      throw new Error(`the server ended (${JSON.stringify(e)}): ${err.text}`);
    }),
  ]);
  const origin = /běží na (\S+)/.exec(text)[1];
  return {
    dir,
    origin,
    api: `${origin}/api`,
    child,
    log: out,
    errors: err,
    exited,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
      const e = await exited;
      if (!data) rmSync(dir, { recursive: true, force: true });
      return e;
    },
  };
}

// A JSON call: {status, headers, data} (data null when the reply is no JSON).
export async function call(base, path, { method = 'GET', token, body, headers = {} } = {}) {
  const h = { ...headers };
  if (token) h.Authorization = `Bearer ${token}`;
  if (body !== undefined) h['Content-Type'] = 'application/json';
  const res = await fetch(base + path, {
    method,
    headers: h,
    body: body === undefined ? undefined : typeof body === 'string' ? body : JSON.stringify(body),
  });
  const text = await res.text();
  let data;
  try {
    data = JSON.parse(text);
  } catch {
    data = null;
  }
  return { status: res.status, headers: res.headers, data, text };
}

// Runs a program of PostgreSQL's, as the postgres user when we are root.
function pgRun(bin, args) {
  const asRoot = process.getuid() === 0;
  const cmd = asRoot ? 'runuser' : bin;
  const full = asRoot ? ['-u', 'postgres', '--', bin, ...args] : args;
  return execFileSync(cmd, full, { stdio: ['ignore', 'pipe', 'pipe'] }).toString();
}

export function pgBin(name) {
  for (const v of ['17', '16', '15', '14', '13']) {
    const p = `/usr/lib/postgresql/${v}/bin/${name}`;
    if (existsSync(p)) return p;
  }
  throw new Error('PostgreSQL is not installed (scripts/setup.sh)');
}

// A PostgreSQL in a temporary folder, its socket there and no TCP.
export function startPostgres() {
  const dir = mkdtempSync(join(tmpdir(), 'morvanel-pg-'));
  if (process.getuid() === 0) {
    const uid = Number(execFileSync('id', ['-u', 'postgres']).toString());
    chownSync(dir, uid, -1);
  }
  pgRun(pgBin('initdb'), ['-D', join(dir, 'data'), '-A', 'trust', '-U', 'postgres', '--no-sync']);
  const opts = `-k ${dir} -c listen_addresses='' -c fsync=off -c max_connections=100`;
  pgRun(pgBin('pg_ctl'), ['-D', join(dir, 'data'), '-o', opts, '-l', join(dir, 'server.log'), '-w', 'start']);
  let n = 0;
  return {
    dir,
    conninfo: (db = 'postgres') => `host=${dir} user=postgres dbname=${db}`,
    createDatabase() {
      const name = `t${++n}`;
      pgRun(pgBin('createdb'), ['-h', dir, '-U', 'postgres', name]);
      return `host=${dir} user=postgres dbname=${name}`;
    },
    psql(db, sql) {
      return pgRun('/usr/bin/psql', ['-h', dir, '-U', 'postgres', '-d', db, '-At', '-c', sql]);
    },
    stop() {
      try {
        pgRun(pgBin('pg_ctl'), ['-D', join(dir, 'data'), '-m', 'immediate', '-w', 'stop']);
      } finally {
        rmSync(dir, { recursive: true, force: true });
      }
    },
  };
}
