// The backend's server: auth, REST, storage and realtime (broadcast over HTTP, the websocket).
import http from 'node:http';
import { ErrorHttp } from './http.js';
import { ErrorRest } from './rest.js';
import { ErrorAuth } from './auth.js';
import { crearAlmacen } from './almacen.js';
import { analizarJson, LIMITE_JSON, LIMITE_SUBIDA } from './servicio.js';

// the table and operation of a REST call, for the fault rules
function sitioBackend(req, url) {
  const m = url.pathname.match(/^\/rest\/v1\/(rpc\/)?([^/]+)$/);
  if (!m) return {};
  if (m[1]) return { tabla: m[2], op: 'rpc' };
  const pref = String(req.headers.prefer ?? '');
  const op = {
    GET: 'select',
    HEAD: 'select',
    POST: /resolution=/.test(pref) ? 'upsert' : 'insert',
    PATCH: 'update',
    DELETE: 'delete',
  }[req.method];
  return { tabla: m[2], op };
}

function analizarJsonAuth(cuerpo) {
  try {
    return JSON.parse(cuerpo.toString('utf8') || '{}');
  } catch {
    throw new ErrorAuth(400, 'bad_json', 'Could not parse request body as JSON');
  }
}

export function crearServidorBackend({
  servicio,
  credenciales,
  sinSesion,
  fallos,
  auth,
  rest,
  realtime,
  guardia,
  pool,
  clave,
  reglas,
}) {
  const almacen = crearAlmacen({ auth, guardia, pool, reglas });

  async function backend({ req, url, cuerpo }) {
    const ruta = url.pathname;
    const metodo = req.method;
    const firmado = metodo === 'GET' && ruta.startsWith('/storage/v1/object/sign/');
    const apikey = req.headers.apikey ?? url.searchParams.get('apikey');
    if (!firmado && apikey !== clave) {
      return { estado: 401, cuerpo: { message: 'Invalid API key', hint: 'Double check your API key.' } };
    }
    const { token, claims } = await credenciales(req, ruta.startsWith('/auth/v1/'));

    if (ruta.startsWith('/auth/v1/')) {
      const sub = ruta.slice('/auth/v1'.length);
      if (sub === '/token' && metodo === 'POST') {
        const b = analizarJsonAuth(cuerpo);
        const grant = url.searchParams.get('grant_type');
        if (grant === 'password') return { estado: 200, cuerpo: await auth.iniciarSesion(b.email, b.password) };
        if (grant === 'refresh_token') return { estado: 200, cuerpo: await auth.renovar(b.refresh_token) };
        throw new ErrorAuth(400, 'unsupported_grant_type', 'unsupported grant_type');
      }
      if (sub === '/logout' && metodo === 'POST') {
        if (!claims)
          throw new ErrorAuth(
            token ? 403 : 401,
            token ? 'bad_jwt' : 'no_authorization',
            token ? 'invalid JWT' : 'This endpoint requires a valid Bearer token',
          );
        await auth.salir(claims, url.searchParams.get('scope') ?? 'global');
        return { estado: 204, cuerpo: '' };
      }
      if (sub === '/user' && metodo === 'GET') {
        if (token && !claims)
          throw new ErrorAuth(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
        return { estado: 200, cuerpo: await auth.usuario(claims) };
      }
      if (sub === '/settings' && metodo === 'GET') {
        return {
          estado: 200,
          cuerpo: {
            external: { email: true, phone: false },
            disable_signup: true,
            mailer_autoconfirm: true,
            phone_autoconfirm: false,
            sms_provider: '',
            saml_enabled: false,
          },
        };
      }
      if (sub === '/health' && metodo === 'GET')
        return { estado: 200, cuerpo: { version: 'local', name: 'auth', description: 'stand-in auth' } };
      throw new ErrorAuth(404, 'not_found', 'Not found');
    }

    if (ruta.startsWith('/rest/v1/')) {
      if (token && !claims) throw new ErrorRest(401, 'PGRST303', 'JWT expired or invalid');
      if (!claims) {
        const nombre = ruta.slice('/rest/v1/'.length);
        throw new ErrorRest(
          401,
          '42501',
          `permission denied for ${nombre.startsWith('rpc/') ? 'function ' + nombre.slice(4) : 'table ' + nombre}`,
        );
      }
      const json = ['POST', 'PATCH', 'PUT'].includes(metodo) ? analizarJson(cuerpo) : undefined;
      const r = await rest.manejar({
        metodo,
        ruta: ruta.slice('/rest/v1/'.length),
        consulta: url.searchParams,
        cabeceras: req.headers,
        json,
        claims,
      });
      return r;
    }

    if (ruta.startsWith('/storage/v1/')) return almacen({ req, url, cuerpo, claims, token });

    if (ruta === '/realtime/v1/api/broadcast' && metodo === 'POST') {
      const b = analizarJson(cuerpo);
      if (!Array.isArray(b?.messages)) throw new ErrorHttp(400, { message: 'messages required' });
      for (const m of b.messages) {
        if (typeof m?.topic !== 'string' || typeof m?.event !== 'string')
          throw new ErrorHttp(400, { message: 'topic and event required' });
        if (m.private && !(await realtime.puedePrivado(claims, m.topic)))
          throw new ErrorHttp(403, { message: 'Unauthorized' });
      }
      for (const m of b.messages) realtime.difundir(m.topic, m.event, m.payload ?? {}, !!m.private);
      return { estado: 202, cuerpo: '' };
    }
    return { estado: 404, cuerpo: { message: 'Not found' } };
  }

  const servBackend = http.createServer(
    servicio('backend', backend, {
      previo: async (req, url) =>
        ['POST', 'PUT'].includes(req.method) &&
        url.pathname.startsWith('/storage/v1/object/') &&
        !url.pathname.startsWith('/storage/v1/object/sign/') &&
        (await sinSesion(req))
          ? {
              estado: 401,
              cuerpo: { statusCode: '401', error: 'Unauthorized', message: 'A signed-in user is required' },
            }
          : null,
      sitio: sitioBackend,
      limite: (url) => (url.pathname.startsWith('/storage/v1/object/') ? LIMITE_SUBIDA : LIMITE_JSON),
    }),
  );
  servBackend.on('upgrade', (req, socket, cabeza) => {
    const url = new URL(req.url, 'http://localhost');
    if (url.pathname !== '/realtime/v1/websocket') {
      socket.destroy();
      return;
    }
    const s = { servicio: 'backend', metodo: 'WS', ruta: url.pathname };
    const regla = fallos.tomar(s);
    if (regla?.cortar || regla?.estado) {
      socket.destroy();
      return;
    }
    realtime.manejarUpgrade(req, socket, cabeza, url);
  });
  return servBackend;
}
