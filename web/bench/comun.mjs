// Shared by the page benchmarks: the large messaging fixture, a signed-in window with the fake
// shell bridge, and the time from a click on a chat to the frame that shows its rows.
import { PuenteFalso } from '../e2e/puente-falso.js';

export const CHATS_BANCO = 500;
export const MENSAJES_BANCO = 5000;

// 500 project chats of two people, the first ("Proyecto 000") holding 5,000 messages.
export async function sembrarBanco(control) {
  const clave = 'Banco-de-prueba-2026';
  const ids = await control.sembrar({
    empresas: [{ clave: 'e', name: 'Banco' }],
    personas: [
      { clave: 'yo', name: 'Ana Medida', email: 'ana@banco.test', password: clave, empresa: 'e' },
      { clave: 'otro', name: 'Beto Carga', email: 'beto@banco.test', password: clave, empresa: 'e' },
    ],
    chats: Array.from({ length: CHATS_BANCO }, (_, i) => ({
      clave: 'c' + i,
      empresa: 'e',
      tipo: 'project',
      name: `Proyecto ${String(i).padStart(3, '0')}`,
      miembros: ['yo', 'otro'],
      mensajes: [{ de: 'otro', texto: `Último aviso del proyecto ${i}`, haceMinutos: i + 1 }],
    })),
  });
  const grande = ids.chats.c0;
  const base = Date.now() - MENSAJES_BANCO * 1000;
  for (let i = 0; i < MENSAJES_BANCO; i += 1000) {
    await control.insertar(
      'chat_messages',
      Array.from({ length: 1000 }, (_, k) => ({
        thread_id: grande,
        sender_id: k % 2 ? ids.personas.yo : ids.personas.otro,
        sender_name: k % 2 ? 'Ana Medida' : 'Beto Carga',
        message_type: 'text',
        content: `Mensaje ${i + k} con algo de texto para que pese como uno real.`,
        created_at: new Date(base + (i + k) * 1000).toISOString(),
      })),
    );
  }
  return { ids, email: 'ana@banco.test', clave };
}

export async function entrarEnVentana(navegador, url, email, clave) {
  const contexto = await navegador.newContext({ viewport: { width: 1360, height: 860 }, locale: 'es-CR' });
  const puente = new PuenteFalso();
  await puente.instalar(contexto);
  const p = await contexto.newPage();
  await p.goto(url);
  await p.waitForSelector('.login form');
  await p.fill('input[type=email]', email);
  await p.fill('input[type=password]', clave);
  // Measured inside the page: from the click to the frame that shows the first row, and the
  // part of it after the last of the list's backend answers.
  const [listaMs, listaDatos] = await p.evaluate(
    () =>
      new Promise((fin) => {
        const t = performance.now();
        const o = new MutationObserver(() => {
          if (!document.querySelector('.sidebar .thread')) return;
          o.disconnect();
          requestAnimationFrame(() => {
            const total = performance.now() - t;
            const datos = performance
              .getEntriesByType('resource')
              .filter(
                (e) =>
                  e.startTime >= t &&
                  /chat_thread_members\?select=thread_id|\/chat_threads\?|chat_get_unread_counts/.test(e.name),
              )
              .reduce((m, e) => Math.max(m, e.responseEnd - t), 0);
            fin([total, datos]);
          });
        });
        o.observe(document.body, { childList: true, subtree: true });
        document.querySelector('.login button[type=submit]').click();
      }),
  );
  await p.waitForSelector('.sidebar .thread');
  return { contexto, puente, p, listaMs, listaTrasDatos: listaMs - listaDatos };
}

// Measured inside the page: [total ms, ms until the last of the chat's data answers arrived].
export function medirApertura(p, titulo) {
  return p.evaluate(
    (n) =>
      new Promise((fin) => {
        const boton = [...document.querySelectorAll('.sidebar .thread')].find((b) => b.textContent.includes(n));
        const listo = () =>
          document.querySelector('main.conversation h2')?.textContent === n &&
          document.querySelectorAll('.messages article').length > 0;
        const t = performance.now();
        const o = new MutationObserver(() => {
          if (!listo()) return;
          o.disconnect();
          requestAnimationFrame(() => {
            const total = performance.now() - t;
            const datos = performance
              .getEntriesByType('resource')
              .filter(
                (e) =>
                  e.startTime >= t &&
                  /chat_messages|chat_read_state\?select|chat_thread_members\?select=user_id&/.test(e.name),
              )
              .reduce((m, e) => Math.max(m, e.responseEnd - t), 0);
            fin([total, datos]);
          });
        });
        o.observe(document.body, { childList: true, subtree: true, characterData: true });
        boton.click();
      }),
    titulo,
  );
}
