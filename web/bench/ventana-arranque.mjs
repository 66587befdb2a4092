// Start-up of the real window as a user meets it, each start a fresh process with its own bus
// and keyring, timed from the moment the program is executed to the display server's first
// drawing of (the page's own mark of its frame beside it):
//   - a first start (empty data folder): the sign-in form;
//   - a signed-in start (session in the keyring, 500 chats in the offline cache): the list;
//   - the same signed-in start with the backend's tables and RPCs cut (offline): the list;
//   - a bare web view with the program's settings: its trivial page (the floor);
//   - the same bare view drawing the list's first screen with React from data in the page
//     (bench/piso-react.jsx), and the same with the backend client library in its bundle: what
//     React, this list and that library cost on this view, without the program's own work.
// Interleaved, so all see the same machine load. The signed-in start also prints when each
// bridge command and the list's first backend request were answered. Several programs (say, a
// build of before and one of after a change) run interleaved, each named by its folder.
//   node bench/ventana-arranque.mjs <reloj_x> <bare web view> <program> [<program>…]   (CORRIDAS=10)
import { existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { esperarQue } from '../e2e/entorno.mjs';
import { entrarPorVentana, pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import { CHATS_BANCO, sembrarBanco } from './comun.mjs';
import { Pantalla } from './pantalla.mjs';
import {
  anotar,
  arrancarVentana,
  capturar,
  cerrarVentana,
  escribirSonda,
  mediana,
  paginaPiso,
  r,
  razon,
  resumen,
  serie,
} from './ventana.mjs';

const [relojX, desnuda, ...programas] = process.argv.slice(2);
const CORRIDAS = Number(process.env.CORRIDAS ?? 10);
const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const { email, clave } = await sembrarBanco(c);
const carpeta = mkdtempSync(join(tmpdir(), 'bench-arranque-'));
const perfil = perfilDeInstancia(inst, carpeta);
const sonda = escribirSonda(carpeta, {});

const pisos = [
  { nombre: 'piso-react', que: "React drawing the list's first screen from data in the page" },
  { nombre: 'piso-react-biblioteca', que: 'the same with the backend client library parsed (no client made)' },
];
for (const p of pisos) {
  p.url = await paginaPiso(carpeta, `${p.nombre}.jsx`);
  p.total = serie();
  p.marca = serie();
  p.navegacion = [];
}
const nuevas = [];
const archivosCache = (entrado) => {
  const d = join(entrado, 'com.dorem.skiroNusta');
  return existsSync(d)
    ? readdirSync(d)
        .filter((n) => n.endsWith('.cache'))
        .map((n) => statSync(join(d, n)).size)
    : [];
};

// One start; resolves with the mark `que`, the start's own moment and when the server drew the
// mark's place on the screen after the page began the frame that shows it.
async function una(que, { datos, bin, captura = null, argumentos = [] }) {
  const v = await arrancarVentana({
    programa: bin,
    datos,
    perfil: bin === desnuda ? null : perfil,
    sonda,
    argumentos,
  });
  try {
    const m = await v.marcas.esperar((x) => x.que === que, { previas: true, que });
    const px = await pantalla.pixelesTras(m.cuadro, v.ventana, m.rect);
    if (captura) await capturar(captura);
    return { ...m, t0: v.t0, pixeles: px ? px.t : NaN };
  } finally {
    await cerrarVentana(v);
  }
}
const fresca = () => {
  const d = mkdtempSync(join(carpeta, 'fresca-'));
  nuevas.push(d);
  return d;
};

const pantalla = new Pantalla(relojX);
try {
  await pantalla.lista();
  // Each program signed in once, its list loaded and cached.
  const cada = [];
  for (const [k, bin] of programas.entries()) {
    const entrado = join(carpeta, 'entrado-' + k);
    const v = await arrancarVentana({ programa: bin, datos: entrado, perfil, sonda });
    await v.marcas.esperar((x) => x.que === 'formulario', { previas: true, que: 'el formulario' });
    await entrarPorVentana(v.ventana, { email, password: clave }, c);
    const l = await v.marcas.esperar((x) => x.que === 'lista', { previas: true, que: 'la lista' });
    await esperarQue(() => archivosCache(entrado).some((b) => b > 50_000), 60_000, 200);
    await pausa(2000);
    await cerrarVentana(v);
    if (process.env.DETALLE)
      console.log(`signed in: ${l.filas} rows drawn; cache files ${archivosCache(entrado).join(', ')} bytes`);
    await una('formulario', { datos: fresca(), bin });
    cada.push({
      bin,
      entrado,
      nombre: basename(dirname(bin)),
      formulario: serie(),
      formularioMarca: serie(),
      lista: serie(),
      listaMarca: serie(),
      listaNavegacion: [],
      sinRed: serie(),
      sinRedMarca: serie(),
      pasos: {},
    });
  }
  await una('pagina', { datos: fresca(), bin: desnuda });
  for (const p of pisos) await una('pagina', { datos: fresca(), bin: desnuda, argumentos: [p.url] });
  const pagina = serie();
  const paginaMarca = serie();
  const paginaNavegacion = [];
  for (let i = 0; i < CORRIDAS; i++) {
    const d = await una('pagina', { datos: fresca(), bin: desnuda, captura: 'arranque-desnuda' });
    anotar(pagina, d.pixeles - d.t0);
    anotar(paginaMarca, d.pintado - d.t0);
    paginaNavegacion.push(d.origen - d.t0);
    for (const p of pisos) {
      const f = await una('pagina', {
        datos: fresca(),
        bin: desnuda,
        argumentos: [p.url],
        captura: `arranque-${p.nombre}`,
      });
      anotar(p.total, f.pixeles - f.t0);
      anotar(p.marca, f.pintado - f.t0);
      p.navegacion.push(f.origen - f.t0);
    }
    for (const x of cada) {
      const f = await una('formulario', { datos: fresca(), bin: x.bin, captura: `arranque-formulario-${x.nombre}` });
      anotar(x.formulario, f.pixeles - f.t0);
      anotar(x.formularioMarca, f.pintado - f.t0);
      const s = await una('lista', { datos: x.entrado, bin: x.bin, captura: `arranque-lista-${x.nombre}` });
      anotar(x.lista, s.pixeles - s.t0);
      anotar(x.listaMarca, s.pintado - s.t0);
      x.listaNavegacion.push(s.origen - s.t0);
      for (const q of s.red) (x.pasos[q.u] ??= []).push([q.t0 - s.t0, q.t1 ? q.t1 - s.t0 : NaN]);
      const corte = await c.fallar({ servicio: 'backend', ruta: '/rest/v1/*', cortar: true });
      try {
        const o = await una('lista', { datos: x.entrado, bin: x.bin, captura: `arranque-sin-red-${x.nombre}` });
        anotar(x.sinRed, o.pixeles - o.t0);
        anotar(x.sinRedMarca, o.pintado - o.t0);
      } finally {
        await c.quitarFallo(corte);
      }
    }
  }
  console.log(
    `start-up of the real window, each a fresh process, from its exec to the display server's first drawing of what is measured ` +
      `(${CORRIDAS} interleaved runs each; clock offset to the server ±${pantalla.incertidumbre().toFixed(1)} ms); ` +
      "the page's own mark of its frame beside each:",
  );
  console.log(`  bare web view with the program's settings, trivial page: ${resumen(pagina)}`);
  console.log(`    its page's mark: ${resumen(paginaMarca)}`);
  // The shell's and the web process's start against the page's own: the moment the page's
  // navigation began (its time origin) splits each start in two.
  const partes = (total, navegacion) =>
    `exec → navigation ${r(mediana(navegacion))}, navigation → on the screen ${r(mediana(total.map((t, i) => t - navegacion[i]).filter(Number.isFinite)))}`;
  console.log(`    medians: ${partes(pagina, paginaNavegacion)}`);
  for (const p of pisos) {
    console.log(`  the same view, ${p.que}: ${resumen(p.total)}; ratio ${razon(p.total, pagina)}`);
    console.log(`    its page's mark: ${resumen(p.marca)}`);
    console.log(`    medians: ${partes(p.total, p.navegacion)}`);
  }
  for (const x of cada) {
    if (cada.length > 1) console.log(`  ${x.nombre} (${x.bin}):`);
    console.log(
      `  first start (empty data folder) → sign-in form: ${resumen(x.formulario)}; ratio to the bare view ${razon(x.formulario, pagina)}`,
    );
    console.log(`    its page's mark: ${resumen(x.formularioMarca)}`);
    console.log(
      `  signed-in start → cached list of ${CHATS_BANCO} chats: ${resumen(x.lista)}; ratio ${razon(x.lista, pagina)} (goal ≤ 1.25); ` +
        `to the React floor ${razon(x.lista, pisos[0].total)}`,
    );
    console.log(`    its page's mark: ${resumen(x.listaMarca)}`);
    console.log(`    medians: ${partes(x.lista, x.listaNavegacion)}`);
    console.log(`  the same, backend cut (offline): ${resumen(x.sinRed)}; ratio ${razon(x.sinRed, pagina)}`);
    console.log(`    its page's mark: ${resumen(x.sinRedMarca)}`);
    console.log("  on the signed-in start's road, median sent → answered (ms after exec), in order:");
    const orden = Object.entries(x.pasos).sort(
      (a, b) => mediana(a[1].map((y) => y[0])) - mediana(b[1].map((y) => y[0])),
    );
    for (const [u, xs] of orden) {
      const fin = xs.map((y) => y[1]).filter((y) => !Number.isNaN(y));
      console.log(
        `    ${u}: ${r(mediana(xs.map((y) => y[0])))} → ${fin.length ? r(mediana(fin)) : 'unanswered'}${xs.length < CORRIDAS ? ` (in ${xs.length} of ${CORRIDAS} starts)` : ''}`,
      );
    }
  }
} finally {
  pantalla.cerrar();
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
