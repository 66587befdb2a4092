// A private PostgreSQL 15 cluster reachable only through its Unix socket: a throw-away one in a
// temporary folder, or a lasting one in a given folder.
import { spawn, execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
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
    p.stdout.on('data', (d) => {
      salida += d;
    });
    p.stderr.on('data', (d) => {
      salida += d;
    });
    p.on('error', reject);
    p.on('exit', (code) =>
      code === 0 ? resolve(salida) : reject(new Error(`${path.basename(bin)} terminó con ${code}: ${salida}`)),
    );
  });
}

const vivo = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
};

// Instances whose Node process died without stopping them (a killed test runner) are stopped and
// removed by the next start: each folder names its owner, and a folder whose owner is gone is an orphan.
async function limpiarHuerfanos(padre) {
  let nombres;
  try {
    nombres = fs.readdirSync(padre);
  } catch {
    return;
  }
  for (const n of nombres) {
    if (!/^skiro-pg-(?!plantilla)/.test(n)) continue;
    const dir = path.join(padre, n);
    try {
      const leerPid = (f) => Number(fs.readFileSync(f, 'utf8').split('\n')[0]) || 0;
      const duenio = fs.existsSync(path.join(dir, 'duenio')) ? leerPid(path.join(dir, 'duenio')) : 0;
      if (duenio && vivo(duenio)) continue;
      const pidf = path.join(dir, 'datos', 'postmaster.pid');
      const postmaster = fs.existsSync(pidf) ? leerPid(pidf) : 0;
      if (!duenio) {
        // no owner recorded: only a folder whose server is gone, or one never started long ago
        if (postmaster ? vivo(postmaster) : Date.now() - fs.statSync(dir).mtimeMs < 3600e3) continue;
      } else if (postmaster && vivo(postmaster)) {
        process.kill(postmaster, 'SIGQUIT');
        for (let i = 0; i < 50 && vivo(postmaster); i++) await new Promise((r) => setTimeout(r, 100));
        if (vivo(postmaster)) continue;
      }
      fs.rmSync(dir, { recursive: true, force: true });
    } catch {
      /* another process got there first */
    }
  }
}

// initdb is the slow part of a start: it runs once per machine into a template that each instance copies.
async function plantilla(bin, quien, padre, env) {
  const version = execFileSync(path.join(bin, 'postgres'), ['--version']).toString().trim();
  const huella = crypto
    .createHash('sha1')
    .update(`${version}:${quien.uid ?? process.getuid()}:v1`)
    .digest('hex')
    .slice(0, 12);
  const destino = path.join(padre, `skiro-pg-plantilla-${huella}`);
  if (fs.existsSync(path.join(destino, 'PG_VERSION'))) return destino;
  const tmp = fs.mkdtempSync(path.join(padre, 'skiro-pg-plantilla-nueva-'));
  if (quien.uid !== undefined) fs.chownSync(tmp, quien.uid, quien.gid);
  try {
    await ejecutar(
      path.join(bin, 'initdb'),
      ['-D', tmp, '-U', 'postgres', '--auth=trust', '-E', 'UTF8', '--locale=C.UTF-8', '--no-sync'],
      { ...quien, env, cwd: padre },
    );
    fs.renameSync(tmp, destino);
  } catch (e) {
    fs.rmSync(tmp, { recursive: true, force: true });
    if (!fs.existsSync(path.join(destino, 'PG_VERSION'))) throw e; // otherwise a concurrent start made it
  }
  return destino;
}

// `carpeta`: a lasting cluster in that folder (made from the template when it has none), kept
// when the instance stops and written durably; without it, a throw-away cluster under /tmp.
export async function iniciarPostgres({ carpeta = null } = {}) {
  const bin = carpetaBinarios();
  const quien = identidad();
  // as root the cluster runs as postgres, which must reach the folder: keep it under /tmp then
  const padre = process.env.SKIRO_PG_TMP ?? (quien.uid !== undefined ? '/tmp' : os.tmpdir());
  await limpiarHuerfanos(padre);
  const env = { ...process.env, LC_ALL: 'C.UTF-8', LANG: 'C.UTF-8', HOME: padre };
  const origen = await plantilla(bin, quien, padre, env);
  let raiz,
    datos,
    nueva = false;
  if (carpeta) {
    raiz = carpeta;
    datos = path.join(carpeta, 'postgres');
    fs.mkdirSync(raiz, { recursive: true });
    // the socket inside trusts whoever reaches it
    fs.chmodSync(raiz, 0o700);
    if (!fs.existsSync(path.join(datos, 'PG_VERSION'))) {
      fs.rmSync(datos, { recursive: true, force: true });
      execFileSync('cp', ['-a', origen, datos]);
      nueva = true;
    }
    if (quien.uid !== undefined) {
      fs.chownSync(raiz, quien.uid, quien.gid);
      try {
        execFileSync('runuser', ['-u', 'postgres', '--', 'test', '-w', raiz]);
      } catch {
        throw new Error(
          `The postgres account cannot reach ${raiz}: as root, keep the database in a folder every account can pass through`,
        );
      }
    }
  } else {
    raiz = fs.mkdtempSync(path.join(padre, 'skiro-pg-'));
    fs.writeFileSync(path.join(raiz, 'duenio'), String(process.pid));
    datos = path.join(raiz, 'datos');
    if (quien.uid !== undefined) fs.chownSync(raiz, quien.uid, quien.gid);
    execFileSync('cp', ['-a', origen, datos]);
  }
  // a throw-away cluster trades durability for speed; a lasting one keeps what was written
  const ajustes = carpeta
    ? ['-c', 'synchronous_commit=off']
    : ['-c', 'fsync=off', '-c', 'synchronous_commit=off', '-c', 'full_page_writes=off'];
  const proceso = spawn(
    path.join(bin, 'postgres'),
    [
      '-D',
      datos,
      '-k',
      raiz,
      '-c',
      'listen_addresses=',
      ...ajustes,
      '-c',
      'timezone=UTC',
      '-c',
      'max_connections=60',
      '-c',
      'shared_buffers=32MB',
    ],
    // The C library gives the top of a backend's heap back to the system once 128 KiB lie free
    // there, as a statement's end leaves them, and the next statement takes them again: under the
    // row rules a delivery's check runs a few small statements per subscriber, and each give-back
    // flushes the TLB across processors, slow on a busy virtual machine (most of that check's time
    // in the 20-client soak). With 32 MiB of slack a backend keeps what it reuses.
    {
      ...quien,
      env: { ...env, MALLOC_TRIM_THRESHOLD_: String(32 << 20) },
      cwd: raiz,
      stdio: ['ignore', 'ignore', 'pipe'],
    },
  );
  let registro = '';
  proceso.stderr.on('data', (d) => {
    registro = (registro + d).slice(-8000);
  });
  const terminado = new Promise((resolve) => proceso.on('exit', resolve));
  const socket = path.join(raiz, '.s.PGSQL.5432');
  const limite = Date.now() + 30000;
  while (!fs.existsSync(socket)) {
    if (proceso.exitCode !== null) throw new Error(`PostgreSQL no arrancó: ${registro}`);
    if (Date.now() > limite) {
      proceso.kill('SIGKILL');
      throw new Error(`PostgreSQL no arrancó a tiempo: ${registro}`);
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  // The socket appears before recovery ends; wait until a session is accepted.
  for (;;) {
    const c = new pg.Client({ host: raiz, user: 'postgres', database: 'postgres' });
    try {
      await c.connect();
      await c.end();
      break;
    } catch (e) {
      await c.end().catch(() => {});
      // a lasting folder may still hold the socket of an earlier run while this server starts
      const arrancando = ['57P03', 'ECONNREFUSED', 'ENOENT'].includes(e.code) && proceso.exitCode === null;
      if (!arrancando || Date.now() > limite) {
        proceso.kill('SIGKILL');
        throw proceso.exitCode !== null ? new Error(`PostgreSQL no arrancó: ${registro}`) : e;
      }
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  let detenido = false;
  // a test runner that exits without stopping the instance must not leave the cluster behind
  const alSalir = () => {
    if (proceso.exitCode === null) proceso.kill(carpeta ? 'SIGINT' : 'SIGQUIT');
    if (!carpeta)
      try {
        fs.rmSync(raiz, { recursive: true, force: true });
      } catch {
        /* still in use */
      }
  };
  process.once('exit', alSalir);
  return {
    host: raiz,
    usuario: 'postgres',
    base: 'postgres',
    nueva,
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
      if (!carpeta) fs.rmSync(raiz, { recursive: true, force: true });
    },
  };
}

// fn(c) inside one transaction on a client of the pool: committed when fn resolves, rolled back
// when it throws.
export async function enTransaccion(pool, fn) {
  const c = await pool.connect();
  try {
    await c.query('begin');
    const r = await fn(c);
    await c.query('commit');
    return r;
  } catch (e) {
    await c.query('rollback').catch(() => {});
    throw e;
  } finally {
    c.release();
  }
}
