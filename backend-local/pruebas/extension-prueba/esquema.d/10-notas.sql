-- A feature's own table, for the extension points' test.
create table notas_prueba (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null references chat_threads(id) on delete cascade,
  texto text not null
);
