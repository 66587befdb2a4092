// A private PostgreSQL 15 cluster in a temporary folder, reachable only through its Unix socket.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import pg from 'pg';

const candidatos = ['/usr/lib/postgresql/15/bin', '/usr/lib/postgresql/16/bin', '/usr/lib/postgresql/17/bin'];

function carpetaBinarios() {
  if (process.env.SKIRO_PG_BIN) return process.env.SKIRO_PG_BIN;
  for (const c of candidatos) if (fs.existsSync(path.join(c, 'postgres'))) return c;
  throw new Error('PostgreSQL no está instalado (se busca en /usr/lib/postgresql/15/bin)');
}

// PostgreSQL refuses to run as root: then the cluster belongs to the postgres account.
function identidad() {
  if (process.getuid() !== 0) return {};
  const uid = Number(execFileSync('id', ['-u', 'postgres']).toString().trim());
  const gid = Number(execFileSync('id', ['-g', 'postgres']).toString().trim());
  return { uid, gid };
}

function ejecutar(bin, args, opciones) {
  return new Promise((resolve, reject) => {
    const p = spawn(bin, args, { ...opciones, stdio: ['ignore', 'pipe', 'pipe'] });
    let salida = '';
    p.stdout.on('data', (d) => { salida += d; });
    p.stderr.on('data', (d) => { salida += d; });
    p.on('error', reject);
    p.on('exit', (code) => (code === 0 ? resolve(salida) : reject(new Error(`${path.basename(bin)} terminó con ${code}: ${salida}`))));
  });
}

export async function iniciarPostgres() {
  const bin = carpetaBinarios();
  const quien = identidad();
  const raiz = fs.mkdtempSync(path.join(os.tmpdir(), 'skiro-pg-'));
  const datos = path.join(raiz, 'datos');
  fs.mkdirSync(datos, { mode: 0o700 });
  if (quien.uid !== undefined) {
    fs.chownSync(raiz, quien.uid, quien.gid);
    fs.chownSync(datos, quien.uid, quien.gid);
  }
  const env = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8', HOME: raiz };
  await ejecutar(path.join(bin, 'initdb'), ['-D', datos, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--locale=C.UTF-8', '--no-sync'],
    { ...quien, env, cwd: raiz });
  const proceso = spawn(path.join(bin, 'postgres'), [
    '-D', datos, '-k', raiz, '-c', "listen_addresses=", '-c', 'fsync=off', '-c', 'synchronous_commit=off',
    '-c', 'full_page_writes=off', '-c', 'timezone=UTC', '-c', 'max_connections=60', '-c', 'shared_buffers=32MB',
  ], { ...quien, env, cwd: raiz, stdio: ['ignore', 'ignore', 'pipe'] });
  let registro = '';
  proceso.stderr.on('data', (d) => { registro = (registro + d).slice(-8000); });
  const terminado = new Promise((resolve) => proceso.on('exit', resolve));
  const socket = path.join(raiz, '.s.PGSQL.5432');
  const limite = Date.now() + 30000;
  while (!fs.existsSync(socket)) {
    if (proceso.exitCode !== null) throw new Error(`PostgreSQL no arrancó: ${registro}`);
    if (Date.now() > limite) { proceso.kill('SIGKILL'); throw new Error(`PostgreSQL no arrancó a tiempo: ${registro}`); }
    await new Promise((r) => setTimeout(r, 50));
  }
  // The socket appears before recovery ends; wait until a session is accepted.
  for (;;) {
    const c = new pg.Client({ host: raiz, user: 'postgres', database: 'postgres' });
    try { await c.connect(); await c.end(); break; } catch (e) {
      await c.end().catch(() => {});
      if (e.code !== '57P03' || Date.now() > limite) { proceso.kill('SIGKILL'); throw e; }
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  let detenido = false;
  // a test runner that exits without stopping the instance must not leave the cluster behind
  const alSalir = () => {
    if (proceso.exitCode === null) proceso.kill('SIGQUIT');
    try { fs.rmSync(raiz, { recursive: true, force: true }); } catch { /* still in use */ }
  };
  process.once('exit', alSalir);
  return {
    host: raiz,
    usuario: 'postgres',
    base: 'postgres',
    registro: () => registro,
    async detener() {
      if (detenido) return;
      detenido = true;
      process.off('exit', alSalir);
      if (proceso.exitCode === null) {
        proceso.kill('SIGINT'); // fast shutdown
        const t = setTimeout(() => proceso.kill('SIGKILL'), 10000);
        await terminado;
        clearTimeout(t);
      }
      fs.rmSync(raiz, { recursive: true, force: true });
    },
  };
}
