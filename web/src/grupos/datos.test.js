// New chats, groups, projects and member changes with the real backend
// client against the stand-in; its request log shows order and roll-backs.
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';

const inst = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(inst));

import { CLAVE, entrarComo, escrituras, esperar } from '../pruebas/standin.js';
import {
  activarChat,
  agregarMiembro,
  buscarPersonasExternas,
  chatPersonal,
  clavePersonal,
  contactosSanos,
  crearGrupo,
  guardarDatosChat,
  promoverAProyecto,
  quitarMiembro,
} from './datos.js';
import { clienteBackend } from '../nucleo/backend.js';

const control = inst.control;
afterAll(() => inst.detener());

const persona = (clave, name, empresa, extra = {}) => ({
  clave,
  name,
  email: `${clave}@prueba.example`,
  password: CLAVE,
  empresa,
  ...extra,
});
const FIXTURE = {
  empresas: [
    { clave: 'A', name: 'Alfa', projects_hub_enabled: true },
    { clave: 'B', name: 'Beta', projects_hub_enabled: false },
  ],
  personas: [
    persona('ana', 'Ana Torres', 'A'),
    persona('beto', 'Beto Paz', 'A'),
    persona('cata', 'Cata Ruiz', 'A'),
    persona('dani', 'Dani Vega', 'B'),
    persona('eli', 'Eli Mora', 'B'),
  ],
  clientes: [{ clave: 'hotel', empresa: 'A', name: 'Hotel Sol' }],
  chats: [
    {
      clave: 'grupo',
      empresa: 'A',
      tipo: 'project',
      name: 'Losa',
      miembros: ['ana', 'beto', 'dani'],
      externos: { dani: 'B' },
    },
  ],
};

let ids;
let ana;
const contacto = (clave) => {
  const p = FIXTURE.personas.find((x) => x.clave === clave);
  return { id: ids.personas[clave], name: p.name, email: p.email, institution_id: ids.empresas[p.empresa] };
};
const filas = (tabla, filtros) => control.leer(tabla, filtros);
const miembrosDe = async (chatId) =>
  Object.fromEntries(
    (await filas('chat_thread_members', { thread_id: 'eq.' + chatId })).map((m) => [
      m.user_id,
      m.external_institution_id,
    ]),
  );
const chatDe = async (id) => (await filas('chat_threads', { id: 'eq.' + id }))[0];

beforeEach(async () => {
  await control.reiniciar({ demo: false });
  ids = await control.sembrar(FIXTURE);
  ana = await entrarComo(ids, FIXTURE, 'ana');
  await control.vaciarRegistro();
});

describe('chatPersonal', () => {
  const personal = (empresa, miembros, extra = {}) => ({ empresa, miembros, ...extra });
  test.each([
    {
      caso: "none exists: a new chat of the user's company, the other company's person marked external",
      con: 'dani',
      previo: null,
      esperado: { empresa: 'A', miembros: { ana: null, dani: 'B' }, archivado: false, escritos: 3 },
    },
    {
      caso: "archived, the user's membership gone: the same row comes back archived and the row is added",
      con: 'beto',
      previo: personal('A', ['ana', 'beto'], { active: false }),
      quitar: ['ana'],
      esperado: { empresa: 'A', miembros: { ana: null, beto: null }, archivado: true, escritos: 1 },
    },
    {
      caso: "found in the other person's company: the user joins as external, the person with null",
      con: 'dani',
      previo: personal('B', ['ana', 'dani']),
      quitar: ['ana', 'dani'],
      esperado: { empresa: 'B', miembros: { ana: 'A', dani: null }, archivado: false, escritos: 2 },
    },
  ])('$caso', async ({ con, previo, quitar = [], esperado }) => {
    let previoId = null;
    if (previo) {
      const [fila] = await control.insertar('chat_threads', {
        institution_id: ids.empresas[previo.empresa],
        context_type: 'personal',
        name: '',
        active: previo.active ?? true,
        context_id: clavePersonal(ids.personas.ana, ids.personas[con]),
      });
      previoId = fila.id;
      const quedan = previo.miembros.filter((m) => !quitar.includes(m));
      if (quedan.length)
        await control.insertar(
          'chat_thread_members',
          quedan.map((m) => ({ thread_id: previoId, user_id: ids.personas[m] })),
        );
    }
    await control.vaciarRegistro();

    const chat = await chatPersonal(ana, contacto(con));

    const clave = clavePersonal(ids.personas.ana, ids.personas[con]);
    expect(clave).toHaveLength(73);
    expect(clave).toBe([ids.personas.ana, ids.personas[con]].sort().join('-'));
    const todos = await filas('chat_threads', { context_id: 'eq.' + clave });
    expect(todos).toHaveLength(1);
    expect(chat.id).toBe(todos[0].id);
    if (previoId) expect(chat.id).toBe(previoId);
    expect(chat).toMatchObject({ context_type: 'personal', name: '', institution_id: ids.empresas[esperado.empresa] });
    expect(chat.active === false).toBe(esperado.archivado);
    const esperados = Object.fromEntries(
      Object.entries(esperado.miembros).map(([k, e]) => [ids.personas[k], e ? ids.empresas[e] : null]),
    );
    expect(await miembrosDe(chat.id)).toEqual(esperados);
    const escritos = await escrituras(control, { aceptadas: true });
    expect(escritos.filter((l) => l.startsWith('POST ') && !l.includes('rpc/'))).toHaveLength(esperado.escritos);
  });

  test('members the reader may not see: rows already there are no error', async () => {
    const [fila] = await control.insertar('chat_threads', {
      institution_id: ids.empresas.A,
      context_type: 'personal',
      name: '',
      context_id: clavePersonal(ids.personas.ana, ids.personas.beto),
    });
    await control.insertar('chat_thread_members', [{ thread_id: fila.id, user_id: ids.personas.beto }]);
    // as row rules answer a user who is not (yet) a member: nothing of the others
    await control.fallar({
      servicio: 'backend',
      tabla: 'chat_thread_members',
      op: 'select',
      estado: 200,
      cuerpo: [],
      veces: 1,
    });
    const chat = await chatPersonal(ana, contacto('beto'));
    expect(chat.id).toBe(fila.id);
    expect(await miembrosDe(fila.id)).toEqual({ [ids.personas.ana]: null, [ids.personas.beto]: null });
  });

  test('two rows with the same key: the older one is used, without an error', async () => {
    const clave = clavePersonal(ids.personas.ana, ids.personas.beto);
    const base = { institution_id: ids.empresas.A, context_type: 'personal', context_id: clave, name: '' };
    const [vieja] = await control.insertar('chat_threads', [{ ...base, created_at: '2026-01-01T00:00:00Z' }]);
    await control.insertar('chat_threads', [{ ...base, created_at: '2026-02-01T00:00:00Z' }]);
    const chat = await chatPersonal(ana, contacto('beto'));
    expect(chat.id).toBe(vieja.id);
    expect(await miembrosDe(vieja.id)).toEqual({ [ids.personas.ana]: null, [ids.personas.beto]: null });
  });
});

describe('crearGrupo', () => {
  test.each([
    ['a blank name', '   ', ['beto']],
    ['nobody chosen', 'Losa', []],
  ])('%s → "required" before any request', async (_caso, nombre, gente) => {
    await expect(crearGrupo(ana, nombre, '', gente.map(contacto), null)).rejects.toThrow('required');
    expect(await escrituras(control, { lecturas: true })).toEqual([]);
  });

  test('an unknown person stops it after the look-up, before any write', async () => {
    const fantasma = { id: '00000000-0000-4000-8000-000000000000', name: 'Nadie', email: '', institution_id: null };
    await expect(crearGrupo(ana, 'Losa', '', [contacto('beto'), fantasma], null)).rejects.toThrow('unknown-user');
    expect(await escrituras(control)).toEqual(['POST rpc/lookup_user_institutions']);
  });

  test('hub on: "[client] name", project with owner and same-company members, chat linked, system row', async () => {
    const hotel = { id: ids.clientes.hotel, name: 'Hotel Sol' };
    const chat = await crearGrupo(ana, '  Obra norte ', '  Losa y muros ', [contacto('dani'), contacto('beto')], hotel);

    expect(chat).toMatchObject({
      name: '[Hotel Sol] Obra norte',
      description: 'Losa y muros',
      context_type: 'project',
      created_by: ana.userId,
    });
    expect(chat.context_id).toMatch(/^group_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const [proyecto] = await filas('app_projects', { id: 'eq.' + chat.project_id });
    expect(proyecto).toMatchObject({
      name: '[Hotel Sol] Obra norte',
      client_id: hotel.id,
      user_id: ana.userId,
      institution_id: ids.empresas.A,
      active: true,
      is_client_general: false,
    });
    const roles = Object.fromEntries(
      (await filas('app_project_members', { project_id: 'eq.' + proyecto.id })).map((m) => [m.user_id, m.role]),
    );
    expect(roles).toEqual({ [ana.userId]: 'owner', [ids.personas.beto]: 'member' });
    expect(await miembrosDe(chat.id)).toEqual({
      [ana.userId]: null,
      [ids.personas.dani]: ids.empresas.B,
      [ids.personas.beto]: null,
    });
    const [sistema] = await filas('chat_messages', { thread_id: 'eq.' + chat.id });
    expect(sistema).toMatchObject({
      message_type: 'system',
      content: 'Ana Torres creó este chat',
      metadata: null,
      sender_id: ana.userId,
      sender_name: 'Ana Torres',
    });
    expect((await chatDe(chat.id)).last_message_at).toBeNull();
    // one look-up for all; members one at a time; the creator's row carries no company
    const log = await escrituras(control);
    expect(log).toEqual([
      'POST rpc/lookup_user_institutions',
      'POST chat_threads',
      'POST chat_thread_members',
      'POST chat_thread_members',
      'POST chat_thread_members',
      'POST chat_messages',
      'POST app_projects',
      'POST app_project_members',
      'POST app_project_members',
      'PATCH chat_threads',
    ]);
    const creador = await control.registro({
      servicio: 'backend',
      ruta: '/rest/v1/chat_thread_members',
      metodo: 'POST',
    });
    expect(JSON.parse(creador[0].cuerpo)).toEqual({ thread_id: chat.id, user_id: ana.userId });
  });

  test('hub off: the group stays plain, the client only in its name', async () => {
    const dani = await entrarComo(ids, FIXTURE, 'dani');
    const chat = await crearGrupo(dani, 'Portada', '', [contacto('eli'), contacto('ana')], {
      id: ids.clientes.hotel,
      name: 'Hotel Sol',
    });
    expect(chat).toMatchObject({ name: '[Hotel Sol] Portada', project_id: null, institution_id: ids.empresas.B });
    expect(await filas('app_projects', {})).toEqual([]);
    expect(await miembrosDe(chat.id)).toEqual({
      [dani.userId]: null,
      [ids.personas.eli]: null,
      [ids.personas.ana]: ids.empresas.A,
    });
  });
});

describe('promoverAProyecto roll-backs', () => {
  const pasar = { servicio: 'backend', tabla: 'app_project_members', op: 'insert', retraso: 1, veces: 1 };
  const romper = {
    servicio: 'backend',
    tabla: 'app_project_members',
    op: 'insert',
    estado: 500,
    codigo: 'XX000',
    veces: 1,
  };
  test.each([
    ['the owner insert fails', [romper], ['POST app_projects', 'POST app_project_members', 'DELETE app_projects']],
    [
      'the member insert fails',
      [pasar, romper],
      [
        'POST app_projects',
        'POST app_project_members',
        'POST app_project_members',
        'DELETE app_project_members',
        'DELETE app_projects',
      ],
    ],
  ])('%s: no project rows left, the chat as it came', async (_caso, reglas, log) => {
    const [chat] = await filas('chat_threads', { id: 'eq.' + ids.chats.grupo });
    for (const r of reglas) await control.fallar(r);
    await control.vaciarRegistro();
    const vuelta = await promoverAProyecto(ana, chat, null);
    expect(vuelta).toBe(chat);
    expect(await filas('app_projects', {})).toEqual([]);
    expect(await filas('app_project_members', {})).toEqual([]);
    expect((await chatDe(chat.id)).project_id).toBeNull();
    expect(await escrituras(control)).toEqual(log);
  });

  test('linked meanwhile: its own project goes, the current chat row comes back', async () => {
    const [chat] = await filas('chat_threads', { id: 'eq.' + ids.chats.grupo });
    const primera = await promoverAProyecto(ana, chat, null);
    expect(primera.project_id).toBeTruthy();
    const segunda = await promoverAProyecto(ana, chat, null);
    expect(segunda).toMatchObject({ id: chat.id, project_id: primera.project_id });
    expect((await filas('app_projects', {})).map((p) => p.id)).toEqual([primera.project_id]);
    expect((await filas('app_project_members', {})).every((m) => m.project_id === primera.project_id)).toBe(true);
  });
});

describe('member changes', () => {
  let chat;
  beforeEach(async () => {
    chat = await promoverAProyecto(ana, await chatDe(ids.chats.grupo), null);
    expect(chat.project_id).toBeTruthy();
    await control.vaciarRegistro();
  });
  const proyectoDe = async (userId) =>
    (await filas('app_project_members', { project_id: 'eq.' + chat.project_id, user_id: 'eq.' + userId }))[0];
  const ultimoSistema = async () => {
    const ms = await filas('chat_messages', { thread_id: 'eq.' + chat.id, order: 'created_at.desc', limit: 1 });
    return ms[0];
  };

  test.each([
    ['same company', 'cata', ['POST app_project_members', 'POST chat_thread_members', 'POST chat_messages'], null],
    ['other company', 'eli', ['POST chat_thread_members', 'POST chat_messages'], 'B'],
  ])('add a person of the %s', async (_caso, clave, log, externa) => {
    const renombrado = { ...chat };
    await guardarDatosChat(chat, 'Losa nueva', '');
    await control.vaciarRegistro();
    await agregarMiembro(ana, renombrado, contacto(clave));
    const id = ids.personas[clave];
    expect((await escrituras(control)).filter((l) => !l.includes('rpc/'))).toEqual(log);
    expect((await miembrosDe(chat.id))[id]).toBe(externa ? ids.empresas[externa] : null);
    expect(Boolean(await proyectoDe(id))).toBe(!externa);
    expect(await ultimoSistema()).toMatchObject({
      message_type: 'system',
      content: `Ana Torres agregó a ${contacto(clave).name}`,
      metadata: { action: 'member_added', target_user_id: id, target_user_name: contacto(clave).name },
    });
    // The push goes out after the write returns: wait for it, not for an empty list.
    const aviso = await esperar(async () => (await control.avisos()).find((a) => a.tipo === 'chat-member-added'));
    expect(aviso.cuerpo).toEqual({
      thread_id: chat.id,
      project_id: chat.project_id,
      thread_name: 'Losa',
      added_by_name: 'Ana Torres',
      added_user_ids: [id],
    });
  });

  test('adding fails at the chat row: the project row is taken back', async () => {
    await control.fallar({
      servicio: 'backend',
      tabla: 'chat_thread_members',
      op: 'insert',
      estado: 500,
      codigo: 'XX000',
      veces: 1,
    });
    await expect(agregarMiembro(ana, chat, contacto('cata'))).rejects.toMatchObject({ code: 'XX000' });
    expect(await proyectoDe(ids.personas.cata)).toBeUndefined();
    expect((await escrituras(control)).filter((l) => !l.includes('rpc/'))).toEqual([
      'POST app_project_members',
      'POST chat_thread_members',
      'DELETE app_project_members',
    ]);
    expect(await control.avisos()).toEqual([]);
  });

  test.each([
    [
      'a same-company member',
      'beto',
      ['DELETE app_project_members', 'DELETE chat_thread_members', 'POST chat_messages'],
      { action: 'member_removed', content: 'Ana Torres quitó a Beto Paz del grupo', nombre: 'Beto Paz' },
    ],
    [
      'an external member',
      'dani',
      ['DELETE chat_thread_members', 'POST chat_messages'],
      { action: 'member_removed', content: 'Ana Torres quitó a Dani Vega del grupo', nombre: 'Dani Vega' },
    ],
    [
      'the user',
      'ana',
      ['DELETE app_project_members', 'DELETE chat_thread_members', 'POST chat_messages'],
      { action: 'member_left', content: 'Ana Torres salió del grupo', nombre: 'Ana Torres' },
    ],
  ])('remove %s', async (_caso, clave, log, esperado) => {
    const id = ids.personas[clave];
    await quitarMiembro(ana, chat, id, clave === 'ana' ? '' : contacto(clave).name);
    expect(await escrituras(control)).toEqual(log);
    expect((await miembrosDe(chat.id))[id]).toBeUndefined();
    expect(await proyectoDe(id)).toBeUndefined();
    expect(await ultimoSistema()).toMatchObject({
      content: esperado.content,
      metadata: { action: esperado.action, target_user_id: id, target_user_name: esperado.nombre },
    });
    expect(await control.avisos()).toEqual([]);
  });

  test('removal fails at the chat row: the project row comes back with the role it had', async () => {
    await control.fallar({
      servicio: 'backend',
      tabla: 'chat_thread_members',
      op: 'delete',
      estado: 500,
      codigo: 'XX000',
      veces: 1,
    });
    await expect(quitarMiembro(ana, chat, ana.userId)).rejects.toMatchObject({ code: 'XX000' });
    expect(await proyectoDe(ana.userId)).toMatchObject({ role: 'owner' });
    expect((await miembrosDe(chat.id))[ana.userId]).toBeNull();
    expect(await escrituras(control)).toEqual([
      'DELETE app_project_members',
      'DELETE chat_thread_members',
      'POST app_project_members',
    ]);
  });

  test('a personal chat refuses member changes before any request', async () => {
    const personal = { ...chat, context_type: 'personal' };
    await expect(agregarMiembro(ana, personal, contacto('cata'))).rejects.toThrow('personal');
    await expect(quitarMiembro(ana, personal, ids.personas.beto, 'Beto')).rejects.toThrow('personal');
    expect(await escrituras(control, { lecturas: true })).toEqual([]);
  });

  test.each([
    ['archive', false, null],
    ['reopen', true, null],
    ['archive, the chat update fails', false, 'falla'],
  ])('activarChat: %s', async (_caso, activo, falla) => {
    const antes = { ...chat, active: !activo };
    await control.actualizar('chat_threads', { id: 'eq.' + chat.id }, { active: !activo });
    await control.actualizar('app_projects', { id: 'eq.' + chat.project_id }, { active: !activo });
    if (falla)
      await control.fallar({
        servicio: 'backend',
        tabla: 'chat_threads',
        op: 'update',
        estado: 500,
        codigo: 'XX000',
        veces: 1,
      });
    const r = activarChat(antes, activo);
    if (falla) await expect(r).rejects.toMatchObject({ code: 'XX000' });
    else await r;
    const final = falla ? !activo : activo;
    expect((await chatDe(chat.id)).active).toBe(final);
    expect((await filas('app_projects', { id: 'eq.' + chat.project_id }))[0].active).toBe(final);
    expect((await escrituras(control)).slice(-3)).toEqual(
      falla
        ? ['PATCH app_projects', 'PATCH chat_threads', 'PATCH app_projects']
        : ['PATCH app_projects', 'PATCH chat_threads'].slice(-3),
    );
  });
});

describe('buscarPersonasExternas', () => {
  test.each([
    ['one character between blanks', ' d '],
    ['an empty text', ''],
  ])('%s: no request', async (_caso, texto) => {
    expect(await buscarPersonasExternas(ana, texto)).toEqual([]);
    expect(await control.registro({ servicio: 'api' })).toEqual([]);
  });

  test('without a session: no request', async () => {
    await clienteBackend().auth.signOut({ scope: 'local' });
    expect(await buscarPersonasExternas(ana, 'Dani')).toEqual([]);
    expect(await control.registro({ servicio: 'api' })).toEqual([]);
  });

  test('asks the platform, other companies only, at most 15', async () => {
    const r = await buscarPersonasExternas(ana, '  Vega ');
    expect(r).toEqual([contacto('dani')]);
    const [pedido] = await control.registro({ servicio: 'api', ruta: '/users/search' });
    expect(Object.fromEntries(new URLSearchParams(pedido.consulta))).toEqual({
      q: 'Vega',
      exclude_institution_id: ids.empresas.A,
      limit: '15',
    });
    expect(pedido.cabeceras.authorization).toMatch(/^Bearer ./);
  });

  test('junk entries are dropped, missing names fall back', async () => {
    await control.fallar({
      servicio: 'api',
      ruta: '/users/search',
      estado: 200,
      veces: 1,
      cuerpo: [
        { id: 7, name: 'Número' },
        null,
        'x',
        { name: 'Sin id' },
        { id: 'u1', name: '', email: 'u1@x.example' },
        { id: 'u2' },
        { id: 'u1', name: 'Repetido' },
        { id: 'u3', name: 'Tres', email: 'tres@x.example', institution_id: 'e3' },
      ],
    });
    expect(await buscarPersonasExternas(ana, 'xx', 'Persona')).toEqual([
      { id: 'u1', name: 'u1@x.example', email: 'u1@x.example', institution_id: null },
      { id: 'u2', name: 'Persona', email: '', institution_id: null },
      { id: 'u3', name: 'Tres', email: 'tres@x.example', institution_id: 'e3' },
    ]);
    expect(contactosSanos({ id: 'no-lista' })).toEqual([]);
  });

  test('a refused search throws "search"', async () => {
    await control.fallar({ servicio: 'api', ruta: '/users/search', estado: 503, veces: 1 });
    await expect(buscarPersonasExternas(ana, 'Dani')).rejects.toThrow('search');
  });
});
