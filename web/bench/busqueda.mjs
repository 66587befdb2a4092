// Benchmark of the message search: 5,000 messages over 60 chats (two chunks of ids), 500 of them
// voice notes with transcripts. Submit → hits drawn in the dialog, median of 10, beside one plain
// ilike query over the same rows sent from the same page. node bench/busqueda.mjs
import { fileURLToPath } from 'node:url';
import { abrirNavegador, construirPagina, servirPagina } from '../e2e/entorno.mjs';
import { anotar, razon, resumen, serie } from './cifras.mjs';
import { entrarEnVentana } from './comun.mjs';

const { iniciarInstancia } = await import(
  fileURLToPath(new URL('../../backend-local/src/instancia.js', import.meta.url))
);
const CHATS = 60;
const MENSAJES = 5000;
const NOTAS = 500;
const VUELTAS = 10;
const CLAVE = 'Banco-de-prueba-2026';
const AGUJA = 'hormigón';

const inst = await iniciarInstancia({ demo: false });
const c = inst.control;
const ids = await c.sembrar({
  empresas: [{ clave: 'e', name: 'Banco' }],
  personas: [
    { clave: 'yo', name: 'Ana Medida', email: 'ana@banco.test', password: CLAVE, empresa: 'e' },
    { clave: 'otro', name: 'Beto Carga', email: 'beto@banco.test', password: CLAVE, empresa: 'e' },
  ],
  chats: Array.from({ length: CHATS }, (_, i) => ({
    clave: 'c' + i,
    empresa: 'e',
    tipo: 'project',
    name: `Proyecto ${String(i).padStart(2, '0')}`,
    miembros: ['yo', 'otro'],
  })),
});
const chats = Object.values(ids.chats);
const base = Date.now() - MENSAJES * 1000;
for (let i = 0; i < MENSAJES; i += 1000) {
  await c.insertar(
    'chat_messages',
    Array.from({ length: 1000 }, (_, k) => {
      const n = i + k;
      const nota = n % (MENSAJES / NOTAS) === 0;
      const menciona = n % 37 === 0;
      return {
        thread_id: chats[n % CHATS],
        sender_id: n % 2 ? ids.personas.yo : ids.personas.otro,
        sender_name: n % 2 ? 'Ana Medida' : 'Beto Carga',
        message_type: 'text',
        created_at: new Date(base + n * 1000).toISOString(),
        content: nota
          ? '📎 [Nota de voz.wav](#)'
          : `Mensaje ${n}: ${menciona ? `el ${AGUJA} llega el lunes` : 'coordinamos la entrega de materiales'} en obra.`,
        metadata: nota
          ? {
              voice_note: true,
              transcript: `nota ${n}: ${n % 3 === 0 ? `pedir ${AGUJA} para la losa` : 'revisar encofrado'}`,
            }
          : null,
      };
    }),
  );
}
const pagina = await construirPagina(inst.perfil);
const servidor = await servirPagina(pagina.salida);
const navegador = await abrirNavegador();
try {
  const { p, puente } = await entrarEnVentana(navegador, servidor.url, 'ana@banco.test', CLAVE);

  // Measured inside the page: from the submit to the frame that shows the hits.
  const buscar = () =>
    p.evaluate(
      (aguja) =>
        new Promise((fin) => {
          const campo = document.querySelector('.search-modal input[type=search]');
          const poner = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
          poner.call(campo, aguja);
          campo.dispatchEvent(new Event('input', { bubbles: true }));
          requestAnimationFrame(() => {
            const t = performance.now();
            const o = new MutationObserver(() => {
              if (!document.querySelector('.search-results button')) return;
              o.disconnect();
              requestAnimationFrame(() =>
                fin([performance.now() - t, document.querySelectorAll('.search-results button').length]),
              );
            });
            o.observe(document.querySelector('.search-results'), { childList: true, subtree: true });
            document.querySelector('.search-modal button[type=submit]').click();
          });
        }),
      AGUJA,
    );

  const tiempos = serie();
  let hits = 0;
  let peticiones = 0;
  for (let i = 0; i < VUELTAS; i++) {
    await p.click('.sidebar button[aria-label="Buscar mensajes"]');
    await p.waitForSelector('.search-modal');
    await c.vaciarRegistro();
    const [ms, n] = await buscar();
    anotar(tiempos, ms);
    hits = n;
    peticiones = (await c.registro({ servicio: 'backend' })).filter((x) => x.ruta.startsWith('/rest/v1/')).length;
    await p.click('.search-modal header button');
  }

  const token = JSON.parse(puente.sesion).access_token;
  const simple = await p.evaluate(
    async ({ url, clave, token, chats, aguja, vueltas }) => {
      const q = `${url}/rest/v1/chat_messages?select=*&thread_id=in.(${chats.join(',')})&content=ilike.*${encodeURIComponent(aguja)}*&order=created_at.desc&limit=50`;
      const xs = [];
      for (let i = 0; i < vueltas; i++) {
        const t = performance.now();
        const res = await fetch(q, { headers: { apikey: clave, Authorization: `Bearer ${token}` } });
        await res.json();
        xs.push(performance.now() - t);
      }
      return xs;
    },
    { url: inst.urlBackend, clave: inst.claveBackend, token, chats, aguja: AGUJA, vueltas: VUELTAS },
  );

  const sencilla = serie();
  for (const x of simple) anotar(sencilla, x);
  console.log(
    `message search over ${CHATS} chats (${MENSAJES} messages, ${NOTAS} voice notes): submit → ${hits} hits drawn: ${resumen(tiempos)}; ${peticiones} backend requests`,
  );
  console.log(
    `one plain ilike query over the same rows from the same page: ${resumen(sencilla)}; ratio ${razon(tiempos, sencilla)}`,
  );
} finally {
  await navegador.close();
  await servidor.cerrar();
  await pagina.borrar();
  await inst.detener();
}
