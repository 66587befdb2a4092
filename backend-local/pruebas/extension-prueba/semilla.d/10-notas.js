// Fixture key `notas: [texto]` on a chat.
export default async function sembrarNotas({ c, f, ids }) {
  for (const ch of f.chats ?? []) {
    for (const [i, texto] of (ch.notas ?? []).entries()) {
      await c.query('insert into notas_prueba (thread_id, texto, orden) values ($1, $2, $3)', [
        ids.chats[ch.clave ?? ch.name],
        texto,
        i,
      ]);
    }
  }
}
