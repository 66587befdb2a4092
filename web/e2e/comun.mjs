// One suite's world: the stand-in backend on ephemeral ports, the page built against it and
// served on loopback, and Debian's Chromium. Each suite that uses it (marco.test.mjs) starts its own.
import { existsSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina, vigilarErrores } from './entorno.mjs';
import { PuenteFalso } from './puente-falso.js';

const rutaInstancia = fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url));

export function hayBackend() {
  return existsSync(rutaInstancia);
}

export async function prepararSuite({ demo = false } = {}) {
  const { iniciarInstancia } = await import(rutaInstancia);
  const inst = await iniciarInstancia({ demo });
  // The whole profile of the instance, so a new page setting reaches every suite.
  const ajustes = {
    ...inst.perfil,
    sitio: inst.apiSkiro,
    urlInstaladorLinux: `${inst.apiSkiro}/downloads/apps/linux/skiro_nusta/latest`,
  };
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
      await navegador.close();
      await servidor.cerrar();
      await pagina.borrar();
      await inst.detener();
    },
  };
}
