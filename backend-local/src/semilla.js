// Seeding from a fixture: companies, people with accounts, clients, chats with members and messages,
// tasks and WhatsApp links. The demo data and the tests go through this same function.
import crypto from 'node:crypto';
import fs from 'node:fs';
import { modulosDe } from './extensiones.js';

// Each feature's fixture keys (semilla.d/*.js), run in name order after the core's rows.
const propias = await modulosDe('semilla.d');

// Name-based UUID (version 5), used for the senders of bridged WhatsApp messages.
// The bridge's namespace for its senders: the page must compute the same ids, so both read the profile.
const NS_WHATSAPP = JSON.parse(
  fs.readFileSync(new URL('../../configuracion/perfiles/local.json', import.meta.url), 'utf8'),
).espacioRemitentes;
export function uuidv5(nombre, espacio = NS_WHATSAPP) {
  const ns = Buffer.from(espacio.replace(/-/g, ''), 'hex');
  const h = crypto
    .createHash('sha1')
    .update(Buffer.concat([ns, Buffer.from(String(nombre), 'utf8')]))
    .digest();
  h[6] = (h[6] & 0x0f) | 0x50;
  h[8] = (h[8] & 0x3f) | 0x80;
  const x = h.subarray(0, 16).toString('hex');
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20)}`;
}

// Sender id of a bridged person: version-5 UUID of "persona:" + the person's id.
export function idRemitente(persona, espacio = NS_WHATSAPP) {
  return uuidv5('persona:' + persona, espacio);
}

export function crearSembrador({ pool, auth, extensiones = propias }) {
  async function sembrar(f = {}) {
    const ids = {
      empresas: {},
      personas: {},
      clientes: {},
      chats: {},
      tareas: {},
      mensajes: {},
      enlaces: {},
      personasWhatsapp: {},
    };
    const c = await pool.connect();
    const buscar = (tipo, clave) => {
      const v = ids[tipo][clave];
      if (!v) throw new Error(`sembrar: ${tipo} «${clave}» no está definido`);
      return v;
    };
    try {
      await c.query('begin');
      for (const e of f.empresas ?? []) {
        const r = await c.query(
          `insert into qo_institutions (id, name, enabled, projects_hub_enabled)
          values (coalesce($1, gen_random_uuid()), $2, $3, $4) returning id`,
          [e.id ?? null, e.name, e.enabled ?? true, e.projects_hub_enabled ?? false],
        );
        ids.empresas[e.clave ?? e.name] = r.rows[0].id;
      }
      await c.query('commit');
    } catch (e) {
      await c.query('rollback');
      c.release();
      throw e;
    }
    // accounts are made outside the transaction (their own pool connection)
    const cuentas = {};
    for (const p of f.personas ?? []) {
      if (p.email && p.password)
        cuentas[p.clave ?? p.email] = await auth.crearUsuario({
          email: p.email,
          clave: p.password,
          metadata: { name: p.name },
        });
    }
    try {
      await c.query('begin');
      for (const p of f.personas ?? []) {
        const clave = p.clave ?? p.email;
        const empresa = buscar('empresas', p.empresa);
        const r = await c.query(
          `insert into qo_users (id, auth_id, institution_id, name, email, role, enabled, created_at)
          values (coalesce($1, gen_random_uuid()), $2, $3, $4, $5, $6, $7, now() - make_interval(secs => $8)) returning id`,
          [
            p.id ?? null,
            cuentas[clave] ?? null,
            empresa,
            p.name,
            p.email,
            p.role ?? 'member',
            p.enabled ?? true,
            f.personas.length - f.personas.indexOf(p),
          ],
        );
        ids.personas[clave] = r.rows[0].id;
        await c.query(
          `insert into qo_user_institutions (user_id, institution_id, role, is_primary, enabled) values ($1, $2, $3, true, true)`,
          [r.rows[0].id, empresa, p.role ?? 'member'],
        );
        for (const otra of p.otrasEmpresas ?? []) {
          await c.query(
            `insert into qo_user_institutions (user_id, institution_id, role, is_primary, enabled) values ($1, $2, 'member', false, true)`,
            [r.rows[0].id, buscar('empresas', otra)],
          );
        }
      }
      for (const cl of f.clientes ?? []) {
        const r = await c.query(
          `insert into crm_clients (institution_id, name, kind, status) values ($1, $2, $3, $4) returning id`,
          [buscar('empresas', cl.empresa), cl.name, cl.kind ?? 'client', cl.status ?? 'active'],
        );
        ids.clientes[cl.clave ?? cl.name] = r.rows[0].id;
      }
      const ahora = Date.now();
      for (const ch of f.chats ?? []) {
        const empresa = buscar('empresas', ch.empresa);
        const miembros = (ch.miembros ?? []).map((m) => buscar('personas', m));
        const creador = ch.creador ? buscar('personas', ch.creador) : (miembros[0] ?? null);
        let contexto = ch.context_id ?? null;
        if (ch.tipo === 'personal') contexto = [...miembros].sort().join('-');
        else if (ch.tipo === 'project' && !contexto) contexto = 'group_' + crypto.randomUUID();
        const r = await c.query(
          `insert into chat_threads (institution_id, context_type, context_id, name, description, created_by, active, created_at)
          values ($1, $2, $3, $4, $5, $6, $7, now() - interval '30 days') returning id`,
          [
            empresa,
            ch.tipo,
            contexto,
            ch.tipo === 'personal' ? '' : ch.name,
            ch.description ?? null,
            creador,
            ch.active ?? true,
          ],
        );
        const chat = r.rows[0].id;
        ids.chats[ch.clave ?? ch.name] = chat;
        for (const m of ch.miembros ?? []) {
          const externa = (ch.externos ?? {})[m];
          await c.query(
            'insert into chat_thread_members (thread_id, user_id, external_institution_id) values ($1, $2, $3)',
            [chat, buscar('personas', m), externa ? buscar('empresas', externa) : null],
          );
        }
        const mensajes = ch.mensajes ?? [];
        for (let i = 0; i < mensajes.length; i++) {
          const m = mensajes[i];
          const autor = m.de ? buscar('personas', m.de) : null;
          const nombre = m.de
            ? (await c.query('select name from qo_users where id = $1', [autor])).rows[0].name
            : (m.sender_name ?? 'Sistema');
          // spaced back from now so the conversation reads in order
          const momento = new Date(
            ahora - ((m.haceMinutos ?? (mensajes.length - i) * 7) + (ch.desfaseMinutos ?? 0)) * 60000,
          ).toISOString();
          const mr = await c.query(
            `insert into chat_messages (thread_id, sender_id, sender_name, message_type, content, metadata, created_at)
            values ($1, $2, $3, $4, $5, $6, $7) returning id, created_at`,
            [chat, autor, nombre, m.tipo ?? 'text', m.texto, m.metadata ?? null, momento],
          );
          if (m.clave) ids.mensajes[m.clave] = mr.rows[0].id;
          if ((m.tipo ?? 'text') !== 'system') {
            await c.query(
              `update chat_threads set last_message_at = $2, last_message = left($3, 100), last_sender_name = $4 where id = $1`,
              [chat, mr.rows[0].created_at, m.texto, nombre],
            );
          }
        }
        for (const [persona, hasta] of Object.entries(ch.leidoHasta ?? {})) {
          await c.query(
            `insert into chat_read_state (thread_id, user_id, last_read_at) values ($1, $2, now() - make_interval(mins => $3))`,
            [chat, buscar('personas', persona), hasta + (ch.desfaseMinutos ?? 0)],
          );
        }
      }
      for (const t of f.tareas ?? []) {
        const chat = t.chat ? buscar('chats', t.chat) : null;
        const r = await c.query(
          `insert into app_tasks (id, institution_id, creator_institution_id, user_id, user_responsability_id, thread_id,
            source_type, name, description, status, requires_approval, working, finalized, sent_for_approval_at, sent_for_approval_by, completion_note)
          values (coalesce($1::uuid, gen_random_uuid()), $2::uuid, $2::uuid, $3::uuid, $4::uuid, $5::uuid, 'chat', $6, $7, $8::text, $9,
                  $8::text = 'working', $8::text = 'finalized',
                  case when $8::text = 'waiting_approval' then now() end, case when $8::text = 'waiting_approval' then $4::uuid end, $10) returning id`,
          [
            t.id ?? null,
            buscar('empresas', t.empresa),
            buscar('personas', t.creador),
            t.responsable ? buscar('personas', t.responsable) : null,
            chat,
            t.name,
            t.description ?? null,
            t.status ?? 'pending',
            t.requires_approval ?? false,
            t.completion_note ?? null,
          ],
        );
        ids.tareas[t.clave ?? t.name] = r.rows[0].id;
        // The task's own chat; the task stays in the chat it was made from.
        if (t.chatPropio) {
          const ch = await c.query(
            `insert into chat_threads (institution_id, context_type, context_id, name, created_by)
              values ($1, 'task', $2, $3, $4) returning id`,
            [buscar('empresas', t.empresa), r.rows[0].id, t.name, buscar('personas', t.creador)],
          );
          ids.chats[t.chatPropio] = ch.rows[0].id;
          for (const p of new Set([t.creador, t.responsable].filter(Boolean))) {
            await c.query('insert into chat_thread_members (thread_id, user_id) values ($1, $2)', [
              ch.rows[0].id,
              buscar('personas', p),
            ]);
          }
        }
      }
      for (const g of f.whatsapp?.grupos ?? []) {
        await c.query('insert into interno.grupos_whatsapp (jid, institution_id, name) values ($1, $2, $3)', [
          g.jid,
          buscar('empresas', g.empresa),
          g.name,
        ]);
      }
      for (const e of f.whatsapp?.enlaces ?? []) {
        const chat = buscar('chats', e.chat);
        const r = await c.query(
          `insert into chat_whatsapp_links (thread_id, institution_id, status, group_jid, group_name, announced_at)
            select $1, t.institution_id, $2, $3, g.name, now() - interval '2 days' from chat_threads t
            left join interno.grupos_whatsapp g on g.jid = $3 where t.id = $1 returning id`,
          [chat, e.status ?? 'active', e.grupo],
        );
        const enlace = r.rows[0].id;
        ids.enlaces[e.chat] = enlace;
        for (const p of e.personas ?? []) {
          const pr = await c.query(
            `insert into chat_whatsapp_people (link_id, display_name, qo_user_id, match_source, verified_at)
              values ($1, $2, $3, $4, case when $3::uuid is not null then now() end) returning id`,
            [enlace, p.display_name, p.persona ? buscar('personas', p.persona) : null, p.persona ? 'phone' : null],
          );
          ids.personasWhatsapp[p.clave ?? p.display_name] = pr.rows[0].id;
          if (p.phone_e164)
            await c.query('insert into interno.telefonos_whatsapp (person_id, phone_e164) values ($1, $2)', [
              pr.rows[0].id,
              p.phone_e164,
            ]);
          for (const [i, texto] of (p.mensajes ?? []).entries()) {
            await insertarPuente(c, {
              enlace,
              chat,
              persona: pr.rows[0].id,
              nombre: p.display_name,
              telefono: p.phone_e164,
              texto,
              momento: new Date(ahora - (10 - i) * 60000).toISOString(),
            });
          }
        }
      }
      for (const x of extensiones) await x.ejecutar({ c, f, ids, buscar, ahora, insertarPuente });
      // Messages of different kinds are written out of time order (the bridge's after the chat's):
      // each seeded chat's list preview and time are set from its newest message at the end.
      const chats = Object.values(ids.chats);
      if (chats.length) {
        await c.query(
          `update chat_threads t set last_message_at = m.created_at, last_message = left(m.content, 100), last_sender_name = m.sender_name
            from (select distinct on (thread_id) thread_id, created_at, content, sender_name from chat_messages
                  where thread_id = any($1::uuid[]) and message_type <> 'system' order by thread_id, created_at desc, id) m
            where t.id = m.thread_id`,
          [chats],
        );
      }
      await c.query('commit');
    } catch (e) {
      await c.query('rollback').catch(() => {});
      throw e;
    } finally {
      c.release();
    }
    return ids;
  }

  // A message written by the WhatsApp bridge on behalf of a group participant.
  async function insertarPuente(c, { enlace, chat, persona, nombre, texto, momento }) {
    const r = await c.query(
      `insert into chat_messages (thread_id, sender_id, sender_name, message_type, content, metadata, created_at)
        values ($1, $2, $3, 'text', $4, $5, coalesce($6::timestamptz, now())) returning *`,
      [
        chat,
        idRemitente(persona),
        nombre,
        texto,
        { source: 'whatsapp', whatsapp: { person_id: persona, display_name: nombre }, bridge_link_id: enlace },
        momento ?? null,
      ],
    );
    await c.query(
      `update chat_threads set last_message_at = $2, last_message = left($3, 100), last_sender_name = $4 where id = $1`,
      [chat, r.rows[0].created_at, texto, nombre],
    );
    return r.rows[0];
  }

  async function mensajePuente({ person_id, content }) {
    const c = await pool.connect();
    try {
      const p = await c.query(
        `select p.id, p.display_name, p.link_id, l.thread_id, t.phone_e164 from chat_whatsapp_people p
          join chat_whatsapp_links l on l.id = p.link_id left join interno.telefonos_whatsapp t on t.person_id = p.id where p.id = $1`,
        [person_id],
      );
      if (!p.rows.length) throw Object.assign(new Error('person_not_found'), { estado: 404 });
      const x = p.rows[0];
      return await insertarPuente(c, {
        enlace: x.link_id,
        chat: x.thread_id,
        persona: x.id,
        nombre: x.display_name,
        telefono: x.phone_e164,
        texto: content,
      });
    } finally {
      c.release();
    }
  }

  return { sembrar, mensajePuente };
}
