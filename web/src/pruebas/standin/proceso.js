// A stand-in instance in a process of its own, for suites that run in jsdom:
// the stand-in's token signing needs Node's own byte arrays, not the page's.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { crearControl } from '../../../../backend-local/src/control-cliente.js';

// Under jsdom this module's own URL is not a file URL: the repository is found from the
// working folder (the suites run from web/).
function raiz() {
  for (let d = process.cwd(); ; d = path.dirname(d)) {
    if (existsSync(path.join(d, 'backend-local', 'src', 'servidor.js'))) return d;
    if (path.dirname(d) === d) throw new Error('no encuentro backend-local');
  }
}
const base = raiz();
const servidor = path.join(base, 'backend-local/src/servidor.js');
const perfilLocal = path.join(base, 'configuracion/perfiles/local.json');

export async function iniciarAparte({ demo = false } = {}) {
  const hijo = spawn(process.execPath, [servidor, ...(demo ? ['--demo'] : [])], { stdio: ['ignore', 'pipe', 'inherit'] });
  const matar = () => { try { hijo.kill('SIGTERM'); } catch { /* gone */ } };
  process.once('exit', matar);
  const info = await new Promise((resolve, reject) => {
    let texto = '';
    hijo.stdout.on('data', (d) => {
      texto += d;
      const fin = texto.indexOf('\n');
      if (fin >= 0) resolve(JSON.parse(texto.slice(0, fin)));
    });
    hijo.once('exit', (c) => reject(new Error('el stand-in terminó al iniciar: ' + c)));
  });
  // The suite's process may end without calling detener: the child must not hold it.
  hijo.stdout.destroy();
  hijo.unref();
  return {
    ...info,
    claveBackend: JSON.parse(readFileSync(perfilLocal, 'utf8')).claveBackend,
    control: crearControl(info.urlControl),
    detener: () => new Promise((resolve) => {
      if (hijo.exitCode !== null) { resolve(); return; }
      hijo.once('exit', () => resolve());
      matar();
    }),
  };
}
