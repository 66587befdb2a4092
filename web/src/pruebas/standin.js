// The stand-in backend for the Vitest suites: one instance per test file, on free ports, in a
// process of its own. Its own process works under jsdom as under node (the stand-in's token
// signing needs Node's byte arrays, not the page's), and a busy suite never delays its answers.
//
// Start it before the mocks, and point the page's settings at it:
//   const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin({ demo: true }));
//   vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));
//   afterAll(() => sb.detener());
// Then either the page's own backend client signs in (`entrarComo`), or the suite holds a client
// of its own and mocks the backend module over it:
//   vi.mock('../nucleo/backend.js', async (original) => (await import('../pruebas/standin.js')).backendDe(sb, await original()));
//   await sb.entrar('lucia');   // sb.cliente, sb.empresa
//
// This module imports nothing of the front end when it loads: the settings mock loads it, and
// must not wait on itself.
import { spawn } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { beforeEach } from 'vitest';
import { crearControl } from '../../../backend-local/src/control-cliente.js';

// Under jsdom this module's own URL is not a file URL: the repository is found from the working
// folder (the suites run from web/).
function raiz() {
  for (let d = process.cwd(); ; d = path.dirname(d)) {
    if (existsSync(path.join(d, 'backend-local', 'src', 'servidor.js'))) return d;
    if (path.dirname(d) === d) throw new Error('backend-local not found above ' + process.cwd());
  }
}
const base = raiz();

// The demo accounts' password, also the password of the suites' own fixtures.
export const CLAVE = process.env.SKIRO_DEMO_CLAVE || 'Nusta-demo-2026';

const CORREOS = {
  lucia: 'lucia.fernandez@andina.example',
  martin: 'martin.gomez@andina.example',
  sofia: 'sofia.ramirez@andina.example',
  diego: 'diego.herrera@andina.example',
  camila: 'camila.rojas@lumbre.example',
};

// Resolves once the child printed its one line of addresses (it does so when every server
// listens and the demo is seeded), or fails when it ends first.
function lineaDeArranque(hijo) {
  return new Promise((resolve, reject) => {
    let texto = '';
    const alSalir = (codigo, senal) => reject(new Error(`the stand-in ended while starting (${codigo ?? senal})`));
    hijo.once('exit', alSalir);
    hijo.stdout.on('data', (d) => {
      texto += d;
      const fin = texto.indexOf('\n');
      if (fin < 0) return;
      hijo.off('exit', alSalir);
      try {
        resolve(JSON.parse(texto.slice(0, fin)));
      } catch (e) {
        reject(e);
      }
    });
  });
}

// `demo`: the demo data seeded (its ids in `ids`); otherwise an empty database for `control.sembrar`.
export async function iniciarStandin({ demo = false } = {}) {
  const servidor = path.join(base, 'backend-local/src/servidor.js');
  const hijo = spawn(process.execPath, [servidor, '--control', ...(demo ? ['--demo'] : [])], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const matar = () => hijo.kill('SIGTERM'); // false, not a throw, once it is gone
  process.once('exit', matar);
  const info = await lineaDeArranque(hijo);
  // The suite's process may end without calling detener: the child must not hold it open.
  hijo.stdout.destroy();
  hijo.unref();
  const perfil = JSON.parse(readFileSync(path.join(base, 'configuracion/perfiles/local.json'), 'utf8'));
  const clientes = [];
  const sb = {
    ...info,
    ids: info.ids ?? null,
    claveBackend: perfil.claveBackend,
    espacioRemitentes: perfil.espacioRemitentes,
    control: crearControl(info.urlControl, info.claveControl),
    // the suite's own client (backendDe), set by entrar
    cliente: null,
    empresa: null,
    // A signed-in client of the suite's own, as the application configures it (company header on
    // table queries, realtime over ws; node suites only); `quien` is a demo key ('lucia') or an e-mail.
    async conectar(quien, { empresa } = {}) {
      const { conectado } = await import('../../../backend-local/pruebas/ayuda.js');
      const c = await conectado(sb, CORREOS[quien] ?? quien, { empresa });
      clientes.push(c);
      return c;
    },
    // Signs `quien` in with a client of the suite's own and makes it the front end's; gives the profile.
    async entrar(quien, opciones) {
      const c = await sb.conectar(quien, opciones);
      sb.cliente = c;
      sb.empresa = c.empresa;
      return {
        authId: c.sesion.user.id,
        userId: c.perfil.id,
        email: c.sesion.user.email,
        displayName: c.perfil.name,
        institutionId: c.perfil.institution_id,
      };
    },
    // HTTP requests the services saw since the log was emptied (realtime traffic left out).
    registro: async () => (await sb.control.registro()).filter((e) => e.metodo && e.servicio !== 'realtime'),
    esperarCanal: (nombre, cliente = sb.cliente) =>
      esperar(() => cliente.getChannels().some((c) => c.topic === 'realtime:' + nombre && c.state === 'joined'), {
        que: 'channel ' + nombre,
      }),
    detener: async () => {
      if (clientes.length)
        await (await import('../../../backend-local/pruebas/ayuda.js')).cerrar(...clientes.splice(0));
      if (hijo.exitCode !== null || hijo.signalCode !== null) return;
      await new Promise((resolve) => {
        hijo.once('exit', () => resolve());
        matar();
      });
    },
  };
  return sb;
}

// Two people of one company sharing a project chat.
export const FIXTURE_OBRA = {
  empresas: [{ clave: 'andina', name: 'Constructora Andina' }],
  personas: [
    { clave: 'lucia', name: 'Lucía Fernández', email: CORREOS.lucia, password: CLAVE, empresa: 'andina' },
    { clave: 'martin', name: 'Martín Gómez', email: CORREOS.martin, password: CLAVE, empresa: 'andina' },
  ],
  chats: [{ clave: 'obra', empresa: 'andina', tipo: 'project', name: 'Obra Mirador', miembros: ['lucia', 'martin'] }],
};

// Before each test of the calling file (or describe): the database afresh with `fixture`, its
// first person signed in as the suite's own client, the log emptied. The result holds the ids
// and that person's profile of the current test.
export function cadaPruebaCon(sb, fixture = FIXTURE_OBRA) {
  const x = { ids: null, perfil: null };
  beforeEach(async () => {
    await sb.control.reiniciar();
    x.ids = await sb.control.sembrar(fixture);
    const [primera] = fixture.personas;
    x.perfil = await sb.entrar(primera.email, { empresa: x.ids.empresas[primera.empresa] });
    await sb.control.vaciarRegistro();
  });
  return x;
}

// The settings module pointed at the instance (for vi.mock of nucleo/ajustes.js).
export function ajustesDe(sb) {
  return {
    urlBackend: sb.urlBackend,
    claveBackend: sb.claveBackend,
    apiSkiro: sb.apiSkiro,
    servicioAsistente: sb.servicioAsistente,
    sitio: sb.sitio,
    urlInstaladorLinux: sb.apiSkiro + '/instalador',
    espacioRemitentes: sb.espacioRemitentes,
    soloEscritorio: false,
    versionWeb: '0.0.0',
    numeroCompilacion: '0',
  };
}

// The backend module (`real`, from vi.mock's original) over the suite's own client `sb.cliente`.
export function backendDe(sb, real) {
  return {
    ...real,
    clienteBackend: () => sb.cliente,
    async pedirApi(url, opciones = {}) {
      const texto = String(url);
      if (!texto.startsWith(sb.apiSkiro + '/')) throw new Error('skiro-api-url');
      const { data } = await sb.cliente.auth.getSession();
      const { para, ...resto } = opciones;
      const token = real.tokenPara(data?.session, para);
      const h = new Headers(resto.headers);
      h.set('Authorization', 'Bearer ' + token);
      if (sb.empresa) h.set('x-skiro-institution-id', sb.empresa);
      return fetch(texto, { ...resto, headers: h });
    },
  };
}

// Signs the page's one backend client in as the fixture's person `clave`, in that company (the
// person's own by default); gives the profile the screens get.
export async function entrarComo(ids, fixture, clave, empresa) {
  const { clienteBackend, fijarEmpresaActiva } = await import('../nucleo/backend.js');
  const { intentar } = await import('../nucleo/fallos.js');
  const persona = fixture.personas.find((p) => p.clave === clave);
  const cliente = clienteBackend();
  await intentar('salida antes de entrar', cliente.auth.signOut({ scope: 'local' }));
  const { error } = await cliente.auth.signInWithPassword({
    email: persona.email,
    password: persona.password ?? CLAVE,
  });
  if (error) throw error;
  const institutionId = ids.empresas[empresa ?? persona.empresa];
  fijarEmpresaActiva(institutionId);
  return { userId: ids.personas[clave], institutionId, displayName: persona.name, email: persona.email };
}

// The table requests since the log was emptied, in order: "POST chat_threads", "DELETE app_projects"…
export async function escrituras(control, { lecturas = false } = {}) {
  const e = await control.registro({ servicio: 'backend', ruta: '/rest/v1/*' });
  return e.filter((x) => lecturas || x.metodo !== 'GET').map((x) => `${x.metodo} ${x.ruta.replace('/rest/v1/', '')}`);
}

// Polls `condicion` until it gives a truthy value (given back). The bound only ends a wait that
// never comes; a passing test does not wait on it.
export async function esperar(condicion, { ms = 15_000, que = 'condition' } = {}) {
  const fin = Date.now() + ms;
  for (;;) {
    const v = await condicion();
    if (v) return v;
    if (Date.now() > fin) throw new Error('timed out waiting for ' + que);
    await new Promise((r) => setTimeout(r, 25));
  }
}
