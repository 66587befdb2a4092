// The task operations against the stand-in, through the real backend client:
// the stand-in's request log shows the columns, the order and the pushes.
import { afterAll, beforeEach, describe, expect, test, vi } from 'vitest';

const sb = await vi.hoisted(async () => (await import('../pruebas/standin.js')).iniciarStandin());
vi.mock('../nucleo/ajustes.js', async () => (await import('../pruebas/standin.js')).ajustesDe(sb));

const { clienteBackend } = await import('../nucleo/backend.js');
const { intentar } = await import('../nucleo/fallos.js');
const { accionTarea, avisosPendientes, chatDeTarea, crearTarea, crearTareaPorCorreo, misTareas } =
  await import('./tareas.js');
const { CLAVE, entrarComo } = await import('../pruebas/standin.js');

const { control } = sb;
afterAll(async () => {
  await intentar('salida de la prueba', clienteBackend().auth.signOut());
  await sb.detener();
});

const persona = (clave, name, email, empresa) => ({ clave, name, email, empresa, password: CLAVE });
const FIXTURE = {
  empresas: [
    { clave: 'andina', name: 'Andina' },
    { clave: 'lumbre', name: 'Lumbre' },
  ],
  personas: [
    persona('lucia', 'Lucía', 'lucia@andina.test', 'andina'),
    persona('martin', 'Martín', 'martin@andina.test', 'andina'),
    persona('sofia', 'Sofía', 'sofia@andina.test', 'andina'),
    persona('camila', 'Camila', 'camila@lumbre.test', 'lumbre'),
  ],
  chats: [
    { clave: 'obra', empresa: 'andina', tipo: 'project', name: 'Obra', miembros: ['lucia', 'martin', 'sofia'] },
    { clave: 'par', empresa: 'andina', tipo: 'personal', miembros: ['lucia', 'martin'] },
  ],
};

let ids;
let chats;
const perfiles = {};

async function como(clave) {
  perfiles[clave] = await entrarComo(ids, FIXTURE, clave);
  return perfiles[clave];
}

beforeEach(async () => {
  await avisosPendientes();
  await control.reiniciar();
  ids = await control.sembrar(FIXTURE);
  chats = Object.fromEntries(
    await Promise.all(
      Object.entries(ids.chats).map(async ([k, id]) => [
        k,
        (await control.leer('chat_threads', { id: 'eq.' + id }))[0],
      ]),
    ),
  );
  await control.vaciarRegistro();
});

const cuerpos = async (metodo, tabla) =>
  (await control.registro({ servicio: 'backend', metodo, ruta: '/rest/v1/' + tabla })).map((e) => JSON.parse(e.cuerpo));
const peticiones = async () => (await control.registro({})).filter((e) => e.servicio !== 'control');
const tareas = () => control.leer('app_tasks', {});
const avisosTarea = async () => {
  await avisosPendientes();
  return (await control.avisos()).filter((a) => a.tipo === 'task').map((a) => a.cuerpo);
};
const error = (promesa) =>
  promesa.then(
    () => null,
    (e) => e,
  );

const COLUMNAS_COMUNES = [
  'id',
  'institution_id',
  'user_id',
  'user_responsability_id',
  'project_id',
  'thread_id',
  'source_type',
  'source_id',
  'source_label',
  'name',
  'description',
  'deadline',
  'is_priority',
  'status',
  'is_read',
  'active',
  'working',
  'finalized',
  'requires_approval',
];

describe('crearTarea', () => {
  test.each([
    {
      caso: 'for oneself',
      chat: 'obra',
      nombre: 'Pedir grúa',
      responsable: undefined,
      label: 'Obra',
      para: 'lucia',
      avisos: [],
    },
    {
      caso: 'for a colleague, name trimmed',
      chat: 'obra',
      nombre: '  Revisar planos  ',
      responsable: 'martin',
      label: 'Obra',
      para: 'martin',
      avisos: ['martin'],
    },
    {
      caso: 'in a chat without a name',
      chat: 'par',
      nombre: 'Llamar',
      responsable: 'martin',
      label: 'Chat',
      para: 'martin',
      avisos: ['martin'],
    },
  ])('$caso', async ({ chat, nombre, responsable, label, para, avisos }) => {
    const p = await como('lucia');
    const id = await crearTarea(p, chats[chat], nombre, responsable && ids.personas[responsable]);
    const [fila] = await cuerpos('POST', 'app_tasks');
    expect(Object.keys(fila).sort()).toEqual([...COLUMNAS_COMUNES].sort());
    expect(fila).toEqual({
      id,
      institution_id: ids.empresas.andina,
      user_id: ids.personas.lucia,
      user_responsability_id: ids.personas[para],
      project_id: null,
      thread_id: ids.chats[chat],
      source_type: 'chat',
      source_id: ids.chats[chat],
      source_label: label,
      name: nombre.trim(),
      description: '',
      deadline: null,
      is_priority: false,
      status: 'pending',
      is_read: false,
      active: true,
      working: false,
      finalized: false,
      requires_approval: false,
    });
    expect(await avisosTarea()).toEqual(
      avisos.map((quien) => ({
        task_id: id,
        task_name: nombre.trim(),
        target_user_id: ids.personas[quien],
        action_by_name: 'Lucía',
        action: 'assigned',
      })),
    );
  });

  test('a name of blanks is refused before anything is written', async () => {
    const p = await como('lucia');
    expect((await error(crearTarea(p, chats.obra, '   ', ids.personas.martin))).message).toBe('required');
    expect(await tareas()).toEqual([]);
    expect(await avisosTarea()).toEqual([]);
  });
});

describe('crearTareaPorCorreo', () => {
  const resueltos = async () =>
    (await control.registro({ servicio: 'api', ruta: '/tasks/external/resolve' })).map((e) => JSON.parse(e.cuerpo));

  test.each([
    {
      caso: "another company's user, address in capitals with a trailing blank",
      correo: ' CAMILA@Lumbre.TEST ',
      empresa: 'lumbre',
      creadora: 'andina',
      resp: 'camila',
      destino: 'skiro',
    },
    {
      caso: 'a colleague of the same company',
      correo: 'martin@andina.test',
      empresa: 'andina',
      creadora: null,
      resp: 'martin',
      destino: 'skiro',
    },
    {
      caso: 'oneself',
      correo: 'lucia@andina.test',
      empresa: 'andina',
      creadora: null,
      resp: 'lucia',
      destino: 'skiro',
    },
    {
      caso: 'nobody on the platform',
      correo: 'ana@fuera.test',
      empresa: 'andina',
      creadora: null,
      resp: null,
      destino: 'correo',
    },
  ])('$caso', async ({ correo, empresa, creadora, resp, destino }) => {
    const p = await como('lucia');
    const r = await crearTareaPorCorreo(p, chats.obra, ' Cotizar ', ' Ana Díaz ', correo);
    expect(r.destino).toBe(destino);
    expect(await resueltos()).toEqual([{ email: correo.trim().toLowerCase() }]);
    const [fila] = await cuerpos('POST', 'app_tasks');
    expect(Object.keys(fila).sort()).toEqual([...COLUMNAS_COMUNES, 'creator_institution_id'].sort());
    expect(fila).toMatchObject({
      id: r.id,
      name: 'Cotizar',
      institution_id: ids.empresas[empresa],
      creator_institution_id: creadora && ids.empresas[creadora],
      user_responsability_id: resp && ids.personas[resp],
      user_id: ids.personas.lucia,
    });
    const externos = await control.registro({ servicio: 'api', ruta: `/tasks/${r.id}/external-assignee` });
    expect(externos.map((e) => JSON.parse(e.cuerpo))).toEqual(
      resp ? [] : [{ name: 'Ana Díaz', email: correo.trim(), reminder_rule: 'none', reminder_weekday: null }],
    );
    const esperados =
      resp && resp !== 'lucia'
        ? [
            {
              task_id: r.id,
              task_name: 'Cotizar',
              target_user_id: ids.personas[resp],
              action_by_name: 'Lucía',
              action: 'assigned',
            },
          ]
        : [];
    expect(await avisosTarea()).toEqual(esperados);
  });

  test.each([
    ['one character after the last dot', 'ana@fuera.t', 'Ana', 'Tarea'],
    ['no dot after the @', 'ana@fuera', 'Ana', 'Tarea'],
    ["a blank person's name", 'ana@fuera.test', '  ', 'Tarea'],
    ['a blank task name', 'ana@fuera.test', 'Ana', ' '],
  ])('%s → "required" without any request', async (_caso, correo, nombre, tarea) => {
    const p = await como('lucia');
    await control.vaciarRegistro();
    expect((await error(crearTareaPorCorreo(p, chats.obra, tarea, nombre, correo))).message).toBe('required');
    expect(await peticiones()).toEqual([]);
  });

  test('a refused outside assignee takes the task back', async () => {
    const p = await como('lucia');
    const id = crypto.randomUUID();
    await control.fallar({
      servicio: 'api',
      metodo: 'POST',
      ruta: `/tasks/${id}/external-assignee`,
      estado: 422,
      veces: 1,
    });
    const e = await error(crearTareaPorCorreo(p, chats.obra, 'Cotizar', 'Ana', 'ana@fuera.test', id));
    expect(e).toMatchObject({ message: 'skiro-api', status: 422 });
    expect(await cuerpos('POST', 'app_tasks')).toHaveLength(1);
    expect(await tareas()).toEqual([]);
  });

  test("a passing failure keeps the task; the same dialog's retry completes it with one row", async () => {
    const p = await como('lucia');
    const id = crypto.randomUUID();
    await control.fallar({
      servicio: 'api',
      metodo: 'POST',
      ruta: `/tasks/${id}/external-assignee`,
      estado: 503,
      veces: 1,
    });
    expect(await error(crearTareaPorCorreo(p, chats.obra, 'Cotizar', 'Ana', 'ana@fuera.test', id))).toMatchObject({
      status: 503,
    });
    expect((await tareas()).map((t) => t.id)).toEqual([id]);
    expect(await crearTareaPorCorreo(p, chats.obra, 'Cotizar', 'Ana', 'ana@fuera.test', id)).toEqual({
      id,
      destino: 'correo',
    });
    expect((await tareas()).map((t) => t.id)).toEqual([id]);
    const externos = await control.registro({ servicio: 'api', ruta: `/tasks/${id}/external-assignee` });
    expect(externos.map((x) => x.estado)).toEqual([503, 200]);
  });

  test('without a session nothing is asked', async () => {
    const p = await como('lucia');
    await clienteBackend().auth.signOut();
    await control.vaciarRegistro();
    expect((await error(crearTareaPorCorreo(p, chats.obra, 'Cotizar', 'Ana', 'ana@fuera.test'))).message).toBe(
      'session',
    );
    expect((await peticiones()).filter((e) => e.servicio === 'api')).toEqual([]);
  });
});

async function sembrarTarea(campos) {
  const [t] = await control.insertar('app_tasks', {
    institution_id: ids.empresas.andina,
    user_id: ids.personas.lucia,
    user_responsability_id: ids.personas.sofia,
    thread_id: ids.chats.obra,
    source_type: 'chat',
    name: 'Cerrar presupuesto',
    status: 'pending',
    ...campos,
  });
  return t;
}
const miembrosDe = async (chatId) =>
  (await control.leer('chat_thread_members', { thread_id: 'eq.' + chatId }))
    .map((m) => [m.user_id, m.external_institution_id])
    .sort();
const chatsDeTarea = (id) => control.leer('chat_threads', { context_type: 'eq.task', context_id: 'eq.' + id });

describe('chatDeTarea', () => {
  test('made once with its three members (the membership rule for another company), then reused', async () => {
    const tarea = await sembrarTarea({ user_responsability_id: ids.personas.camila });
    const p = await como('martin');
    const chat = await chatDeTarea(p, { ...tarea, user_id: ids.personas.lucia });
    expect(chat).toMatchObject({
      context_type: 'task',
      context_id: tarea.id,
      name: 'Cerrar presupuesto',
      institution_id: ids.empresas.andina,
    });
    expect(await miembrosDe(chat.id)).toEqual(
      [
        [ids.personas.camila, ids.empresas.lumbre],
        [ids.personas.lucia, null],
        [ids.personas.martin, null],
      ].sort(),
    );
    const otra = await chatDeTarea(p, tarea);
    expect(otra.id).toBe(chat.id);
    expect(await chatsDeTarea(tarea.id)).toHaveLength(1);
  });

  test('a user missing from an existing task chat is added; an outside responsible adds nobody else', async () => {
    const tarea = await sembrarTarea({ user_responsability_id: null });
    const [previo] = await control.insertar('chat_threads', {
      institution_id: ids.empresas.andina,
      context_type: 'task',
      context_id: tarea.id,
      name: 'x',
    });
    const p = await como('lucia');
    const chat = await chatDeTarea(p, tarea);
    expect(chat.id).toBe(previo.id);
    expect(await miembrosDe(chat.id)).toEqual([[ids.personas.lucia, null]]);
  });

  test('two task chats for one task: the first one answered serves, nothing new is made', async () => {
    const tarea = await sembrarTarea({});
    const dos = await control.insertar(
      'chat_threads',
      [1, 2].map((n) => ({
        institution_id: ids.empresas.andina,
        context_type: 'task',
        context_id: tarea.id,
        name: 'copia ' + n,
      })),
    );
    const p = await como('sofia');
    const chat = await chatDeTarea(p, tarea);
    expect(dos.map((c) => c.id)).toContain(chat.id);
    expect(await chatsDeTarea(tarea.id)).toHaveLength(2);
    expect(await miembrosDe(chat.id)).toEqual(
      [
        [ids.personas.lucia, null],
        [ids.personas.sofia, null],
      ].sort(),
    );
  });
});

describe('misTareas', () => {
  test('both roles joined, one row per task, newest first with stable ties, every status, inactive left out', async () => {
    // A bulk insert sets every column that one row names: each row names them all.
    const t = (n, campos) => ({
      name: n,
      created_at: '2026-03-0' + campos.dia + 'T10:00:00.000Z',
      status: 'pending',
      active: true,
      ...campos,
    });
    const filas = await control.insertar(
      'app_tasks',
      [
        t('propia', { dia: 5, user_id: ids.personas.lucia, user_responsability_id: ids.personas.lucia }),
        t('para mí', {
          dia: 3,
          user_id: ids.personas.martin,
          user_responsability_id: ids.personas.lucia,
          status: 'finalized',
        }),
        t('encargada', {
          dia: 3,
          user_id: ids.personas.lucia,
          user_responsability_id: ids.personas.sofia,
          status: 'abandoned',
        }),
        t('reciente', {
          dia: 7,
          user_id: ids.personas.sofia,
          user_responsability_id: ids.personas.lucia,
          status: 'waiting_approval',
        }),
        t('archivada', {
          dia: 9,
          user_id: ids.personas.lucia,
          user_responsability_id: ids.personas.lucia,
          active: false,
        }),
        t('ajena', { dia: 8, user_id: ids.personas.martin, user_responsability_id: ids.personas.sofia }),
      ].map(({ dia, ...x }) => ({ institution_id: ids.empresas.andina, thread_id: ids.chats.obra, ...x })),
    );
    expect(filas).toHaveLength(6);
    const p = await como('lucia');
    const lista = await misTareas(p);
    expect(lista.map((x) => x.name)).toEqual(['reciente', 'propia', 'para mí', 'encargada']);
    expect(Object.keys(lista[0]).sort()).toEqual([
      'created_at',
      'id',
      'institution_id',
      'name',
      'requires_approval',
      'status',
      'thread_id',
      'user_id',
      'user_responsability_id',
    ]);
  });
});

describe('accionTarea', () => {
  const ACTUALES = 'id,name,status,requires_approval,user_id,user_responsability_id,project_id';
  // Creator Lucía, responsible Sofía unless a case says otherwise.
  test.each([
    {
      accion: 'start',
      quien: 'sofia',
      status: 'pending',
      cambios: { status: 'working', working: true },
      msj: 'start',
      frase: 'inició la tarea',
      aviso: ['lucia', 'working'],
    },
    {
      accion: 'pause',
      quien: 'sofia',
      status: 'working',
      cambios: { status: 'pending', working: false },
      msj: 'pause',
      frase: 'pausó la tarea',
      aviso: ['lucia', 'paused'],
    },
    {
      accion: 'start',
      quien: 'lucia',
      status: 'pending',
      cambios: { status: 'working', working: true },
      msj: 'start',
      frase: 'inició la tarea',
      aviso: ['sofia', 'working'],
    },
    {
      accion: 'finalize',
      quien: 'sofia',
      status: 'working',
      aprobar: true,
      nota: ' Listo, ver planilla ',
      cambios: {
        status: 'waiting_approval',
        working: false,
        sent_for_approval_at: 'T',
        sent_for_approval_by: 'sofia',
        completion_note: 'Listo, ver planilla',
      },
      msj: 'request_approval',
      frase: 'envió la tarea a aprobación',
      aviso: ['lucia', 'sent_for_approval'],
    },
    {
      accion: 'finalize',
      quien: 'lucia',
      status: 'pending',
      aprobar: true,
      nota: 'Hecho',
      cambios: { status: 'finalized', working: false, finalized: true, finalized_at: 'T', completion_note: 'Hecho' },
      msj: 'finalize',
      frase: 'finalizó la tarea',
      aviso: ['sofia', 'finalized'],
    },
    {
      accion: 'finalize',
      quien: 'lucia',
      resp: 'lucia',
      status: 'working',
      aprobar: true,
      nota: 'Hecho',
      cambios: { status: 'finalized', working: false, finalized: true, finalized_at: 'T', completion_note: 'Hecho' },
      msj: 'finalize',
      frase: 'finalizó la tarea',
      aviso: null,
    },
    {
      accion: 'abandon',
      quien: 'lucia',
      status: 'mystery',
      nota: 'Ya no hace falta',
      cambios: { status: 'abandoned', working: false, reactivation_note: 'Ya no hace falta' },
      msj: 'abandon',
      frase: 'abandonó la tarea',
      aviso: ['sofia', 'abandoned'],
    },
    {
      accion: 'reactivate',
      quien: 'sofia',
      status: 'abandoned',
      cambios: { status: 'pending', working: false, finalized: false, finalized_at: null },
      msj: 'reactivate',
      frase: 'reactivó la tarea',
      aviso: ['lucia', 'reactivated'],
    },
    {
      accion: 'reactivate',
      quien: 'lucia',
      status: 'finalized',
      nota: 'Falta una firma',
      cambios: {
        status: 'pending',
        working: false,
        finalized: false,
        finalized_at: null,
        reactivation_note: 'Falta una firma',
      },
      msj: 'reactivate',
      frase: 'reactivó la tarea',
      aviso: ['sofia', 'reactivated'],
    },
    {
      accion: 'approve',
      quien: 'lucia',
      status: 'waiting_approval',
      aprobar: true,
      cambios: {
        status: 'finalized',
        working: false,
        finalized: true,
        finalized_at: 'T',
        approved_at: 'T',
        approved_by: 'lucia',
      },
      msj: 'approve',
      frase: 'aprobó como finalizada la tarea',
      aviso: ['sofia', 'approved'],
    },
    {
      accion: 'reject',
      quien: 'lucia',
      status: 'waiting_approval',
      aprobar: true,
      nota: 'Faltan dos cotizaciones',
      cambios: {
        status: 'working',
        working: true,
        finalized: false,
        finalized_at: null,
        rejected_at: 'T',
        rejected_by: 'lucia',
        rejection_note: 'Faltan dos cotizaciones',
      },
      msj: 'reject',
      frase: 'rechazó y devolvió a trabajando la tarea',
      aviso: ['sofia', 'rejected'],
    },
    {
      accion: 'cancel_approval',
      quien: 'sofia',
      status: 'waiting_approval',
      aprobar: true,
      cambios: { status: 'working', working: true, sent_for_approval_at: null, sent_for_approval_by: null },
      msj: 'cancel_approval',
      frase: 'canceló el envío a aprobación de la tarea',
      aviso: ['lucia', 'approval_cancelled'],
    },
    {
      accion: 'finalize',
      quien: 'lucia',
      resp: null,
      status: 'pending',
      nota: 'Enviado por correo',
      cambios: {
        status: 'finalized',
        working: false,
        finalized: true,
        finalized_at: 'T',
        completion_note: 'Enviado por correo',
      },
      msj: 'finalize',
      frase: 'finalizó la tarea',
      aviso: null,
    },
  ])(
    '$accion by $quien on "$status"',
    async ({ accion, quien, resp = 'sofia', status, aprobar = false, nota = '', cambios, msj, frase, aviso }) => {
      const tarea = await sembrarTarea({
        status,
        requires_approval: aprobar,
        user_responsability_id: resp && ids.personas[resp],
      });
      const p = await como(quien);
      await control.vaciarRegistro();
      await accionTarea(p, chats.obra, tarea, accion, nota);

      const lecturas = await control.registro({ servicio: 'backend', metodo: 'GET', ruta: '/rest/v1/app_tasks' });
      expect(new URLSearchParams(lecturas[0].consulta).get('select')).toBe(ACTUALES);
      const [escrito] = await cuerpos('PATCH', 'app_tasks');
      const marcas = Object.entries(escrito)
        .filter(([, v]) => typeof v === 'string' && /^\d{4}-/.test(v))
        .map(([, v]) => v);
      expect(new Set(marcas).size).toBeLessThanOrEqual(1);
      for (const m of marcas) expect(m).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
      const esperado = Object.fromEntries(
        Object.entries(cambios).map(([k, v]) => [k, v === 'T' ? marcas[0] : (ids.personas[v] ?? v)]),
      );
      expect(escrito).toEqual(esperado);
      const guardada = (await control.leer('app_tasks', { id: 'eq.' + tarea.id }))[0];
      const comoInstante = (v) => (typeof v === 'string' && /^\d{4}-\d\d-\d\dT/.test(v) ? Date.parse(v) : v);
      for (const [k, v] of Object.entries(esperado))
        expect([k, comoInstante(guardada[k])]).toEqual([k, comoInstante(v)]);

      const [chatTarea] = await chatsDeTarea(tarea.id);
      const texto = `${p.displayName} ${frase}: "Cerrar presupuesto"` + (nota.trim() ? '\n' + nota.trim() : '');
      const escritos = await cuerpos('POST', 'chat_messages');
      expect(escritos.map((m) => m.thread_id)).toEqual([chatTarea.id, ids.chats.obra]);
      for (const m of escritos) {
        expect(m).toMatchObject({
          sender_id: p.userId,
          sender_name: p.displayName,
          message_type: 'system',
          content: texto,
        });
        expect(m.metadata).toEqual({ action: msj, task_id: tarea.id, task_name: 'Cerrar presupuesto' });
      }
      expect(escritos[0].id).not.toBe(escritos[1].id);
      expect(await avisosTarea()).toEqual(
        aviso
          ? [
              {
                task_id: tarea.id,
                task_name: 'Cerrar presupuesto',
                target_user_id: ids.personas[aviso[0]],
                action_by_name: p.displayName,
                action: aviso[1],
              },
            ]
          : [],
      );
    },
  );

  test.each([
    {
      caso: 'a user who is neither',
      quien: 'martin',
      accion: 'start',
      status: 'pending',
      palabra: 'permission',
      lee: false,
    },
    {
      caso: 'a note of blanks',
      quien: 'sofia',
      accion: 'finalize',
      status: 'working',
      nota: '   ',
      palabra: 'required',
      lee: false,
    },
    {
      caso: 'a reason of blanks',
      quien: 'lucia',
      accion: 'reject',
      status: 'waiting_approval',
      nota: '\n',
      palabra: 'required',
      lee: false,
    },
    {
      caso: 'the responsible approving',
      quien: 'sofia',
      accion: 'approve',
      status: 'waiting_approval',
      palabra: 'permission',
      lee: true,
    },
    {
      caso: 'the creator withdrawing',
      quien: 'lucia',
      accion: 'cancel_approval',
      status: 'waiting_approval',
      palabra: 'permission',
      lee: true,
    },
    {
      caso: 'approving what waits for nothing',
      quien: 'lucia',
      accion: 'approve',
      status: 'working',
      palabra: 'state',
      lee: true,
    },
    {
      caso: 'reactivating a pending task',
      quien: 'sofia',
      accion: 'reactivate',
      status: 'pending',
      palabra: 'state',
      lee: true,
    },
  ])('$caso → "$palabra", nothing written', async ({ quien, accion, status, nota = 'x', palabra, lee }) => {
    const tarea = await sembrarTarea({ status, requires_approval: true });
    const p = await como(quien);
    await control.vaciarRegistro();
    expect((await error(accionTarea(p, chats.obra, tarea, accion, nota))).message).toBe(palabra);
    const pedidas = (await peticiones()).map((e) => `${e.metodo} ${e.ruta}`);
    expect(pedidas).toEqual(lee ? ['GET /rest/v1/app_tasks'] : []);
    expect((await control.leer('app_tasks', { id: 'eq.' + tarea.id }))[0].status).toBe(status);
    expect(await avisosTarea()).toEqual([]);
  });

  test.each([
    [
      'the task went to someone else since the card was drawn',
      'start',
      'permission',
      async (tarea) => {
        await control.actualizar(
          'app_tasks',
          { id: 'eq.' + tarea.id },
          { user_responsability_id: ids.personas.martin },
        );
      },
    ],
    [
      'the update writes no row',
      'pause',
      'state',
      async () => {
        await control.fallar({
          servicio: 'backend',
          tabla: 'app_tasks',
          op: 'update',
          estado: 200,
          cuerpo: [],
          tipo: 'application/json',
          veces: 1,
        });
      },
    ],
    [
      'the finish writes no row',
      'finalize',
      'state',
      async () => {
        await control.fallar({
          servicio: 'backend',
          tabla: 'app_tasks',
          op: 'update',
          estado: 200,
          cuerpo: [],
          tipo: 'application/json',
          veces: 1,
        });
      },
    ],
  ])('a stale card: %s (%s): refused, no message, no push', async (_, accion, palabra, cambiar) => {
    const tarea = await sembrarTarea({ status: 'working' });
    const p = await como('sofia');
    await cambiar(tarea);
    expect((await error(accionTarea(p, chats.obra, tarea, accion, 'Listo')))?.message).toBe(palabra);
    expect((await control.leer('app_tasks', { id: 'eq.' + tarea.id }))[0].status).toBe('working');
    expect(await control.leer('chat_messages', {})).toEqual([]);
    expect(await chatsDeTarea(tarea.id)).toEqual([]);
    expect(await avisosTarea()).toEqual([]);
  });

  test("the role checks of a decision read the current row, not the card's", async () => {
    const tarea = await sembrarTarea({ status: 'waiting_approval', requires_approval: true });
    await control.actualizar('app_tasks', { id: 'eq.' + tarea.id }, { user_id: ids.personas.martin });
    const p = await como('lucia');
    expect((await error(accionTarea(p, chats.obra, tarea, 'approve'))).message).toBe('permission');
  });

  test('a decision whose task changed between read and write is refused, with no messages', async () => {
    const tarea = await sembrarTarea({ status: 'waiting_approval', requires_approval: true });
    const p = await como('lucia');
    await control.fallar({ servicio: 'backend', tabla: 'app_tasks', op: 'update', retraso: 600, veces: 1 });
    await control.vaciarRegistro();
    const decision = error(accionTarea(p, chats.obra, tarea, 'approve'));
    // The responsible withdraws the request while the approval is on its way.
    await vi.waitFor(
      async () => {
        expect(
          await control.registro({ servicio: 'backend', metodo: 'PATCH', ruta: '/rest/v1/app_tasks' }),
        ).toHaveLength(1);
      },
      { timeout: 5000, interval: 20 },
    );
    await control.actualizar('app_tasks', { id: 'eq.' + tarea.id }, { status: 'working', working: true });
    expect((await decision)?.message).toBe('state');
    expect((await control.leer('app_tasks', { id: 'eq.' + tarea.id }))[0]).toMatchObject({
      status: 'working',
      approved_by: null,
    });
    expect(await control.leer('chat_messages', { message_type: 'eq.system' })).toEqual([]);
    expect(await avisosTarea()).toEqual([]);
  });

  test('a failure after the update keeps the task written and the messages so far', async () => {
    const tarea = await sembrarTarea({ status: 'pending' });
    const p = await como('sofia');
    const [chatTarea] = await control.insertar('chat_threads', {
      institution_id: ids.empresas.andina,
      context_type: 'task',
      context_id: tarea.id,
      name: 'x',
    });
    await control.fallar({ servicio: 'backend', tabla: 'chat_messages', op: 'insert', estado: 500, codigo: 'XX000' });
    expect(await error(accionTarea(p, chats.obra, tarea, 'start'))).toBeTruthy();
    expect((await control.leer('app_tasks', { id: 'eq.' + tarea.id }))[0].status).toBe('working');
    expect(await control.leer('chat_messages', { thread_id: 'eq.' + chatTarea.id })).toEqual([]);
  });
});

describe('live', () => {
  // Nothing writes a message when a task is made: its chat's message channel stays quiet.
  test('a task another member creates in the open chat shows there at once, without reopening it', async () => {
    const { default: entrada } = await import('./ranuras.js');
    const { mensajeriaDePrueba } = await import('../pruebas/mensajeria.jsx');
    const { textosDe } = await import('../nucleo/textos.js');
    const { esperar } = await import('../pruebas/standin.js');
    const martin = await como('martin');
    const { m, almacen, tablero } = mensajeriaDePrueba([entrada], { perfil: martin, textos: textosDe('es') });
    almacen.poner('conversacion', { chatAbierto: chats.obra });
    const cerrar = m.entrarEnChat(chats.obra, martin.userId);
    try {
      const nombres = () => almacen.leer().funciones.tareas.tareas.map((t) => t.name);
      await esperar(() => almacen.leer().conversacion.cargada, { que: 'the first load' });
      await sb.esperarCanal('tolvek_tareas_' + chats.obra.id, clienteBackend());
      expect(nombres()).toEqual([]);
      await control.como(ids.personas.lucia).insertar('app_tasks', {
        institution_id: ids.empresas.andina,
        user_id: ids.personas.lucia,
        user_responsability_id: ids.personas.martin,
        thread_id: chats.obra.id,
        name: 'Revisar planos',
      });
      await esperar(() => nombres().length, { que: 'the new task' });
      expect(nombres()).toEqual(['Revisar planos']);
    } finally {
      // Every channel closed and the socket with them: it would reconnect after the page is gone.
      cerrar?.();
      tablero.reiniciar(almacen);
      await clienteBackend().removeAllChannels();
      clienteBackend().realtime.disconnect();
    }
  });
});
