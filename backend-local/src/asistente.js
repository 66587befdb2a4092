// The assistant service: "/chat/ask" and the WhatsApp bridge under "/chat/whatsapp".
// The bridge writes chat_whatsapp_links / chat_whatsapp_people itself; realtime follows from the triggers.
import { ErrorHttp } from './http.js';
import { crearGuardia, decodificar } from './guardia.js';

const esUuid = (s) => /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i.test(String(s));
const html = (s) =>
  String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

export function crearAsistente({ pool, reglas = true }) {
  const guardia = crearGuardia({ pool, reglas });
  // anuncioFalla: the welcome notice fails, so new links come out paused.
  // fuenteGrupos: the groups answer's source; by default "member" when the company has groups, else "none".
  const opciones = { anuncioFalla: false, fuenteGrupos: null };

  // The caller must be a member of the chat (within the selected company) to act on it; linking,
  // relinking, unlinking and recognising people also need a company administrator among the chat's
  // members: the caller's member row is one of an administrator of the chat's company.
  async function chatPermitido(ctx, chatId, { administrador = false } = {}) {
    if (!esUuid(chatId)) throw new ErrorHttp(404, { error: 'thread_not_found' });
    const t = await pool.query('select id, institution_id, name from chat_threads where id = $1', [chatId]);
    if (!t.rows.length) throw new ErrorHttp(404, { error: 'thread_not_found' });
    const m = await guardia.bajo(ctx.claims, ctx.institucion, (c) =>
      c.query(
        `select m.user_id as id,
        exists (select 1 from qo_users u where u.id = m.user_id and u.institution_id = $2 and u.role = 'admin')
        or exists (select 1 from qo_user_institutions ui where ui.user_id = m.user_id and ui.institution_id = $2 and ui.enabled and ui.role = 'admin') as admin
      from chat_thread_members m
      where m.thread_id = $1 and m.user_id in (select u.id from qo_users u where u.auth_id = $3)
        ${guardia.reglas ? 'and m.thread_id = any ((select interno.mis_chats())::uuid[])' : ''}
      order by 2 desc limit 1`,
        [chatId, t.rows[0].institution_id, ctx.claims.sub],
      ),
    );
    if (!m.rows.length || (administrador && !m.rows[0].admin)) throw new ErrorHttp(403, { error: 'forbidden' });
    return { chat: t.rows[0], usuario: m.rows[0].id };
  }

  async function preguntar(ctx) {
    const b = ctx.json;
    if (!b || typeof b.question !== 'string' || !b.question.trim())
      throw new ErrorHttp(400, { error: 'question_required' });
    const { chat } = await chatPermitido(ctx, b.thread_id);
    const r = await pool.query(
      `select
        (select count(*)::int from chat_messages where thread_id = $1 and message_type <> 'system') as mensajes,
        (select count(*)::int from app_tasks where thread_id = $1 and active and status <> 'finalized') as abiertas,
        (select count(*)::int from app_tasks where thread_id = $1 and active and status = 'waiting_approval') as por_aprobar,
        (select sender_name from chat_messages where thread_id = $1 and message_type <> 'system' order by created_at desc limit 1) as ultimo`,
      [chat.id],
    );
    const d = r.rows[0];
    const partes = [
      `<p>Sobre «${html(b.question.trim())}» en <strong>${html(chat.name || 'este chat')}</strong>:</p>`,
      '<ul>',
      `<li>${d.mensajes} mensajes en la conversación${d.ultimo ? `; el último es de ${html(d.ultimo)}` : ''}.</li>`,
      `<li>${d.abiertas} tareas abiertas, ${d.por_aprobar} esperando aprobación.</li>`,
      '</ul>',
    ];
    return { estado: 200, cuerpo: { html: partes.join('') } };
  }

  async function whatsapp(ctx, segs) {
    const { metodo, consulta } = ctx;
    const json = () => {
      if (!ctx.json || typeof ctx.json !== 'object' || Array.isArray(ctx.json))
        throw new ErrorHttp(400, { error: 'json_object_required' });
      return ctx.json;
    };
    if (metodo === 'GET' && segs.length === 1 && segs[0] === 'groups') {
      const { chat } = await chatPermitido(ctx, consulta.get('thread_id'), { administrador: true });
      const g = await pool.query(
        'select jid as chat_id, name from interno.grupos_whatsapp where institution_id = $1 order by name',
        [chat.institution_id],
      );
      return {
        estado: 200,
        cuerpo: { groups: g.rows, source: opciones.fuenteGrupos ?? (g.rows.length ? 'member' : 'none') },
      };
    }
    if (metodo === 'POST' && segs.length === 1 && segs[0] === 'links') {
      const b = json();
      const { chat } = await chatPermitido(ctx, b.thread_id, { administrador: true });
      if (typeof b.group_jid !== 'string') throw new ErrorHttp(400, { error: 'group_jid_required' });
      const g = await pool.query('select name from interno.grupos_whatsapp where jid = $1 and institution_id = $2', [
        b.group_jid,
        chat.institution_id,
      ]);
      if (!g.rows.length) throw new ErrorHttp(404, { error: 'group_not_found' });
      const estado = opciones.anuncioFalla ? 'paused' : 'active';
      const r = await pool.query(
        `insert into chat_whatsapp_links (thread_id, institution_id, status, group_jid, group_name, tasks, checks, questions, announced_at)
          values ($1, $2, $3, $4, $5, $6, $7, $8, case when $3 = 'active' then now() end)
          on conflict (thread_id) do update set status = excluded.status, group_jid = excluded.group_jid, group_name = excluded.group_name,
            tasks = excluded.tasks, checks = excluded.checks, questions = excluded.questions, announced_at = excluded.announced_at
          returning id`,
        [chat.id, chat.institution_id, estado, b.group_jid, g.rows[0].name, !!b.tasks, !!b.checks, !!b.questions],
      );
      return { estado: 200, cuerpo: { status: estado, link_id: r.rows[0].id } };
    }
    if (segs[0] === 'links' && segs.length >= 2) {
      // reading the bridged people needs membership; every change needs an administrator
      const { usuario } = await chatPermitido(ctx, segs[1], { administrador: metodo !== 'GET' });
      if (metodo === 'DELETE' && segs.length === 2) {
        const r = await pool.query('delete from chat_whatsapp_links where thread_id = $1 returning id', [segs[1]]);
        if (!r.rows.length) throw new ErrorHttp(404, { status: 'not_linked' });
        return { estado: 200, cuerpo: { status: 'unlinked' } };
      }
      if (segs.length === 3 && segs[2] === 'people') {
        const enlace = await pool.query('select id from chat_whatsapp_links where thread_id = $1', [segs[1]]);
        if (!enlace.rows.length) throw new ErrorHttp(404, { error: 'not_linked' });
        if (metodo === 'GET') {
          const r = await pool.query(
            `select p.id, t.phone_e164 from chat_whatsapp_people p
            left join interno.telefonos_whatsapp t on t.person_id = p.id where p.link_id = $1 order by p.created_at`,
            [enlace.rows[0].id],
          );
          return { estado: 200, cuerpo: { items: r.rows } };
        }
        if (metodo === 'POST') {
          const b = json();
          if (!esUuid(b.person_id)) throw new ErrorHttp(404, { error: 'person_not_found' });
          if (b.qo_user_id !== null && !esUuid(b.qo_user_id)) throw new ErrorHttp(400, { error: 'invalid_user' });
          // a recognised person is one of the chat's people
          if (b.qo_user_id !== null) {
            const miembro = await pool.query(
              'select 1 from chat_thread_members where thread_id = $1 and user_id = $2',
              [segs[1], b.qo_user_id],
            );
            if (!miembro.rows.length) throw new ErrorHttp(400, { error: 'invalid_user' });
          }
          const r = await pool.query(
            `update chat_whatsapp_people set qo_user_id = $1, match_source = 'manual', matched_by = $2,
                verified_at = now(), updated_at = now() where id = $3 and link_id = $4 returning id`,
            [b.qo_user_id, usuario, b.person_id, enlace.rows[0].id],
          );
          if (!r.rows.length) throw new ErrorHttp(404, { error: 'person_not_found' });
          return { estado: 200, cuerpo: { status: 'matched', id: b.person_id } };
        }
      }
    }
    if (metodo === 'POST' && segs.length === 1 && segs[0] === 'send') {
      const b = json();
      if (
        !['message', 'task', 'file'].includes(b.action) ||
        typeof b.source_id !== 'string' ||
        typeof b.idempotency_key !== 'string' ||
        !b.idempotency_key
      ) {
        throw new ErrorHttp(400, { error: 'invalid_request' });
      }
      const { chat } = await chatPermitido(ctx, b.thread_id);
      const previo = await pool.query(
        'select status from interno.envios_whatsapp where thread_id = $1 and idempotency_key = $2',
        [chat.id, b.idempotency_key],
      );
      if (previo.rows.length) return { estado: 200, cuerpo: { status: previo.rows[0].status, duplicate: true } };
      const enlace = await pool.query('select status from chat_whatsapp_links where thread_id = $1', [chat.id]);
      let estado = 'not_linked';
      if (enlace.rows[0]?.status === 'active') estado = 'sent';
      else if (enlace.rows.length) estado = 'paused';
      if (estado === 'sent' && b.action === 'message' && esUuid(b.source_id)) {
        await pool.query(
          `update chat_messages set metadata = coalesce(metadata, '{}'::jsonb) || '{"whatsapp_sent": true}'::jsonb
                          where id = $1 and thread_id = $2`,
          [b.source_id, chat.id],
        );
      }
      // only deliveries are remembered: a retry of a failed send tries again
      if (estado === 'sent') {
        await pool.query(
          `insert into interno.envios_whatsapp (idempotency_key, thread_id, action, source_id, status)
                          values ($1, $2, $3, $4, $5) on conflict do nothing`,
          [b.idempotency_key, chat.id, b.action, b.source_id, estado],
        );
      }
      return { estado: 200, cuerpo: { status: estado } };
    }
    throw new ErrorHttp(404, { error: 'not_found' });
  }

  async function manejar(ctx) {
    if (!ctx.claims) throw new ErrorHttp(401, { error: 'unauthorized' });
    const segs = ctx.ruta
      .split('/')
      .slice(1)
      .map((s) => decodificar(s));
    if (ctx.metodo === 'POST' && ctx.ruta === '/chat/ask') return preguntar(ctx);
    if (segs[0] === 'chat' && segs[1] === 'whatsapp') return whatsapp(ctx, segs.slice(2));
    throw new ErrorHttp(404, { error: 'not_found' });
  }

  return { manejar, opciones };
}
