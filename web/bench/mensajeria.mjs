// Benchmark of the messaging screens against the stand-in: a list of 500 chats and a chat
// of 5,000 messages (time to first render, JS heap), and what an idle client costs per
// outbox tick. node bench/mensajeria.mjs
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { PuenteFalso } from '../e2e/puente-falso.js';
import { CHATS_BANCO, MENSAJES_BANCO as MENSAJES, medirApertura, sembrarBanco } from './comun.mjs';
import { medirArranqueSinRed } from './arranque.mjs';

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const VUELTAS = 7;

const mediana = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mb = (b) => (b / 1048576).toFixed(1) + ' MB';

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const { email, clave } = await sembrarBanco(c);
const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
try {
  const contexto = await navegador.newContext({ viewport: { width: 1360, height: 860 } });
  const puente = new PuenteFalso();
  await puente.instalar(contexto);
  const p = await contexto.newPage();
  const cdp = await contexto.newCDPSession(p);
  await cdp.send('Performance.enable');
  await p.goto(servidor.url);
  await p.waitForSelector('.login form');
  await p.fill('input[type=email]', email);
  await p.fill('input[type=password]', clave);
  let t0 = Date.now();
  await p.click('button[type=submit]');
  await p.waitForSelector('.sidebar .thread');
  const listaMs = Date.now() - t0;
  const filas = await p.locator('.sidebar .thread').count();

  // Measured inside the page, from the click to the frame that shows the chat's rows.
  const abrir = (titulo) => medirApertura(p, titulo);
  const tiempos = [];
  const red = [];
  for (let i = 0; i < VUELTAS; i++) {
    const [total, datos] = await abrir('Proyecto 000');
    tiempos.push(total);
    red.push(datos);
    await abrir('Proyecto 001');
  }
  // Each click opens another chat (clicking the open one changes nothing on screen, and the
  // measurement would wait for a frame that never comes).
  await p.evaluate(() => performance.clearResourceTimings());
  await abrir('Proyecto 000');
  await abrir('Proyecto 001');
  await p.waitForTimeout(500);
  if (process.env.DETALLE) {
    const recursos = await p.evaluate(() =>
      performance
        .getEntriesByType('resource')
        .map(
          (r) =>
            `${Math.round(r.startTime)}+${Math.round(r.duration)} ${r.name.replace(/^https?:\/\/[^/]+/, '').slice(0, 90)}`,
        ),
    );
    console.log(recursos.join('\n'));
  }
  await cdp.send('HeapProfiler.collectGarbage');
  const heap = (await cdp.send('Runtime.getHeapUsage')).usedSize;

  // Idle: no typing, no events; the outbox ticks every 15 s.
  await p.waitForTimeout(1000);
  const metricas = async () =>
    Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  await c.vaciarRegistro();
  const guardadosAntes = puente.llamadas('tolvek_cache_guardar').length;
  const m0 = await metricas();
  const ventana = 31_000;
  await p.waitForTimeout(ventana);
  const m1 = await metricas();
  const peticiones = (await c.registro({ servicio: 'backend' })).filter((x) => x.metodo !== 'WS');
  const guardados = puente.llamadas('tolvek_cache_guardar').length - guardadosAntes;
  const ticks = Math.round(ventana / 15000);
  console.log(`lista de ${CHATS_BANCO} chats (${filas} filas dibujadas): primera pintura ${listaMs} ms tras entrar`);
  const r = (x) => Math.round(x);
  console.log(
    `chat de ${MENSAJES} mensajes (muestra 50): clic → filas pintadas, mediana de ${VUELTAS}: ${r(mediana(tiempos))} ms (min ${r(Math.min(...tiempos))}, max ${r(Math.max(...tiempos))}); de ellos, respuestas del respaldo: mediana ${r(mediana(red))} ms`,
  );
  console.log(`montón JS con ambos abiertos: ${mb(heap)}`);
  console.log(
    `inactivo ${ventana / 1000} s (${ticks} vueltas de la bandeja): ${peticiones.length} peticiones (${(peticiones.length / ticks).toFixed(1)} por vuelta), ` +
      `script ${(((m1.ScriptDuration - m0.ScriptDuration) * 1000) / ticks).toFixed(1)} ms y tareas ${(((m1.TaskDuration - m0.TaskDuration) * 1000) / ticks).toFixed(1)} ms por vuelta, ` +
      `${guardados} escrituras de caché`,
  );
  console.log('rutas por vuelta: ' + [...new Set(peticiones.map((x) => x.metodo + ' ' + x.ruta))].join(', '));

  const arranques = await medirArranqueSinRed({ contexto, puente, url: servidor.url, control: c, vueltas: VUELTAS });
  console.log(
    `arranque sin red con el token vencido → lista en caché pintada (${CHATS_BANCO} chats), mediana de ${VUELTAS}: ` +
      `${r(mediana(arranques))} ms (min ${r(Math.min(...arranques))}, max ${r(Math.max(...arranques))}); ` +
      `de ellos, esperando al puente falso: mediana ${r(mediana(arranques.puente))} ms; ` +
      `sin esas esperas: mediana ${r(mediana(arranques.map((t, i) => t - arranques.puente[i])))} ms`,
  );
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
}
