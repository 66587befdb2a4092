// Two windows of one system user share the credential store. The real auth client runs here
// over that shared store: what token would this window's next request carry?
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { _reiniciarParaPruebas, clienteBackend, fijarEmpresaActiva } from '../nucleo/backend.js';
import { vigilarSesion } from './perfil.js';

function almacenCompartido(texto) {
  const a = { texto };
  window.puenteTolvek = {
    canal: vi.fn(),
    invocar: vi.fn(async (nombre, args) => {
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
