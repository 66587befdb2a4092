import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { instancia, conectado, cerrar, LUCIA, MARTIN } from './ayuda.js';

const TS = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d*[1-9])?\+00:00$/;
let inst, lucia, martin, ids;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
  martin = await conectado(inst, MARTIN);
});
after(async () => {
  await cerrar(lucia, martin);
  await inst.detener();
});

const datos = ({ data, error }) => {
  if (error) throw Object.assign(new Error(error.message), error);
  return data;
};

test('profile read: many-to-one !inner embed comes back as an object, order and retry switch', async () => {
  const r = await lucia
    .from('qo_users')
    .select('id, institution_id, name, email, role, enabled, qo_institutions!inner(name)')
    .eq('auth_id', lucia.sesion.user.id)
    .order('created_at', { ascending: true })
    .retry(false);
  const filas = datos(r);
  assert.equal(filas.length, 1);
  assert.deepEqual(filas[0].qo_institutions, { name: 'Constructora Andina' });
  assert.equal(filas[0].role, 'admin');
});

test('memberships: own rows only, embedded filter, inner join drops rows of a disabled company', async () => {
  const leer = () =>
    lucia
      .from('qo_user_institutions')
      .select('id, user_id, institution_id, role, is_primary, qo_institutions!inner(name, enabled)')
      .in('user_id', [ids.personas.lucia, ids.personas.martin])
      .eq('enabled', true)
      .eq('qo_institutions.enabled', true)
      .order('is_primary', { ascending: false })
      .order('created_at', { ascending: true });
  let filas = datos(await leer());
  // only the caller's own memberships are readable; Martín's row is not among them
  assert.deepEqual(
    filas.map((f) => [f.user_id, f.institution_id]),
    [
      [ids.personas.lucia, ids.empresas.andina],
      [ids.personas.lucia, ids.empresas.lumbre],
    ],
  );
  assert.equal(filas.at(-1).is_primary, false, 'primary memberships first');
  await inst.control.actualizar('qo_institutions', { id: 'eq.' + ids.empresas.lumbre }, { enabled: false });
  filas = datos(await leer());
  assert.deepEqual(
    filas.map((f) => f.institution_id),
    [ids.empresas.andina],
  );
  await inst.control.actualizar('qo_institutions', { id: 'eq.' + ids.empresas.lumbre }, { enabled: true });
  const [req] = (await inst.control.registro({ ruta: '/rest/v1/qo_user_institutions' })).slice(-1);
  assert.equal(req.cabeceras['x-skiro-institution-id'], ids.empresas.andina);
});

test('company people, clients and titles', async () => {
  const gente = datos(
    await lucia
      .from('qo_users')
      .select('id,name,email,institution_id')
      .eq('institution_id', ids.empresas.andina)
      .eq('enabled', true)
      .order('name', { ascending: true }),
  );
  assert.deepEqual(
    gente.map((g) => g.name),
    ['Diego Herrera', 'Lucía Fernández', 'Martín Gómez', 'Sofía Ramírez'],
  );
  const clientes = datos(
    await lucia
      .from('crm_clients')
      .select('id,name')
      .eq('institution_id', ids.empresas.andina)
      .eq('kind', 'client')
      .eq('status', 'active')
      .order('name', { ascending: true }),
  );
  assert.deepEqual(
    clientes.map((c) => c.name),
    ['Hotel Mirador del Valle', 'Municipalidad de Cusco'],
  );
  const titulos = datos(
    await lucia.from('qo_users').select('id,name').in('id', [ids.personas.martin, ids.personas.camila]),
  );
  assert.equal(titulos.length, 2);
});

test('chat list: thread ids of the member, threads by id ordered newest first with nulls last', async () => {
  const vacio = datos(
    await lucia
      .from('chat_threads')
      .insert({
        institution_id: ids.empresas.andina,
        context_type: 'project',
        context_id: 'group_' + crypto.randomUUID(),
        name: 'Sin mensajes',
        created_by: ids.personas.lucia,
      })
      .select()
      .single(),
  );
  await lucia.from('chat_thread_members').insert({ thread_id: vacio.id, user_id: ids.personas.lucia });
  const miembros = datos(await lucia.from('chat_thread_members').select('thread_id').eq('user_id', ids.personas.lucia));
  const chats = datos(
    await lucia
      .from('chat_threads')
      .select('*')
      .in(
        'id',
        miembros.map((m) => m.thread_id),
      )
      .order('last_message_at', { ascending: false, nullsFirst: false }),
  );
  assert.equal(chats.length, miembros.length);
  const fechas = chats.map((c) => c.last_message_at);
  const primeraNula = fechas.indexOf(null);
  assert.ok(primeraNula > 0 && fechas.slice(primeraNula).every((f) => f === null), 'chats without messages go last');
  assert.ok(chats.slice(primeraNula).some((c) => c.id === vacio.id));
  const conFecha = fechas.slice(0, primeraNula);
  assert.deepEqual([...conFecha].sort().reverse(), conFecha);
  for (const f of conFecha) assert.match(f, TS);
  assert.match(vacio.created_at, TS);
});

test('chat list through the memberships: an empty inner embed filters without returning; pages neither share nor skip a row', async () => {
  const miembros = datos(await lucia.from('chat_thread_members').select('thread_id').eq('user_id', ids.personas.lucia));
  const porIds = datos(
    await lucia
      .from('chat_threads')
      .select('*')
      .in(
        'id',
        miembros.map((m) => m.thread_id),
      )
      .in('context_type', ['personal', 'project'])
      .not('active', 'is', false),
  );
  assert.ok(porIds.length >= 3);
  const consulta = () =>
    lucia
      .from('chat_threads')
      .select('*,chat_thread_members!inner()')
      .eq('chat_thread_members.user_id', ids.personas.lucia)
      .in('context_type', ['personal', 'project'])
      .not('active', 'is', false)
      .order('last_message_at', { ascending: false, nullsFirst: false })
      .order('id', { ascending: true });
  const todo = datos(await consulta());
  assert.deepEqual(todo.map((c) => c.id).sort(), porIds.map((c) => c.id).sort());
  assert.ok(
    todo.every((c) => !('chat_thread_members' in c)),
    'the embed is not in the rows',
  );
  const paginas = [];
  for (let i = 0; i < porIds.length; i += 2) paginas.push(...datos(await consulta().range(i, i + 1)).map((c) => c.id));
  assert.deepEqual(
    paginas,
    todo.map((c) => c.id),
  );
  // Another member's id in the embed's filter gives only the chats shared with that member.
  const conMartin = datos(
    await lucia
      .from('chat_threads')
      .select('id,chat_thread_members!inner()')
      .eq('chat_thread_members.user_id', ids.personas.martin),
  );
  const deMartin = datos(
    await lucia.from('chat_thread_members').select('thread_id').eq('user_id', ids.personas.martin),
  ).map((m) => m.thread_id);
  assert.ok(conMartin.length > 0 && conMartin.every((c) => deMartin.includes(c.id)));
});

test('messages: send with client id, duplicate is 409/23505, look-ups, edit and delete by the sender', async () => {
  const chat = ids.chats.obra;
  const id = crypto.randomUUID();
  const fila = {
    id,
    thread_id: chat,
    sender_id: ids.personas.lucia,
    sender_name: 'Lucía Fernández',
    message_type: 'text',
    content: 'Hola equipo',
    metadata: { mentions: [] },
  };
  const previo = datos(await lucia.from('chat_messages').select('id').eq('id', id).maybeSingle());
  assert.equal(previo, null);
  const creado = datos(await lucia.from('chat_messages').insert(fila).select().single());
  assert.equal(creado.id, id);
  assert.match(creado.created_at, TS);
  assert.deepEqual(creado.metadata, { mentions: [] });
  const repetido = await lucia.from('chat_messages').insert(fila).select().single();
  assert.equal(repetido.status, 409);
  assert.equal(repetido.error.code, '23505');
  assert.equal(datos(await lucia.from('chat_messages').select('*').eq('id', id).maybeSingle()).content, 'Hola equipo');

  // someone else cannot edit or delete it: the filters leave no row
  await martin.from('chat_messages').update({ content: 'hackeado' }).eq('id', id).eq('sender_id', ids.personas.martin);
  const editado = datos(
    await lucia
      .from('chat_messages')
      .update({ content: 'Hola equipo!', metadata: { ...creado.metadata, edited: true } })
      .eq('id', id)
      .eq('sender_id', ids.personas.lucia)
      .select()
      .single(),
  );
  assert.equal(editado.content, 'Hola equipo!');
  assert.equal(editado.metadata.edited, true);
  await martin.from('chat_messages').delete().eq('id', id).eq('sender_id', ids.personas.martin);
  assert.ok(datos(await lucia.from('chat_messages').select('id').eq('id', id).maybeSingle()));
  const borrado = await lucia.from('chat_messages').delete().eq('id', id).eq('sender_id', ids.personas.lucia);
  assert.equal(borrado.status, 204);
  assert.equal(datos(await lucia.from('chat_messages').select('id').eq('id', id).maybeSingle()), null);
});

test('system messages: the backend makes id and created_at; a plain insert answers 201 with no body', async () => {
  const chat = ids.chats.obra;
  const base = {
    thread_id: chat,
    sender_id: ids.personas.lucia,
    sender_name: 'Lucía Fernández',
    message_type: 'system',
  };
  const conFila = datos(
    await lucia
      .from('chat_messages')
      .insert({ ...base, content: 'Lucía cambió el nombre', metadata: { action: 'rename' } })
      .select()
      .single(),
  );
  assert.match(conFila.id, /^[0-9a-f-]{36}$/);
  assert.match(conFila.created_at, TS);
  const plano = await lucia.from('chat_messages').insert({
    ...base,
    content: 'Lucía Fernández eliminó un adjunto: plano.pdf',
    metadata: { action: 'attachment_deleted' },
  });
  assert.equal(plano.status, 201);
  assert.equal(plano.data, null);
  const [req] = (await inst.control.registro({ ruta: '/rest/v1/chat_messages', metodo: 'POST' })).slice(-1);
  assert.equal(req.estado, 201);
});

test('message page: thread, created_at before a cursor, newest first, limit', async () => {
  const chat = ids.chats.obra;
  const todas = datos(
    await lucia
      .from('chat_messages')
      .select('*')
      .eq('thread_id', chat)
      .order('created_at', { ascending: false })
      .limit(50),
  );
  assert.ok(todas.length >= 5);
  const cursor = todas[2].created_at;
  const antes = datos(
    await lucia
      .from('chat_messages')
      .select('*')
      .eq('thread_id', chat)
      .lt('created_at', cursor)
      .order('created_at', { ascending: false })
      .limit(2),
  );
  assert.deepEqual(
    antes.map((m) => m.id),
    todas.slice(3, 5).map((m) => m.id),
  );
});

test('read state: upsert on (thread_id,user_id) merges; other readers with neq', async () => {
  const chat = ids.chats.equipo;
  for (const momento of ['2026-01-02T10:11:12.345Z', '2026-01-03T08:00:00.100Z']) {
    const r = await lucia
      .from('chat_read_state')
      .upsert(
        { thread_id: chat, user_id: ids.personas.lucia, last_read_at: momento, manually_unread: false },
        { onConflict: 'thread_id,user_id' },
      );
    assert.equal(r.error, null);
  }
  const [req] = (await inst.control.registro({ ruta: '/rest/v1/chat_read_state', metodo: 'POST' })).slice(-1);
  assert.match(req.consulta, /on_conflict=thread_id%2Cuser_id|on_conflict=thread_id,user_id/);
  assert.match(req.cabeceras.prefer, /resolution=merge-duplicates/);
  const mias = datos(
    await martin
      .from('chat_read_state')
      .select('user_id,last_read_at')
      .eq('thread_id', chat)
      .neq('user_id', ids.personas.martin),
  );
  const deLucia = mias.filter((m) => m.user_id === ids.personas.lucia);
  assert.deepEqual(deLucia, [{ user_id: ids.personas.lucia, last_read_at: '2026-01-03T08:00:00.1+00:00' }]);
});

test('pins and reactions: unique keys, percent-encoded emoji filter, delete by id and user', async () => {
  // a chat without demo pins or reactions
  const chat = ids.chats['lucia-martin'];
  const [msg] = datos(await lucia.from('chat_messages').select('id').eq('thread_id', chat).limit(1));
  assert.equal(
    (
      await lucia
        .from('chat_pinned_messages')
        .insert({ thread_id: chat, message_id: msg.id, pinned_by: ids.personas.lucia })
    ).status,
    201,
  );
  assert.deepEqual(datos(await lucia.from('chat_pinned_messages').select('message_id').eq('thread_id', chat)), [
    { message_id: msg.id },
  ]);
  await lucia.from('chat_pinned_messages').delete().eq('thread_id', chat).eq('message_id', msg.id);
  assert.deepEqual(datos(await lucia.from('chat_pinned_messages').select('message_id').eq('thread_id', chat)), []);

  const reaccion = { message_id: msg.id, thread_id: chat, user_id: ids.personas.lucia, emoji: '👍🏽' };
  assert.equal((await lucia.from('chat_message_reactions').insert(reaccion)).status, 201);
  const otra = await lucia.from('chat_message_reactions').insert(reaccion);
  assert.equal(otra.status, 409);
  assert.equal(otra.error.code, '23505');
  const encontrada = datos(
    await lucia
      .from('chat_message_reactions')
      .select('id')
      .eq('message_id', msg.id)
      .eq('user_id', ids.personas.lucia)
      .eq('emoji', '👍🏽')
      .maybeSingle(),
  );
  assert.ok(encontrada.id);
  const todas = datos(await lucia.from('chat_message_reactions').select('*').eq('thread_id', chat));
  assert.deepEqual(Object.keys(todas[0]).sort(), ['created_at', 'emoji', 'id', 'message_id', 'thread_id', 'user_id']);
  await lucia.from('chat_message_reactions').delete().eq('id', encontrada.id).eq('user_id', ids.personas.lucia);
  assert.equal(datos(await lucia.from('chat_message_reactions').select('id').eq('thread_id', chat)).length, 0);
});

test('groups and projects: conditional link loses the race with 0 rows; array insert with columns', async () => {
  const grupo = datos(
    await lucia
      .from('chat_threads')
      .insert({
        institution_id: ids.empresas.andina,
        context_type: 'project',
        context_id: 'group_' + crypto.randomUUID(),
        project_id: null,
        name: 'Compras',
        description: 'Pedidos',
        created_by: ids.personas.lucia,
      })
      .select()
      .single(),
  );
  for (const u of [ids.personas.lucia, ids.personas.martin])
    datos(await lucia.from('chat_thread_members').insert({ thread_id: grupo.id, user_id: u }));
  const proyecto = datos(
    await lucia
      .from('app_projects')
      .insert({
        institution_id: ids.empresas.andina,
        user_id: ids.personas.lucia,
        name: 'Compras',
        client_id: ids.clientes.hotel,
        is_client_general: false,
        active: true,
      })
      .select()
      .single(),
  );
  await lucia
    .from('app_project_members')
    .insert({ project_id: proyecto.id, user_id: ids.personas.lucia, role: 'owner' });
  const masivo = await lucia
    .from('app_project_members')
    .insert(
      [ids.personas.martin, ids.personas.sofia].map((u) => ({ project_id: proyecto.id, user_id: u, role: 'member' })),
    );
  assert.equal(masivo.status, 201);
  const [req] = (await inst.control.registro({ ruta: '/rest/v1/app_project_members', metodo: 'POST' })).slice(-1);
  assert.match(decodeURIComponent(req.consulta), /columns="project_id","user_id","role"/);
  const gana = datos(
    await lucia
      .from('chat_threads')
      .update({ project_id: proyecto.id, context_type: 'project' })
      .eq('id', grupo.id)
      .is('project_id', null)
      .select()
      .maybeSingle(),
  );
  assert.equal(gana.project_id, proyecto.id);
  const pierde = datos(
    await martin
      .from('chat_threads')
      .update({ project_id: proyecto.id, context_type: 'project' })
      .eq('id', grupo.id)
      .is('project_id', null)
      .select()
      .maybeSingle(),
  );
  assert.equal(pierde, null);
  assert.deepEqual(datos(await lucia.from('app_projects').select('client_id').eq('id', proyecto.id).maybeSingle()), {
    client_id: ids.clientes.hotel,
  });
  await lucia.from('app_project_members').delete().eq('project_id', proyecto.id).eq('user_id', ids.personas.sofia);
  assert.equal(
    datos(await lucia.from('app_project_members').select('user_id').eq('project_id', proyecto.id)).length,
    2,
  );
  assert.deepEqual(
    datos(
      await lucia.from('qo_institutions').select('projects_hub_enabled').eq('id', ids.empresas.andina).maybeSingle(),
    ),
    { projects_hub_enabled: true },
  );
});

test('tasks: 20-column insert, single on a missing row is 406 PGRST116, approval update', async () => {
  const id = crypto.randomUUID();
  const tarea = {
    id,
    institution_id: ids.empresas.andina,
    creator_institution_id: ids.empresas.andina,
    user_id: ids.personas.lucia,
    user_responsability_id: ids.personas.martin,
    project_id: null,
    thread_id: ids.chats.obra,
    source_type: 'chat',
    source_id: ids.chats.obra,
    source_label: 'Obra Mirador',
    name: 'Pedir andamios',
    description: '',
    deadline: null,
    is_priority: false,
    status: 'pending',
    is_read: false,
    active: true,
    working: false,
    finalized: false,
    requires_approval: true,
  };
  assert.equal((await lucia.from('app_tasks').insert(tarea)).status, 201);
  assert.equal((await lucia.from('app_tasks').insert(tarea)).error.code, '23505');
  const cols = 'id,name,status,user_id,user_responsability_id,created_at,thread_id,institution_id,requires_approval';
  const delChat = datos(await lucia.from('app_tasks').select(cols).eq('thread_id', ids.chats.obra).eq('active', true));
  assert.ok(delChat.some((t) => t.id === id));
  // the demo's two tasks awaiting Lucía's approval, both made from Obra Mirador
  assert.equal(delChat.filter((t) => t.status === 'waiting_approval').length, 2);
  const [mias, asignadas] = await Promise.all([
    martin.from('app_tasks').select(cols).eq('user_responsability_id', ids.personas.martin).eq('active', true),
    martin.from('app_tasks').select(cols).eq('user_id', ids.personas.martin).eq('active', true),
  ]);
  assert.ok(datos(mias).some((t) => t.id === id));
  assert.ok(Array.isArray(datos(asignadas)));
  const nada = await lucia
    .from('app_tasks')
    .select('id,name,status,requires_approval,user_id,user_responsability_id,project_id')
    .eq('id', crypto.randomUUID())
    .single();
  assert.equal(nada.status, 406);
  assert.equal(nada.error.code, 'PGRST116');
  const r = await martin
    .from('app_tasks')
    .update({
      status: 'waiting_approval',
      working: false,
      sent_for_approval_at: new Date().toISOString(),
      sent_for_approval_by: ids.personas.martin,
      completion_note: 'Listo',
    })
    .eq('id', id);
  assert.equal(r.status, 204);
  assert.equal(datos(await lucia.from('app_tasks').select('status').eq('id', id).single()).status, 'waiting_approval');
});

test('search: escaped ilike patterns and the ->> JSON path', async () => {
  const chat = ids.chats.equipo;
  const enviar = (content, metadata = null) =>
    lucia
      .from('chat_messages')
      .insert({ thread_id: chat, sender_id: ids.personas.lucia, sender_name: 'Lucía', content, metadata });
  await enviar('descuento del 50% en acero');
  await enviar('descuento del 50 en acero');
  await enviar('ruta C:\\obras\\mirador');
  await enviar('nota de voz', { transcript: 'revisar el_plano del sótano' });
  await enviar('nota de voz', { transcript: 'revisar elXplano del sótano' });
  const buscar = async (col, patron) =>
    datos(
      await lucia
        .from('chat_messages')
        .select('*')
        .in('thread_id', [chat, ids.chats.obra])
        .ilike(col, patron)
        .order('created_at', { ascending: false })
        .limit(50),
    );
  assert.deepEqual(
    (await buscar('content', '%50\\%%')).map((m) => m.content),
    ['descuento del 50% en acero'],
  );
  assert.deepEqual(
    (await buscar('content', '%c:\\\\obras%')).map((m) => m.content),
    ['ruta C:\\obras\\mirador'],
  );
  assert.deepEqual(
    (await buscar('metadata->>transcript', '%el\\_plano%')).map((m) => m.metadata.transcript),
    ['revisar el_plano del sótano'],
  );
  assert.equal((await buscar('metadata->>transcript', '%EL_PLANO%')).length, 2);
});

test('promote, titles and task chat look-ups with context filters and limit(1)', async () => {
  const clave = [ids.personas.lucia, ids.personas.martin].sort().join('-');
  const personal = datos(
    await lucia.from('chat_threads').select('*').eq('context_type', 'personal').eq('context_id', clave).maybeSingle(),
  );
  assert.equal(personal.id, ids.chats['lucia-martin']);
  const tareaChat = datos(
    await lucia
      .from('chat_threads')
      .select('*')
      .eq('context_type', 'task')
      .eq('context_id', ids.tareas.presupuesto)
      .limit(1),
  );
  assert.equal(tareaChat[0].id, ids.chats['tarea-presupuesto']);
  const titulos = datos(
    await lucia
      .from('chat_threads')
      .select('id,name,context_type,context_id')
      .in('id', [ids.chats.obra, ids.chats.equipo]),
  );
  assert.deepEqual(titulos.map((t) => t.name).sort(), ['Equipo de oficina', 'Obra Mirador']);
  const externo = datos(
    await lucia
      .from('chat_thread_members')
      .select('external_institution_id')
      .eq('thread_id', ids.chats.lumbre)
      .eq('user_id', ids.personas.lucia)
      .maybeSingle(),
  );
  assert.equal(externo.external_institution_id, ids.empresas.andina);
});

test('RPCs: unread counts, memberships lookup, manual unread, desktop registration, mention notice', async () => {
  const contar = async () =>
    datos(
      await lucia.rpc('chat_get_unread_counts', {
        p_user_id: ids.personas.lucia,
        p_institution_id: ids.empresas.andina,
      }),
    );
  let cuentas = await contar();
  const de = (id) => cuentas.find((c) => c.thread_id === id);
  assert.equal(de(ids.chats['lucia-sofia']).unread_count, 1, 'one message from Sofía after the read mark');
  assert.equal(de(ids.chats['lucia-martin']).unread_count, 2, 'two messages from Martín in the last 10 minutes');
  assert.equal(de(ids.chats['lucia-sofia']).manually_unread, false);
  assert.equal(
    de(ids.chats.lumbre).unread_count,
    2,
    "another company's chat counts under the company of the external membership",
  );
  const enLumbre = datos(
    await lucia.rpc('chat_get_unread_counts', { p_user_id: ids.personas.lucia, p_institution_id: ids.empresas.lumbre }),
  );
  assert.deepEqual(
    enLumbre.map((c) => c.thread_id),
    [ids.chats.lumbre],
    "under the chat's own company only its chats",
  );
  assert.equal(
    (
      await lucia.rpc('chat_set_manually_unread', {
        p_thread_id: ids.chats['lucia-sofia'],
        p_user_id: ids.personas.lucia,
        p_value: true,
      })
    ).error,
    null,
  );
  cuentas = await contar();
  assert.equal(de(ids.chats['lucia-sofia']).manually_unread, true);

  const filas = datos(
    await lucia.rpc('lookup_user_institutions', { p_user_ids: [ids.personas.lucia, ids.personas.camila] }),
  );
  assert.deepEqual(
    filas
      .filter((f) => f.user_id === ids.personas.lucia)
      .map((f) => f.institution_id)
      .sort(),
    [ids.empresas.andina, ids.empresas.lumbre].sort(),
  );
  assert.deepEqual(Object.keys(filas[0]).sort(), ['email', 'institution_id', 'name', 'user_id']);

  const inst1 = crypto.randomUUID();
  const reg = await lucia.rpc('qo_register_desktop_app', {
    p_app: 'skiro-nusta',
    p_installation_id: inst1,
    p_name: 'Lucía Fernández',
    p_email: LUCIA,
    p_whatsapp: null,
    p_country: null,
    p_language: 'es',
    p_platform: 'windows',
    p_app_version: '0.1.0',
    p_source: 'skiro',
  });
  assert.equal(reg.error, null);
  assert.equal(
    datos(await lucia.rpc('qo_desktop_app_link_skiro', { p_app: 'skiro-nusta', p_installation_id: inst1 })).linked,
    true,
  );
  assert.equal(
    datos(await lucia.rpc('qo_desktop_app_link_skiro', { p_app: 'skiro-nusta', p_installation_id: 'desconocida' }))
      .linked,
    false,
  );
  assert.equal(
    (await lucia.rpc('qo_desktop_app_unlink_skiro', { p_app: 'skiro-nusta', p_installation_id: inst1 })).error,
    null,
  );
  const [registro] = (await inst.control.instalaciones()).filter((i) => i.installation_id === inst1);
  assert.equal(registro.vinculada_a, null);
  assert.equal(registro.datos.language, 'es');

  const aviso = await lucia.rpc('assistant_notify_user', {
    p_institution_id: ids.empresas.andina,
    p_recipient_id: ids.personas.martin,
    p_type: 'chat_message',
    p_title: 'Lucía te mencionó',
    p_body: '@Martín mira esto',
    p_metadata: {
      entity_type: 'chat_message',
      entity_id: ids.chats.obra,
      mention: true,
      sender: { user_id: ids.personas.lucia, name: 'Lucía' },
      preview: '@Martín mira esto',
    },
  });
  assert.equal(aviso.error, null);
  const [n] = await inst.control.notificaciones();
  assert.equal(n.recipient_id, ids.personas.martin);
  assert.equal(n.metadata.mention, true);
  assert.equal(n.enviada_por, lucia.sesion.user.id);
});

test('an RPC answer or error can be overridden for a test', async () => {
  await inst.control.fallar({
    tabla: 'chat_get_unread_counts',
    op: 'rpc',
    estado: 200,
    cuerpo: [{ thread_id: ids.chats.obra, unread_count: 99, manually_unread: false }],
    veces: 1,
  });
  assert.equal(
    datos(
      await lucia.rpc('chat_get_unread_counts', {
        p_user_id: ids.personas.lucia,
        p_institution_id: ids.empresas.andina,
      }),
    )[0].unread_count,
    99,
  );
  await inst.control.fallar({
    tabla: 'assistant_notify_user',
    op: 'rpc',
    estado: 403,
    codigo: '42501',
    mensaje: 'not allowed',
    veces: 1,
  });
  const r = await lucia.rpc('assistant_notify_user', {
    p_institution_id: ids.empresas.andina,
    p_recipient_id: ids.personas.martin,
    p_type: 'chat_message',
    p_title: 't',
    p_body: 'b',
    p_metadata: {},
  });
  assert.equal(r.status, 403);
  assert.equal(r.error.code, '42501');
  assert.equal(r.error.status, undefined, 'the status sits on the response, not on the error');
});

test('PostgreSQL errors keep their codes and statuses', async () => {
  const casos = [
    [
      'foreign key',
      lucia.from('app_tasks').insert({
        institution_id: ids.empresas.andina,
        user_id: ids.personas.lucia,
        thread_id: ids.chats.obra,
        project_id: crypto.randomUUID(),
        name: 'x',
      }),
      409,
      '23503',
    ],
    [
      'not null',
      lucia
        .from('chat_messages')
        .insert({ thread_id: ids.chats.obra, sender_id: ids.personas.lucia, message_type: null, content: 'x' }),
      400,
      '23502',
    ],
    [
      'check',
      lucia
        .from('chat_threads')
        .insert({ institution_id: ids.empresas.andina, context_type: 'otro', created_by: ids.personas.lucia }),
      400,
      '23514',
    ],
    ['bad uuid', lucia.from('chat_messages').select('id').eq('id', 'no-es-uuid'), 400, '22P02'],
    [
      'lone surrogate in jsonb',
      lucia.from('chat_messages').insert({ thread_id: ids.chats.obra, content: 'x', metadata: { t: '\ud800' } }),
      400,
      '22P02',
    ],
  ];
  for (const [nombre, consulta, estado, codigo] of casos) {
    const r = await consulta;
    assert.equal(r.status, estado, nombre);
    assert.equal(r.error.code, codigo, nombre);
    for (const k of ['code', 'message', 'details', 'hint']) assert.ok(k in r.error, `${nombre}: ${k}`);
  }
});

test('.single() on a write that touches other than one row is 406 and leaves the data as it was', async () => {
  const antes = datos(
    await lucia
      .from('chat_threads')
      .select('id,name')
      .eq('institution_id', ids.empresas.andina)
      .eq('context_type', 'project'),
  );
  assert.ok(antes.length >= 2);
  const r = await lucia
    .from('chat_threads')
    .update({ name: 'Todos iguales' })
    .eq('institution_id', ids.empresas.andina)
    .eq('context_type', 'project')
    .select()
    .single();
  assert.equal(r.status, 406);
  assert.equal(r.error.code, 'PGRST116');
  const despues = datos(
    await lucia
      .from('chat_threads')
      .select('id,name')
      .eq('institution_id', ids.empresas.andina)
      .eq('context_type', 'project'),
  );
  assert.deepEqual(despues.map((d) => d.name).sort(), antes.map((d) => d.name).sort());
});

test('injected 500 reaches the client once; maybeSingle with two rows is the client-side PGRST116', async () => {
  await inst.control.fallar({ tabla: 'chat_threads', op: 'select', estado: 500, codigo: 'XX000', veces: 1 });
  const r = await lucia.from('chat_threads').select('id').limit(1);
  assert.equal(r.status, 500);
  assert.equal((await lucia.from('chat_threads').select('id').limit(1)).error, null);
  const dos = await lucia
    .from('chat_threads')
    .select('id')
    .eq('institution_id', ids.empresas.andina)
    .limit(2)
    .maybeSingle();
  assert.equal(dos.error.code, 'PGRST116');
});

test('remaining write forms of the chat, project and task screens', async () => {
  // personal chat made when none exists, members with an external company
  const clave = [ids.personas.martin, ids.personas.camila].sort().join('-');
  assert.equal(
    datos(
      await martin
        .from('chat_threads')
        .select('*')
        .eq('context_type', 'personal')
        .eq('context_id', clave)
        .maybeSingle(),
    ),
    null,
  );
  const personal = datos(
    await martin
      .from('chat_threads')
      .insert({ institution_id: ids.empresas.andina, context_type: 'personal', context_id: clave, name: '' })
      .select()
      .single(),
  );
  assert.equal(personal.context_id.length, 73);
  await martin.from('chat_thread_members').insert({ thread_id: personal.id, user_id: ids.personas.martin });
  await martin
    .from('chat_thread_members')
    .insert({ thread_id: personal.id, user_id: ids.personas.camila, external_institution_id: ids.empresas.lumbre });
  assert.equal(
    (await martin.from('chat_thread_members').insert({ thread_id: personal.id, user_id: ids.personas.camila })).error
      .code,
    '23505',
  );
  const miembros = datos(
    await martin.from('chat_thread_members').select('user_id,external_institution_id').eq('thread_id', personal.id),
  );
  assert.deepEqual(miembros.map((m) => m.external_institution_id).sort(), [ids.empresas.lumbre, null].sort());

  const casos = [
    [
      'chat name and description',
      () =>
        lucia
          .from('chat_threads')
          .update({ name: 'Obra Mirador II', description: 'Segunda etapa' })
          .eq('id', ids.chats.obra),
      'chat_threads',
      ids.chats.obra,
      { name: 'Obra Mirador II', description: 'Segunda etapa' },
    ],
    [
      'chat archived',
      () => lucia.from('chat_threads').update({ active: false }).eq('id', ids.chats.equipo),
      'chat_threads',
      ids.chats.equipo,
      { active: false },
    ],
    [
      'last message',
      () =>
        lucia
          .from('chat_threads')
          .update({
            last_message_at: '2026-03-04T05:06:07.08+00:00',
            last_message: 'x'.repeat(100),
            last_sender_name: 'Lucía',
          })
          .eq('id', ids.chats.equipo),
      'chat_threads',
      ids.chats.equipo,
      { last_message_at: '2026-03-04T05:06:07.08+00:00' },
    ],
    [
      'task action',
      () =>
        lucia
          .from('app_tasks')
          .update({
            status: 'finalized',
            working: false,
            finalized: true,
            finalized_at: '2026-03-04T05:06:07+00:00',
            approved_at: '2026-03-04T05:06:07+00:00',
            approved_by: ids.personas.lucia,
          })
          .eq('id', ids.tareas.fotos),
      'app_tasks',
      ids.tareas.fotos,
      { status: 'finalized', approved_by: ids.personas.lucia, finalized_at: '2026-03-04T05:06:07+00:00' },
    ],
  ];
  for (const [nombre, hacer, tabla, id, esperado] of casos) {
    const r = await hacer();
    assert.equal(r.error, null, nombre);
    assert.equal(r.status, 204, nombre);
    const [fila] = await inst.control.leer(tabla, { id: 'eq.' + id });
    for (const [k, v] of Object.entries(esperado)) assert.equal(fila[k], v, `${nombre}: ${k}`);
  }

  // message metadata: update-and-return by id and sender, plain update by id, ids and contents by list
  const [m] = datos(
    await lucia
      .from('chat_messages')
      .select('id,content')
      .eq('thread_id', ids.chats['lucia-martin'])
      .eq('sender_id', ids.personas.lucia)
      .limit(1),
  );
  const conLink = datos(
    await lucia
      .from('chat_messages')
      .update({ metadata: { attachment: { reference_id: 'r1' } } })
      .eq('id', m.id)
      .eq('sender_id', ids.personas.lucia)
      .select()
      .single(),
  );
  assert.deepEqual(conLink.metadata, { attachment: { reference_id: 'r1' } });
  const ajeno = await martin
    .from('chat_messages')
    .update({ metadata: {} })
    .eq('id', m.id)
    .eq('sender_id', ids.personas.martin)
    .select()
    .single();
  assert.equal(ajeno.error.code, 'PGRST116');
  assert.equal(
    (
      await lucia
        .from('chat_messages')
        .update({ metadata: { transcript: 'hola' } })
        .eq('id', m.id)
    ).status,
    204,
  );
  assert.deepEqual(datos(await lucia.from('chat_messages').select('id,content').in('id', [m.id])), [m]);

  // project roll-back and task removal
  const p = datos(
    await lucia
      .from('app_projects')
      .insert({
        institution_id: ids.empresas.andina,
        user_id: ids.personas.lucia,
        name: 'Temporal',
        client_id: null,
        is_client_general: false,
        active: true,
      })
      .select()
      .single(),
  );
  await lucia.from('app_project_members').insert({ project_id: p.id, user_id: ids.personas.lucia, role: 'owner' });
  await lucia.from('app_projects').update({ client_id: ids.clientes.municipio }).eq('id', p.id);
  await lucia.from('app_projects').update({ active: false }).eq('id', p.id);
  assert.equal((await lucia.from('app_project_members').delete().eq('project_id', p.id)).status, 204);
  assert.equal((await lucia.from('app_projects').delete().eq('id', p.id)).status, 204);
  assert.deepEqual(await inst.control.leer('app_projects', { id: 'eq.' + p.id }), []);
  // only the creator takes a task back; the responsible's delete matches no row
  assert.equal((await lucia.from('app_tasks').delete().eq('id', ids.tareas.grua)).status, 204);
  assert.equal((await inst.control.leer('app_tasks', { id: 'eq.' + ids.tareas.grua })).length, 1);
  assert.equal((await martin.from('app_tasks').delete().eq('id', ids.tareas.grua)).status, 204);
  assert.deepEqual(await inst.control.leer('app_tasks', { id: 'eq.' + ids.tareas.grua }), []);
});
