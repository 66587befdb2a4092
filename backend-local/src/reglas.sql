-- Access rules, as a hosted backend keeps them: every request of a signed-in user runs as the role
-- "authenticated", which owns nothing and cannot bypass row-level security. The caller comes from the
-- verified token (request.jwt.claims), the selected company from the client's company header
-- (request.headers). Each rule allows what the client legitimately does, and nothing more.
--
-- The helpers below are security definer: they read membership without the rules applying to
-- themselves, so a rule never recurses into another table's rules, and a rule's condition means the
-- same when realtime evaluates it on a changed row.

do $$ begin
  if not exists (select 1 from pg_roles where rolname = 'authenticated') then
    create role authenticated nologin noinherit nobypassrls;
  end if;
end $$;

grant usage on schema public to authenticated;
grant usage on schema interno to authenticated;

-- The change feed is written by triggers that run in the caller's transaction, whoever the caller is.
alter function interno.registrar_cambio() security definer;

-- The company the client selected (header x-skiro-institution-id), or null without one.
-- A value that is not a company id names no company.
create or replace function interno.empresa_cabecera() returns uuid language plpgsql stable  as $$
declare
  -- plain expressions, not a query: it runs in nearly every rule, and a query's set-up costs more
  -- than reading a header
  h text := nullif(current_setting('request.headers', true), '')::jsonb ->> 'x-skiro-institution-id';
begin
  return case
    when h is null or h = '' then null
    when h ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then h::uuid
    else '00000000-0000-0000-0000-000000000000'::uuid end;
end $$;

-- The caller's people (qo_users rows of the signed-in account).
create or replace function interno.mis_usuarios() returns uuid[]
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select coalesce(array_agg(u.id), '{}') from qo_users u
   where u.auth_id = interno.uid() and u.enabled is not false
  );
end $$;

-- The companies of the given people: each one's own, and those he joined and is still enabled in.
-- With the lists below, these read membership for the helpers of the caller's rights, which run
-- with the owner's rights; nobody else calls them. Their plans are kept whatever list they get: a
-- plan made again for each call costs more than the look-up it plans.
create or replace function interno.empresas_de(p_usuarios uuid[]) returns uuid[]
language plpgsql stable set plan_cache_mode = force_generic_plan as $$
begin
  return (select coalesce(array_agg(distinct e), '{}') from (
    select u.institution_id as e from public.qo_users u where u.id = any(p_usuarios)
    union
    select ui.institution_id from public.qo_user_institutions ui where ui.user_id = any(p_usuarios) and ui.enabled
  ) x);
end $$;

-- Of the given companies, those a request may reach: the selected one when it is among them, none
-- when it is not, all of them without a header (realtime, and the profile before a company is chosen).
create or replace function interno.vigentes_entre(p_empresas uuid[]) returns uuid[] language plpgsql stable as $$
declare
  c uuid := interno.empresa_cabecera();
begin
  return case when c is null then p_empresas when c = any(p_empresas) then array[c] else '{}'::uuid[] end;
end $$;

-- The chats the given people are members of, within the given companies: the chat's own company,
-- or the company one of them joined it from as an outside member.
create or replace function interno.chats_de(p_usuarios uuid[], p_empresas uuid[]) returns uuid[]
language plpgsql stable set plan_cache_mode = force_generic_plan as $$
begin
  return (select coalesce(array_agg(distinct m.thread_id), '{}')
    from public.chat_thread_members m join public.chat_threads t on t.id = m.thread_id
   where m.user_id = any(p_usuarios)
     and (t.institution_id = any(p_empresas) or m.external_institution_id = any(p_empresas)));
end $$;

revoke execute on function interno.empresas_de(uuid[]), interno.chats_de(uuid[], uuid[]) from public;

-- Every company the caller belongs to.
create or replace function interno.mis_empresas() returns uuid[]
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return interno.empresas_de(interno.mis_usuarios());
end $$;

-- The companies a request may reach.
create or replace function interno.empresas_vigentes() returns uuid[] language plpgsql stable  as $$
begin
  return interno.vigentes_entre(interno.mis_empresas());
end $$;

-- Chats the caller is a member of, within the reachable companies. It sits in the read rule of
-- every chat table and realtime asks it once per subscriber of each delivery: the caller's people
-- are looked up once, not once for each company list built from them.
create or replace function interno.mis_chats() returns uuid[]
language plpgsql stable security definer set search_path = public, pg_temp  as $$
declare
  yo uuid[] := interno.mis_usuarios();
begin
  if cardinality(yo) = 0 then return '{}'; end if;
  return interno.chats_de(yo, interno.vigentes_entre(interno.empresas_de(yo)));
end $$;

-- People the caller may see: those of the reachable companies and those who share a chat with the caller.
create or replace function interno.usuarios_visibles() returns uuid[]
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select coalesce(array_agg(distinct x.id), '{}') from (
    select unnest(interno.mis_usuarios()) as id
    union select u.id from qo_users u where u.institution_id = any((select interno.empresas_vigentes())::uuid[])
    union select ui.user_id from qo_user_institutions ui where ui.enabled and ui.institution_id = any((select interno.empresas_vigentes())::uuid[])
    union select m.user_id from chat_thread_members m where m.thread_id = any((select interno.mis_chats())::uuid[])
  ) x
  );
end $$;

-- A task the caller takes part in (creator or responsible), or one that belongs to one of the caller's chats.
create or replace function interno.tarea_visible(p_task uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select exists (select 1 from app_tasks k where k.id = p_task
    and (k.thread_id = any((select interno.mis_chats())::uuid[])
         or ((k.user_id = any((select interno.mis_usuarios())::uuid[]) or k.user_responsability_id = any((select interno.mis_usuarios())::uuid[]))
             and (k.institution_id = any((select interno.empresas_vigentes())::uuid[])
                  or k.creator_institution_id = any((select interno.empresas_vigentes())::uuid[])))))
  );
end $$;

create or replace function interno.como_uuid(p text) returns uuid language sql immutable as $$
  select case when p ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' then p::uuid end
$$;

-- A chat the caller may see without being a member yet: a personal chat whose key holds the caller's
-- id (the other person may have made it), a task chat of a visible task, a group the caller made
-- while it has no member yet (p_id: the chat, when it exists).
create or replace function interno.chat_a_mi_alcance(p_tipo text, p_contexto text, p_creador uuid, p_empresa uuid, p_id uuid default null) returns boolean
language plpgsql stable  as $$
begin
  return (select case p_tipo
    when 'personal' then coalesce(interno.personas_de_clave(p_contexto) && (select interno.mis_usuarios())::uuid[], false)
    when 'task' then interno.tarea_visible(interno.como_uuid(p_contexto))
    else p_creador = any((select interno.mis_usuarios())::uuid[]) and p_empresa = any((select interno.empresas_vigentes())::uuid[])
         and (p_id is null or interno.grupo_sin_miembros(p_id))
  end
  );
end $$;

-- The two people of a personal chat's key: two canonical ids in ascending order joined by "-";
-- any other key names nobody.
create or replace function interno.personas_de_clave(p_contexto text) returns uuid[] language sql immutable as $$
  select case when p_contexto ~ '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              and left(p_contexto, 36) < right(p_contexto, 36)
    then array[left(p_contexto, 36)::uuid, right(p_contexto, 36)::uuid] end
$$;

-- A group is out of reach of its maker once he is no longer in it: he reads the new row until its
-- first member row is written, and after that only as a member.
create or replace function interno.grupo_sin_miembros(p_thread uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return not exists (select 1 from chat_thread_members m where m.thread_id = p_thread);
end $$;

-- Who may write a member row: in a personal chat only its two people (each may add the missing
-- one); in a task chat the caller, the task's creator and its responsible, by one who can see the
-- task; in a group, its members and its maker.
create or replace function interno.puede_agregar_miembro(p_thread uuid, p_user uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select exists (select 1 from chat_threads t where t.id = p_thread and case t.context_type
    when 'personal' then coalesce(p_user = any (interno.personas_de_clave(t.context_id)), false)
                         and interno.chat_a_mi_alcance(t.context_type, t.context_id, t.created_by, t.institution_id)
    when 'task' then interno.tarea_visible(interno.como_uuid(t.context_id))
                     and (p_user = any((select interno.mis_usuarios())::uuid[])
                          or exists (select 1 from app_tasks k where k.id = interno.como_uuid(t.context_id)
                                       and p_user in (k.user_id, k.user_responsability_id)))
    else t.id = any((select interno.mis_chats())::uuid[])
         or (t.created_by = p_user and p_user = any((select interno.mis_usuarios())::uuid[])
             and t.institution_id = any((select interno.empresas_vigentes())::uuid[]) and interno.grupo_sin_miembros(t.id))
  end)
  );
end $$;

-- Removing a member: anyone may leave; in a group, its members remove others.
create or replace function interno.puede_quitar_miembro(p_thread uuid, p_user uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select p_user = any((select interno.mis_usuarios())::uuid[])
      or exists (select 1 from chat_threads t where t.id = p_thread and t.context_type = 'project' and t.id = any((select interno.mis_chats())::uuid[]))
  );
end $$;

-- Projects of the caller's chats.
create or replace function interno.mis_proyectos() returns uuid[]
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select coalesce(array_agg(distinct t.project_id), '{}') from chat_threads t
   where t.project_id is not null and t.id = any((select interno.mis_chats())::uuid[])
  );
end $$;

-- A project reached through its chat or made by the caller.
create or replace function interno.proyecto_visible(p_project uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp  as $$
begin
  return (select p_project = any((select interno.mis_proyectos())::uuid[])
      or exists (select 1 from app_projects p where p.id = p_project and p.user_id = any((select interno.mis_usuarios())::uuid[]))
  );
end $$;

-- Every public table is guarded; a table without a rule for an operation refuses it. Run again
-- after the last schema file, so that tables added later are guarded too.
create or replace function interno.proteger_tablas() returns void language plpgsql as $$
declare t text;
begin
  for t in select tablename from pg_tables where schemaname = 'public' loop
    execute format('alter table public.%I enable row level security', t);
    execute format('grant select, insert, update, delete on public.%I to authenticated', t);
  end loop;
end $$;
select interno.proteger_tablas();

-- Companies, people, clients: read only, within the reachable companies.
create policy leer on qo_institutions for select to authenticated using (id = any ((select interno.mis_empresas())::uuid[]));
create policy leer on qo_users for select to authenticated using (id = any ((select interno.usuarios_visibles())::uuid[]));
create policy leer on qo_user_institutions for select to authenticated using (user_id = any ((select interno.mis_usuarios())::uuid[]));
create policy leer on crm_clients for select to authenticated using (institution_id = any ((select interno.empresas_vigentes())::uuid[]));

-- A project the caller may link to a chat: one he made, of the chat's company, linked to no other chat.
create or replace function interno.proyecto_nuevo(p_project uuid, p_empresa uuid, p_thread uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from app_projects p where p.id = p_project and p.institution_id = p_empresa
                   and p.user_id = any ((select interno.mis_usuarios())::uuid[]))
     and not exists (select 1 from chat_threads t where t.project_id = p_project and t.id <> p_thread);
end $$;

-- Chats.
create policy leer on chat_threads for select to authenticated using (
  id = any ((select interno.mis_chats())::uuid[]) or interno.chat_a_mi_alcance(context_type, context_id, created_by, institution_id, id));
-- A new chat names a project only as the promotion links one: his own, of the chat's company,
-- linked to no other chat.
create policy crear on chat_threads for insert to authenticated with check (
  institution_id = any ((select interno.empresas_vigentes())::uuid[])
  and (created_by is null or created_by = any ((select interno.mis_usuarios())::uuid[]))
  and interno.chat_a_mi_alcance(context_type, context_id, created_by, institution_id)
  and (project_id is null or interno.proyecto_nuevo(project_id, institution_id, id)));
create policy cambiar on chat_threads for update to authenticated
  using (id = any ((select interno.mis_chats())::uuid[])) with check (id = any ((select interno.mis_chats())::uuid[]));

-- A chat keeps its company, maker, kind and key (so a personal chat keeps its two people); a member
-- changes its name, description, state and last-message fields, and links a group once to a
-- project that he has just made for it: one of his, of the chat's company, linked to no other chat.
create or replace function interno.chat_fijo() returns trigger language plpgsql as $$
begin
  if current_user <> 'authenticated' then return new; end if;
  if (new.id, new.institution_id, new.created_by, new.context_id, new.context_type, new.created_at)
       is distinct from (old.id, old.institution_id, old.created_by, old.context_id, old.context_type, old.created_at) then
    raise exception 'permission denied to change the identity of chat %', old.id using errcode = '42501';
  end if;
  if new.project_id is distinct from old.project_id and not (old.project_id is null and interno.proyecto_nuevo(new.project_id, old.institution_id, old.id)) then
    raise exception 'permission denied to change the project of chat %', old.id using errcode = '42501';
  end if;
  return new;
end $$;

create trigger chat_fijo before update on chat_threads for each row execute function interno.chat_fijo();

-- A member row is read by the chat's members, by its own person, and by whoever may see the chat
-- without being in it yet (who opens a personal chat finds the rows it still lacks).
create or replace function interno.chat_alcanzable(p_thread uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from chat_threads t where t.id = p_thread
    and interno.chat_a_mi_alcance(t.context_type, t.context_id, t.created_by, t.institution_id, t.id));
end $$;
create policy leer on chat_thread_members for select to authenticated using (
  thread_id = any ((select interno.mis_chats())::uuid[]) or user_id = any ((select interno.mis_usuarios())::uuid[])
  or interno.chat_alcanzable(thread_id));
create policy agregar on chat_thread_members for insert to authenticated with check (interno.puede_agregar_miembro(thread_id, user_id));
create policy quitar on chat_thread_members for delete to authenticated using (interno.puede_quitar_miembro(thread_id, user_id));

-- Messages: members read; a member writes as himself; only the sender edits or deletes.
create policy leer on chat_messages for select to authenticated using (thread_id = any ((select interno.mis_chats())::uuid[]));
-- Who leaves a group writes the notice of it right after leaving: a departure is remembered for a
-- few minutes, for that one message.
create table interno.salidas (
  thread_id uuid not null,
  user_id uuid not null,
  momento timestamptz not null default now(),
  primary key (thread_id, user_id)
);
create or replace function interno.anotar_salida() returns trigger
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  insert into interno.salidas (thread_id, user_id) values (old.thread_id, old.user_id)
  on conflict (thread_id, user_id) do update set momento = now();
  return null;
end $$;
create trigger salida after delete on chat_thread_members for each row execute function interno.anotar_salida();
create or replace function interno.acaba_de_salir(p_thread uuid, p_user uuid) returns boolean
language plpgsql security definer set search_path = public, pg_temp as $$
begin
  delete from interno.salidas where thread_id = p_thread and user_id = p_user and momento > now() - interval '5 minutes';
  return found;
end $$;
-- A departure is told once: its notice (the leaver's own, or that of the member who removed him)
-- takes the departure's record with it, so two members removing the same person at once, or a notice
-- about somebody who never left, write no second or false notice.
create policy escribir on chat_messages for insert to authenticated with check (
  sender_id = any ((select interno.mis_usuarios())::uuid[])
  and case when message_type = 'system' and metadata ->> 'action' in ('member_left', 'member_removed') then
        (case metadata ->> 'action'
           when 'member_left' then interno.como_uuid(metadata ->> 'target_user_id') = sender_id
           else thread_id = any ((select interno.mis_chats())::uuid[]) end)
        and interno.acaba_de_salir(thread_id, interno.como_uuid(metadata ->> 'target_user_id'))
      else thread_id = any ((select interno.mis_chats())::uuid[]) end);
create policy editar on chat_messages for update to authenticated
  using (sender_id = any ((select interno.mis_usuarios())::uuid[]) and thread_id = any ((select interno.mis_chats())::uuid[]))
  with check (sender_id = any ((select interno.mis_usuarios())::uuid[]) and thread_id = any ((select interno.mis_chats())::uuid[]));

-- A message's sender and time are the server's word: who stores a message as his own signs it
-- with his own name (the one the client shows for him: his name, else his account's e-mail), at
-- the server's time, whatever the body says. Afterwards its sender changes only what an edit, an
-- upload's completion or a transcript changes: the text and the metadata.
create or replace function interno.nombre_propio(p_user uuid) returns text
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return (select coalesce(nullif(u.name, ''), a.email) from qo_users u left join interno.usuarios_auth a on a.id = u.auth_id
           where u.id = p_user and u.auth_id = interno.uid());
end $$;
create or replace function interno.mensaje_nuevo() returns trigger language plpgsql as $$
begin
  if current_user <> 'authenticated' then return new; end if;
  new.created_at := now();
  new.sender_name := coalesce(interno.nombre_propio(new.sender_id), new.sender_name);
  return new;
end $$;
create trigger mensaje_nuevo before insert on chat_messages for each row execute function interno.mensaje_nuevo();
create or replace function interno.mensaje_fijo() returns trigger language plpgsql as $$
begin
  if current_user = 'authenticated'
     and (new.id, new.thread_id, new.sender_id, new.sender_name, new.message_type, new.created_at)
         is distinct from (old.id, old.thread_id, old.sender_id, old.sender_name, old.message_type, old.created_at) then
    raise exception 'permission denied to change the identity of message %', old.id using errcode = '42501';
  end if;
  return new;
end $$;
create trigger mensaje_fijo before update on chat_messages for each row execute function interno.mensaje_fijo();
create policy borrar on chat_messages for delete to authenticated
  using (sender_id = any ((select interno.mis_usuarios())::uuid[]) and thread_id = any ((select interno.mis_chats())::uuid[]));

-- Read state: members see the chat's marks; each writes only his own.
create policy leer on chat_read_state for select to authenticated using (
  thread_id = any ((select interno.mis_chats())::uuid[]) or user_id = any ((select interno.mis_usuarios())::uuid[]));
create policy marcar on chat_read_state for insert to authenticated with check (
  user_id = any ((select interno.mis_usuarios())::uuid[]) and thread_id = any ((select interno.mis_chats())::uuid[]));
create policy cambiar on chat_read_state for update to authenticated
  using (user_id = any ((select interno.mis_usuarios())::uuid[]))
  with check (user_id = any ((select interno.mis_usuarios())::uuid[]) and thread_id = any ((select interno.mis_chats())::uuid[]));

-- Pins: any member pins and unpins, signing the pin as himself.
create policy leer on chat_pinned_messages for select to authenticated using (thread_id = any ((select interno.mis_chats())::uuid[]));
create policy fijar on chat_pinned_messages for insert to authenticated with check (
  thread_id = any ((select interno.mis_chats())::uuid[]) and pinned_by = any ((select interno.mis_usuarios())::uuid[])
  and exists (select 1 from chat_messages m where m.id = message_id and m.thread_id = chat_pinned_messages.thread_id));
create policy desfijar on chat_pinned_messages for delete to authenticated using (thread_id = any ((select interno.mis_chats())::uuid[]));

-- At most three pins a chat, a message pinned once. A chat's pins are written one at a time, so two
-- members pinning at once cannot pass the limit, and a pin of a message pinned meanwhile stores
-- nothing and fails nothing (the pin stands). The count runs after the wait, on a fresh snapshot:
-- volatile, so that it sees the pin committed while it waited.
create or replace function interno.pines_del_chat(p_thread uuid, p_message uuid, out total int, out ya boolean)
language plpgsql volatile security definer set search_path = public, pg_temp as $$
begin
  perform pg_advisory_xact_lock(hashtext('chat_pinned_messages'), hashtext(p_thread::text));
  select count(*), coalesce(bool_or(p.message_id = p_message), false) into total, ya
    from chat_pinned_messages p where p.thread_id = p_thread;
end $$;
create or replace function interno.pin_nuevo() returns trigger language plpgsql as $$
declare
  pines record;
begin
  -- only a member learns about the chat's pins; anyone else meets the insert rule's refusal
  if current_user <> 'authenticated' or not new.thread_id = any (interno.mis_chats()) then return new; end if;
  pines := interno.pines_del_chat(new.thread_id, new.message_id);
  if pines.ya then return null; end if;
  if pines.total >= 3 then
    raise exception 'chat % has three pinned messages already', new.thread_id using errcode = '23514';
  end if;
  return new;
end $$;
create trigger pin_nuevo before insert on chat_pinned_messages for each row execute function interno.pin_nuevo();

-- Reactions: members see them; each adds and removes his own.
create policy leer on chat_message_reactions for select to authenticated using (thread_id = any ((select interno.mis_chats())::uuid[]));
create policy reaccionar on chat_message_reactions for insert to authenticated with check (
  thread_id = any ((select interno.mis_chats())::uuid[]) and user_id = any ((select interno.mis_usuarios())::uuid[])
  and exists (select 1 from chat_messages m where m.id = message_id and m.thread_id = chat_message_reactions.thread_id));
create policy quitar on chat_message_reactions for delete to authenticated using (user_id = any ((select interno.mis_usuarios())::uuid[]));

-- Projects: made by a user of the company for a chat; kept in step by the chat's members; rolled
-- back by their maker.
create policy leer on app_projects for select to authenticated using (
  user_id = any ((select interno.mis_usuarios())::uuid[]) or id = any ((select interno.mis_proyectos())::uuid[]));
create policy crear on app_projects for insert to authenticated with check (
  institution_id = any ((select interno.empresas_vigentes())::uuid[]) and user_id = any ((select interno.mis_usuarios())::uuid[]));
create policy cambiar on app_projects for update to authenticated
  using (user_id = any ((select interno.mis_usuarios())::uuid[]) or id = any ((select interno.mis_proyectos())::uuid[]))
  with check (user_id = any ((select interno.mis_usuarios())::uuid[]) or id = any ((select interno.mis_proyectos())::uuid[]));
create or replace function interno.proyecto_enlazado(p_project uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from chat_threads t where t.project_id = p_project);
end $$;

-- the roll-back of a promotion: only while no chat links the project
create policy borrar on app_projects for delete to authenticated using (
  user_id = any ((select interno.mis_usuarios())::uuid[]) and not interno.proyecto_enlazado(id));

-- A project keeps its company, maker and name; its chat's members change its client and state.
create or replace function interno.proyecto_fijo() returns trigger language plpgsql as $$
begin
  if current_user = 'authenticated' and (new.id, new.institution_id, new.user_id, new.name, new.is_client_general, new.created_at)
       is distinct from (old.id, old.institution_id, old.user_id, old.name, old.is_client_general, old.created_at) then
    raise exception 'permission denied to change the identity of project %', old.id using errcode = '42501';
  end if;
  if current_user = 'authenticated' and new.client_id is distinct from old.client_id and new.client_id is not null
     and not exists (select 1 from crm_clients c where c.id = new.client_id and c.institution_id = old.institution_id) then
    raise exception 'permission denied to give project % a client of another company', old.id using errcode = '42501';
  end if;
  return new;
end $$;
create trigger proyecto_fijo before update on app_projects for each row execute function interno.proyecto_fijo();

-- Project members: the owner's row is the maker's, written by the maker; the others are "member"
-- rows of people of the project's company, written by whoever reaches the project. An owner row
-- goes only with its owner.
create or replace function interno.miembro_de_proyecto_permitido(p_project uuid, p_user uuid, p_role text) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return interno.proyecto_visible(p_project) and exists (select 1 from app_projects p where p.id = p_project and case p_role
    when 'owner' then p_user = p.user_id and p_user = any ((select interno.mis_usuarios())::uuid[])
    when 'member' then exists (select 1 from qo_users u where u.id = p_user and u.institution_id = p.institution_id)
                    or exists (select 1 from qo_user_institutions ui where ui.user_id = p_user and ui.institution_id = p.institution_id and ui.enabled)
    else false end);
end $$;
create policy leer on app_project_members for select to authenticated using (interno.proyecto_visible(project_id));
create policy agregar on app_project_members for insert to authenticated with check (interno.miembro_de_proyecto_permitido(project_id, user_id, role));
create policy quitar on app_project_members for delete to authenticated using (
  interno.proyecto_visible(project_id) and (role <> 'owner' or user_id = any ((select interno.mis_usuarios())::uuid[])));

-- Tasks: made by the caller in one of his chats; acted on by their creator and responsible; the
-- creator takes back his own insert.
create policy leer on app_tasks for select to authenticated using (
  thread_id = any ((select interno.mis_chats())::uuid[])
  or ((user_id = any ((select interno.mis_usuarios())::uuid[]) or user_responsability_id = any ((select interno.mis_usuarios())::uuid[]))
      and (institution_id = any ((select interno.empresas_vigentes())::uuid[])
           or creator_institution_id = any ((select interno.empresas_vigentes())::uuid[]))));
-- A task for a person of another company belongs to that company and names the creator's.
create policy crear on app_tasks for insert to authenticated with check (
  user_id = any ((select interno.mis_usuarios())::uuid[])
  and (institution_id = any ((select interno.empresas_vigentes())::uuid[])
       or creator_institution_id = any ((select interno.empresas_vigentes())::uuid[]))
  and (thread_id is null or thread_id = any ((select interno.mis_chats())::uuid[])));
create policy actuar on app_tasks for update to authenticated
  using (user_id = any ((select interno.mis_usuarios())::uuid[]) or user_responsability_id = any ((select interno.mis_usuarios())::uuid[]))
  with check (user_id = any ((select interno.mis_usuarios())::uuid[]) or user_responsability_id = any ((select interno.mis_usuarios())::uuid[]));
create policy borrar on app_tasks for delete to authenticated using (user_id = any ((select interno.mis_usuarios())::uuid[]));

-- What each role of a task writes (the actions of the task card): the people, the company and the
-- approval requirement never change; the creator approves and rejects, and alone edits the task
-- itself; the responsible sends it for approval and withdraws that, and finishes a task that needs
-- approval only through it; a task moves only into one of the actor's chats. Signatures
-- (approved_by, rejected_by, sent_for_approval_by) are the actor's own.
create or replace function interno.tarea_columnas() returns trigger language plpgsql as $$
declare
  yo uuid[];
  creador boolean;
  responsable boolean;
  denegar boolean := false;
begin
  if current_user <> 'authenticated' then return new; end if;
  yo := interno.mis_usuarios();
  creador := old.user_id = any (yo);
  responsable := old.user_responsability_id = any (yo);
  if (new.id, new.institution_id, new.creator_institution_id, new.user_id, new.user_responsability_id, new.requires_approval,
      new.created_at, new.source_type, new.source_id, new.source_label)
     is distinct from (old.id, old.institution_id, old.creator_institution_id, old.user_id, old.user_responsability_id, old.requires_approval,
      old.created_at, old.source_type, old.source_id, old.source_label) then
    denegar := true;
  end if;
  if new.thread_id is distinct from old.thread_id and not coalesce(new.thread_id = any (interno.mis_chats()), false) then denegar := true; end if;
  if not creador and ((new.approved_at, new.approved_by, new.rejected_at, new.rejected_by, new.rejection_note,
                       new.name, new.description, new.deadline, new.is_priority, new.project_id, new.active)
                      is distinct from (old.approved_at, old.approved_by, old.rejected_at, old.rejected_by, old.rejection_note,
                       old.name, old.description, old.deadline, old.is_priority, old.project_id, old.active)
                      or (old.requires_approval and new.status = 'finalized' and old.status is distinct from 'finalized')) then
    denegar := true;
  end if;
  if not responsable and ((new.sent_for_approval_at, new.sent_for_approval_by) is distinct from (old.sent_for_approval_at, old.sent_for_approval_by)
                          or (new.status = 'waiting_approval' and old.status is distinct from 'waiting_approval')) then
    denegar := true;
  end if;
  if new.status = 'waiting_approval' and old.status is distinct from 'waiting_approval' and not old.requires_approval then denegar := true; end if;
  if (new.approved_by is distinct from old.approved_by and new.approved_by is not null and not new.approved_by = any (yo))
     or (new.rejected_by is distinct from old.rejected_by and new.rejected_by is not null and not new.rejected_by = any (yo))
     or (new.sent_for_approval_by is distinct from old.sent_for_approval_by and new.sent_for_approval_by is not null and not new.sent_for_approval_by = any (yo)) then
    denegar := true;
  end if;
  if denegar then
    raise exception 'permission denied to make this change to task %', old.id using errcode = '42501';
  end if;
  return new;
end $$;
create trigger tarea_columnas before update on app_tasks for each row execute function interno.tarea_columnas();

-- WhatsApp links and bridged people: written by the bridge only; members of the chat read them.
create policy leer on chat_whatsapp_links for select to authenticated using (thread_id = any ((select interno.mis_chats())::uuid[]));
create policy leer on chat_whatsapp_people for select to authenticated using (
  exists (select 1 from chat_whatsapp_links l where l.id = link_id and l.thread_id = any ((select interno.mis_chats())::uuid[])));

-- Files (storage objects, platform uploads, references) follow the rows they belong to. The servers
-- evaluate these with the caller's claims and company header set, as for a REST request.
-- A message of one of my chats; my own message in one of my chats.
create or replace function interno.mensaje_legible(p_mensaje uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from chat_messages m where m.id = p_mensaje and m.thread_id = any ((select interno.mis_chats())::uuid[]));
end $$;
create or replace function interno.mensaje_propio(p_mensaje uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from chat_messages m where m.id = p_mensaje
    and m.sender_id = any ((select interno.mis_usuarios())::uuid[]) and m.thread_id = any ((select interno.mis_chats())::uuid[]));
end $$;

-- A stored file: a cloud file of a reachable company, or a file referenced by a message I may read.
-- A chat attachment belongs to its messages, not to its company.
create or replace function interno.archivo_legible(p_archivo uuid) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return exists (select 1 from interno.archivos a where a.id = p_archivo and a.borrado is null and (
    (a.bucket <> 'chat-attachments' and a.institution_id = any ((select interno.empresas_vigentes())::uuid[]))
    or exists (select 1 from interno.referencias r where r.storage_file_id = a.id and r.status <> 'trash'
                and r.entity_type = 'chat_message' and interno.mensaje_legible(interno.como_uuid(r.entity_id)))));
end $$;

-- A storage object by its place: the file stored there, else the message or company its path names
-- (chat-attachments/chat_message/<message id>/…, files|google-drive/files/<company id>/…).
create or replace function interno.objeto_legible(p_bucket text, p_ruta text) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  if exists (select 1 from interno.archivos a where a.bucket = p_bucket and a.storage_path = p_ruta) then
    return exists (select 1 from interno.archivos a where a.bucket = p_bucket and a.storage_path = p_ruta and interno.archivo_legible(a.id));
  end if;
  return interno.objeto_escribible(p_bucket, p_ruta)
      or (p_bucket = 'chat-attachments' and split_part(p_ruta, '/', 1) = 'chat_message'
          and interno.mensaje_legible(interno.como_uuid(split_part(p_ruta, '/', 2))));
end $$;

-- Where I may store: under my own message, or in a reachable company's cloud folder.
create or replace function interno.objeto_escribible(p_bucket text, p_ruta text) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return case
    when p_bucket = 'chat-attachments' and split_part(p_ruta, '/', 1) = 'chat_message'
      then interno.mensaje_propio(interno.como_uuid(split_part(p_ruta, '/', 2)))
    when p_bucket in ('files', 'google-drive') and split_part(p_ruta, '/', 1) = 'files'
      then coalesce(interno.como_uuid(split_part(p_ruta, '/', 2)) = any ((select interno.empresas_vigentes())::uuid[]), false)
    else false
  end;
end $$;

-- A push about a chat goes out only from one of its members, in his own name; one about a task
-- only from someone who may read it, to its creator or responsible.
create or replace function interno.aviso_permitido(p_tipo text, p_cuerpo jsonb) returns boolean
language plpgsql stable security definer set search_path = public, pg_temp as $$
begin
  return case p_tipo
    when 'task' then coalesce(interno.tarea_visible(interno.como_uuid(p_cuerpo ->> 'task_id'))
      and exists (select 1 from app_tasks k where k.id = interno.como_uuid(p_cuerpo ->> 'task_id')
                   and interno.como_uuid(p_cuerpo ->> 'target_user_id') in (k.user_id, k.user_responsability_id)), false)
    else coalesce(interno.como_uuid(p_cuerpo ->> 'thread_id') = any ((select interno.mis_chats())::uuid[]), false)
      and (p_tipo <> 'chat' or coalesce(interno.como_uuid(p_cuerpo ->> 'sender_id') = any ((select interno.mis_usuarios())::uuid[]), false))
  end;
end $$;

-- RPCs. By default a function runs with the caller's rights, so the rules above apply inside it.
-- These four need more:
-- lookup_user_institutions answers for people of other companies found by the people search (their
-- company decides a new member's row); their e-mail only for people the caller may see.
create or replace function lookup_user_institutions(p_user_ids uuid[])
returns table (user_id uuid, institution_id uuid, name text, email text)
language sql stable security definer set search_path = public, pg_temp as $$
  with v as (select interno.usuarios_visibles() as ids)
  select x.id, x.institution_id, x.name, case when x.id = any(v.ids) then x.email end
    from (select u.id, u.institution_id, u.name, u.email from qo_users u where u.id = any(p_user_ids)
          union
          select u.id, ui.institution_id, u.name, u.email
            from qo_user_institutions ui join qo_users u on u.id = ui.user_id
           where ui.user_id = any(p_user_ids) and ui.enabled) x, v
$$;

-- The unread counts of the caller's own memberships in the reachable companies (the chats the
-- rules let the caller read): read with the definer's rights, so each chat's messages are counted
-- through the thread index instead of every message row being checked against the caller's whole
-- chat list, which made a long list's counts cost the square of its length. Someone else's counts
-- are never answered.
create or replace function chat_get_unread_counts(p_user_id uuid, p_institution_id uuid)
returns table (thread_id uuid, unread_count integer, manually_unread boolean)
language sql stable security definer set search_path = public, pg_temp as $$
  select * from interno.no_leidos(p_user_id, p_institution_id, (select interno.empresas_vigentes()))
   where p_user_id = any((select interno.mis_usuarios())::uuid[])
$$;

-- Desktop registration and its link to the account live in server-only tables; a link is the
-- caller's own, and only its owner unlinks it.
alter function qo_register_desktop_app(text, text, text, text, text, text, text, text, text, text) security definer set search_path = public, pg_temp;
alter function qo_desktop_app_link_skiro(text, text) security definer set search_path = public, pg_temp;
create or replace function qo_desktop_app_unlink_skiro(p_app text, p_installation_id text)
returns void language sql security definer set search_path = public, pg_temp as $$
  update interno.instalaciones set vinculada_a = null, actualizada = now()
   where app = p_app and installation_id = p_installation_id and vinculada_a = interno.uid()
$$;

-- A mention notice goes only to someone who shares a chat with the caller.
create or replace function assistant_notify_user(p_institution_id uuid, p_recipient_id uuid, p_type text,
  p_title text, p_body text, p_metadata jsonb)
returns uuid language plpgsql security definer set search_path = public, pg_temp as $$
declare r uuid;
begin
  if not exists (select 1 from chat_thread_members m where m.user_id = p_recipient_id and m.thread_id = any((select interno.mis_chats())::uuid[])) then
    raise exception 'permission denied to notify %', p_recipient_id using errcode = '42501';
  end if;
  insert into interno.notificaciones (institution_id, recipient_id, tipo, titulo, cuerpo, metadata, enviada_por)
  values (p_institution_id, p_recipient_id, p_type, p_title, p_body, p_metadata, interno.uid())
  returning id into r;
  return r;
end $$;

-- Realtime: which of the given subscribers (their verified claims) may read which of the changed
-- rows of one table, under the same rules a select of theirs would meet. Answers (subscriber, row)
-- pairs, both counted from 1. Each table has a reader of its own, made from the catalog's rules
-- once the schema is complete (preparar_lectores, the last step), so a rule added by a later schema
-- file governs realtime too, and the reader's query is planned once per session: planned again for
-- each subscriber of each delivery, it cost more than the rule it checks.
create or replace function interno.preparar_lectores() returns void language plpgsql as $$
declare
  t record;
  condicion text;
begin
  for t in select c.oid, c.relname from pg_class c
            where c.relnamespace = 'public'::regnamespace and c.relkind in ('r', 'p') loop
    select string_agg('(' || qual || ')', ' or ') into condicion from pg_policies
     where schemaname = 'public' and tablename = t.relname and cmd in ('SELECT', 'ALL')
       and ('authenticated' = any(roles) or 'public' = any(roles)) and qual is not null;
    -- the rows are taken as the table's own type under the table's name, so a rule's reference to
    -- a column, bare or qualified, reads the changed row
    execute format($f$
      create or replace function interno.%I(p_filas jsonb, p_claims jsonb[])
      returns table (sujeto int, fila int) language plpgsql
      set search_path = public, pg_temp set plan_cache_mode = force_generic_plan as $l$
      #variable_conflict use_column
      begin
        perform set_config('role', 'authenticated', true);
        for n_sujeto in 1 .. coalesce(array_length($2, 1), 0) loop
          perform set_config('request.jwt.claims', $2[n_sujeto]::text, true);
          return query select n_sujeto, r.i::int from jsonb_array_elements($1) with ordinality r(f, i)
            where exists (select 1 from jsonb_populate_record(null::public.%I, r.f) as %I where %s);
        end loop;
        perform set_config('request.jwt.claims', '', true);
      end $l$
    $f$, 'lector_' || t.oid, t.relname, t.relname, coalesce(condicion, 'false'));
  end loop;
end $$;

create or replace function interno.lectores(p_tabla text, p_filas jsonb, p_claims jsonb[])
returns table (sujeto int, fila int) language plpgsql as $$
declare
  lector text;
begin
  select 'lector_' || c.oid into lector from pg_class c
   where c.relnamespace = 'public'::regnamespace and c.relname = p_tabla and c.relkind in ('r', 'p');
  if lector is null or to_regproc('interno.' || lector) is null then return; end if;
  return query execute format('select * from interno.%I($1, $2)', lector) using p_filas, p_claims;
end $$;

-- The change feed's drain with the rights of who listens: takes every queued change, as the plain
-- drain does, and answers beside each one which of the table's listeners (p_oyentes: per table
-- the claims of each, counted from 1) may read it, so a delivery costs one round trip. If the
-- check fails, the drain fails with it and the changes stay queued.
create or replace function interno.drenar(p_oyentes jsonb)
returns table (id bigint, tabla text, tipo text, registro jsonb, anterior jsonb, momento timestamptz, lectores int[])
language plpgsql as $$
#variable_conflict use_column
begin
  return query
  with d as materialized (delete from interno.cambios c returning c.*),
       t as (select d.tabla, jsonb_agg(coalesce(d.registro, d.anterior) order by d.id) as filas,
                    array_agg(d.id order by d.id) as ids
               from d where p_oyentes ? d.tabla group by d.tabla),
       v as (select t.ids[l.fila] as id, array_agg(l.sujeto order by l.sujeto) as sujetos
               from t cross join lateral interno.lectores(t.tabla, t.filas,
                      array(select jsonb_array_elements(p_oyentes -> t.tabla))) l
              group by 1)
  select d.id, d.tabla, d.tipo, d.registro, d.anterior, d.momento, v.sujetos
    from d left join v on v.id = d.id order by d.id;
end $$;
