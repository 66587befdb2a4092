// @vitest-environment node
import { createHash } from 'node:crypto';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

const h = vi.hoisted(() => ({ token: 'tk', consultas: [], filas: {} }));
vi.mock('../nucleo/ajustes.js', async (original) => ({
  ...(await original()),
  servicioAsistente: 'http://asistente.test',
  espacioRemitentes: '0f3c2a8e-5b1d-4c6e-9a7f-112233445566',
}));
vi.mock('../nucleo/backend.js', async (original) => ({
  ...(await original()),
  clienteBackend: () => ({
    auth: { getSession: async () => ({ data: { session: h.token ? { access_token: h.token } : null } }) },
    from: (tabla) => {
      const q = { tabla, filtros: [] };
      h.consultas.push(q);
      const api = {
        select: (cols) => {
          q.cols = cols;
          return api;
        },
        in: (col, v) => {
          q.filtros.push([col, v]);
          return Promise.resolve({ data: h.filas[tabla]?.(q) ?? [], error: null });
        },
        eq: (col, v) => {
          q.filtros.push([col, v]);
          return Promise.resolve({ data: h.filas[tabla]?.(q) ?? [], error: null });
        },
      };
      return api;
    },
  }),
}));

const w = await import('./puente.js');
const ESPACIO = '0f3c2a8e-5b1d-4c6e-9a7f-112233445566';

// RFC 4122 version 5, written here from the standard, not from the library under test.
function v5(nombre, espacio) {
  const hash = createHash('sha1')
    .update(Buffer.concat([Buffer.from(espacio.replace(/-/g, ''), 'hex'), Buffer.from(nombre, 'utf8')]))
    .digest();
  hash[6] = (hash[6] & 0x0f) | 0x50;
  hash[8] = (hash[8] & 0x3f) | 0x80;
  const x = hash.subarray(0, 16).toString('hex');
  return `${x.slice(0, 8)}-${x.slice(8, 12)}-${x.slice(12, 16)}-${x.slice(16, 20)}-${x.slice(20)}`;
}

let pedidos;
function respuestas(fn) {
  pedidos = [];
  vi.stubGlobal('fetch', async (url, op) => {
    pedidos.push({ url, metodo: op.method, cabeceras: op.headers, cuerpo: op.body });
    return fn(url, op);
  });
}
beforeEach(() => {
  h.token = 'tk';
  h.consultas = [];
  h.filas = {};
});
afterEach(() => vi.unstubAllGlobals());

describe('pedirWhatsapp and tipoFalla', () => {
  test('no session: 401 and no request', async () => {
    respuestas(() => new Response('{}'));
    h.token = null;
    const e = await w.gruposWhatsapp('emp', 'c1').catch((x) => x);
    expect([e.message, e.status, w.tipoFalla(e)]).toEqual(['whatsapp-401', 401, 'error']);
    expect(pedidos).toEqual([]);
  });

  test.each([
    [
      'GET',
      () => w.gruposWhatsapp('emp', 'c/1'),
      'http://asistente.test/chat/whatsapp/groups?thread_id=c%2F1',
      undefined,
    ],
    ['DELETE', () => w.desligarGrupo('emp', 'c/1'), 'http://asistente.test/chat/whatsapp/links/c%2F1', undefined],
    [
      'POST',
      () => w.ligarGrupo('emp', 'c1', 'g@g.us'),
      'http://asistente.test/chat/whatsapp/links',
      { thread_id: 'c1', group_jid: 'g@g.us', tasks: false, checks: false, questions: false },
    ],
  ])('%s carries the three headers', async (metodo, llamar, url, cuerpo) => {
    respuestas(() => new Response('{"status":"active"}'));
    await llamar();
    expect(pedidos).toEqual([
      {
        url,
        metodo,
        cuerpo: cuerpo === undefined ? undefined : JSON.stringify(cuerpo),
        cabeceras: { Authorization: 'Bearer tk', 'x-skiro-institution-id': 'emp', 'Content-Type': 'application/json' },
      },
    ]);
  });

  test.each([
    ['503', () => new Response('{"error":"x"}', { status: 503 }), 'unavailable', 'whatsapp-503'],
    ['403', () => new Response('no', { status: 403 }), 'forbidden', 'whatsapp-403'],
    ['500', () => new Response('{}', { status: 500 }), 'error', 'whatsapp-500'],
    ['2xx with an empty body', () => new Response('', { status: 200 }), 'error', undefined],
    ['2xx that is not JSON', () => new Response('<html>', { status: 200 }), 'error', undefined],
    [
      'transport failure',
      () => {
        throw new TypeError('Failed to fetch');
      },
      'error',
      'Failed to fetch',
    ],
  ])('%s', async (_n, fn, tipo, mensaje) => {
    respuestas(fn);
    const e = await w.desligarGrupo('emp', 'c1').catch((x) => x);
    expect(e).toBeInstanceOf(Error);
    expect(w.tipoFalla(e)).toBe(tipo);
    if (mensaje) expect(e.message).toBe(mensaje);
  });
});

describe('links', () => {
  test('no ids: no query', async () => {
    expect(await w.enlacesWhatsapp([])).toEqual({});
    expect(h.consultas).toEqual([]);
  });

  test.each([
    ['no link', null, [], ''],
    [
      'the linked group, trimmed',
      { group_jid: 'g2' },
      [
        { chat_id: 'g1', name: 'Uno' },
        { chat_id: 'g2', name: '  Dos ' },
      ],
      'Dos',
    ],
    ['a group without name', { group_jid: 'g1' }, [{ chat_id: 'g1' }], ''],
    ['no such group', { group_jid: 'g9' }, [{ chat_id: 'g1', name: 'Uno' }], ''],
  ])('nombreGrupoLigado: %s', (_n, enlace, grupos, nombre) => {
    expect(w.nombreGrupoLigado(enlace, grupos)).toBe(nombre);
  });
});

describe('bridged rows', () => {
  const persona = 'p-42';
  const fila = (cambios = {}) => ({
    id: 'm1',
    sender_id: v5('persona:' + persona, ESPACIO),
    sender_name: 'Remitente',
    metadata: { source: 'whatsapp', whatsapp: { person_id: persona, display_name: 'Rubén WA' } },
    ...cambios,
  });

  test('the library and the standard agree on the sender id', () => {
    expect(w.idRemitente(persona)).toBe(v5('persona:' + persona, ESPACIO));
  });

  test.each([
    ['a match', fila(), true],
    ['another sender id', fila({ sender_id: v5('persona:otra', ESPACIO) }), false],
    ['the id of the bare person id (no "persona:" prefix)', fila({ sender_id: v5(persona, ESPACIO) }), false],
    ['an empty person id', fila({ metadata: { source: 'whatsapp', whatsapp: { person_id: '' } } }), false],
    ['whatsapp not an object', fila({ metadata: { source: 'whatsapp', whatsapp: 'p-42' } }), false],
    ['no source', fila({ metadata: { whatsapp: { person_id: persona } } }), false],
    ['no metadata', { id: 'x', sender_id: 'y', metadata: null }, false],
  ])('%s', (_n, f, esperado) => {
    expect(w.esDeWhatsapp(f)).toBe(esperado);
  });

  const usuarios = [{ id: 'u-martin', name: 'Martín Gómez' }];
  test.each([
    [
      'recognised user in the list',
      [{ id: persona, qo_user_id: 'u-martin', display_name: 'Rubén', phone_e164: '+51' }],
      'Martín Gómez',
    ],
    [
      'recognised user not in the list',
      [{ id: persona, qo_user_id: 'u-otro', display_name: 'Rubén', phone_e164: '+51' }],
      'Rubén',
    ],
    ['empty display name, a number', [{ id: persona, display_name: '', phone_e164: '+51987654321' }], '+51987654321'],
    ['listing failed (no phone key)', [{ id: persona, display_name: null }], 'Rubén WA'],
    ['person not listed', [], 'Rubén WA'],
  ])('sender line: %s', (_n, personas, linea) => {
    expect(w.etiquetaRemitente(fila(), personas, usuarios)).toBe(linea);
  });

  test('sender line falls back to sender_name, and an ordinary row is its sender_name', () => {
    const sinNombre = fila({ metadata: { source: 'whatsapp', whatsapp: { person_id: persona, display_name: '' } } });
    expect(w.etiquetaRemitente(sinNombre, [], usuarios)).toBe('Remitente');
    expect(w.etiquetaRemitente({ sender_name: 'Ana', metadata: null }, [], usuarios)).toBe('Ana');
  });

  test('people: numbers from the listing; null when missing; absent when the listing fails', async () => {
    h.filas.chat_whatsapp_people = () => [
      { id: 'p1', display_name: 'A' },
      { id: 'p2', display_name: 'B' },
    ];
    respuestas(() => new Response(JSON.stringify({ items: [{ id: 'p1', phone_e164: '+51111' }] })));
    expect(await w.personasWhatsapp('emp', 'c1', 'l1')).toEqual([
      { id: 'p1', display_name: 'A', phone_e164: '+51111' },
      { id: 'p2', display_name: 'B', phone_e164: null },
    ]);
    expect(h.consultas[0].filtros).toEqual([['link_id', 'l1']]);
    respuestas(() => new Response('', { status: 502 }));
    const sinLista = await w.personasWhatsapp('emp', 'c1', 'l1');
    expect(sinLista.map((p) => 'phone_e164' in p)).toEqual([false, false]);
  });
});

describe('send buttons and marks', () => {
  const yo = { userId: 'u1' };
  const tareas = [
    { id: 't1', user_id: 'u1' },
    { id: 't2', user_id: 'u9', user_responsability_id: 'u1' },
    { id: 't3', user_id: 'u9' },
  ];
  const proyecto = { id: 'c1', project_id: 'p1' };
  test.each([
    [
      'own task in a project chat',
      { message_type: 'task', content: 'Fotos', metadata: { task_id: 't1' } },
      proyecto,
      [{ action: 'task', sourceId: 't1', name: 'Fotos' }],
    ],
    [
      'task the user is responsible for',
      { message_type: 'task', content: 'X', metadata: { task_id: 't2' } },
      proyecto,
      [{ action: 'task', sourceId: 't2', name: 'X' }],
    ],
    ["someone else's task", { message_type: 'task', metadata: { task_id: 't3' } }, proyecto, []],
    ['a chat without project', { message_type: 'task', metadata: { task_id: 't1' } }, { id: 'c1' }, []],
    [
      'own stored file',
      {
        sender_id: 'u1',
        message_type: 'image',
        metadata: { provider: 'supabase', reference_id: 'r1', file_name: 'a.png' },
      },
      proyecto,
      [{ action: 'file', sourceId: 'r1', name: 'a.png' }],
    ],
    ['own drive file', { sender_id: 'u1', metadata: { provider: 'google_drive', reference_id: 'r1' } }, proyecto, []],
    [
      "another member's file",
      { sender_id: 'u2', metadata: { provider: 'supabase', reference_id: 'r1' } },
      proyecto,
      [],
    ],
  ])('%s', (_n, fila, chat, botones) => {
    expect(w.botonesEnvio({ id: 'm', ...fila }, { perfil: yo, chat, tareas })).toEqual(botones);
  });

  const tareaFila = { id: 'm1', message_type: 'task', metadata: { task_id: 't1' } };
  const sistemaDeTarea = { id: 'm2', message_type: 'system', metadata: { task_id: 't1' } };
  test.each([
    ['task sent: every row with its task_id', { t1: 'sent' }, [[{ tipo: 'sent' }], [{ tipo: 'sent' }]]],
    ['task failed: only task rows', { t1: 'failed' }, [[{ tipo: 'failed', action: 'task', sourceId: 't1' }], []]],
  ])('%s', (_n, resultados, marcas) => {
    expect([tareaFila, sistemaDeTarea].map((f) => w.marcasEnvio(f, resultados))).toEqual(marcas);
  });

  test.each([
    [
      'whatsapp_sent on a text row',
      { id: 'a', message_type: 'text', metadata: { whatsapp_sent: true } },
      {},
      [{ tipo: 'sent' }],
    ],
    ['whatsapp_sent on another type', { id: 'a', message_type: 'image', metadata: { whatsapp_sent: true } }, {}, []],
    [
      'a failed message with its retry',
      { id: 'a', message_type: 'text', metadata: null },
      { a: 'failed' },
      [{ tipo: 'failed', action: 'message', sourceId: 'a' }],
    ],
    [
      'a file sent',
      { id: 'a', message_type: 'image', metadata: { reference_id: 'r1' } },
      { r1: 'sent' },
      [{ tipo: 'sent' }],
    ],
  ])('%s', (_n, fila, resultados, marcas) => {
    expect(w.marcasEnvio(fila, resultados)).toEqual(marcas);
  });

  test.each([
    ['sent', { status: 'sent' }, 'sent'],
    ['queued', { status: 'queued' }, 'failed'],
    ['no status', {}, 'failed'],
  ])('resultadoEnvio: %s', (_n, r, esperado) => {
    expect(w.resultadoEnvio(r)).toBe(esperado);
  });
});
