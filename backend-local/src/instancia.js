// One stand-in instance: a private PostgreSQL and the four loopback servers (backend, platform API,
// assistant service, control API). Tests start their own; demo.sh starts one on the profile's ports.
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import pg from 'pg';
import { iniciarPostgres } from './postgres.js';
import { leerCatalogo } from './catalogo.js';
import { crearRest, errorDePostgres, ErrorRest } from './rest.js';
import { crearAuth, ErrorAuth } from './auth.js';
import { crearRealtime } from './realtime.js';
import { crearPlataforma } from './plataforma.js';
import { crearAsistente } from './asistente.js';
import { crearSembrador } from './semilla.js';
import { datosDemo } from './demo.js';
import {
  ErrorHttp, leerCuerpo, responder, cabecerasCors, preflight, crearRegistro, crearFallos, aplicarFallo, textoCuerpo,
} from './http.js';
import { crearControl } from './control-cliente.js';
import { cabecerasArchivo, crearGuardia, decodificar } from './guardia.js';
import { BASE_EXTENSIONES, crearEsquema, modulosDe, textoEsquema } from './extensiones.js';

export { crearControl };

const aqui = path.dirname(fileURLToPath(import.meta.url));
const perfilLocal = JSON.parse(fs.readFileSync(path.join(aqui, '../../configuracion/perfiles/local.json'), 'utf8'));
export const CLAVE_LOCAL = perfilLocal.claveBackend;

const LIMITE_JSON = 1 << 20;
const LIMITE_SUBIDA = 50 << 20;
// A file part may hold the whole limit: the multipart body around it gets room for its
// boundaries and part headers, and the file part itself is checked by the upload.
const HOLGURA_MULTIPART = 64 << 10;

function escuchar(servidor, puerto, host) {
  return new Promise((resolve, reject) => {
    servidor.once('error', reject);
    servidor.listen(puerto, host, () => { servidor.off('error', reject); resolve(servidor.address().port); });
  });
}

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

function analizarJson(buf) {
  if (!buf.length) return undefined;
  let v;
  try { v = JSON.parse(buf.toString('utf8')); } catch { throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json'); }
  if (demasiadoProfundo(v)) throw new ErrorRest(400, 'PGRST102', `JSON nested deeper than ${PROFUNDIDAD_JSON} levels`);
  return v;
}

// A lasting folder keeps the database and the token key across runs. It is started afresh when
// it has never been completed or when the schema has changed since: `esquema.sha256` is written
// only once the schema (and the demo, when asked for) is in.
function prepararCarpeta(carpeta, esquema) {
  fs.mkdirSync(carpeta, { recursive: true, mode: 0o700 });
  const huella = crypto.createHash('sha256').update(esquema).digest('hex');
  const archivoHuella = path.join(carpeta, 'esquema.sha256');
  const anterior = fs.existsSync(archivoHuella) ? fs.readFileSync(archivoHuella, 'utf8').trim() : null;
  const habia = fs.existsSync(path.join(carpeta, 'postgres'));
  if (anterior !== huella) {
    fs.rmSync(path.join(carpeta, 'postgres'), { recursive: true, force: true });
    fs.rmSync(archivoHuella, { force: true });
  }
  const archivoSecreto = path.join(carpeta, 'secreto-jwt');
  if (!fs.existsSync(archivoSecreto)) fs.writeFileSync(archivoSecreto, crypto.randomBytes(32), { mode: 0o600 });
  return {
    secreto: fs.readFileSync(archivoSecreto),
    rehecha: habia && anterior !== huella,
    completar: () => fs.writeFileSync(archivoHuella, huella + '\n'),
  };
}

// `extensiones`: a folder holding esquema.d, semilla.d and demo.d in place of this one's.
// reglas: false leaves the tables unguarded; only the benchmark uses it, to measure what the rules cost.
export async function iniciarInstancia({
  demo = false, carpeta = null, puertos = {}, clave = CLAVE_LOCAL, host = '127.0.0.1', depurar = false, reglas = true,
  extensiones = BASE_EXTENSIONES,
} = {}) {
  const semillas = await modulosDe('semilla.d', extensiones);
  const demos = await modulosDe('demo.d', extensiones);
  const avisadores = await modulosDe('avisos.d', extensiones);
  // the access rules and the features' schema files are part of the schema: a lasting folder
  // made before a change in any of them is made again
  const esquema = textoEsquema(extensiones, reglas);
  const duradera = carpeta ? prepararCarpeta(carpeta, esquema) : null;
  const base = await iniciarPostgres({ carpeta });
  const nueva = !carpeta || base.nueva;
  const pool = new pg.Pool({ host: base.host, user: base.usuario, database: base.base, max: 24 });
  pool.on('error', () => {});
  let servidores = [];
  let feed;
  try {
    if (nueva) await crearEsquema(pool, extensiones, reglas);
    const catalogo = await leerCatalogo(pool);
    const urls = {};
    const registro = crearRegistro();
    const fallos = crearFallos();
    const avisos = [];
    const auth = crearAuth({ pool, emisor: () => `${urls.urlBackend}/auth/v1`, secreto: duradera?.secreto });
    const rest = crearRest({ pool, catalogo, reglas });
    const realtime = crearRealtime({ auth, clave, catalogo, pool, reglas, registrar: (e) => registro.anotar(e) });
    const plataforma = crearPlataforma({ pool, auth, baseApi: () => urls.apiSkiro, avisos, reglas });
    const guardia = crearGuardia({ pool, reglas });
    const asistente = crearAsistente({ pool, reglas });
    const sembrador = crearSembrador({ pool, auth, extensiones: semillas });

    // change feed: drained after each notification, in commit order of arrival, each row once
    feed = new pg.Client({ host: base.host, user: base.usuario, database: base.base });
    await feed.connect();
    let drenando = false, otraVez = false;
    const drenar = async () => {
      if (drenando) { otraVez = true; return; }
      drenando = true;
      try {
        do {
          otraVez = false;
          const r = await feed.query('with d as (delete from interno.cambios returning *) select * from d order by id');
          if (r.rows.length) await realtime.entregarCambios(r.rows, (t, v) => feed.query(t, v));
          // the private notices a hosted backend sends after some writes (avisos.d)
          for (const c of r.rows) {
            for (const a of avisadores) {
              await Promise.resolve(a.ejecutar({
                cambio: c, pool, avisar: (usuario, payload) => realtime.difundir('chat:usuario:' + usuario, payload.tipo, payload, true),
              })).catch(() => {});
            }
          }
        } while (otraVez);
      } catch { /* connection closing */ } finally { drenando = false; }
    };
    feed.on('notification', drenar);
    feed.on('error', () => {});
    await feed.query('listen interno_cambios');

    // soloFirma: the auth endpoints tell an ended session apart from a bad token themselves
    async function credenciales(req, soloFirma = false) {
      const autorizacion = req.headers.authorization ?? '';
      const token = autorizacion.startsWith('Bearer ') ? autorizacion.slice(7).trim() : null;
      if (!token || token === clave) return { token: null, claims: null };
      return { token, claims: await (soloFirma ? auth.firma(token) : auth.verificar(token)) };
    }

    // Wraps one service: CORS, body, log, faults, errors. `previo` may answer before the body is read
    // (an anonymous upload is refused without taking its bytes in).
    function servicio(nombre, manejar, { limite = LIMITE_JSON, sitio = () => ({}), previo = null } = {}) {
      return async (req, res) => {
        const url = new URL(req.url, 'http://localhost');
        const cors = cabecerasCors(req);
        if (req.method === 'OPTIONS') return preflight(req, res);
        const entrada = registro.anotar({ servicio: nombre, metodo: req.method, ruta: url.pathname, consulta: url.search, cabeceras: { ...req.headers }, cuerpo: '' });
        res.on('finish', () => { entrada.estado = res.statusCode; });
        try {
          // "." and ".." segments (plain or escaped) and empty ones would be tidied away by the URL
          // parser into another name: such a path is refused as it came
          const crudo = String(req.url).split('?')[0];
          if (/(^|\/)(\.|%2e){1,2}(\/|$)/i.test(crudo) || crudo.includes('//')) {
            req.resume();
            return responder(res, 400, nombre === 'backend' ? { statusCode: '400', error: 'invalid_path', message: 'Invalid path' } : { error: 'invalid_path' }, cors);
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
          if (regla && await aplicarFallo(regla, req, res, (r) => cuerpoFallo(nombre, r, s), cors)) return;
          const r = await manejar({ req, url, cuerpo, cors });
          if (r) responder(res, r.estado, r.cuerpo, { ...cors, ...(r.cabeceras ?? {}) });
        } catch (e) {
          const { estado, cuerpo } = errorComun(nombre, e);
          responder(res, estado, cuerpo, cors);
        }
      };
    }

    function cuerpoFallo(nombre, r, s) {
      if (nombre === 'backend' && s.ruta.startsWith('/auth/')) return { code: r.estado, error_code: r.codigo ?? 'unexpected_failure', msg: r.mensaje ?? 'Injected failure' };
      if (nombre === 'backend') return { code: r.codigo ?? String(r.estado), message: r.mensaje ?? 'Injected failure', details: null, hint: null };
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
        if (nombre !== 'backend') return { estado: r.estado, cuerpo: { error: r.cuerpo.code, message: r.cuerpo.message } };
        return r;
      }
      if (depurar) console.error(e);
      return { estado: 500, cuerpo: nombre === 'backend' ? { code: 'PGRST000', message: 'Internal server error', details: null, hint: null } : { error: 'internal' } };
    }

    // --- backend: auth, REST, storage, realtime broadcast over HTTP ---
    function sitioBackend(req, url) {
      const m = url.pathname.match(/^\/rest\/v1\/(rpc\/)?([^/]+)$/);
      if (!m) return {};
      if (m[1]) return { tabla: m[2], op: 'rpc' };
      const pref = String(req.headers.prefer ?? '');
      const op = { GET: 'select', HEAD: 'select', POST: /resolution=/.test(pref) ? 'upsert' : 'insert', PATCH: 'update', DELETE: 'delete' }[req.method];
      return { tabla: m[2], op };
    }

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
          if (!claims) throw new ErrorAuth(token ? 403 : 401, token ? 'bad_jwt' : 'no_authorization', token ? 'invalid JWT' : 'This endpoint requires a valid Bearer token');
          await auth.salir(claims, url.searchParams.get('scope') ?? 'global');
          return { estado: 204, cuerpo: '' };
        }
        if (sub === '/user' && metodo === 'GET') {
          if (token && !claims) throw new ErrorAuth(403, 'bad_jwt', 'invalid JWT: unable to parse or verify signature, token is expired');
          return { estado: 200, cuerpo: await auth.usuario(claims) };
        }
        if (sub === '/settings' && metodo === 'GET') {
          return { estado: 200, cuerpo: { external: { email: true, phone: false }, disable_signup: true, mailer_autoconfirm: true, phone_autoconfirm: false, sms_provider: '', saml_enabled: false } };
        }
        if (sub === '/health' && metodo === 'GET') return { estado: 200, cuerpo: { version: 'local', name: 'auth', description: 'stand-in auth' } };
        throw new ErrorAuth(404, 'not_found', 'Not found');
      }

      if (ruta.startsWith('/rest/v1/')) {
        if (token && !claims) throw new ErrorRest(401, 'PGRST303', 'JWT expired or invalid');
        if (!claims) {
          const nombre = ruta.slice('/rest/v1/'.length);
          throw new ErrorRest(401, '42501', `permission denied for ${nombre.startsWith('rpc/') ? 'function ' + nombre.slice(4) : 'table ' + nombre}`);
        }
        const json = ['POST', 'PATCH', 'PUT'].includes(metodo) ? analizarJson(cuerpo) : undefined;
        const r = await rest.manejar({ metodo, ruta: ruta.slice('/rest/v1/'.length), consulta: url.searchParams, cabeceras: req.headers, json, claims });
        return r;
      }

      if (ruta.startsWith('/storage/v1/')) return almacen({ req, url, cuerpo, claims, token });

      if (ruta === '/realtime/v1/api/broadcast' && metodo === 'POST') {
        const b = analizarJson(cuerpo);
        if (!Array.isArray(b?.messages)) throw new ErrorHttp(400, { message: 'messages required' });
        for (const m of b.messages) {
          if (typeof m?.topic !== 'string' || typeof m?.event !== 'string') throw new ErrorHttp(400, { message: 'topic and event required' });
          if (m.private && !(await realtime.puedePrivado(claims, m.topic))) throw new ErrorHttp(403, { message: 'Unauthorized' });
        }
        for (const m of b.messages) realtime.difundir(m.topic, m.event, m.payload ?? {}, !!m.private);
        return { estado: 202, cuerpo: '' };
      }
      return { estado: 404, cuerpo: { message: 'Not found' } };
    }

    function analizarJsonAuth(cuerpo) {
      try { return JSON.parse(cuerpo.toString('utf8') || '{}'); } catch { throw new ErrorAuth(400, 'bad_json', 'Could not parse request body as JSON'); }
    }

    // storage: uploads, signed links and the signed GET
    async function almacen({ req, url, cuerpo, claims, token }) {
      const metodo = req.method;
      const resto = url.pathname.slice('/storage/v1'.length);
      const error = (estado, codigo, mensaje) => new ErrorHttp(estado, { statusCode: String(estado), error: codigo, message: mensaje });
      // bucket/path, each piece decoded once; empty, "." and ".." pieces and control characters are refused
      const partes = (pref) => {
        const invalida = () => error(400, 'invalid_key', 'Invalid key');
        const trozos = resto.slice(pref.length).split('/').map((x) => decodificar(x, invalida));
        // eslint-disable-next-line no-control-regex
        if (trozos.length < 2 || trozos.some((x) => x === '' || x === '.' || x === '..' || x.includes('/') || /[\u0000-\u001f\u007f]/.test(x))) throw invalida();
        return { bucket: trozos[0], ruta: trozos.slice(1).join('/') };
      };
      const legible = (bucket, ruta) => guardia.puede(claims, req.headers['x-skiro-institution-id'], 'interno.objeto_legible($1, $2)', [bucket, ruta]);
      const servir = async (bucket, ruta, extra) => {
        const r = await pool.query(`select o.tipo, o.datos, (select a.file_name from interno.archivos a where a.bucket = o.bucket and a.storage_path = o.ruta limit 1) as nombre
                                    from interno.objetos o where o.bucket = $1 and o.ruta = $2`, [bucket, ruta]);
        if (!r.rows.length) throw error(404, 'not_found', 'Object not found');
        const f = r.rows[0];
        return { estado: 200, cuerpo: f.datos, cabeceras: { ...cabecerasArchivo(f.tipo, f.nombre ?? ruta.split('/').pop()), ...extra } };
      };
      if (resto.startsWith('/object/sign/') && metodo === 'GET') {
        const { bucket, ruta } = partes('/object/sign/');
        const t = await auth.verificarTemporal(url.searchParams.get('token') ?? '');
        if (!t || t.url !== `${bucket}/${ruta}`) throw error(400, 'InvalidSignature', 'invalid signature');
        return servir(bucket, ruta, { 'Cache-Control': 'max-age=3600' });
      }
      if (token && !claims) throw error(400, 'InvalidJWT', 'jwt expired or invalid');
      if (!claims) throw error(400, 'Unauthorized', 'headers must have required property \'authorization\'');
      if (resto.startsWith('/object/sign/') && metodo === 'POST') {
        const { bucket, ruta } = partes('/object/sign/');
        const b = analizarJson(cuerpo) ?? {};
        const segundos = Number(b.expiresIn);
        if (!Number.isFinite(segundos) || segundos < 1) throw error(400, 'invalid_expiry', 'expiresIn must be a positive number');
        const r = await pool.query('select 1 from interno.objetos where bucket = $1 and ruta = $2', [bucket, ruta]);
        if (!r.rows.length || !(await legible(bucket, ruta))) throw error(404, 'not_found', 'Object not found');
        const firma = await auth.firmarTemporal({ url: `${bucket}/${ruta}` }, Math.min(segundos, 7 * 86400));
        return { estado: 200, cuerpo: { signedURL: `/object/sign/${bucket}/${ruta}?token=${firma}` } };
      }
      if (resto.startsWith('/object/authenticated/') && metodo === 'GET') {
        const { bucket, ruta } = partes('/object/authenticated/');
        if (!(await legible(bucket, ruta))) throw error(404, 'not_found', 'Object not found');
        return servir(bucket, ruta, {});
      }
      if (resto.startsWith('/object/') && (metodo === 'POST' || metodo === 'PUT')) {
        const { bucket, ruta } = partes('/object/');
        let datos = cuerpo, tipo = req.headers['content-type'] ?? 'application/octet-stream';
        if (/multipart\/form-data/i.test(tipo)) {
          const { analizarMultipart } = await import('./plataforma.js');
          const p = analizarMultipart(cuerpo, tipo).find((x) => x.archivo !== undefined || x.nombre === '');
          if (!p) throw error(400, 'invalid_body', 'no file part');
          datos = Buffer.from(p.datos); tipo = p.tipo ?? 'application/octet-stream';
        }
        // under one's own message or in one's company's cloud folder; an object is replaced only by
        // the account that stored it
        const denegado = () => error(403, 'Unauthorized', 'new row violates row-level security policy');
        if (!(await guardia.puede(claims, req.headers['x-skiro-institution-id'], 'interno.objeto_escribible($1, $2)', [bucket, ruta]))) throw denegado();
        const reemplazar = metodo === 'PUT' || String(req.headers['x-upsert']) === 'true';
        const r = await pool.query(`insert into interno.objetos (bucket, ruta, tipo, datos, dueno) values ($1, $2, $3, $4, $5)
            on conflict (bucket, ruta) do ${reemplazar ? `update set tipo = excluded.tipo, datos = excluded.datos, creado = now()
              where ${reglas ? 'interno.objetos.dueno = excluded.dueno' : 'true'}` : 'nothing'} returning ruta`,
        [bucket, ruta, tipo, datos, claims.sub]);
        if (!r.rows.length) throw reemplazar ? denegado() : error(409, 'Duplicate', 'The resource already exists');
        return { estado: 200, cuerpo: { Key: `${bucket}/${ruta}`, Id: `${bucket}/${ruta}` } };
      }
      throw error(404, 'not_found', 'Not found');
    }

    // Uploads, platform and assistant calls need a signed-in caller before their body is read.
    const sinSesion = async (req) => {
      const c = await credenciales(req).catch(() => ({ claims: null }));
      req.credenciales = c;
      return !c.claims;
    };
    const servBackend = http.createServer(servicio('backend', backend, {
      previo: async (req, url) => (['POST', 'PUT'].includes(req.method) && url.pathname.startsWith('/storage/v1/object/')
        && !url.pathname.startsWith('/storage/v1/object/sign/') && await sinSesion(req)
        ? { estado: 401, cuerpo: { statusCode: '401', error: 'Unauthorized', message: 'A signed-in user is required' } } : null),
      sitio: sitioBackend,
      limite: (url) => (url.pathname.startsWith('/storage/v1/object/') ? LIMITE_SUBIDA : LIMITE_JSON),
    }));
    servBackend.on('upgrade', (req, socket, cabeza) => {
      const url = new URL(req.url, 'http://localhost');
      if (url.pathname !== '/realtime/v1/websocket') { socket.destroy(); return; }
      const s = { servicio: 'backend', metodo: 'WS', ruta: url.pathname };
      const regla = fallos.tomar(s);
      if (regla?.cortar || regla?.estado) { socket.destroy(); return; }
      realtime.manejarUpgrade(req, socket, cabeza, url);
    });

    // --- platform API and assistant service ---
    const conContexto = (manejar) => async ({ req, url, cuerpo }) => {
      const { claims } = req.credenciales ?? await credenciales(req);
      const tipo = req.headers['content-type'] ?? '';
      let json;
      if (/json/i.test(tipo) && cuerpo.length) {
        try { json = JSON.parse(cuerpo.toString('utf8')); } catch { throw new ErrorHttp(400, { error: 'invalid_json' }); }
      }
      const inst = req.headers['x-skiro-institution-id'];
      return manejar({ metodo: req.method, ruta: url.pathname, consulta: url.searchParams, cabeceras: req.headers, cuerpo, json, claims,
        institucion: typeof inst === 'string' && inst ? inst : null });
    };
    const previoServicio = async (req, url) => (!(req.method === 'GET' && url.pathname.startsWith('/archivos/')) && await sinSesion(req)
      ? { estado: 401, cuerpo: { error: 'unauthorized', message: 'A valid bearer token is required' } } : null);
    const servApi = http.createServer(servicio('api', conContexto(plataforma.manejar), {
      previo: previoServicio,
      limite: (url) => (url.pathname.endsWith('/upload') ? LIMITE_SUBIDA + HOLGURA_MULTIPART : LIMITE_JSON),
    }));
    const servAsistente = http.createServer(servicio('asistente', conContexto(asistente.manejar), { previo: previoServicio }));

    // --- the maker's site: where installer links point; locally a page says how to get a build ---
    async function sitio({ req, url }) {
      if (req.method !== 'GET' && req.method !== 'HEAD') return { estado: 405, cuerpo: 'Method not allowed', cabeceras: { 'Content-Type': 'text/plain; charset=utf-8' } };
      const m = url.pathname.match(/^\/downloads\/apps\/(linux|win|mac)\/skiro_nusta\/[^/]+$/);
      if (url.pathname !== '/' && !m) return { estado: 404, cuerpo: 'Not found', cabeceras: { 'Content-Type': 'text/plain; charset=utf-8' } };
      const plataforma = m ? { linux: 'Linux', win: 'Windows', mac: 'macOS' }[m[1]] : null;
      const cuerpo = `<!doctype html><html lang="es"><head><meta charset="utf-8"><title>Skiro Nusta</title></head><body>
<h1>Skiro Nusta</h1>
${plataforma ? `<p>Instalador para ${plataforma}.</p>` : ''}
<p>Este es el sitio local de desarrollo: no hay instaladores publicados aquí. La aplicación se compila y se abre con <code>make run</code>.</p>
</body></html>`;
      return { estado: 200, cuerpo, cabeceras: { 'Content-Type': 'text/html; charset=utf-8' } };
    }
    const servSitio = http.createServer(servicio('sitio', sitio));

    // --- control API ---
    async function reiniciar(conDemo) {
      const tablas = [...catalogo.tablas.keys()].map((t) => `public."${t}"`);
      // The truncate locks every table; a client of the previous test still writing (a page
      // closing, the change feed) may hold some in another order, and PostgreSQL then ends one
      // side of the deadlock (40P01): the truncate tries again.
      for (let intento = 1; ; intento++) {
        try {
          await pool.query(`truncate ${tablas.join(', ')}, interno.usuarios_auth, interno.sesiones, interno.tokens_refresco, interno.objetos,
            interno.archivos, interno.referencias, interno.instalaciones, interno.notificaciones, interno.grupos_whatsapp,
            interno.telefonos_whatsapp, interno.envios_whatsapp, interno.cambios restart identity cascade`);
          break;
        } catch (e) {
          if (e?.code !== '40P01' || intento === 5) throw e;
        }
      }
      if (reglas) await pool.query('truncate interno.salidas');
      fallos.vaciar(); registro.vaciar(); avisos.length = 0;
      auth.fijarDuracion(3600);
      auth.fijarReuso(10);
      realtime.opciones.anteriorCompleto = false;
      asistente.opciones.anuncioFalla = false;
      asistente.opciones.fuenteGrupos = null;
      return conDemo ? sembrador.sembrar(datosDemo(undefined, demos)) : null;
    }

    // Runs fn with a REST caller that acts as the person (a qo_users id) through a session of their own
    // account, ended afterwards.
    async function comoUsuario(personaId, fn) {
      const u = await pool.query('select u.name, a.email from qo_users u left join interno.usuarios_auth a on a.id = u.auth_id where u.id::text = $1', [personaId]);
      if (!u.rows.length) throw new ErrorHttp(404, { error: 'la persona no existe' });
      if (!u.rows[0].email) throw new ErrorHttp(400, { error: 'la persona no tiene cuenta' });
      const sesion = await auth.sesionDe(u.rows[0].email);
      const claims = await auth.verificar(sesion.access_token);
      const comoEl = (metodo, ruta, consulta, json, cabeceras = {}) => rest.manejar({
        metodo, ruta, consulta: new URLSearchParams(consulta), json, claims,
        cabeceras: { prefer: 'return=representation', ...cabeceras },
      });
      try {
        return await fn(comoEl, u.rows[0]);
      } finally {
        await auth.salir(claims, 'local');
      }
    }

    async function control({ req, url, cuerpo }) {
      const m = req.method, r = url.pathname;
      const b = cuerpo.length ? JSON.parse(cuerpo.toString('utf8')) : {};
      const ok = (c, estado = 200) => ({ estado, cuerpo: c });
      if (m === 'GET' && r === '/salud') return ok({ ok: true, conexiones: realtime.conexiones() });
      if (m === 'POST' && r === '/reiniciar') return ok({ ids: await reiniciar(!!b.demo) });
      if (m === 'POST' && r === '/sembrar') return ok({ ids: await sembrador.sembrar(b) });
      if (m === 'GET' && r === '/fallos') return ok({ reglas: fallos.listar() });
      if (m === 'POST' && r === '/fallos') return ok({ id: fallos.agregar(b) });
      if (m === 'DELETE' && r === '/fallos') { fallos.vaciar(); return ok({}); }
      if (m === 'DELETE' && r.startsWith('/fallos/')) { fallos.quitar(Number(r.slice(8))); return ok({}); }
      if (m === 'GET' && r === '/registro') {
        const q = url.searchParams;
        return ok({ entradas: registro.listar({ desde: Number(q.get('desde') ?? 0), servicio: q.get('servicio'), metodo: q.get('metodo'), ruta: q.get('ruta') }), ultimo: registro.ultimo() });
      }
      if (m === 'DELETE' && r === '/registro') { registro.vaciar(); return ok({}); }
      if (m === 'POST' && r === '/difundir') {
        const canal = b.canal ?? (b.usuario ? `chat:usuario:${b.usuario}` : null);
        if (!canal) throw new ErrorHttp(400, { error: 'usuario o canal requerido' });
        // the service speaks on a person's private topic; other channels are public
        return ok({ entregados: realtime.difundir(canal, b.evento ?? 'aviso', b.payload ?? {}, canal.startsWith('chat:usuario:')) });
      }
      if (m === 'POST' && r === '/sesion') return ok(await auth.sesionDe(b.email));
      if (m === 'POST' && r === '/auth') {
        if (b.duracion !== undefined) auth.fijarDuracion(Number(b.duracion));
        if (b.reuso !== undefined) auth.fijarReuso(Number(b.reuso));
        return ok({ duracion: auth.duracion(), reuso: auth.reuso() });
      }
      if (m === 'POST' && r === '/realtime') {
        if (b.anteriorCompleto !== undefined) realtime.opciones.anteriorCompleto = !!b.anteriorCompleto;
        const cortadas = b.cortar ? realtime.cortarTodas() : 0;
        return ok({ ...realtime.opciones, cortadas });
      }
      if (m === 'POST' && r === '/asistente') {
        if (b.anuncioFalla !== undefined) asistente.opciones.anuncioFalla = !!b.anuncioFalla;
        if (b.fuenteGrupos !== undefined) asistente.opciones.fuenteGrupos = b.fuenteGrupos;
        return ok({ ...asistente.opciones });
      }
      // a message written by another person, as their client would write it: with that person's own
      // session, under the same rules
      if (m === 'POST' && r === '/mensajes') {
        return comoUsuario(b.sender_id, async (comoEl, u) => {
          const x = await comoEl('POST', 'chat_messages', '', {
            ...(b.id ? { id: b.id } : {}), thread_id: b.thread_id, sender_id: b.sender_id, sender_name: u.name,
            message_type: b.message_type ?? 'text', content: b.content, metadata: b.metadata ?? null,
          }, { accept: 'application/vnd.pgrst.object+json' });
          const fila = JSON.parse(x.cuerpo);
          if ((b.message_type ?? 'text') !== 'system') {
            await comoEl('PATCH', 'chat_threads', { id: 'eq.' + b.thread_id }, {
              last_message_at: fila.created_at, last_message: String(b.content ?? '').slice(0, 100), last_sender_name: u.name,
            });
          }
          return ok(fila, 201);
        });
      }
      // any table as one person, with that person's own session and under the same rules
      const como = r.match(/^\/como\/([^/]+)\/filas\/([^/]+)$/);
      if (como) {
        const json = ['POST', 'PATCH'].includes(m) ? (cuerpo.length ? JSON.parse(cuerpo.toString('utf8')) : undefined) : undefined;
        return comoUsuario(decodeURIComponent(como[1]), async (comoEl) => {
          const x = await comoEl(m, como[2], url.searchParams, json, req.headers['x-skiro-institution-id'] ? { 'x-skiro-institution-id': req.headers['x-skiro-institution-id'] } : {});
          return { estado: x.estado, cuerpo: x.cuerpo, cabeceras: { 'Content-Type': 'application/json' } };
        });
      }
      if (m === 'POST' && r === '/whatsapp/mensajes') return ok(await sembrador.mensajePuente(b), 201);
      if (m === 'POST' && r === '/whatsapp/telefonos') {
        await pool.query(`insert into interno.telefonos_whatsapp (person_id, phone_e164) values ($1, $2)
                          on conflict (person_id) do update set phone_e164 = excluded.phone_e164`, [b.person_id, b.phone_e164]);
        return ok({});
      }
      if (m === 'POST' && r === '/whatsapp/grupos') {
        await pool.query(`insert into interno.grupos_whatsapp (jid, institution_id, name) values ($1, $2, $3)
                          on conflict (jid) do update set institution_id = excluded.institution_id, name = excluded.name`, [b.jid, b.institution_id, b.name]);
        return ok({});
      }
      if (m === 'GET' && r === '/avisos') return ok({ avisos });
      // the file store as it stands (bytes by their digest), to see that a refused request changed nothing
      if (m === 'GET' && r === '/almacen') {
        const [o, a, f] = await Promise.all([
          pool.query("select bucket, ruta, tipo, encode(sha256(datos), 'hex') as huella, dueno from interno.objetos order by bucket, ruta"),
          pool.query('select * from interno.archivos order by id'),
          pool.query('select * from interno.referencias order by id'),
        ]);
        return ok({ objetos: o.rows, archivos: a.rows, referencias: f.rows });
      }
      if (m === 'GET' && r === '/notificaciones') return ok({ notificaciones: (await pool.query('select * from interno.notificaciones order by creada')).rows });
      if (m === 'GET' && r === '/instalaciones') return ok({ instalaciones: (await pool.query('select * from interno.instalaciones order by actualizada')).rows });
      if (m === 'POST' && r === '/archivos') {
        const datos = Buffer.from(b.base64 ?? '', 'base64');
        const a = await plataforma.transaccion((c) => plataforma.guardarArchivo(c, {
          institucion: b.institution_id ?? null, proveedor: b.provider ?? 'supabase', nombre: b.file_name, tipo: b.mime_type ?? 'application/octet-stream',
          datos, bucket: b.bucket ?? (b.provider === 'google_drive' ? 'google-drive' : 'files'), ruta: b.storage_path ?? `files/${Date.now()}-${b.file_name}`,
        }));
        return ok({ id: a.id, storage_path: a.storage_path, bucket: a.bucket }, 201);
      }
      // a completed reference made by the file service itself, as another client's upload leaves it
      if (m === 'POST' && r === '/referencias') {
        const x = await pool.query(`insert into interno.referencias (status, provider, source_file_id, storage_file_id, entity_type, entity_id, upload_id)
            values ('completed', $1, $2::text, $2::uuid, $3, $4, $5) returning id`,
        [b.provider ?? 'supabase', b.source_file_id, b.entity_type ?? 'chat_message', b.entity_id, b.upload_id ?? null]);
        return ok({ id: x.rows[0].id }, 201);
      }
      // any table, as the service itself (acting as any user; writes raise realtime changes)
      if (r.startsWith('/filas/')) {
        const json = ['POST', 'PATCH'].includes(m) ? (cuerpo.length ? JSON.parse(cuerpo.toString('utf8')) : undefined) : undefined;
        const cab = { ...req.headers, prefer: req.headers.prefer ?? 'return=representation' };
        const x = await rest.manejar({ metodo: m, ruta: r.slice('/filas/'.length), consulta: url.searchParams, cabeceras: cab, json, claims: { role: 'service_role' } });
        return { estado: x.estado, cuerpo: x.cuerpo, cabeceras: { 'Content-Type': 'application/json' } };
      }
      return { estado: 404, cuerpo: { error: 'ruta de control desconocida' } };
    }
    const servControl = http.createServer(async (req, res) => {
      try {
        const url = new URL(req.url, 'http://localhost');
        const cuerpo = await leerCuerpo(req, LIMITE_SUBIDA);
        const r = await control({ req, url, cuerpo });
        responder(res, r.estado, r.cuerpo, r.cabeceras);
      } catch (e) {
        const x = e instanceof ErrorHttp ? { estado: e.estado, cuerpo: e.cuerpo } : errorDePostgres(e);
        if (!(e instanceof ErrorHttp) && !(e instanceof ErrorRest) && !e?.code) x.cuerpo = { error: String(e?.message ?? e) };
        responder(res, e?.estado ?? x.estado, x.cuerpo);
      }
    });

    servidores = [servBackend, servApi, servAsistente, servSitio, servControl];
    // No clock on a request's arrival: on a busy machine a 50 MiB upload may take longer than any
    // fixed bound, and Node answers 408 in the middle of it. These servers listen on loopback only.
    // Idle connections are kept longer than a client keeps them for reuse (as the hosted backend's
    // proxies do): closed after 5 s, a client that sent its next request on one at that moment
    // (a busy machine) lost it to a reset.
    for (const s of servidores) { s.keepAliveTimeout = 65000; s.headersTimeout = 0; s.requestTimeout = 0; }
    const pB = await escuchar(servBackend, puertos.backend ?? 0, host);
    const pA = await escuchar(servApi, puertos.api ?? 0, host);
    const pS = await escuchar(servAsistente, puertos.asistente ?? 0, host);
    const pW = await escuchar(servSitio, puertos.sitio ?? 0, host);
    const pC = await escuchar(servControl, puertos.control ?? 0, host);
    urls.urlBackend = `http://${host}:${pB}`;
    urls.apiSkiro = `http://${host}:${pA}`;
    urls.servicioAsistente = `http://${host}:${pS}`;
    urls.sitio = `http://${host}:${pW}`;
    urls.urlControl = `http://${host}:${pC}`;

    const ids = demo && nueva ? await sembrador.sembrar(datosDemo(undefined, demos)) : null;
    if (nueva) duradera?.completar();
    let detenida = false;
    return {
      ...urls,
      claveBackend: clave,
      ids,
      // with a lasting folder: whether this start made the database, and whether one was there that could not be kept
      nueva,
      rehecha: duradera?.rehecha ?? false,
      // the local profile with this instance's addresses, for a page built against it
      perfil: {
        ...perfilLocal, urlBackend: urls.urlBackend, apiSkiro: urls.apiSkiro, servicioAsistente: urls.servicioAsistente, claveBackend: clave,
        sitio: urls.sitio, urlInstaladorLinux: urls.sitio + new URL(perfilLocal.urlInstaladorLinux).pathname,
      },
      control: crearControl(urls.urlControl),
      async detener() {
        if (detenida) return;
        detenida = true;
        realtime.cerrar();
        await Promise.all(servidores.map((s) => new Promise((r) => { s.close(() => r()); s.closeAllConnections?.(); })));
        await feed.end().catch(() => {});
        await pool.end().catch(() => {});
        await base.detener();
      },
    };
  } catch (e) {
    for (const s of servidores) s.close();
    await feed?.end().catch(() => {});
    await pool.end().catch(() => {});
    await base.detener();
    throw e;
  }
}
