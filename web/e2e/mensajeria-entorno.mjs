// The messaging suites' setting: the stand-in backend with demo data, the page built
// against its ports, Chromium with the fake shell bridge, and sign-in helpers.
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, esperarQue, servirPagina, vigilarErrores } from './entorno.mjs';
import { PuenteFalso } from './puente-falso.js';

const instancia = fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url));
export const CLAVE_DEMO = process.env.SKIRO_DEMO_CLAVE || 'Nusta-demo-2026';
export const LUCIA = 'lucia.fernandez@andina.example';
export const MARTIN = 'martin.gomez@andina.example';
export const SOFIA = 'sofia.ramirez@andina.example';

export async function prepararEntorno() {
  const { iniciarInstancia } = await import(instancia);
  const inst = await iniciarInstancia({ demo: true });
  // The whole profile of the instance, so a new page setting reaches every suite.
  const pagina = await construirPagina({
    ...inst.perfil,
    sitio: inst.apiSkiro,
    urlInstaladorLinux: inst.apiSkiro + '/instalador',
  });
  const servidor = await servirPagina(pagina.salida);
  const navegador = await abrirNavegador();
  return {
    inst,
    control: inst.control,
    url: servidor.url,
    navegador,
    async cerrar() {
      await navegador.close().catch(() => {});
      await servidor.cerrar();
      await pagina.borrar();
      await inst.detener();
    },
  };
}

// A signed-in window of one person; its own fake bridge keeps session and cache.
export async function entrar(entorno, email, { tema = 'light-default', puente = new PuenteFalso(), viewport } = {}) {
  const contexto = await entorno.navegador.newContext({
    viewport: viewport ?? { width: 1280, height: 800 },
    locale: 'es-CR',
  });
  await puente.instalar(contexto);
  await contexto.addInitScript((t) => {
    if (!localStorage.getItem('tolvek_tema')) localStorage.setItem('tolvek_tema', t);
  }, tema);
  const p = await contexto.newPage();
  const errores = vigilarErrores(p);
  await p.goto(entorno.url);
  if (!puente.sesion) {
    await p.waitForSelector('.login form', { timeout: 15000 });
    await p.fill('input[type=email]', email);
    await p.fill('input[type=password]', CLAVE_DEMO);
    await p.click('button[type=submit]');
  }
  await p.waitForSelector('.sidebar .thread', { timeout: 15000 });
  return { contexto, p, puente, errores };
}

// A new start of the same window (its bridge keeps session and cache) with every table query
// cut, as without a network; resolves with the new page once the offline banner shows.
export async function reabrirSinRed(entorno, { p, contexto, puente }, userId) {
  await esperarQue(() => puente.caches.has(userId), 5000);
  await entorno.control.fallar({ servicio: 'backend', ruta: '/rest/v1/*', cortar: true });
  const otra = await contexto.newPage();
  await p.close();
  await otra.goto(entorno.url);
  await otra.waitForSelector('.sidebar .offline-banner', { timeout: 20000 });
  return otra;
}

export async function abrirChat(p, titulo) {
  await p.click(`.sidebar .thread:has-text("${titulo}")`);
  await p.waitForSelector('main.conversation .messages article', { timeout: 10000 });
}

// The frame of a messaging suite: one setting per file, the demo data afresh and no faults or log
// before each test, the previous test's windows closed. The returned object reads like the
// setting (control, inst, url…) plus `ids` of the current demo and `ventana(email, opciones)`.
export function suiteDeMensajeria() {
  let entorno = null;
  let ids = null;
  const abiertos = [];
  before(
    async () => {
      entorno = await prepararEntorno();
    },
    { timeout: 120000 },
  );
  after(async () => {
    await entorno?.cerrar();
  });
  beforeEach(async () => {
    while (abiertos.length)
      await abiertos
        .pop()
        .close()
        .catch(() => {});
    ids = await entorno.control.reiniciar({ demo: true });
    await entorno.control.limpiarFallos();
    await entorno.control.vaciarRegistro();
  });
  return {
    get control() {
      return entorno.control;
    },
    get inst() {
      return entorno.inst;
    },
    get url() {
      return entorno.url;
    },
    get navegador() {
      return entorno.navegador;
    },
    get ids() {
      return ids;
    },
    async ventana(email, opciones) {
      const v = await entrar(entorno, email, opciones);
      abiertos.push(v.contexto);
      return v;
    },
  };
}

export { esperarQue };
