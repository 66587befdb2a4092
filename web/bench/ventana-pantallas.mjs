// The messaging screens in the real window beside the same page in Chromium with the fake bridge
// (whose bridge answers at once), in one run, the same fixture, the same probe and the same
// input: sign-in → the list of 500 chats drawn; a click on a chat of 5,000 messages → its rows
// drawn; a message search → its hits drawn. Each round signs in afresh in both hosts (the real
// window a fresh process with its own bus and keyring), then opens the big chat twice and
// searches twice; hosts alternate round by round. Several programs (say, a build of before and
// one of after a change) take their turns in every round, each named by its folder.
//   node bench/ventana-pantallas.mjs <program> [<program>…]   (VUELTAS=10)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { entrarPorVentana, pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import { CHATS_BANCO, MENSAJES_BANCO, sembrarBanco } from './comun.mjs';
import {
  arrancarVentana,
  capturar,
  carga,
  cerrarVentana,
  clic,
  ejemploMediano,
  enfocar,
  escribirSonda,
  lineaPedido,
  lineaPulsacion,
  mediana,
  paginaChromium,
  posiciones,
  r,
  resumen,
  xdo,
} from './ventana.mjs';

const programas = process.argv.slice(2);
const VUELTAS = Number(process.env.VUELTAS ?? 10);
const CHATS_BUSQUEDA = 60;
const MENSAJES_BUSQUEDA = 5000;
const AGUJA = 'encofrado';
const GRANDE = 'Proyecto 000';
const OTRO = 'Proyecto 001';
const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const { ids, email, clave } = await sembrarBanco(c);
// The search's rows: 5,000 more messages over 60 of the chats, one in 37 naming the needle.
const base = Date.now() - 2 * MENSAJES_BUSQUEDA * 1000;
for (let i = 0; i < MENSAJES_BUSQUEDA; i += 1000) {
  await c.insertar(
    'chat_messages',
    Array.from({ length: 1000 }, (_, k) => {
      const n = i + k;
      return {
        thread_id: ids.chats['c' + (1 + (n % CHATS_BUSQUEDA))],
        sender_id: n % 2 ? ids.personas.yo : ids.personas.otro,
        sender_name: n % 2 ? 'Ana Medida' : 'Beto Carga',
        message_type: 'text',
        created_at: new Date(base + n * 1000).toISOString(),
        content: `Mensaje ${n}: ${n % 37 === 0 ? `el ${AGUJA} llega el lunes` : 'coordinamos la entrega de materiales'} en obra.`,
      };
    }),
  );
}
const carpeta = mkdtempSync(join(tmpdir(), 'bench-pantallas-'));
const perfil = perfilDeInstancia(inst, carpeta);
const sonda = escribirSonda(carpeta, {});
const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();

// The two hosts behind one set of steps.
async function ventanaReal(programa) {
  const v = await arrancarVentana({ programa, datos: mkdtempSync(join(carpeta, 'v-')), perfil, sonda });
  return {
    marcas: v.marcas,
    entrar: () => entrarPorVentana(v.ventana, { email, password: clave }, c),
    clic: (p) => clic(v, p),
    teclear: async (texto) => {
      await enfocar(v);
      await xdo('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
      await xdo('type', '--delay', '15', texto);
    },
    posiciones: () => posiciones(v),
    capturar: (nombre) => capturar(nombre),
    cerrar: () => cerrarVentana(v),
  };
}
async function chromium(ancho, alto) {
  const { contexto, p, marcas } = await paginaChromium(navegador, servidor.url, { ancho, alto });
  return {
    marcas,
    entrar: async () => {
      await p.fill('.login input[type=email]', email);
      await p.fill('.login input[type=password]', clave);
      await p.click('.login button[type=submit]');
    },
    clic: (x) => p.mouse.click(x.x, x.y),
    teclear: async (texto) => {
      await p.keyboard.press('Control+A');
      await p.keyboard.press('Backspace');
      await p.keyboard.type(texto);
    },
    posiciones: async () => {
      const llegada = marcas.esperar((m) => m.que === 'posiciones', { ms: 10_000, que: 'posiciones' });
      await p.keyboard.press('F9');
      return llegada;
    },
    capturar: (nombre) => capturar(nombre, (ruta) => p.screenshot({ path: ruta })),
    cerrar: () => contexto.close(),
  };
}

// The probe's positions once `cumple` holds of them (a dialog drawn, or gone).
async function hastaQue(h, cumple) {
  const fin = Date.now() + 60_000;
  for (;;) {
    const x = await h.posiciones();
    if (cumple(x)) return x;
    if (Date.now() > fin) throw new Error('the screen never got where it should');
    await pausa(200);
  }
}

// One round in one host: sign in, open the big chat twice, search twice.
async function ronda(h, res) {
  await h.marcas.esperar((m) => m.que === 'formulario', { previas: true, que: 'el formulario' });
  const lista = h.marcas.esperar((m) => m.que === 'lista', { que: 'la lista' });
  await h.entrar();
  const l = await lista;
  await h.capturar(`pantallas-lista-${res.nombre}`);
  res.lista.push(l.pintado - l.desde);
  res.listaEjemplos.push(l);
  res.filas = l.filas;
  await pausa(1500);
  const abrir = async (titulo) => {
    const fila = (await h.posiciones()).filas.find((f) => f.titulo === titulo);
    if (!fila) throw new Error(`no row "${titulo}"`);
    const m = h.marcas.esperar((x) => x.que === 'apertura' && x.titulo === titulo, { ms: 60_000, que: titulo });
    await h.clic(fila);
    const a = await m;
    await h.capturar(`pantallas-apertura-${res.nombre}`);
    await pausa(500);
    return a;
  };
  for (let k = 0; k < 2; k++) {
    await abrir(OTRO);
    const a = await abrir(GRANDE);
    res.apertura.push(a.pintado - a.desde);
    res.aperturaEjemplos.push(a);
  }
  for (let k = 0; k < 2; k++) {
    await h.clic((await h.posiciones()).buscarMensajes);
    let lugar = await hastaQue(h, (x) => x.campoBusqueda);
    for (let intento = 0; lugar.consulta !== AGUJA; intento++) {
      if (intento === 5) throw new Error('the needle never reached the search field');
      await h.clic(lugar.campoBusqueda);
      await h.teclear(AGUJA);
      lugar = await h.posiciones();
    }
    const m = h.marcas.esperar((x) => x.que === 'busqueda', { ms: 60_000, que: 'la búsqueda' });
    await h.clic(lugar.buscar);
    const b = await m;
    await h.capturar(`pantallas-busqueda-${res.nombre}`);
    res.busqueda.push(b.pintado - b.desde);
    res.hallazgos = b.hallazgos;
    await pausa(300);
    await h.clic(lugar.cerrarBusqueda);
    await hastaQue(h, (x) => !x.campoBusqueda);
    await pausa(300);
  }
}

try {
  const res = {
    ventana: programas.map((bin) => ({
      nombre: basename(dirname(bin)),
      lista: [],
      listaEjemplos: [],
      apertura: [],
      aperturaEjemplos: [],
      busqueda: [],
    })),
    chromium: { nombre: 'chromium', lista: [], listaEjemplos: [], apertura: [], aperturaEjemplos: [], busqueda: [] },
  };
  let medida = null;
  for (let i = 0; i < VUELTAS; i++) {
    for (const [k, bin] of programas.entries()) {
      const v = await ventanaReal(bin);
      try {
        if (!medida) {
          await v.marcas.esperar((m) => m.que === 'formulario', { previas: true, que: 'el formulario' });
          medida = await v.posiciones();
        }
        await ronda(v, res.ventana[k]);
      } finally {
        await v.cerrar();
      }
    }
    const h = await chromium(medida.ancho, medida.alto);
    try {
      await ronda(h, res.chromium);
    } finally {
      await h.cerrar();
    }
  }
  const linea = (que, titulo) => {
    const ch = mediana(res.chromium[que]);
    console.log(`  ${titulo}:`);
    console.log(`    Chromium, fake bridge: ${resumen(res.chromium[que])}`);
    for (const [k, bin] of programas.entries()) {
      const v = mediana(res.ventana[k][que]);
      const nombre = programas.length > 1 ? ` ${basename(dirname(bin))}` : '';
      console.log(
        `    real window${nombre}: ${resumen(res.ventana[k][que])}; ratio ${(v / ch).toFixed(2)} (goal ≤ 1.2)`,
      );
    }
  };
  console.log(
    `messaging screens, real window beside Chromium (${medida.ancho}×${medida.alto}), ${VUELTAS} rounds alternating, ` +
      'from the input event to the frame drawn:',
  );
  // Where the time goes: the median round's requests and bridge calls in each host.
  const desglose = (ejemplos, desde) => {
    for (const h of [res.chromium, ...res.ventana]) {
      const l = ejemploMediano(h[ejemplos], (x) => x.pintado - x.desde);
      if (!l) continue;
      console.log(
        `    ${h.nombre}, the median round (ms after the ${desde}: sent → answered), drawn at ${r(l.pintado - l.desde)}:`,
      );
      if (l.pulsacion?.length)
        console.log(`      the press (stamped / handled): ${lineaPulsacion(l.pulsacion, l.desde)}`);
      for (const x of l.red) console.log(`      ${lineaPedido(x, l.desde)}`);
      if (l.dom) console.log(`      rows in the page ${r(l.dom - l.desde)}`);
      console.log(`      frame begun ${r(l.cuadro - l.desde)}`);
    }
  };
  linea('lista', `sign-in → list of ${CHATS_BANCO} chats (${res.ventana[0].filas} rows drawn)`);
  desglose('listaEjemplos', 'submit');
  linea('apertura', `click → a chat of ${MENSAJES_BANCO} messages drawn (50 shown)`);
  desglose('aperturaEjemplos', 'click');
  linea('busqueda', `message search over ${CHATS_BANCO} chats, submit → ${res.ventana[0].hallazgos} hits drawn`);
  console.log(`  machine load (1 min): ${carga()}`);
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
