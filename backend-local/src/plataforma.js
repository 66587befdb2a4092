// The platform API: people search, push notices, external task assignees, and the file service
// (uploads under a message, references, signed links, selectable files).
import { ErrorHttp } from './http.js';
import { cabecerasArchivo, crearGuardia, decodificar, tipoServible } from './guardia.js';
import { enTransaccion } from './postgres.js';

export const LIMITE_ARCHIVO = 50 * 1024 * 1024;

export function analizarMultipart(buf, tipo) {
  const m = String(tipo ?? '').match(/boundary=(?:"([^"]+)"|([^;]+))/i);
  if (!m) throw new ErrorHttp(400, { error: 'multipart_invalido', message: 'multipart body without boundary' });
  const limite = Buffer.from('--' + (m[1] ?? m[2]).trim());
  const partes = [];
  let i = buf.indexOf(limite);
  if (i < 0) throw new ErrorHttp(400, { error: 'multipart_invalido', message: 'boundary not found' });
  for (;;) {
    i += limite.length;
    if (buf.subarray(i, i + 2).toString() === '--') break;
    i += 2; // CRLF after the boundary
    const finCab = buf.indexOf('\r\n\r\n', i);
    if (finCab < 0) throw new ErrorHttp(400, { error: 'multipart_invalido', message: 'part without headers' });
    const cab = {};
    for (const linea of buf.subarray(i, finCab).toString('utf8').split('\r\n')) {
      const d = linea.indexOf(':');
      if (d > 0) cab[linea.slice(0, d).trim().toLowerCase()] = linea.slice(d + 1).trim();
    }
    const sig = buf.indexOf(Buffer.concat([Buffer.from('\r\n'), limite]), finCab + 4);
    if (sig < 0) throw new ErrorHttp(400, { error: 'multipart_invalido', message: 'unterminated part' });
    const disp = cab['content-disposition'] ?? '';
    const nombre = disp.match(/\bname="([^"]*)"/)?.[1];
    const archivo = disp.match(/\bfilename="([^"]*)"/)?.[1];
    partes.push({ nombre, archivo, tipo: cab['content-type'], datos: buf.subarray(finCab + 4, sig) });
    i = sig + 2;
  }
  return partes;
}

// Media players seek with byte ranges: one range of a stored file, else the whole file.
export function conRango(rango, datos, cabeceras) {
  const cab = { ...cabeceras, 'Accept-Ranges': 'bytes' };
  const m = /^bytes=(\d*)-(\d*)$/.exec(String(rango ?? '').trim());
  if (!m || (m[1] === '' && m[2] === '')) return { estado: 200, cuerpo: datos, cabeceras: cab };
  const n = datos.length;
  let desde, hasta;
  if (m[1] === '') {
    desde = Math.max(0, n - Number(m[2]));
    hasta = n - 1;
  } else {
    desde = Number(m[1]);
    hasta = m[2] === '' ? n - 1 : Math.min(Number(m[2]), n - 1);
  }
  if (desde >= n || desde > hasta)
    return { estado: 416, cuerpo: '', cabeceras: { ...cab, 'Content-Range': `bytes */${n}` } };
  return {
    estado: 206,
    cuerpo: datos.subarray(desde, hasta + 1),
    cabeceras: { ...cab, 'Content-Range': `bytes ${desde}-${hasta}/${n}` },
  };
}

// eslint-disable-next-line no-control-regex
const NO_EN_NOMBRE = /[\u0000-\u001f\u007f/\\]/g;

// A file's name as given, without path separators or control characters (it names a download)
function nombreArchivo(n) {
  const limpio = String(n ?? '')
    .replace(NO_EN_NOMBRE, '_')
    .trim();
  return limpio && limpio !== '.' && limpio !== '..' ? limpio : 'archivo';
}

const escaparLike = (s) => s.replace(/[\\%_]/g, (c) => '\\' + c);
const esUuid = (s) => /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(String(s));

export function crearPlataforma({ pool, auth, baseApi, avisos, reglas = true }) {
  const guardia = crearGuardia({ pool, reglas });
  const puede = (ctx, expr, params) => guardia.puede(ctx.claims, ctx.institucion, expr, params);
  const requerido = (cond, codigo, estado = 400) => {
    if (!cond) throw new ErrorHttp(estado, { error: codigo });
  };

  function vistaReferencia(r) {
    return {
      id: r.id,
      status: r.status,
      provider: r.provider,
      source_file_id: r.source_file_id,
      storage_file_id: r.storage_file_id,
      storage_path: r.storage_path,
      bucket: r.bucket,
      file_size: r.file_size == null ? null : Number(r.file_size),
      mime_type: r.mime_type,
      entity_type: r.entity_type,
      entity_id: r.entity_id,
    };
  }
  const consultaReferencia = `select r.*, a.storage_path, a.bucket, a.file_size, a.mime_type
    from interno.referencias r left join interno.archivos a on a.id = r.storage_file_id`;

  async function enlaceArchivo(archivoId, segundos = 3600) {
    const token = await auth.firmarTemporal(
      { archivo: archivoId },
      Math.min(Math.max(Number(segundos) || 3600, 1), 7 * 86400),
    );
    return `${baseApi()}/archivos/${encodeURIComponent(archivoId)}?token=${token}`;
  }

  async function guardarArchivo(
    c,
    { institucion, proveedor = 'supabase', nombre, tipo, datos, bucket, ruta, dueno = null },
  ) {
    await c.query(
      `insert into interno.objetos (bucket, ruta, tipo, datos, dueno) values ($1, $2, $3, $4, $5)
                   on conflict (bucket, ruta) do update set tipo = excluded.tipo, datos = excluded.datos`,
      [bucket, ruta, tipo, datos, dueno],
    );
    const r = await c.query(
      `insert into interno.archivos (institution_id, provider, file_name, mime_type, file_size, bucket, storage_path)
                             values ($1, $2, $3, $4, $5, $6, $7) returning *`,
      [institucion, proveedor, nombre, tipo, datos.length, bucket, ruta],
    );
    return r.rows[0];
  }

  const transaccion = (fn) => enTransaccion(pool, fn);

  async function subir(ctx, mensajeId) {
    const partes = analizarMultipart(ctx.cuerpo, ctx.cabeceras['content-type']);
    const archivo = partes.find((p) => p.nombre === 'file');
    const upload = partes.find((p) => p.nombre === 'upload_id')?.datos.toString('utf8');
    requerido(archivo && archivo.archivo !== undefined, 'file_required');
    requerido(upload, 'upload_id_required');
    requerido(!archivo.tipo || tipoServible(archivo.tipo), 'invalid_mime_type');
    requerido(archivo.datos.length <= LIMITE_ARCHIVO, 'payload_too_large', 413);
    // only the sender stores a file under a message, and the file belongs to the message's company
    requerido(await puede(ctx, 'interno.mensaje_propio($1)', [mensajeId]), 'message_not_found', 404);
    const chat = await pool.query(
      'select t.institution_id from chat_messages m join chat_threads t on t.id = m.thread_id where m.id = $1',
      [mensajeId],
    );
    return transaccion(async (c) => {
      // the same upload id again reuses the completed reference instead of storing a second copy
      await c.query('select pg_advisory_xact_lock(hashtext($1))', [`subida:${mensajeId}:${upload}`]);
      const previa = await c.query(
        `${consultaReferencia} where r.entity_type = 'chat_message' and r.entity_id = $1 and r.upload_id = $2 and r.status = 'completed'`,
        [mensajeId, upload],
      );
      if (previa.rows.length) {
        const r = previa.rows[0];
        return {
          estado: 200,
          cuerpo: {
            status: 'completed',
            id: r.id,
            storage_file_id: r.storage_file_id,
            storage_path: r.storage_path,
            bucket: r.bucket,
            file_size: Number(r.file_size),
          },
        };
      }
      const nombre = nombreArchivo(archivo.archivo);
      const a = await guardarArchivo(c, {
        institucion: chat.rows[0]?.institution_id ?? null,
        nombre,
        tipo: archivo.tipo || 'application/octet-stream',
        dueno: ctx.claims.sub,
        datos: Buffer.from(archivo.datos),
        bucket: 'chat-attachments',
        ruta: `chat_message/${mensajeId}/${Date.now()}-${nombre}`,
      });
      const r = await c.query(
        `insert into interno.referencias (status, provider, source_file_id, storage_file_id, entity_type, entity_id, upload_id)
                               values ('completed', 'supabase', $1::text, $1::uuid, 'chat_message', $2, $3) returning id`,
        [a.id, mensajeId, upload],
      );
      return {
        estado: 200,
        cuerpo: {
          status: 'completed',
          id: r.rows[0].id,
          storage_file_id: a.id,
          storage_path: a.storage_path,
          bucket: a.bucket,
          file_size: Number(a.file_size),
        },
      };
    });
  }

  // A chat attachment whose last reference went to the trash is deleted for good: its bytes go, and
  // its row stays only as the target of the trashed references.
  async function borrarSiHuerfano(c, archivoId) {
    const a = await c.query(
      `update interno.archivos a set borrado = now() where a.id = $1 and a.bucket = 'chat-attachments' and a.borrado is null
        and not exists (select 1 from interno.referencias r where r.storage_file_id = a.id and r.status <> 'trash')
      returning bucket, storage_path`,
      [archivoId],
    );
    if (a.rows.length)
      await c.query('delete from interno.objetos where bucket = $1 and ruta = $2', [
        a.rows[0].bucket,
        a.rows[0].storage_path,
      ]);
  }

  async function manejar(ctx) {
    const { metodo, ruta, consulta } = ctx;
    const segs = ruta
      .split('/')
      .slice(1)
      .map((s) => decodificar(s));
    const json = () => {
      requerido(ctx.json && typeof ctx.json === 'object' && !Array.isArray(ctx.json), 'json_object_required');
      return ctx.json;
    };

    // signed file links this API hands out carry their own token
    if (metodo === 'GET' && segs[0] === 'archivos' && segs.length === 2) {
      const t = await auth.verificarTemporal(consulta.get('token') ?? '');
      if (!t || t.archivo !== segs[1]) throw new ErrorHttp(403, { error: 'invalid_signature' });
      const r = await pool.query(
        `select o.tipo, o.datos, a.file_name from interno.archivos a
                                  join interno.objetos o on o.bucket = a.bucket and o.ruta = a.storage_path where a.id = $1 and a.borrado is null`,
        [segs[1]],
      );
      requerido(r.rows.length, 'not_found', 404);
      return conRango(ctx.cabeceras.range, r.rows[0].datos, {
        ...cabecerasArchivo(r.rows[0].tipo, r.rows[0].file_name),
        'Cache-Control': 'private, max-age=3600',
      });
    }
    if (!ctx.claims) throw new ErrorHttp(401, { error: 'unauthorized', message: 'A valid bearer token is required' });

    if (metodo === 'GET' && ruta === '/users/search') {
      // a person disabled (or with no enabled company left) searches nobody
      requerido(await puede(ctx, 'cardinality((select interno.mis_empresas())::uuid[]) > 0'), 'forbidden', 403);
      const texto = (consulta.get('q') ?? '').trim();
      const limite = Math.min(Math.max(parseInt(consulta.get('limit') ?? '15', 10) || 15, 1), 50);
      if (!texto) return { estado: 200, cuerpo: [] };
      const excluir = consulta.get('exclude_institution_id');
      const r = await pool.query(
        `select id, name, email, institution_id from qo_users
         where coalesce(enabled, true) and (name ilike $1 or email ilike $1)
           and ($2::text is null or institution_id::text <> $2) order by name limit $3`,
        ['%' + escaparLike(texto) + '%', excluir || null, limite],
      );
      return { estado: 200, cuerpo: r.rows };
    }
    if (
      metodo === 'POST' &&
      segs[0] === 'push' &&
      segs.length === 2 &&
      ['chat', 'chat-member-added', 'task'].includes(segs[1])
    ) {
      requerido(
        await puede(ctx, 'interno.aviso_permitido($1, $2::jsonb)', [segs[1], JSON.stringify(json())]),
        'forbidden',
        403,
      );
      avisos.push({
        tipo: segs[1],
        cuerpo: json(),
        institucion: ctx.institucion ?? null,
        autor: ctx.claims.sub,
        momento: new Date().toISOString(),
      });
      if (avisos.length > 1000) avisos.splice(0, avisos.length - 1000);
      return { estado: 202, cuerpo: { status: 'queued' } };
    }
    if (metodo === 'POST' && ruta === '/tasks/external/resolve') {
      const email = json().email;
      requerido(typeof email === 'string' && email.includes('@'), 'email_required', 422);
      const r = await pool.query(
        `select id, institution_id from qo_users where lower(email) = lower($1) and coalesce(enabled, true)
                                  order by created_at limit 1`,
        [email.trim()],
      );
      if (!r.rows.length) return { estado: 200, cuerpo: { account: null } };
      const u = r.rows[0];
      const kind = ctx.institucion && u.institution_id === ctx.institucion ? 'same_company' : 'other_company';
      return { estado: 200, cuerpo: { account: { kind, institution_id: u.institution_id, user_id: u.id } } };
    }
    if (metodo === 'POST' && segs[0] === 'tasks' && segs.length === 3 && segs[2] === 'external-assignee') {
      const b = json();
      requerido(typeof b.email === 'string' && /^[^@\s]+@[^@\s]+\.[^@\s]+$/.test(b.email), 'invalid_email', 422);
      requerido(typeof b.name === 'string' && b.name.trim(), 'name_required', 422);
      requerido(esUuid(segs[1]), 'task_not_found', 404);
      // the task's creator invites its assignee
      requerido(
        await puede(
          ctx,
          `interno.tarea_visible($1) and exists (select 1 from app_tasks k where k.id = $1
        and k.user_id = any ((select interno.mis_usuarios())::uuid[]))`,
          [segs[1]],
        ),
        'task_not_found',
        404,
      );
      return { estado: 200, cuerpo: { status: 'invited', task_id: segs[1], email: b.email.toLowerCase() } };
    }

    // file service
    if (segs[0] === 'storage') {
      if (
        metodo === 'POST' &&
        segs[1] === 'families' &&
        segs[2] === 'chat_message' &&
        segs.length === 5 &&
        segs[4] === 'upload'
      ) {
        requerido(esUuid(segs[3]), 'invalid_entity_id');
        return subir(ctx, segs[3]);
      }
      if (segs[1] === 'families' && segs[2] === 'references') {
        if (metodo === 'GET' && segs.length === 3) {
          const tipo = consulta.get('entity_type'),
            id = consulta.get('entity_id');
          requerido(tipo && id, 'entity_required');
          // a message the caller may not read (or one gone) has no references for him
          if (!(tipo === 'chat_message' && esUuid(id) && (await puede(ctx, 'interno.mensaje_legible($1)', [id]))))
            return { estado: 200, cuerpo: { items: [] } };
          const r = await pool.query(
            `${consultaReferencia} where r.entity_type = $1 and r.entity_id = $2 and r.status <> 'trash' order by r.creada`,
            [tipo, id],
          );
          return { estado: 200, cuerpo: { items: r.rows.map(vistaReferencia) } };
        }
        if (metodo === 'POST' && segs.length === 3) {
          const b = json();
          requerido(
            b.entity_type === 'chat_message' && typeof b.entity_id === 'string' && b.entity_id,
            'entity_required',
          );
          requerido(typeof b.source_file_id === 'string' && esUuid(b.source_file_id), 'file_not_found', 404);
          // linking needs the sender's own message and a file the sender may read (forwarding: the source's chat)
          requerido(
            esUuid(b.entity_id) && (await puede(ctx, 'interno.mensaje_propio($1)', [b.entity_id])),
            'entity_not_found',
            404,
          );
          requerido(await puede(ctx, 'interno.archivo_legible($1)', [b.source_file_id]), 'file_not_found', 404);
          const a = await pool.query('select id, provider from interno.archivos where id = $1', [b.source_file_id]);
          requerido(a.rows.length, 'file_not_found', 404);
          // a message holds one file reference
          const ya = await pool.query(
            `select 1 from interno.referencias where entity_type = 'chat_message' and entity_id = $1 and status <> 'trash'`,
            [b.entity_id],
          );
          requerido(!ya.rows.length, 'reference_exists', 409);
          const r = await pool.query(
            `insert into interno.referencias (status, provider, source_file_id, storage_file_id, entity_type, entity_id)
                                      values ('completed', $1, $2::text, $2::uuid, $3, $4) returning id`,
            [b.provider ?? a.rows[0].provider, a.rows[0].id, b.entity_type, b.entity_id],
          );
          const v = await pool.query(`${consultaReferencia} where r.id = $1`, [r.rows[0].id]);
          return { estado: 201, cuerpo: vistaReferencia(v.rows[0]) };
        }
        if (segs.length >= 4) {
          requerido(esUuid(segs[3]), 'reference_not_found', 404);
          const v = await pool.query(`${consultaReferencia} where r.id = $1 and r.status <> 'trash'`, [segs[3]]);
          requerido(v.rows.length, 'reference_not_found', 404);
          const ref = v.rows[0];
          const mensaje = ref.entity_type === 'chat_message' && esUuid(ref.entity_id) ? ref.entity_id : null;
          if (metodo === 'GET' && segs.length === 5 && segs[4] === 'open') {
            requerido(
              mensaje &&
                (await puede(ctx, 'interno.mensaje_legible($1) and interno.archivo_legible($2)', [
                  mensaje,
                  ref.storage_file_id,
                ])),
              'reference_not_found',
              404,
            );
            return { estado: 200, cuerpo: { url: await enlaceArchivo(ref.storage_file_id) } };
          }
          if (metodo === 'DELETE' && segs.length === 4) {
            // only the message's sender trashes its reference
            requerido(
              mensaje && (await puede(ctx, 'interno.mensaje_propio($1)', [mensaje])),
              'reference_not_found',
              404,
            );
            await transaccion(async (c) => {
              await c.query(`update interno.referencias set status = 'trash' where id = $1`, [segs[3]]);
              await borrarSiHuerfano(c, ref.storage_file_id);
            });
            return { estado: 200, cuerpo: { status: 'trash', id: segs[3] } };
          }
        }
      }
      if (metodo === 'POST' && segs[1] === 'signed-url' && segs.length === 2) {
        const b = json();
        requerido(esUuid(b.file_id), 'file_not_found', 404);
        requerido(await puede(ctx, 'interno.archivo_legible($1)', [b.file_id]), 'file_not_found', 404);
        return { estado: 200, cuerpo: { url: await enlaceArchivo(b.file_id, b.expires_in) } };
      }
      if (metodo === 'GET' && segs[1] === 'selectable-files' && segs.length === 2) {
        const proveedor = consulta.get('provider');
        requerido(['supabase', 'google_drive'].includes(proveedor), 'invalid_provider');
        const limite = Math.min(Math.max(parseInt(consulta.get('limit') ?? '50', 10) || 50, 1), 100);
        const desde = Math.max(parseInt(consulta.get('cursor') ?? '0', 10) || 0, 0);
        // the reachable companies' cloud files and the attachments of messages the caller may read
        const r = await guardia.bajo(ctx.claims, ctx.institucion, (c) =>
          c.query(
            `select id, file_name, mime_type, file_size, provider from interno.archivos a
                                    where provider = $1 and borrado is null and ${reglas ? 'interno.archivo_legible(a.id)' : 'true'}
                                    order by creado desc, id limit $2 offset $3`,
            [proveedor, limite + 1, desde],
          ),
        );
        const items = r.rows.slice(0, limite).map((x) => ({ ...x, file_size: Number(x.file_size) }));
        return { estado: 200, cuerpo: { items, next_cursor: r.rows.length > limite ? String(desde + limite) : null } };
      }
    }
    throw new ErrorHttp(404, { error: 'not_found', message: 'No such route' });
  }

  return { manejar, guardarArchivo, transaccion };
}
