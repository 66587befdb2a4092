import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';

vi.mock('@supabase/supabase-js', () => ({
  createClient: vi.fn((url, clave, opciones) => ({ url, clave, opciones, auth: { getSession: vi.fn() } })),
}));

import { createClient } from '@supabase/supabase-js';
import { apiSkiro, claveBackend, urlBackend } from './ajustes.js';
import {
  _reiniciarParaPruebas,
  almacenSesion,
  clienteBackend,
  conReintentos,
  datosDe,
  esErrorDeRed,
  fetchBackend,
  fijarEmpresaActiva,
  pedirApi,
  sinReintentoPropio,
} from './backend.js';

function conPuente(invocar) {
  window.puenteTolvek = { invocar: vi.fn(invocar), canal: vi.fn() };
  return window.puenteTolvek;
}

beforeEach(() => {
  _reiniciarParaPruebas();
  localStorage.clear();
  createClient.mockClear();
});

afterEach(() => {
  delete window.puenteTolvek;
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe('almacenSesion', () => {
  test('in the shell the session key goes to the session commands', async () => {
    const texto = JSON.stringify({ access_token: 't1', user: { id: 'u1' } });
    const t2 = JSON.stringify({ access_token: 't2', user: { id: 'u1' } });
    const p = conPuente(async (n) => (n === 'tolvek_sesion_leer' ? texto : null));
    expect(await almacenSesion.getItem('tolvek_sesion_skiro')).toBe(texto);
    await almacenSesion.setItem('tolvek_sesion_skiro', t2);
    await almacenSesion.removeItem('tolvek_sesion_skiro');
    expect(p.invocar.mock.calls).toEqual([
      ['tolvek_sesion_leer', {}],
      ['tolvek_sesion_leer', {}], // a renewal is never written over another user's sign-in
      ['tolvek_sesion_guardar', { value: t2 }],
      ['tolvek_sesion_leer', {}], // whose session it is, before removing it
      ['tolvek_sesion_borrar', {}],
    ]);
    expect(localStorage.length).toBe(0);
  });

  test('in the shell other keys are dropped without a call', async () => {
    const p = conPuente(async () => 'no');
    expect(await almacenSesion.getItem('tolvek_sesion_skiro-code-verifier')).toBeNull();
    await almacenSesion.setItem('tolvek_sesion_skiro-code-verifier', 'x');
    await almacenSesion.removeItem('tolvek_sesion_skiro-code-verifier');
    expect(p.invocar).not.toHaveBeenCalled();
    expect(localStorage.length).toBe(0);
  });

  test('an error word of the command reaches the caller as the failure’s codigo, neither retried nor hidden', async () => {
    const p = conPuente(async () => {
      throw 'credencial_no_disponible';
    });
    await expect(almacenSesion.setItem('tolvek_sesion_skiro', 'x')).rejects.toMatchObject({
      name: 'ErrorPagina',
      codigo: 'credencial_no_disponible',
    });
    expect(p.invocar).toHaveBeenCalledTimes(1);
  });

  test('outside the shell every key goes to page storage under its own name', async () => {
    await almacenSesion.setItem('tolvek_sesion_skiro', 'a');
    await almacenSesion.setItem('tolvek_sesion_skiro-code-verifier', 'b');
    expect(localStorage.getItem('tolvek_sesion_skiro')).toBe('a');
    expect(await almacenSesion.getItem('tolvek_sesion_skiro-code-verifier')).toBe('b');
    await almacenSesion.removeItem('tolvek_sesion_skiro');
    expect(localStorage.getItem('tolvek_sesion_skiro')).toBeNull();
  });
});

describe('fetchBackend', () => {
  const rest = `${urlBackend}/rest/v1/chat_threads?select=*`;
  let pedido;
  beforeEach(() => {
    pedido = vi.fn(async () => new Response('[]'));
    vi.stubGlobal('fetch', pedido);
  });

  const cabeceraEnviada = () => new Headers(pedido.mock.calls[0][1]?.headers).get('x-skiro-institution-id');

  test.each([
    ['a string URL', () => fetchBackend(rest, { headers: { apikey: 'k' } }), 'k'],
    [
      'a Request with its own headers',
      () => fetchBackend(new Request(rest, { headers: { apikey: 'k', 'x-skiro-institution-id': 'viejo' } })),
      'k',
    ],
    [
      'options headers replacing a caller value',
      () => fetchBackend(rest, { headers: { apikey: 'k', 'x-skiro-institution-id': 'viejo' } }),
      'k',
    ],
  ])('a REST request carries the active company: %s', async (_caso, enviar, apikey) => {
    fijarEmpresaActiva('c1');
    await enviar();
    expect(cabeceraEnviada()).toBe('c1');
    expect(new Headers(pedido.mock.calls[0][1].headers).get('apikey')).toBe(apikey);
  });

  test.each([
    ['auth', `${urlBackend}/auth/v1/token?grant_type=password`, 'c1'],
    ['storage', `${urlBackend}/storage/v1/object/sign/b/x`, 'c1'],
    ['RPC before any company', `${urlBackend}/rest/v1/rpc/chat_get_unread_counts`, null],
    ['REST after clearing with ""', `${urlBackend}/rest/v1/chat_threads`, ''],
    ['another host with the same path', `http://otro.test/rest/v1/chat_threads`, 'c1'],
  ])('no company header: %s', async (_caso, url, empresa) => {
    if (empresa !== null) fijarEmpresaActiva('c9');
    if (empresa !== null) fijarEmpresaActiva(empresa);
    await fetchBackend(url, { headers: { apikey: 'k' } });
    expect(cabeceraEnviada()).toBeNull();
  });

  test.each([
    ['the publishable key as bearer, company active', 'c1', `Bearer ${claveBackend}`, false],
    ['an empty bearer, company active', 'c1', 'Bearer', false],
    ['a user token, company active', 'c1', 'Bearer token-de-ana', true],
    ['the publishable key before any sign-in', null, `Bearer ${claveBackend}`, true],
  ])(
    'a table query without the user token is held back as a network failure: %s',
    async (_c, empresa, bearer, sale) => {
      fijarEmpresaActiva(empresa);
      const r = fetchBackend(rest, { headers: { apikey: 'k', Authorization: bearer } });
      if (sale) {
        await r;
        expect(pedido).toHaveBeenCalledTimes(1);
      } else {
        const fallo = await r.catch((e) => e);
        expect(esErrorDeRed(fallo)).toBe(true);
        expect(pedido).not.toHaveBeenCalled();
      }
    },
  );

  test.each([
    [200, false],
    [401, true],
    [403, true],
  ])('in the shell, an answer %i makes the page look at the stored session again: %s', async (estado, mira) => {
    const p = conPuente(async () => JSON.stringify({ user: { id: 'ana' }, expires_at: 4e9 }));
    await almacenSesion.getItem('tolvek_sesion_skiro');
    pedido.mockResolvedValueOnce(new Response('[]', { status: estado }));
    fijarEmpresaActiva('c1');
    await fetchBackend(rest, { headers: { apikey: 'k', Authorization: 'Bearer token-de-ana' } });
    await Promise.resolve();
    expect(p.invocar).toHaveBeenCalledTimes(mira ? 2 : 1);
  });
});

describe('pedirApi', () => {
  function clienteConToken(token) {
    const c = clienteBackend();
    c.auth.getSession.mockResolvedValue({ data: { session: token ? { access_token: token } : null } });
    return c;
  }

  test.each([
    ['the API base itself, no slash', () => apiSkiro],
    ['another host', () => 'https://otro.test/push/x'],
    ['a prefix trick', () => `${apiSkiro}.evil.test/x`],
  ])('refuses %s before reading the session', async (_caso, url) => {
    const c = clienteConToken('t');
    await expect(pedirApi(url())).rejects.toThrow('skiro-api-url');
    expect(c.auth.getSession).not.toHaveBeenCalled();
  });

  test('without a session fails with "session"', async () => {
    clienteConToken(null);
    await expect(pedirApi(`${apiSkiro}/push/x`)).rejects.toThrow('session');
  });

  test("replaces the caller's Authorization, adds the company, uses the page's fetch", async () => {
    clienteConToken('tok');
    fijarEmpresaActiva('c7');
    const pedido = vi.fn(async () => new Response('{}', { status: 201 }));
    vi.stubGlobal('fetch', pedido);
    const r = await pedirApi(new URL(`${apiSkiro}/tasks/1`), {
      method: 'POST',
      headers: { Authorization: 'Bearer otro', 'x-a': '1' },
      body: '{}',
    });
    expect(r.status).toBe(201);
    const [url, opciones] = pedido.mock.calls[0];
    const h = new Headers(opciones.headers);
    expect(url).toBe(`${apiSkiro}/tasks/1`);
    expect(h.get('authorization')).toBe('Bearer tok');
    expect(h.get('x-skiro-institution-id')).toBe('c7');
    expect(h.get('x-a')).toBe('1');
    expect(opciones.method).toBe('POST');
  });

  test.each([
    ['the same auth user, with a renewed token', 'ana', true],
    ['another auth user', 'beto', false],
  ])('a request made for an earlier session, with %s signed in now: sent %s', async (_c, ahora, sale) => {
    const c = clienteBackend();
    c.auth.getSession.mockResolvedValue({ data: { session: { access_token: 'nuevo', user: { id: ahora } } } });
    const pedido = vi.fn(async () => new Response('{}', { status: 200 }));
    vi.stubGlobal('fetch', pedido);
    const enviado = pedirApi(`${apiSkiro}/storage/x`, { method: 'POST', para: { token: 'viejo', usuario: 'ana' } });
    if (sale) {
      await enviado;
      expect(new Headers(pedido.mock.calls[0][1].headers).get('authorization')).toBe('Bearer nuevo');
      expect(pedido.mock.calls[0][1]).not.toHaveProperty('para');
    } else {
      await expect(enviado).rejects.toThrow('session');
      expect(pedido).not.toHaveBeenCalled();
    }
  });
});

describe('esErrorDeRed', () => {
  test.each([
    [{ name: 'AuthRetryableFetchError', message: '' }, true],
    [new TypeError('Failed to fetch'), true],
    ['timed out', true],
    [{ message: 'TimeOut while reading' }, true],
    [new Error('connect ECONNREFUSED 127.0.0.1'), true],
    ['credencial_no_disponible', false],
    [{ message: 'Invalid login credentials', status: 400 }, false],
    [undefined, false],
    [null, false],
  ])('%o → %s', (valor, esperado) => {
    expect(esErrorDeRed(valor)).toBe(esperado);
  });

  test('offline: anything counts', () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    expect(esErrorDeRed('credencial_no_disponible')).toBe(true);
    expect(esErrorDeRed(undefined)).toBe(true);
    vi.restoreAllMocks();
  });
});

describe('conReintentos', () => {
  test('always failing: four tries after waits of 500, 1000 and 2000 ms, the fourth result returned', async () => {
    vi.useFakeTimers();
    let n = 0;
    const consulta = vi.fn(async () => ({ data: null, error: { n: ++n } }));
    const promesa = conReintentos(consulta);
    await vi.advanceTimersByTimeAsync(0);
    expect(consulta).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(499);
    expect(consulta).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(consulta).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(999);
    expect(consulta).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    expect(consulta).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(2000);
    expect(consulta).toHaveBeenCalledTimes(4);
    await expect(promesa).resolves.toEqual({ data: null, error: { n: 4 } });
    await vi.advanceTimersByTimeAsync(10000);
    expect(consulta).toHaveBeenCalledTimes(4);
  });

  test('a throw is a failed result; success at the second try after one 500 ms wait', async () => {
    vi.useFakeTimers();
    const fallo = new Error('x');
    const consulta = vi
      .fn()
      .mockImplementationOnce(async () => {
        throw fallo;
      })
      .mockResolvedValueOnce({ data: [1], error: null });
    const promesa = conReintentos(consulta);
    await vi.advanceTimersByTimeAsync(500);
    await expect(promesa).resolves.toEqual({ data: [1], error: null });
    expect(consulta).toHaveBeenCalledTimes(2);
  });
});

describe('clienteBackend', () => {
  test('one client with exactly the listed options; no lock outside the shell', () => {
    const a = clienteBackend();
    const b = clienteBackend();
    expect(a).toBe(b);
    expect(createClient).toHaveBeenCalledTimes(1);
    const [url, clave, opciones] = createClient.mock.calls[0];
    expect(url).toBe(urlBackend);
    expect(clave).toHaveLength(46);
    expect(opciones.global).toEqual({ fetch: fetchBackend });
    expect(opciones.auth).toEqual({
      persistSession: true,
      storageKey: 'tolvek_sesion_skiro',
      storage: almacenSesion,
      autoRefreshToken: true,
      detectSessionInUrl: false,
    });
  });

  test('in the shell the lock runs the operation at once', async () => {
    conPuente(async () => null);
    const { opciones } = clienteBackend();
    expect(Object.keys(opciones)).toEqual(['global', 'auth']);
    await expect(opciones.auth.lock('l', 5000, async () => 42)).resolves.toBe(42);
  });
});

test('datosDe and sinReintentoPropio', () => {
  const error = { code: '23505' };
  expect(() => datosDe({ data: null, error })).toThrow(expect.objectContaining(error));
  expect(datosDe({ data: [1] })).toEqual([1]);
  const q = { retry: vi.fn() };
  expect(sinReintentoPropio(q)).toBe(q);
  expect(q.retry).toHaveBeenCalledWith(false);
  expect(sinReintentoPropio(5)).toBe(5);
});
