// The control API of an instance (control-cliente.js calls it): the reset between tests, seeding,
// fault rules, the request log, pushes, and rows written as a person or as the service.
import crypto from 'node:crypto';
import http from 'node:http';
import { ErrorHttp, leerCuerpo, responder } from './http.js';
import { CABECERA_CONTROL } from './control-cliente.js';
import { errorDePostgres, ErrorRest } from './rest.js';
import { datosDemo } from './demo.js';
import { LIMITE_SUBIDA } from './servicio.js';

export function crearServidorControl({
  pool,
  catalogo,
  reglas,
  auth,
  rest,
  realtime,
  asistente,
  plataforma,
  sembrador,
  fallos,
  registro,
  avisos,
  demos,
  secreto,
}) {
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
    fallos.vaciar();
    registro.vaciar();
    avisos.length = 0;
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
    const u = await pool.query(
      'select u.name, a.email from qo_users u left join interno.usuarios_auth a on a.id = u.auth_id where u.id::text = $1',
      [personaId],
    );
    if (!u.rows.length) throw new ErrorHttp(404, { error: 'la persona no existe' });
    if (!u.rows[0].email) throw new ErrorHttp(400, { error: 'la persona no tiene cuenta' });
    const sesion = await auth.sesionDe(u.rows[0].email);
    const claims = await auth.verificar(sesion.access_token);
    const comoEl = (metodo, ruta, consulta, json, cabeceras = {}) =>
      rest.manejar({
        metodo,
        ruta,
        consulta: new URLSearchParams(consulta),
        json,
        claims,
        cabeceras: { prefer: 'return=representation', ...cabeceras },
      });
    try {
      return await fn(comoEl, u.rows[0]);
    } finally {
      await auth.salir(claims, 'local');
    }
  }

  async function control({ req, url, cuerpo }) {
    const m = req.method,
      r = url.pathname;
    const b = cuerpo.length ? JSON.parse(cuerpo.toString('utf8')) : {};
    const ok = (c, estado = 200) => ({ estado, cuerpo: c });
    if (m === 'GET' && r === '/salud') return ok({ ok: true, conexiones: realtime.conexiones() });
    if (m === 'POST' && r === '/reiniciar') return ok({ ids: await reiniciar(!!b.demo) });
    if (m === 'POST' && r === '/sembrar') return ok({ ids: await sembrador.sembrar(b) });
    if (m === 'GET' && r === '/fallos') return ok({ reglas: fallos.listar() });
    if (m === 'POST' && r === '/fallos') return ok({ id: fallos.agregar(b) });
    if (m === 'DELETE' && r === '/fallos') {
      fallos.vaciar();
      return ok({});
    }
    if (m === 'DELETE' && r.startsWith('/fallos/')) {
      fallos.quitar(Number(r.slice(8)));
      return ok({});
    }
    if (m === 'GET' && r === '/registro') {
      const q = url.searchParams;
      return ok({
        entradas: registro.listar({
          desde: Number(q.get('desde') ?? 0),
          servicio: q.get('servicio'),
          metodo: q.get('metodo'),
          ruta: q.get('ruta'),
        }),
        ultimo: registro.ultimo(),
      });
    }
    if (m === 'GET' && r === '/preflights') return ok({ preflights: registro.preflights() });
    if (m === 'DELETE' && r === '/registro') {
      registro.vaciar();
      return ok({});
    }
    if (m === 'POST' && r === '/difundir') {
      const canal = b.canal ?? (b.usuario ? `chat:usuario:${b.usuario}` : null);
      if (!canal) throw new ErrorHttp(400, { error: 'usuario o canal requerido' });
      // the service speaks on a person's private topic; other channels are public
      return ok({
        entregados: realtime.difundir(canal, b.evento ?? 'aviso', b.payload ?? {}, canal.startsWith('chat:usuario:')),
      });
    }
    if (m === 'POST' && r === '/sesion') return ok(await auth.sesionDe(b.email));
    // an account deleted by its company: its sessions go with it
    if (m === 'DELETE' && r.startsWith('/cuentas/')) {
      const x = await pool.query('delete from interno.usuarios_auth where lower(email) = lower($1) returning id', [
        decodeURIComponent(r.slice('/cuentas/'.length)),
      ]);
      return ok({ borradas: x.rowCount });
    }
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
        const x = await comoEl(
          'POST',
          'chat_messages',
          '',
          {
            ...(b.id ? { id: b.id } : {}),
            thread_id: b.thread_id,
            sender_id: b.sender_id,
            sender_name: u.name,
            message_type: b.message_type ?? 'text',
            content: b.content,
            metadata: b.metadata ?? null,
          },
          { accept: 'application/vnd.pgrst.object+json' },
        );
        const fila = JSON.parse(x.cuerpo);
        if ((b.message_type ?? 'text') !== 'system') {
          await comoEl(
            'PATCH',
            'chat_threads',
            { id: 'eq.' + b.thread_id },
            {
              last_message_at: fila.created_at,
              last_message: String(b.content ?? '').slice(0, 100),
              last_sender_name: u.name,
            },
          );
        }
        return ok(fila, 201);
      });
    }
    // any table as one person, with that person's own session and under the same rules
    const como = r.match(/^\/como\/([^/]+)\/filas\/([^/]+)$/);
    if (como) {
      const json = ['POST', 'PATCH'].includes(m)
        ? cuerpo.length
          ? JSON.parse(cuerpo.toString('utf8'))
          : undefined
        : undefined;
      return comoUsuario(decodeURIComponent(como[1]), async (comoEl) => {
        const x = await comoEl(
          m,
          como[2],
          url.searchParams,
          json,
          req.headers['x-skiro-institution-id']
            ? { 'x-skiro-institution-id': req.headers['x-skiro-institution-id'] }
            : {},
        );
        return { estado: x.estado, cuerpo: x.cuerpo, cabeceras: { 'Content-Type': 'application/json' } };
      });
    }
    if (m === 'POST' && r === '/whatsapp/mensajes') return ok(await sembrador.mensajePuente(b), 201);
    if (m === 'POST' && r === '/whatsapp/telefonos') {
      await pool.query(
        `insert into interno.telefonos_whatsapp (person_id, phone_e164) values ($1, $2)
                        on conflict (person_id) do update set phone_e164 = excluded.phone_e164`,
        [b.person_id, b.phone_e164],
      );
      return ok({});
    }
    if (m === 'POST' && r === '/whatsapp/grupos') {
      await pool.query(
        `insert into interno.grupos_whatsapp (jid, institution_id, name) values ($1, $2, $3)
                        on conflict (jid) do update set institution_id = excluded.institution_id, name = excluded.name`,
        [b.jid, b.institution_id, b.name],
      );
      return ok({});
    }
    if (m === 'GET' && r === '/avisos') return ok({ avisos });
    // the file store as it stands (bytes by their digest), to see that a refused request changed nothing
    if (m === 'GET' && r === '/almacen') {
      const [o, a, f] = await Promise.all([
        pool.query(
          "select bucket, ruta, tipo, encode(sha256(datos), 'hex') as huella, dueno from interno.objetos order by bucket, ruta",
        ),
        pool.query('select * from interno.archivos order by id'),
        pool.query('select * from interno.referencias order by id'),
      ]);
      return ok({ objetos: o.rows, archivos: a.rows, referencias: f.rows });
    }
    if (m === 'GET' && r === '/notificaciones')
      return ok({ notificaciones: (await pool.query('select * from interno.notificaciones order by creada')).rows });
    if (m === 'GET' && r === '/instalaciones')
      return ok({ instalaciones: (await pool.query('select * from interno.instalaciones order by actualizada')).rows });
    if (m === 'POST' && r === '/archivos') {
      const datos = Buffer.from(b.base64 ?? '', 'base64');
      const a = await plataforma.transaccion((c) =>
        plataforma.guardarArchivo(c, {
          institucion: b.institution_id ?? null,
          proveedor: b.provider ?? 'supabase',
          nombre: b.file_name,
          tipo: b.mime_type ?? 'application/octet-stream',
          datos,
          bucket: b.bucket ?? (b.provider === 'google_drive' ? 'google-drive' : 'files'),
          ruta: b.storage_path ?? `files/${Date.now()}-${b.file_name}`,
        }),
      );
      return ok({ id: a.id, storage_path: a.storage_path, bucket: a.bucket }, 201);
    }
    // a completed reference made by the file service itself, as another client's upload leaves it
    if (m === 'POST' && r === '/referencias') {
      const x = await pool.query(
        `insert into interno.referencias (status, provider, source_file_id, storage_file_id, entity_type, entity_id, upload_id)
          values ('completed', $1, $2::text, $2::uuid, $3, $4, $5) returning id`,
        [b.provider ?? 'supabase', b.source_file_id, b.entity_type ?? 'chat_message', b.entity_id, b.upload_id ?? null],
      );
      return ok({ id: x.rows[0].id }, 201);
    }
    // any table, as the service itself (acting as any user; writes raise realtime changes)
    if (r.startsWith('/filas/')) {
      const json = ['POST', 'PATCH'].includes(m)
        ? cuerpo.length
          ? JSON.parse(cuerpo.toString('utf8'))
          : undefined
        : undefined;
      const cab = { ...req.headers, prefer: req.headers.prefer ?? 'return=representation' };
      const x = await rest.manejar({
        metodo: m,
        ruta: r.slice('/filas/'.length),
        consulta: url.searchParams,
        cabeceras: cab,
        json,
        claims: { role: 'service_role' },
      });
      return { estado: x.estado, cuerpo: x.cuerpo, cabeceras: { 'Content-Type': 'application/json' } };
    }
    return { estado: 404, cuerpo: { error: 'ruta de control desconocida' } };
  }
  // Only test code of this instance gets in: not a page the developer has open (no Origin, the
  // instance's own Host, so a name rebound to loopback does not reach it; JSON only, which a page
  // cannot send without a preflight this server never answers), nor another local program (the
  // secret made at start, handed only to whoever started the instance).
  const clave = Buffer.from(String(secreto ?? ''));
  function rechazo(req) {
    const puerto = servControl.address()?.port;
    const hosts = ['127.0.0.1', 'localhost', '[::1]'].map((h) => `${h}:${puerto}`);
    if (!hosts.includes(String(req.headers.host ?? '').toLowerCase()))
      return { estado: 403, cuerpo: { error: 'host_refused' } };
    if (req.headers.origin !== undefined) return { estado: 403, cuerpo: { error: 'origin_refused' } };
    const dada = Buffer.from(String(req.headers[CABECERA_CONTROL] ?? ''));
    if (!clave.length || dada.length !== clave.length || !crypto.timingSafeEqual(dada, clave))
      return { estado: 401, cuerpo: { error: 'control_key_required' } };
    const tipo = String(req.headers['content-type'] ?? '')
      .split(';')[0]
      .trim()
      .toLowerCase();
    if (req.method !== 'GET' && req.method !== 'HEAD' && tipo !== 'application/json')
      return { estado: 415, cuerpo: { error: 'json_required' } };
    return null;
  }

  const servControl = http.createServer(async (req, res) => {
    try {
      const fuera = rechazo(req);
      if (fuera) return responder(res, fuera.estado, fuera.cuerpo);
      const url = new URL(req.url, 'http://localhost');
      const cuerpo = await leerCuerpo(req, LIMITE_SUBIDA);
      const r = await control({ req, url, cuerpo });
      responder(res, r.estado, r.cuerpo, r.cabeceras);
    } catch (e) {
      const x = e instanceof ErrorHttp ? { estado: e.estado, cuerpo: e.cuerpo } : errorDePostgres(e);
      if (!(e instanceof ErrorHttp) && !(e instanceof ErrorRest) && !e?.code)
        x.cuerpo = { error: String(e?.message ?? e) };
      responder(res, e?.estado ?? x.estado, x.cuerpo);
    }
  });

  return servControl;
}
