-- Runs after 10-notas.sql: it relies on its table.
alter table notas_prueba add column orden int not null default 0;

-- Its own access rule: a signed-in person reads and writes the notes of their chats.
create policy notas on notas_prueba for all to authenticated
  using (thread_id = any ((select interno.mis_chats())::uuid[]))
  with check (thread_id = any ((select interno.mis_chats())::uuid[]));
