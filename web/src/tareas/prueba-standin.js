// For unit suites that drive the real backend client: one stand-in instance in a
// child process on free ports, its control API, and sign-in as a seeded person.
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crearControl } from '../../../backend-local/src/control-cliente.js';

// A path, not a URL: under jsdom the global URL is the page's.
const raiz = join(dirname(fileURLToPath(import.meta.url)), '../../..');
const servidor = join(raiz, 'backend-local/src/servidor.js');
const perfilLocal = JSON.parse(readFileSync(join(raiz, 'configuracion/perfiles/local.json'), 'utf8'));

export async function arrancarStandIn() {
  const hijo = spawn(process.execPath, [servidor], { stdio: ['ignore', 'pipe', 'pipe'] });
  let errores = '';
  hijo.stderr.on('data', (d) => { errores += d; });
  const info = await new Promise((resolve, reject) => {
    let leido = '';
    hijo.stdout.on('data', (d) => {
      leido += d;
      const fin = leido.indexOf('\n');
      if (fin >= 0) resolve(JSON.parse(leido.slice(0, fin)));
    });
    hijo.once('exit', (codigo) => reject(new Error(`the stand-in ended (${codigo}): ${errores}`)));
  });
  return {
    ajustes: {
      urlBackend: info.urlBackend,
      claveBackend: perfilLocal.claveBackend,
      apiSkiro: info.apiSkiro,
      servicioAsistente: info.servicioAsistente,
      sitio: info.sitio,
      urlInstaladorLinux: info.sitio + '/instalador',
      soloEscritorio: false,
      versionWeb: '0.0.0-prueba',
      numeroCompilacion: '0',
    },
    control: crearControl(info.urlControl),
    detener: () => new Promise((resolve) => {
      if (hijo.exitCode !== null) { resolve(); return; }
      hijo.once('exit', () => resolve());
      hijo.kill('SIGTERM');
    }),
  };
}

export const CLAVE_PRUEBA = 'clave-de-prueba-1';
