// Private notices that follow member and archive changes, as the hosted backend sends them on
// "chat:usuario:<id>": a removed member hears "te_sacaron", the others "miembro_sacado"; the
// members of a chat archived or reopened hear "chat_archivado" / "chat_reactivado".
export default async function ({ cambio, pool, avisar }) {
  if (cambio.tabla === 'chat_thread_members' && cambio.tipo === 'DELETE') {
    const { thread_id: chat, user_id: quitado } = cambio.anterior ?? {};
    if (!chat || !quitado) return;
    avisar(quitado, { tipo: 'te_sacaron', thread_id: chat });
    const r = await pool.query('select user_id from chat_thread_members where thread_id = $1', [chat]);
    for (const { user_id: u } of r.rows) avisar(u, { tipo: 'miembro_sacado', thread_id: chat, user_id: quitado });
    return;
  }
  if (cambio.tabla === 'chat_threads' && cambio.tipo === 'UPDATE') {
    const antes = cambio.anterior?.active !== false;
    const ahora = cambio.registro?.active !== false;
    if (antes === ahora) return;
    const r = await pool.query('select user_id from chat_thread_members where thread_id = $1', [cambio.registro.id]);
    const tipo = ahora ? 'chat_reactivado' : 'chat_archivado';
    for (const { user_id: u } of r.rows) avisar(u, { tipo, thread_id: cambio.registro.id });
  }
}
