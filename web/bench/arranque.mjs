// Offline start: from the page loading to the frame that shows the cached chat list, with the
// stored access token past its time and every backend service unreachable (the client library
// is still retrying its renewal behind the list). Runs in the window of a signed-in person whose
// fake bridge already holds the session and the offline cache.

// Recorded inside the page: performance.now() counts from the navigation's start. Besides the
// painted list, the spans in which the page waited for the bridge: the fake bridge's round trip
// (through the browser driver to Node) costs far more than the shell's, so the figure is told
// with and without it.
const SONDA = `(() => {
  window.__esperasPuente = [];
  const nodo = window.__puenteNodo;
  if (nodo) {
    window.__puenteNodo = (nombre, args) => {
      const t = performance.now();
      return nodo(nombre, args).finally(() => window.__esperasPuente.push([t, performance.now()]));
    };
  }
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

// The part of [0, fin] covered by at least one of the spans.
function cubierto(tramos, fin) {
  let total = 0;
  let hasta = 0;
  for (const [a, b] of [...tramos].sort((x, y) => x[0] - y[0])) {
    const desde = Math.max(a, hasta);
    const tope = Math.min(b, fin);
    if (tope > desde) total += tope - desde;
    hasta = Math.max(hasta, b);
  }
  return total;
}

// Answers the times from the navigation's start to the painted list, and for each run the part
// of it spent waiting for the bridge (`puente`).
export async function medirArranqueSinRed({ contexto, puente, url, control, vueltas = 7 }) {
  await contexto.addInitScript({ content: SONDA });
  const tiempos = [];
  const esperas = [];
  for (let i = 0; i < vueltas; i++) {
    const s = JSON.parse(puente.sesion);
    s.expires_at = Math.floor(Date.now() / 1000) - 60;
    puente.sesion = JSON.stringify(s);
    const regla = await control.fallar({ cortar: true });
    const p = await contexto.newPage();
    try {
      await p.goto(url);
      await p.waitForFunction(() => window.__listaPintada !== undefined, null, { timeout: 60000 });
      const [fin, tramos] = await p.evaluate(() => [window.__listaPintada, window.__esperasPuente]);
      tiempos.push(fin);
      esperas.push(cubierto(tramos, fin));
    } finally {
      await p.close();
      await control.quitarFallo(regla);
    }
  }
  return Object.assign(tiempos, { puente: esperas });
}
