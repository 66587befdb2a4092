-- Schema of the stand-in. Tables in "public" are what the client reaches through REST and realtime;
-- "interno" holds what only the servers touch (accounts, files, change feed, installations).
create extension if not exists pgcrypto;
create schema if not exists interno;

create table qo_institutions (
  id uuid primary key default gen_random_uuid(),
  name text not null,
  enabled boolean default true,
  projects_hub_enabled boolean not null default false,
  created_at timestamptz not null default now()
);

create table qo_users (
  id uuid primary key default gen_random_uuid(),
  auth_id uuid,
  institution_id uuid not null references qo_institutions(id),
  name text not null,
  email text not null,
  role text default 'member',
  enabled boolean default true,
  created_at timestamptz not null default now()
);
create index on qo_users (auth_id);
create index on qo_users (institution_id);

create table qo_user_institutions (
  id uuid primary key default gen_random_uuid(),
  user_id uuid not null references qo_users(id) on delete cascade,
  institution_id uuid not null references qo_institutions(id) on delete cascade,
  role text,
  is_primary boolean,
  enabled boolean not null default true,
  created_at timestamptz not null default now(),
  unique (user_id, institution_id)
);

create table crm_clients (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid not null references qo_institutions(id),
  name text not null,
  kind text not null default 'client',
  status text not null default 'active',
  created_at timestamptz not null default now()
);

create table app_projects (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid not null references qo_institutions(id),
  user_id uuid references qo_users(id),
  name text not null,
  client_id uuid references crm_clients(id),
  is_client_general boolean not null default false,
  active boolean not null default true,
  created_at timestamptz not null default now()
);

create table app_project_members (
  id uuid primary key default gen_random_uuid(),
  project_id uuid not null references app_projects(id) on delete cascade,
  user_id uuid not null references qo_users(id),
  role text not null default 'member',
  created_at timestamptz not null default now(),
  unique (project_id, user_id)
);

create table chat_threads (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid not null references qo_institutions(id),
  context_type text not null check (context_type in ('personal', 'project', 'task')),
  context_id text,
  name text,
  description text,
  project_id uuid references app_projects(id) on delete set null,
  created_by uuid,
  active boolean not null default true,
  last_message_at timestamptz,
  last_message text,
  last_sender_name text,
  created_at timestamptz not null default now()
);
create index on chat_threads (context_type, context_id);

create table chat_thread_members (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null references chat_threads(id) on delete cascade,
  user_id uuid not null references qo_users(id),
  external_institution_id uuid references qo_institutions(id),
  created_at timestamptz not null default now(),
  unique (thread_id, user_id)
);
create index on chat_thread_members (user_id);

create table chat_messages (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null references chat_threads(id) on delete cascade,
  sender_id uuid,
  sender_name text,
  message_type text not null default 'text',
  content text,
  metadata jsonb,
  created_at timestamptz not null default now()
);
create index on chat_messages (thread_id, created_at desc);

create table chat_read_state (
  thread_id uuid not null references chat_threads(id) on delete cascade,
  user_id uuid not null,
  last_read_at timestamptz,
  manually_unread boolean not null default false,
  primary key (thread_id, user_id)
);

create table chat_pinned_messages (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null references chat_threads(id) on delete cascade,
  message_id uuid not null references chat_messages(id) on delete cascade,
  pinned_by uuid,
  created_at timestamptz not null default now(),
  unique (thread_id, message_id)
);

create table chat_message_reactions (
  id uuid primary key default gen_random_uuid(),
  message_id uuid not null references chat_messages(id) on delete cascade,
  thread_id uuid not null references chat_threads(id) on delete cascade,
  user_id uuid not null,
  emoji text not null,
  created_at timestamptz not null default now(),
  unique (message_id, user_id, emoji)
);

create table app_tasks (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid not null references qo_institutions(id),
  creator_institution_id uuid references qo_institutions(id),
  user_id uuid,
  user_responsability_id uuid,
  project_id uuid references app_projects(id) on delete set null,
  thread_id uuid references chat_threads(id) on delete set null,
  source_type text,
  source_id text,
  source_label text,
  name text not null,
  description text,
  deadline timestamptz,
  is_priority boolean not null default false,
  status text not null default 'pending',
  is_read boolean not null default false,
  active boolean not null default true,
  working boolean not null default false,
  finalized boolean not null default false,
  requires_approval boolean not null default false,
  finalized_at timestamptz,
  sent_for_approval_at timestamptz,
  sent_for_approval_by uuid,
  completion_note text,
  reactivation_note text,
  approved_at timestamptz,
  approved_by uuid,
  rejected_at timestamptz,
  rejected_by uuid,
  rejection_note text,
  created_at timestamptz not null default now()
);
create index on app_tasks (thread_id);

create table chat_whatsapp_links (
  id uuid primary key default gen_random_uuid(),
  thread_id uuid not null unique references chat_threads(id) on delete cascade,
  institution_id uuid references qo_institutions(id),
  status text not null default 'active',
  group_jid text not null,
  group_name text,
  tasks boolean not null default false,
  checks boolean not null default false,
  questions boolean not null default false,
  announced_at timestamptz,
  created_at timestamptz not null default now()
);

create table chat_whatsapp_people (
  id uuid primary key default gen_random_uuid(),
  link_id uuid not null references chat_whatsapp_links(id) on delete cascade,
  display_name text,
  qo_user_id uuid references qo_users(id),
  match_source text,
  matched_by uuid,
  verified_at timestamptz,
  created_at timestamptz not null default now(),
  updated_at timestamptz not null default now()
);

-- Server-only tables.
create table interno.usuarios_auth (
  id uuid primary key default gen_random_uuid(),
  email text not null unique,
  clave text not null,
  user_metadata jsonb not null default '{}',
  created_at timestamptz not null default now(),
  last_sign_in_at timestamptz
);

create table interno.sesiones (
  id uuid primary key default gen_random_uuid(),
  usuario uuid not null references interno.usuarios_auth(id) on delete cascade,
  creada timestamptz not null default now()
);

-- Realtime hears of every session that ends, however it ends (a sign-out, a revoked refresh token,
-- the account deleted with its sessions), and closes the channels joined with it.
create function interno.sesion_terminada() returns trigger language plpgsql as $$
begin
  perform pg_notify('interno_sesiones', old.id::text);
  return null;
end $$;
create trigger terminada after delete on interno.sesiones for each row execute function interno.sesion_terminada();

create table interno.tokens_refresco (
  token text primary key,
  sesion uuid not null references interno.sesiones(id) on delete cascade,
  revocado boolean not null default false,
  revocado_en timestamptz,
  creado timestamptz not null default now()
);

create table interno.objetos (
  bucket text not null,
  ruta text not null,
  tipo text not null,
  datos bytea not null,
  -- the account that stored it through storage; only that account replaces it
  dueno uuid,
  creado timestamptz not null default now(),
  primary key (bucket, ruta)
);

-- Files of the platform API and their references to entities.
create table interno.archivos (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid,
  provider text not null default 'supabase',
  file_name text not null,
  mime_type text not null,
  file_size bigint not null,
  bucket text not null default 'chat-attachments',
  storage_path text not null,
  creado timestamptz not null default now(),
  -- a chat attachment whose last reference went to the trash: gone from listings and links
  borrado timestamptz
);

create table interno.referencias (
  id uuid primary key default gen_random_uuid(),
  status text not null default 'completed',
  provider text not null default 'supabase',
  source_file_id text,
  storage_file_id uuid references interno.archivos(id),
  entity_type text not null,
  entity_id text not null,
  upload_id text,
  creada timestamptz not null default now()
);
create unique index on interno.referencias (entity_type, entity_id, upload_id) where upload_id is not null;

create table interno.instalaciones (
  app text not null,
  installation_id text not null,
  datos jsonb not null,
  vinculada_a uuid,
  actualizada timestamptz not null default now(),
  primary key (app, installation_id)
);

create table interno.notificaciones (
  id uuid primary key default gen_random_uuid(),
  institution_id uuid,
  recipient_id uuid,
  tipo text,
  titulo text,
  cuerpo text,
  metadata jsonb,
  enviada_por uuid,
  creada timestamptz not null default now()
);

-- The WhatsApp side of a link: groups the assistant's number is in, and the phones of bridged people.
create table interno.grupos_whatsapp (
  jid text primary key,
  institution_id uuid,
  name text not null
);
create table interno.telefonos_whatsapp (
  person_id uuid primary key references chat_whatsapp_people(id) on delete cascade,
  phone_e164 text not null
);
-- A delivery is remembered by its key within the chat it was sent for (the chat fixes the company):
-- a key sent first from another chat says nothing about this one's.
create table interno.envios_whatsapp (
  thread_id uuid not null,
  idempotency_key text not null,
  action text,
  source_id text,
  status text not null,
  creado timestamptz not null default now(),
  primary key (thread_id, idempotency_key)
);

-- Change feed: rows land here in the writing transaction and the server drains them after commit,
-- so a change is never lost to notification size limits or to commit order.
create table interno.cambios (
  id bigserial primary key,
  tabla text not null,
  tipo text not null,
  registro jsonb,
  anterior jsonb,
  momento timestamptz not null default clock_timestamp()
);

create function interno.registrar_cambio() returns trigger language plpgsql as $$
begin
  insert into interno.cambios (tabla, tipo, registro, anterior)
  values (tg_table_name, tg_op,
          case when tg_op = 'DELETE' then null else to_jsonb(new) end,
          case when tg_op = 'INSERT' then null else to_jsonb(old) end);
  perform pg_notify('interno_cambios', '');
  return null;
end $$;

-- The change-feed triggers are made by cambios.sql, after the features' schema files.

-- The caller's identity, set per request from the verified token.
create function interno.uid() returns uuid language sql stable as $$
  select nullif(current_setting('request.jwt.claims', true)::jsonb ->> 'sub', '')::uuid
$$;

-- RPCs.
-- The unread counts of one user's memberships in a company; `p_empresas`, when given, keeps
-- only the chats reached from those companies (their own, or the membership's outside company).
create function interno.no_leidos(p_user_id uuid, p_institution_id uuid, p_empresas uuid[])
returns table (thread_id uuid, unread_count integer, manually_unread boolean)
language sql stable as $$
  select m.thread_id,
         (select count(*)::int from chat_messages cm
           where cm.thread_id = m.thread_id
             and cm.sender_id is distinct from p_user_id
             and cm.created_at > coalesce(rs.last_read_at, '-infinity')),
         coalesce(rs.manually_unread, false)
    from chat_thread_members m
    join chat_threads t on t.id = m.thread_id
    left join chat_read_state rs on rs.thread_id = m.thread_id and rs.user_id = p_user_id
   where m.user_id = p_user_id
     and (t.institution_id = p_institution_id or m.external_institution_id = p_institution_id)
     and (p_empresas is null or t.institution_id = any(p_empresas) or m.external_institution_id = any(p_empresas))
$$;

create function chat_get_unread_counts(p_user_id uuid, p_institution_id uuid)
returns table (thread_id uuid, unread_count integer, manually_unread boolean)
language sql stable as $$
  select * from interno.no_leidos(p_user_id, p_institution_id, null)
$$;

create function lookup_user_institutions(p_user_ids uuid[])
returns table (user_id uuid, institution_id uuid, name text, email text)
language sql stable as $$
  select u.id, u.institution_id, u.name, u.email from qo_users u where u.id = any(p_user_ids)
  union
  select u.id, ui.institution_id, u.name, u.email
    from qo_user_institutions ui join qo_users u on u.id = ui.user_id
   where ui.user_id = any(p_user_ids) and ui.enabled
$$;

create function chat_set_manually_unread(p_thread_id uuid, p_user_id uuid, p_value boolean)
returns void language sql as $$
  insert into chat_read_state (thread_id, user_id, manually_unread)
  values (p_thread_id, p_user_id, p_value)
  on conflict (thread_id, user_id) do update set manually_unread = excluded.manually_unread
$$;

create function qo_register_desktop_app(p_app text, p_installation_id text, p_name text, p_email text,
  p_whatsapp text, p_country text, p_language text, p_platform text, p_app_version text, p_source text)
returns jsonb language plpgsql as $$
begin
  if coalesce(p_app, '') = '' or coalesce(p_installation_id, '') = '' then
    raise exception 'app and installation id are required' using errcode = '22023';
  end if;
  insert into interno.instalaciones (app, installation_id, datos)
  values (p_app, p_installation_id, jsonb_build_object('name', p_name, 'email', p_email,
          'whatsapp', p_whatsapp, 'country', p_country, 'language', p_language,
          'platform', p_platform, 'app_version', p_app_version, 'source', p_source))
  on conflict (app, installation_id) do update set datos = excluded.datos, actualizada = now();
  return jsonb_build_object('registered', true);
end $$;

create function qo_desktop_app_link_skiro(p_app text, p_installation_id text)
returns jsonb language plpgsql as $$
declare quien uuid := interno.uid();
begin
  if quien is null then
    return jsonb_build_object('linked', false, 'reason', 'no_session');
  end if;
  update interno.instalaciones set vinculada_a = quien, actualizada = now()
   where app = p_app and installation_id = p_installation_id;
  if not found then
    return jsonb_build_object('linked', false, 'reason', 'not_registered');
  end if;
  return jsonb_build_object('linked', true);
end $$;

create function qo_desktop_app_unlink_skiro(p_app text, p_installation_id text)
returns void language sql as $$
  update interno.instalaciones set vinculada_a = null, actualizada = now()
   where app = p_app and installation_id = p_installation_id
$$;

create function assistant_notify_user(p_institution_id uuid, p_recipient_id uuid, p_type text,
  p_title text, p_body text, p_metadata jsonb)
returns uuid language sql as $$
  insert into interno.notificaciones (institution_id, recipient_id, tipo, titulo, cuerpo, metadata, enviada_por)
  values (p_institution_id, p_recipient_id, p_type, p_title, p_body, p_metadata, interno.uid())
  returning id
$$;
