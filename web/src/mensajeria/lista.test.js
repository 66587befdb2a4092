import { beforeEach, describe, expect, test, vi } from 'vitest';
import { createClient } from '@supabase/supabase-js';

// The real backend client over canned answers per table: what it asks is recorded.
const f = vi.hoisted(() => ({ log: [], tablas: {}, fallar: new Set(), retraso: 0, enVuelo: 0, maxEnVuelo: 0 }));
async function fetchFalso(entrada, opciones = {}) {
  const url = new URL(typeof entrada === 'string' ? entrada : entrada.url);
  const ruta = url.pathname.replace('/rest/v1/', '');
  f.log.push({ metodo: opciones.method || 'GET', ruta, query: decodeURIComponent(url.search), cuerpo: opciones.body && JSON.parse(opciones.body) });
  if (f.retraso) {
    f.maxEnVuelo = Math.max(f.maxEnVuelo, ++f.enVuelo);
    await new Promise((r) => setTimeout(r, f.retraso));
    f.enVuelo -= 1;
  }
  if (f.fallar.has(ruta)) return new Response(JSON.stringify({ code: 'XX000', message: 'boom' }), { status: 500 });
  const r = f.tablas[ruta];
  return new Response(JSON.stringify(typeof r === 'function' ? r(url) : r ?? []), { status: 200, headers: { 'Content-Type': 'application/json' } });
}
const cliente = createClient('http://backend.test', 'sb_publishable_prueba_0123456789012345678901', {
  global: { fetch: fetchFalso }, auth: { persistSession: false, autoRefreshToken: false },
});
vi.mock('../nucleo/backend.js', () => ({ clienteBackend: () => cliente, datosDe: (r) => { if (r.error) throw r.error; return r.data; } }));
const { TROZOS_A_LA_VEZ, TROZO_IDS, cargarChats, contarNoLeidos, empresasDeUsuarios, titulosChats } = await import('./lista.js');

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

describe('cargarChats', () => {
  test('a user without memberships: no chat query at all', async () => {
    expect(await cargarChats(yo)).toEqual([]);
    expect(f.log.map((x) => x.ruta)).toEqual(['chat_thread_members']);
  });

  test('each membership once; task chats never; archived only when asked; newest first', async () => {
    f.tablas.chat_thread_members = [{ thread_id: 'a' }, { thread_id: 'b' }, { thread_id: 'a' }, { thread_id: 't' }, { thread_id: 'x' }];
    f.tablas.chat_threads = [
      { id: 'a', context_type: 'project', last_message_at: '2026-01-02', active: null },
      { id: 't', context_type: 'task', last_message_at: '2026-01-09' },
      { id: 'x', context_type: 'project', last_message_at: '2026-01-05', active: false },
      { id: 'b', context_type: 'personal', last_message_at: null },
    ];
    expect((await cargarChats(yo)).map((c) => c.id)).toEqual(['a', 'b']);
    expect((await cargarChats(yo, true)).map((c) => c.id)).toEqual(['x', 'a', 'b']);
    const q = f.log.find((x) => x.ruta === 'chat_threads').query;
    expect(q).toContain('id=in.(a,b,t,x)');
    expect(q).toContain('order=last_message_at.desc.nullslast');
  });
});

describe('long lists go in slices, a few at once', () => {
  // 1,000 memberships: 7 slices of at most 150 ids.
  const ids = Array.from({ length: 1000 }, (_, i) => 'c' + String(i).padStart(4, '0'));
  const enConsulta = (url) => /id=in\.\(([^)]*)\)/.exec(decodeURIComponent(url.search))[1].split(',');

  test('every slice asked once, at most a bounded number in flight, the newest first over all slices', async () => {
    f.retraso = 20;
    // each chat's newest message is older the higher its number, except c0999, the newest of all
    f.tablas.chat_threads = (url) => enConsulta(url).map((id) => ({
      id, context_type: 'project', last_message_at: id === 'c0999' ? '2027-01-01' : `2026-01-01T00:00:${String(999 - Number(id.slice(1)) % 60).padStart(2, '0')}`,
    }));
    const chats = await cargarChats(yo, false, ids);
    const consultas = f.log.filter((x) => x.ruta === 'chat_threads');
    expect(consultas).toHaveLength(Math.ceil(ids.length / TROZO_IDS));
    expect(consultas.flatMap((x) => /id=in\.\(([^)]*)\)/.exec(x.query)[1].split(',')).sort()).toEqual(ids);
    expect(f.maxEnVuelo).toBeGreaterThan(1);
    expect(f.maxEnVuelo).toBeLessThanOrEqual(TROZOS_A_LA_VEZ);
    expect(chats).toHaveLength(1000);
    expect(chats[0].id).toBe('c0999');
    // no membership query: the ids were given
    expect(f.log.some((x) => x.ruta === 'chat_thread_members')).toBe(false);
  });

  test('one failed slice fails the whole load', async () => {
    f.tablas.chat_threads = (url) => enConsulta(url).map((id) => ({ id, context_type: 'project' }));
    f.fallar.add('chat_threads');
    await expect(cargarChats(yo, false, ids)).rejects.toBeTruthy();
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
    const chats = [personal('p1', yo.userId, otro), personal('p2', yo.userId, tercero), { id: 'g', context_type: 'project', name: 'Grupo' },
      { id: 'raro', context_type: 'personal', context_id: 'a-b', name: 'Viejo' }];
    expect(await titulosChats(chats, yo.userId)).toEqual({ p1: 'Ana', p2: 'beto@otra.test', g: 'Grupo', raro: 'Viejo' });
    expect(f.log.find((x) => x.ruta.startsWith('rpc/')).cuerpo).toEqual({ p_user_ids: [tercero] });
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
    id: 'p' + i, context_type: 'personal', context_id: [yo.userId, uuid(i)].sort().join('-'), name: '',
  }));
  f.tablas.qo_users = (url) => {
    const ids = url.searchParams.get('id').replace(/^in\.\(|\)$/g, '').split(',');
    return ids.map((id) => ({ id, name: 'N' + id.slice(-3) }));
  };
  const t = await titulosChats(chats, yo.userId);
  const tamaños = f.log.filter((x) => x.ruta === 'qo_users').map((x) => x.query.match(/id=in\.\(([^)]*)\)/)[1].split(',').length);
  expect(tamaños).toEqual([150, 150, 100]);
  expect(t.p0).toBe('N000');
  expect(t.p399).toBe('N399');
});

describe('empresasDeUsuarios', () => {
  test.each([
    ['one row each', [{ user_id: 'a', institution_id: 'i1' }, { user_id: 'b', institution_id: 'i2' }], ['a', 'b'], { a: 'i1', b: 'i2' }],
    ['several rows for a user: the last counts', [{ user_id: 'a', institution_id: 'i1' }, { user_id: 'a', institution_id: 'i3' }], ['a'], { a: 'i3' }],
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
