import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clienteFalso } from './clienteFalso.js';

let falso;
vi.mock('@supabase/supabase-js', () => ({ createClient: () => falso }));

import { ErrorPuente, _reiniciarParaPruebas, empresaActual } from '../nucleo/backend.js';
import {
  cambiarEmpresa,
  cerrarSesion,
  guardarPerfil,
  iniciarSesion,
  perfilGuardado,
  resolverPerfil,
  restaurarSesion,
} from './perfil.js';
import { registrarInstalacion } from './instalacion.js';

const usuario = (o) => ({ id: 'u1', institution_id: 'c1', name: 'Ana', email: 'ana@x.test', role: 'admin', qo_institutions: { name: 'Uno' }, ...o });
const membresia = (o) => ({ id: 'm', user_id: 'u1', institution_id: 'c1', role: 'admin', is_primary: false, qo_institutions: { name: 'Uno', enabled: true }, ...o });
const ok = (data) => ({ data, error: null });

function conDatos(usuarios, membresias, extra = {}) {
  falso = clienteFalso({
    tablas: { qo_users: usuarios, qo_user_institutions: membresias },
    ...extra,
  });
  return falso;
}

beforeEach(() => {
  _reiniciarParaPruebas();
  localStorage.clear();
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('resolverPerfil', () => {
  test('two enabled rows in two companies: one profile with both memberships, oldest row as user', async () => {
    const c = conDatos(
      ok([usuario({ id: 10, institution_id: 'c2', enabled: undefined }), usuario({ id: 11, institution_id: 'c1', enabled: true })]),
      ok([membresia({ user_id: '10', institution_id: 'c2', is_primary: true, qo_institutions: { name: 'Dos' } }), membresia({ user_id: '11', institution_id: 7, role: null, is_primary: undefined, qo_institutions: {} })]),
    );
    const p = await resolverPerfil(c, 'a1', 'respaldo@x.test');
    expect(Object.keys(p)).toEqual(['authId', 'userId', 'email', 'displayName', 'institutionId', 'institutionName', 'role', 'institutions']);
    expect(p.userId).toBe('10');
    expect(p.institutionId).toBe('c2');
    expect(p.institutions).toEqual([
      { institution_id: 'c2', institution_name: 'Dos', role: 'admin', is_primary: true },
      { institution_id: '7', institution_name: '', role: null, is_primary: false },
    ]);
    const [usuarios, membresias] = c.consultas;
    expect(usuarios.pasos).toEqual([
      ['select', 'id, institution_id, name, email, role, enabled, qo_institutions!inner(name)'],
      ['eq', 'auth_id', 'a1'],
      ['order', 'created_at', { ascending: true }],
      ['retry', false],
    ]);
    expect(membresias.pasos).toEqual([
      ['select', 'id, user_id, institution_id, role, is_primary, qo_institutions!inner(name, enabled)'],
      ['in', 'user_id', ['10', '11']],
      ['eq', 'enabled', true],
      ['eq', 'qo_institutions.enabled', true],
      ['order', 'is_primary', { ascending: false }],
      ['order', 'created_at', { ascending: true }],
      ['retry', false],
    ]);
  });

  test.each([
    ['only a disabled row', ok([usuario({ enabled: false })]), ok([membresia()])],
    ['no row', ok([]), ok([membresia()])],
    ['no membership', ok([usuario()]), ok([])],
  ])('%s → sin_perfil', async (_c, u, m) => {
    await expect(resolverPerfil(conDatos(u, m), 'a1', '')).rejects.toMatchObject({ codigo: 'sin_perfil' });
  });

  test.each([
    ['stored choice among the memberships', 'c3', 'c1', 'c3'],
    ['stored choice no longer a member → the user row company', 'c9', 'c2', 'c2'],
    ['user row company not a member, nothing stored → first membership', null, 'c9', 'c1'],
  ])('company: %s', async (_c, guardada, deFila, esperada) => {
    if (guardada) localStorage.setItem('tolvek_skiro_empresa', guardada);
    const c = conDatos(
      ok([usuario({ institution_id: deFila })]),
      ok(['c1', 'c2', 'c3'].map((id) => membresia({ institution_id: id, qo_institutions: { name: `N${id}` } }))),
    );
    const p = await resolverPerfil(c, 'a1', '');
    expect(p.institutionId).toBe(esperada);
    expect(p.institutionName).toBe(`N${esperada}`);
  });

  test('fallbacks: role from the row, then "operational"; name and e-mail from the fallback; company name from the row', async () => {
    const c = conDatos(
      ok([usuario({ name: '', email: '', role: null, qo_institutions: { name: 'De la fila' } })]),
      ok([membresia({ role: null, qo_institutions: { name: '' } })]),
    );
    const p = await resolverPerfil(c, 'a1', 'respaldo@x.test');
    expect(p).toMatchObject({ role: 'operational', displayName: 'respaldo@x.test', email: 'respaldo@x.test', institutionName: 'De la fila' });
  });

  test('a network failure of the lookup is sin_red after four tries; another is servidor', async () => {
    vi.useFakeTimers();
    const c = conDatos({ data: null, error: { message: 'Failed to fetch' } }, ok([]));
    const p = resolverPerfil(c, 'a1', '');
    const e = expect(p).rejects.toMatchObject({ codigo: 'sin_red' });
    await vi.advanceTimersByTimeAsync(3500);
    await e;
    expect(c.consultas).toHaveLength(4);
    const d = conDatos(ok([usuario()]), { data: null, error: { message: 'permission denied', code: '42501' } });
    const q = resolverPerfil(d, 'a1', '');
    const f = expect(q).rejects.toMatchObject({ codigo: 'servidor', message: 'permission denied' });
    await vi.advanceTimersByTimeAsync(3500);
    await f;
  });
});

describe('iniciarSesion', () => {
  const sesion = { access_token: 't', user: { id: 'a1', email: 'ana@x.test' } };

  test.each([
    ['HTTP 400', { data: { session: null }, error: { status: 400, message: 'whatever' } }, 'credenciales'],
    ['message "Invalid login credentials"', { data: { session: null }, error: { status: 401, message: 'Invalid login credentials' } }, 'credenciales'],
    ['code word invalid_credentials', { data: {}, error: { message: 'INVALID_CREDENTIALS' } }, 'credenciales'],
    ['network error', { data: {}, error: { name: 'AuthRetryableFetchError', message: '' } }, 'sin_red'],
    ['500', { data: {}, error: { status: 500, message: 'boom' } }, 'servidor'],
    ['neither session nor error', { data: { session: null }, error: null }, 'servidor'],
  ])('%s → %s', async (_c, respuesta, codigo) => {
    conDatos(ok([]), ok([]), { auth: { signInWithPassword: async () => respuesta } });
    await expect(iniciarSesion('ana@x.test', 'x')).rejects.toMatchObject({ codigo });
  });

  test('offline: a failure of the sign-in itself is sin_red whatever the server said', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    conDatos(ok([]), ok([]), { auth: { signInWithPassword: async () => ({ data: {}, error: { status: 400, message: 'Invalid login credentials' } }) } });
    await expect(iniciarSesion('a@x.test', 'x')).rejects.toMatchObject({ codigo: 'sin_red' });
  });

  test('success: trimmed e-mail, profile cached, company active; another account forgets the old profile first', async () => {
    guardarPerfil({ authId: 'otro' });
    localStorage.setItem('tolvek_skiro_empresa', 'c2');
    const entrar = vi.fn(async () => ({ data: { session: sesion, user: sesion.user }, error: null }));
    const salir = vi.fn(async () => ({ error: null }));
    conDatos(ok([usuario()]), ok([membresia(), membresia({ institution_id: 'c2' })]), { auth: { signInWithPassword: entrar, signOut: salir } });
    const p = await iniciarSesion('  ana@x.test \n', ' clave ');
    expect(entrar).toHaveBeenCalledWith({ email: 'ana@x.test', password: ' clave ' });
    expect(salir).toHaveBeenCalledTimes(1);
    expect(p.institutionId).toBe('c1');
    expect(perfilGuardado()).toEqual(p);
    expect(empresaActual()).toBe('c1');
  });

  test('a failure after the password sign-in ends the new session', async () => {
    const salir = vi.fn(async () => ({ error: null }));
    conDatos(ok([usuario({ enabled: false })]), ok([]), {
      auth: { signInWithPassword: async () => ({ data: { session: sesion }, error: null }), signOut: salir },
    });
    await expect(iniciarSesion('a@x.test', 'x')).rejects.toBeInstanceOf(ErrorPuente);
    expect(salir).toHaveBeenCalledTimes(2);
    expect(empresaActual()).toBeNull();
  });
});

describe('restaurarSesion', () => {
  const guardada = { access_token: 't', user: { id: 'a1', email: 'ana@x.test' } };
  const cacheado = { authId: 'a1', userId: 'u1', institutionId: 'c5', institutions: [] };

  function escenario({ sesion = guardada, refresco, usuarios = ok([usuario()]), membresias = ok([membresia()]) }) {
    const salir = vi.fn(async () => ({ error: null }));
    conDatos(usuarios, membresias, {
      auth: { getSession: async () => ({ data: { session: sesion } }), refreshSession: refresco, signOut: salir },
    });
    return salir;
  }

  test('no stored session: none, cached profile and company choice forgotten', async () => {
    guardarPerfil(cacheado);
    localStorage.setItem('tolvek_skiro_empresa', 'c5');
    escenario({ sesion: null });
    expect(await restaurarSesion()).toBeNull();
    expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
    expect(localStorage.getItem('tolvek_skiro_empresa')).toBeNull();
  });

  test('refresh refused: local sign-out and none', async () => {
    guardarPerfil(cacheado);
    const salir = escenario({ refresco: async () => ({ data: {}, error: { status: 400, message: 'Invalid Refresh Token' } }) });
    expect(await restaurarSesion()).toBeNull();
    expect(salir).toHaveBeenCalledWith({ scope: 'local' });
    expect(perfilGuardado()).toBeNull();
  });

  test.each([
    ['refresh fails on the network', async () => ({ data: {}, error: { name: 'AuthRetryableFetchError', message: 'Failed to fetch' } }), ok([usuario()])],
    ['refresh throws', async () => Promise.reject(new TypeError('Failed to fetch')), ok([usuario()])],
  ])('%s + cached profile of the same user → that profile, company header set', async (_c, refresco, usuarios) => {
    guardarPerfil(cacheado);
    const salir = escenario({ refresco, usuarios });
    const p = await restaurarSesion();
    expect(p).toEqual(cacheado);
    expect(empresaActual()).toBe('c5');
    expect(salir).not.toHaveBeenCalled();
  });

  test('profile lookup fails on the server: offline path with the cached profile', async () => {
    vi.useFakeTimers();
    guardarPerfil(cacheado);
    escenario({ refresco: async () => ({ data: { session: guardada }, error: null }), usuarios: { data: null, error: { status: 500, message: 'boom' } } });
    const p = restaurarSesion();
    await vi.advanceTimersByTimeAsync(3500);
    expect(await p).toEqual(cacheado);
  });

  test('offline with a cached profile of another user: none, nothing removed', async () => {
    guardarPerfil({ ...cacheado, authId: 'otro' });
    localStorage.setItem('tolvek_skiro_empresa', 'c5');
    escenario({ refresco: async () => Promise.reject(new TypeError('Failed to fetch')) });
    expect(await restaurarSesion()).toBeNull();
    expect(perfilGuardado().authId).toBe('otro');
    expect(localStorage.getItem('tolvek_skiro_empresa')).toBe('c5');
  });

  test('online: a fresh profile is resolved and cached', async () => {
    escenario({ refresco: async () => ({ data: { session: guardada }, error: null }) });
    const p = await restaurarSesion();
    expect(p).toMatchObject({ authId: 'a1', userId: 'u1', institutionId: 'c1' });
    expect(perfilGuardado()).toEqual(p);
  });

  test('the user lost every profile: local sign-out and none', async () => {
    const salir = escenario({ refresco: async () => ({ data: { session: guardada }, error: null }), usuarios: ok([]) });
    expect(await restaurarSesion()).toBeNull();
    expect(salir).toHaveBeenCalled();
  });
});

describe('cambiarEmpresa', () => {
  const perfil = {
    authId: 'a1',
    userId: 'u1',
    email: 'e',
    displayName: 'n',
    institutionId: 'c1',
    institutionName: 'Uno',
    role: 'admin',
    institutions: [
      { institution_id: 'c1', institution_name: 'Uno', role: 'admin', is_primary: true },
      { institution_id: 'c2', institution_name: 'Dos', role: null, is_primary: false },
    ],
  };

  test.each([['the current company', 'c1'], ['a company that is not a membership', 'c9']])('%s: same object, nothing stored', (_c, id) => {
    expect(cambiarEmpresa(perfil, id)).toBe(perfil);
    expect(localStorage.length).toBe(0);
  });

  test('another membership: new profile, stored, header switched; role kept when the membership has none', () => {
    const nuevo = cambiarEmpresa(perfil, 'c2');
    expect(nuevo).toMatchObject({ institutionId: 'c2', institutionName: 'Dos', role: 'admin' });
    expect(perfil.institutionId).toBe('c1');
    expect(localStorage.getItem('tolvek_skiro_empresa')).toBe('c2');
    expect(perfilGuardado()).toEqual(nuevo);
    expect(empresaActual()).toBe('c2');
  });
});

describe('installation registration', () => {
  const perfil = { displayName: 'Ana', email: 'ana@x.test' };

  test('the id is created once, even when registration fails, and the link is skipped', async () => {
    falso = clienteFalso({ rpc: { qo_register_desktop_app: { data: null, error: { message: 'x' } } } });
    await registrarInstalacion(perfil, 'it');
    const id = localStorage.getItem('tolvek_instalacion_id');
    expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(falso.llamadasRpc.map(([n]) => n)).toEqual(['qo_register_desktop_app']);
    await registrarInstalacion(perfil, 'it');
    expect(localStorage.getItem('tolvek_instalacion_id')).toBe(id);
  });

  test.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64)', 'windows'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'macos'],
  ])('parameters for %s', async (ua, plataforma) => {
    vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(ua);
    falso = clienteFalso({ rpc: { qo_desktop_app_link_skiro: { data: { linked: false }, error: null } } });
    await registrarInstalacion(perfil, 'zh');
    const [[n1, a1], [n2, a2]] = falso.llamadasRpc;
    const id = localStorage.getItem('tolvek_instalacion_id');
    expect(n1).toBe('qo_register_desktop_app');
    expect(a1).toEqual({
      p_app: 'skiro-nusta',
      p_installation_id: id,
      p_name: 'Ana',
      p_email: 'ana@x.test',
      p_whatsapp: null,
      p_country: null,
      p_language: 'zh',
      p_platform: plataforma,
      p_app_version: '0.1.0',
      p_source: 'skiro',
    });
    expect([n2, a2]).toEqual(['qo_desktop_app_link_skiro', { p_app: 'skiro-nusta', p_installation_id: id }]);
  });

  test('sign-out: unlink first while signed in; none without an id; a failed unlink does not stop it', async () => {
    const orden = [];
    falso = clienteFalso({
      rpc: { qo_desktop_app_unlink_skiro: () => (orden.push('unlink'), { data: null, error: { message: 'x' } }) },
      auth: { signOut: async () => (orden.push('signOut'), { error: null }) },
    });
    await cerrarSesion();
    expect(orden).toEqual(['signOut']);
    localStorage.setItem('tolvek_instalacion_id', 'id-1');
    guardarPerfil({ authId: 'a1' });
    await cerrarSesion();
    expect(orden).toEqual(['signOut', 'unlink', 'signOut']);
    expect(localStorage.getItem('tolvek_instalacion_id')).toBe('id-1');
    expect(perfilGuardado()).toBeNull();
  });
});
