// The platform API and the assistant service: a signed-in caller, the body as JSON when it says
// so, and the company the request names.
import http from 'node:http';
import { ErrorHttp } from './http.js';
import { HOLGURA_MULTIPART, LIMITE_JSON, LIMITE_SUBIDA } from './servicio.js';

const conContexto =
  (credenciales, manejar) =>
  async ({ req, url, cuerpo }) => {
    const { claims } = req.credenciales ?? (await credenciales(req));
    const tipo = req.headers['content-type'] ?? '';
    let json;
    if (/json/i.test(tipo) && cuerpo.length) {
      try {
        json = JSON.parse(cuerpo.toString('utf8'));
      } catch {
        throw new ErrorHttp(400, { error: 'invalid_json' });
      }
    }
    const inst = req.headers['x-skiro-institution-id'];
    return manejar({
      metodo: req.method,
      ruta: url.pathname,
      consulta: url.searchParams,
      cabeceras: req.headers,
      cuerpo,
      json,
      claims,
      institucion: typeof inst === 'string' && inst ? inst : null,
    });
  };
const previoServicio = (sinSesion) => async (req, url) =>
  !(req.method === 'GET' && url.pathname.startsWith('/archivos/')) && (await sinSesion(req))
    ? { estado: 401, cuerpo: { error: 'unauthorized', message: 'A valid bearer token is required' } }
    : null;

export function crearServidorApi({ servicio, credenciales, sinSesion, plataforma }) {
  return http.createServer(
    servicio('api', conContexto(credenciales, plataforma.manejar), {
      previo: previoServicio(sinSesion),
      limite: (url) => (url.pathname.endsWith('/upload') ? LIMITE_SUBIDA + HOLGURA_MULTIPART : LIMITE_JSON),
    }),
  );
}

export function crearServidorAsistente({ servicio, credenciales, sinSesion, asistente }) {
  return http.createServer(
    servicio('asistente', conContexto(credenciales, asistente.manejar), { previo: previoServicio(sinSesion) }),
  );
}
