-- A feature's own table, for the extension points' test.
create table notas_prueba (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null references chat_threads(id) on delete cascade,
  texto text not null
);
-- Its access rule, with the helpers of the core's rules: members of the chat read and write.
create policy miembros on notas_prueba for all to authenticated
  using (thread_id = any ((select interno.mis_chats())::uuid[]))
  with check (thread_id = any ((select interno.mis_chats())::uuid[]));
