// Memory of the real program under Xvfb (run through scripts/entorno-grafico.sh):
// sign in against the stand-in, open 30 chats one after another, then sum the PSS of every
// process of the program (shell, web process, network process…). The same sum for a bare web
// view with the program's settings (no compositing) on a trivial page, measured the same way,
// gives the ratio. Then other people write for a while (MEMORIA_MINUTOS) and the sum is taken
// again: the growth.
//   node bench/memoria.mjs <program> <bare window>
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { cpus, tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { spawn } from 'node:child_process';
import { esperarQue } from '../e2e/entorno.mjs';
import { arrancarPrograma, cerrarPrograma, entrarPorVentana, perfilDeInstancia, ventanaDe } from '../e2e/programa.mjs';
import { arbol, carga } from './ventana.mjs';

const ejecutar = promisify(execFile);
const [programa, desnuda] = process.argv.slice(2);
const CHATS = 30;
const MINUTOS = Number(process.env.MEMORIA_MINUTOS ?? 2);
// One incoming message every few seconds, spread over the opened chats.
const CADA_MS = Number(process.env.MEMORIA_CADA_MS ?? 3000);
const ASENTAR_MS = 15000;
const CLAVE = 'Banco-de-memoria-2026';
const pausa = (ms) => new Promise((ok) => setTimeout(ok, ms));
const mib = (kb) => (kb / 1024).toFixed(1);
const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// PSS in KiB per process name of the tree, summed; and its anonymous share (the heaps,
// what the program itself allocates), which other programs mapping the same libraries
// cannot move: the file-backed share of PSS rises and falls as they start and end.
function pss(raiz) {
  const porNombre = {};
  const anonPorNombre = {};
  let total = 0;
  let anon = 0;
  for (const pid of arbol(raiz)) {
    try {
      const texto = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      const kb = Number(/^Pss:\s+(\d+)/m.exec(texto)[1]);
      const kbAnon = Number(/^Pss_Anon:\s+(\d+)/m.exec(texto)?.[1] ?? 0);
      const nombre = readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
      porNombre[nombre] = (porNombre[nombre] ?? 0) + kb;
      anonPorNombre[nombre] = (anonPorNombre[nombre] ?? 0) + kbAnon;
      total += kb;
      anon += kbAnon;
    } catch {
      /* gone meanwhile */
    }
  }
  return { total, porNombre, anon, anonPorNombre };
}

// Five samples a second apart, the median total (and its split).
async function medir(raiz) {
  const muestras = [];
  for (let i = 0; i < 5; i++) {
    muestras.push(pss(raiz));
    await pausa(1000);
  }
  const m = mediana(muestras.map((x) => x.total));
  return muestras.find((x) => x.total === m);
}

const detalle = (m, campo = 'porNombre') =>
  Object.entries(m[campo])
    .sort((a, b) => b[1] - a[1])
    .map(([n, kb]) => `${n} ${mib(kb)}`)
    .join(', ');
const anonimo = (m) => `anónima ${mib(m.anon)} MiB (${detalle(m, 'anonPorNombre')})`;

// The bare window: started, left to settle on its blank page, measured, closed.
async function medirDesnuda() {
  const hijo = spawn(desnuda, [], { stdio: 'ignore', env: { ...process.env } });
  await ventanaDe(hijo.pid);
  await pausa(ASENTAR_MS);
  const m = await medir(hijo.pid);
  hijo.kill('SIGTERM');
  await new Promise((ok) => hijo.on('exit', ok));
  return m;
}

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const nombre = (i) => `Sala ${String(i).padStart(2, '0')}`;
const ids = await c.sembrar({
  empresas: [{ clave: 'e', name: 'Banco' }],
  personas: [
    { clave: 'yo', name: 'Ana Memoria', email: 'ana@memoria.test', password: CLAVE, empresa: 'e' },
    { clave: 'otro', name: 'Beto Escribe', email: 'beto@memoria.test', password: CLAVE, empresa: 'e' },
  ],
  chats: Array.from({ length: CHATS + 10 }, (_, i) => ({
    clave: 'c' + i,
    empresa: 'e',
    tipo: 'project',
    name: nombre(i),
    miembros: ['yo', 'otro'],
    mensajes: Array.from({ length: 40 }, (_, k) => ({
      de: k % 3 ? 'otro' : 'yo',
      texto: `Mensaje ${k} de ${nombre(i)}: algo de texto para que pese como uno real.`,
      haceMinutos: 600 - k * 5 + i,
    })),
  })),
});
const datos = mkdtempSync(join(tmpdir(), 'bench-memoria-'));
const perfil = perfilDeInstancia(inst, datos);
const registro = (filtros) => c.registro({ servicio: 'backend', ...filtros });
const xdo = (...args) => ejecutar('xdotool', args);

let vivo = null;
try {
  const base = await medirDesnuda();
  vivo = arrancarPrograma(programa, datos, perfil);
  const ventana = await ventanaDe(vivo.hijo.pid);
  await entrarPorVentana(ventana, { email: 'ana@memoria.test', password: CLAVE }, c);
  await esperarQue(async () => (await registro({ ruta: '/rest/v1/chat_threads' })).length > 0, 15000);
  await pausa(3000);
  if (process.env.SKIRO_CAPTURA_ENTRADA)
    await ejecutar('import', ['-window', ventana, process.env.SKIRO_CAPTURA_ENTRADA]).catch(() => {});
  const alEntrar = await medir(vivo.hijo.pid);

  // Each chat found through the list's search box, then its row clicked.
  const { stdout: geo } = await ejecutar('xdotool', ['getwindowgeometry', ventana]);
  const [ancho, alto] = /Geometry: (\d+)x(\d+)/.exec(geo).slice(1).map(Number);
  const buscar = { x: Math.round(ancho * 0.12), y: Math.round(alto * 0.125) };
  const primeraFila = { x: Math.round(ancho * 0.12), y: Math.round(alto * 0.29) };
  if (process.env.MEMORIA_POSICIONES) console.log(JSON.stringify({ ancho, alto, buscar, primeraFila }));
  const abiertos = new Set();
  for (let i = 0; i < CHATS; i++) {
    const chat = ids.chats['c' + i];
    const pedido = async () =>
      (await registro({ ruta: '/rest/v1/chat_messages' })).some((x) =>
        decodeURIComponent(x.consulta ?? '').includes(`thread_id=eq.${chat}`),
      );
    for (let intento = 0; intento < 5 && !(await pedido()); intento++) {
      await xdo('mousemove', '--window', ventana, String(buscar.x), String(buscar.y), 'click', '--clearmodifiers', '1');
      await xdo('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
      await xdo('type', '--delay', '10', nombre(i));
      await pausa(400 + intento * 400);
      await xdo('mousemove', '--window', ventana, String(primeraFila.x), String(primeraFila.y), 'click', '1');
      await esperarQue(pedido, 4000).catch(() => false);
    }
    if (await pedido()) abiertos.add(chat);
    await pausa(700);
  }
  if (process.env.SKIRO_CAPTURA)
    await ejecutar('import', ['-window', ventana, process.env.SKIRO_CAPTURA]).catch(() => {});
  await xdo('mousemove', '--window', ventana, String(buscar.x), String(buscar.y), 'click', '--clearmodifiers', '1');
  await xdo('key', '--clearmodifiers', 'ctrl+a', 'BackSpace');
  await pausa(ASENTAR_MS);
  const tras30 = await medir(vivo.hijo.pid);

  // Incoming messages: another member writes in the opened chats, the last one still open.
  // A sample each minute tells which process grows, and whether it levels off.
  const lista = [...abiertos];
  const inicio = Date.now();
  const fin = inicio + MINUTOS * 60000;
  let enviados = 0;
  let proximaMuestra = inicio + 60000;
  const serie = [];
  while (Date.now() < fin) {
    await c.mensajeDe({
      thread_id: lista[enviados % lista.length],
      sender_id: ids.personas.otro,
      content: `Nuevo aviso ${enviados}`,
    });
    enviados += 1;
    if (Date.now() >= proximaMuestra) {
      proximaMuestra += 60000;
      const m = pss(vivo.hijo.pid);
      serie.push(
        `  min ${Math.round((Date.now() - inicio) / 60000)}: ${mib(m.total)} MiB (${detalle(m)}); ${anonimo(m)}`,
      );
      if (process.env.MEMORIA_SERIE) console.log(serie.at(-1));
    }
    await pausa(CADA_MS);
  }
  await pausa(ASENTAR_MS);
  const despues = await medir(vivo.hijo.pid);

  console.log(
    `vista web desnuda con los ajustes del programa, página trivial: ${mib(base.total)} MiB PSS (${detalle(base)})`,
  );
  console.log(`programa tras entrar: ${mib(alEntrar.total)} MiB PSS (${detalle(alEntrar)})`);
  console.log(
    `programa tras abrir ${abiertos.size} chats: ${mib(tras30.total)} MiB PSS (${detalle(tras30)}); ` +
      `razón frente a la ventana desnuda ${(tras30.total / base.total).toFixed(2)}; abrirlos sumó ${mib(tras30.total - alEntrar.total)} MiB`,
  );
  console.log(
    `tras ${MINUTOS} min con ${enviados} mensajes entrantes: ${mib(despues.total)} MiB PSS (${detalle(despues)}); ` +
      `crecimiento ${(((despues.total - tras30.total) / tras30.total) * 100).toFixed(1)} %`,
  );
  console.log(
    `  parte anónima: tras abrir ${anonimo(tras30)}; después ${anonimo(despues)}; ` +
      `crecimiento ${(((despues.anon - tras30.anon) / tras30.anon) * 100).toFixed(1)} %`,
  );
  console.log(`carga de la máquina (1 min): ${carga()} en ${cpus().length} núcleos`);
  if (!process.env.MEMORIA_SERIE) for (const l of serie) console.log(l);
} finally {
  if (vivo) await cerrarPrograma(vivo).catch(() => {});
  await inst.detener();
  rmSync(datos, { recursive: true, force: true });
}
