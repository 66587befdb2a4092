// A fixed-answer backend for screenshots and for the suites that need only a sign-in:
// one account in two companies. The full stand-in lives in backend-local/.
import { createServer } from 'node:http';

function b64(o) {
  return Buffer.from(JSON.stringify(o)).toString('base64url');
}

export const CUENTA = { email: 'ana.rojas@dorem.test', password: 'demo-clave-1', nombre: 'Ana Rojas' };
const AUTH_ID = '6a1f7c1e-3d2b-4c55-9a0e-1b2c3d4e5f60';

function sesion() {
  const ahora = Math.floor(Date.now() / 1000);
  const user = { id: AUTH_ID, aud: 'authenticated', role: 'authenticated', email: CUENTA.email, app_metadata: {}, user_metadata: {}, identities: [], created_at: '2026-01-05T10:00:00Z' };
  const token = `${b64({ alg: 'HS256', typ: 'JWT' })}.${b64({ sub: AUTH_ID, exp: ahora + 3600, iat: ahora, aud: 'authenticated', role: 'authenticated', email: CUENTA.email, session_id: 's1' })}.firma`;
  return { access_token: token, token_type: 'bearer', expires_in: 3600, expires_at: ahora + 3600, refresh_token: 'r1', user };
}

const USUARIOS = [{ id: 'u1', institution_id: 'c1', name: CUENTA.nombre, email: CUENTA.email, role: 'admin', enabled: true, qo_institutions: { name: 'Dorem Logística' } }];
const MEMBRESIAS = [
  { id: 'm1', user_id: 'u1', institution_id: 'c1', role: 'admin', is_primary: true, qo_institutions: { name: 'Dorem Logística', enabled: true } },
  { id: 'm2', user_id: 'u1', institution_id: 'c2', role: 'operational', is_primary: false, qo_institutions: { name: 'Estudio Nusta', enabled: true } },
];

export async function iniciarBackendFijo() {
  const registro = [];
  const servidor = createServer(async (req, res) => {
    let cuerpo = '';
    for await (const trozo of req) cuerpo += trozo;
    registro.push({ method: req.method, path: req.url, headers: req.headers, body: cuerpo });
    const cors = {
      'access-control-allow-origin': req.headers.origin ?? '*',
      'access-control-allow-headers': '*',
      'access-control-allow-methods': 'GET,POST,PATCH,DELETE,OPTIONS',
    };
    const json = (estado, valor) => {
      res.writeHead(estado, { ...cors, 'content-type': 'application/json' });
      res.end(valor === undefined ? '' : JSON.stringify(valor));
    };
    if (req.method === 'OPTIONS') return json(204);
    const url = new URL(req.url, 'http://x');
    if (url.pathname === '/auth/v1/token') {
      const datos = cuerpo ? JSON.parse(cuerpo) : {};
      if (url.searchParams.get('grant_type') === 'password') {
        if (datos.email !== CUENTA.email || datos.password !== CUENTA.password) {
          return json(400, { code: 400, error_code: 'invalid_credentials', msg: 'Invalid login credentials' });
        }
      }
      return json(200, sesion());
    }
    if (url.pathname === '/auth/v1/logout') return json(204);
    if (url.pathname === '/auth/v1/user') return json(200, sesion().user);
    if (url.pathname === '/rest/v1/qo_users') return json(200, USUARIOS);
    if (url.pathname === '/rest/v1/qo_user_institutions') return json(200, MEMBRESIAS);
    if (url.pathname.startsWith('/rest/v1/rpc/')) return json(200, { linked: true });
    if (url.pathname.startsWith('/rest/v1/')) return json(200, []);
    return json(404, { message: 'no encontrado' });
  });
  await new Promise((fin) => servidor.listen(0, '127.0.0.1', fin));
  const url = `http://127.0.0.1:${servidor.address().port}`;
  return { url, registro, cerrar: () => new Promise((fin) => { servidor.closeAllConnections?.(); servidor.close(fin); }) };
}

export function ajustesPara(url) {
  return {
    urlBackend: url,
    claveBackend: 'sb_publishable_skiroNustaLocalDemoKey000000000',
    apiSkiro: url,
    servicioAsistente: url,
    sitio: url,
    endpointActualizacion: `${url}/latest.json`,
    urlInstaladorLinux: `${url}/downloads/apps/linux/skiro_nusta/latest`,
  };
}
