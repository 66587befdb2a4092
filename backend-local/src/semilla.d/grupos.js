// A chat's fixture key `proyecto: { cliente, dueño }` makes it a project chat, as the new-chat
// screen leaves one: the project named after the chat (with the client), its owner, the chat's
// same-company members, and the chat linked. An archived chat gets an inactive project.
export default async function ({ c, f, buscar }) {
  for (const ch of f.chats ?? []) {
    if (!ch.proyecto) continue;
    const chat = buscar('chats', ch.clave ?? ch.name);
    const dueno = buscar('personas', ch.proyecto.dueño ?? ch.proyecto.dueno ?? ch.creador ?? ch.miembros?.[0]);
    const cliente = ch.proyecto.cliente ? buscar('clientes', ch.proyecto.cliente) : null;
    const p = await c.query(
      `insert into app_projects (institution_id, user_id, name, client_id, is_client_general, active)
        select institution_id, $2, name, $3, false, active from chat_threads where id = $1 returning id`,
      [chat, dueno, cliente],
    );
    const proyecto = p.rows[0].id;
    await c.query(`insert into app_project_members (project_id, user_id, role) values ($1, $2, 'owner')`, [
      proyecto,
      dueno,
    ]);
    await c.query(
      `insert into app_project_members (project_id, user_id, role)
        select $1, user_id, 'member' from chat_thread_members
         where thread_id = $2 and external_institution_id is null and user_id <> $3 order by created_at`,
      [proyecto, chat, dueno],
    );
    await c.query(`update chat_threads set project_id = $2, context_type = 'project' where id = $1`, [chat, proyecto]);
  }
}
