import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import WebSocket from 'ws';
import { instancia, conectado, cerrar, LUCIA } from './ayuda.js';

let inst, lucia, ids, cab;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
  cab = { apikey: inst.claveBackend, authorization: 'Bearer ' + lucia.sesion.access_token };
});
after(async () => {
  await cerrar(lucia);
  await inst.detener();
});

const rest = (ruta, op = {}) =>
  fetch(`${inst.urlBackend}/rest/v1/${ruta}`, {
    ...op,
    headers: { ...cab, 'content-type': 'application/json', ...(op.headers ?? {}) },
  });
const contar = async () => (await inst.control.leer('chat_messages', { select: 'id' })).length;

// A refused request must say so with a 4xx and a PostgREST-shaped body, never a 5xx or SQL text.
async function rechazado(r, estado, codigo) {
  const texto = await r.text();
  assert.equal(r.status, estado, texto);
  const cuerpo = JSON.parse(texto);
  if (codigo) assert.equal(cuerpo.code, codigo, texto);
  assert.doesNotMatch(texto, /syntax error|select |insert |from public|\$\d/i);
}

test('names outside the schema: tables, columns, relations, functions, orders', async () => {
  const casos = [
    ['pg_user?select=*', 404, 'PGRST205'],
    ['chat_messages;drop table chat_messages?select=*', 404, 'PGRST205'],
    ['usuarios_auth?select=*', 404, 'PGRST205'],
    ['chat_messages?select=id,clave', 400, '42703'],
    ['chat_messages?select=id,(select 1)', 400, 'PGRST100'],
    ['chat_messages?select=id,"content"', 400, 'PGRST100'],
    ['chat_messages?select=*,usuarios_auth(*)', 404, 'PGRST205'],
    ['chat_messages?select=*,qo_users(*)', 400, 'PGRST200'],
    ['chat_messages?secreto=eq.1', 400, '42703'],
    ['chat_messages?order=created_at.desc;drop table x', 400, 'PGRST100'],
    ['chat_messages?order=clave.asc', 400, '42703'],
    ['chat_messages?limit=1;select 1', 400, 'PGRST100'],
    ['chat_messages?content=zz.1', 400, 'PGRST100'],
    ['chat_messages?qo_users.name=eq.x', 400, 'PGRST108'],
    ['chat_messages?content->>x=eq.1', 400, '42883'],
  ];
  for (const [ruta, estado, codigo] of casos) await rechazado(await rest(ruta), estado, codigo);
  await rechazado(await rest('rpc/pg_sleep', { method: 'POST', body: '{"seconds":1}' }), 404, 'PGRST202');
  await rechazado(
    await rest('rpc/chat_set_manually_unread', {
      method: 'POST',
      body: JSON.stringify({ p_thread_id: ids.chats.obra, p_user_id: ids.personas.lucia, p_value: true, p_extra: 1 }),
    }),
    404,
    'PGRST202',
  );
  await rechazado(
    await rest('chat_read_state?on_conflict=thread_id,clave', {
      method: 'POST',
      headers: { prefer: 'resolution=merge-duplicates' },
      body: '{"thread_id":"x"}',
    }),
    400,
    '42703',
  );
});

test('filter values with quotes, semicolons and wildcards are plain values', async () => {
  const raros = ["'; drop table chat_messages; --", 'a%b', 'a_b', 'a\\b', 'x") or true; --', 'a,b', 'c"d', '(e)'];
  const antes = await contar();
  for (const content of raros)
    await lucia
      .from('chat_messages')
      .insert({ thread_id: ids.chats.equipo, sender_id: ids.personas.lucia, sender_name: 'L', content });
  assert.equal(await contar(), antes + raros.length);
  for (const content of raros) {
    const { data, error } = await lucia.from('chat_messages').select('content').eq('content', content);
    assert.equal(error, null, content);
    assert.deepEqual(
      data.map((d) => d.content),
      [content],
      content,
    );
  }
  // wildcards in eq match nothing but themselves
  assert.deepEqual((await lucia.from('chat_messages').select('content').eq('content', '%')).data, []);
  // quoted commas inside an in-list stay one value
  const r = await rest(`chat_messages?select=content&content=in.(${encodeURIComponent('"a,b","c\\"d","(e)"')})`);
  assert.deepEqual((await r.json()).map((d) => d.content).sort(), ['(e)', 'a,b', 'c"d']);
  const { data } = await lucia.from('chat_messages').select('content').in('content', ['a,b', 'c"d', 'nada']);
  assert.deepEqual(data.map((d) => d.content).sort(), ['a,b', 'c"d']);
  // a JSON path key with a quote is a key, not SQL
  const j = await rest(`chat_messages?select=id&metadata->>${encodeURIComponent("a'b")}=eq.1`);
  assert.equal(j.status, 200);
  assert.deepEqual(await j.json(), []);
  const u = await rest(`chat_messages?select=id&id=eq.${encodeURIComponent("1' or '1'='1")}`);
  await rechazado(u, 400, '22P02');
});

test('bodies: extra keys, odd keys, wrong shapes, oversize', async () => {
  const base = { thread_id: ids.chats.equipo, sender_id: ids.personas.lucia, sender_name: 'L', content: 'x' };
  await rechazado(
    await rest('chat_messages', { method: 'POST', body: JSON.stringify({ ...base, is_admin: true }) }),
    400,
    'PGRST204',
  );
  await rechazado(
    await rest('chat_messages', { method: 'POST', body: JSON.stringify({ ...base, 'content") values (1); --': 'x' }) }),
    400,
    'PGRST204',
  );
  await rechazado(
    await rest(`chat_messages?id=eq.${crypto.randomUUID()}`, {
      method: 'PATCH',
      body: JSON.stringify({ sender_id: ids.personas.martin, rol: 'admin' }),
    }),
    400,
    'PGRST204',
  );
  await rechazado(await rest('chat_messages', { method: 'POST', body: '{"content": ' }), 400, 'PGRST102');
  await rechazado(await rest('chat_messages', { method: 'POST', body: '"texto"' }), 400, 'PGRST102');
  await rechazado(await rest('chat_messages', { method: 'POST', body: '[1,2]' }), 400, 'PGRST102');
  await rechazado(
    await rest('chat_messages?columns=content,secreto', { method: 'POST', body: JSON.stringify([base]) }),
    400,
    'PGRST204',
  );
  const grande = JSON.stringify({ ...base, content: 'x'.repeat(2 * 1024 * 1024) });
  await rechazado(await rest('chat_messages', { method: 'POST', body: grande }), 413, 'PGRST413');
  const aviso = await fetch(inst.apiSkiro + '/push/chat', {
    method: 'POST',
    headers: { authorization: cab.authorization, 'content-type': 'application/json' },
    body: grande,
  });
  assert.equal(aviso.status, 413);
});

test('a PATCH or DELETE without filters cannot widen through the query string', async () => {
  const antes = await contar();
  const r = await rest(`chat_messages?id=eq.${crypto.randomUUID()}&or=(id.not.is.null)`, { method: 'DELETE' });
  await rechazado(r, 400, '42703');
  assert.equal(await contar(), antes);
});

test('no anonymous data access; storage paths cannot climb; the control API is not on the backend', async () => {
  const anon = await fetch(`${inst.urlBackend}/rest/v1/chat_messages?select=*`, {
    headers: { apikey: inst.claveBackend },
  });
  assert.equal(anon.status, 401);
  const falso = await fetch(`${inst.urlBackend}/rest/v1/chat_messages?select=*`, {
    headers: { apikey: inst.claveBackend, authorization: 'Bearer ' + lucia.sesion.access_token.slice(0, -3) + 'abc' },
  });
  assert.equal(falso.status, 401);
  const subida = await fetch(`${inst.urlBackend}/storage/v1/object/b/..%2F..%2Fetc%2Fpasswd`, {
    method: 'POST',
    headers: { ...cab, 'content-type': 'text/plain' },
    body: 'x',
  });
  assert.equal(subida.status, 400);
  for (const ruta of ['/filas/qo_users', '/reiniciar', '/registro']) {
    assert.equal((await fetch(inst.urlBackend + ruta, { method: 'POST', headers: cab })).status, 404, ruta);
  }
});

test('realtime refuses unknown tables and malformed filters, and survives garbage frames', async () => {
  const ws = new WebSocket(
    `${inst.urlBackend.replace('http', 'ws')}/realtime/v1/websocket?apikey=${inst.claveBackend}&vsn=2.0.0`,
  );
  const respuestas = [];
  ws.on('message', (d) => respuestas.push(JSON.parse(d.toString())));
  await new Promise((r) => ws.on('open', r));
  ws.send('no es json');
  ws.send(JSON.stringify([null, 'hb', 'phoenix', 'heartbeat', {}]));
  ws.send(Buffer.from([3, 200, 200, 200, 200, 200, 1]));
  const unirse = (ref, binding) =>
    ws.send(
      JSON.stringify([
        ref,
        ref,
        `realtime:t${ref}`,
        'phx_join',
        { config: { postgres_changes: [binding] }, access_token: lucia.sesion.access_token },
      ]),
    );
  unirse('1', { event: '*', schema: 'public', table: 'usuarios_auth' });
  unirse('2', { event: '*', schema: 'interno', table: 'cambios' });
  unirse('3', { event: '*', schema: 'public', table: 'chat_messages', filter: "thread_id=eq.x'; drop" });
  unirse('4', { event: '*', schema: 'public', table: 'chat_messages', filter: 'secreto=eq.1' });
  unirse('5', { event: '*', schema: 'public', table: 'chat_messages', filter: `thread_id=eq.${ids.chats.obra}` });
  const limite = Date.now() + 3000;
  while (respuestas.filter((m) => m[3] === 'phx_reply').length < 6 && Date.now() < limite)
    await new Promise((r) => setTimeout(r, 20));
  const estado = Object.fromEntries(respuestas.filter((m) => m[3] === 'phx_reply').map((m) => [m[1], m[4].status]));
  assert.equal(estado['1'], 'error');
  assert.equal(estado['2'], 'error');
  assert.equal(estado['4'], 'error');
  assert.equal(estado['5'], 'ok');
  // the quoted value is only compared as text: it joins but matches no row
  assert.equal(estado['3'], 'ok');
  assert.equal(estado.hb, 'ok', 'heartbeat still answered after the garbage');
  ws.close();
  const sinClave = new WebSocket(
    `${inst.urlBackend.replace('http', 'ws')}/realtime/v1/websocket?apikey=otra&vsn=2.0.0`,
  );
  await assert.rejects(
    new Promise((resolve, reject) => {
      sinClave.on('open', resolve);
      sinClave.on('error', reject);
    }),
    /401/,
  );
});
