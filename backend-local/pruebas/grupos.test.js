// The groups' part of the stand-in: the project fixture of the demo and the private notices
// that follow member removals and archiving.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { instancia, conectado, cerrar, suscrito, esperar, pausa, LUCIA, MARTIN } from './ayuda.js';

let inst, lucia, martin, ids;
before(async () => {
  inst = await instancia();
  ids = inst.ids;
  lucia = await conectado(inst, LUCIA);
  martin = await conectado(inst, MARTIN);
  for (const c of [lucia, martin]) c.realtime.setAuth(c.sesion.access_token);
});
after(async () => {
  await cerrar(lucia, martin);
  await inst.detener();
});

test('demo: "Obra Mirador" is a project chat of its client; "Licitación 2025" is archived with its project', async () => {
  const [obra] = await inst.control.leer('chat_threads', { id: `eq.${ids.chats.obra}` });
  const [proyecto] = await inst.control.leer('app_projects', { id: `eq.${obra.project_id}` });
  assert.equal(proyecto.client_id, ids.clientes.hotel);
  assert.equal(proyecto.name, 'Obra Mirador');
  const roles = Object.fromEntries(
    (await inst.control.leer('app_project_members', { project_id: `eq.${proyecto.id}` })).map((m) => [
      m.user_id,
      m.role,
    ]),
  );
  assert.deepEqual(roles, {
    [ids.personas.lucia]: 'owner',
    [ids.personas.martin]: 'member',
    [ids.personas.sofia]: 'member',
    [ids.personas.diego]: 'member',
  });
  const [licitacion] = await inst.control.leer('chat_threads', { id: `eq.${ids.chats.licitacion}` });
  assert.equal(licitacion.active, false);
  assert.equal((await inst.control.leer('app_projects', { id: `eq.${licitacion.project_id}` }))[0].active, false);
});

test('private notices: a removed member, the members left, and an archived or reopened chat', async () => {
  const oidos = {};
  for (const [nombre, c] of [
    ['lucia', lucia],
    ['martin', martin],
  ]) {
    oidos[nombre] = [];
    await suscrito(
      c
        .channel(`chat:usuario:${ids.personas[nombre]}`, { config: { private: true } })
        .on('broadcast', { event: '*' }, (m) => oidos[nombre].push(m.payload)),
    );
  }
  const chat = ids.chats.equipo;
  const casos = [
    [
      () => lucia.from('chat_thread_members').delete().eq('thread_id', chat).eq('user_id', ids.personas.martin),
      {
        martin: [{ tipo: 'te_sacaron', thread_id: chat }],
        lucia: [{ tipo: 'miembro_sacado', thread_id: chat, user_id: ids.personas.martin }],
      },
    ],
    [
      () => lucia.from('chat_threads').update({ active: false }).eq('id', chat),
      { lucia: [{ tipo: 'chat_archivado', thread_id: chat }], martin: [] },
    ],
    [() => lucia.from('chat_threads').update({ name: 'Equipo' }).eq('id', chat), { lucia: [], martin: [] }],
    [
      () => lucia.from('chat_threads').update({ active: true }).eq('id', chat),
      { lucia: [{ tipo: 'chat_reactivado', thread_id: chat }], martin: [] },
    ],
  ];
  for (const [escribir, esperado] of casos) {
    oidos.lucia.length = 0;
    oidos.martin.length = 0;
    const { error } = await escribir();
    assert.equal(error, null);
    const cuantos = esperado.lucia.length + esperado.martin.length;
    await esperar(() => oidos.lucia.length + oidos.martin.length >= cuantos, { que: 'los avisos' });
    await pausa(150);
    assert.deepEqual(oidos, esperado);
  }
});
