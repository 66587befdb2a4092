// What every server of an instance shares: its body limits, the caller's credentials and the
// wrapper of one service (CORS, body, log, faults, errors).
import { ErrorHttp, leerCuerpo, responder, cabecerasCors, preflight, aplicarFallo, textoCuerpo } from './http.js';
import { errorDePostgres, ErrorRest } from './rest.js';
import { ErrorAuth } from './auth.js';

export const LIMITE_JSON = 1 << 20;
export const LIMITE_SUBIDA = 50 << 20;
// A file part may hold the whole limit: the multipart body around it gets room for its
// boundaries and part headers, and the file part itself is checked by the upload.
export const HOLGURA_MULTIPART = 64 << 10;

// Deeper than any row the client writes; a deeper body is refused before it reaches SQL.
const PROFUNDIDAD_JSON = 64;

function demasiadoProfundo(valor) {
  const pila = [[valor, 1]];
  while (pila.length) {
    const [v, n] = pila.pop();
    if (v === null || typeof v !== 'object') continue;
    if (n > PROFUNDIDAD_JSON) return true;
    for (const h of Object.values(v)) if (h !== null && typeof h === 'object') pila.push([h, n + 1]);
  }
  return false;
}

export function analizarJson(buf) {
  if (!buf.length) return undefined;
  let v;
  try {
    v = JSON.parse(buf.toString('utf8'));
  } catch {
    throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json');
  }
  if (demasiadoProfundo(v)) throw new ErrorRest(400, 'PGRST102', `JSON nested deeper than ${PROFUNDIDAD_JSON} levels`);
  return v;
}

export function crearCredenciales({ auth, clave }) {
  // soloFirma: the auth endpoints tell an ended session apart from a bad token themselves
  async function credenciales(req, soloFirma = false) {
    const autorizacion = req.headers.authorization ?? '';
    const token = autorizacion.startsWith('Bearer ') ? autorizacion.slice(7).trim() : null;
    if (!token || token === clave) return { token: null, claims: null };
    return { token, claims: await (soloFirma ? auth.firma(token) : auth.verificar(token)) };
  }

  // Uploads, platform and assistant calls need a signed-in caller before their body is read.
  const sinSesion = async (req) => {
    const c = await credenciales(req).catch(() => ({ claims: null }));
    req.credenciales = c;
    return !c.claims;
  };

  return { credenciales, sinSesion };
}

// `registro` logs each request, `fallos` holds the fault rules a test set.
export function crearServicio({ registro, fallos, depurar }) {
  // Wraps one service: CORS, body, log, faults, errors. `previo` may answer before the body is read
  // (an anonymous upload is refused without taking its bytes in).
  function servicio(nombre, manejar, { limite = LIMITE_JSON, sitio = () => ({}), previo = null } = {}) {
    return async (req, res) => {
      const url = new URL(req.url, 'http://localhost');
      const cors = cabecerasCors(req);
      if (req.method === 'OPTIONS') {
        registro.anotarPreflight({ servicio: nombre, ruta: url.pathname, consulta: url.search });
        return preflight(req, res);
      }
      const entrada = registro.anotar({
        servicio: nombre,
        metodo: req.method,
        ruta: url.pathname,
        consulta: url.search,
        cabeceras: { ...req.headers },
        cuerpo: '',
      });
      res.on('finish', () => {
        entrada.estado = res.statusCode;
      });
      try {
        // "." and ".." segments (plain or escaped) and empty ones would be tidied away by the URL
        // parser into another name: such a path is refused as it came
        const crudo = String(req.url).split('?')[0];
        if (/(^|\/)(\.|%2e){1,2}(\/|$)/i.test(crudo) || crudo.includes('//')) {
          req.resume();
          return responder(
            res,
            400,
            nombre === 'backend'
              ? { statusCode: '400', error: 'invalid_path', message: 'Invalid path' }
              : { error: 'invalid_path' },
            cors,
          );
        }
        const tope = typeof limite === 'function' ? limite(url) : limite;
        // a body declared over the limit is refused at once, before any other question
        const antes = previo && !(Number(req.headers['content-length']) > tope) ? await previo(req, url) : null;
        if (antes) {
          req.resume();
          return responder(res, antes.estado, antes.cuerpo, cors);
        }
        const cuerpo = await leerCuerpo(req, tope);
        entrada.cuerpo = textoCuerpo(cuerpo, req.headers['content-type']);
        const s = { servicio: nombre, metodo: req.method, ruta: url.pathname, ...sitio(req, url) };
        const regla = fallos.tomar(s);
        if (regla && (await aplicarFallo(regla, req, res, (r) => cuerpoFallo(nombre, r, s), cors))) return;
        const r = await manejar({ req, url, cuerpo, cors });
        if (r) responder(res, r.estado, r.cuerpo, { ...cors, ...(r.cabeceras ?? {}) });
      } catch (e) {
        const { estado, cuerpo } = errorComun(nombre, e);
        responder(res, estado, cuerpo, cors);
      }
    };
  }

  function cuerpoFallo(nombre, r, s) {
    if (nombre === 'backend' && s.ruta.startsWith('/auth/'))
      return { code: r.estado, error_code: r.codigo ?? 'unexpected_failure', msg: r.mensaje ?? 'Injected failure' };
    if (nombre === 'backend')
      return {
        code: r.codigo ?? String(r.estado),
        message: r.mensaje ?? 'Injected failure',
        details: null,
        hint: null,
      };
    return { error: r.codigo ?? 'injected_failure', message: r.mensaje ?? 'Injected failure' };
  }

  function errorComun(nombre, e) {
    if (e instanceof ErrorAuth) return { estado: e.estado, cuerpo: e.cuerpo };
    if (e instanceof ErrorHttp) {
      if (e.estado === 413 && nombre !== 'backend') return { estado: 413, cuerpo: { error: 'payload_too_large' } };
      return { estado: e.estado, cuerpo: e.cuerpo };
    }
    if (e instanceof ErrorRest || e?.code) {
      const r = errorDePostgres(e);
      if (nombre !== 'backend')
        return { estado: r.estado, cuerpo: { error: r.cuerpo.code, message: r.cuerpo.message } };
      return r;
    }
    if (depurar) console.error(e);
    return {
      estado: 500,
      cuerpo:
        nombre === 'backend'
          ? { code: 'PGRST000', message: 'Internal server error', details: null, hint: null }
          : { error: 'internal' },
    };
  }

  return servicio;
}
