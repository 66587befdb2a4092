// Runs one instance in the foreground: `node src/servidor.js [--demo] [--puertos-perfil] [--carpeta DIR] [--control]`.
// With --puertos-perfil it takes the ports of configuracion/perfiles/local.json (control on 54329).
// The control API opens only with --control (test harnesses); its address and secret are in the
// line printed at start. `make run` does not open it.
// With --carpeta the database lives in DIR and outlasts the process (the demo is seeded only
// when the folder is new); without it, the database is thrown away at the end.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { iniciarInstancia } from './instancia.js';
import { CLAVE_DEMO, datosDemo } from './demo.js';

const aqui = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const puerto = (u) => Number(new URL(u).port);
let puertos = {};
if (args.includes('--puertos-perfil')) {
  const perfil = JSON.parse(fs.readFileSync(path.join(aqui, '../../configuracion/perfiles/local.json'), 'utf8'));
  puertos = {
    backend: puerto(perfil.urlBackend),
    api: puerto(perfil.apiSkiro),
    asistente: puerto(perfil.servicioAsistente),
    sitio: puerto(perfil.sitio),
    control: 54329,
  };
}
const iCarpeta = args.indexOf('--carpeta');
const carpeta = iCarpeta >= 0 ? path.resolve(args[iCarpeta + 1] ?? '') : null;
const inst = await iniciarInstancia({
  demo: args.includes('--demo'),
  puertos,
  carpeta,
  control: args.includes('--control'),
});
const info = {
  urlBackend: inst.urlBackend,
  apiSkiro: inst.apiSkiro,
  servicioAsistente: inst.servicioAsistente,
  sitio: inst.sitio,
  urlControl: inst.urlControl,
  claveControl: inst.claveControl,
  pid: process.pid,
  carpeta,
  nueva: inst.nueva,
  rehecha: inst.rehecha,
  // the seeded demo's ids (chats, people…), when this start seeded it
  ids: inst.ids,
  cuentas: args.includes('--demo') ? datosDemo().personas.map((p) => ({ nombre: p.name, email: p.email })) : [],
  clave: args.includes('--demo') ? CLAVE_DEMO : null,
};
process.stdout.write(JSON.stringify(info) + '\n');
let saliendo = false;
const salir = async () => {
  if (saliendo) return;
  saliendo = true;
  await inst.detener().catch(() => {});
  process.exit(0);
};
process.on('SIGTERM', salir);
process.on('SIGINT', salir);
process.on('SIGHUP', salir);
