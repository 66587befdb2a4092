// The messaging screens in the real window beside the same page in Chromium with the fake bridge,
// in one run, the same fixture, the same probe and the same input: sign-in → the list of 500
// chats drawn; a click on a chat of 5,000 messages → its rows drawn; a message search → its hits
// drawn. The real window is timed from the input as the display server took it (the Enter that
// sends the form, the click) to the server's drawing over the thing measured; both hosts also
// by the page's own marks (the input event's stamp → the frame drawn), the one measure they
// share, which the ratio compares (headless Chromium draws to no screen). The fake bridge
// answers each command no sooner than the real window's bridge did so far in the run (its
// median), so Chromium waits for the native side as the window does. Each round signs in afresh
// in both hosts (the real window a fresh process with its own bus and keyring), then opens the
// big chat twice and searches twice; hosts alternate round by round. Several programs (say, a
// build of before and one of after a change) take their turns in every round, each named by
// its folder.
//   node bench/ventana-pantallas.mjs <reloj_x> <program> [<program>…]   (VUELTAS=10)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import { CHATS_BANCO, MENSAJES_BANCO, sembrarBanco } from './comun.mjs';
import { Pantalla } from './pantalla.mjs';
import {
  anotar,
  arrancarVentana,
  capturar,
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
  razon,
  resumen,
  serie,
  xdo,
} from './ventana.mjs';

const [relojX, ...programas] = process.argv.slice(2);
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
const pantalla = new Pantalla(relojX);
await pantalla.lista();
// The real window's bridge calls so far, per command: how long each took to answer.
const nativos = new Map();
const anotarNativos = (m) => {
  for (const x of m.red ?? [])
    if (x.u.startsWith('ipc ') && x.t1) {
      const nombre = x.u.slice(4);
      if (!nativos.has(nombre)) nativos.set(nombre, []);
      nativos.get(nombre).push(x.t1 - x.t0);
    }
};
const demorasNativas = () => Object.fromEntries([...nativos].map(([k, xs]) => [k, mediana(xs)]));

// The two hosts behind one set of steps.
async function ventanaReal(programa) {
  const v = await arrancarVentana({ programa, datos: mkdtempSync(join(carpeta, 'v-')), perfil, sonda });
  return {
    real: true,
    id: v.ventana,
    marcas: v.marcas,
    // The form filled, and Enter pressed only once the page has taken every typed key (the
    // probe's F9 comes after them): the sign-in is timed from that Enter, not from a backlog of
    // keys xdotool typed faster than a person.
    entrar: async () => {
      for (let intento = 0; ; intento++) {
        await enfocar(v);
        await clic(v, (await posiciones(v)).email);
        await xdo('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
        await xdo('type', '--delay', '15', email);
        await xdo('key', '--clearmodifiers', 'Tab', 'ctrl+a', 'BackSpace');
        await xdo('type', '--delay', '15', clave);
        const f = await posiciones(v);
        if (f.correo === email && f.largoClave === clave.length) break;
        if (intento === 4) throw new Error('the sign-in form never held what was typed');
      }
      await xdo('key', '--clearmodifiers', 'Return');
    },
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
  const { contexto, p, marcas } = await paginaChromium(navegador, servidor.url, {
    ancho,
    alto,
    demoras: demorasNativas(),
  });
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

// In the real window: from the input as the server took it (a press after epoch `antes`, or for
// the sign-in the last key before the page handled its submit) to the server's first drawing
// over the mark's place after the page began the frame that shows it.
async function aPixeles(h, m, entrada) {
  if (!h.real) return NaN;
  const px = await pantalla.pixelesTras(m.cuadro, h.id, m.rect);
  return entrada && px ? px.t - entrada.t : NaN;
}
const ultimaTecla = (hasta) => pantalla.entradas.findLast((e) => e.tipo === 'tecla' && e.t <= hasta + 1) ?? null;

// One round in one host: sign in, open the big chat twice, search twice.
async function ronda(h, res) {
  await h.marcas.esperar((m) => m.que === 'formulario', { previas: true, que: 'el formulario' });
  const lista = h.marcas.esperar((m) => m.que === 'lista', { que: 'la lista' });
  await h.entrar();
  const l = await lista;
  await h.capturar(`pantallas-lista-${res.nombre}`);
  anotar(res.lista, l.pintado - l.desde);
  if (h.real) {
    anotarNativos(l);
    anotar(res.listaPixeles, await aPixeles(h, l, ultimaTecla(l.desdeEn)));
  }
  res.listaEjemplos.push(l);
  res.filas = l.filas;
  await pausa(1500);
  const abrir = async (titulo) => {
    const fila = (await h.posiciones()).filas.find((f) => f.titulo === titulo);
    if (!fila) throw new Error(`no row "${titulo}"`);
    const m = h.marcas.esperar((x) => x.que === 'apertura' && x.titulo === titulo, { ms: 60_000, que: titulo });
    const antes = Date.now();
    await h.clic(fila);
    const a = await m;
    a.pixeles = await aPixeles(h, a, pantalla.entradaTras(antes, 'boton'));
    if (h.real) anotarNativos(a);
    await h.capturar(`pantallas-apertura-${res.nombre}`);
    await pausa(500);
    return a;
  };
  for (let k = 0; k < 2; k++) {
    await abrir(OTRO);
    const a = await abrir(GRANDE);
    anotar(res.apertura, a.pintado - a.desde);
    if (h.real) anotar(res.aperturaPixeles, a.pixeles);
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
    const antes = Date.now();
    await h.clic(lugar.buscar);
    const b = await m;
    const px = await aPixeles(h, b, pantalla.entradaTras(antes, 'boton'));
    await h.capturar(`pantallas-busqueda-${res.nombre}`);
    anotar(res.busqueda, b.pintado - b.desde);
    if (h.real) anotar(res.busquedaPixeles, px);
    res.hallazgos = b.hallazgos;
    await pausa(300);
    await h.clic(lugar.cerrarBusqueda);
    await hastaQue(h, (x) => !x.campoBusqueda);
    await pausa(300);
  }
}

try {
  const medidas = (nombre) => ({
    nombre,
    lista: serie(),
    listaPixeles: serie(),
    listaEjemplos: [],
    apertura: serie(),
    aperturaPixeles: serie(),
    aperturaEjemplos: [],
    busqueda: serie(),
    busquedaPixeles: serie(),
  });
  const res = { ventana: programas.map((bin) => medidas(basename(dirname(bin)))), chromium: medidas('chromium') };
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
    console.log(`  ${titulo}:`);
    console.log(`    Chromium, fake bridge, the page's marks: ${resumen(res.chromium[que])}`);
    for (const [k, bin] of programas.entries()) {
      const w = res.ventana[k];
      const nombre = programas.length > 1 ? ` ${basename(dirname(bin))}` : '';
      console.log(`    real window${nombre}, input → pixels: ${resumen(w[que + 'Pixeles'])}`);
      console.log(
        `    real window${nombre}, the page's marks: ${resumen(w[que])}; ratio to Chromium's marks ` +
          `${razon(w[que], res.chromium[que])} (goal ≤ 1.2)`,
      );
    }
  };
  console.log(
    `messaging screens, real window beside Chromium (${medida.ancho}×${medida.alto}), ${VUELTAS} rounds alternating; ` +
      `the real window from the input as the display server took it to the server's drawing (clock offset ±${pantalla.incertidumbre().toFixed(1)} ms), ` +
      "both hosts by the page's own marks (the input event's stamp → the frame drawn):",
  );
  console.log(
    "  the fake bridge answered no sooner than the real window's median per command: " +
      (Object.entries(demorasNativas())
        .map(([k, v]) => `${k} ${r(v)} ms`)
        .join(', ') || 'no bridge call on these steps'),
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
} finally {
  pantalla.cerrar();
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
