// Offline start: from the page loading to the frame that shows the cached chat list, with the
// stored access token past its time and every backend service unreachable (the client library
// is still retrying its renewal behind the list). Runs in the window of a signed-in person whose
// fake bridge already holds the session and the offline cache.

// Recorded inside the page: performance.now() counts from the navigation's start.
const SONDA = `(() => {
  const mirar = () => {
    if (!document.querySelector('.sidebar .thread')) return false;
    requestAnimationFrame(() => { window.__listaPintada = performance.now(); });
    return true;
  };
  const o = new MutationObserver(() => { if (mirar()) o.disconnect(); });
  document.addEventListener('DOMContentLoaded', () => {
    if (!mirar()) o.observe(document.body, { childList: true, subtree: true });
  });
})();`;

export async function medirArranqueSinRed({ contexto, puente, url, control, vueltas = 7 }) {
  await contexto.addInitScript({ content: SONDA });
  const tiempos = [];
  for (let i = 0; i < vueltas; i++) {
    const s = JSON.parse(puente.sesion);
    s.expires_at = Math.floor(Date.now() / 1000) - 60;
    puente.sesion = JSON.stringify(s);
    const regla = await control.fallar({ cortar: true });
    const p = await contexto.newPage();
    try {
      await p.goto(url);
      await p.waitForFunction(() => window.__listaPintada !== undefined, null, { timeout: 60000 });
      tiempos.push(await p.evaluate(() => window.__listaPintada));
    } finally {
      await p.close();
      await control.quitarFallo(regla);
    }
  }
  return tiempos;
}
