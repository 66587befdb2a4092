import { describe, expect, test } from 'vitest';
import { GuardiaChat, filtroMensaje, fusionarPagina, filasVisibles, visto } from './conversacion.js';
import { ordenarChats, otraPersona, filtrarChats, GuardiaLista, avisoValido } from './lista.js';

describe('GuardiaChat', () => {
  test('an answer counts only for the open chat and the latest request', () => {
    const g = new GuardiaChat();
    g.abrir('A');
    const a1 = g.pedido('A');
    expect(a1()).toBe(true);
    const a2 = g.pedido('A');
    expect(a1()).toBe(false);
    expect(a2()).toBe(true);
    g.abrir('B');
    expect(a2()).toBe(false);
    const b = g.pedido('B');
    g.abrir('B');
    expect(b()).toBe(false);
  });
});

test('GuardiaLista applies only the latest started load', () => {
  const g = new GuardiaLista();
  const primera = g.pedido();
  const segunda = g.pedido();
  expect(primera()).toBe(false);
  expect(segunda()).toBe(true);
});

describe('filtroMensaje', () => {
  const filas = {
    texto: { message_type: 'text' },
    tarea: { message_type: 'task' },
    sistema: { message_type: 'system' },
    ref: { message_type: 'text', metadata: { reference_id: 'r' } },
    subiendo: { message_type: 'image', metadata: { uploading: true } },
    vacio: { message_type: 'text', metadata: { reference_id: '', uploading: 'true' } },
    almacen: { message_type: 'text', metadata: { attachment_storage_file_id: 5 } },
  };
  test.each([
    ['all', ['texto', 'tarea', 'sistema', 'ref', 'subiendo', 'vacio', 'almacen']],
    ['messages', ['texto', 'ref', 'vacio', 'almacen']],
    ['tasks', ['tarea']],
    ['activity', ['sistema']],
    ['files', ['ref', 'subiendo', 'almacen']],
  ])('%s', (filtro, esperado) => {
    expect(
      Object.entries(filas)
        .filter(([, f]) => filtroMensaje(f, filtro))
        .map(([k]) => k),
    ).toEqual(esperado);
  });
});

const fila = (id, t, extra = {}) => ({
  id,
  thread_id: 'c1',
  message_type: 'text',
  content: id,
  created_at: t,
  ...extra,
});

test('a new newest page keeps the older pages in front of it', () => {
  const actuales = [
    fila('v1', '2026-01-01T00:00:01Z'),
    fila('v2', '2026-01-01T00:00:02Z'),
    fila('n1', '2026-01-01T00:00:03Z'),
    { ...fila('otro', '2026-01-01T00:00:00Z'), thread_id: 'c2' },
  ];
  const pagina = [fila('n1', '2026-01-01T00:00:03Z'), fila('n2', '2026-01-01T00:00:04Z')];
  expect(fusionarPagina(actuales, 'c1', pagina).map((f) => f.id)).toEqual(['v1', 'v2', 'n1', 'n2']);
  expect(fusionarPagina(actuales, 'c1', [])).toEqual([]);
});

describe('filasVisibles', () => {
  const perfil = { userId: 'u1', displayName: 'Lucía' };
  test('synthetic task rows, queued texts not yet stored, sorted, filtered', () => {
    const mensajes = [
      fila('m1', '2026-01-01T00:00:01Z'),
      fila('m2', '2026-01-01T00:00:05Z', { message_type: 'task', metadata: { task_id: 7 } }),
    ];
    const tareas = [
      { id: 7, name: 'Nombrada', created_at: '2026-01-01T00:00:00Z' },
      { id: 8, name: 'Suelta', user_id: 'u2', created_at: '2026-01-01T00:00:03Z' },
    ];
    const cola = [
      { id: 'q1', threadId: 'c1', content: 'pendiente' },
      { id: 'm1', threadId: 'c1', content: 'ya guardado' },
      { id: 'q2', threadId: 'c9', content: 'otro chat' },
    ];
    const todas = filasVisibles({ mensajes, tareas, cola, chatId: 'c1', perfil });
    expect(todas.map((f) => f.id)).toEqual(['m1', 'synthetic_task_8', 'm2', 'q1']);
    expect(todas[1]).toMatchObject({
      message_type: 'task',
      content: 'Suelta',
      sender_name: '',
      metadata: { task_id: 8 },
    });
    expect(todas[3]).toMatchObject({ metadata: { pending: true }, sender_id: 'u1', content: 'pendiente' });
    expect(filasVisibles({ mensajes, tareas, cola, chatId: 'c1', perfil, filtro: 'tasks' }).map((f) => f.id)).toEqual([
      'synthetic_task_8',
      'm2',
    ]);
  });
});

test.each([
  [{ a: '2026-01-01T00:00:05Z' }, true],
  [{ a: '2026-01-01T00:00:04Z', b: '2026-01-01T00:00:05Z' }, true],
  [{ a: '2026-01-01T00:00:04Z' }, false],
  [{}, false],
])('receipt with reads %j → %s', (lecturas, esperado) => {
  expect(visto(fila('m', '2026-01-01T00:00:05Z', { sender_id: 'u1' }), lecturas, 'u1')).toBe(esperado);
  expect(visto(fila('m', '2026-01-01T00:00:05Z', { sender_id: 'u2' }), lecturas, 'u1')).toBe(false);
});

test('chat order: newest first, equal keys stable, no message last', () => {
  const chats = [
    { id: 'x', last_message_at: null },
    { id: 'a', last_message_at: '2026-01-02' },
    { id: 'b', last_message_at: '2026-01-03' },
    { id: 'c', last_message_at: '2026-01-02' },
  ];
  expect(ordenarChats(chats).map((c) => c.id)).toEqual(['b', 'a', 'c', 'x']);
});

test.each([
  [
    '11111111-1111-1111-1111-111111111111-22222222-2222-2222-2222-222222222222',
    '11111111-1111-1111-1111-111111111111',
    '22222222-2222-2222-2222-222222222222',
  ],
  [
    '11111111-1111-1111-1111-111111111111-22222222-2222-2222-2222-222222222222',
    '22222222-2222-2222-2222-222222222222',
    '11111111-1111-1111-1111-111111111111',
  ],
  ['a-b-c', 'u', null],
  [null, 'u', null],
])('other person of %s for %s', (contexto, yo, esperado) => {
  expect(otraPersona({ context_type: 'personal', context_id: contexto }, yo)).toBe(esperado);
});

test('list filter: title or last message, any case; only unread', () => {
  const chats = [
    { id: 'a', name: '', last_message: 'Hola Mundo' },
    { id: 'b', name: 'Ventas', last_message: null },
    { id: 'c', name: 'Otro' },
  ];
  const titulos = { a: 'Ana Pérez' };
  expect(filtrarChats(chats, { titulos, busqueda: 'ANA' }).map((c) => c.id)).toEqual(['a']);
  expect(filtrarChats(chats, { titulos, busqueda: 'mundo' }).map((c) => c.id)).toEqual(['a']);
  expect(filtrarChats(chats, { titulos, busqueda: 'ventas' }).map((c) => c.id)).toEqual(['b']);
  expect(filtrarChats(chats, { titulos, noLeidos: { a: 0, b: 2 }, soloNoLeidos: true }).map((c) => c.id)).toEqual([
    'b',
  ]);
});

test.each([
  [{ tipo: 'chat_archivado', thread_id: 't' }, true],
  [{ tipo: 'chat_archivado', thread_id: 5 }, false],
  [{ tipo: 'otro', thread_id: 't' }, false],
  [null, false],
])('user notice %j valid → %s', (p, ok) => expect(Boolean(avisoValido(p))).toBe(ok));
