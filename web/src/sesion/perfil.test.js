import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { clienteFalso } from './clienteFalso.js';

let falso;
vi.mock('@supabase/supabase-js', () => ({ createClient: () => falso }));

import { ErrorPuente, _reiniciarParaPruebas, empresaActual, fijarEmpresaActiva } from '../nucleo/backend.js';
import {
  cambiarEmpresa,
  cerrarSesion,
  guardarPerfil,
  iniciarSesion,
  perfilGuardado,
  resolverPerfil,
  restaurarSesion,
  vigilarSesion,
} from './perfil.js';
import { registrarInstalacion } from './instalacion.js';

const usuario = (o) => ({
  id: 'u1',
  institution_id: 'c1',
  name: 'Ana',
  email: 'ana@x.test',
  role: 'admin',
  qo_institutions: { name: 'Uno' },
  ...o,
});
const membresia = (o) => ({
  id: 'm',
  user_id: 'u1',
  institution_id: 'c1',
  role: 'admin',
  is_primary: false,
  qo_institutions: { name: 'Uno', enabled: true },
  ...o,
});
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
      ok([
        usuario({ id: 10, institution_id: 'c2', enabled: undefined }),
        usuario({ id: 11, institution_id: 'c1', enabled: true }),
      ]),
      ok([
        membresia({ user_id: '10', institution_id: 'c2', is_primary: true, qo_institutions: { name: 'Dos' } }),
        membresia({ user_id: '11', institution_id: 7, role: null, is_primary: undefined, qo_institutions: {} }),
      ]),
    );
    const p = await resolverPerfil(c, 'a1', 'respaldo@x.test');
    expect(Object.keys(p)).toEqual([
      'authId',
      'userId',
      'email',
      'displayName',
      'institutionId',
      'institutionName',
      'role',
      'institutions',
    ]);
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
    expect(p).toMatchObject({
      role: 'operational',
      displayName: 'respaldo@x.test',
      email: 'respaldo@x.test',
      institutionName: 'De la fila',
    });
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
    [
      'message "Invalid login credentials"',
      { data: { session: null }, error: { status: 401, message: 'Invalid login credentials' } },
      'credenciales',
    ],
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
    conDatos(ok([]), ok([]), {
      auth: {
        signInWithPassword: async () => ({ data: {}, error: { status: 400, message: 'Invalid login credentials' } }),
      },
    });
    await expect(iniciarSesion('a@x.test', 'x')).rejects.toMatchObject({ codigo: 'sin_red' });
  });

  test('success: trimmed e-mail, profile cached, company active; another account forgets the old profile first', async () => {
    guardarPerfil({ authId: 'otro' });
    localStorage.setItem('tolvek_skiro_empresa', 'c2');
    const entrar = vi.fn(async () => ({ data: { session: sesion, user: sesion.user }, error: null }));
    const salir = vi.fn(async () => ({ error: null }));
    conDatos(ok([usuario()]), ok([membresia(), membresia({ institution_id: 'c2' })]), {
      auth: { signInWithPassword: entrar, signOut: salir },
    });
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
  // The stored session as the credential store holds it (outside the shell: page storage).
  const guardada = { access_token: 't', refresh_token: 'r', expires_at: 1, user: { id: 'a1', email: 'ana@x.test' } };
  const cacheado = { authId: 'a1', userId: 'u1', email: 'ana@x.test', institutionId: 'c5', institutions: [] };
  const sinRed = async () => ({
    data: {},
    error: { name: 'AuthRetryableFetchError', message: 'Failed to fetch', status: 0 },
  });
  const rechazo = (status, message) => async () => ({
    data: { session: null },
    error: { name: 'AuthApiError', status, message },
  });
  const renovada = async () => ({ data: { session: guardada }, error: null });

  function escenario({ sesion = guardada, refresco, usuarios = ok([usuario()]), membresias = ok([membresia()]) }) {
    if (sesion) localStorage.setItem('tolvek_sesion_skiro', JSON.stringify(sesion));
    const salir = vi.fn(async () => ({ error: null }));
    const refrescar = vi.fn(refresco ?? renovada);
    conDatos(usuarios, membresias, { auth: { refreshSession: refrescar, signOut: salir } });
    return { salir, refrescar };
  }

  // Restores and collects what the renewal behind it reports.
  async function restaurar(opciones = {}) {
    const cambios = [];
    const perfil = await restaurarSesion({ alCambiar: (c) => cambios.push(c), ...opciones });
    return { perfil, cambios };
  }

  test('no stored session: none, cached profile and company choice forgotten', async () => {
    guardarPerfil(cacheado);
    localStorage.setItem('tolvek_skiro_empresa', 'c5');
    escenario({ sesion: null });
    expect(await restaurarSesion()).toBeNull();
    expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
    expect(localStorage.getItem('tolvek_skiro_empresa')).toBeNull();
  });

  test('cached profile of the same user: answered before the refresh, which backs off for 25 s offline', async () => {
    vi.useFakeTimers();
    guardarPerfil(cacheado);
    // The client library's renewal of an expired token offline: retries with backoff, then fails.
    const { refrescar } = escenario({ refresco: () => new Promise((fin) => setTimeout(() => fin(sinRed()), 25_000)) });
    const espera = restaurar();
    const r = await Promise.race([espera, vi.advanceTimersByTimeAsync(1000).then(() => 'sin respuesta tras 1 s')]);
    expect(r).toEqual({ perfil: cacheado, cambios: [] });
    expect(empresaActual()).toBe('c5');
    expect(refrescar).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(perfilGuardado()).toEqual(cacheado);
    expect(localStorage.getItem('tolvek_sesion_skiro')).not.toBeNull();
  });

  test.each([
    [
      'refresh and lookup succeed: the fresh profile',
      renovada,
      ok([usuario()]),
      { perfil: { authId: 'a1', userId: 'u1', institutionId: 'c1' } },
      'fresco',
    ],
    [
      'refresh token unknown (400): signed out, "revocada"',
      rechazo(400, 'Invalid Refresh Token: Refresh Token Not Found'),
      ok([usuario()]),
      { perfil: null, motivo: 'revocada' },
      null,
    ],
    [
      'refresh refused with 401: signed out, "revocada"',
      rechazo(401, 'invalid JWT'),
      ok([usuario()]),
      { perfil: null, motivo: 'revocada' },
      null,
    ],
    [
      'session gone in the client (removed after a refusal)',
      async () => ({
        data: { session: null },
        error: { name: 'AuthSessionMissingError', status: 400, message: 'Auth session missing!' },
      }),
      ok([usuario()]),
      { perfil: null, motivo: 'revocada' },
      null,
    ],
    [
      'the user lost every profile: signed out, "sin_perfil"',
      renovada,
      ok([]),
      { perfil: null, motivo: 'sin_perfil' },
      null,
    ],
  ])('behind a cached start, %s', async (_c, refresco, usuarios, cambio, guardado) => {
    guardarPerfil(cacheado);
    const { salir } = escenario({ refresco, usuarios });
    const { perfil, cambios } = await restaurar();
    expect(perfil).toEqual(cacheado);
    await vi.waitFor(() => expect(cambios).toHaveLength(1));
    expect(cambios[0]).toMatchObject(cambio);
    if (guardado === 'fresco') {
      expect(perfilGuardado()).toEqual(cambios[0].perfil);
      expect(empresaActual()).toBe('c1');
      expect(salir).not.toHaveBeenCalled();
    } else {
      expect(salir).toHaveBeenCalledWith({ scope: 'local' });
      expect(perfilGuardado()).toBeNull();
      expect(empresaActual()).toBeNull();
    }
  });

  test('behind a cached start offline: tries again when the browser is back online', async () => {
    guardarPerfil(cacheado);
    const respuestas = [sinRed, renovada];
    const { refrescar } = escenario({ refresco: () => respuestas.shift()() });
    const { cambios } = await restaurar();
    await vi.waitFor(() => expect(refrescar).toHaveBeenCalledTimes(1));
    await new Promise((r) => setTimeout(r, 20));
    expect(cambios).toEqual([]);
    window.dispatchEvent(new Event('online'));
    await vi.waitFor(() => expect(cambios).toHaveLength(1));
    expect(cambios[0].perfil).toMatchObject({ userId: 'u1', institutionId: 'c1' });
  });

  test('behind a cached start, a server failure of the lookup keeps the cached profile; an abort silences the outcome', async () => {
    vi.useFakeTimers();
    guardarPerfil(cacheado);
    escenario({ usuarios: { data: null, error: { status: 500, message: 'boom' } } });
    const { perfil, cambios } = await restaurar();
    await vi.advanceTimersByTimeAsync(3500);
    expect(perfil).toEqual(cacheado);
    expect(cambios).toEqual([]);
    expect(perfilGuardado()).toEqual(cacheado);

    const fin = new AbortController();
    escenario({ refresco: rechazo(400, 'Already Used') });
    const r = await restaurar({ senal: fin.signal });
    fin.abort();
    await vi.advanceTimersByTimeAsync(100);
    expect(r.cambios).toEqual([]);
  });

  test.each([
    ['online: a fresh profile is resolved and cached', renovada, ok([usuario()]), 'fresco'],
    ['refresh refused: local sign-out and none', rechazo(400, 'Invalid Refresh Token'), ok([usuario()]), 'fuera'],
    ['the user lost every profile: local sign-out and none', renovada, ok([]), 'fuera'],
    ['offline: none, the stored session stays', sinRed, ok([usuario()]), 'queda'],
  ])('no cached profile of this user, %s', async (_c, refresco, usuarios, fin) => {
    guardarPerfil({ ...cacheado, authId: 'otro' });
    localStorage.setItem('tolvek_skiro_empresa', 'c5');
    const { salir } = escenario({ refresco, usuarios });
    const p = await restaurarSesion();
    if (fin === 'fresco') {
      expect(p).toMatchObject({ authId: 'a1', userId: 'u1', institutionId: 'c1' });
      expect(perfilGuardado()).toEqual(p);
    } else {
      expect(p).toBeNull();
    }
    expect(salir).toHaveBeenCalledTimes(fin === 'fuera' ? 1 : 0);
    if (fin === 'queda') {
      expect(perfilGuardado().authId).toBe('otro');
      expect(localStorage.getItem('tolvek_skiro_empresa')).toBe('c5');
      expect(localStorage.getItem('tolvek_sesion_skiro')).not.toBeNull();
    }
  });

  test('a credential store that cannot be used: sin_llavero, nothing forgotten; another bridge failure is no session', async () => {
    guardarPerfil(cacheado);
    let respuesta = 'credencial_no_disponible';
    window.puenteTolvek = {
      invocar: vi.fn(async () => {
        throw respuesta;
      }),
      canal: vi.fn(),
    };
    try {
      conDatos(ok([usuario()]), ok([membresia()]));
      await expect(restaurarSesion()).rejects.toMatchObject({ codigo: 'sin_llavero' });
      expect(perfilGuardado()).toEqual(cacheado);
      respuesta = 'otra_cosa';
      expect(await restaurarSesion()).toBeNull();
    } finally {
      delete window.puenteTolvek;
    }
  });
});

describe('vigilarSesion', () => {
  test('a session the client drops by itself ends ours with "revocada"; our own sign-outs do not', async () => {
    guardarPerfil({ authId: 'a1' });
    fijarEmpresaActiva('c1');
    const avisos = [];
    conDatos(ok([]), ok([]), { auth: { signOut: async () => (falso.auth.emitir('SIGNED_OUT'), { error: null }) } });
    const dejar = vigilarSesion((motivo) => avisos.push(motivo));
    await cerrarSesion();
    await new Promise((r) => setTimeout(r, 10));
    expect(avisos).toEqual([]);
    guardarPerfil({ authId: 'a1' });
    fijarEmpresaActiva('c1');
    falso.auth.emitir('TOKEN_REFRESHED');
    falso.auth.emitir('SIGNED_OUT');
    await vi.waitFor(() => expect(avisos).toEqual(['revocada']));
    expect(perfilGuardado()).toBeNull();
    expect(empresaActual()).toBeNull();
    dejar();
    falso.auth.emitir('SIGNED_OUT');
    await new Promise((r) => setTimeout(r, 10));
    expect(avisos).toEqual(['revocada']);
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

  test.each([
    ['the current company', 'c1'],
    ['a company that is not a membership', 'c9'],
  ])('%s: same object, nothing stored', (_c, id) => {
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
