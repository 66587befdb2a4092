import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import { instancia, conectado, cliente, cerrar, suscrito, esperar, pausa, LUCIA, MARTIN } from './ayuda.js';

let inst, lucia, martin, ids;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
  martin = await conectado(inst, MARTIN);
  lucia.realtime.setAuth(lucia.sesion.access_token);
  martin.realtime.setAuth(martin.sesion.access_token);
});
after(async () => {
  await cerrar(lucia, martin);
  await inst.detener();
});

function canalCambios(c, nombre, bindings) {
  const recibidos = [];
  let canal = c.channel(nombre);
  for (const b of bindings)
    canal = canal.on('postgres_changes', { schema: 'public', ...b }, (p) => recibidos.push({ ...p, _binding: b }));
  return { canal, recibidos };
}

const mensaje = (c, chat, content) =>
  c
    .from('chat_messages')
    .insert({
      id: crypto.randomUUID(),
      thread_id: chat,
      sender_id: c.perfil.id,
      sender_name: c.perfil.name,
      message_type: 'text',
      content,
    })
    .select()
    .single();

test('filtered postgres_changes reach the matching subscription only, with the bindings echoed in order', async () => {
  const obra = canalCambios(lucia, `tolvek_chat_${ids.chats.obra}`, [
    { event: '*', table: 'chat_messages', filter: `thread_id=eq.${ids.chats.obra}` },
    { event: '*', table: 'chat_read_state', filter: `thread_id=eq.${ids.chats.obra}` },
  ]);
  const equipo = canalCambios(lucia, `tolvek_chat_${ids.chats.equipo}`, [
    { event: '*', table: 'chat_messages', filter: `thread_id=eq.${ids.chats.equipo}` },
    { event: '*', table: 'chat_read_state', filter: `thread_id=eq.${ids.chats.equipo}` },
  ]);
  await suscrito(obra.canal);
  await suscrito(equipo.canal);
  const { data } = await mensaje(martin, ids.chats.obra, 'Llegó el hormigón');
  await martin.from('chat_read_state').upsert(
    {
      thread_id: ids.chats.obra,
      user_id: ids.personas.martin,
      last_read_at: new Date().toISOString(),
      manually_unread: false,
    },
    { onConflict: 'thread_id,user_id' },
  );
  await esperar(() => obra.recibidos.length >= 2, { que: 'dos cambios en la obra' });
  const [ins, lectura] = obra.recibidos;
  assert.equal(ins.eventType, 'INSERT');
  assert.equal(ins.table, 'chat_messages');
  assert.equal(ins.new.id, data.id);
  assert.equal(ins.new.sender_id, ids.personas.martin);
  assert.equal(ins.new.message_type, 'text');
  assert.equal(ins.new.created_at, data.created_at);
  assert.equal(lectura.table, 'chat_read_state');
  await pausa(150);
  assert.equal(equipo.recibidos.length, 0);
  assert.equal(obra.recibidos.length, 2);
  await lucia.removeChannel(obra.canal);
  await lucia.removeChannel(equipo.canal);
});

test('unfiltered arrivals, chat list changes, and DELETE old_record with only the key', async () => {
  const llegadas = canalCambios(lucia, 'tolvek_llegadas', [{ event: 'INSERT', table: 'chat_messages' }]);
  const lista = canalCambios(lucia, `tolvek_lista_${ids.personas.lucia}`, [
    { event: '*', table: 'chat_threads' },
    { event: '*', table: 'chat_thread_members' },
  ]);
  await suscrito(llegadas.canal);
  await suscrito(lista.canal);
  // acting as another user through the control API also raises the changes
  const [fila] = await inst.control.insertar('chat_messages', {
    thread_id: ids.chats.equipo,
    sender_id: ids.personas.sofia,
    sender_name: 'Sofía Ramírez',
    content: 'Ya encontré la llave',
  });
  await inst.control.actualizar(
    'chat_threads',
    { id: 'eq.' + ids.chats.equipo },
    { last_message_at: fila.created_at, last_message: fila.content, last_sender_name: 'Sofía Ramírez' },
  );
  await martin.from('chat_thread_members').delete().eq('thread_id', ids.chats.equipo).eq('user_id', ids.personas.diego);
  const otro = await inst.control.mensajeDe({
    thread_id: ids.chats.obra,
    sender_id: ids.personas.diego,
    content: 'Fotos subidas',
  });
  assert.equal(otro.sender_name, 'Diego Herrera');
  await esperar(() => llegadas.recibidos.length >= 2 && lista.recibidos.length >= 3, {
    que: 'llegadas y cambios de lista',
  });
  assert.deepEqual(
    llegadas.recibidos.map((l) => l.new.id),
    [fila.id, otro.id],
  );
  assert.equal(lista.recibidos.at(-1).new.last_message, 'Fotos subidas');
  const [upd, del] = lista.recibidos;
  assert.equal(upd.eventType, 'UPDATE');
  assert.equal(upd.new.last_message, 'Ya encontré la llave');
  assert.deepEqual(Object.keys(upd.old), ['id']);
  assert.equal(del.eventType, 'DELETE');
  assert.deepEqual(Object.keys(del.old), ['id']);
  assert.deepEqual(del.new, {});
  await lucia.removeChannel(llegadas.canal);
  await lucia.removeChannel(lista.canal);
});

test('typing broadcast (binary push frames) reaches the other client and is not echoed', async () => {
  const nombre = `chat_typing_${ids.chats.obra}`;
  const aLucia = [],
    aMartin = [];
  const cl = lucia.channel(nombre).on('broadcast', { event: 'typing' }, (m) => aLucia.push(m));
  const cm = martin.channel(nombre).on('broadcast', { event: 'typing' }, (m) => aMartin.push(m));
  await suscrito(cl);
  await suscrito(cm);
  const r = await cm.send({
    type: 'broadcast',
    event: 'typing',
    payload: { user_id: ids.personas.martin, name: 'Martín Gómez' },
  });
  assert.equal(r, 'ok');
  await esperar(() => aLucia.length === 1, { que: 'aviso de escritura' });
  assert.deepEqual(aLucia[0].payload, { user_id: ids.personas.martin, name: 'Martín Gómez' });
  assert.equal(aLucia[0].event, 'typing');
  // a binary payload travels as bytes
  await cm.send({ type: 'broadcast', event: 'typing', payload: new Uint8Array([1, 2, 250]).buffer });
  await esperar(() => aLucia.length === 2, { que: 'carga binaria' });
  assert.deepEqual([...new Uint8Array(aLucia[1].payload)], [1, 2, 250]);
  await pausa(100);
  assert.equal(aMartin.length, 0, 'no echo to the sender');
  await lucia.removeChannel(cl);
  await martin.removeChannel(cm);
});

test("private channel: the person's notices arrive; someone else cannot join it", async () => {
  const avisos = [];
  const propio = lucia
    .channel(`chat:usuario:${ids.personas.lucia}`, { config: { private: true } })
    .on('broadcast', { event: '*' }, (m) => avisos.push(m));
  await suscrito(propio);
  const n = await inst.control.avisarUsuario(
    ids.personas.lucia,
    { tipo: 'te_sacaron', thread_id: ids.chats.equipo },
    'aviso',
  );
  assert.equal(n, 1);
  await esperar(() => avisos.length === 1, { que: 'aviso privado' });
  assert.deepEqual(avisos[0].payload, { tipo: 'te_sacaron', thread_id: ids.chats.equipo });
  const ajeno = martin.channel(`chat:usuario:${ids.personas.lucia}`, { config: { private: true } });
  await assert.rejects(suscrito(ajeno), /Unauthorized|permission/i);
  await martin.removeChannel(ajeno);
  // a fresh token pushed on the joined channel is accepted and the channel stays usable
  const nueva = await inst.control.sesion(LUCIA);
  lucia.realtime.setAuth(nueva.access_token);
  await inst.control.avisarUsuario(ids.personas.lucia, { tipo: 'chat_borrado', thread_id: ids.chats.obra });
  await esperar(() => avisos.length === 2, { que: 'aviso tras el nuevo token' });
  await lucia.removeChannel(propio);
});

test('database changes need a signed-in token', async () => {
  const anonimo = cliente(inst);
  const canal = anonimo
    .channel('tolvek_llegadas')
    .on('postgres_changes', { event: 'INSERT', schema: 'public', table: 'chat_messages' }, () => {});
  await assert.rejects(suscrito(canal), /sign in|Unauthorized/i);
  await cerrar(anonimo);
});

test('bridge writes: link and people channels, the people filter by link', async () => {
  const enlaces = canalCambios(lucia, 'tolvek_whatsapp_links', [{ event: '*', table: 'chat_whatsapp_links' }]);
  const enlace = ids.enlaces.obra;
  const gente = canalCambios(lucia, `tolvek_whatsapp_people_${enlace}`, [
    { event: '*', table: 'chat_whatsapp_people', filter: `link_id=eq.${enlace}` },
  ]);
  await suscrito(enlaces.canal);
  await suscrito(gente.canal);
  await inst.control.actualizar('chat_whatsapp_links', { id: 'eq.' + enlace }, { status: 'paused' });
  // the demo links this chat, paused: the bridge makes the link anew
  await inst.control.borrar('chat_whatsapp_links', { thread_id: 'eq.' + ids.chats.equipo });
  const [otro] = await inst.control.insertar('chat_whatsapp_links', {
    thread_id: ids.chats.equipo,
    status: 'active',
    group_jid: '120363049876543210@g.us',
  });
  await inst.control.insertar('chat_whatsapp_people', { link_id: otro.id, display_name: 'Proveedor' });
  await inst.control.insertar('chat_whatsapp_people', { link_id: enlace, display_name: 'Jorge (electricista)' });
  await esperar(() => enlaces.recibidos.length >= 2 && gente.recibidos.length >= 1, { que: 'cambios del puente' });
  await pausa(100);
  assert.deepEqual(
    gente.recibidos.map((g) => g.new.display_name),
    ['Jorge (electricista)'],
  );
  assert.equal(enlaces.recibidos[0].new.status, 'paused');
  await lucia.removeChannel(enlaces.canal);
  await lucia.removeChannel(gente.canal);
});

test('HTTP broadcast endpoint relays to subscribers', async () => {
  const recibidos = [];
  const canal = lucia.channel('sala_http').on('broadcast', { event: 'hola' }, (m) => recibidos.push(m));
  await suscrito(canal);
  const r = await fetch(`${inst.urlBackend}/realtime/v1/api/broadcast`, {
    method: 'POST',
    headers: {
      apikey: inst.claveBackend,
      authorization: 'Bearer ' + martin.sesion.access_token,
      'content-type': 'application/json',
    },
    body: JSON.stringify({ messages: [{ topic: 'sala_http', event: 'hola', payload: { a: 1 } }] }),
  });
  assert.equal(r.status, 202);
  await esperar(() => recibidos.length === 1, { que: 'difusión HTTP' });
  assert.deepEqual(recibidos[0].payload, { a: 1 });
  await lucia.removeChannel(canal);
});

test('dropped sockets: the client reconnects, joins again and receives changes; refused upgrades fail', async () => {
  const cambios = canalCambios(lucia, `tolvek_miembros_${ids.chats.obra}`, [
    { event: '*', table: 'chat_thread_members', filter: `thread_id=eq.${ids.chats.obra}` },
  ]);
  await suscrito(cambios.canal);
  await inst.control.fallar({ metodo: 'WS', ruta: '/realtime/v1/websocket', cortar: true, veces: 1 });
  const { cortadas } = await inst.control.realtime({ cortar: true });
  assert.ok(cortadas >= 1);
  // the first reconnection is refused by the rule, a later one gets through and the channel joins again
  await esperar(
    async () => (await inst.control.registro({ metodo: 'WS' })).length >= 4 && cambios.canal.state === 'joined',
    { ms: 20000, paso: 100, que: 'reconexión' },
  );
  assert.deepEqual(await inst.control.fallos(), [], 'the refusal was spent on a reconnection');
  await inst.control.insertar('chat_thread_members', {
    thread_id: ids.chats.obra,
    user_id: ids.personas.camila,
    external_institution_id: ids.empresas.lumbre,
  });
  await esperar(() => cambios.recibidos.length === 1, { que: 'cambio tras reconectar' });
  assert.equal(cambios.recibidos[0].new.user_id, ids.personas.camila);
  await lucia.removeChannel(cambios.canal);
});
