// One stand-in instance: a private PostgreSQL, its change feed and five loopback servers (backend,
// platform API, assistant service, the maker's site, control API). Tests start their own; demo.sh
// starts one on the profile's ports.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { crearRest } from './rest.js';
import { crearAuth } from './auth.js';
import { crearRealtime } from './realtime.js';
import { crearPlataforma } from './plataforma.js';
import { crearAsistente } from './asistente.js';
import { crearSembrador } from './semilla.js';
import { datosDemo } from './demo.js';
import { crearRegistro, crearFallos } from './http.js';
import { crearControl } from './control-cliente.js';
import { crearGuardia } from './guardia.js';
import { BASE_EXTENSIONES, modulosDe } from './extensiones.js';
import { iniciarBaseDatos } from './base-datos.js';
import { iniciarCambios } from './cambios.js';
import { crearCredenciales, crearServicio } from './servicio.js';
import { crearServidorBackend } from './servidor-backend.js';
import { crearServidorApi, crearServidorAsistente } from './servidor-api.js';
import { crearServidorSitio } from './sitio.js';
import { crearServidorControl } from './control.js';

export { crearControl };

const aqui = path.dirname(fileURLToPath(import.meta.url));
const perfilLocal = JSON.parse(fs.readFileSync(path.join(aqui, '../../configuracion/perfiles/local.json'), 'utf8'));
export const CLAVE_LOCAL = perfilLocal.claveBackend;

// Each server's key in `puertos` and the name of its address, in the order they start listening.
const DIRECCIONES = [
  ['backend', 'urlBackend'],
  ['api', 'apiSkiro'],
  ['asistente', 'servicioAsistente'],
  ['sitio', 'sitio'],
  ['control', 'urlControl'],
];

function escuchar(servidor, puerto, host) {
  return new Promise((resolve, reject) => {
    servidor.once('error', reject);
    servidor.listen(puerto, host, () => {
      servidor.off('error', reject);
      resolve(servidor.address().port);
    });
  });
}

// The services behind the servers, sharing one pool, one request log, one set of fault rules and
// the platform's notices; `urls` is filled in once the servers listen.
function crearServicios({ pool, catalogo, duradera, clave, reglas, semillas, urls }) {
  const registro = crearRegistro();
  const fallos = crearFallos();
  const avisos = [];
  const auth = crearAuth({ pool, emisor: () => `${urls.urlBackend}/auth/v1`, secreto: duradera?.secreto });
  const rest = crearRest({ pool, catalogo, reglas });
  const realtime = crearRealtime({ auth, clave, catalogo, pool, reglas, registrar: (e) => registro.anotar(e) });
  const plataforma = crearPlataforma({ pool, auth, baseApi: () => urls.apiSkiro, avisos, reglas });
  const guardia = crearGuardia({ pool, reglas });
  const asistente = crearAsistente({ pool, reglas });
  const sembrador = crearSembrador({ pool, auth, extensiones: semillas });
  return { registro, fallos, avisos, auth, rest, realtime, plataforma, guardia, asistente, sembrador };
}

function crearServidores({ s, pool, catalogo, clave, reglas, depurar, demos, secretoControl }) {
  const servicio = crearServicio({ registro: s.registro, fallos: s.fallos, depurar });
  const { credenciales, sinSesion } = crearCredenciales({ auth: s.auth, clave });
  return {
    backend: crearServidorBackend({
      servicio,
      credenciales,
      sinSesion,
      fallos: s.fallos,
      auth: s.auth,
      rest: s.rest,
      realtime: s.realtime,
      guardia: s.guardia,
      pool,
      clave,
      reglas,
    }),
    api: crearServidorApi({ servicio, credenciales, sinSesion, plataforma: s.plataforma }),
    asistente: crearServidorAsistente({ servicio, credenciales, sinSesion, asistente: s.asistente }),
    sitio: crearServidorSitio({ servicio }),
    ...(secretoControl
      ? { control: crearServidorControl({ ...s, pool, catalogo, reglas, demos, secreto: secretoControl }) }
      : {}),
  };
}

// Listens on each server's port (0: a free one) and fills in `urls`.
async function abrirServidores(servidores, { puertos, host, urls }) {
  // No clock on a request's arrival: on a busy machine a 50 MiB upload may take longer than any
  // fixed bound, and Node answers 408 in the middle of it. These servers listen on loopback only.
  // Idle connections are kept longer than a client keeps them for reuse (as the hosted backend's
  // proxies do): closed after 5 s, a client that sent its next request on one at that moment
  // (a busy machine) lost it to a reset.
  for (const s of Object.values(servidores)) {
    s.keepAliveTimeout = 65000;
    s.headersTimeout = 0;
    s.requestTimeout = 0;
  }
  const abiertos = [];
  const presentes = DIRECCIONES.filter(([clave]) => servidores[clave]);
  for (const [clave] of presentes) abiertos.push(await escuchar(servidores[clave], puertos[clave] ?? 0, host));
  presentes.forEach(([, nombre], i) => {
    urls[nombre] = `http://${host}:${abiertos[i]}`;
  });
}

// `extensiones`: a folder holding esquema.d, semilla.d and demo.d in place of this one's.
// reglas: false leaves the tables unguarded; only the benchmark uses it, to measure what the rules cost.
// control: false opens no control API (the demo of `make run`); with it, the API asks for the secret
// `claveControl`, which only the returned `control` client and the caller hold.
export async function iniciarInstancia({
  control = true,
  demo = false,
  carpeta = null,
  puertos = {},
  clave = CLAVE_LOCAL,
  host = '127.0.0.1',
  depurar = false,
  reglas = true,
  extensiones = BASE_EXTENSIONES,
} = {}) {
  const semillas = await modulosDe('semilla.d', extensiones);
  const demos = await modulosDe('demo.d', extensiones);
  const avisadores = await modulosDe('avisos.d', extensiones);
  const db = await iniciarBaseDatos({ carpeta, extensiones, reglas });
  const { pool, catalogo, nueva, duradera } = db;
  let servidores = [];
  let feed;
  try {
    const urls = { urlControl: null };
    const secretoControl = control ? crypto.randomBytes(32).toString('hex') : null;
    const s = crearServicios({ pool, catalogo, duradera, clave, reglas, semillas, urls });
    feed = await iniciarCambios({ base: db.base, pool, realtime: s.realtime, avisadores });
    const porNombre = crearServidores({ s, pool, catalogo, clave, reglas, depurar, demos, secretoControl });
    servidores = Object.values(porNombre);
    await abrirServidores(porNombre, { puertos, host, urls });

    const ids = demo && nueva ? await s.sembrador.sembrar(datosDemo(undefined, demos)) : null;
    if (nueva) duradera?.completar();
    let detenida = false;
    return {
      ...urls,
      claveBackend: clave,
      ids,
      // with a lasting folder: whether this start made the database, and whether one was there that could not be kept
      nueva,
      rehecha: duradera?.rehecha ?? false,
      // the local profile with this instance's addresses, for a page built against it
      perfil: {
        ...perfilLocal,
        urlBackend: urls.urlBackend,
        apiSkiro: urls.apiSkiro,
        servicioAsistente: urls.servicioAsistente,
        claveBackend: clave,
        sitio: urls.sitio,
        urlInstaladorLinux: urls.sitio + new URL(perfilLocal.urlInstaladorLinux).pathname,
      },
      claveControl: secretoControl,
      control: control ? crearControl(urls.urlControl, secretoControl) : null,
      async detener() {
        if (detenida) return;
        detenida = true;
        s.realtime.cerrar();
        await Promise.all(
          servidores.map(
            (x) =>
              new Promise((r) => {
                x.close(() => r());
                x.closeAllConnections?.();
              }),
          ),
        );
        await feed.end().catch(() => {});
        await db.detener();
      },
    };
  } catch (e) {
    for (const x of servidores) x.close();
    await feed?.end().catch(() => {});
    await db.detener();
    throw e;
  }
}
