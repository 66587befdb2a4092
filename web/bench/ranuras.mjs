// What features cost the messaging screens: the same 500-chat list and 5,000-message chat on
// two builds of the page, one with no feature at all and one with only the test feature, which
// fills every slot (every bubble piece included). Runs alternate between the two builds so
// both see the same machine load; each figure is the median of its runs, and the ratio is
// test feature / no feature.
//   node bench/ranuras.mjs   (ENTRADAS=11 sign-ins, VUELTAS=10 × 4 chat openings per build)
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { abrirNavegador, servirPagina } from '../e2e/entorno.mjs';
import { anotar, r, razon, resumen, serie } from './cifras.mjs';
import { entrarEnVentana, medirApertura, sembrarBanco } from './comun.mjs';

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const web = fileURLToPath(new URL('..', import.meta.url));
const VUELTAS = Number(process.env.VUELTAS ?? 10);
const APERTURAS = 4;
const ENTRADAS = Number(process.env.ENTRADAS ?? 11);

// The features of a bench build replace the page's feature list; the ordinary build never
// sees this (the list module is swapped at build time only here).
const FUENTES = {
  ninguna: 'export default [];',
  prueba: `import { funcionCompleta } from ${JSON.stringify(join(web, 'src/pruebas/funcionCompleta.jsx'))};
export default [funcionCompleta().entrada];`,
};

async function construirVariante(ajustes, cual) {
  const carpeta = await mkdtemp(join(tmpdir(), `skiro-banco-${cual}-`));
  const perfil = join(carpeta, 'perfil.json');
  await writeFile(perfil, JSON.stringify(ajustes));
  process.env.SKIRO_PERFIL_RUTA = perfil;
  const virtual = '\0funciones-banco';
  await build({
    root: web,
    configFile: join(web, 'vite.config.js'),
    logLevel: 'error',
    build: { outDir: join(carpeta, 'dist'), emptyOutDir: true },
    plugins: [
      {
        name: 'funciones-de-banco',
        enforce: 'pre',
        resolveId(fuente, importador) {
          if (fuente === './funciones.js' && importador?.endsWith('/src/Aplicacion.jsx')) return virtual;
          return null;
        },
        load(id) {
          return id === virtual ? FUENTES[cual] : null;
        },
      },
    ],
  });
  return { salida: join(carpeta, 'dist'), borrar: () => rm(carpeta, { recursive: true, force: true }) };
}

const inst = await iniciarInstancia({ demo: false });
const { email, clave } = await sembrarBanco(inst.control);
const variantes = {};
for (const cual of Object.keys(FUENTES)) {
  const pagina = await construirVariante(inst.perfil, cual);
  variantes[cual] = {
    pagina,
    servidor: await servirPagina(pagina.salida),
    lista: serie(),
    listaPintura: serie(),
    chat: serie(),
    pintura: serie(),
  };
}
const navegador = await abrirNavegador();
const orden = (i) => (i % 2 ? ['prueba', 'ninguna'] : ['ninguna', 'prueba']);
try {
  // The list: a fresh sign-in per run.
  for (let i = 0; i < ENTRADAS; i++) {
    for (const cual of orden(i)) {
      const { contexto, listaMs, listaTrasDatos } = await entrarEnVentana(
        navegador,
        variantes[cual].servidor.url,
        email,
        clave,
      );
      anotar(variantes[cual].lista, listaMs);
      anotar(variantes[cual].listaPintura, listaTrasDatos);
      await contexto.close();
    }
  }
  // The chat: one window per build, opened in turns, so each pair of figures sees the same load.
  const ventanas = {};
  for (const cual of Object.keys(variantes))
    ventanas[cual] = await entrarEnVentana(navegador, variantes[cual].servidor.url, email, clave);
  for (let i = 0; i < VUELTAS * APERTURAS; i++) {
    for (const cual of orden(i)) {
      const { p } = ventanas[cual];
      const [total, datos] = await medirApertura(p, 'Proyecto 000');
      anotar(variantes[cual].chat, total);
      anotar(variantes[cual].pintura, total - datos);
      await medirApertura(p, 'Proyecto 001');
    }
  }
  const piezas = await ventanas.prueba.p.$$eval('main.conversation .bubble [data-ranura]', (els) => els.length);
  if (!piezas) throw new Error('the test feature drew nothing in the bubbles');
  for (const v of Object.values(ventanas)) await v.contexto.close();
  const linea = (nombre, clave2) => {
    const a = variantes.ninguna[clave2];
    const b = variantes.prueba[clave2];
    console.log(`${nombre}:`);
    console.log(`  sin funciones: ${resumen(a)}`);
    console.log(`  con la función de prueba en todas las ranuras: ${resumen(b)}; razón ${razon(b, a)}`);
  };
  linea('lista de 500 chats, clic en Entrar → lista pintada', 'lista');
  linea('  de ello, tras la última respuesta del respaldo', 'listaPintura');
  linea('chat de 5.000 mensajes (muestra 50), clic → filas pintadas', 'chat');
  linea('  de ello, tras la última respuesta del respaldo', 'pintura');
  if (process.env.DETALLE)
    for (const [k, v] of Object.entries(variantes))
      console.log(
        k,
        JSON.stringify({
          lista: v.lista.map(r),
          listaPintura: v.listaPintura.map(r),
          chat: v.chat.map(r),
          pintura: v.pintura.map(r),
        }),
      );
} finally {
  await navegador.close();
  for (const v of Object.values(variantes)) {
    await v.servidor.cerrar();
    await v.pagina.borrar();
  }
  await inst.detener();
}
