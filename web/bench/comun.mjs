// Shared by the page benchmarks: a signed-in window with the fake shell bridge, and the time
// from a click on a chat to the frame that shows its rows.
import { PuenteFalso } from '../e2e/puente-falso.js';

export async function entrarEnVentana(navegador, url, email, clave) {
  const contexto = await navegador.newContext({ viewport: { width: 1360, height: 860 }, locale: 'es-CR' });
  const puente = new PuenteFalso();
  await puente.instalar(contexto);
  const p = await contexto.newPage();
  await p.goto(url);
  await p.waitForSelector('.login form');
  await p.fill('input[type=email]', email);
  await p.fill('input[type=password]', clave);
  await p.click('button[type=submit]');
  await p.waitForSelector('.sidebar .thread');
  return { contexto, puente, p };
}

// Measured inside the page: [total ms, ms until the last of the chat's data answers arrived].
export function medirApertura(p, titulo) {
  return p.evaluate((n) => new Promise((fin) => {
    const boton = [...document.querySelectorAll('.sidebar .thread')].find((b) => b.textContent.includes(n));
    const listo = () => document.querySelector('main.conversation h2')?.textContent === n
      && document.querySelectorAll('.messages article').length > 0;
    const t = performance.now();
    const o = new MutationObserver(() => {
      if (!listo()) return;
      o.disconnect();
      requestAnimationFrame(() => {
        const total = performance.now() - t;
        const datos = performance.getEntriesByType('resource')
          .filter((e) => e.startTime >= t && /chat_messages|chat_read_state\?select|chat_thread_members\?select=user_id&/.test(e.name))
          .reduce((m, e) => Math.max(m, e.responseEnd - t), 0);
        fin([total, datos]);
      });
    });
    o.observe(document.body, { childList: true, subtree: true, characterData: true });
    boton.click();
  }), titulo);
}
