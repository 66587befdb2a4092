import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { instancia, cliente, conectado, memoria, LUCIA, CLAVE_DEMO, cerrar, esperar } from './ayuda.js';

let inst;
before(async () => {
  inst = await instancia();
});
after(async () => {
  await inst.detener();
});

test('password grant: a full session with a JWT and the user with identities', async () => {
  const almacen = memoria();
  const c = cliente(inst, { storage: almacen });
  const { data, error } = await c.auth.signInWithPassword({ email: LUCIA, password: CLAVE_DEMO });
  assert.equal(error, null);
  const s = data.session;
  assert.equal(s.token_type, 'bearer');
  assert.ok(s.expires_at > Date.now() / 1000 && s.expires_in === 3600);
  const claims = JSON.parse(Buffer.from(s.access_token.split('.')[1], 'base64url'));
  for (const k of ['sub', 'exp', 'iat', 'aud', 'role', 'email', 'session_id']) assert.ok(k in claims, k);
  assert.equal(claims.sub, data.user.id);
  assert.equal(data.user.identities.length, 1);
  assert.equal(data.user.identities[0].provider, 'email');
  // the stored session is the whole JSON, user included: large enough to matter for the credential store
  const guardada = almacen.mapa.get('tolvek_sesion_skiro');
  assert.ok(JSON.parse(guardada).user.id === data.user.id);
  assert.ok(guardada.length > 1500, `session text of ${guardada.length} chars`);
  // the request carried no company header
  const [req] = await inst.control.registro({ ruta: '/auth/v1/token' });
  assert.equal(req.cabeceras['x-skiro-institution-id'], undefined);
  assert.equal(JSON.parse(req.cuerpo).email, LUCIA);
  await cerrar(c);
});

test('wrong password and unknown e-mail: 400 invalid_credentials', async () => {
  for (const [email, password] of [
    [LUCIA, 'mala'],
    ['nadie@andina.example', CLAVE_DEMO],
  ]) {
    const r = await fetch(`${inst.urlBackend}/auth/v1/token?grant_type=password`, {
      method: 'POST',
      headers: { apikey: inst.claveBackend, 'content-type': 'application/json' },
      body: JSON.stringify({ email, password }),
    });
    assert.equal(r.status, 400);
    assert.deepEqual(await r.json(), {
      code: 400,
      error_code: 'invalid_credentials',
      msg: 'Invalid login credentials',
    });
    const c = cliente(inst);
    const { error } = await c.auth.signInWithPassword({ email, password });
    assert.equal(error.status, 400);
    assert.equal(error.code, 'invalid_credentials');
  }
});

test('refresh grant rotates the token; a used one reused past the reuse interval ends the session and every token of it', async (t) => {
  const c = await conectado(inst);
  const viejo = c.sesion.refresh_token;
  const { data, error } = await c.auth.refreshSession();
  assert.equal(error, null);
  assert.notEqual(data.session.refresh_token, viejo);
  assert.equal(JSON.parse(await c.almacen.getItem('tolvek_sesion_skiro')).refresh_token, data.session.refresh_token);
  const refrescar = (token) =>
    fetch(`${inst.urlBackend}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: inst.claveBackend, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: token }),
    }).then(async (r) => ({ estado: r.status, cuerpo: await r.json() }));
  // presented again at once (two tabs, a retried request): the session's current token comes back
  const pronto = await refrescar(viejo);
  assert.equal(pronto.estado, 200);
  assert.equal(pronto.cuerpo.refresh_token, data.session.refresh_token);
  // past the reuse interval, the same token ends the session
  await inst.control.reusoRefresco(0);
  t.after(() => inst.control.reusoRefresco(10));
  const casos = [
    [viejo, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used'],
    [data.session.refresh_token, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found'],
    ['desconocido', 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found'],
  ];
  for (const [token, codigo, texto] of casos) {
    const r = await refrescar(token);
    assert.equal(r.estado, 400, codigo);
    assert.equal(r.cuerpo.error_code, codigo);
    assert.equal(r.cuerpo.msg, texto);
  }
  const cab = { apikey: inst.claveBackend, authorization: 'Bearer ' + data.session.access_token };
  const u = await fetch(`${inst.urlBackend}/auth/v1/user`, { headers: cab });
  assert.equal(u.status, 403);
  assert.equal((await u.json()).error_code, 'session_not_found');
  const rest = await fetch(`${inst.urlBackend}/rest/v1/chat_messages?select=id`, { headers: cab });
  assert.equal(rest.status, 401);
  assert.equal((await rest.json()).code, 'PGRST303');
  await cerrar(c);
});

test('a dropped connection on the refresh grant fails as a network error, then the grant works again', async () => {
  const c = await conectado(inst);
  await inst.control.fallar({ ruta: '/auth/v1/token', cortar: true, veces: 1 });
  const pedir = () =>
    fetch(`${inst.urlBackend}/auth/v1/token?grant_type=refresh_token`, {
      method: 'POST',
      headers: { apikey: inst.claveBackend, 'content-type': 'application/json' },
      body: JSON.stringify({ refresh_token: c.sesion.refresh_token }),
    });
  await assert.rejects(pedir(), /fetch failed/);
  const r = await pedir();
  assert.equal(r.status, 200);
  await cerrar(c);
});

test('shortened expires_in: the client refreshes by itself', async () => {
  await inst.control.duracionSesion(31);
  const almacen = memoria();
  const c = await conectado(inst, LUCIA, { storage: almacen, autoRefreshToken: true });
  assert.equal(c.sesion.expires_in, 31);
  await c.auth.startAutoRefresh();
  // auth-js renews when less than 3 ticks (30 s) remain: the first tick does it
  const refresco = c.sesion.refresh_token;
  await esperar(() => JSON.parse(almacen.mapa.get('tolvek_sesion_skiro')).refresh_token !== refresco, {
    ms: 15000,
    que: 'renovación',
  });
  await c.auth.stopAutoRefresh();
  await inst.control.duracionSesion(3600);
  await cerrar(c);
});

test('user and logout: the session ends and its token no longer reads the user', async () => {
  const c = await conectado(inst);
  const token = c.sesion.access_token;
  const u = await c.auth.getUser();
  assert.equal(u.data.user.email, LUCIA);
  const { error } = await c.auth.signOut({ scope: 'local' });
  assert.equal(error, null);
  const [salida] = await inst.control.registro({ ruta: '/auth/v1/logout' });
  assert.equal(salida.estado, 204);
  assert.equal(salida.consulta, '?scope=local');
  const r = await fetch(`${inst.urlBackend}/auth/v1/user`, {
    headers: { apikey: inst.claveBackend, authorization: 'Bearer ' + token },
  });
  assert.equal(r.status, 403);
  assert.equal((await r.json()).error_code, 'session_not_found');
  assert.equal(await c.almacen.getItem('tolvek_sesion_skiro'), null);
});

test('requests without the publishable key are refused', async () => {
  const r = await fetch(`${inst.urlBackend}/auth/v1/token?grant_type=password`, {
    method: 'POST',
    headers: { apikey: 'otra', 'content-type': 'application/json' },
    body: JSON.stringify({ email: LUCIA, password: CLAVE_DEMO }),
  });
  assert.equal(r.status, 401);
});

test('getSession with a token close to expiry renews it through the refresh grant', async () => {
  await inst.control.duracionSesion(20);
  const c = await conectado(inst);
  await inst.control.duracionSesion(3600);
  const antes = await inst.control.registro({ ruta: '/auth/v1/token' });
  const { data, error } = await c.auth.getSession();
  assert.equal(error, null);
  assert.notEqual(data.session.refresh_token, c.sesion.refresh_token);
  assert.equal(data.session.expires_in, 3600);
  const despues = await inst.control.registro({ ruta: '/auth/v1/token' });
  assert.equal(despues.length, antes.length + 1);
  assert.equal(despues.at(-1).consulta, '?grant_type=refresh_token');
  await cerrar(c);
});
