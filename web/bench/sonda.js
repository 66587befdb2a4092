// The window benchmarks' probe, run at document start in the real window (the test build's
// SKIRO_PRUEBAS_SONDA) and in Chromium (an init script), so both hosts are timed by the same code.
// It only watches: the user's input (clicks, submits), the page's requests and socket messages,
// and the frames that show the measured things. Each finished measure is one console line
// "SONDA {json}" with times in milliseconds since the epoch, so a driver in another process
// can set them beside its own clock, with the place on the page where the measured thing shows
// (`rect`, window coordinates), so the driver can find the drawing that put it on the screen.
// F9 reports where the things to click are.
// window.__sondaAjustes.marca: a regular expression source; message bubbles whose text matches
// it are reported when painted, with the requests and socket messages around them.
(() => {
  if (window.top !== window) return;
  const ajustes = window.__sondaAjustes || {};
  const marca = ajustes.marca ? new RegExp(ajustes.marca) : null;
  const origen = performance.timeOrigin;
  const ahora = () => origen + performance.now();
  // `desfase`: how far this clock (the time origin plus the monotonic clock) runs from the
  // system's wall clock now; the two drift apart by tens of ms over a session, and the driver
  // sets the marks beside clocks of the system's.
  const informar = (datos) => console.log('SONDA ' + JSON.stringify({ ...datos, desfase: ahora() - Date.now() }));

  // The frame that shows what the DOM holds now: its animation-frame callback, and the first
  // task after it (the frame has been drawn by then).
  const alPintar = (fn) =>
    requestAnimationFrame(() => {
      const cuadro = ahora();
      const c = new MessageChannel();
      c.port1.onmessage = () => fn(cuadro, ahora());
      c.port2.postMessage(0);
    });

  // Requests: the page's and the bridge's (the bridge calls fetch by name on every call).
  const red = [];
  const anotar = (x) => {
    red.push(x);
    if (red.length > 600) red.splice(0, 200);
  };
  // When an answer's body had been read (`t2`), and the parses of big texts with their
  // length: between the answer and the page's commit, what the reading and parsing took.
  const cuerpos = new WeakMap();
  for (const metodo of ['text', 'json', 'arrayBuffer']) {
    const original = Response.prototype[metodo];
    Response.prototype[metodo] = function cuerpoSondeado() {
      const p = original.apply(this, arguments);
      const x = cuerpos.get(this);
      if (x)
        p.then(
          () => {
            x.t2 = ahora();
          },
          () => {},
        );
      return p;
    };
  }
  const parseOriginal = JSON.parse;
  JSON.parse = function parseSondeado(texto) {
    if (typeof texto !== 'string' || texto.length < 10_000) return parseOriginal.apply(this, arguments);
    const x = { u: `JSON.parse ${texto.length} chars`, t0: ahora(), t1: 0 };
    try {
      return parseOriginal.apply(this, arguments);
    } finally {
      x.t1 = ahora();
      anotar(x);
    }
  };
  const fetchOriginal = window.fetch;
  window.fetch = function fetchSondeado(pedido, opciones) {
    const url = typeof pedido === 'string' ? pedido : (pedido && pedido.url) || String(pedido);
    const metodo = ((opciones && opciones.method) || (pedido && pedido.method) || 'GET').toUpperCase();
    const u = url.startsWith('ipc:')
      ? 'ipc ' + decodeURIComponent(url.replace(/^ipc:\/\/localhost\//, ''))
      : metodo +
        ' ' +
        url
          .replace(/^[a-z]+:\/\/[^/]+/, '')
          .replace(/\?select=([^&]{0,40})[^&]*/, '?select=$1')
          .slice(0, 90);
    const x = { u, t0: ahora(), t1: 0 };
    anotar(x);
    const p = fetchOriginal.apply(this, arguments);
    p.then(
      (r) => {
        x.t1 = ahora();
        x.s = r.status;
        cuerpos.set(r, x);
      },
      () => {
        x.t1 = ahora();
        x.s = 0;
      },
    );
    return p;
  };

  // Socket messages that carry a watched text: when they reached the page.
  const llegadas = new Map();
  const SocketOriginal = window.WebSocket;
  if (marca && SocketOriginal) {
    window.WebSocket = class extends SocketOriginal {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => {
          if (typeof e.data !== 'string') return;
          const m = marca.exec(e.data);
          if (m && !llegadas.has(m[0])) llegadas.set(m[0], ahora());
        });
      }
    };
  }

  // The part of `el` the window shows (inside `marco` too, when given), in window coordinates.
  const visible = (el, marco) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    let [x0, y0, x1, y1] = [
      Math.max(r.left, 0),
      Math.max(r.top, 0),
      Math.min(r.right, innerWidth),
      Math.min(r.bottom, innerHeight),
    ];
    if (marco) {
      const m = marco.getBoundingClientRect();
      [x0, y0, x1, y1] = [Math.max(x0, m.left), Math.max(y0, m.top), Math.min(x1, m.right), Math.min(y1, m.bottom)];
    }
    return x1 > x0 && y1 > y0
      ? {
          x: Math.floor(x0),
          y: Math.floor(y0),
          ancho: Math.ceil(x1 - Math.floor(x0)),
          alto: Math.ceil(y1 - Math.floor(y0)),
        }
      : null;
  };

  const tiempoDe = (e) => origen + e.timeStamp;
  // The page's own performance marks between two moments, in this clock.
  const marcasDesde = (t0, t1) =>
    performance
      .getEntriesByType('mark')
      .map((m) => ({ nombre: m.name, t: origen + m.startTime }))
      .filter((m) => m.t >= t0 && m.t <= t1);
  // The press on Send: when each of its events was stamped and when the page got to handle it.
  // A gap means the page was busy (drawing a frame, say) while the event waited.
  let pulsacion = [];
  const pulsaciones = new Map();
  for (const tipo of ['pointerdown', 'mousedown', 'focusout', 'pointerup', 'mouseup', 'click', 'submit'])
    addEventListener(
      tipo,
      (e) => {
        if (tipo === 'pointerdown') pulsacion = [];
        pulsacion.push({ tipo, ts: tiempoDe(e), en: ahora() });
      },
      true,
    );
  let entrada = null;
  let entradaEn = null;
  let apertura = null;
  let busqueda = null;
  const envios = new Map();
  addEventListener(
    'submit',
    (e) => {
      if (e.target.closest('.login')) {
        entrada = tiempoDe(e);
        entradaEn = ahora();
      }
    },
    true,
  );
  addEventListener(
    'click',
    (e) => {
      const t = tiempoDe(e);
      const fila = e.target.closest('.sidebar .thread');
      if (fila) {
        apertura = {
          titulo: fila.querySelector('.thread-text b')?.firstChild?.textContent ?? '',
          t,
          pulsacion: pulsacion.slice(),
        };
        return;
      }
      if (e.target.closest('.search-modal button[type=submit]'))
        busqueda = { t, consulta: document.querySelector('.search-modal input[type=search]')?.value ?? '' };
      const enviar = e.target.closest('form.composer button.send');
      if (enviar) {
        const texto = enviar.form.querySelector('textarea')?.value?.trim() ?? '';
        const m = marca && marca.exec(texto);
        if (m) envios.set(m[0], t);
        if (m) pulsaciones.set(m[0], pulsacion);
      }
    },
    true,
  );

  let formulario = false;
  let lista = false;
  const vistos = new Set();
  const mirar = () => {
    const t = ahora();
    if (!formulario && document.querySelector('.login form')) {
      formulario = true;
      alPintar((cuadro, pintado) =>
        informar({
          que: 'formulario',
          origen,
          dom: t,
          cuadro,
          pintado,
          rect: visible(document.querySelector('.login form')),
          red: red.filter((x) => x.t0 <= cuadro),
        }),
      );
    }
    if (!lista && document.querySelector('.sidebar .thread')) {
      lista = true;
      const desde = entrada;
      const desdeEn = entradaEn;
      alPintar((cuadro, pintado) =>
        informar({
          que: 'lista',
          origen,
          desde,
          desdeEn,
          dom: t,
          cuadro,
          pintado,
          filas: document.querySelectorAll('.sidebar .thread').length,
          rect: visible(document.querySelector('.sidebar .thread'), document.querySelector('.sidebar .list')),
          red: red.filter((x) => x.t0 >= (desde ?? 0) && x.t0 <= cuadro),
        }),
      );
    }
    if (
      apertura &&
      document.querySelector('main.conversation h2')?.textContent === apertura.titulo &&
      document.querySelector('.messages article')
    ) {
      const a = apertura;
      apertura = null;
      alPintar((cuadro, pintado) =>
        informar({
          que: 'apertura',
          titulo: a.titulo,
          desde: a.t,
          pulsacion: a.pulsacion,
          dom: t,
          cuadro,
          pintado,
          filas: document.querySelectorAll('.messages article').length,
          rect: visible(
            [...document.querySelectorAll('.messages article')].at(-1),
            document.querySelector('.messages'),
          ),
          red: red.filter((x) => x.t0 >= a.t && x.t0 <= cuadro),
          marcas: marcasDesde(a.t, pintado),
        }),
      );
    }
    if (busqueda && document.querySelector('.search-results button')) {
      const b = busqueda;
      busqueda = null;
      alPintar((cuadro, pintado) =>
        informar({
          que: 'busqueda',
          desde: b.t,
          consulta: b.consulta,
          dom: t,
          cuadro,
          pintado,
          hallazgos: document.querySelectorAll('.search-results button').length,
          rect: visible(document.querySelector('.search-results button'), document.querySelector('.search-results')),
        }),
      );
    }
    if (marca) {
      const burbujas = document.querySelectorAll('.messages article');
      for (let i = Math.max(0, burbujas.length - 4); i < burbujas.length; i++) {
        // the text's own paragraph: in the whole bubble the time drawn after it (or the name
        // before it) may run on into the text and spoil the match
        const m = marca.exec((burbujas[i].querySelector('p') ?? burbujas[i]).textContent);
        if (!m || vistos.has(m[0])) continue;
        vistos.add(m[0]);
        const texto = m[0];
        const commit = t;
        const burbuja = burbujas[i];
        alPintar((cuadro, pintado) => {
          const clic = envios.get(texto) ?? null;
          const llegada = llegadas.get(texto) ?? null;
          const desde = Math.min(clic ?? Infinity, llegada ?? Infinity) - 50;
          informar({
            que: 'mensaje',
            texto,
            clic,
            llegada,
            commit,
            cuadro,
            pintado,
            pulsacion: pulsaciones.get(texto) ?? null,
            rect: visible(burbuja, document.querySelector('.messages')),
            // until the frame is drawn: the look-ups and the insert of a send leave after the
            // commit of its pending row
            red: red.filter((x) => x.t0 >= desde && x.t0 <= pintado),
          });
        });
      }
    }
  };
  new MutationObserver(mirar).observe(document, { childList: true, subtree: true, characterData: true });

  // Where the things to click are, in the page's coordinates (the window's, in the shell).
  const centro = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return r.width && r.height ? { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) } : null;
  };
  addEventListener(
    'keydown',
    (e) => {
      if (e.key !== 'F9') return;
      e.preventDefault();
      const q = (s) => centro(document.querySelector(s));
      informar({
        que: 'posiciones',
        ancho: innerWidth,
        alto: innerHeight,
        filas: [...document.querySelectorAll('.sidebar .thread')]
          .map((f) => ({
            titulo: f.querySelector('.thread-text b')?.firstChild?.textContent ?? '',
            ...centro(f),
          }))
          .filter((f) => f.x !== undefined),
        email: q('.login input[type=email]'),
        // what the sign-in form holds (the password's length only)
        correo: document.querySelector('.login input[type=email]')?.value ?? null,
        largoClave: document.querySelector('.login input[type=password]')?.value.length ?? null,
        buscarMensajes: centro(document.querySelector('.sidebar header .bi-search')?.closest('button')),
        campoBusqueda: q('.search-modal input[type=search]'),
        consulta: document.querySelector('.search-modal input[type=search]')?.value ?? null,
        buscar: q('.search-modal button[type=submit]'),
        cerrarBusqueda: q('.search-modal header button'),
        texto: q('form.composer textarea'),
        borrador: document.querySelector('form.composer textarea')?.value ?? null,
        enviar: q('form.composer button.send'),
      });
    },
    true,
  );
})();
