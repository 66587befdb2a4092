// One suite's world, the one set-up of every end-to-end suite: the stand-in backend on free ports,
// the page built against its settings profile and served on loopback, Debian's Chromium with the
// fake shell bridge, and sign-in helpers.
import { existsSync } from 'node:fs';
import { after, before, beforeEach } from 'node:test';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, esperarQue, servirPagina, vigilarErrores } from './entorno.mjs';
import { PuenteFalso } from './puente-falso.js';

const rutaInstancia = fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url));
export const CLAVE_DEMO = process.env.SKIRO_DEMO_CLAVE || 'Nusta-demo-2026';
export const LUCIA = 'lucia.fernandez@andina.example';
export const MARTIN = 'martin.gomez@andina.example';
export const SOFIA = 'sofia.ramirez@andina.example';

export function hayBackend() {
  return existsSync(rutaInstancia);
}

// The stand-in starts with the demo data unless `demo: false` (a suite that seeds its own).
export async function prepararEntorno({ demo = true } = {}) {
  const { iniciarInstancia } = await import(rutaInstancia);
  const inst = await iniciarInstancia({ demo });
  // The whole profile of the instance, so a new page setting reaches every suite.
  const ajustes = inst.perfil;
  let pagina;
  let servidor;
  let navegador;
  try {
    pagina = await construirPagina(ajustes);
    servidor = await servirPagina(pagina.salida);
    navegador = await abrirNavegador();
  } catch (e) {
    await navegador?.close();
    await servidor?.cerrar();
    await pagina?.borrar();
    await inst.detener();
    throw e;
  }
  const contextos = [];
  return {
    inst,
    control: inst.control,
    ajustes,
    url: servidor.url,
    navegador,
    // A fresh profile (page storage) with the fake bridge unless `puente: false`.
    async nuevoContexto({ puente = true, ...opciones } = {}) {
      const contexto = await navegador.newContext({
        viewport: { width: 1280, height: 800 },
        locale: 'es-CR',
        ...opciones,
      });
      contextos.push(contexto);
      let falso = null;
      if (puente) {
        falso = puente instanceof PuenteFalso ? puente : new PuenteFalso();
        await falso.instalar(contexto);
      }
      return { contexto, puente: falso };
    },
    async abrir(contexto, ruta = '/') {
      const p = await contexto.newPage();
      const errores = vigilarErrores(p);
      await p.goto(servidor.url + ruta);
      return { pagina: p, errores };
    },
    // Pages of a finished test would go on polling and fill the next test's request log.
    async cerrarContextos() {
      for (const c of contextos.splice(0)) await c.close().catch(() => {});
    },
    async cerrar() {
      for (const c of contextos) await c.close().catch(() => {});
      await navegador.close().catch(() => {});
      await servidor.cerrar();
      await pagina.borrar();
      await inst.detener();
    },
  };
}

// Before a test: the previous test's windows (browser contexts) closed, the demo data afresh, no
// fault rules and an empty request log. Gives the demo's ids.
export async function reiniciarDemo(entorno, ventanas = []) {
  while (ventanas.length)
    await ventanas
      .pop()
      .close()
      .catch(() => {});
  const ids = await entorno.control.reiniciar({ demo: true });
  await entorno.control.limpiarFallos();
  await entorno.control.vaciarRegistro();
  return ids;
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
    ids = await reiniciarDemo(entorno, abiertos);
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
