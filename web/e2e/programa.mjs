// Starting, finding and closing the real program for the desktop suites (under Xvfb).
import { execFile, spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { promisify } from 'node:util';

const ejecutar = promisify(execFile);

// The profile of one stand-in instance (started on free ports), written into `carpeta`; the
// test build reads it at run time, so no suite needs the local profile's fixed ports, where a
// developer's `make run` may be listening.
export function perfilDeInstancia(inst, carpeta) {
  const ruta = join(carpeta, 'perfil.json');
  writeFileSync(ruta, JSON.stringify(inst.perfil));
  return ruta;
}

// The program with its own data folder and the profile of its suite's stand-in (and any test
// switches in `entorno`); resolves `fin` when it exits.
export function arrancarPrograma(programa, datos, perfil, entorno = {}) {
  const env = { ...process.env, XDG_DATA_HOME: datos, SKIRO_PRUEBAS_PERFIL: perfil, ...entorno };
  const hijo = spawn(programa, [], { env, stdio: ['ignore', 'ignore', 'inherit'] });
  const fin = new Promise((ok) => hijo.on('exit', ok));
  const p = { hijo, fin };
  abiertos.add(p);
  fin.then(() => abiertos.delete(p));
  return p;
}

// Programs still running: a test that failed half-way must not leave one open, or the suite
// waits on it for ever.
const abiertos = new Set();
export async function cerrarAbiertos() {
  await Promise.all([...abiertos].map(cerrarPrograma));
}

// The visible X window of a process, waited for.
export async function ventanaDe(pid) {
  const { stdout } = await ejecutar('xdotool', ['search', '--sync', '--onlyvisible', '--pid', String(pid)], { timeout: 20000 });
  return stdout.trim().split('\n').at(-1);
}

// Ends the program, forcefully when it does not go within five seconds.
export async function cerrarPrograma({ hijo, fin }) {
  hijo.kill('SIGTERM');
  const r = await Promise.race([fin, new Promise((ok) => setTimeout(() => ok('tiempo'), 5000))]);
  if (r === 'tiempo') {
    hijo.kill('SIGKILL');
    await fin;
  }
}

// Types the credentials into the sign-in form of the window, a few times while the page
// starts (first update check, session restore), until `entro()` says the sign-in went through.
// Returns the attempt that worked, or 0.
export async function entrarPorVentana(ventana, { email, password }, entro) {
  for (let intento = 1; intento <= 4; intento++) {
    await new Promise((ok) => setTimeout(ok, 2500));
    await ejecutar('xdotool', ['windowfocus', '--sync', ventana]).catch(() => {});
    await ejecutar('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'BackSpace']);
    await ejecutar('xdotool', ['type', '--delay', '15', email]);
    await ejecutar('xdotool', ['key', 'Tab']);
    await ejecutar('xdotool', ['type', '--delay', '15', password]);
    await ejecutar('xdotool', ['key', 'Return']);
    if (await entro()) return intento;
  }
  return 0;
}
