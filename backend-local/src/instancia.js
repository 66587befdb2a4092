// One stand-in instance: a private PostgreSQL and the four loopback servers (backend, platform API,
// assistant service, control API). Tests start their own; demo.sh starts one on the profile's ports.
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
import { BASE_EXTENSIONES, crearEsquema, modulosDe } from './extensiones.js';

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

function analizarJson(buf) {
  if (!buf.length) return undefined;
  try { return JSON.parse(buf.toString('utf8')); } catch { throw new ErrorRest(400, 'PGRST102', 'Empty or invalid json'); }
}

// `extensiones`: a folder holding esquema.d, semilla.d and demo.d in place of this one's.
export async function iniciarInstancia({
  demo = false, puertos = {}, clave = CLAVE_LOCAL, host = '127.0.0.1', depurar = false, extensiones = BASE_EXTENSIONES,
} = {}) {
  const semillas = await modulosDe('semilla.d', extensiones);
  const demos = await modulosDe('demo.d', extensiones);
  const base = await iniciarPostgres();
  const pool = new pg.Pool({ host: base.host, user: base.usuario, database: base.base, max: 24 });
  pool.on('error', () => {});
  let servidores = [];
  let feed;
  try {
    await crearEsquema(pool, extensiones);
    const catalogo = await leerCatalogo(pool);
    const urls = {};
    const registro = crearRegistro();
    const fallos = crearFallos();
    const avisos = [];
    const auth = crearAuth({ pool, emisor: () => `${urls.urlBackend}/auth/v1` });
    const rest = crearRest({ pool, catalogo });
    const realtime = crearRealtime({ auth, clave, catalogo, pool, registrar: (e) => registro.anotar(e) });
    const plataforma = crearPlataforma({ pool, auth, baseApi: () => urls.apiSkiro, avisos });
    const asistente = crearAsistente({ pool });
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
          for (const c of r.rows) realtime.entregarCambio(c);
        } while (otraVez);
      } catch { /* connection closing */ } finally { drenando = false; }
    };
    feed.on('notification', drenar);
    feed.on('error', () => {});
    await feed.query('listen interno_cambios');

    async function credenciales(req) {
      const autorizacion = req.headers.authorization ?? '';
      const token = autorizacion.startsWith('Bearer ') ? autorizacion.slice(7).trim() : null;
      if (!token || token === clave) return { token: null, claims: null };
      return { token, claims: await auth.verificar(token) };
    }

    // Wraps one service: CORS, body, log, faults, errors.
    function servicio(nombre, manejar, { limite = LIMITE_JSON, sitio = () => ({}) } = {}) {
      return async (req, res) => {
        const url = new URL(req.url, 'http://localhost');
        const cors = cabecerasCors(req);
        if (req.method === 'OPTIONS') return preflight(req, res);
        const entrada = registro.anotar({ servicio: nombre, metodo: req.method, ruta: url.pathname, consulta: url.search, cabeceras: { ...req.headers }, cuerpo: '' });
        res.on('finish', () => { entrada.estado = res.statusCode; });
        try {
          const cuerpo = await leerCuerpo(req, typeof limite === 'function' ? limite(url) : limite);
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
      const { token, claims } = await credenciales(req);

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
        for (const m of b.messages) realtime.difundir(m.topic, m.event, m.payload ?? {});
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
      const partes = (pref) => {
        const s = decodeURIComponent(resto.slice(pref.length));
        const i = s.indexOf('/');
        if (i <= 0 || i === s.length - 1 || s.split('/').some((x) => x === '..' || x === '.')) throw error(400, 'invalid_key', 'Invalid key');
        return { bucket: s.slice(0, i), ruta: s.slice(i + 1) };
      };
      if (resto.startsWith('/object/sign/') && metodo === 'GET') {
        const { bucket, ruta } = partes('/object/sign/');
        const t = await auth.verificarTemporal(url.searchParams.get('token') ?? '');
        if (!t || t.url !== `${bucket}/${ruta}`) throw error(400, 'InvalidSignature', 'invalid signature');
        const r = await pool.query('select tipo, datos from interno.objetos where bucket = $1 and ruta = $2', [bucket, ruta]);
        if (!r.rows.length) throw error(404, 'not_found', 'Object not found');
        return { estado: 200, cuerpo: r.rows[0].datos, cabeceras: { 'Content-Type': r.rows[0].tipo, 'Cache-Control': 'max-age=3600' } };
      }
      if (token && !claims) throw error(400, 'InvalidJWT', 'jwt expired or invalid');
      if (!claims) throw error(400, 'Unauthorized', 'headers must have required property \'authorization\'');
      if (resto.startsWith('/object/sign/') && metodo === 'POST') {
        const { bucket, ruta } = partes('/object/sign/');
        const b = analizarJson(cuerpo) ?? {};
        const segundos = Number(b.expiresIn);
        if (!Number.isFinite(segundos) || segundos < 1) throw error(400, 'invalid_expiry', 'expiresIn must be a positive number');
        const r = await pool.query('select 1 from interno.objetos where bucket = $1 and ruta = $2', [bucket, ruta]);
        if (!r.rows.length) throw error(404, 'not_found', 'Object not found');
        const firma = await auth.firmarTemporal({ url: `${bucket}/${ruta}` }, Math.min(segundos, 7 * 86400));
        return { estado: 200, cuerpo: { signedURL: `/object/sign/${bucket}/${ruta}?token=${firma}` } };
      }
      if (resto.startsWith('/object/authenticated/') && metodo === 'GET') {
        const { bucket, ruta } = partes('/object/authenticated/');
        const r = await pool.query('select tipo, datos from interno.objetos where bucket = $1 and ruta = $2', [bucket, ruta]);
        if (!r.rows.length) throw error(404, 'not_found', 'Object not found');
        return { estado: 200, cuerpo: r.rows[0].datos, cabeceras: { 'Content-Type': r.rows[0].tipo } };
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
        const reemplazar = metodo === 'PUT' || String(req.headers['x-upsert']) === 'true';
        const r = await pool.query(`insert into interno.objetos (bucket, ruta, tipo, datos) values ($1, $2, $3, $4)
            on conflict (bucket, ruta) do ${reemplazar ? 'update set tipo = excluded.tipo, datos = excluded.datos, creado = now()' : 'nothing'} returning ruta`,
        [bucket, ruta, tipo, datos]);
        if (!r.rows.length) throw error(409, 'Duplicate', 'The resource already exists');
        return { estado: 200, cuerpo: { Key: `${bucket}/${ruta}`, Id: `${bucket}/${ruta}` } };
      }
      throw error(404, 'not_found', 'Not found');
    }

    const servBackend = http.createServer(servicio('backend', backend, {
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
      const { claims } = await credenciales(req);
      const tipo = req.headers['content-type'] ?? '';
      let json;
      if (/json/i.test(tipo) && cuerpo.length) {
        try { json = JSON.parse(cuerpo.toString('utf8')); } catch { throw new ErrorHttp(400, { error: 'invalid_json' }); }
      }
      const inst = req.headers['x-skiro-institution-id'];
      return manejar({ metodo: req.method, ruta: url.pathname, consulta: url.searchParams, cabeceras: req.headers, cuerpo, json, claims,
        institucion: typeof inst === 'string' && inst ? inst : null });
    };
    const servApi = http.createServer(servicio('api', conContexto(plataforma.manejar), {
      limite: (url) => (url.pathname.endsWith('/upload') ? LIMITE_SUBIDA + HOLGURA_MULTIPART : LIMITE_JSON),
    }));
    const servAsistente = http.createServer(servicio('asistente', conContexto(asistente.manejar)));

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
      await pool.query(`truncate ${tablas.join(', ')}, interno.usuarios_auth, interno.sesiones, interno.tokens_refresco, interno.objetos,
        interno.archivos, interno.referencias, interno.instalaciones, interno.notificaciones, interno.grupos_whatsapp,
        interno.telefonos_whatsapp, interno.envios_whatsapp, interno.cambios restart identity cascade`);
      fallos.vaciar(); registro.vaciar(); avisos.length = 0;
      auth.fijarDuracion(3600);
      realtime.opciones.anteriorCompleto = false;
      asistente.opciones.anuncioFalla = false;
      asistente.opciones.fuenteGrupos = null;
      return conDemo ? sembrador.sembrar(datosDemo(undefined, demos)) : null;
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
        return ok({ entregados: realtime.difundir(canal, b.evento ?? 'aviso', b.payload ?? {}) });
      }
      if (m === 'POST' && r === '/sesion') return ok(await auth.sesionDe(b.email));
      if (m === 'POST' && r === '/auth') {
        if (b.duracion !== undefined) auth.fijarDuracion(Number(b.duracion));
        return ok({ duracion: auth.duracion() });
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
      // a message written by another person, as their client would write it
      if (m === 'POST' && r === '/mensajes') {
        const u = await pool.query('select name from qo_users where id = $1', [b.sender_id]);
        if (!u.rows.length) throw new ErrorHttp(404, { error: 'sender_id no existe' });
        const c = await pool.connect();
        try {
          await c.query('begin');
          const x = await c.query(`insert into chat_messages (id, thread_id, sender_id, sender_name, message_type, content, metadata)
              values (coalesce($1::uuid, gen_random_uuid()), $2, $3, $4, $5, $6, $7) returning *`,
          [b.id ?? null, b.thread_id, b.sender_id, u.rows[0].name, b.message_type ?? 'text', b.content, b.metadata ?? null]);
          if ((b.message_type ?? 'text') !== 'system') {
            await c.query('update chat_threads set last_message_at = $2, last_message = left($3, 100), last_sender_name = $4 where id = $1',
              [b.thread_id, x.rows[0].created_at, b.content, u.rows[0].name]);
          }
          await c.query('commit');
          return ok(x.rows[0], 201);
        } catch (e) { await c.query('rollback'); throw e; } finally { c.release(); }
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
    for (const s of servidores) { s.keepAliveTimeout = 5000; s.headersTimeout = 15000; }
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

    const ids = demo ? await sembrador.sembrar(datosDemo(undefined, demos)) : null;
    let detenida = false;
    return {
      ...urls,
      claveBackend: clave,
      ids,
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
