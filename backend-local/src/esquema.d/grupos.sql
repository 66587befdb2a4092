-- Groups: leaving a group writes "<name> salió del grupo" after the membership is gone, when the
-- member rules no longer let the leaver write into the chat. A departure is remembered for a short
-- while, and the row rules let that person write that one kind of system row in that time.
create table interno.salidas (
  thread_id uuid not null,
  user_id uuid not null,
  momento timestamptz not null default now(),
  primary key (thread_id, user_id)
);

create function interno.anotar_salida() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  insert into interno.salidas (thread_id, user_id) values (old.thread_id, old.user_id)
  on conflict (thread_id, user_id) do update set momento = now();
  return null;
end $$;
create trigger anotar_salida after delete on chat_thread_members
  for each row execute function interno.anotar_salida();

-- The caller (one of his people) left this chat in the last ten minutes.
create function interno.acaba_de_salir(p_thread uuid, p_user uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from interno.salidas s join qo_users u on u.id = s.user_id
    where s.thread_id = p_thread and s.user_id = p_user and u.auth_id = interno.uid()
      and s.momento > now() - interval '10 minutes');
end $$;

do $$ begin
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit nobypassrls;
  end if;
end $$;

create policy salir on chat_messages for insert to authenticated with check (
  message_type = 'system' and metadata ->> 'action' = 'member_left'
  and metadata ->> 'target_user_id' = sender_id::text and interno.acaba_de_salir(thread_id, sender_id));
-- The stand-in's writes read their row back: the leaver may read that row, in the same window.
create policy salir_leer on chat_messages for select to authenticated using (
  message_type = 'system' and metadata ->> 'action' = 'member_left'
  and metadata ->> 'target_user_id' = sender_id::text and interno.acaba_de_salir(thread_id, sender_id));
