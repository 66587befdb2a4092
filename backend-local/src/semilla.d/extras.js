// Fixture keys of pins, reactions and forwarded copies:
//   chat:    fijados: [message keys]                (pinned by the chat's creator)
//   message: reacciones: [{ de: person key, emoji }]
//   message: reenviadoDe: message key               (metadata.forwarded names that source)
export default async function ({ c, f, ids, buscar }) {
  for (const ch of f.chats ?? []) {
    const chat = ids.chats[ch.clave ?? ch.name];
    for (const clave of ch.fijados ?? []) {
      await c.query(
        `insert into chat_pinned_messages (thread_id, message_id, pinned_by)
        select $1, $2, created_by from chat_threads where id = $1`,
        [chat, buscar('mensajes', clave)],
      );
    }
    for (const m of ch.mensajes ?? []) {
      if (!m.reacciones?.length && !m.reenviadoDe) continue;
      const id = buscar('mensajes', m.clave);
      for (const r of m.reacciones ?? []) {
        await c.query(
          `insert into chat_message_reactions (message_id, thread_id, user_id, emoji) values ($1, $2, $3, $4)`,
          [id, chat, buscar('personas', r.de), r.emoji],
        );
      }
      if (m.reenviadoDe) {
        await c.query(
          `update chat_messages d set metadata = coalesce(d.metadata, '{}'::jsonb) || jsonb_build_object('forwarded',
            jsonb_build_object('from_thread_id', s.thread_id, 'from_message_id', s.id, 'original_sender_name', s.sender_name))
          from chat_messages s where d.id = $1 and s.id = $2`,
          [id, buscar('mensajes', m.reenviadoDe)],
        );
      }
    }
  }
}
