// Plumbing shared by the servers: bodies with a size limit, JSON answers, CORS for the application
// origin, the request log and per-route fault injection.
export class ErrorHttp extends Error {
  constructor(estado, cuerpo) {
    super(typeof cuerpo === 'string' ? cuerpo : (cuerpo?.message ?? cuerpo?.msg ?? String(estado)));
    this.estado = estado;
    this.cuerpo = cuerpo;
  }
}

export function leerCuerpo(req, limite) {
  return new Promise((resolve, reject) => {
    const declarado = Number(req.headers['content-length']);
    if (declarado > limite) {
      req.resume();
      return reject(new ErrorHttp(413, { code: 'PGRST413', message: 'Payload Too Large', details: null, hint: null }));
    }
    const trozos = [];
    let total = 0,
      excedido = false;
    req.on('data', (d) => {
      if (excedido) return;
      total += d.length;
      if (total > limite) {
        excedido = true;
        trozos.length = 0;
        return;
      }
      trozos.push(d);
    });
    req.on('end', () =>
      excedido
        ? reject(new ErrorHttp(413, { code: 'PGRST413', message: 'Payload Too Large', details: null, hint: null }))
        : resolve(Buffer.concat(trozos)),
    );
    req.on('error', reject);
  });
}

const ORIGENES = [/^tolvek:\/\/localhost$/, /^http:\/\/localhost(:\d+)?$/, /^http:\/\/127\.0\.0\.1(:\d+)?$/];
const CABECERAS_PERMITIDAS =
  'authorization, apikey, content-type, x-skiro-institution-id, x-client-info, prefer, accept, ' +
  'accept-profile, content-profile, x-supabase-api-version, x-upsert, cache-control, range, accept-language';

export function origenPermitido(origen) {
  return typeof origen === 'string' && ORIGENES.some((re) => re.test(origen));
}

export function cabecerasCors(req) {
  const origen = req.headers.origin;
  if (!origenPermitido(origen)) return {};
  return {
    'Access-Control-Allow-Origin': origen,
    Vary: 'Origin',
    'Access-Control-Expose-Headers': 'Content-Range, Content-Location, Content-Length, Content-Type',
  };
}

export function preflight(req, res) {
  const cab = cabecerasCors(req);
  if (cab['Access-Control-Allow-Origin']) {
    cab['Access-Control-Allow-Methods'] = 'GET, POST, PUT, PATCH, DELETE, OPTIONS, HEAD';
    cab['Access-Control-Allow-Headers'] = CABECERAS_PERMITIDAS;
    cab['Access-Control-Max-Age'] = '600';
  }
  res.writeHead(204, cab);
  res.end();
}

export function responder(res, estado, cuerpo, cabeceras = {}) {
  if (res.writableEnded || res.destroyed) return;
  let datos;
  const cab = { ...cabeceras };
  if (cuerpo === undefined || cuerpo === null || cuerpo === '') datos = '';
  else if (Buffer.isBuffer(cuerpo) || typeof cuerpo === 'string') datos = cuerpo;
  else {
    datos = JSON.stringify(cuerpo);
    cab['Content-Type'] ??= 'application/json; charset=utf-8';
  }
  if (estado === 204 || estado === 304) datos = '';
  cab['Content-Length'] = Buffer.byteLength(datos);
  // An answer before the whole request arrived (a body over the limit): the client is still
  // sending, so this connection must not carry its next request.
  if (res.req && !res.req.complete) {
    cab.Connection = 'close';
    cierreDiferido(res.req);
  }
  res.writeHead(estado, cab);
  res.end(datos);
}

// Bounds of the body still read, and dropped, after an early answer.
const DRENAJE_MAXIMO = 64 << 20;
const DRENAJE_MS = 15_000;

// A socket closed while its client still sends answers the next bytes with a reset, and the reset
// throws away the answer the client has not read yet: it sees EPIPE or a reset instead of the
// status. So, once the early answer is out, the socket is half-closed and goes on reading (and
// dropping) the rest of the body, up to a bound in bytes and in time, as a proxy in front of a
// hosted backend does; then it is closed.
function cierreDiferido(req) {
  const socket = req.socket;
  if (!socket || socket.cierreDiferido) return;
  socket.cierreDiferido = true;
  req.resume();
  const leidos = socket.bytesRead;
  // the server ends a Connection: close answer with destroySoon
  socket.destroySoon = function () {
    if (this.destroyed) return;
    const terminar = () => {
      clearTimeout(reloj);
      this.off('data', medir);
      this.destroy();
    };
    const medir = () => {
      if (this.bytesRead - leidos > DRENAJE_MAXIMO) terminar();
    };
    const reloj = setTimeout(terminar, DRENAJE_MS);
    reloj.unref?.();
    this.on('data', medir);
    this.once('end', terminar);
    this.once('close', () => clearTimeout(reloj));
    this.end();
    this.resume();
  };
}

// Request log kept for test assertions; bounded so a long demo session cannot grow it forever.
export function crearRegistro(maximo = 2000) {
  let entradas = [];
  let n = 0;
  // Preflights apart: the requests a test counts stay what the page itself asked.
  let previas = [];
  return {
    anotarPreflight(e) {
      previas.push({ momento: new Date().toISOString(), ...e });
      if (previas.length > maximo) previas = previas.slice(-maximo);
    },
    preflights: () => previas.slice(),
    anotar(e) {
      const entrada = { n: ++n, momento: new Date().toISOString(), ...e };
      entradas.push(entrada);
      if (entradas.length > maximo) entradas = entradas.slice(-maximo);
      return entrada;
    },
    listar(filtro = {}) {
      return entradas.filter(
        (e) =>
          (!filtro.desde || e.n > filtro.desde) &&
          (!filtro.servicio || e.servicio === filtro.servicio) &&
          (!filtro.metodo || e.metodo === filtro.metodo) &&
          (!filtro.ruta ||
            e.ruta === filtro.ruta ||
            (filtro.ruta.endsWith('*') && e.ruta.startsWith(filtro.ruta.slice(0, -1)))),
      );
    },
    vaciar() {
      entradas = [];
      previas = [];
    },
    ultimo: () => n,
  };
}

export function textoCuerpo(buf, tipo) {
  if (!buf?.length) return '';
  const limite = 64 * 1024;
  const trozo = buf.length > limite ? buf.subarray(0, limite) : buf;
  if (/multipart|json|text|x-www-form-urlencoded/i.test(tipo ?? '') || !tipo) {
    const s = trozo.toString('utf8');
    if (!s.includes('\uFFFD') || /multipart/i.test(tipo ?? '')) return s;
  }
  return { base64: trozo.toString('base64'), bytes: buf.length };
}

// Faults: {servicio, metodo, ruta, tabla, op, estado, codigo, mensaje, cuerpo, tipo, retraso, cortar, veces}
export function crearFallos() {
  let reglas = [];
  let id = 0;
  const coincide = (r, s) =>
    (!r.servicio || r.servicio === s.servicio) &&
    (!r.metodo || r.metodo.toUpperCase() === s.metodo) &&
    (!r.ruta || r.ruta === s.ruta || (r.ruta.endsWith('*') && s.ruta.startsWith(r.ruta.slice(0, -1)))) &&
    (!r.tabla || r.tabla === s.tabla) &&
    (!r.op || r.op === s.op);
  return {
    agregar(regla) {
      const r = { ...regla, id: ++id };
      if (r.veces !== undefined && !(Number.isInteger(r.veces) && r.veces > 0))
        throw new ErrorHttp(400, { error: 'veces must be a positive integer' });
      reglas.push(r);
      return r.id;
    },
    quitar(idRegla) {
      reglas = reglas.filter((r) => r.id !== idRegla);
    },
    vaciar() {
      reglas = [];
    },
    listar: () => reglas.slice(),
    // takes the first matching rule, spending one of its uses
    tomar(sitio) {
      const r = reglas.find((x) => coincide(x, sitio));
      if (!r) return null;
      if (r.veces !== undefined && --r.veces <= 0) reglas = reglas.filter((x) => x !== r);
      return r;
    },
  };
}

export async function aplicarFallo(regla, req, res, cuerpoPorDefecto, cors) {
  if (regla.retraso) await new Promise((r) => setTimeout(r, Math.min(Number(regla.retraso), 60000)));
  if (regla.cortar) {
    // A few bytes of a broken status line before closing: a browser retries a request whose reused
    // connection closed before any byte came back, and the test would never see the failure.
    req.socket.end('HTTP/1.1 5');
    req.socket.destroySoon?.();
    setTimeout(() => req.socket.destroy(), 50);
    return true;
  }
  if (regla.estado === undefined) return false;
  let cuerpo = regla.cuerpo;
  if (cuerpo === undefined) cuerpo = cuerpoPorDefecto(regla);
  const cab = { ...cors };
  if (regla.tipo) cab['Content-Type'] = regla.tipo;
  else if (typeof cuerpo === 'string') cab['Content-Type'] = 'text/plain; charset=utf-8';
  responder(res, regla.estado, cuerpo, cab);
  return true;
}
