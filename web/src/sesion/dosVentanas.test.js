// Two windows of one system user share the credential store. The real auth client runs here
// over that shared store: what token would this window's next request carry?
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { _reiniciarParaPruebas, clienteBackend, fijarEmpresaActiva } from '../nucleo/backend.js';
import { prepararCierre } from '../nucleo/cierre.js';
import { cerrarSesion, salidaEnCurso, vigilarSesion } from './perfil.js';

function almacenCompartido(texto) {
  const a = { texto, llamadas: [] };
  window.puenteTolvek = {
    canal: vi.fn(),
    invocar: vi.fn(async (nombre, args) => {
      a.llamadas.push(nombre);
      if (nombre === 'tolvek_sesion_leer') return a.texto;
      if (nombre === 'tolvek_sesion_guardar') a.texto = args.value;
      if (nombre === 'tolvek_sesion_borrar') a.texto = null;
      return null;
    }),
  };
  return a;
}

const sesion = (usuario) =>
  JSON.stringify({
    access_token: `t-${usuario}`,
    refresh_token: `r-${usuario}`,
    token_type: 'bearer',
    expires_in: 3600,
    expires_at: Math.floor(Date.now() / 1000) + 3600,
    user: { id: usuario, aud: 'authenticated', role: 'authenticated', email: `${usuario}@x.test` },
  });

let cliente;
beforeEach(() => _reiniciarParaPruebas());
afterEach(async () => {
  await cliente?.auth.stopAutoRefresh();
  delete window.puenteTolvek;
  vi.unstubAllGlobals();
});

test('a window sends as the user it shows; after another user signs in elsewhere it holds no token and signs itself out', async () => {
  const almacen = almacenCompartido(sesion('lucia'));
  cliente = clienteBackend();
  fijarEmpresaActiva('c1');
  const token = async () => (await cliente.auth.getSession()).data.session?.access_token ?? null;
  expect(await token()).toBe('t-lucia');
  const motivos = [];
  const dejar = vigilarSesion((m) => motivos.push(m));

  almacen.texto = sesion('martin'); // the other window signed in as Martín
  expect(await token()).toBe('t-lucia');

  window.dispatchEvent(new Event('focus'));
  await vi.waitFor(() => expect(motivos).toEqual(['otra_cuenta']));
  expect(await token()).toBeNull();
  expect(JSON.parse(almacen.texto).user.id).toBe('martin'); // left to Martín
  dejar();
});

test('the same person signs out in the other window: this one says so, holds no token and puts no session back', async () => {
  const almacen = almacenCompartido(sesion('lucia'));
  cliente = clienteBackend();
  fijarEmpresaActiva('c1');
  const token = async () => (await cliente.auth.getSession()).data.session?.access_token ?? null;
  expect(await token()).toBe('t-lucia');
  const motivos = [];
  const dejar = vigilarSesion((m) => motivos.push(m));

  almacen.texto = null; // "Salir" in the other window
  window.dispatchEvent(new Event('focus'));
  await vi.waitFor(() => expect(motivos).toEqual(['cerrada_fuera']));
  expect(await token()).toBeNull();
  expect(almacen.texto).toBeNull();
  expect(almacen.llamadas).not.toContain('tolvek_sesion_guardar');
  dejar();
});

// The logout request never answers (or the unlink before it): the program is ended meanwhile.
test('a sign-out under way when the program ends: the stored session is gone before the page lets it end', async () => {
  const almacen = almacenCompartido(sesion('lucia'));
  const colgados = [];
  vi.stubGlobal(
    'fetch',
    vi.fn((url) => {
      colgados.push(String(url));
      return new Promise(() => {});
    }),
  );
  cliente = clienteBackend();
  fijarEmpresaActiva('c1');
  expect((await cliente.auth.getSession()).data.session?.access_token).toBe('t-lucia');
  const fin = salidaEnCurso();
  cerrarSesion();
  await vi.waitFor(() => expect(colgados.some((u) => u.includes('/auth/v1/logout'))).toBe(true));
  expect(almacen.texto).not.toBeNull();

  await prepararCierre();
  expect(almacen.texto).toBeNull();
  expect(localStorage.getItem('tolvek_skiro_perfil_v1')).toBeNull();
  fin();
});
