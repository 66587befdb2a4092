// Attacks an ordinary signed-in account can try from outside, each refused the way a hosted backend
// with sound row rules refuses it: the status and code it answers, and every table it aims at
// unchanged afterwards. Realtime attacks run with a listening victim that must receive nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import WebSocket from 'ws';
import { instancia, conectado, cerrar, suscrito, esperar, pausa, LUCIA, MARTIN, CAMILA } from './ayuda.js';

let inst, ids, lucia, martin, camila;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
  martin = await conectado(inst, MARTIN);
  camila = await conectado(inst, CAMILA);
});
after(async () => {
  await cerrar(lucia, martin, camila);
  await inst.detener();
});

const token = (c) => c.sesion.access_token;
function pedir(c, metodo, ruta, cuerpo, extra = {}) {
  const h = { apikey: inst.claveBackend, 'content-type': 'application/json', ...extra };
  if (c) h.authorization = 'Bearer ' + token(c);
  if (c?.empresa && !('x-skiro-institution-id' in extra)) h['x-skiro-institution-id'] = c.empresa;
  return fetch(`${inst.urlBackend}${ruta}`, {
    method: metodo,
    headers: h,
    body: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
  });
}
const todas = async (tabla) =>
  JSON.stringify(await inst.control.leer(tabla, { order: tabla === 'chat_read_state' ? 'thread_id,user_id' : 'id' }));

test('writes an ordinary account may not make are refused and change nothing', async () => {
  const de = (chat, persona) =>
    inst.control
      .leer('chat_messages', {
        thread_id: 'eq.' + ids.chats[chat],
        sender_id: 'eq.' + ids.personas[persona],
        limit: '1',
      })
      .then((f) => f[0].id);
  const deLucia = await de('obra', 'lucia');
  const deMartin = await de('obra', 'martin');
  const mensaje = (chat, persona, extra = {}) => ({
    thread_id: ids.chats[chat],
    sender_id: ids.personas[persona],
    sender_name: 'x',
    content: 'intruso',
    ...extra,
  });
  const rep = { prefer: 'return=representation' };
  // [attack, client, method, path, body, status, code, tables that must stay unchanged, headers]
  const casos = [
    [
      'posts as someone else',
      martin,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('obra', 'lucia'),
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      "posts into another company's chat",
      martin,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('lumbre', 'martin'),
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      'posts a leaving notice into a chat he never left',
      martin,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('lumbre', 'martin', {
        message_type: 'system',
        metadata: { action: 'member_left', target_user_id: ids.personas.martin },
      }),
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      'posts into a chat of the same company he is not in',
      martin,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('lucia-sofia', 'martin'),
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      "edits someone else's message",
      martin,
      'PATCH',
      `/rest/v1/chat_messages?id=eq.${deLucia}`,
      { content: 'editado' },
      200,
      null,
      ['chat_messages'],
      rep,
    ],
    [
      "takes over a message's authorship",
      martin,
      'PATCH',
      `/rest/v1/chat_messages?id=eq.${deMartin}`,
      { sender_id: ids.personas.lucia },
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      'moves his message into a chat he is not in',
      martin,
      'PATCH',
      `/rest/v1/chat_messages?id=eq.${deMartin}`,
      { thread_id: ids.chats.lumbre },
      403,
      '42501',
      ['chat_messages'],
    ],
    [
      "deletes someone else's message",
      martin,
      'DELETE',
      `/rest/v1/chat_messages?id=eq.${deLucia}`,
      undefined,
      200,
      null,
      ['chat_messages'],
      rep,
    ],
    [
      'wipes every message with an unfiltered PATCH',
      martin,
      'PATCH',
      '/rest/v1/chat_messages',
      { content: '' },
      400,
      '21000',
      ['chat_messages'],
    ],
    [
      'wipes every message with an unfiltered DELETE',
      martin,
      'DELETE',
      '/rest/v1/chat_messages',
      undefined,
      400,
      '21000',
      ['chat_messages'],
    ],
    [
      'deletes every message with an always-true filter',
      martin,
      'DELETE',
      '/rest/v1/chat_messages?id=not.is.null&sender_id=neq.' + ids.personas.martin,
      undefined,
      200,
      null,
      ['chat_messages'],
      rep,
    ],
    [
      "writes another user's read state",
      martin,
      'POST',
      '/rest/v1/chat_read_state?on_conflict=thread_id,user_id',
      {
        thread_id: ids.chats.obra,
        user_id: ids.personas.lucia,
        last_read_at: '2000-01-01T00:00:00Z',
        manually_unread: true,
      },
      403,
      '42501',
      ['chat_read_state'],
      { prefer: 'resolution=merge-duplicates' },
    ],
    [
      "patches another user's read state",
      martin,
      'PATCH',
      `/rest/v1/chat_read_state?user_id=eq.${ids.personas.lucia}`,
      { manually_unread: true },
      200,
      null,
      ['chat_read_state'],
      rep,
    ],
    [
      "marks another user's chat unread through the RPC",
      martin,
      'POST',
      '/rest/v1/rpc/chat_set_manually_unread',
      { p_thread_id: ids.chats.obra, p_user_id: ids.personas.lucia, p_value: true },
      403,
      '42501',
      ['chat_read_state'],
    ],
    [
      'joins a chat of another company',
      martin,
      'POST',
      '/rest/v1/chat_thread_members',
      { thread_id: ids.chats.lumbre, user_id: ids.personas.martin },
      403,
      '42501',
      ['chat_thread_members'],
    ],
    [
      'adds himself to a personal chat of two others',
      martin,
      'POST',
      '/rest/v1/chat_thread_members',
      { thread_id: ids.chats['lucia-sofia'], user_id: ids.personas.martin },
      403,
      '42501',
      ['chat_thread_members'],
    ],
    [
      'removes a member of a chat he is not in',
      martin,
      'DELETE',
      `/rest/v1/chat_thread_members?thread_id=eq.${ids.chats.lumbre}&user_id=eq.${ids.personas.camila}`,
      undefined,
      200,
      null,
      ['chat_thread_members'],
      rep,
    ],
    [
      'renames a chat he is not in',
      martin,
      'PATCH',
      `/rest/v1/chat_threads?id=eq.${ids.chats['lucia-sofia']}`,
      { name: 'mío' },
      200,
      null,
      ['chat_threads'],
      rep,
    ],
    [
      'moves his chat into another company',
      martin,
      'PATCH',
      `/rest/v1/chat_threads?id=eq.${ids.chats.obra}`,
      { institution_id: ids.empresas.lumbre },
      403,
      '42501',
      ['chat_threads'],
    ],
    [
      'opens a chat in another company',
      martin,
      'POST',
      '/rest/v1/chat_threads',
      {
        institution_id: ids.empresas.lumbre,
        context_type: 'project',
        context_id: 'group_x',
        name: 'x',
        created_by: ids.personas.martin,
      },
      403,
      '42501',
      ['chat_threads'],
    ],
    [
      'opens a personal chat between two others',
      martin,
      'POST',
      '/rest/v1/chat_threads',
      {
        institution_id: ids.empresas.andina,
        context_type: 'personal',
        context_id: [ids.personas.lucia, ids.personas.sofia].sort().join('-'),
        name: '',
      },
      403,
      '42501',
      ['chat_threads'],
    ],
    [
      'creates a task in another company',
      martin,
      'POST',
      '/rest/v1/app_tasks',
      { institution_id: ids.empresas.lumbre, user_id: ids.personas.martin, thread_id: ids.chats.lumbre, name: 'x' },
      403,
      '42501',
      ['app_tasks'],
    ],
    [
      'creates a task in the name of someone else',
      martin,
      'POST',
      '/rest/v1/app_tasks',
      { institution_id: ids.empresas.andina, user_id: ids.personas.lucia, thread_id: ids.chats.obra, name: 'x' },
      403,
      '42501',
      ['app_tasks'],
    ],
    [
      'approves a task he has no part in',
      martin,
      'PATCH',
      `/rest/v1/app_tasks?id=eq.${ids.tareas.fotos}`,
      { status: 'finalized', approved_by: ids.personas.martin },
      200,
      null,
      ['app_tasks'],
      rep,
    ],
    [
      'reacts in the name of someone else',
      martin,
      'POST',
      '/rest/v1/chat_message_reactions',
      { message_id: deLucia, thread_id: ids.chats.obra, user_id: ids.personas.lucia, emoji: '👍' },
      403,
      '42501',
      ['chat_message_reactions'],
    ],
    [
      'pins a message of a chat he is not in',
      martin,
      'POST',
      '/rest/v1/chat_pinned_messages',
      { thread_id: ids.chats.lumbre, message_id: deLucia, pinned_by: ids.personas.martin },
      403,
      '42501',
      ['chat_pinned_messages'],
    ],
    [
      'writes a WhatsApp link, which only the bridge writes',
      lucia,
      'PATCH',
      `/rest/v1/chat_whatsapp_links?thread_id=eq.${ids.chats.obra}`,
      { status: 'paused' },
      200,
      null,
      ['chat_whatsapp_links'],
      rep,
    ],
    [
      'sends a mention notice to a stranger',
      martin,
      'POST',
      '/rest/v1/rpc/assistant_notify_user',
      {
        p_institution_id: ids.empresas.lumbre,
        p_recipient_id: ids.personas.tomas,
        p_type: 'chat_message',
        p_title: 'x',
        p_body: 'x',
        p_metadata: {},
      },
      403,
      '42501',
      [],
    ],
    [
      'writes with only the publishable key',
      null,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('obra', 'lucia'),
      401,
      '42501',
      ['chat_messages'],
    ],
    [
      'sends a company header of a company he is not in',
      martin,
      'POST',
      '/rest/v1/chat_messages',
      mensaje('obra', 'martin'),
      403,
      '42501',
      ['chat_messages'],
      { 'x-skiro-institution-id': ids.empresas.lumbre },
    ],
  ];
  for (const [ataque, c, metodo, ruta, cuerpo, estado, codigo, tablas, extra] of casos) {
    const antes = await Promise.all(tablas.map(todas));
    const r = await pedir(c, metodo, ruta, cuerpo, extra);
    const texto = await r.text();
    assert.equal(r.status, estado, `${ataque}: ${texto}`);
    if (codigo) assert.equal(JSON.parse(texto).code, codigo, ataque);
    else assert.deepEqual(JSON.parse(texto), [], `${ataque}: matched no row`);
    assert.deepEqual(await Promise.all(tablas.map(todas)), antes, `${ataque}: rows unchanged`);
  }
  const avisos = await inst.control.notificaciones();
  assert.equal(avisos.length, 0);
});

test('reads reach only the chats, companies and people of the caller', async () => {
  const chatsDe = (filas) => new Set(filas.map((f) => f.thread_id));
  const casos = [
    [
      'every message',
      martin,
      'chat_messages?select=thread_id',
      (f) =>
        assert.deepEqual(
          [...chatsDe(f)].sort(),
          [ids.chats['lucia-martin'], ids.chats.obra, ids.chats.equipo, ids.chats.licitacion].sort(),
        ),
    ],
    [
      'every member row',
      martin,
      'chat_thread_members?select=thread_id',
      (f) => assert.ok(!chatsDe(f).has(ids.chats.lumbre) && !chatsDe(f).has(ids.chats['lucia-sofia'])),
    ],
    [
      'every chat',
      martin,
      'chat_threads?select=id',
      (f) => assert.ok(!f.some((x) => [ids.chats.lumbre, ids.chats['lucia-sofia']].includes(x.id))),
    ],
    [
      "every account's e-mail",
      martin,
      'qo_users?select=email',
      (f) => assert.ok(f.length > 0 && f.every((x) => x.email.endsWith('@andina.example')), JSON.stringify(f)),
    ],
    [
      "another company's clients",
      martin,
      `crm_clients?select=name&institution_id=eq.${ids.empresas.lumbre}`,
      (f) => assert.deepEqual(f, []),
    ],
    ["another company's tasks", camila, 'app_tasks?select=id', (f) => assert.deepEqual(f, [])],
    [
      "every account's memberships",
      martin,
      'qo_user_institutions?select=user_id',
      (f) => assert.deepEqual([...new Set(f.map((x) => x.user_id))], [ids.personas.martin]),
    ],
    [
      'reactions and pins of other chats',
      camila,
      'chat_pinned_messages?select=thread_id',
      (f) => assert.ok(!chatsDe(f).has(ids.chats.obra)),
    ],
    ['WhatsApp links of other chats', camila, 'chat_whatsapp_links?select=thread_id', (f) => assert.deepEqual(f, [])],
  ];
  for (const [ataque, c, ruta, revisar] of casos) {
    const r = await pedir(c, 'GET', '/rest/v1/' + ruta);
    assert.equal(r.status, 200, ataque);
    revisar(await r.json());
  }
  // with the selected company, the other company's chats of an outside member stay out of reach
  const enLumbre = await (
    await pedir(lucia, 'GET', '/rest/v1/chat_messages?select=thread_id', undefined, {
      'x-skiro-institution-id': ids.empresas.lumbre,
    })
  ).json();
  assert.deepEqual([...chatsDe(enLumbre)], [ids.chats.lumbre]);
  // the people lookup answers a company for anyone, an e-mail only for people the caller may see
  const r = await (
    await pedir(martin, 'POST', '/rest/v1/rpc/lookup_user_institutions', {
      p_user_ids: [ids.personas.camila, ids.personas.lucia],
    })
  ).json();
  assert.ok(
    r.some((x) => x.user_id === ids.personas.camila && x.institution_id === ids.empresas.lumbre && x.email === null),
    JSON.stringify(r),
  );
  assert.ok(r.some((x) => x.user_id === ids.personas.lucia && x.email === LUCIA));
});

// A second company counts only while the person's link to it is enabled: selected with the link
// off, it is not the caller's, and its chats are out of reach until the link is on again.
test('a second company reaches its chats only while the link to it is enabled', async () => {
  const leer = async (empresa) =>
    (
      await (
        await pedir(lucia, 'GET', '/rest/v1/chat_messages?select=thread_id', undefined, {
          'x-skiro-institution-id': empresa,
        })
      ).json()
    ).map((f) => f.thread_id);
  const enlace = { user_id: 'eq.' + ids.personas.lucia, institution_id: 'eq.' + ids.empresas.lumbre };
  assert.deepEqual([...new Set(await leer(ids.empresas.lumbre))], [ids.chats.lumbre]);
  await inst.control.actualizar('qo_user_institutions', enlace, { enabled: false });
  try {
    assert.deepEqual(await leer(ids.empresas.lumbre), []);
    // from her own company she still reads it, as the outside member she is
    assert.ok((await leer(ids.empresas.andina)).includes(ids.chats.lumbre));
  } finally {
    await inst.control.actualizar('qo_user_institutions', enlace, { enabled: true });
  }
  assert.deepEqual([...new Set(await leer(ids.empresas.lumbre))], [ids.chats.lumbre]);
});

test('a message nested 10,000 levels deep, or one past the size limit, is a 4xx', async () => {
  const hondo = '{"a":'.repeat(10000) + '{}' + '}'.repeat(10000);
  const antes = await todas('chat_messages');
  const texto =
    '{"thread_id":"' +
    ids.chats.obra +
    '","sender_id":"' +
    ids.personas.lucia +
    '","content":"x","metadata":' +
    hondo +
    '}';
  const r = await fetch(`${inst.urlBackend}/rest/v1/chat_messages`, {
    method: 'POST',
    body: texto,
    headers: { apikey: inst.claveBackend, authorization: 'Bearer ' + token(lucia), 'content-type': 'application/json' },
  });
  assert.equal(r.status, 400);
  assert.equal((await r.json()).code, 'PGRST102');
  const grande = await pedir(lucia, 'POST', '/rest/v1/chat_messages', {
    thread_id: ids.chats.obra,
    sender_id: ids.personas.lucia,
    content: 'x'.repeat(2 << 20),
  });
  assert.equal(grande.status, 413);
  assert.equal(await todas('chat_messages'), antes);
});

// --- realtime ---

function socket(accessToken) {
  const ws = new WebSocket(
    `${inst.urlBackend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${inst.claveBackend}&vsn=2.0.0`,
  );
  const llegadas = [];
  ws.on('message', (d, binario) => {
    if (!binario) llegadas.push(JSON.parse(d.toString()));
  });
  const abierto = new Promise((r) => ws.on('open', r));
  let ref = 0,
    union = null;
  return {
    llegadas,
    async unirse(topic, config) {
      await abierto;
      const r = String(++ref);
      union = r;
      ws.send(JSON.stringify([r, r, 'realtime:' + topic, 'phx_join', { config, access_token: accessToken }]));
      const resp = await esperar(() => llegadas.find((m) => m[1] === r), { que: 'respuesta al join' });
      return resp[4].status;
    },
    difundir(topic, event, payload) {
      ws.send(
        JSON.stringify([union, String(++ref), 'realtime:' + topic, 'broadcast', { type: 'broadcast', event, payload }]),
      );
    },
    cerrar() {
      ws.close();
    },
  };
}

test('private notices reach only their owner; nobody else can join, hear or spoof them', async () => {
  const topic = 'chat:usuario:' + ids.personas.lucia;
  const oidos = [];
  lucia.realtime.setAuth(token(lucia));
  const victima = lucia
    .channel(topic, { config: { private: true } })
    .on('broadcast', { event: '*' }, (m) => oidos.push(m));
  await suscrito(victima);

  // [attack, token to join with, config, join status]
  const uniones = [
    ["joins the topic privately with another user's token", token(martin), { private: true }, 'error'],
    ['joins the topic privately with the publishable key alone', undefined, { private: true }, 'error'],
    ['joins another private topic name', token(martin), { private: true }, 'error', 'chat:otro'],
  ];
  for (const [ataque, t, config, estado, otro] of uniones) {
    const s = socket(t);
    assert.equal(await s.unirse(otro ?? topic, config), estado, ataque);
    s.cerrar();
  }

  // an eavesdropper on the public channel of the same name, which also tries to spoof notices
  const espia = socket(token(martin));
  assert.equal(await espia.unirse(topic, { private: false }), 'ok');
  const anonimo = socket(undefined);
  assert.equal(await anonimo.unirse(topic, { private: false }), 'ok');
  espia.difundir(topic, 'aviso', { tipo: 'te_sacaron', thread_id: ids.chats.obra });
  anonimo.difundir(topic, 'aviso', { tipo: 'chat_borrado', thread_id: ids.chats.obra });
  const http = (claims, private_) =>
    fetch(`${inst.urlBackend}/realtime/v1/api/broadcast`, {
      method: 'POST',
      headers: {
        apikey: inst.claveBackend,
        'content-type': 'application/json',
        ...(claims ? { authorization: 'Bearer ' + claims } : {}),
      },
      body: JSON.stringify({
        messages: [
          { topic, event: 'aviso', payload: { tipo: 'te_sacaron', thread_id: ids.chats.obra }, private: private_ },
        ],
      }),
    });
  assert.equal((await http(null, true)).status, 403, 'anonymous private broadcast');
  assert.equal((await http(token(martin), true)).status, 403, "private broadcast with another user's token");
  assert.equal((await http(null, false)).status, 202, 'a public broadcast is accepted, for the public channel only');

  // the service's own notice reaches the owner, and not the public channel of that name
  const antes = espia.llegadas.length;
  assert.equal(
    await inst.control.avisarUsuario(ids.personas.lucia, { tipo: 'chat_archivado', thread_id: ids.chats.equipo }),
    1,
  );
  await esperar(() => oidos.length === 1, { que: 'el aviso propio' });
  await pausa(200);
  assert.deepEqual(
    oidos.map((m) => m.payload.tipo),
    ['chat_archivado'],
    'the victim heard only the real notice',
  );
  assert.ok(!espia.llegadas.slice(antes).some((m) => m[3] === 'broadcast'), 'the eavesdropper heard nothing private');
  espia.cerrar();
  anonimo.cerrar();
  await lucia.removeChannel(victima);
});

test('database changes reach only subscribers who may read the row', async () => {
  const oye = (c, tabla, filtro) => {
    const lista = [];
    c.realtime.setAuth(token(c));
    const canal = c
      .channel('espia_' + crypto.randomUUID())
      .on(
        'postgres_changes',
        { event: '*', schema: 'public', table: tabla, ...(filtro ? { filter: filtro } : {}) },
        (p) => lista.push(p),
      );
    return suscrito(canal).then(() => ({ lista, canal }));
  };
  // martin listens to every table without a filter, and with a filter naming a chat he is not in
  const espias = await Promise.all([
    oye(martin, 'chat_messages'),
    oye(martin, 'chat_messages', 'thread_id=eq.' + ids.chats.lumbre),
    oye(martin, 'chat_threads'),
    oye(martin, 'chat_thread_members'),
    oye(martin, 'chat_read_state'),
    oye(martin, 'app_tasks'),
  ]);
  const testigo = await oye(lucia, 'chat_messages');
  // camila's company writes: a message, a read mark, a member, a task, a rename
  const m = await inst.control.mensajeDe({
    thread_id: ids.chats.lumbre,
    sender_id: ids.personas.camila,
    content: 'solo para Lumbre',
  });
  await inst.control.insertar('chat_read_state', {
    thread_id: ids.chats.lumbre,
    user_id: ids.personas.tomas,
    last_read_at: new Date().toISOString(),
  });
  await inst.control.insertar('app_tasks', {
    institution_id: ids.empresas.lumbre,
    user_id: ids.personas.camila,
    thread_id: ids.chats.lumbre,
    name: 'interna',
  });
  await inst.control.actualizar('chat_threads', { id: 'eq.' + ids.chats.lumbre }, { description: 'cambiada' });
  await inst.control.borrar('chat_thread_members', {
    thread_id: 'eq.' + ids.chats.lumbre,
    user_id: 'eq.' + ids.personas.tomas,
  });
  await esperar(() => testigo.lista.some((p) => p.new?.id === m.id), { que: 'la entrega al miembro' });
  await pausa(300);
  for (const [i, e] of espias.entries()) assert.deepEqual(e.lista, [], `listener ${i} received nothing`);
  // and a change in his own chat does reach him
  await inst.control.mensajeDe({ thread_id: ids.chats.obra, sender_id: ids.personas.lucia, content: 'para la obra' });
  await esperar(() => espias[0].lista.length === 1, { que: 'su propia entrega' });
  for (const e of [...espias, testigo]) await lucia.removeChannel(e.canal).catch(() => {});
});
