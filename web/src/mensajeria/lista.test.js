import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createClient } from '@supabase/supabase-js';

// The real backend client over canned answers per table: what it asks is recorded.
const f = vi.hoisted(() => ({ log: [], tablas: {}, fallar: new Set(), retraso: 0, enVuelo: 0, maxEnVuelo: 0 }));
async function fetchFalso(entrada, opciones = {}) {
  const url = new URL(typeof entrada === 'string' ? entrada : entrada.url);
  const ruta = url.pathname.replace('/rest/v1/', '');
  f.log.push({
    metodo: opciones.method || 'GET',
    ruta,
    query: decodeURIComponent(url.search),
    cuerpo: opciones.body && JSON.parse(opciones.body),
  });
  if (f.retraso) {
    f.maxEnVuelo = Math.max(f.maxEnVuelo, ++f.enVuelo);
    await new Promise((r) => setTimeout(r, f.retraso));
    f.enVuelo -= 1;
  }
  if (f.fallar.has(ruta)) return new Response(JSON.stringify({ code: 'XX000', message: 'boom' }), { status: 500 });
  const r = f.tablas[ruta];
  const cuerpo = typeof r === 'function' ? await r(url, opciones) : r;
  if (cuerpo instanceof Response) return cuerpo;
  return new Response(JSON.stringify(cuerpo ?? []), { status: 200, headers: { 'Content-Type': 'application/json' } });
}
const cliente = createClient('http://backend.test', 'sb_publishable_prueba_0123456789012345678901', {
  global: { fetch: fetchFalso },
  auth: { persistSession: false, autoRefreshToken: false },
});
vi.mock('../nucleo/backend.js', () => ({
  clienteBackend: () => cliente,
  datosDe: (r) => {
    if (r.error) throw r.error;
    return r.data;
  },
}));
const { PAGINA, PRIMERA_PAGINA, TROZOS_A_LA_VEZ, cargarChats, contarNoLeidos, empresasDeUsuarios, titulosChats } =
  await import('./lista.js');

const yo = { userId: '11111111-1111-1111-1111-111111111111', institutionId: 'i1' };
const otro = '22222222-2222-2222-2222-222222222222';
const tercero = '33333333-3333-3333-3333-333333333333';

beforeEach(() => {
  f.log.length = 0;
  f.tablas = {};
  f.fallar.clear();
  f.retraso = 0;
  f.maxEnVuelo = 0;
});

// The chat table as the server pages it: offset and limit over rows already in the server's
// order, at most `tope` rows an answer.
function servidorChats(filas, { tope = Infinity, retener = () => null } = {}) {
  return async (url) => {
    const desde = Number(url.searchParams.get('offset') ?? 0);
    const limite = Number(url.searchParams.get('limit') ?? Infinity);
    await retener(desde);
    return filas.slice(desde, desde + Math.min(limite, tope));
  };
}
const chatsDePrueba = (n) =>
  Array.from({ length: n }, (_, i) => ({
    id: 'c' + String(i).padStart(4, '0'),
    context_type: 'project',
    last_message_at: `2026-01-01T00:${String(59 - (Math.floor(i / 60) % 60)).padStart(2, '0')}:${String(59 - (i % 60)).padStart(2, '0')}`,
  }));

describe('cargarChats', () => {
  test('asks for the user’s chats through the memberships, no id list; kinds and archived chats filtered; newest first', async () => {
    f.tablas.chat_threads = servidorChats([
      {
        id: 'a',
        context_type: 'project',
        last_message_at: '2026-01-02',
        active: null,
        chat_thread_members: [{ user_id: yo.userId }],
      },
      { id: 'x', context_type: 'project', last_message_at: '2026-01-05', active: false },
      { id: 'b', context_type: 'personal', last_message_at: null },
      { id: 't', context_type: 'task', last_message_at: '2026-01-09' },
    ]);
    expect(await cargarChats(yo)).toEqual([
      { id: 'a', context_type: 'project', last_message_at: '2026-01-02', active: null },
      { id: 'b', context_type: 'personal', last_message_at: null },
    ]);
    expect((await cargarChats(yo, true)).map((c) => c.id)).toEqual(['x', 'a', 'b']);
    const [sin, con] = f.log.filter((x) => x.ruta === 'chat_threads').map((x) => x.query);
    expect(sin).toContain(`chat_thread_members.user_id=eq.${yo.userId}`);
    expect(sin).toContain('chat_thread_members!inner()');
    expect(sin).toContain('context_type=in.(personal,project)');
    expect(sin).toContain('active=not.is.false');
    expect(sin).toContain('order=last_message_at.desc.nullslast,id.asc');
    expect(sin).not.toMatch(/[?&]id=/);
    expect(con).not.toContain('active=');
    expect(f.log.some((x) => x.ruta === 'chat_thread_members')).toBe(false);
  });

  test('no chats: one query, an empty list, no first-page call', async () => {
    f.tablas.chat_threads = servidorChats([]);
    const alPrimeraPagina = vi.fn();
    expect(await cargarChats(yo, false, { alPrimeraPagina })).toEqual([]);
    expect(f.log).toHaveLength(1);
    expect(alPrimeraPagina).not.toHaveBeenCalled();
  });

  test('a short list comes in one query and is not announced early', async () => {
    f.tablas.chat_threads = servidorChats(chatsDePrueba(PRIMERA_PAGINA - 1));
    const alPrimeraPagina = vi.fn();
    expect(
      await cargarChats(yo, false, { alPrimeraPagina, cuantos: Promise.resolve(PRIMERA_PAGINA + 5) }),
    ).toHaveLength(PRIMERA_PAGINA - 1);
    expect(f.log).toHaveLength(1);
    expect(alPrimeraPagina).not.toHaveBeenCalled();
  });
});

describe('long lists: the first page at once, the rest in pages a few at once', () => {
  const n = PRIMERA_PAGINA + 3 * PAGINA + 7;
  const todos = chatsDePrueba(n);
  const pedidas = () =>
    f.log
      .filter((x) => x.ruta === 'chat_threads')
      .map((x) => new URLSearchParams(x.query.slice(1)))
      .map((q) => [Number(q.get('offset') ?? 0), Number(q.get('limit'))]);

  test('the first page is heard before any later page answers; the memberships’ number plans the rest; every row once, in order', async () => {
    let abrir;
    const retenidas = new Promise((r) => {
      abrir = r;
    });
    f.retraso = 5;
    f.tablas.chat_threads = servidorChats(todos, { retener: (desde) => (desde > 0 ? retenidas : null) });
    let oidos = null;
    // a few memberships more than listed chats (task chats, archived ones)
    const carga = cargarChats(yo, false, {
      alPrimeraPagina: (primeros) => {
        oidos = primeros;
      },
      cuantos: Promise.resolve(n + 3),
    });
    await vi.waitFor(() => expect(oidos).not.toBeNull());
    expect(oidos.map((c) => c.id)).toEqual(todos.slice(0, PRIMERA_PAGINA).map((c) => c.id));
    // the later pages are all asked for while none has answered, at most a few at once
    await vi.waitFor(() => expect(pedidas()).toHaveLength(1 + TROZOS_A_LA_VEZ));
    abrir();
    const chats = await carga;
    expect(chats.map((c) => c.id)).toEqual(todos.map((c) => c.id));
    // the last page, short of the memberships' number, is asked on from where it stopped (a
    // server's cap looks the same) and answers nothing more
    expect(pedidas()).toEqual([
      [0, PRIMERA_PAGINA],
      ...[0, 1, 2, 3].map((i) => [PRIMERA_PAGINA + i * PAGINA, i < 3 ? PAGINA : 10]),
      [n, 3],
    ]);
    expect(f.maxEnVuelo).toBeLessThanOrEqual(TROZOS_A_LA_VEZ + 1);
  });

  test('without the memberships’ number, pages follow one another until one comes back short', async () => {
    f.tablas.chat_threads = servidorChats(todos);
    expect((await cargarChats(yo)).map((c) => c.id)).toEqual(todos.map((c) => c.id));
    expect(pedidas().map(([a]) => a)).toEqual([0, ...[0, 1, 2, 3].map((i) => PRIMERA_PAGINA + i * PAGINA), n]);
  });

  test.each([
    ['planned pages', Promise.resolve(n)],
    ['pages one after another', undefined],
  ])('a server that caps its answers is asked again from where it stopped (%s)', async (_n, cuantos) => {
    f.tablas.chat_threads = servidorChats(todos, { tope: 400 });
    expect((await cargarChats(yo, false, { cuantos })).map((c) => c.id)).toEqual(todos.map((c) => c.id));
  });

  test('a chat that moved to the top while later pages were read shifts them: the row they repeat comes once', async () => {
    const despues = [{ ...todos.at(-1), last_message_at: '2027-01-01T00:00:00' }, ...todos.slice(0, -1)];
    f.tablas.chat_threads = (url) => servidorChats(Number(url.searchParams.get('offset') ?? 0) ? despues : todos)(url);
    const ids = (await cargarChats(yo, false, { cuantos: Promise.resolve(n) })).map((c) => c.id);
    expect(new Set(ids).size).toBe(ids.length);
    expect(ids.filter((id) => id === todos[PRIMERA_PAGINA - 1].id)).toHaveLength(1);
  });

  test('one failed page fails the whole load', async () => {
    f.tablas.chat_threads = async (url) => {
      if (Number(url.searchParams.get('offset') ?? 0) > PAGINA)
        return new Response(JSON.stringify({ code: 'XX000', message: 'boom' }), { status: 500 });
      return servidorChats(todos)(url);
    };
    await expect(cargarChats(yo, false, { cuantos: Promise.resolve(n) })).rejects.toBeTruthy();
  });
});

test('unread: the larger of the count and a manual mark', async () => {
  f.tablas['rpc/chat_get_unread_counts'] = [
    { thread_id: 'a', unread_count: 3, manually_unread: false },
    { thread_id: 'b', unread_count: 0, manually_unread: true },
    { thread_id: 'c', unread_count: 2, manually_unread: true },
  ];
  expect(await contarNoLeidos(yo)).toEqual({ a: 3, b: 1, c: 2 });
  expect(f.log[0].cuerpo).toEqual({ p_user_id: yo.userId, p_institution_id: 'i1' });
});

describe('titulosChats', () => {
  const personal = (id, a, b) => ({ id, context_type: 'personal', context_id: [a, b].sort().join('-'), name: '' });
  test('names from users, then from the other-company lookup (name, else e-mail); stored names otherwise', async () => {
    f.tablas.qo_users = [{ id: otro, name: 'Ana' }];
    f.tablas['rpc/lookup_user_institutions'] = [{ user_id: tercero, name: '', email: 'beto@otra.test' }];
    const chats = [
      personal('p1', yo.userId, otro),
      personal('p2', yo.userId, tercero),
      { id: 'g', context_type: 'project', name: 'Grupo' },
      { id: 'raro', context_type: 'personal', context_id: 'a-b', name: 'Viejo' },
    ];
    expect(await titulosChats(chats, yo.userId)).toEqual({
      p1: 'Ana',
      p2: 'beto@otra.test',
      g: 'Grupo',
      raro: 'Viejo',
    });
    expect(f.log.find((x) => x.ruta.startsWith('rpc/')).cuerpo).toEqual({ p_user_ids: [tercero] });
  });

  test('people named earlier in the same load are not asked for again; what is found is added', async () => {
    f.tablas.qo_users = (url) =>
      url.searchParams.get('id').includes(tercero) ? [{ id: tercero, name: 'Beto' }] : [{ id: otro, name: 'Ana' }];
    const nombres = {};
    expect(await titulosChats([personal('p1', yo.userId, otro)], yo.userId, nombres)).toEqual({ p1: 'Ana' });
    f.log.length = 0;
    expect(
      await titulosChats([personal('p1', yo.userId, otro), personal('p2', yo.userId, tercero)], yo.userId, nombres),
    ).toEqual({ p1: 'Ana', p2: 'Beto' });
    expect(f.log.map((x) => x.query)).toEqual([expect.stringContaining(`id=in.(${tercero})`)]);
    expect(nombres).toEqual({ [otro]: 'Ana', [tercero]: 'Beto' });
  });

  test('lookups that fail leave the stored names; no personal chat asks nothing', async () => {
    f.fallar.add('qo_users');
    f.fallar.add('rpc/lookup_user_institutions');
    expect(await titulosChats([personal('p1', yo.userId, otro)], yo.userId)).toEqual({ p1: '' });
    f.log.length = 0;
    expect(await titulosChats([{ id: 'g', context_type: 'project', name: 'G' }], yo.userId)).toEqual({ g: 'G' });
    expect(f.log).toEqual([]);
  });
});

test('titles of 400 personal chats: the partners are asked for in slices of at most 150 ids', async () => {
  const uuid = (i) => `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
  const chats = Array.from({ length: 400 }, (_, i) => ({
    id: 'p' + i,
    context_type: 'personal',
    context_id: [yo.userId, uuid(i)].sort().join('-'),
    name: '',
  }));
  f.tablas.qo_users = (url) => {
    const ids = url.searchParams
      .get('id')
      .replace(/^in\.\(|\)$/g, '')
      .split(',');
    return ids.map((id) => ({ id, name: 'N' + id.slice(-3) }));
  };
  const t = await titulosChats(chats, yo.userId);
  const tamaños = f.log
    .filter((x) => x.ruta === 'qo_users')
    .map((x) => x.query.match(/id=in\.\(([^)]*)\)/)[1].split(',').length);
  expect(tamaños).toEqual([150, 150, 100]);
  expect(t.p0).toBe('N000');
  expect(t.p399).toBe('N399');
});

describe('empresasDeUsuarios', () => {
  test.each([
    [
      'one row each',
      [
        { user_id: 'a', institution_id: 'i1' },
        { user_id: 'b', institution_id: 'i2' },
      ],
      ['a', 'b'],
      { a: 'i1', b: 'i2' },
    ],
    [
      'several rows for a user: the last counts',
      [
        { user_id: 'a', institution_id: 'i1' },
        { user_id: 'a', institution_id: 'i3' },
      ],
      ['a'],
      { a: 'i3' },
    ],
    ['an id not answered', [{ user_id: 'a', institution_id: 'i1' }], ['a', 'b'], 'unknown-user'],
    ['no rows', [], ['a'], 'unknown-user'],
  ])('%s', async (_n, filas, ids, esperado) => {
    f.tablas['rpc/lookup_user_institutions'] = filas;
    const r = empresasDeUsuarios(ids);
    if (typeof esperado === 'string') await expect(r).rejects.toThrow(esperado);
    else expect(await r).toEqual(esperado);
    expect(f.log.at(-1).cuerpo).toEqual({ p_user_ids: ids });
  });

  test('a backend error is thrown unchanged', async () => {
    f.fallar.add('rpc/lookup_user_institutions');
    await expect(empresasDeUsuarios(['a'])).rejects.toMatchObject({ code: 'XX000' });
  });
});
