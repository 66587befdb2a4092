// Opening a chat that holds huge texts (two of 1 MB, one of 10,000 lines, among short ones)
// beside opening a chat of short texts only, in the real window and in Chromium with the fake
// bridge: from the click on the chat to the frame that shows its first bubble. Each round signs
// in afresh in each host and opens the two chats alternately, three times each. Beside the
// figures, each chat's steps after the click (medians): the messages query sent, answered, its
// body read and parsed, the page's own performance marks, the commit of the bubbles, the frame.
//   node bench/ventana-grandes.mjs [<program>…]   (VUELTAS=5; without a program, Chromium only;
//   DESGLOSE=1: every opening's requests)
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { entrarPorVentana, pausa, perfilDeInstancia } from '../e2e/programa.mjs';
import {
  arrancarVentana,
  carga,
  cerrarVentana,
  clic,
  escribirSonda,
  lineaPedido,
  mediana,
  paginaChromium,
  posiciones,
  resumen,
} from './ventana.mjs';

const programas = process.argv.slice(2);
const VUELTAS = Number(process.env.VUELTAS ?? 5);
const APERTURAS = 3;
const CHICO = 'Obra chica';
const GRANDE = 'Obra con actas';
const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const clave = 'Banco-de-prueba-2026';
const ids = await c.sembrar({
  empresas: [{ clave: 'e', name: 'Banco' }],
  personas: [
    { clave: 'yo', name: 'Ana Medida', email: 'ana@banco.test', password: clave, empresa: 'e' },
    { clave: 'otro', name: 'Beto Carga', email: 'beto@banco.test', password: clave, empresa: 'e' },
  ],
  chats: [CHICO, GRANDE].map((name, i) => ({
    clave: 'c' + i,
    empresa: 'e',
    tipo: 'project',
    name,
    miembros: ['yo', 'otro'],
    mensajes: [],
  })),
});
const MEGA = 1 << 20;
const enormes = [
  'Acta de obra: hormigón, encofrado y armaduras revisados. '.repeat(Math.ceil(MEGA / 57)).slice(0, MEGA),
  Array.from({ length: 10_000 }, (_, i) => `línea ${i + 1}: medición del sector ${i % 40}`).join('\n'),
  'x'.repeat(MEGA),
];
const base = Date.now() - 3600_000;
for (const [k, chat] of [ids.chats.c0, ids.chats.c1].entries()) {
  await c.insertar(
    'chat_messages',
    Array.from({ length: 50 }, (_, i) => ({
      thread_id: chat,
      sender_id: i % 2 ? ids.personas.yo : ids.personas.otro,
      sender_name: i % 2 ? 'Ana Medida' : 'Beto Carga',
      message_type: 'text',
      // In the big chat three of the fifty are huge, spread over the page.
      content:
        k === 1 && i % 16 === 5 ? enormes[(i - 5) / 16] : `Mensaje ${i} con algo de texto para que pese como uno real.`,
      created_at: new Date(base + i * 1000).toISOString(),
    })),
  );
}

const carpeta = mkdtempSync(join(tmpdir(), 'bench-grandes-'));
const perfil = perfilDeInstancia(inst, carpeta);
const sonda = escribirSonda(carpeta, {});
const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
const cuenta = { email: 'ana@banco.test', password: clave };

async function ventanaReal(programa) {
  const v = await arrancarVentana({ programa, datos: mkdtempSync(join(carpeta, 'v-')), perfil, sonda });
  return {
    marcas: v.marcas,
    entrar: () => entrarPorVentana(v.ventana, cuenta, c),
    clic: (p) => clic(v, p),
    posiciones: () => posiciones(v),
    cerrar: () => cerrarVentana(v),
  };
}
async function chromium() {
  const { contexto, p, marcas } = await paginaChromium(navegador, servidor.url, { ancho: 1280, alto: 800 });
  return {
    marcas,
    entrar: async () => {
      await p.fill('.login input[type=email]', cuenta.email);
      await p.fill('.login input[type=password]', cuenta.password);
      await p.click('.login button[type=submit]');
    },
    clic: (x) => p.mouse.click(x.x, x.y),
    posiciones: async () => {
      const llegada = marcas.esperar((m) => m.que === 'posiciones', { ms: 10_000, que: 'posiciones' });
      await p.keyboard.press('F9');
      return llegada;
    },
    cerrar: () => contexto.close(),
  };
}

// One opening's steps, in ms after the click: the messages query leaving the page, its answer
// (headers), its body read, its JSON parsed, the page's own marks (performance.mark), its commit
// of the bubbles, the frame that lays them out and the task after that frame (drawn by then).
function pasosDe(a) {
  const q = a.red.find((x) => /\/rest\/v1\/chat_messages\?select=\*/.test(x.u));
  const parse = q?.t2 ? a.red.find((x) => x.u.startsWith('JSON.parse') && x.t0 >= q.t2) : null;
  const pasos = {
    sent: q?.t0,
    answer: q?.t1,
    body: q?.t2,
    parsed: parse?.t1,
    commit: a.dom,
    frame: a.cuadro,
    drawn: a.pintado,
  };
  for (const m of a.marcas ?? []) pasos[m.nombre] ??= m.t;
  for (const k of Object.keys(pasos)) pasos[k] = pasos[k] ? pasos[k] - a.desde : NaN;
  return pasos;
}
// Each step's median, in the order of the medians.
function lineaPasos(xs) {
  const nombres = [...new Set(xs.flatMap((x) => Object.keys(x)))];
  return nombres
    .map((n) => [n, xs.map((x) => x[n]).filter(Number.isFinite)])
    .filter(([, v]) => v.length)
    .map(([n, v]) => [n, mediana(v)])
    .sort((x, y) => x[1] - y[1])
    .map(([n, v]) => `${n} ${Math.round(v)}`)
    .join(', ');
}

async function ronda(h, res, pasos) {
  await h.marcas.esperar((m) => m.que === 'formulario', { previas: true, que: 'el formulario' });
  const lista = h.marcas.esperar((m) => m.que === 'lista', { que: 'la lista' });
  await h.entrar();
  await lista;
  await pausa(1000);
  for (let k = 0; k < APERTURAS; k++) {
    for (const titulo of [CHICO, GRANDE]) {
      const fila = (await h.posiciones()).filas.find((f) => f.titulo === titulo);
      if (!fila) throw new Error(`no row "${titulo}"`);
      const m = h.marcas.esperar((x) => x.que === 'apertura' && x.titulo === titulo, { ms: 120_000, que: titulo });
      await h.clic(fila);
      const a = await m;
      res[titulo].push(a.pintado - a.desde);
      pasos[titulo].push(pasosDe(a));
      if (process.env.DESGLOSE)
        console.log(titulo, Math.round(a.pintado - a.desde), a.red.map((x) => lineaPedido(x, a.desde)).join(' | '));
      await pausa(500);
    }
  }
}

try {
  const hosts = [
    ...programas.map((bin) => ({ bin, nombre: 'real window ' + basename(dirname(bin)) })),
    { nombre: 'Chromium, fake bridge' },
  ];
  for (const h of hosts) {
    h.res = { [CHICO]: [], [GRANDE]: [] };
    h.pasos = { [CHICO]: [], [GRANDE]: [] };
  }
  for (let i = 0; i < VUELTAS; i++) {
    // The hosts take turns going first: the one after another starts while the last one's
    // processes are still ending.
    for (const h of [...hosts.slice(i % hosts.length), ...hosts.slice(0, i % hosts.length)]) {
      const x = h.bin ? await ventanaReal(h.bin) : await chromium();
      try {
        await ronda(x, h.res, h.pasos);
      } finally {
        await x.cerrar();
      }
    }
  }
  console.log(
    `opening a chat, click → its first bubble drawn, ${VUELTAS} rounds × ${APERTURAS} openings; ` +
      'the big chat holds two texts of 1 MB and one of 10,000 lines among 50 rows:',
  );
  for (const h of hosts) {
    const chico = mediana(h.res[CHICO]);
    const grande = mediana(h.res[GRANDE]);
    console.log(`  ${h.nombre}:`);
    console.log(`    short texts only: ${resumen(h.res[CHICO])}`);
    console.log(`    with the huge texts: ${resumen(h.res[GRANDE])}; ratio ${(grande / chico).toFixed(2)} (goal ≤ 2)`);
    for (const titulo of [CHICO, GRANDE])
      console.log(`    ${titulo}, ms after the click (medians): ${lineaPasos(h.pasos[titulo])}`);
  }
  console.log(`  machine load (1 min): ${carga()}`);
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
  rmSync(carpeta, { recursive: true, force: true });
}
